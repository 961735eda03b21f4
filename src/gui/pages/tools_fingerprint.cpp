// The Fingerprint sub-tool: a digest of a text or a file, compared with a
// published value when one is given; its list modes are in tools_sums.cpp.
#include <algorithm>
#include <memory>
#include <string>

#include "actions/checksum.h"
#include "actions/fingerprint.h"
#include "crypto/codec.h"
#include "crypto/sums.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/file_job.h"
#include "gui/pages/pages.h"
#include "gui/pages/pieces.h"
#include "gui/pages/tools.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

namespace {

// Characters of a long digest's hex shown on one line: SHA-512's 128 take two.
constexpr std::size_t kHexPerLine = 64;

// The computed and the expected value one above the other, the characters
// that differ drawn red and marked under them, in lines of kHexPerLine.
void comparison_rows(std::string_view computed, std::string_view expected) {
    const Palette& p = current_palette();
    ImGui::PushFont(font(13, Weight::Regular, Family::Mono));
    const std::size_t longest = std::max(computed.size(), expected.size());
    const std::string marks = difference_marks(computed, expected);
    for (std::size_t at = 0; at < longest; at += kHexPerLine) {
        for (const auto& [label, value] : {std::pair{"Computed: ", computed}, std::pair{"Expected: ", expected}}) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.caption_text));
            ImGui::TextUnformatted(at == 0 ? label : "          ");
            ImGui::PopStyleColor();
            const std::size_t end = std::min(value.size(), at + kHexPerLine);
            for (std::size_t i = at; i < end;) {
                const bool differs = i < marks.size() && marks[i] == '^';
                std::size_t j = i;
                while (j < end && (j < marks.size() && marks[j] == '^') == differs) ++j;
                ImGui::SameLine(0, 0);
                ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(differs ? colours::red : digest_text_colour()));
                ImGui::TextUnformatted(value.data() + i, value.data() + j);
                ImGui::PopStyleColor();
                i = j;
            }
        }
        const std::string row = "          " + (at < marks.size() ? marks.substr(at, kHexPerLine) : std::string());
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colours::red));
        ImGui::TextUnformatted(row.c_str());
        ImGui::PopStyleColor();
    }
    ImGui::PopFont();
    report_item("comparison");
}

// The Fingerprint tool's result: the fingerprint, and under it the verdict of
// a comparison with the expected value when there was one.
void fingerprint_result(const SecretString& output, const FingerprintReport* report) {
    if (output.empty()) return;
    if (!report || !report->compared()) return result_box(output);
    vspace(8);
    card(
        14, 8, current_palette().idle_fill, Rgba8{0, 0, 0, 0},
        [&] {
            ImGui::PushFont(font(13, Weight::Regular, Family::Mono));
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colours::cyan));
            ImGui::PushTextWrapPos(0.0f);
            const std::string line = digest_fingerprint(report->algo, report->digest);
            ImGui::TextUnformatted(line.c_str());
            ImGui::PopTextWrapPos();
            ImGui::PopStyleColor();
            ImGui::PopFont();
            vspace(6);
            const bool match = report->matches();
            text(verdict_line(*report), match ? colours::green : colours::red, 16, Weight::Bold);
            report_item("verdict");
            if (match) return;
            vspace(6);
            comparison_rows(hex_encode(report->digest), hex_encode(*report->expected));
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
        const std::string note = std::string(digest_info(app.fingerprint_algo).label) + ": " + kLegacyNote;
        ImGui::SameLine();
        // On a narrow window the note goes under the chips rather than off the edge.
        if (ImGui::GetContentRegionAvail().x < text_width_at(note, 12)) ImGui::NewLine();
        ImGui::AlignTextToFramePadding();
        text(note, colours::amber, 12);
    }
}

// The chip follows what the expected value says of its algorithm: its own
// name, or a length the chosen digest does not have.
void follow_expected(App& app) {
    if (app.fingerprint_expected.empty()) return;
    auto parsed = parse_expected(app.fingerprint_expected);
    if (!parsed) return;
    const ExpectedDigest& e = parsed.value();
    if (e.stated) {
        app.fingerprint_algo = *e.stated;
    } else if (digest_info(app.fingerprint_algo).size != e.digest.size()) {
        if (auto algo = digest_by_size(e.digest.size())) app.fingerprint_algo = *algo;
    }
}

void compute_mode(App& app, GuiContext& gui) {
    labeled_multiline("Data or file path", app.fingerprint_input, 3, "Enter data or file path...");
    vspace(8);
    if (labeled_input("Expected", app.fingerprint_expected, 0,
                      "Published checksum: hex, Base64, sha384-… or a SUMS line (optional)"))
        follow_expected(app);
    vspace(8);
    if (job_action_row(app, gui, app.fingerprint_job, "Compute", colours::purple, true))
        fingerprint_action(app, gui);
    progress_bar(app.fingerprint_job, 1, "read", colours::purple);
    fingerprint_result(app.fingerprint_output, app.fingerprint_report.get());
}

}  // namespace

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

void fingerprint_tool(App& app, GuiContext& gui) {
    if (auto done = take_newest(app, app.fingerprint_job)) {
        const bool ok = done->result.ok();
        report_result(app, app.fingerprint_output, Tab::Tools, done->label, std::move(done->result));
        app.fingerprint_report = ok ? std::move(app.fingerprint_pending) : nullptr;
        app.fingerprint_pending.reset();
    }
    collect_sums_jobs(app);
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

// A file is read on a worker, so a disc image does not hold the window; the
// worker gets its own copy of the field.
void fingerprint_action(App& app, GuiContext& gui) {
    if (app.fingerprint_input.empty()) {
        return report_result(app, app.fingerprint_output, Tab::Tools, "Fingerprint",
                             fingerprint_field(app.fingerprint_input, app.fingerprint_algo));
    }
    auto input = std::make_shared<SecretString>(app.fingerprint_input.view());
    auto progress = std::make_shared<JobProgress>();
    auto report = std::make_shared<FingerprintReport>();
    app.fingerprint_pending = report;
    app.status = StatusLine{kComputing, false};
    spawn_job(
        gui, app.fingerprint_job, "Fingerprint",
        [input, progress, report, algo = app.fingerprint_algo, expected = app.fingerprint_expected]() -> ActionResult {
            auto done = fingerprint(FingerprintSource::field(input->view()), algo, expected,
                                    progress->callback());
            if (!done) return done.failure();
            *report = std::move(done.value());
            return fingerprint_output(*report);
        },
        progress);
}

}  // namespace tessara
