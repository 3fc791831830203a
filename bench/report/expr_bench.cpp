// A prepared report expression evaluated on the current record of a text
// table, next to muparser evaluating the same formula with its variable read
// from the same field (AsFloat) before every evaluation: both pay the read.

#include <benchmark/benchmark.h>
#include <muParser.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/files.h"
#include "report/evaluator.h"
#include "texttable/txt_dataset.h"
#include "bench/support/short_mode.h"

namespace {

// Times one formula, [Amount]*1.19+5, through TBREvaluator and through mu::Parser, first each
// alone and then both inside one iteration. The benchmarks share one lazily built table whose
// cursor stays on its first record, so kAmount has to equal the Amount written there. Each
// evaluator is checked against a known answer or against the other, and a mismatch skips the
// benchmark with an error.
constexpr double kAmount = 1234.5;

struct Table {
  std::string dir;
  std::unique_ptr<TtxtDataset> data;
  TField* amount = nullptr;
  TBRDataSetList list;

  Table() {
    char pattern[] = "/tmp/tv-expr-bench-XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Open reads it.
    std::ofstream(dir + "Orders.tlk", std::ios::binary)
        << "Name:C:20::\r\nAmount:N:0::\r\nQty:I:0::\r\n~\r\nAnna,1234.5,3,\r\nBernd,20.25,-7,\r\n";
    data = std::make_unique<TtxtDataset>(nullptr);
    data->SetName("Orders");
    data->SetDatabaseName(dir);
    data->SetTableName("Orders.tlk");
    data->Open();
    data->First();
    amount = data->FieldByName("Amount");
    // The list holds a plain pointer; data keeps ownership, so the list is usable only while data
    // lives.
    list.push_back(data.get());
  }
  // Order matters: the data set goes first, then its file, because rmdir removes only an empty
  // directory.
  ~Table() {
    data.reset();
    platform::DeleteFile(dir + "Orders.tlk");
    std::system(("rmdir '" + dir + "'").c_str());
  }
};

Table& Orders() {
  static Table table;
  return table;
}

// For the first record: 1234.5 * 1.19 + 5 = 1474.055.
double Expected() { return kAmount * 1.19 + 5; }

void BM_ReportEvaluator(benchmark::State& state) {
  Table& t = Orders();
  TBREvaluator e;
  e.AssignDataSets(&t.list);
  e.Prepare("[Amount]*1.19+5");
  TBREvValue v;
  // One untimed evaluation, so that a wrong kind or value is reported before the loop starts.
  e.Value(v);
  if (v.Kind != evkFloat || std::fabs(v.AsFloat() - Expected()) > 1e-9) {
    state.SkipWithError("wrong result from the report evaluator");
    return;
  }
  for (auto _ : state) {
    e.Value(v);
    benchmark::DoNotOptimize(v.Area[0]);
  }
  if (std::fabs(v.AsFloat() - Expected()) > 1e-9) state.SkipWithError("result changed");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportEvaluator)->Apply(bench_short::Once);

void BM_MuParserPeer(benchmark::State& state) {
  Table& t = Orders();
  double amount = 0;
  mu::Parser p;
  // The parser keeps the address of amount, so assigning to amount is enough to feed the next
  // Eval.
  p.DefineVar("Amount", &amount);
  p.SetExpr("Amount*1.19+5");
  double r = 0;
  amount = t.amount->AsFloat();
  r = p.Eval();
  if (std::fabs(r - Expected()) > 1e-9) {
    state.SkipWithError("wrong result from muparser");
    return;
  }
  for (auto _ : state) {
    amount = t.amount->AsFloat();
    r = p.Eval();
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MuParserPeer)->Apply(bench_short::Once);

// Both loops timed in one run; reports the evaluator's speed as a share of
// muparser's (the target is at least 0.5) and checks that they agree.
void BM_ReportVersusMuParser(benchmark::State& state) {
  Table& t = Orders();
  TBREvaluator e;
  e.AssignDataSets(&t.list);
  e.Prepare("[Amount]*1.19+5");
  double amount = 0;
  mu::Parser p;
  p.DefineVar("Amount", &amount);
  p.SetExpr("Amount*1.19+5");
  // Both loops run the same count, so their elapsed times compare directly.
  constexpr int kLoops = 200000;
  double ratio = 0;
  for (auto _ : state) {
    TBREvValue v;
    const auto a = std::chrono::steady_clock::now();
    for (int i = 0; i < kLoops; ++i) {
      e.Value(v);
      benchmark::DoNotOptimize(v.Area[0]);
    }
    const auto b = std::chrono::steady_clock::now();
    double r = 0;
    for (int i = 0; i < kLoops; ++i) {
      amount = t.amount->AsFloat();
      r = p.Eval();
      benchmark::DoNotOptimize(r);
    }
    const auto c = std::chrono::steady_clock::now();
    if (v.Kind != evkFloat || std::fabs(v.AsFloat() - r) > 1e-9) {
      state.SkipWithError("the evaluator and muparser disagree");
      return;
    }
    // Peer time over evaluator time: 10 ms against 20 ms gives 0.5, half muparser's speed. Each
    // iteration overwrites it, so the counter shows the last one.
    ratio = std::chrono::duration<double>(c - b).count() / std::chrono::duration<double>(b - a).count();
  }
  state.counters["share_of_peer"] = ratio;
}
BENCHMARK(BM_ReportVersusMuParser)->Iterations(bench_short::Iterations(5));

}  // namespace

BENCHMARK_MAIN();
