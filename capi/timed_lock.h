#pragma once
// A mutex taken within a time, or not at all.
//
// The wait polls try_lock: the timed wait of std::timed_mutex
// (pthread_mutex_clocklock) is invisible to this tool chain's thread
// checker, which then takes the unlock for a fault and misses the order the
// lock gives; and a lock made of a condition variable would keep the process
// from ending while a thread waits behind a call that hangs (destroying a
// condition variable waits for its waiters).

#include <chrono>
#include <functional>
#include <mutex>

namespace capi {

// Takes m within timeout; false when the time runs out first, or as soon as
// giveUp (may be empty) says so while m is taken by another.
bool TryLockFor(std::mutex& m, std::chrono::microseconds timeout, const std::function<bool()>& giveUp = {});

}  // namespace capi
