#pragma once
// Bounded random tests: a fixed seed and a few thousand cases in the suite.
// A longer run by hand (best in the sanitizer build):
//   TELVANTO_FUZZ_SCALE=200 TELVANTO_FUZZ_SEED=7 test_lists --gtest_filter='*Random*'

#include <cstdint>
#include <cstdlib>

namespace fuzz {

inline int Scale() {
  const char* v = std::getenv("TELVANTO_FUZZ_SCALE");
  const int s = v ? std::atoi(v) : 1;
  return s > 0 ? s : 1;
}

inline std::uint32_t Seed(std::uint32_t fixed) {
  const char* v = std::getenv("TELVANTO_FUZZ_SEED");
  return v ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) ^ fixed : fixed;
}

}  // namespace fuzz
