#pragma once
// A process-wide counter that advances on every change that can move an
// item or drop a cached page buffer: pointers into pages that a provider
// resolved are valid only while the counter has not moved.

#include <atomic>
#include <cstdint>

namespace database::detail {
inline std::atomic<std::uint64_t> changeCounter{1};
}  // namespace database::detail

// Read on every step of a walk: inline.
inline std::uint64_t ChangeCounter() { return database::detail::changeCounter.load(std::memory_order_relaxed); }
inline void AdvanceChangeCounter() { database::detail::changeCounter.fetch_add(1, std::memory_order_relaxed); }
