#include "gui/jobs.h"

#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/output.h"

namespace tessara {

void JobSlot::put(JobDone done) {
    std::lock_guard lock(mutex_);
    content_.push_back(std::move(done));
}

std::vector<JobDone> JobSlot::take() {
    std::lock_guard lock(mutex_);
    return std::exchange(content_, {});
}

bool JobSlot::empty() const {
    std::lock_guard lock(mutex_);
    return content_.empty();
}

bool JobProgress::report(std::uint64_t done, std::uint64_t total) {
    total_ = total;
    done_ = done;
    return !cancel_;
}

Progress JobProgress::callback() {
    return [this](std::uint64_t done, std::uint64_t total) { return report(done, total); };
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

// Ids grow over the whole program, so no two jobs of a page ever share one.
std::uint64_t next_job_id() {
    static std::uint64_t last = 0;  // the GUI thread alone starts jobs
    return ++last;
}

}  // namespace

void start_worker(GuiContext& gui, std::function<void()> task) {
    if (gui.start_thread) {
        gui.start_thread(std::move(task));
    } else {
        std::thread(std::move(task)).detach();
    }
}

void spawn_job(GuiContext& gui, PageJob& job, std::string label, JobBody body,
               std::shared_ptr<JobProgress> progress) {
    const std::uint64_t id = next_job_id();
    job.latest = id;
    job.running = true;
    job.progress = progress ? std::move(progress) : std::make_shared<JobProgress>();
    std::shared_ptr<JobSlot> slot = job.slot;
    std::shared_ptr<RepaintRequester> repaint = gui.repaint;
    auto task = [slot, repaint, id, label, body = std::move(body), keep = job.progress]() mutable {
        ActionResult result = run_guarded(body);
        body = nullptr;  // the input copies go with the body, before anyone is told
        slot->put(JobDone{id, std::move(label), std::move(result)});
        if (repaint) repaint->request_repaint();
    };
    try {
        start_worker(gui, std::move(task));
    } catch (const std::system_error&) {
        // The job fails like any other job would; the program goes on.
        job.slot->put(JobDone{id, std::move(label), fail("failed to spawn thread")});
    }
    // The busy state (disabled button, spinner) is drawn in the next frame.
    if (repaint) repaint->request_repaint();
}

std::optional<JobDone> take_newest(App& app, PageJob& job) {
    std::optional<JobDone> newest;
    for (JobDone& done : job.slot->take()) {
        if (done.id == job.latest) {
            newest = std::move(done);
            job.running = false;
        } else {
            log_append(app, result_line(done.label, done.result) + kEarlierJob, outcome_of(done.result));
        }
    }
    return newest;
}

bool poll_job(App& app, PageJob& job, Tab tab) {
    std::optional<JobDone> newest = take_newest(app, job);
    if (!newest) return false;
    report_result(app, tab, newest->label, std::move(newest->result));
    return true;
}

}  // namespace tessara
