// The Fingerprint sub-tool's list modes: a checksum list verified, file by
// file, into a table, and a list made for a folder.
#include <algorithm>
#include <memory>
#include <string>

#include "actions/checksum.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/file_job.h"
#include "gui/pages/pages.h"
#include "gui/pages/tools.h"
#include "gui/probe.h"
#include "gui/text_fields.h"
#include "gui/theme.h"

namespace tessara {

namespace {

Rgba8 verdict_colour(SumsVerdict verdict) {
    // Missing is amber. Unreadable and Outside leave the switch and share Failed's red.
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
    // The summary is green only when sums_passed accepts the whole report.
    text(report.summary(), sums_passed(report) ? colours::green : colours::red, 14, Weight::Bold);
    report_item("summary");
    vspace(6);
    const Palette& p = current_palette();
    ImFont* f = font(13);
    ImGui::PushFont(f);
    // Height for at most 14 result rows plus the header row. For example, 30 results give 15 line
    // heights and the rest scroll, while 0 results leave room for the header alone.
    const float rows = float(std::min<std::size_t>(report.results.size(), 14) + 1);
    // When BeginTable returns false, the font pushed above must still be popped and EndTable must
    // not be called.
    if (!ImGui::BeginTable("sums_table", 2,
                           ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_ScrollY,
                           ImVec2(0, rows * ImGui::GetTextLineHeightWithSpacing() + px(8)))) {
        ImGui::PopFont();
        return;
    }
    // Freezes the header row so it stays in place while the rows scroll.
    ImGui::TableSetupScrollFreeze(0, 1);
    ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Verdict", ImGuiTableColumnFlags_WidthFixed, px(170));
    ImGui::TableHeadersRow();
    // The clipper yields only the rows in view, so a list of thousands of entries is not drawn in
    // full every frame.
    ImGuiListClipper clipper;
    clipper.Begin(int(report.results.size()));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            const SumsResult& r = report.results[std::size_t(i)];
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            // The name as sha256sum -c shows it, its controls made visible: a
            // list from outside must not draw lines of its own.
            const std::string shown = visible_controls(utf8_lossy(r.entry.listed));
            note_glyphs(f, shown);
            ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(p.body_text));
            ImGui::TextUnformatted(shown.c_str());
            ImGui::PopStyleColor();
            // The reason, if any, shows only on hover, with its controls made visible just as the
            // name's are.
            if (!r.reason.empty() && ImGui::IsItemHovered())
                ImGui::SetTooltip("%s", visible_controls(utf8_lossy(r.reason)).c_str());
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

}  // namespace

void verify_list_mode(App& app, GuiContext& gui) {
    // busy is read before the action row, so the table stays hidden during the frame a run starts
    // and throughout the run; an old report never sits beside a new run's progress.
    const bool busy = app.sums_job.busy();
    path_input(app, gui, "Checksum file", app.sums_path);
    vspace(8);
    // Verify is enabled only when a path is given.
    if (job_action_row(app, gui, app.sums_job, "Verify", colours::green, !app.sums_path.empty()))
        verify_sums_file_action(app, gui);
    batch_progress_bar(app.sums_job, colours::purple);
    if (app.sums_report && !busy) sums_table(*app.sums_report);
}

void make_list_mode(App& app, GuiContext& gui) {
    const bool busy = app.make_sums_job.busy();
    path_input(app, gui, "Folder", app.sums_folder);
    vspace(8);
    if (job_action_row(app, gui, app.make_sums_job, "Make list", colours::blue, !app.sums_folder.empty()))
        make_sums_file_action(app, gui);
    batch_progress_bar(app.make_sums_job, colours::purple);
    // The made list and its unreadable files show only once no run is busy, each reason with its
    // controls made visible.
    if (!app.sums_list.empty() && !busy) {
        vspace(8);
        output_view(app.sums_list.view(), 10);
    }
    if (app.made_list && !busy) {
        for (const auto& u : app.made_list->unreadable) wrapped_text(visible_controls(utf8_lossy(u.reason)), colours::red, 12);
    }
}

// Called from fingerprint_tool each frame before drawing. On success the pending object the worker
// filled becomes the shown one; on failure it is dropped. Pending is reset in both cases, so the
// next run starts from a fresh one.
void collect_sums_jobs(App& app) {
    if (auto done = take_newest(app, app.sums_job)) {
        const bool verified = done->result.ok();
        report_result(app, app.sums_output, Tab::Tools, done->label, std::move(done->result));
        app.sums_report = verified ? std::move(app.sums_pending) : nullptr;
        app.sums_pending.reset();
    }
    if (auto done = take_newest(app, app.make_sums_job)) {
        const bool made = done->result.ok();
        report_result(app, app.sums_list, Tab::Tools, done->label, std::move(done->result));
        app.made_list = made ? std::move(app.made_pending) : nullptr;
        app.made_pending.reset();
        // Files left out of the list are a failure of the run, each named.
        if (app.made_list && !app.made_list->unreadable.empty()) {
            app.status->is_error = true;
            if (!app.log.empty()) app.log.pop_back();
            std::string why;
            for (const auto& u : app.made_list->unreadable) why += (why.empty() ? "" : "; ") + u.reason;
            log_append(app, done->label + " — FAILED: " + why, LogOutcome::Failed);
        }
    }
}

// The report is shared with app.sums_pending. The worker fills it only when verify_list succeeds,
// and collect_sums_jobs adopts it. The path and algorithm are copied into the task, so editing
// them during a run does not change it.
void verify_sums_file_action(App& app, GuiContext& gui) {
    auto progress = std::make_shared<JobProgress>();
    auto report = std::make_shared<SumsReport>();
    app.sums_pending = report;
    app.status = StatusLine{"Verifying…", false};
    spawn_job(
        gui, app.sums_job, "Verify checksum file '" + app.sums_path + "'",
        [path = app.sums_path, algo = app.fingerprint_algo, progress, report]() -> ActionResult {
            auto done = verify_list(path, algo, batch_callback(progress));
            if (!done) return done.failure();
            *report = std::move(done.value());
            return sums_report_output(*report);
        },
        progress);
}

// Follows the same pattern as verifying: made is filled by the worker only on success and is
// adopted from made_pending in collect_sums_jobs. The folder and algorithm are copied when the job
// starts.
void make_sums_file_action(App& app, GuiContext& gui) {
    auto progress = std::make_shared<JobProgress>();
    auto made = std::make_shared<MadeList>();
    app.made_pending = made;
    app.status = StatusLine{kComputing, false};
    spawn_job(
        gui, app.make_sums_job, "Make SUMS file for '" + app.sums_folder + "'",
        [folder = app.sums_folder, algo = app.fingerprint_algo, progress, made]() -> ActionResult {
            auto done = make_list_for_folder(folder, algo, {}, batch_callback(progress));
            if (!done) return done.failure();
            *made = std::move(done.value());
            return made_list_output(*made);
        },
        progress);
}

}  // namespace tessara
