#include "gui/jobs.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"

namespace tessara {

void JobSlot::put(ActionResult result) {
    std::lock_guard lock(mutex_);
    content_ = std::move(result);
}

std::optional<ActionResult> JobSlot::take() {
    std::lock_guard lock(mutex_);
    std::optional<ActionResult> out = std::move(content_);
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

namespace {

ActionResult run_guarded(JobBody& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail("Out of memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("The job failed");
    }
}

}  // namespace

void spawn_job(App&, GuiContext& gui, const std::shared_ptr<JobSlot>& slot, JobBody body) {
    slot->discard();
    std::shared_ptr<RepaintRequester> repaint = gui.repaint;
    auto task = [slot, repaint, body = std::move(body)]() mutable {
        ActionResult result = run_guarded(body);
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
        slot->put(fail("failed to spawn thread"));
    }
    // The busy state (disabled button, spinner) is drawn in the next frame.
    if (repaint) repaint->request_repaint();
}

bool poll_job(App& app, JobSlot& slot, Tab tab, std::string_view log_label) {
    std::optional<ActionResult> result = slot.take();
    if (!result) return false;
    report_result(app, tab, log_label, std::move(*result));
    return true;
}

}  // namespace tessara
