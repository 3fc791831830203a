// One query condition over phone-log rows through TGdfFilteredTableOp and
// through SQLite with the equivalent WHERE, in the same run: a full scan
// (LIKE on a field without an index plus a comparison) and a range of 1% of
// the rows on an indexed date-time field. Both stores use 8192-byte pages
// and a cache of the same number of pages that holds the whole file, warmed
// by a first run. Each iteration runs the store first, then SQLite; the
// time is the store's, the counters give both and their ratio (store /
// SQLite). A differing row count is an error. TELVANTO_BENCH_QUERY_ROWS sets
// the row count (1,000,000).

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/support/phone_log.h"
#include "bench/support/row_count.h"
#include "bench/support/sqlite_exec.h"
#include "database/query/query_script.h"
#include "database/query/table_op.h"
#include "database/store/cache_pool.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "platform/datetime.h"
#include "tests/database/support/store_session.h"
#include "bench/support/short_mode.h"

using namespace database;
using namespace database_test;

namespace {

constexpr int kCachePages = 65536;  // 512 MB: the whole file of either store

int Rows() { return bench_data::RowCountFromEnv("TELVANTO_BENCH_QUERY_ROWS", 1000); }

// "yyyy-mm-dd hh:nn:ss" as a date-time (days since 1899-12-30). The day is
// counted from the month's first, as a long log's stamps run on past 31
// December ("2026-12-95").
double StampValue(const std::string& s) {
  int y, mo, d, h, mi, se;
  if (std::sscanf(s.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &se) != 6) return 0;
  return EncodeDate(y, mo, 1) + (d - 1) + EncodeTime(h, mi, se, 0);
}

struct TRow {
  std::string CallFrom, CalledTo, CallUserName;
  double Start;
  int Reason, FromTime, ToTime, User;
  double Price;
};

TRow MakeRow(int i) {
  const std::vector<std::string> f = bench_data::PhoneLogRow(static_cast<std::uint64_t>(i));
  return {f[0], f[5], f[12], StampValue(f[1]), std::atoi(f[3].c_str()), std::atoi(f[9].c_str()),
          std::atoi(f[10].c_str()), std::atoi(f[11].c_str()), std::atof(f[14].c_str())};
}


// Both databases, built once per process and kept open with warm caches.
struct TQueryData {
  TTempDir Dir;
  std::unique_ptr<TStoreSession> Session;
  TGdfTable* Calls = nullptr;
  sqlite3* Db = nullptr;
  int RowCount = 0;
  double RangeLo = 0, RangeHi = 0;

  TQueryData() {
    RowCount = Rows();
    TCachePool::Instance().Configure(kCachePages);
    const std::string path = Dir.File("query.gdf");
    const char* ddl =
        "create TGdfItemClass TCall (TGdfCharField CallFrom; TGdfDateTimeField CallFromStart; "
        "TGdfIntegerField CallFromStopReason; TGdfCharField CalledTo; TGdfIntegerField CallFromTime; "
        "TGdfIntegerField CalledToTime; TGdfIntegerField CallUser; TGdfCharField CallUserName; "
        "TGdfFloatField LCRfromPricePerMin); create table Calls on TCall;"
        "create index SX on Calls (CallFromStart)";
    {
      TStoreSession s(std::make_shared<TGdfLocalFiler>(path, false, "QUERY"));
      s.Start(false);
      s.Storage().ExecuteDDL(ddl);
      auto& t = *static_cast<TGdfTable*>(s.Storage().OpenObject("Calls"));
      auto* from = static_cast<TGdfCharField*>(t.FieldByName("CallFrom"));
      auto* start = static_cast<TGdfDateTimeField*>(t.FieldByName("CallFromStart"));
      auto* reason = static_cast<TGdfIntegerField*>(t.FieldByName("CallFromStopReason"));
      auto* to = static_cast<TGdfCharField*>(t.FieldByName("CalledTo"));
      auto* fromTime = static_cast<TGdfIntegerField*>(t.FieldByName("CallFromTime"));
      auto* toTime = static_cast<TGdfIntegerField*>(t.FieldByName("CalledToTime"));
      auto* user = static_cast<TGdfIntegerField*>(t.FieldByName("CallUser"));
      auto* userName = static_cast<TGdfCharField*>(t.FieldByName("CallUserName"));
      auto* price = static_cast<TGdfFloatField*>(t.FieldByName("LCRfromPricePerMin"));
      for (int i = 0; i < RowCount; ++i) {
        const TRow r = MakeRow(i);
        t.Insert(nullptr);
        from->SetText(r.CallFrom);
        start->SetValue(r.Start);
        reason->SetValue(r.Reason);
        to->SetText(r.CalledTo);
        fromTime->SetValue(r.FromTime);
        toTime->SetValue(r.ToTime);
        user->SetValue(r.User);
        userName->SetText(r.CallUserName);
        price->SetValue(r.Price);
        t.Post();
      }
      s.Storage().Forget(&t);
      s.Commit();
    }
    Session = std::make_unique<TStoreSession>(std::make_shared<TGdfLocalFiler>(path, true, "QUERY"));
    Session->Start(true);
    Calls = static_cast<TGdfTable*>(Session->Storage().OpenObject("Calls"));

    const std::string sqlPath = Dir.File("query.sqlite");
    sqlite3_open(sqlPath.c_str(), &Db);
    bench_data::SqliteExec(Db, "PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;");
    bench_data::SqliteExec(Db, ("PRAGMA cache_size=" + std::to_string(kCachePages) + ";").c_str());
    bench_data::SqliteExec(Db, "PRAGMA case_sensitive_like=ON;");
    bench_data::SqliteExec(Db,
                           "CREATE TABLE Calls (CallFrom TEXT, CallFromStart REAL, CallFromStopReason INTEGER, "
                           "CalledTo TEXT, CallFromTime INTEGER, CalledToTime INTEGER, CallUser INTEGER, "
                           "CallUserName TEXT, LCRfromPricePerMin REAL); CREATE INDEX SX ON Calls (CallFromStart);");
    bench_data::SqliteExec(Db, "BEGIN");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(Db, "INSERT INTO Calls VALUES (?,?,?,?,?,?,?,?,?)", -1, &st, nullptr);
    for (int i = 0; i < RowCount; ++i) {
      const TRow r = MakeRow(i);
      sqlite3_bind_text(st, 1, r.CallFrom.c_str(), static_cast<int>(r.CallFrom.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 2, r.Start);
      sqlite3_bind_int(st, 3, r.Reason);
      // A call that was not connected has no target: NULL, as the store
      // keeps no value for an empty text.
      if (r.CalledTo.empty())
        sqlite3_bind_null(st, 4);
      else
        sqlite3_bind_text(st, 4, r.CalledTo.c_str(), static_cast<int>(r.CalledTo.size()), SQLITE_TRANSIENT);
      sqlite3_bind_int(st, 5, r.FromTime);
      sqlite3_bind_int(st, 6, r.ToTime);
      sqlite3_bind_int(st, 7, r.User);
      sqlite3_bind_text(st, 8, r.CallUserName.c_str(), static_cast<int>(r.CallUserName.size()), SQLITE_TRANSIENT);
      sqlite3_bind_double(st, 9, r.Price);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    bench_data::SqliteExec(Db, "COMMIT");
    // 1% of the rows: the start times of rows 40% .. 41%.
    RangeLo = MakeRow(RowCount * 40 / 100).Start;
    RangeHi = MakeRow(RowCount * 41 / 100).Start;
  }
  ~TQueryData() {
    if (Db) sqlite3_close(Db);
  }
};

TQueryData& Data() {
  static TQueryData data;
  return data;
}

// Rows of the condition through a filtered table operation (flags 3: plan,
// else page order).
std::int64_t StoreCount(TQueryData& d, const std::string& condition, bool range) {
  TScriptParams params;
  TGdfFilteredTableOp op(d.Calls, 3, nullptr, nullptr,
                         CompileQuery(d.Calls->ItemClass(), condition, rtBOOLEAN, nullptr, &params), -1, {});
  op.TakeParams(std::move(params));
  if (range) {
    op.ParamByName("Lo")->SetValue(Variant(d.RangeLo));
    op.ParamByName("Hi")->SetValue(Variant(d.RangeHi));
  }
  op.Open();
  if (range != (op.PlannedIndex() != nullptr)) throw std::runtime_error("unexpected plan");
  std::int64_t n = 0;
  while (op.Next()) ++n;
  return n;
}

std::int64_t SqliteCount(TQueryData& d, const std::string& sql, bool range) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(d.Db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error("prepare");
  if (range) {
    sqlite3_bind_double(st, 1, d.RangeLo);
    sqlite3_bind_double(st, 2, d.RangeHi);
  }
  std::int64_t n = 0;
  while (sqlite3_step(st) == SQLITE_ROW) ++n;
  sqlite3_finalize(st);
  return n;
}

void RunPair(benchmark::State& state, const std::string& condition, const std::string& sql, bool range) {
  TQueryData& d = Data();
  // Warm both caches.
  const std::int64_t expect = StoreCount(d, condition, range);
  const std::int64_t peer = SqliteCount(d, sql, range);
  if (expect != peer || expect == 0) {
    state.SkipWithError(("row counts differ: store " + std::to_string(expect) + ", sqlite " + std::to_string(peer)).c_str());
    return;
  }
  double storeTotal = 0, sqliteTotal = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::int64_t a = StoreCount(d, condition, range);
    const auto t1 = std::chrono::steady_clock::now();
    const std::int64_t b = SqliteCount(d, sql, range);
    const auto t2 = std::chrono::steady_clock::now();
    if (a != expect || b != expect) {
      state.SkipWithError("row count changed between runs");
      return;
    }
    const double ts = std::chrono::duration<double>(t1 - t0).count();
    const double tq = std::chrono::duration<double>(t2 - t1).count();
    storeTotal += ts;
    sqliteTotal += tq;
    state.SetIterationTime(ts);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["rows"] = static_cast<double>(expect);
  state.counters["store_ms"] = storeTotal / n * 1e3;
  state.counters["sqlite_ms"] = sqliteTotal / n * 1e3;
  state.counters["ratio"] = sqliteTotal > 0 ? storeTotal / sqliteTotal : 0;
}

void BM_QueryFullScan(benchmark::State& state) {
  RunPair(state, "CalledTo like '0049151%' and CallFromTime > 300",
          "SELECT rowid FROM Calls WHERE CalledTo LIKE '0049151%' AND CallFromTime > 300", false);
}
BENCHMARK(BM_QueryFullScan)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(2.0));

void BM_QueryIndexedRange(benchmark::State& state) {
  RunPair(state, "CallFromStart >= :Lo and CallFromStart < :Hi",
          "SELECT rowid, CallUser FROM Calls WHERE CallFromStart >= ?1 AND CallFromStart < ?2", true);
}
BENCHMARK(BM_QueryIndexedRange)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(1.0));

}  // namespace
