// The pool that hashes many files at once: each piece of work runs once,
// whatever a task throws becomes its failure instead of std::terminate, and
// a stop leaves the rest. Kept beside the job tests so that ThreadSanitizer
// runs it with them (make tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <new>
#include <stdexcept>
#include <string>

#include "actions/checksum.h"
#include "base/work_pool.h"

using namespace tessara;

TEST(WorkPool, EveryIndexRunsOnceOnSeveralThreads) {
    std::atomic<bool> stop{false};
    std::vector<std::atomic<int>> seen(1000);
    auto results = run_parallel<std::size_t>(
        seen.size(), [&](std::size_t i) -> Result<std::size_t> { return ++seen[i] == 1 ? i * 2 : 0; }, stop,
        fail("not run"), 8);
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i], 1);
        EXPECT_EQ(results[i].value(), i * 2);
    }
}

// Out of memory in one worker is that task's "Out of memory", never the end
// of the program; any other exception gives its text.
TEST(WorkPool, WhatATaskThrowsBecomesItsFailure) {
    std::atomic<bool> stop{false};
    auto results = run_parallel<int>(
        30,
        [](std::size_t i) -> Result<int> {
            if (i % 3 == 0) throw std::bad_alloc();
            if (i % 3 == 1) throw std::runtime_error("disc on fire");
            return int(i);
        },
        stop, fail("not run"), 4);
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        if (i % 3 == 0) {
            EXPECT_TRUE(results[i].failed_as(ErrorKind::OutOfMemory));
            EXPECT_EQ(results[i].error(), "Out of memory");
        } else if (i % 3 == 1) {
            EXPECT_EQ(results[i].error(), "disc on fire");
        } else {
            EXPECT_EQ(results[i].value(), int(i));
        }
    }
}

TEST(WorkPool, AStopLeavesWhatWasNotStarted) {
    std::atomic<bool> stop{false};
    std::atomic<int> ran{0};
    auto results = run_parallel<int>(
        10000,
        [&](std::size_t) -> Result<int> {
            if (++ran == 5) stop = true;
            return 1;
        },
        stop, cancelled("not run"), 2);
    EXPECT_LT(ran.load(), 10000);
    std::size_t left = 0;
    for (const auto& r : results) left += r.cancelled();
    EXPECT_EQ(left, 10000u - std::size_t(ran.load()));
}

// A list verified on many threads, with a progress told from all of them.
TEST(WorkPool, AListIsVerifiedOnManyThreadsWithProgress) {
    char tmpl[] = "/tmp/tessara-pool-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    std::string list;
    for (int i = 0; i < 40; ++i) {
        const std::string name = "f" + std::to_string(i);
        FILE* f = std::fopen((dir + "/" + name).c_str(), "w");
        std::fputs(std::string(std::size_t(i) * 1000, 'x').c_str(), f);
        std::fclose(f);
        auto digest = digest_file(dir + "/" + name, DigestAlgo::Sha256);
        list += sums_line(digest.value(), name) + "\n";
    }
    FILE* f = std::fopen((dir + "/SHA256SUMS").c_str(), "w");
    std::fputs(list.c_str(), f);
    std::fclose(f);
    std::size_t calls = 0;
    auto report = verify_list(dir + "/SHA256SUMS", std::nullopt, [&](const BatchProgressFigures&) {
        ++calls;
        return true;
    });
    ASSERT_TRUE(report.ok()) << report.error();
    EXPECT_EQ(report.value().summary(), "40 OK");
    EXPECT_GT(calls, 40u);
    std::filesystem::remove_all(dir);
}
