#include "gui/jobs.h"

#include <system_error>
#include <thread>
#include <utility>

#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"

namespace tessara {

void JobSlot::put(JobResult result) {
    std::lock_guard lock(mutex_);
    content_ = std::move(result);
}

std::optional<JobResult> JobSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<JobResult> out = std::move(content_);
    content_.reset();
    return out;
}

void JobSlot::discard() {
    std::lock_guard lock(mutex_);
    content_.reset();
}

bool JobSlot::empty() const {
    std::lock_guard lock(mutex_);
    return !content_.has_value();
}

void spawn_job(App&, GuiContext& gui, const std::shared_ptr<JobSlot>& slot, JobBody body) {
    slot->discard();
    std::shared_ptr<RepaintRequester> repaint = gui.repaint;
    auto task = [slot, repaint, body = std::move(body)]() mutable {
        JobResult result = body();
        body = nullptr;  // the input copies go with the body, before anyone is told
        slot->put(std::move(result));
        if (repaint) repaint->request_repaint();
    };
    try {
        if (gui.start_thread) {
            gui.start_thread(std::move(task));
        } else {
            std::thread(std::move(task)).detach();
        }
    } catch (const std::system_error&) {
        // The job fails like any other job would; the program goes on.
        slot->put(JobResult{false, "failed to spawn thread"});
        if (repaint) repaint->request_repaint();
    }
}

bool poll_job(App& app, JobSlot& slot, std::string& output, std::string_view log_label) {
    std::optional<JobResult> result = slot.take();
    if (!result) return false;
    std::string label(log_label);
    if (result->ok) {
        output = std::move(result->text);
        app.status = StatusLine{"Done", false};
        log_append(app, label + " — OK");
    } else {
        output.clear();
        app.status = StatusLine{result->text, true};
        log_append(app, label + " — FAILED: " + result->text);
    }
    return true;
}

}  // namespace tessara
