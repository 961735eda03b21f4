#include <algorithm>
#include <array>
#include <cfloat>
#include <memory>
#include <string>

#include "actions/encrypt.h"
#include "actions/fingerprint.h"
#include "actions/hex.h"
#include "actions/strength.h"
#include "actions/wipe.h"
#include "base/text.h"
#include "crypto/codec.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/fonts.h"
#include "gui/gui_context.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/probe.h"
#include "gui/strength_colour.h"
#include "gui/text_fields.h"
#include "gui/theme.h"
#include "platform/files.h"

namespace tessara {
namespace {

Rgba8 colour_of(StrengthRating rating) {
    const Rgb c = rating_colour(rating);
    return Rgba8{c.r, c.g, c.b, 255};
}

void strength_tool(App& app) {
    const Palette& p = current_palette();
    if (passphrase_input("Passphrase", app.tool_input, 350, "Enter passphrase to evaluate...",
                         app.tool_show_passphrase))
        app.tool_show_passphrase = !app.tool_show_passphrase;
    vspace(12);
    if (app.tool_input.empty()) return;
    const StrengthRating rating = rate_passphrase(app.tool_input);
    const CharClasses classes = char_classes(app.tool_input);
    card(
        20, 12, p.idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            text(rating_text(rating), colour_of(rating), 24, Weight::Bold);
            vspace(8);
            text("Length: " + std::to_string(count_chars(app.tool_input)) + " characters", p.body_text, 13);
            vspace(6);
            const std::pair<const char*, bool> entries[] = {{"Uppercase", classes.has_upper},
                                                            {"Lowercase", classes.has_lower},
                                                            {"Digits", classes.has_digit},
                                                            {"Symbols", classes.has_symbol}};
            bool first = true;
            for (const auto& [name, present] : entries) {
                if (!first) ImGui::SameLine(0, ImGui::GetStyle().ItemSpacing.x + px(4));
                first = false;
                text(std::string(present ? "✓ " : "✗ ") + name, present ? colours::green : colours::red, 12);
            }
        },
        "strength_box");
}

// The result box of the Fingerprint and Hex tools.
void result_box(const SecretString& output) {
    if (output.empty()) return;
    vspace(8);
    card(
        14, 8, current_palette().idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            ImFont* f = font(13, Weight::Regular, Family::Mono);
            ImGui::PushFont(f);
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colours::cyan));
            // Long results (a decoded text) wrap inside the box.
            ImGui::PushTextWrapPos(0.0f);
            SecretString shown;
            display_text_into(output, shown);
            note_glyphs(f, shown);
            ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
        },
        "tool_result");
}

constexpr char kComputing[] = "Computing…";
constexpr char kWiping[] = "Wiping…";
// Files smaller than this are done before a bar could say anything.
constexpr std::uint64_t kProgressFrom = 4 * kMiB;

// While a sub-tool's job runs: the spinner and a Cancel button after its
// action button.
void busy_controls(GuiContext& gui, PageJob& job) {
    if (!job.busy()) return;
    ImGui::SameLine();
    spinner(gui);
    next_in_action_row(small_button_height());
    const bool asked = job.progress->cancel_requested();
    ImGui::BeginDisabled(asked);
    if (small_button(asked ? "Cancelling…" : "Cancel", current_palette().body_text)) job.progress->cancel();
    ImGui::EndDisabled();
}

// How far a running job has got through a file of more than a few MiB.
void progress_bar(const PageJob& job, std::uint64_t passes, const char* verb, Rgba8 colour) {
    if (!job.busy()) return;
    const std::uint64_t total = job.progress->total();
    if (total / passes < kProgressFrom) return;
    const std::uint64_t done = std::min(job.progress->done(), total);
    vspace(8);
    const std::string said = byte_count_text(done) + " of " + byte_count_text(total) + " " + verb;
    ImGui::PushFont(font(12));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imvec4(scaled(colour, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    ImGui::ProgressBar(float(double(done) / double(total)), ImVec2(-FLT_MIN, 0), said.c_str());
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    report_item("progress");
}

void fingerprint_tool(App& app, GuiContext& gui) {
    if (auto done = take_newest(app, app.fingerprint_job)) {
        report_result(app, app.fingerprint_output, Tab::Tools, done->label, std::move(done->result));
    }
    const bool busy = app.fingerprint_job.busy();
    labeled_multiline("Data or file path", app.fingerprint_input, 3, "Enter data or file path...");
    vspace(8);
    if (action_button("Compute", colours::purple, busy)) fingerprint_action(app, gui);
    busy_controls(gui, app.fingerprint_job);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    progress_bar(app.fingerprint_job, 1, "read", colours::purple);
    result_box(app.fingerprint_output);
}

void wipe_tool(App& app, GuiContext& gui) {
    if (auto done = take_newest(app, app.wipe_job)) {
        const bool ok = done->result.ok();
        const bool stopped = done->result.cancelled();
        // The log names the file only when it is gone.
        report_result(app, app.wipe_output, Tab::Tools, ok ? done->label : std::string("Secure Wipe"),
                      std::move(done->result));
        if (ok) {
            app.status = StatusLine{"File wiped", false};
            app.wipe_confirmed = false;
        } else if (stopped) {
            app.status->is_error = true;  // the file is left, but no longer as it was
        }
    }
    const bool busy = app.wipe_job.busy();
    const Palette& p = current_palette();
    text("⚠ WARNING: 3-pass overwrite + delete — PERMANENT AND IRRECOVERABLE", colours::red, 12);
    vspace(8);
    path_input(app, gui, "File", app.wipe_path, &app.wipe_confirmed);
    vspace(8);
    ImGui::Checkbox("##wipe_confirmed", &app.wipe_confirmed);
    report_item("wipe confirmed");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text("I understand this permanently destroys the file", p.body_text, 12);
    vspace(8);
    const bool ready = app.wipe_confirmed && !app.wipe_path.empty();
    if (action_button("Secure Wipe", colours::red, !ready || busy)) wipe_action(app, gui);
    busy_controls(gui, app.wipe_job);
    status_line(app);
    progress_bar(app.wipe_job, kWipePasses, "written", colours::red);
    if (!app.wipe_output.empty()) {
        vspace(8);
        wrapped_text(app.wipe_output, colours::green, 13);
    }
}

void hex_tool(App& app, GuiContext& gui) {
    chip_row<HexMode>(
        "Mode", app.hex_mode,
        {{"Encode", HexMode::Encode, colours::blue}, {"Decode", HexMode::Decode, colours::amber}});
    vspace(8);
    labeled_multiline("Input", app.hex_input, 3,
                      app.hex_mode == HexMode::Encode ? "Text to encode..." : "Hex to decode...");
    vspace(8);
    if (action_button("Convert", colours::blue)) hex_action(app, gui);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    result_box(app.hex_output);
}

}  // namespace

void strength_indicator(GuiContext&, std::string_view passphrase) {
    if (passphrase.empty()) return;
    const StrengthRating rating = rate_passphrase(passphrase);
    ImGui::Dummy(ImVec2(px(90), 0));
    ImGui::SameLine(0, 0);
    text(rating_text(rating), colour_of(rating), 11, Weight::Bold);
}

// A file is read on a worker, so a disc image does not hold the window; the
// worker gets its own copy of the field.
void fingerprint_action(App& app, GuiContext& gui) {
    if (app.fingerprint_input.empty()) {
        return report_result(app, app.fingerprint_output, Tab::Tools, "Fingerprint",
                             fingerprint_input(app.fingerprint_input));
    }
    auto input = std::make_shared<SecretString>(app.fingerprint_input.view());
    auto progress = std::make_shared<JobProgress>();
    app.status = StatusLine{kComputing, false};
    spawn_job(
        gui, app.fingerprint_job, "Fingerprint",
        [input, progress] { return fingerprint_input(*input, progress->callback()); }, progress);
}

void wipe_action(App& app, GuiContext& gui) {
    auto progress = std::make_shared<JobProgress>();
    app.status = StatusLine{kWiping, false};
    spawn_job(
        gui, app.wipe_job, "Secure Wipe '" + app.wipe_path + "'",
        [path = app.wipe_path, progress] { return wipe_file_text(path, progress->callback()); }, progress);
}

void hex_action(App& app, GuiContext&) {
    if (app.hex_mode == HexMode::Encode) {
        return report_result(app, app.hex_output, Tab::Tools, "Hex Encode", hex_encode_text(app.hex_input));
    }
    ActionResult decoded = hex_decode_text(app.hex_input);
    if (decoded) make_utf8_lossy(decoded.value().text);
    report_result(app, app.hex_output, Tab::Tools, "Hex Decode", std::move(decoded));
}

SecretString* tools_output(App& app) {
    switch (app.tool_kind) {
        case Tool::Fingerprint:
            return &app.fingerprint_output;
        case Tool::SecureWipe:
            return &app.wipe_output;
        case Tool::Hex:
            return &app.hex_output;
        case Tool::Strength:
            break;
    }
    return nullptr;  // Strength shows a rating, not a result
}

void tools_drop(App& app, std::string_view path) {
    if (app.tool_kind == Tool::Fingerprint) {
        app.fingerprint_input.assign(path);
    } else if (app.tool_kind == Tool::SecureWipe) {
        // A box ticked for one file must not carry over to another.
        app.wipe_path = path;
        app.wipe_confirmed = false;
    }
}

void draw_tools_page(App& app, GuiContext& gui) {
    if (chip_row<Tool>("", app.tool_kind,
                       {{"Strength", Tool::Strength, colours::green},
                        {"Fingerprint", Tool::Fingerprint, colours::purple},
                        {"Secure Wipe", Tool::SecureWipe, colours::red},
                        {"Hex", Tool::Hex, colours::blue}})) {
        // Each sub-tool is a page of its own: nothing said about one shows
        // under another.
        app.status.reset();
    }
    vspace(12);
    switch (app.tool_kind) {
        case Tool::Strength:
            return strength_tool(app);
        case Tool::Fingerprint:
            return fingerprint_tool(app, gui);
        case Tool::SecureWipe:
            return wipe_tool(app, gui);
        case Tool::Hex:
            return hex_tool(app, gui);
    }
}

}  // namespace tessara
