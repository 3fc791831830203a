// How loading and freeing a report definition grows with its size: 1,000 to
// 10,000 data-field texts (50 to a band, each linked to a data set of the
// definition's data module), against QUiLoader loading and freeing a .ui
// form with the same objects (a QFrame per band, a QLabel per text whose
// buddy names its frame). Each side checks what it built.

#include <benchmark/benchmark.h>

#include "bench/designer/definition_fixture.h"
#include "bench/support/qt_bench.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"

namespace {

using namespace definitionbench;

int Texts(const benchmark::State& state) { return static_cast<int>(state.range(0)); }

void BM_LoadReport(benchmark::State& state) { ReportRounds(state, Texts(state), TTimed::Load); }
void BM_QUiLoaderLoad(benchmark::State& state) { QUiLoaderRounds(state, Texts(state), TTimed::Load); }
// Freeing a loaded report with its host (the form and everything it owns).
void BM_FreeReport(benchmark::State& state) { ReportRounds(state, Texts(state), TTimed::Free); }
void BM_QUiLoaderFree(benchmark::State& state) { QUiLoaderRounds(state, Texts(state), TTimed::Free); }

}  // namespace

BENCHMARK(BM_LoadReport)->Apply(bench_short::Args<1000, 10000>)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_QUiLoaderLoad)->Apply(bench_short::Args<1000, 10000>)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_FreeReport)->Apply(bench_short::Args<1000, 10000>)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));
BENCHMARK(BM_QUiLoaderFree)->Apply(bench_short::Args<1000, 10000>)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(0.5));

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
