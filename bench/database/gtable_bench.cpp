// Walking a table through TGTable (First, then Next to Eof, reading a text
// and an integer field of every row) next to a prepared SQLite SELECT
// stepped over the same rows, both with warm caches (64 MB each). Both
// checks add up the integers and the text lengths and must agree with the
// values written. TELVANTO_BENCH_GTABLE_ROWS sets the row count (1,000,000).

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/row_count.h"
#include "bench/support/sqlite_exec.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/schema/storage.h"
#include "database/store/cache_pool.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "tests/database/support/system_folder.h"
#include "bench/support/short_mode.h"

namespace {

int Rows() { return bench_data::RowCountFromEnv("TELVANTO_BENCH_GTABLE_ROWS"); }

std::string Caller(int i) { return "+49 30 " + std::to_string(1000000 + (i * 7919) % 1000003); }
int Seconds(int i) { return i % 3600; }

// The expected sums over all rows.
struct Sums {
  long long seconds = 0;
  long long textBytes = 0;
};

Sums Expected(int rows) {
  Sums s;
  for (int i = 0; i < rows; ++i) {
    s.seconds += Seconds(i);
    s.textBytes += static_cast<long long>(Caller(i).size());
  }
  return s;
}

// One database file and one SQLite file with the same rows, made once.
class Fixture {
public:
  Fixture() : rows_(Rows()), expected_(Expected(rows_)) {
    folder_.WriteIni("[INIT]\nInitialCache=8192\nTEMP_PATH=" + folder_.File("tmp") + "\n");
    TCachePool::Instance().Configure(8192);
    MakeStore();
    MakeSqlite();
    Warm();
  }
  ~Fixture() {
    table_.reset();
    db_.reset();
    trans_.reset();
    if (sqlite_) sqlite3_close(sqlite_);
  }

  TGTable& Table() { return *table_; }
  sqlite3* Sqlite() { return sqlite_; }
  const Sums& Want() const { return expected_; }
  int RowCount() const { return rows_; }

private:
  void MakeStore() {
    trans_ = component::MakeOwned<TGTransaction>();
    trans_->SetName("Bench");
    db_ = component::MakeOwned<TGDataBase>();
    db_->SetDatabaseName("Bench");
    db_->SetTransaction(trans_.get());
    db_->CreateDatabase(folder_.File("bench.gdb"), false);
    db_->ConnectDatabase();
    db_->ExecuteDDL(
        "create TGdfItemClass TCall (TGdfCharField Caller [DefSize=20]; TGdfIntegerField Seconds; "
        "TGdfFloatField Cost); create table Calls on TCall");
    auto* t = static_cast<TGdfTable*>(db_->Storage()->OpenObject("Calls"));
    auto* caller = static_cast<TGdfCharField*>(t->FieldByName("Caller"));
    auto* seconds = static_cast<TGdfIntegerField*>(t->FieldByName("Seconds"));
    auto* cost = static_cast<TGdfFloatField*>(t->FieldByName("Cost"));
    for (int i = 0; i < rows_; ++i) {
      t->Insert(nullptr);
      caller->SetText(Caller(i));
      seconds->SetValue(Seconds(i));
      cost->SetValue(i * 0.01);
      t->Post();
    }
    db_->Storage()->Forget(t);
    trans_->Commit();
    table_ = component::MakeOwned<TGTable>();
    table_->SetDatabase(db_.get());
    table_->SetTableNameProp("Calls");
    table_->Open();
  }
  // One pass over each, so that both measure with their caches filled.
  void Warm() {
    for (table_->First(); !table_->Eof(); table_->Next()) benchmark::DoNotOptimize(table_->Fields()[0]->AsString());
    bench_data::SqliteExec(sqlite_, "SELECT count(Caller), sum(Seconds) FROM Calls");
  }
  void MakeSqlite() {
    const std::string path = folder_.File("bench.sqlite");
    sqlite3_open(path.c_str(), &sqlite_);
    bench_data::SqliteExec(sqlite_, "PRAGMA page_size=8192; PRAGMA cache_size=8192;");
    bench_data::SqliteExec(sqlite_, "CREATE TABLE Calls (Caller TEXT, Seconds INTEGER, Cost REAL)");
    bench_data::SqliteExec(sqlite_, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(sqlite_, "INSERT INTO Calls VALUES (?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < rows_; ++i) {
      const std::string c = Caller(i);
      sqlite3_bind_text(st, 1, c.c_str(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 2, Seconds(i));
      sqlite3_bind_double(st, 3, i * 0.01);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bench_data::SqliteExec(sqlite_, "COMMIT");
  }

  // First, so that the system is shut down and the folder removed after the
  // data set, its database and transaction are gone.
  database_test::TSystemFolder folder_;
  int rows_;
  Sums expected_;
  component::Owned<TGTransaction> trans_;
  component::Owned<TGDataBase> db_;
  component::Owned<TGTable> table_;
  sqlite3* sqlite_ = nullptr;
};

Fixture& Data() {
  static Fixture fixture;
  return fixture;
}

void BM_GTableFirstNext(benchmark::State& state) {
  Fixture& f = Data();
  TGTable& t = f.Table();
  TField* caller = t.FieldByName("Caller");
  TField* seconds = t.FieldByName("Seconds");
  for (auto _ : state) {
    Sums got;
    int n = 0;
    for (t.First(); !t.Eof(); t.Next(), ++n) {
      got.seconds += seconds->AsInteger();
      got.textBytes += static_cast<long long>(caller->AsString().size());
    }
    if (n != f.RowCount() || got.seconds != f.Want().seconds || got.textBytes != f.Want().textBytes) {
      state.SkipWithError("TGTable read other values than were written");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(f.RowCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GTableFirstNext)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(bench_short::Once);

void BM_SqliteSelectStep(benchmark::State& state) {
  Fixture& f = Data();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(f.Sqlite(), "SELECT Caller, Seconds FROM Calls", -1, &st, nullptr);
  for (auto _ : state) {
    Sums got;
    int n = 0;
    while (sqlite3_step(st) == SQLITE_ROW) {
      got.seconds += sqlite3_column_int(st, 1);
      const unsigned char* text = sqlite3_column_text(st, 0);
      got.textBytes += text ? sqlite3_column_bytes(st, 0) : 0;
      ++n;
    }
    sqlite3_reset(st);
    if (n != f.RowCount() || got.seconds != f.Want().seconds || got.textBytes != f.Want().textBytes) {
      state.SkipWithError("SQLite read other values than were written");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  sqlite3_finalize(st);
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(f.RowCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SqliteSelectStep)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(bench_short::Once);

// For comparison: the same walk on the store's table cursor alone, without
// the data set (its First/Next and the stored bytes of the two fields).
void BM_StoreTableCursor(benchmark::State& state) {
  Fixture& f = Data();
  auto* t = static_cast<TGdfTable*>(f.Table().List());
  TGdfField* caller = t->FieldByName("Caller");
  TGdfField* seconds = t->FieldByName("Seconds");
  for (auto _ : state) {
    Sums got;
    int n = 0;
    for (t->First(); !t->Eof(); t->Next(), ++n) {
      const std::uint8_t* p;
      int len;
      if (seconds->FieldData(p, len) && len == 4) got.seconds += static_cast<std::int32_t>(p[0] | p[1] << 8 | p[2] << 16 | p[3] << 24);
      if (caller->FieldData(p, len) && len > 0) got.textBytes += len - 1;  // stored with its closing zero
    }
    if (n != f.RowCount() || got.seconds != f.Want().seconds || got.textBytes != f.Want().textBytes) {
      state.SkipWithError("the table cursor read other values than were written");
      break;
    }
    benchmark::DoNotOptimize(got);
  }
  f.Table().First();
  state.counters["rows_per_s"] =
      benchmark::Counter(static_cast<double>(f.RowCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoreTableCursor)->Unit(benchmark::kMillisecond)->UseRealTime()->Apply(bench_short::Once);

}  // namespace
