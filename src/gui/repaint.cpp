/*
 * Keeps two requests for the event loop: a flag for an immediate frame, and the earliest pending
 * deadline in steady-clock ticks, where zero means none. Every request wakes the loop until
 * shut_down closes it.
 */
#include "gui/repaint.h"

namespace tessara {

void WindowRepainter::request_repaint() {
    requested_.store(true);
    wake();
}

void WindowRepainter::request_repaint_after(double seconds) {
    const auto at =
        Clock::now().time_since_epoch().count() +
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)).count();
    auto current = deadline_.load();
    // Keeps the earliest deadline: a later request never pushes back an earlier one. A failed
    // exchange reloads current and checks again.
    while ((current == 0 || at < current) && !deadline_.compare_exchange_weak(current, at)) {
    }
    wake();
}

void WindowRepainter::shut_down() {
    std::lock_guard lock(mutex_);
    open_ = false;
}

bool WindowRepainter::take_request() { return requested_.exchange(false); }

double WindowRepainter::seconds_to_deadline() const {
    const auto d = deadline_.load();
    if (d == 0) return -1;
    const auto now = Clock::now().time_since_epoch().count();
    return d <= now ? 0.0 : std::chrono::duration<double>(Clock::duration(d - now)).count();
}

void WindowRepainter::clear_deadline_if_due() {
    auto d = deadline_.load();
    // The exchange clears only the deadline read here, so an earlier one stored meanwhile by
    // another thread stays.
    if (d != 0 && d <= Clock::now().time_since_epoch().count()) deadline_.compare_exchange_strong(d, 0);
}

void WindowRepainter::wake() {
    // Held while waking, so shut_down waits for a wake already under way.
    std::lock_guard lock(mutex_);
    if (open_) wake_loop_();
}

}  // namespace tessara
