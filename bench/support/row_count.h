#pragma once
// A benchmark's row count: the environment variable's value when it is set
// (at least `least`), else a million.

#include <algorithm>
#include <cstdlib>

namespace bench_data {

inline int RowCountFromEnv(const char* variable, int least = 1) {
  const char* env = std::getenv(variable);
  return env ? std::max(least, std::atoi(env)) : 1000000;
}

}  // namespace bench_data
