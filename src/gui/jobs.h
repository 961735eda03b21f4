// Hand-off of slow work (RSA key generation, password hashing, fingerprints
// of files, wipes) to worker threads. A worker computes one result from
// copies of its inputs and leaves it in its page's slot; the page collects it
// while it is drawn.
//
// Every job gets an id when it starts, and its log label then too, from what
// was chosen at that moment. A page shows only the result of the newest job
// it started: an older one that finishes later is logged on its own line and
// never shown beside inputs it was not made from. The page is busy from the
// start of its newest job until that job's result is collected, whatever the
// status line says meanwhile.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/action.h"

namespace tessara {

// One finished job, as its worker hands it back.
struct JobDone {
    std::uint64_t id = 0;
    std::string label;  // built when the job started
    ActionResult result;
};

// Under one lock, the results the workers of one page have handed back and
// the page has not collected yet, oldest first.
class JobSlot {
public:
    void put(JobDone done);
    std::vector<JobDone> take();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::vector<JobDone> content_;
};

// Shared by a page and its running worker: how far the work has got, and the
// page's request that it stop.
class JobProgress {
public:
    // The worker's side, between two chunks: false once a stop was asked for.
    bool report(std::uint64_t done, std::uint64_t total);
    // The engine's progress callback, reporting here.
    Progress callback();

    // Work over many files tells how many of them are done as well.
    void report_files(std::size_t done, std::size_t total) {
        files_total_ = total;
        files_done_ = done;
    }
    std::size_t files_done() const { return files_done_; }
    std::size_t files_total() const { return files_total_; }

    void cancel() { cancel_ = true; }
    bool cancel_requested() const { return cancel_; }
    std::uint64_t done() const { return done_; }
    std::uint64_t total() const { return total_; }

private:
    std::atomic<std::uint64_t> done_{0};
    std::atomic<std::uint64_t> total_{0};
    std::atomic<std::size_t> files_done_{0};
    std::atomic<std::size_t> files_total_{0};
    std::atomic<bool> cancel_{false};
};

// A page's background work: the slot its workers hand results through, and
// which of the jobs it started is the newest.
struct PageJob {
    std::shared_ptr<JobSlot> slot = std::make_shared<JobSlot>();
    std::uint64_t latest = 0;  // id of the newest job started here; 0: none yet
    bool running = false;      // the newest job's result is not collected yet
    std::shared_ptr<JobProgress> progress = std::make_shared<JobProgress>();  // the newest job's
    bool busy() const { return running; }
};

// The thread-safe way into the GUI from outside a frame.
class RepaintRequester {
public:
    virtual ~RepaintRequester() = default;
    virtual void request_repaint() = 0;
    // A frame no later than this many seconds from now.
    virtual void request_repaint_after(double seconds) = 0;
};

struct App;
struct GuiContext;
enum class Tab : std::uint8_t;

// The job: a plain function of the input copies it owns.
using JobBody = std::function<ActionResult()>;

// Runs the task on a detached thread (gui.start_thread's, when set); throws
// std::system_error when the system refuses one.
void start_worker(GuiContext& gui, std::function<void()> task);

// Starts a detached worker as the page's newest job and asks for a frame, so
// the page shows its busy state at once. The progress, when given, is the
// one the body reports to. A thread the system refuses to start fails the
// job with "failed to spawn thread"; a body that throws fails it with "Out of
// memory" (or the exception's text): neither ends the program.
void spawn_job(GuiContext& gui, PageJob& job, std::string label, JobBody body,
               std::shared_ptr<JobProgress> progress = nullptr);

// Collects what the page's workers handed back: results of older jobs get
// their log line (" (earlier request, not shown)"); the newest job's result,
// when it is there, is returned for the page to show, and the page is no
// longer busy.
std::optional<JobDone> take_newest(App& app, PageJob& job);

// take_newest, then the newest result into the tab's output slot, the status
// line and the log, like report_result. True when it was there.
bool poll_job(App& app, PageJob& job, Tab tab);

inline constexpr char kEarlierJob[] = " (earlier request, not shown)";

}  // namespace tessara
