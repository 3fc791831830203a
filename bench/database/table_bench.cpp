// Bulk insert into a table next to SQLite in the same run: rows of two
// texts, an integer, a float and a date-time with a non-unique index on one
// text field, all in one durable commit. SQLite uses page_size 8192,
// synchronous=FULL and the same cache size as the store: the argument is
// the cache in 8192-byte pages (512, the store's default, and 8192 = 64 MB).
// TELVANTO_BENCH_TABLE_ROWS sets the row count (1,000,000).

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>

#include "bench/support/row_count.h"
#include "bench/support/sqlite_exec.h"
#include "database/store/cache_pool.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/table.h"
#include "tests/database/support/store_session.h"
#include "bench/support/short_mode.h"

using namespace database;
using namespace database_test;

namespace {

int Rows() { return bench_data::RowCountFromEnv("TELVANTO_BENCH_TABLE_ROWS"); }

std::string Caller(int i) { return "caller-" + std::to_string((i * 7919) % 100003); }
std::string Target(int i) { return "+49 30 " + std::to_string(1000000 + i); }

// Seconds since start: the insert and commit phases are reported apart so
// that a slow run shows which of them moved.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor seconds of the calling thread (next to the insert phase's wall
// time, what it lost to other threads shows) or of the whole process (the
// commit's helper threads included).
double CpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_TableBulkInsert(benchmark::State& state) {
  const int rows = Rows();
  TCachePool::Instance().Configure(state.range(0));
  for (auto _ : state) {
    TTempDir dir;
    const std::string path = dir.File("bulk.gdf");
    {
      TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "BENCH"));
      s.Start(false);
      s.Storage().ExecuteDDL(
          "create TGdfItemClass TCall (TGdfCharField Caller; TGdfCharField Target; TGdfIntegerField Seconds; "
          "TGdfFloatField Cost; TGdfDateTimeField Started); create table Calls on TCall;"
          "create index CX on Calls (Caller)");
      auto& t = *static_cast<TGdfTable*>(s.Storage().OpenObject("Calls"));
      auto* caller = static_cast<TGdfCharField*>(t.FieldByName("Caller"));
      auto* target = static_cast<TGdfCharField*>(t.FieldByName("Target"));
      auto* seconds = static_cast<TGdfIntegerField*>(t.FieldByName("Seconds"));
      auto* cost = static_cast<TGdfFloatField*>(t.FieldByName("Cost"));
      auto* started = static_cast<TGdfDateTimeField*>(t.FieldByName("Started"));
      const auto insertStart = std::chrono::steady_clock::now();
      const double insertCpuStart = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      for (int i = 0; i < rows; ++i) {
        t.Insert(nullptr);
        caller->SetText(Caller(i));
        target->SetText(Target(i));
        seconds->SetValue(i % 3600);
        cost->SetValue(i * 0.01);
        started->SetValue(45000.0 + i / 86400.0);
        t.Post();
      }
      state.counters["insert_s"] = SecondsSince(insertStart);
      state.counters["insert_cpu_s"] = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - insertCpuStart;
      const bool ok = t.Count() == rows && t.GetIndex(0)->Count() == rows;
      s.Storage().Forget(&t);
      const auto commitStart = std::chrono::steady_clock::now();
      const double commitCpuStart = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
      s.Commit();
      state.counters["commit_cpu_s"] = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - commitCpuStart;
      state.counters["commit_s"] = SecondsSince(commitStart);
      if (!ok) state.SkipWithError("row or index count differs");
    }
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TableBulkInsert)->Arg(512)->Arg(8192)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();


void BM_SqliteBulkInsert(benchmark::State& state) {
  const int rows = Rows();
  for (auto _ : state) {
    TTempDir dir;
    const std::string path = dir.File("bulk.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    bench_data::SqliteExec(db, "PRAGMA page_size=8192; PRAGMA synchronous=FULL;");
    bench_data::SqliteExec(db, ("PRAGMA cache_size=" + std::to_string(state.range(0)) + ";").c_str());
    bench_data::SqliteExec(db,
                           "CREATE TABLE Calls (Caller TEXT, Target TEXT, Seconds INTEGER, Cost REAL, Started REAL);"
                           "CREATE INDEX CX ON Calls (Caller);");
    bench_data::SqliteExec(db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Calls VALUES (?,?,?,?,?)", -1, &st, nullptr);
    const auto insertStart = std::chrono::steady_clock::now();
    for (int i = 0; i < rows; ++i) {
      const std::string c = Caller(i), t = Target(i);
      sqlite3_bind_text(st, 1, c.c_str(), static_cast<int>(c.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, t.c_str(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 3, i % 3600);
      sqlite3_bind_double(st, 4, i * 0.01);
      sqlite3_bind_double(st, 5, 45000.0 + i / 86400.0);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["insert_s"] = SecondsSince(insertStart);
    const auto commitStart = std::chrono::steady_clock::now();
    bench_data::SqliteExec(db, "COMMIT");
    state.counters["commit_s"] = SecondsSince(commitStart);
    sqlite3_stmt* count = nullptr;
    sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM Calls", -1, &count, nullptr);
    const bool ok = sqlite3_step(count) == SQLITE_ROW && sqlite3_column_int(count, 0) == rows;
    sqlite3_finalize(count);
    sqlite3_close(db);
    if (!ok) state.SkipWithError("row count differs");
    state.counters["file_bytes"] = static_cast<double>(std::filesystem::file_size(path));
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteBulkInsert)->Arg(512)->Arg(8192)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
