// The Secure Wipe sub-tool: a file overwritten and deleted as a job.
#include <memory>
#include <string>

#include "actions/wipe.h"
#include "gui/app.h"
#include "gui/fonts.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/pages/file_job.h"
#include "gui/pages/pages.h"
#include "gui/pages/tools.h"
#include "gui/probe.h"
#include "gui/text_fields.h"

namespace tessara {

// Called each frame. A finished wipe is reported before any control is drawn, so the frame that
// collects it already shows its outcome.
void wipe_tool(App& app, GuiContext& gui) {
    if (auto done = take_newest(app, app.wipe_job)) {
        // Both flags are read here because the result is moved into report_result below.
        const bool ok = done->result.ok();
        const bool stopped = done->result.cancelled();
        // The log names the file only when it is gone.
        report_result(app, app.wipe_output, Tab::Tools, ok ? done->label : std::string("Secure Wipe"),
                      std::move(done->result));
        if (ok) {
            app.status = StatusLine{"File wiped", false};
            // After a successful wipe the box is cleared, so the next wipe needs a fresh tick.
            app.wipe_confirmed = false;
        } else if (stopped) {
            app.status->is_error = true;  // the file is left, but no longer as it was
        }
    }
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
    // The action is ready only with the box ticked and a path entered; a ticked box with an empty
    // path is not enough.
    const bool ready = app.wipe_confirmed && !app.wipe_path.empty();
    if (job_action_row(app, gui, app.wipe_job, "Secure Wipe", colours::red, ready, false)) wipe_action(app, gui);
    // Progress is measured against kWipePasses.
    progress_bar(app.wipe_job, kWipePasses, "written", colours::red);
    if (!app.wipe_output.empty()) {
        vspace(8);
        wrapped_text(app.wipe_output, colours::green, 13);
    }
}

// Starts the wipe as a background job. The worker takes its own copy of the path, so editing the
// field afterwards does not change which file is wiped.
void wipe_action(App& app, GuiContext& gui) {
    // Shared so that the worker, through its callback, and the progress bar both use the same
    // progress.
    auto progress = std::make_shared<JobProgress>();
    app.status = StatusLine{"Wiping…", false};
    spawn_job(
        gui, app.wipe_job, "Secure Wipe '" + app.wipe_path + "'",
        [path = app.wipe_path, progress] { return wipe_file_text(path, progress->callback()); }, progress);
}

}  // namespace tessara
