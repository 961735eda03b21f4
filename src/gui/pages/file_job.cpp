/*
 * Draws what file-processing sub-tools share: the action row with its busy controls, and progress
 * bars read from a PageJob's JobProgress. The worker writes done and total figures into that
 * JobProgress; batch_callback adapts a batch's figures to it. Each frame the page reads the same
 * object to draw the bar. Cancel only sets a request there, and the button then waits, disabled,
 * until the job stops being busy.
 */
#include "gui/pages/file_job.h"

#include <algorithm>
#include <cfloat>
#include <string>

#include "base/sizes.h"
#include "base/text.h"
#include "gui/app.h"
#include "gui/buttons.h"
#include "gui/fonts.h"
#include "gui/layout.h"
#include "gui/output.h"
#include "gui/probe.h"

namespace tessara {

namespace {

// Files smaller than this are done before a bar could say anything.
constexpr std::uint64_t kProgressFrom = 4 * kMiB;

// While a sub-tool's job runs: the spinner and a Cancel button after its
// action button.
void busy_controls(GuiContext& gui, PageJob& job) {
    // When idle, nothing is drawn here, so the row holds only the action button.
    if (!job.busy()) return;
    ImGui::SameLine();
    spinner(gui);
    next_in_action_row(small_button_height());
    // After Cancel is pressed, the button stays disabled and reads "Cancelling…" for as long as
    // the job is still busy.
    const bool asked = job.progress->cancel_requested();
    ImGui::BeginDisabled(asked);
    if (small_button(asked ? "Cancelling…" : "Cancel", current_palette().body_text)) job.progress->cancel();
    ImGui::EndDisabled();
}

void bar(float fraction, const std::string& said, Rgba8 colour) {
    vspace(8);
    ImGui::PushFont(font(12));
    // The fill is the given colour scaled by 0.6, and the text uses the heading colour. Both
    // pushes are popped together once the bar is drawn.
    ImGui::PushStyleColor(ImGuiCol_PlotHistogram, to_imvec4(scaled(colour, 0.6f)));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(current_palette().heading_text));
    // A width of -FLT_MIN stretches the bar to the right edge of the window.
    ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 0), said.c_str());
    ImGui::PopStyleColor(2);
    ImGui::PopFont();
    report_item("progress");
}

}  // namespace

bool job_action_row(App& app, GuiContext& gui, PageJob& job, std::string_view label, Rgba8 colour, bool ready,
                    bool with_output) {
    // The button is disabled while a job runs or the inputs are not ready. Its click is returned
    // only after the rest of the row has been drawn.
    const bool clicked = action_button(label, colour, job.busy() || !ready);
    busy_controls(gui, job);
    if (with_output) output_buttons(app, gui, Tab::Tools);
    status_line(app);
    return clicked;
}

void progress_bar(const PageJob& job, std::uint64_t passes, const char* verb, Rgba8 colour) {
    if (!job.busy()) return;
    const std::uint64_t total = job.progress->total();
    // A bar appears only when one pass covers at least kProgressFrom. For example, with passes 2
    // and a total of 6 MiB, each pass is 3 MiB, which is below 4 MiB, so no bar is drawn.
    if (total / passes < kProgressFrom) return;
    // done is clamped to total, so the fraction never exceeds 1 and the text never says more was
    // done than exists.
    const std::uint64_t done = std::min(job.progress->done(), total);
    bar(float(double(done) / double(total)), byte_count_text(done) + " of " + byte_count_text(total) + " " + verb,
        colour);
}

void batch_progress_bar(const PageJob& job, Rgba8 colour) {
    if (!job.busy()) return;
    const std::uint64_t total = job.progress->total();
    const std::size_t files = job.progress->files_total();
    // No files reported yet means no bar. Unlike progress_bar, there is no size threshold here.
    if (files == 0) return;
    const std::uint64_t done = std::min(job.progress->done(), total);
    // A total of zero bytes gives an empty bar instead of a division by zero. The text adds the
    // file count after the bytes, e.g. ", 3 of 10 files".
    bar(total ? float(double(done) / double(total)) : 0.0f,
        byte_count_text(done) + " of " + byte_count_text(total) + ", " + std::to_string(job.progress->files_done()) +
            " of " + std::to_string(files) + " files",
        colour);
}

BatchProgress batch_callback(const std::shared_ptr<JobProgress>& progress) {
    // The lambda holds its own copy of the shared_ptr, so the progress outlives the page's handle.
    // Files are recorded before bytes, and the batch gets back whatever report returns.
    return [progress](const BatchProgressFigures& f) {
        progress->report_files(f.files_done, f.files_total);
        return progress->report(f.bytes_done, f.bytes_total);
    };
}

}  // namespace tessara
