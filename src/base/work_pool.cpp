/*
 * Shares indexes out over threads through one atomic counter, with the calling thread working
 * alongside its helpers, and turns an exception that escapes a task into an Error value.
 */
#include "base/work_pool.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <thread>

namespace tessara {

Error error_of_exception(std::exception_ptr thrown) noexcept {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        // Short enough to need no allocation of its own.
        return Error{"Out of memory", ErrorKind::OutOfMemory};
    } catch (const std::exception& e) {
        try {
            // fail may allocate. If it throws, the generic failure below is returned instead.
            return fail(e.what());
        } catch (...) {
        }
    } catch (...) {
    }
    return Error{"Task failed", ErrorKind::Failed};
}

void for_each_index_parallel(std::size_t count, const std::function<void(std::size_t)>& one,
                             const std::atomic<bool>& stop, std::size_t threads) {
    std::atomic<std::size_t> next{0};
    auto work = [&]() noexcept {
        for (;;) {
            // Each fetch hands out a distinct index. Once stop is set, every thread quits at its
            // next fetch.
            const std::size_t i = next++;
            if (i >= count || stop) return;
            one(i);
        }
    };
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t wanted = std::min(threads, count);
    std::vector<std::thread> helpers;
    try {
        helpers.reserve(wanted);
        // Starts at 1 because the calling thread is the last worker. If a thread cannot start,
        // fewer helpers run and the rest do the work.
        for (std::size_t t = 1; t < wanted; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    work();
    for (auto& h : helpers) h.join();
}

}  // namespace tessara
