// Hand-off of slow work (RSA key generation, password hashing) to worker
// threads. A worker computes one result from copies of its inputs and leaves
// it in a shared slot; the page collects it while it is drawn.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "crypto/action.h"

namespace tessara {

class JobSlot {
public:
    void put(ActionResult result);
    std::optional<ActionResult> take();
    void discard();
    bool empty() const;

private:
    mutable std::mutex mutex_;
    std::optional<ActionResult> content_;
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

// Starts a detached worker and asks for a frame, so the page shows its busy
// state at once. A thread the system refuses to start fails the job with
// "failed to spawn thread"; a body that throws fails it with "Out of memory"
// (or the exception's text): neither ends the program.
void spawn_job(App& app, GuiContext& gui, const std::shared_ptr<JobSlot>& slot, JobBody body);

// Collects a waiting result into the tab's output slot, the status line and
// the log, like report_result.
bool poll_job(App& app, JobSlot& slot, Tab tab, std::string_view log_label);

}  // namespace tessara
