/*
 * Holds one process-wide flag, set by shrink_work_for_fuzzing and read with relaxed ordering by
 * work_shrunk_for_fuzzing.
 */
#include "crypto/fuzzing.h"

#include <atomic>

namespace tessara {

namespace {
std::atomic<bool> g_shrunk{false};
}  // namespace

void shrink_work_for_fuzzing() { g_shrunk.store(true, std::memory_order_relaxed); }

bool work_shrunk_for_fuzzing() { return g_shrunk.load(std::memory_order_relaxed); }

}  // namespace tessara
