/*
 * Keeps one atomic counter, starting at 1, that callers read and advance.
 */
#include "database/change_counter.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> counter{1};
}

std::uint64_t ChangeCounter() { return counter.load(std::memory_order_relaxed); }
void AdvanceChangeCounter() { counter.fetch_add(1, std::memory_order_relaxed); }
