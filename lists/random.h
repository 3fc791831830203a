#pragma once
// The process's pseudo-random generator, a linear congruential one that
// reproduces the original platform's sequence: state := state * 134775813 + 1
// (mod 2^32); a draw below n is (n * state) >> 32. The state is 0 until
// someone seeds it, so an unseeded process draws the same numbers every run.

#include <cstdint>

namespace lists {

class TRandomGenerator {
public:
  explicit TRandomGenerator(std::uint32_t seed = 0) : state_(seed) {}
  std::uint32_t Seed() const { return state_; }
  void SetSeed(std::uint32_t seed) { state_ = seed; }
  // 0 <= result < n; 0 for n <= 0 (the state still advances).
  std::int32_t Next(std::int32_t n);

private:
  std::uint32_t state_;
};

// The process-wide generator (thread-safe: each draw advances the state
// exactly once).
std::int32_t Random(std::int32_t n);
std::uint32_t RandSeed();
void SetRandSeed(std::uint32_t seed);
// Seeds from the wall clock.
void Randomize();

}  // namespace lists
