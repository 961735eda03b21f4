// Many independent pieces of work (files to hash) shared out over the cores,
// the calling thread among them. No exception leaves a worker: one thrown by
// a task, std::bad_alloc included, becomes that task's failure, so a run
// never reaches std::terminate and the engine keeps its promise that errors
// are values.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <new>
#include <vector>

#include "base/result.h"

namespace tessara {

// Calls one(i) once for each i below count, on up to `threads` threads (0:
// one per core), until `stop` is set: indexes not taken by then are left.
// `one` must not throw. A thread the system will not start leaves its share
// to the others.
void for_each_index_parallel(std::size_t count, const std::function<void(std::size_t)>& one,
                             const std::atomic<bool>& stop, std::size_t threads = 0);

// The failure a task that threw gets instead of its result.
Error error_of_exception(std::exception_ptr thrown) noexcept;

// task(i) for each i below count, in parallel; results in index order. A task
// that threw gets its exception as its failure; one left by a stop keeps
// `not_run`.
template <class T, class Task>
std::vector<Result<T>> run_parallel(std::size_t count, Task&& task, const std::atomic<bool>& stop,
                                    const Error& not_run, std::size_t threads = 0) {
    std::vector<Result<T>> results(count, Result<T>(not_run));
    for_each_index_parallel(
        count,
        [&](std::size_t i) {
            try {
                results[i] = task(i);
            } catch (...) {
                results[i] = Result<T>(error_of_exception(std::current_exception()));
            }
        },
        stop, threads);
    return results;
}

}  // namespace tessara
