#include "capi/timed_lock.h"

#include <algorithm>
#include <thread>

namespace capi {
namespace {

// Locks are mostly kept a few microseconds: so long the waiter only yields.
constexpr auto kSpin = std::chrono::microseconds(50);
// Then it sleeps, longer and longer up to a millisecond, as a lock kept
// that long is kept by a call that waits for its peer.
constexpr auto kFirstSleep = std::chrono::microseconds(100);
constexpr auto kLongestSleep = std::chrono::microseconds(1000);

}  // namespace

bool TryLockFor(std::mutex& m, std::chrono::microseconds timeout, const std::function<bool()>& giveUp) {
  if (m.try_lock()) return true;
  const auto start = std::chrono::steady_clock::now();
  auto sleep = kFirstSleep;
  while (!m.try_lock()) {
    if (giveUp && giveUp()) return false;
    const auto waited = std::chrono::steady_clock::now() - start;
    if (waited >= timeout) return false;
    if (waited < kSpin) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(sleep);
      sleep = std::min(sleep * 2, kLongestSleep);
    }
  }
  return true;
}

}  // namespace capi
