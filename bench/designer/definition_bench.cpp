// Loading a report definition of 40 bands and 2,000 data-field texts (each
// with bounds, caption, font and a link to a data set of the definition's
// data module) against QUiLoader loading a .ui form with the same objects
// (a QFrame per band, a QLabel per text, each label's buddy naming its
// frame). Both check what they built: the object counts and every link.
// Saving the definition is measured too.

#include <benchmark/benchmark.h>

#include <string>

#include "bench/designer/definition_fixture.h"
#include "bench/support/qt_bench.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"

namespace {

using namespace definitionbench;

constexpr int kTexts = 40 * kTextsPerBand;

void BM_LoadReportStream(benchmark::State& state) { ReportRounds(state, kTexts, TTimed::Load); }

void BM_QUiLoaderLoad(benchmark::State& state) { QUiLoaderRounds(state, kTexts, TTimed::Load); }

void BM_SaveDefinition(benchmark::State& state) {
  THost h;
  TMemoryStream in(Definition(kTexts));
  h.editor->LoadReportStream(in);
  std::string saved;
  for (auto _ : state) saved = SaveDefinition(h);
  if (saved != Definition(kTexts)) state.SkipWithError("the saved definition differs");
  state.counters["bytes"] = static_cast<double>(saved.size());
}

}  // namespace

BENCHMARK(BM_LoadReportStream)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));
BENCHMARK(BM_QUiLoaderLoad)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));
BENCHMARK(BM_SaveDefinition)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
