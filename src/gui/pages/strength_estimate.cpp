#include "gui/pages/strength_estimate.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>

#include "actions/estimate.h"
#include "base/secure.h"
#include "gui/app.h"
#include "gui/gui_context.h"
#include "gui/jobs.h"
#include "gui/layout.h"
#include "gui/probe.h"
#include "gui/theme.h"

namespace tessara {

namespace {

struct Estimated {
    std::uint64_t generation = 0;
    GuessEstimate estimate;
    SecretString quoted;  // the report quoting the weakest part
    SecretString placed;  // the report saying where it lies
};

// Shared between the page and the one worker at a time: the newest text
// asked for, and the newest estimate made. Every text in it is wiped when
// replaced.
struct EstimateWork {
    std::mutex mutex;
    std::condition_variable finished;
    SecretString pending;
    std::uint64_t pending_generation = 0;
    bool has_pending = false;
    bool running = false;
    std::optional<Estimated> done;
};

Estimated estimate_of(std::uint64_t generation, const SecretString& text) {
    Estimated e;
    e.generation = generation;
    e.estimate = estimate_guesses(text);
    e.quoted = estimate_report(e.estimate, text, true);
    e.placed = estimate_report(e.estimate, text, false);
    return e;
}

// Estimates what is pending until nothing is: keystrokes that come while
// it works are folded into one more estimate, of the newest text.
void work(const std::shared_ptr<EstimateWork>& w, const std::shared_ptr<RepaintRequester>& repaint) {
    std::unique_lock lock(w->mutex);
    while (w->has_pending) {
        SecretString text = std::move(w->pending);
        const std::uint64_t generation = w->pending_generation;
        w->has_pending = false;
        lock.unlock();
        Estimated e = estimate_of(generation, text);
        lock.lock();
        w->done = std::move(e);
        w->finished.notify_all();
        if (repaint) repaint->request_repaint();
    }
    w->running = false;
}

// A worker handed to a thread starter that drops it unrun (a window closing,
// a test) leaves the next text free to start another.
struct WorkerTicket {
    std::shared_ptr<EstimateWork> work;
    std::atomic<bool> ran{false};
    ~WorkerTicket() {
        if (ran || !work) return;
        std::lock_guard lock(work->mutex);
        work->running = false;
    }
};

}  // namespace

// The page's side: the text last handed over, and its generation.
struct StrengthEstimateState {
    std::shared_ptr<EstimateWork> work = std::make_shared<EstimateWork>();
    SecretString text;
    std::uint64_t generation = 0;
};

namespace {

void ask(GuiContext& gui, StrengthEstimateState& asked, std::string_view text) {
    asked.text = text;
    ++asked.generation;
    std::unique_lock lock(asked.work->mutex);
    asked.work->pending = text;
    asked.work->pending_generation = asked.generation;
    asked.work->has_pending = true;
    if (!asked.work->running) {
        asked.work->running = true;
        auto ticket = std::make_shared<WorkerTicket>();
        ticket->work = asked.work;
        auto task = [ticket, repaint = gui.repaint] {
            ticket->ran = true;
            work(ticket->work, repaint);
        };
        try {
            start_worker(gui, std::move(task));
        } catch (const std::system_error&) {
            // No worker to be had: estimate here, once, rather than never.
            ticket->ran = true;  // its end must not take the lock held here
            asked.work->running = false;
            asked.work->has_pending = false;
            asked.work->done = estimate_of(asked.generation, asked.text);
            return;
        }
    }
    // Nearly every text takes well under a millisecond: wait that long, so
    // the usual keystroke shows its estimate in the same frame.
    asked.work->finished.wait_for(lock, std::chrono::milliseconds(2), [&] {
        return asked.work->done && asked.work->done->generation == asked.generation;
    });
}

// Fewer than a million guesses fall to an online attack; fewer than 10^10
// to an offline one within hours.
Rgba8 guesses_colour(double log10_guesses) {
    if (log10_guesses < 6) return colours::red;
    if (log10_guesses < 10) return colours::amber;
    return colours::green;
}

}  // namespace

void strength_estimate(App& app, GuiContext& gui) {
    if (!app.tool_estimate) app.tool_estimate = std::make_shared<StrengthEstimateState>();
    StrengthEstimateState& asked = *app.tool_estimate;
    const std::string_view passphrase = app.tool_input;
    const bool shown = app.tool_show_passphrase;
    if (asked.generation == 0 || !(asked.text == passphrase)) ask(gui, asked, passphrase);

    const Palette& p = current_palette();
    vspace(10);
    report_item("strength estimate");
    std::unique_lock lock(asked.work->mutex);
    if (!asked.work->done || asked.work->done->generation != asked.generation) {
        text("Estimating guesses…", p.caption_text, 12);
        report_item("estimating");
        return;
    }
    const Estimated& e = *asked.work->done;
    std::string_view rest = (shown ? e.quoted : e.placed).view();
    for (int line = 0; !rest.empty(); ++line) {
        const std::size_t end = rest.find('\n');
        const std::string_view one = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line == 0) {
            text(one, guesses_colour(e.estimate.log10_guesses), 13, Weight::Bold);
        } else {
            wrapped_text(one, line == 4 ? p.heading_text : p.body_text, 12);
        }
    }
}

}  // namespace tessara
