// Walking a 1,000,000-record list data set with First/Next to Eof, reading
// two fields per record, next to a plain loop over the same records.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "platform/data/data_link.h"
#include "platform/data/data_source.h"
#include "platform/data/list_dataset.h"
#include "bench/support/short_mode.h"

namespace {

// 10,000 in the short run.
const int kRecords = bench_short::Size(1'000'000, 10'000);

struct BenchRow : TObject {
  std::int32_t id;
  double amount;
};

// A list data set over BenchRow records: ID (integer) and Amount (float).
class BenchDataSet : public TListDataSet {
public:
  explicit BenchDataSet(TComponent* owner) : TListDataSet(owner) {}
  ~BenchDataSet() override {
    Destroying();
    GuardedCall([this] { Close(); });
  }
  void Fill(int n) {
    Records().clear();
    Records().reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      auto r = std::make_unique<BenchRow>();
      r->id = i;
      r->amount = i * 0.5;
      Records().push_back(std::move(r));
    }
  }
  bool GetFieldData(TField* field, std::span<std::byte> buffer) override {
    if (field->FieldKind() != fkData) return ReadCalcField(field, buffer);
    TRecordBuffer b = GetActiveRecordBuffer();
    if (b.empty()) return false;
    const int n = BufferRecNo(b);
    if (n < 1 || n > static_cast<int>(Records().size())) return false;
    const auto& row = static_cast<const BenchRow&>(*Records()[static_cast<std::size_t>(n - 1)]);
    if (buffer.empty()) return true;
    if (field->FieldNo() == 1)
      std::memcpy(buffer.data(), &row.id, sizeof row.id);
    else
      std::memcpy(buffer.data(), &row.amount, sizeof row.amount);
    return true;
  }

protected:
  void InternalInitFieldDefs() override {
    FieldDefs().Clear();
    FieldDefs().Add("ID", ftInteger);
    FieldDefs().Add("Amount", ftFloat);
  }
};

// The loaded records survive opening (LoadRecords is not overridden).
BenchDataSet& SharedDataSet() {
  static auto ds = [] {
    auto d = component::MakeOwned<BenchDataSet>();
    d->Fill(kRecords);
    d->Open();
    return d;
  }();
  return *ds;
}

// Both columns summed over all records: a walk that stopped early or read
// the wrong record would not reach these totals.
bool WalkedEveryRecord(std::int64_t sum, double total) {
  const std::int64_t n = kRecords;
  return sum == n * (n - 1) / 2 && total == static_cast<double>(n * (n - 1) / 2) * 0.5;
}

// Walks from First to Eof once per iteration summing both columns;
// `linkHeardRight` checks a watching link after each walk.
template <class LinkCheck>
void WalkEveryRecord(benchmark::State& state, BenchDataSet& ds, LinkCheck linkHeardRight) {
  TField* id = ds.FieldByName("ID");
  TField* amount = ds.FieldByName("Amount");
  for (auto _ : state) {
    std::int64_t sum = 0;
    double total = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) {
      sum += id->AsInteger();
      total += amount->AsFloat();
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
    if (!WalkedEveryRecord(sum, total) || !linkHeardRight()) {
      state.SkipWithError("the walk did not read every record, or its link missed browse checks");
      break;
    }
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}

void BM_DataSetFirstNextToEof(benchmark::State& state) {
  WalkEveryRecord(state, SharedDataSet(), [] { return true; });
}
BENCHMARK(BM_DataSetFirstNextToEof)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

// The same walk while a grid-sized data link (20 rows) watches the data set.
void BM_DataSetWalkWithGridLink(benchmark::State& state) {
  BenchDataSet& ds = SharedDataSet();
  auto src = component::MakeOwned<TDataSource>();
  src->SetDataSet(&ds);
  TDataLink link;
  link.SetDataSource(src.get());
  link.SetBufferCount(20);
  WalkEveryRecord(state, ds, [] { return true; });
  link.SetDataSource(nullptr);
}
BENCHMARK(BM_DataSetWalkWithGridLink)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

// A link that also hears the browse check before every step (as a detail
// table's link to its master does): the walk as every link paid for it
// before plain links were spared that call.
class BrowseCheckingLink : public TDataLink {
public:
  BrowseCheckingLink() { SetChecksBrowseMode(true); }

protected:
  void CheckBrowseMode() override { ++checks; }

public:
  long long checks = 0;
};

void BM_DataSetWalkWithBrowseCheckingLink(benchmark::State& state) {
  BenchDataSet& ds = SharedDataSet();
  auto src = component::MakeOwned<TDataSource>();
  src->SetDataSet(&ds);
  BrowseCheckingLink link;
  link.SetDataSource(src.get());
  link.SetBufferCount(20);
  link.checks = 0;
  // First and every Next, the last one that finds the end too, tell it once.
  WalkEveryRecord(state, ds, [&link] {
    const bool heard = link.checks == kRecords + 1;
    link.checks = 0;
    return heard;
  });
  link.SetDataSource(nullptr);
}
BENCHMARK(BM_DataSetWalkWithBrowseCheckingLink)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

// The peer: a plain loop over the same record vector.
void BM_PlainLoopOverTheVector(benchmark::State& state) {
  BenchDataSet& ds = SharedDataSet();
  const auto& records = ds.Records();
  for (auto _ : state) {
    std::int64_t sum = 0;
    double total = 0;
    for (const auto& r : records) {
      const auto& row = static_cast<const BenchRow&>(*r);
      sum += row.id;
      total += row.amount;
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(total);
    if (!WalkedEveryRecord(sum, total)) {
      state.SkipWithError("the loop did not read every record");
      break;
    }
  }
  state.counters["records/s"] =
      benchmark::Counter(static_cast<double>(kRecords) * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PlainLoopOverTheVector)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

}  // namespace

BENCHMARK_MAIN();
