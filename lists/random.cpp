/*
 * The class and the free functions step a 32-bit state and scale it alike; the free functions
 * share one atomic state.
 */
#include "lists/random.h"

#include <atomic>
#include <chrono>

namespace lists {
namespace {

constexpr std::uint32_t kMultiplier = 134775813u;  // 0x08088405

inline std::uint32_t Step(std::uint32_t s) { return s * kMultiplier + 1u; }

inline std::int32_t Draw(std::uint32_t state, std::int32_t n) {
  if (n <= 0) return 0;
  // The product's high 32 bits are below n: state 0x80000000 with n = 10 gives 5.
  return static_cast<std::int32_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) * state) >> 32);
}

std::atomic<std::uint32_t> g_state{0};

}  // namespace

std::int32_t TRandomGenerator::Next(std::int32_t n) {
  state_ = Step(state_);
  return Draw(state_, n);
}

std::int32_t Random(std::int32_t n) {
  std::uint32_t old = g_state.load(std::memory_order_relaxed);
  std::uint32_t next;
  // A failed exchange reloads old, so next must be recomputed from it before the retry.
  do {
    next = Step(old);
  } while (!g_state.compare_exchange_weak(old, next, std::memory_order_relaxed));
  return Draw(next, n);
}

std::uint32_t RandSeed() { return g_state.load(std::memory_order_relaxed); }
void SetRandSeed(std::uint32_t seed) { g_state.store(seed, std::memory_order_relaxed); }

void Randomize() {
  const auto ns = std::chrono::system_clock::now().time_since_epoch().count();
  // Folds the upper half in, since the cast keeps just 32 bits.
  SetRandSeed(static_cast<std::uint32_t>(ns ^ (ns >> 32)));
}

}  // namespace lists
