#pragma once
// A benchmark's row count: the environment variable's value when it is set
// (at least `least`), else a million (ten thousand in the short run).

#include <algorithm>
#include <cstdlib>

#include "bench/support/short_mode.h"

namespace bench_data {

inline int RowCountFromEnv(const char* variable, int least = 1) {
  const char* env = std::getenv(variable);
  return env ? std::max(least, std::atoi(env)) : bench_short::Size(1000000, 10000);
}

}  // namespace bench_data
