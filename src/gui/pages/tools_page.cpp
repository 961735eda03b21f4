#include <algorithm>
#include <array>
#include <cfloat>
#include <memory>
#include <string>

#include "actions/checksum.h"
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
#include "gui/pages/strength_estimate.h"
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

void strength_tool(App& app, GuiContext& gui) {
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
            strength_estimate(app, gui);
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

// Characters of a long digest's hex shown on one line: SHA-512's 128 take two.
constexpr std::size_t kHexPerLine = 64;

// The computed and the expected value one above the other, the characters
// that differ drawn red and marked under them, in lines of kHexPerLine.
void comparison_rows(std::string_view computed, std::string_view expected) {
    const Palette& p = current_palette();
    ImGui::PushFont(font(13, Weight::Regular, Family::Mono));
    const std::size_t longest = std::max(computed.size(), expected.size());
    for (std::size_t at = 0; at < longest; at += kHexPerLine) {
        for (const auto& [label, value] : {std::pair{"Computed: ", computed}, std::pair{"Expected: ", expected}}) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.caption_text));
            ImGui::TextUnformatted(at == 0 ? label : "          ");
            ImGui::PopStyleColor();
            const std::string_view other = value.data() == computed.data() ? expected : computed;
            for (std::size_t i = at; i < std::min(value.size(), at + kHexPerLine);) {
                const bool differs = i >= other.size() || value[i] != other[i];
                std::size_t j = i;
                while (j < std::min(value.size(), at + kHexPerLine) &&
                       (j >= other.size() || value[j] != other[j]) == differs)
                    ++j;
                ImGui::SameLine(0, 0);
                ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(differs ? colours::red : colours::cyan));
                ImGui::TextUnformatted(value.data() + i, value.data() + j);
                ImGui::PopStyleColor();
                i = j;
            }
        }
        std::string marks(10, ' ');
        for (std::size_t i = at; i < std::min(longest, at + kHexPerLine); ++i)
            marks += (i < computed.size() && i < expected.size() && computed[i] == expected[i]) ? ' ' : '^';
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colours::red));
        ImGui::TextUnformatted(marks.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopFont();
    report_item("comparison");
}

// The Fingerprint tool's result: the fingerprint, and under it the verdict of
// a comparison with the expected value when there was one.
void fingerprint_result(const SecretString& output) {
    if (output.empty()) return;
    const std::string_view all = output.view();
    const auto first_end = all.find('\n');
    if (first_end == std::string_view::npos) return result_box(output);
    vspace(8);
    card(
        14, 8, current_palette().idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            ImGui::PushFont(font(13, Weight::Regular, Family::Mono));
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colours::cyan));
            ImGui::PushTextWrapPos(0.0f);
            ImGui::TextUnformatted(all.data(), all.data() + first_end);
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
            vspace(6);
            std::string_view rest = all.substr(first_end + 1);
            const std::string_view verdict = rest.substr(0, rest.find('\n'));
            const bool match = verdict.starts_with(kMatch);
            text(verdict, match ? colours::green : colours::red, 16, Weight::Bold);
            report_item("verdict");
            if (match) return;
            // "Computed: HEX", "Expected: HEX", the marks.
            auto line_after = [&](std::string_view prefix) {
                const auto at = rest.find(prefix);
                if (at == std::string_view::npos) return std::string_view();
                std::string_view line = rest.substr(at + prefix.size());
                return line.substr(0, line.find('\n'));
            };
            vspace(6);
            comparison_rows(line_after("Computed: "), line_after("Expected: "));
        },
        "tool_result");
}

// A digest's chip label; the legacy ones say so beside the row.
void algorithm_chips(App& app) {
    chip_row<DigestAlgo>("Algorithm", app.fingerprint_algo,
                         {{"SHA-256", DigestAlgo::Sha256, colours::purple},
                          {"SHA-384", DigestAlgo::Sha384, colours::purple},
                          {"SHA-512", DigestAlgo::Sha512, colours::purple},
                          {"SHA3-256", DigestAlgo::Sha3_256, colours::teal},
                          {"SHA3-512", DigestAlgo::Sha3_512, colours::teal},
                          {"BLAKE2b-512", DigestAlgo::Blake2b512, colours::blue},
                          {"SHA-1", DigestAlgo::Sha1, colours::amber},
                          {"MD5", DigestAlgo::Md5, colours::amber}});
    if (digest_info(app.fingerprint_algo).legacy) {
        ImGui::SameLine();
        ImGui::AlignTextToFramePadding();
        text(std::string(digest_info(app.fingerprint_algo).label) + ": " + kLegacyNote, colours::amber, 12);
    }
}

// The chip follows what the expected value says of its algorithm: its own
// name, or a length the chosen digest does not have.
void follow_expected(App& app) {
    if (app.fingerprint_expected.empty()) return;
    auto parsed = parse_expected(app.fingerprint_expected);
    if (!parsed) return;
    if (auto algo = expected_algorithm(parsed.value(), app.fingerprint_algo)) app.fingerprint_algo = algo.value();
}

// How far a job over many files has got: bytes and files.
void batch_progress_bar(const PageJob& job) {
    if (!job.busy()) return;
    const std::uint64_t total = job.progress->total();
    const std::size_t files = job.progress->files_total();
    if (files == 0) return;
    const std::uint64_t done = std::min(job.progress->done(), total);
    vspace(8);
    const std::string said = byte_count_text(done) + " of " + byte_count_text(total) + ", " +
                             std::to_string(job.progress->files_done()) + " of " + std::to_string(files) + " files";
    ImGui::PushFont(font(12));
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imvec4(scaled(colours::purple, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    ImGui::ProgressBar(total ? float(double(done) / double(total)) : 0.0f, ImVec2(-FLT_MIN, 0), said.c_str());
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    report_item("progress");
}

Rgba8 verdict_colour(SumsVerdict verdict) {
    switch (verdict) {
        case SumsVerdict::Ok: return colours::green;
        case SumsVerdict::Failed: return colours::red;
        case SumsVerdict::Missing: return colours::amber;
        case SumsVerdict::Unreadable:
        case SumsVerdict::Outside: break;
    }
    return colours::red;
}

// The verification's table: the summary, then name and verdict per entry.
void sums_table(const SumsReport& report) {
    vspace(8);
    const bool all_ok = report.count(SumsVerdict::Ok) == report.results.size();
    text(report.summary(), all_ok ? colours::green : colours::red, 14, Weight::Bold);
    report_item("summary");
    vspace(6);
    const Palette& p = current_palette();
    ImGui::PushFont(font(13));
    const float rows = float(std::min<std::size_t>(report.results.size(), 14) + 1);
    if (!ImGui::BeginTable("sums_table", 2,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                           ImVec2(0, rows * ImGui::GetTextLineHeightWithSpacing() + px(8)))) {
        ImGui::PopFont();
        return;
    }
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Verdict", ImGuiTableColumnFlags_WidthFixed, px(170));
    ImGui::TableHeadersRow();
    ImGuiListClipper clipper;
    clipper.Begin(int(report.results.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const SumsResult& r = report.results[std::size_t(i)];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            const std::string shown = utf8_lossy(r.entry.listed);
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.body_text));
            ImGui::TextUnformatted(shown.c_str());
            ImGui::PopStyleColor();
            if (!r.reason.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.reason.c_str());
            ImGui::TableNextColumn();
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(verdict_colour(r.verdict)));
            ImGui::TextUnformatted(verdict_word(r.verdict));
            ImGui::PopStyleColor();
        }
    }
    ImGui::EndTable();
    ImGui::PopFont();
    report_item("sums table");
}

void compute_mode(App& app, GuiContext& gui) {
    const bool busy = app.fingerprint_job.busy();
    labeled_multiline("Data or file path", app.fingerprint_input, 3, "Enter data or file path...");
    vspace(8);
    if (labeled_input("Expected", app.fingerprint_expected, 0,
                      "Published checksum: hex, Base64, sha384-… or a SUMS line (optional)"))
        follow_expected(app);
    vspace(8);
    if (action_button("Compute", colours::purple, busy)) fingerprint_action(app, gui);
    busy_controls(gui, app.fingerprint_job);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    progress_bar(app.fingerprint_job, 1, "read", colours::purple);
    fingerprint_result(app.fingerprint_output);
}

void verify_list_mode(App& app, GuiContext& gui) {
    const bool busy = app.sums_job.busy();
    path_input(app, gui, "Checksum file", app.sums_path);
    vspace(8);
    if (action_button("Verify", colours::green, busy || app.sums_path.empty())) verify_sums_file_action(app, gui);
    busy_controls(gui, app.sums_job);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    batch_progress_bar(app.sums_job);
    if (app.sums_report && !busy) sums_table(*app.sums_report);
}

void make_list_mode(App& app, GuiContext& gui) {
    const bool busy = app.make_sums_job.busy();
    path_input(app, gui, "Folder", app.sums_folder);
    vspace(8);
    if (action_button("Make list", colours::blue, busy || app.sums_folder.empty())) make_sums_file_action(app, gui);
    busy_controls(gui, app.make_sums_job);
    output_buttons(app, gui, Tab::Tools);
    status_line(app);
    batch_progress_bar(app.make_sums_job);
    if (!app.sums_list.empty() && !busy) {
        vspace(8);
        output_view(app.sums_list.view(), 10);
    }
}

void fingerprint_tool(App& app, GuiContext& gui) {
    if (auto done = take_newest(app, app.fingerprint_job)) {
        report_result(app, app.fingerprint_output, Tab::Tools, done->label, std::move(done->result));
    }
    if (auto done = take_newest(app, app.sums_job)) {
        const bool verified = done->result.ok();
        report_result(app, app.sums_output, Tab::Tools, done->label, std::move(done->result));
        app.sums_report = verified ? std::move(app.sums_pending) : nullptr;
        app.sums_pending.reset();
    }
    if (auto done = take_newest(app, app.make_sums_job)) {
        report_result(app, app.sums_list, Tab::Tools, done->label, std::move(done->result));
    }
    if (chip_row<FingerprintMode>("", app.fingerprint_mode,
                                  {{"Compute", FingerprintMode::Compute, colours::purple},
                                   {"Verify a checksum file", FingerprintMode::VerifyList, colours::green},
                                   {"Make a SUMS file", FingerprintMode::MakeList, colours::blue}})) {
        app.status.reset();
    }
    vspace(8);
    algorithm_chips(app);
    vspace(10);
    switch (app.fingerprint_mode) {
        case FingerprintMode::Compute:
            return compute_mode(app, gui);
        case FingerprintMode::VerifyList:
            return verify_list_mode(app, gui);
        case FingerprintMode::MakeList:
            return make_list_mode(app, gui);
    }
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
        [input, progress, algo = app.fingerprint_algo, expected = app.fingerprint_expected] {
            return fingerprint_compare(*input, algo, expected, progress->callback());
        },
        progress);
}

namespace {

// The job's progress from a batch over many files.
BatchProgress batch_callback(const std::shared_ptr<JobProgress>& progress) {
    return [progress](const BatchProgressFigures& f) {
        progress->report_files(f.files_done, f.files_total);
        return progress->report(f.bytes_done, f.bytes_total);
    };
}

}  // namespace

void verify_sums_file_action(App& app, GuiContext& gui) {
    auto progress = std::make_shared<JobProgress>();
    auto report = std::make_shared<SumsReport>();
    app.sums_pending = report;
    app.status = StatusLine{"Verifying…", false};
    spawn_job(
        gui, app.sums_job, "Verify checksum file '" + app.sums_path + "'",
        [path = app.sums_path, algo = app.fingerprint_algo, progress, report] {
            return verify_sums_action(path, algo, batch_callback(progress), report.get());
        },
        progress);
}

void make_sums_file_action(App& app, GuiContext& gui) {
    auto progress = std::make_shared<JobProgress>();
    app.status = StatusLine{kComputing, false};
    spawn_job(
        gui, app.make_sums_job, "Make SUMS file for '" + app.sums_folder + "'",
        [folder = app.sums_folder, algo = app.fingerprint_algo, progress] {
            return make_sums_for_folder(folder, algo, {}, batch_callback(progress));
        },
        progress);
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
            switch (app.fingerprint_mode) {
                case FingerprintMode::Compute: return &app.fingerprint_output;
                case FingerprintMode::VerifyList: return &app.sums_output;
                case FingerprintMode::MakeList: return &app.sums_list;
            }
            break;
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
        switch (app.fingerprint_mode) {
            case FingerprintMode::Compute: app.fingerprint_input.assign(path); break;
            case FingerprintMode::VerifyList: app.sums_path = path; break;
            case FingerprintMode::MakeList: app.sums_folder = path; break;
        }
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
            return strength_tool(app, gui);
        case Tool::Fingerprint:
            return fingerprint_tool(app, gui);
        case Tool::SecureWipe:
            return wipe_tool(app, gui);
        case Tool::Hex:
            return hex_tool(app, gui);
    }
}

}  // namespace tessara
