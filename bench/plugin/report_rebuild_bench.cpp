// The report database's rebuild of a data folder holding a 100,000-record
// phone log, next to its peer in the same run: the same table read by the
// text-table data set into a fresh SQLite file (one transaction, prepared
// inserts). Both answers are checked: the record count and the sum of
// CallFromTime agree with what the generator wrote.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/phone_log.h"
#include "bench/support/sqlite_exec.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/transaction/gdf_system.h"
#include "platform/component/control.h"
#include "platform/data/field.h"
#include "plugin/report_import.h"
#include "private_session_bus.h"
#include "texttable/txt_dataset.h"

namespace {

constexpr int kRecords = 100000;

// The data folder of the run, removed when the program ends.
struct TFolder {
  std::string path;
  long long sum = 0;  // of CallFromTime

  TFolder() : path(testsupport::MakeTempDir("tv-bench-rebuild-") + "/") {
    std::ofstream out(path + "PhoneLog.tlk", std::ios::binary);
    out << bench_data::PhoneLogHeader();
    const std::vector<std::string> names = bench_data::PhoneLogFieldNames();
    std::size_t at = 0;
    while (at < names.size() && names[at] != "CallFromTime") ++at;
    for (int i = 0; i < kRecords; ++i) {
      const std::vector<std::string> row = bench_data::PhoneLogRow(static_cast<std::uint64_t>(i));
      if (at < row.size() && !row[at].empty()) sum += std::stoll(row[at]);
      out << bench_data::RecordLine(row) << "\r\n";
    }
  }
  ~TFolder() { testsupport::RemoveTree(path); }
  TFolder(const TFolder&) = delete;
  TFolder& operator=(const TFolder&) = delete;
};

const TFolder& Folder() {
  static const TFolder folder;
  return folder;
}

void BM_ReportRebuild(benchmark::State& state) {
  const TFolder& f = Folder();
  auto root = component::MakeOwned<TForm>();
  root->SetName("fPrintTelvanto");
  auto* ta = component::Create<TGTransaction>(root.get());
  ta->SetName("TAReport");
  auto* db = component::Create<TGDataBase>(root.get());
  db->SetName("DBReport");
  db->SetDatabaseName("PrivateTlkReport");
  db->SetVersionDDLText("0.0.0.0");
  db->SetTransaction(ta);
  auto* import = component::Create<TtxtDataset>(root.get());
  TReportImport importer(*db, *ta, *import);
  for (auto _ : state) importer.Rebuild(f.path);
  // The answer: every record, and the durations add up.
  auto t = component::MakeOwned<TGTable>();
  t->SetDatabase(db);
  t->SetTableName("PhoneLog");
  t->Open();
  long long count = 0, sum = 0;
  TField* time = t->FieldByName("CallFromTime");
  for (t->First(); !t->Eof(); t->Next()) {
    ++count;
    sum += time->AsInteger();
  }
  t.reset();
  db->SetConnected(false);
  if (count != kRecords || sum != f.sum)
    state.SkipWithError(("rebuild: " + std::to_string(count) + " records, sum " + std::to_string(sum)).c_str());
  state.counters["records"] = static_cast<double>(count);
}

void BM_SqlitePeer(benchmark::State& state) {
  const TFolder& f = Folder();
  const std::string file = f.path + "peer.sqlite";
  long long count = 0, sum = 0;
  for (auto _ : state) {
    std::filesystem::remove(file);
    TtxtDataset table(nullptr);
    table.SetReadOnly(true);
    table.SetFullTableName(f.path + "PhoneLog.tlk");
    table.Open();
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
      state.SkipWithError("sqlite3_open");
      return;
    }
    std::string create = "CREATE TABLE PhoneLog (";
    std::string insert = "INSERT INTO PhoneLog VALUES (";
    for (int i = 0; i < table.FieldCount(); ++i) {
      TField* fd = table.Fields()[i];
      const char* type = fd->DataType() == ftInteger ? "INTEGER" : fd->DataType() == ftFloat || fd->DataType() == ftDateTime ? "REAL" : "TEXT";
      create += (i ? ", " : "") + fd->FieldName() + " " + type;
      insert += i ? ", ?" : "?";
    }
    bench_data::SqliteExec(db, (create + ")").c_str());
    bench_data::SqliteExec(db, "BEGIN");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, (insert + ")").c_str(), -1, &stmt, nullptr);
    for (table.First(); !table.Eof(); table.Next()) {
      for (int i = 0; i < table.FieldCount(); ++i) {
        TField* fd = table.Fields()[i];
        if (fd->IsNull()) {
          sqlite3_bind_null(stmt, i + 1);
        } else if (fd->DataType() == ftInteger) {
          sqlite3_bind_int(stmt, i + 1, fd->AsInteger());
        } else if (fd->DataType() == ftFloat || fd->DataType() == ftDateTime) {
          sqlite3_bind_double(stmt, i + 1, fd->AsFloat());
        } else {
          const std::string s = fd->AsString();
          sqlite3_bind_text(stmt, i + 1, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
        }
      }
      sqlite3_step(stmt);
      sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    bench_data::SqliteExec(db, "COMMIT");
    sqlite3_stmt* q = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), sum(CallFromTime) FROM PhoneLog", -1, &q, nullptr);
    if (sqlite3_step(q) == SQLITE_ROW) {
      count = sqlite3_column_int64(q, 0);
      sum = sqlite3_column_int64(q, 1);
    }
    sqlite3_finalize(q);
    sqlite3_close(db);
  }
  if (count != kRecords || sum != f.sum)
    state.SkipWithError(("sqlite: " + std::to_string(count) + " records, sum " + std::to_string(sum)).c_str());
  state.counters["records"] = static_cast<double>(count);
}

BENCHMARK(BM_ReportRebuild)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqlitePeer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
