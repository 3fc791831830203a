#pragma once
// The body of BENCHMARK_MAIN, for a benchmark program whose main first joins
// the layers it stands on (or makes its application).

#include <benchmark/benchmark.h>

namespace benchsupport {

inline int RunBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace benchsupport
