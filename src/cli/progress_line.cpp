/*
 * Draws one progress line on standard error that overwrites itself, and clears it in the
 * destructor. The callbacks return closures that capture this object, so it must outlive them.
 * Each closure feeds show(), which redraws only when the percentage or the count of finished files
 * changes. When standard error is not a terminal, the callbacks are empty and nothing is drawn.
 */
#include "cli/progress_line.h"

#include <unistd.h>

#include "cli/io.h"

namespace tessara::cli {

ProgressLine::ProgressLine(std::string verb, std::uint64_t from_bytes)
    : verb_(std::move(verb)), from_bytes_(from_bytes), shown_(is_terminal(STDERR_FILENO)) {}

ProgressLine::~ProgressLine() {
    // Returns the cursor to the start of the line and erases it, but only when something was
    // drawn.
    if (started_) (void)write_all(STDERR_FILENO, "\r\033[K");
}

void ProgressLine::show(std::uint64_t done, std::uint64_t total, std::size_t files_done, std::size_t files_total) {
    if (total < from_bytes_) return;
    // A total of zero divides by one. For example, 420 of 1000 bytes gives 42.
    const unsigned percent = unsigned(done * 100 / (total ? total : 1));
    // last_ starts at 101, above any reachable percentage, so the first call always draws.
    if (percent == last_ && files_done == last_files_) return;
    last_ = percent;
    last_files_ = files_done;
    started_ = true;
    std::string line = "\r" + verb_ + "... " + std::to_string(percent) + "%";
    if (files_total) line += " (" + std::to_string(files_done) + " of " + std::to_string(files_total) + " files)";
    (void)write_all(STDERR_FILENO, line);
}

Progress ProgressLine::callback() {
    // An empty Progress lets the worker skip reporting entirely.
    if (!shown_) return {};
    return [this](std::uint64_t done, std::uint64_t total) {
        show(done, total, 0, 0);
        return true;
    };
}

BatchProgress ProgressLine::batch_callback() {
    if (!shown_) return {};
    return [this](const BatchProgressFigures& f) {
        show(f.bytes_done, f.bytes_total, f.files_done, f.files_total);
        return true;
    };
}

}  // namespace tessara::cli
