// The frames the window draws besides those after input: asked for from any
// thread, at once (a worker's result) or by a moment (a spinner's next turn).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

#include "gui/jobs.h"

namespace tessara {

class WindowRepainter final : public RepaintRequester {
public:
    // wake_loop makes the waiting event loop return (thread-safe).
    explicit WindowRepainter(std::function<void()> wake_loop) : wake_loop_(std::move(wake_loop)) {}

    void request_repaint() override;
    void request_repaint_after(double seconds) override;

    // Workers may still ask while the window closes; from here on nothing
    // calls into the window system, which is about to be torn down.
    void shut_down();

    // For the event loop: whether a frame was asked for since the last call.
    bool take_request();
    // Seconds until the earliest asked-for frame; negative when none is pending.
    double seconds_to_deadline() const;
    void clear_deadline_if_due();

private:
    using Clock = std::chrono::steady_clock;
    void wake();

    std::function<void()> wake_loop_;
    std::atomic<bool> requested_{false};
    std::atomic<Clock::rep> deadline_{0};
    std::mutex mutex_;
    bool open_ = true;
};

}  // namespace tessara
