// Hand-off of slow work (RSA key generation, password hashing) to worker
// threads. A worker computes one result from copies of its inputs and leaves
// it in a shared slot; the page collects it while it is drawn.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tessara {

struct JobResult {
    bool ok = false;
    std::string text;  // the result, or the error text
};

class JobSlot {
public:
    void put(JobResult result);
    std::optional<JobResult> take();
    void discard();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::optional<JobResult> content_;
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

using JobBody = std::function<JobResult()>;

// Starts a detached worker; the body owns its input copies. A thread the
// system refuses to start fails the job with "failed to spawn thread".
void spawn_job(App& app, GuiContext& gui, const std::shared_ptr<JobSlot>& slot, JobBody body);

// Collects a waiting result into the output slot, the status line and the log.
bool poll_job(App& app, JobSlot& slot, std::string& output, std::string_view log_label);

}  // namespace tessara
