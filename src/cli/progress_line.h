// One line on the terminal that says how far long work has got ("Wiping...
// 42%", "Checking... 42% (3 of 10 files)"), shown only when standard error is
// a terminal and the work is large enough to say anything, cleared when done.
#pragma once

#include <cstdint>
#include <string>

#include "actions/checksum.h"
#include "base/action.h"

namespace tessara::cli {

class ProgressLine {
public:
    // Work of fewer than `from_bytes` in all is done before a line could help.
    explicit ProgressLine(std::string verb, std::uint64_t from_bytes = 0);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // For work on one file; nothing when the line is not shown.
    Progress callback();
    // For work on many files, with their count.
    BatchProgress batch_callback();

private:
    void show(std::uint64_t done, std::uint64_t total, std::size_t files_done, std::size_t files_total);

    std::string verb_;
    std::uint64_t from_bytes_;
    bool shown_;
    bool started_ = false;
    unsigned last_ = 101;
    std::size_t last_files_ = 0;
};

}  // namespace tessara::cli
