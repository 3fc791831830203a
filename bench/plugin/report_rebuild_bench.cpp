// The report database's rebuild of a data folder holding a phone log, next
// to its peers in the same run.
//
// BM_RebuildVsSqliteImport: whole processes as a user meets them, at
// 200,000 and 2,000,000 records: report-rebuild-run rebuilding the folder
// and reading the log back, and the sqlite3 shell importing the same rows
// as CSV into a file database with one index (on CallFromStart) and
// reading them back. Each runs under peak-run, which reports its time and
// peak resident size (shared libraries included); our runner also reports
// its peak when the rebuild was done, before it reads the log back through
// a table data set to check it (ours_rebuild_peak_MiB), and the time of the
// rebuild alone, without start-up and check (ours_rebuild_ms). The check
// reads the file through shared mappings whose pages count in the resident
// size, so the whole-process peak grows with the file; the rebuild's own
// peak is the one to set against sqlite3's. Both answers are checked
// (record count and the sum of CallFromTime agree with what the generator
// wrote); the figures and ratios are counters.
//
// BM_ReportRebuild and BM_SqlitePeer: in this process, 100,000 records:
// the rebuild, and the same table read by the text-table data set into a
// fresh SQLite file (one transaction, prepared inserts).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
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
#include "bench/support/short_mode.h"

namespace {

const int kRecords = bench_short::Size(100000, 10000);  // 10,000 in the short run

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

BENCHMARK(BM_ReportRebuild)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));
BENCHMARK(BM_SqlitePeer)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));

// ------------------------------------------------------------ whole processes

// A data folder with a phone log of n records, and the same rows as CSV
// beside it (outside the folder, so that the rebuild does not see them).
struct TProcessFiles {
  std::string root;
  std::string folder;  // with "/"
  std::string csv;
  std::string peerDb;
  long long sum = 0;

  explicit TProcessFiles(int n) : root(testsupport::MakeTempDir("tv-bench-rebuild-proc-")) {
    folder = root + "/DATA/";
    std::filesystem::create_directories(folder);
    csv = root + "/PhoneLog.csv";
    peerDb = root + "/peer.sqlite";
    std::ofstream table(folder + "PhoneLog.tlk", std::ios::binary);
    std::ofstream rows(csv, std::ios::binary);
    table << bench_data::PhoneLogHeader();
    rows << bench_data::CsvLine(bench_data::PhoneLogFieldNames()) << "\n";
    for (int i = 0; i < n; ++i) {
      const std::vector<std::string> row = bench_data::PhoneLogRow(static_cast<std::uint64_t>(i));
      sum += std::stoll(row[9]);  // CallFromTime
      table << bench_data::RecordLine(row) << "\r\n";
      rows << bench_data::CsvLine(row) << "\n";
    }
  }
  ~TProcessFiles() { testsupport::RemoveTree(root); }
  TProcessFiles(const TProcessFiles&) = delete;
  TProcessFiles& operator=(const TProcessFiles&) = delete;
};

const TProcessFiles& ProcessFiles(int n) {
  static std::map<int, std::unique_ptr<TProcessFiles>> files;
  auto& f = files[n];
  if (!f) f = std::make_unique<TProcessFiles>(n);
  return *f;
}

struct TProcessResult {
  bool ok = false;
  std::string out;  // the command's output without the peak-run line
  double ms = 0;
  double peakMiB = 0;
};

// Runs args under peak-run; its last line gives time, peak and exit status.
TProcessResult RunMeasured(const std::vector<std::string>& args) {
  TProcessResult result;
  std::vector<std::string> all{PEAK_RUN};
  all.insert(all.end(), args.begin(), args.end());
  std::string out = benchsupport::RunChild(all).out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  const std::size_t at = out.rfind("peak-run ");
  if (at == std::string::npos || (at > 0 && out[at - 1] != '\n')) return result;
  std::istringstream last(out.substr(at + 9));
  long kib = 0;
  int status = -1;
  last >> result.ms >> kib >> status;
  result.peakMiB = static_cast<double>(kib) / 1024.0;
  result.out = out.substr(0, at);
  while (!result.out.empty() && (result.out.back() == '\n' || result.out.back() == '\r')) result.out.pop_back();
  result.ok = status == 0;
  return result;
}

TProcessResult RunOurs(const TProcessFiles& f) { return RunMeasured({REPORT_REBUILD_RUN, f.folder}); }

TProcessResult RunPeer(const TProcessFiles& f) {
  std::filesystem::remove(f.peerDb);
  const std::vector<std::string> names = bench_data::PhoneLogFieldNames();
  std::string create = "CREATE TABLE PhoneLog (";
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    const bool real = n.find("PricePerMin") != std::string::npos;
    const bool text = n == "CallFrom" || n == "CalledMSN" || n == "CalledTo" || n == "CallUserName" ||
                      n.find("Start") != std::string::npos || n.find("Stop") != std::string::npos;
    const bool reason = n.find("StopReason") != std::string::npos;
    create += (i ? ", " : "") + n + (real ? " REAL" : text && !reason ? " TEXT" : " INTEGER");
  }
  create += ");";
  TProcessResult r = RunMeasured({"sqlite3", "-batch", f.peerDb, create,
                                  "CREATE INDEX PhoneLogStart ON PhoneLog (CallFromStart);",
                                  ".import --csv --skip 1 " + f.csv + " PhoneLog",
                                  "SELECT count(*) || ',' || sum(CallFromTime) FROM PhoneLog;"});
  std::filesystem::remove(f.peerDb);
  return r;
}

void BM_RebuildVsSqliteImport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const TProcessFiles& f = ProcessFiles(n);
  const std::string expected = std::to_string(n) + "," + std::to_string(f.sum);
  double oursMs = 0, oursRebuildMs = 0, peerMs = 0, oursPeak = 0, oursRebuildPeak = 0, peerPeak = 0;
  int runs = 0;
  for (auto _ : state) {
    TProcessResult ours, peer;
    // Alternating which goes first: neither always meets a warm cache.
    if (runs % 2 == 0) {
      peer = RunPeer(f);
      ours = RunOurs(f);
    } else {
      ours = RunOurs(f);
      peer = RunPeer(f);
    }
    if (!peer.ok || peer.out != expected) {
      state.SkipWithError(("sqlite3 .import: expected " + expected + ", got '" + peer.out + "'").c_str());
      return;
    }
    // Our runner adds the peak and the time of the rebuild alone, before
    // its check.
    double rebuildPeak = 0, rebuildMs = 0;
    if (const std::size_t at = ours.out.find("\nrebuild-ms "); at != std::string::npos) {
      rebuildMs = std::atof(ours.out.c_str() + at + 12);
      ours.out.resize(at);
    }
    if (const std::size_t at = ours.out.find("\nrebuild-peak "); at != std::string::npos) {
      rebuildPeak = std::atof(ours.out.c_str() + at + 14) / 1024.0;
      ours.out.resize(at);
    }
    if (!ours.ok || ours.out != expected) {
      state.SkipWithError(("rebuild: expected " + expected + ", got '" + ours.out + "'").c_str());
      return;
    }
    state.SetIterationTime(ours.ms / 1000.0);
    oursMs += ours.ms;
    oursRebuildMs += rebuildMs;
    peerMs += peer.ms;
    oursPeak = std::max(oursPeak, ours.peakMiB);
    oursRebuildPeak = std::max(oursRebuildPeak, rebuildPeak);
    peerPeak = std::max(peerPeak, peer.peakMiB);
    ++runs;
  }
  if (runs == 0) return;
  state.counters["ours_ms"] = oursMs / runs;
  state.counters["sqlite_ms"] = peerMs / runs;
  state.counters["time_ratio"] = oursMs / peerMs;
  state.counters["ours_rebuild_ms"] = oursRebuildMs / runs;
  state.counters["ours_peak_MiB"] = oursPeak;
  state.counters["sqlite_peak_MiB"] = peerPeak;
  state.counters["peak_ratio"] = oursPeak / peerPeak;
  state.counters["ours_rebuild_peak_MiB"] = oursRebuildPeak;
  state.counters["rebuild_peak_ratio"] = oursRebuildPeak / peerPeak;
  state.SetItemsProcessed(static_cast<std::int64_t>(runs) * n);
}
BENCHMARK(BM_RebuildVsSqliteImport)
    ->ArgName("records")
    ->Apply(bench_short::Args<200000, 2000000>)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(bench_short::Iterations(4));

}  // namespace
