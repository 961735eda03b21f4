#include <array>
#include <string>

#include "crypto/codec.h"
#include "crypto/envelope.h"
#include "crypto/fingerprint.h"
#include "crypto/strength.h"
#include "crypto/text.h"
#include "crypto/wipe.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"
#include "gui/pages/pages.h"
#include "gui/widgets.h"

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

// The result box the Fingerprint and Hex tools share.
void result_box(const App& app) {
    if (app.tool_output.empty()) return;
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
            display_text_into(app.tool_output, shown);
            note_glyphs(f, shown);
            ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
        },
        "tool_result");
}

void fingerprint_tool(App& app, GuiContext& gui) {
    labeled_multiline("Data or file path", app.tool_input, 3, "Enter data or file path...");
    vspace(8);
    if (action_button("Compute", colours::purple)) fingerprint_action(app, gui);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    result_box(app);
}

void wipe_tool(App& app, GuiContext& gui) {
    const Palette& p = current_palette();
    text("⚠ WARNING: 3-pass overwrite + delete — PERMANENT AND IRRECOVERABLE", colours::red, 12);
    vspace(8);
    path_input(app, gui, "File", app.wipe_path);
    vspace(8);
    ImGui::Checkbox("##wipe_confirmed", &app.wipe_confirmed);
    report_item("wipe confirmed");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    text("I understand this permanently destroys the file", p.body_text, 12);
    vspace(8);
    const bool ready = app.wipe_confirmed && !app.wipe_path.empty();
    if (action_button("Secure Wipe", colours::red, !ready)) wipe_action(app, gui);
    status_line(app);
    if (!app.tool_output.empty()) {
        vspace(8);
        wrapped_text(app.tool_output, colours::green, 13);
    }
}

void hex_tool(App& app, GuiContext& gui) {
    row_label("Mode");
    ImGui::SameLine();
    if (chip("Encode", app.hex_mode == 0, colours::blue)) app.hex_mode = 0;
    ImGui::SameLine();
    if (chip("Decode", app.hex_mode == 1, colours::amber)) app.hex_mode = 1;
    vspace(8);
    labeled_multiline("Input", app.hex_input, 3,
                      app.hex_mode == 0 ? "Text to encode..." : "Hex to decode...");
    vspace(8);
    if (action_button("Convert", colours::blue)) hex_action(app, gui);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    result_box(app);
}

}  // namespace

void strength_indicator(GuiContext&, std::string_view passphrase) {
    if (passphrase.empty()) return;
    const StrengthRating rating = rate_passphrase(passphrase);
    ImGui::Dummy(ImVec2(px(90), 0));
    ImGui::SameLine(0, 0);
    text(rating_text(rating), colour_of(rating), 11, Weight::Bold);
}

void fingerprint_action(App& app, GuiContext&) {
    report_result(app, "tool", "Fingerprint", fingerprint_input(app.tool_input));
}

void wipe_action(App& app, GuiContext&) {
    ActionResult wiped = wipe_file_text(app.wipe_path);
    const bool ok = wiped.ok();
    // The log names the file only when it is gone.
    report_result(app, "tool", ok ? "Secure Wipe '" + app.wipe_path + "'" : std::string("Secure Wipe"),
                  std::move(wiped));
    if (!ok) return;
    app.status = StatusLine{"File wiped", false};
    app.wipe_confirmed = false;
}

void hex_action(App& app, GuiContext&) {
    if (app.hex_mode == 0) return report_result(app, "tool", "Hex Encode", hex_encode_text(app.hex_input));
    ActionResult decoded = hex_decode_text(app.hex_input);
    if (decoded) make_utf8_lossy(decoded.value().text);
    report_result(app, "tool", "Hex Decode", std::move(decoded));
}

void tools_drop(App& app, std::string_view path) {
    if (app.tool_kind == 1) {
        app.tool_input.assign(path);
    } else if (app.tool_kind == 2) {
        // A box ticked for one file must not carry over to another.
        app.wipe_path = path;
        app.wipe_confirmed = false;
    }
}

void draw_tools_page(App& app, GuiContext& gui) {
    static constexpr std::array<std::pair<const char*, Rgba8>, 4> kTools = {{
        {"Strength", colours::green},
        {"Fingerprint", colours::purple},
        {"Secure Wipe", colours::red},
        {"Hex", colours::blue},
    }};
    for (std::uint8_t i = 0; i < kTools.size(); ++i) {
        if (i > 0) ImGui::SameLine();
        if (chip(kTools[i].first, app.tool_kind == i, kTools[i].second)) app.tool_kind = i;
    }
    vspace(12);
    switch (app.tool_kind) {
        case 0:
            return strength_tool(app);
        case 1:
            return fingerprint_tool(app, gui);
        case 2:
            return wipe_tool(app, gui);
        default:
            return hex_tool(app, gui);
    }
}

}  // namespace tessara
