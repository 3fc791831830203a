// A benchmark program for the test of the benchmarks' short run only (not a
// benchmark of the project): the sum of 1..n, checked against n(n+1)/2.
// TELVANTO_PROBE_WRONG=1 makes it add one number too many, a wrong answer
// its check must catch; TELVANTO_PROBE_MISS_TARGET=1 makes it miss its speed
// target; TELVANTO_PROBE_ABORT=1 makes the program end abnormally.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "bench/support/short_mode.h"

namespace {

bool Asked(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v == '1';
}

void BM_Sum(benchmark::State& state) {
  if (Asked("TELVANTO_PROBE_ABORT")) std::abort();
  const std::int64_t n = state.range(0);
  const std::int64_t last = Asked("TELVANTO_PROBE_WRONG") ? n + 1 : n;
  std::int64_t sum = 0;
  for (auto _ : state) {
    sum = 0;
    for (std::int64_t i = 1; i <= last; ++i) benchmark::DoNotOptimize(sum += i);
  }
  if (sum != n * (n + 1) / 2) {
    state.SkipWithError("the sum is wrong");
    return;
  }
  bench_short::Target(state, !Asked("TELVANTO_PROBE_MISS_TARGET"), "the sum took longer than its target");
}
BENCHMARK(BM_Sum)->Apply(bench_short::Args<1000, 100000>)->Apply(bench_short::Once);

}  // namespace

BENCHMARK_MAIN();
