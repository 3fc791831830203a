// The log viewer on a 50,000-record phone log: reload from the file, window
// layout, cursor to the last record, first paint of the grid, and one
// title-click sort. The peer in the same run is sqlite3 importing the same
// data lines into an in-memory table and selecting the last page in the same
// order. Each side checks its answer; records per second are the counters.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/phone_log.h"
#include "bench/support/short_mode.h"
#include "callserver/tf_show_log.h"
#include "controls/std_db_grid.h"
#include "platform/data/field.h"
#include "texttable/txt_dataset.h"

namespace {

// 1,000 in the short run.
const int kRecords = bench_short::Size(50000, 1000);
constexpr int kPage = 25;
constexpr const char* kSortField = "CalledTo";

struct TLogFile {
  std::string folder;
  std::vector<std::vector<std::string>> rows;
  std::string maxSortValue;
  TLogFile() {
    folder = (std::filesystem::temp_directory_path() / ("tv-logview-" + std::to_string(::getpid()))).string() + "/";
    std::filesystem::create_directories(folder);
    std::ofstream out(folder + "PhoneLog.tlk", std::ios::binary);
    out << bench_data::PhoneLogHeader();
    const auto names = bench_data::PhoneLogFieldNames();
    std::size_t sortIdx = 0;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == kSortField) sortIdx = i;
    for (int i = 0; i < kRecords; ++i) {
      rows.push_back(bench_data::PhoneLogRow(static_cast<std::uint64_t>(i)));
      out << bench_data::RecordLine(rows.back()) << "\r\n";
      if (rows.back()[sortIdx] > maxSortValue) maxSortValue = rows.back()[sortIdx];
    }
  }
  ~TLogFile() { std::filesystem::remove_all(folder); }
};

TLogFile& LogFile() {
  static TLogFile file;
  return file;
}

using Steady = std::chrono::steady_clock;
double Seconds(Steady::duration d) { return std::chrono::duration<double>(d).count(); }

// Ours: the viewer as the engine opens it, then a click on the sort title.
bool RunViewer(std::string& lastValue, int& count) {
  TtxtDataset table(nullptr);
  table.SetDatabaseName(LogFile().folder);
  table.SetTableName("PhoneLog.tlk");
  table.SetReadOnly(true);
  TfShowLog viewer;
  viewer.setWindowTitle(QStringLiteral("Verbindungsübersicht"));
  viewer.SetDataSet(&table);
  auto a = Steady::now();
  viewer.show();  // reload, layout, last record
  auto b = Steady::now();
  QApplication::processEvents();
  auto c = Steady::now();
  const QImage first = viewer.DBGrid1()->viewport()->grab().toImage();  // first paint
  if (first.isNull() || table.RecNo() != table.RecordCount()) return false;
  TColumn column;
  column.FieldName = kSortField;
  auto d = Steady::now();
  viewer.DBGrid1TitleClick(column);
  auto e = Steady::now();
  if (std::getenv("LV_PROBE"))
    std::fprintf(stderr, "show %.1f events %.1f paint %.1f sort %.1f ms\n", Seconds(b - a) * 1000,
                 Seconds(c - b) * 1000, Seconds(d - c) * 1000, Seconds(e - d) * 1000);
  table.Last();
  count = table.RecordCount();
  lastValue = table.FieldByName(kSortField)->AsString();
  return true;
}

// The peer: the same data lines into an in-memory table, the last page in
// the same order.
bool RunSqlite(std::string& lastValue, int& count) {
  sqlite3* db = nullptr;
  if (sqlite3_open(":memory:", &db) != SQLITE_OK) return false;
  const auto names = bench_data::PhoneLogFieldNames();
  std::string create = "CREATE TABLE log(", insert = "INSERT INTO log VALUES(";
  for (std::size_t i = 0; i < names.size(); ++i) {
    create += (i ? "," : "") + names[i];
    insert += i ? ",?" : "?";
  }
  create += ")";
  insert += ")";
  bool ok = sqlite3_exec(db, create.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* st = nullptr;
  ok = ok && sqlite3_prepare_v2(db, insert.c_str(), -1, &st, nullptr) == SQLITE_OK;
  // The data lines of the same file, after its "~" line.
  std::ifstream in(LogFile().folder + "PhoneLog.tlk", std::ios::binary);
  std::string line;
  bool data = false;
  while (ok && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!data) {
      data = line == "~";
      continue;
    }
    std::size_t start = 0;
    int col = 1;
    for (std::size_t comma; (comma = line.find(',', start)) != std::string::npos; start = comma + 1)
      sqlite3_bind_text(st, col++, line.data() + start, static_cast<int>(comma - start), SQLITE_STATIC);
    ok = sqlite3_step(st) == SQLITE_DONE;
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  const std::string select = std::string("SELECT ") + kSortField + ", (SELECT count(*) FROM log) FROM log ORDER BY " +
                             kSortField + " LIMIT " + std::to_string(kPage) + " OFFSET " +
                             std::to_string(kRecords - kPage);
  ok = ok && sqlite3_prepare_v2(db, select.c_str(), -1, &st, nullptr) == SQLITE_OK;
  int rows = 0;
  while (ok && sqlite3_step(st) == SQLITE_ROW) {
    lastValue = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    count = sqlite3_column_int(st, 1);
    ++rows;
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return ok && rows == kPage;
}

void BM_LogViewer50k(benchmark::State& state) {
  LogFile();
  {
    // One untimed run of each: the file in the page cache, fonts loaded.
    std::string last;
    int count = 0;
    RunViewer(last, count);
    RunSqlite(last, count);
  }
  double ours = 0, peer = 0;
  int runs = 0;
  for (auto _ : state) {
    std::string oursLast, peerLast;
    int oursCount = 0, peerCount = 0;
    auto t0 = Steady::now();
    const bool oursOk = RunViewer(oursLast, oursCount);
    auto t1 = Steady::now();
    const bool peerOk = RunSqlite(peerLast, peerCount);
    auto t2 = Steady::now();
    if (!oursOk || oursCount != kRecords || oursLast != LogFile().maxSortValue) {
      state.SkipWithError("the viewer's answer is wrong");
      return;
    }
    if (!peerOk || peerCount != kRecords || peerLast != oursLast) {
      state.SkipWithError("sqlite3's answer differs from the viewer's");
      return;
    }
    ours += Seconds(t1 - t0);
    peer += Seconds(t2 - t1);
    ++runs;
  }
  state.counters["ours_records_per_s"] = kRecords * runs / ours;
  state.counters["sqlite_records_per_s"] = kRecords * runs / peer;
  state.counters["ratio"] = peer / ours;  // above 1: ours is faster
}
BENCHMARK(BM_LogViewer50k)->Iterations(bench_short::Iterations(3))->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
