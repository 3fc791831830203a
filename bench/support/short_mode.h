#pragma once
// The short run of the benchmarks (TELVANTO_BENCH_SHORT=1, which
// `./run bench --short` sets): every benchmark once, on its smallest case,
// without long fixed waits, so that CI builds and runs them all. The checks
// of an answer still fail the run; speed and memory targets (ratios against a
// peer, time limits) mean nothing after one iteration on a loaded machine:
// the short run reports them and goes on. Without the variable every value
// below is the full run's, unchanged.
//
// A registration consults it in one place:
//   BENCHMARK(BM_X)->Iterations(bench_short::Iterations(14));
//   BENCHMARK(BM_X)->MinTime(bench_short::MinTime(1.0));
//   BENCHMARK(BM_X)->Apply(bench_short::Once);      // the library picks the count
//   BENCHMARK(BM_X)->Apply(bench_short::Args<1000, 100000>)->Apply(bench_short::Once);
// and a body or fixture for its sizes and waits:
//   const int rows = bench_short::Size(1000000, 1000);
//   bench_short::Target(state, ours <= 2 * peer, "ours within twice the peer's time");

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench_short {

// TELVANTO_BENCH_SHORT is set to anything but "" or "0".
inline bool On() {
  static const bool on = [] {
    const char* v = std::getenv("TELVANTO_BENCH_SHORT");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

// The full run's value, or the short run's.
template <class T>
T Size(T full, T small) {
  return On() ? small : full;
}

// A fixed iteration count: n in the full run, one in the short run.
inline benchmark::IterationCount Iterations(benchmark::IterationCount n) { return On() ? 1 : n; }

// A minimum time: seconds in the full run; in the short run one so small
// that the first iteration (of one) already reaches it.
inline double MinTime(double seconds) { return On() ? 1e-9 : seconds; }

// For registrations that leave the count to the library: one iteration in
// the short run, nothing changed in the full run (so --benchmark_min_time
// still applies there).
inline void Once(benchmark::internal::Benchmark* b) {
  if (On()) b->Iterations(1);
}

// Each argument in the full run; the first, the smallest case, alone in the
// short run.
template <std::int64_t First, std::int64_t... Rest>
void Args(benchmark::internal::Benchmark* b) {
  b->Arg(First);
  if (!On()) (b->Arg(Rest), ...);
}

// A speed or memory target: when it is missed, the full run fails with what
// the target is; the short run says so on stderr and goes on.
inline bool Target(benchmark::State& state, bool met, const char* what) {
  if (met) return true;
  if (On())
    std::fprintf(stderr, "target missed (not checked in the short run): %s\n", what);
  else
    state.SkipWithError(what);
  return false;
}

}  // namespace bench_short
