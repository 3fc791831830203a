// Loading, sorting and saving a 100,000-row phone log, next to sqlite3's
// .import of the same rows as CSV.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "texttable/txt_dataset.h"

namespace {

constexpr int kRows = 100000;

struct Files {
  std::string dir;
  std::string table;
  std::string csv;
  Files() {
    char templ[] = "/tmp/tv-bench-txtXXXXXX";
    dir = mkdtemp(templ);
    table = dir + "/PhoneLog.tlk";
    csv = dir + "/PhoneLog.csv";
    std::ofstream t(table, std::ios::binary), c(csv, std::ios::binary);
    const char* header =
        "ID:C:12:Sort:\r\nUserID:I:0::\r\nStart:D:0::\r\nEnd:D:0::\r\nCaller:C:30::\r\nTarget:C:30::\r\n"
        "DialString:C:40::\r\nDuration:I:0::\r\nTalkTime:I:0::\r\nCallback:B:0::\r\nPrice:N:0::\r\n"
        "Unit:I:0::\r\nMSN:C:20::\r\nName:C:40::\r\nResult:I:0::\r\nLine:I:0::\r\nCost:N:0::\r\nNote:C:0::\r\n~\r\n";
    t << header;
    for (int i = 0; i < kRows; ++i) {
      const int id = (i * 7919) % kRows;  // not in sorted order
      char line[512];
      std::snprintf(line, sizeof line,
                    "%09d,%d,2026-11-%02d 10:%02d:%02d,2026-11-%02d 10:%02d:%02d,0891234%05d,0301234%05d,"
                    "0107003012345%05d,%d,%d,%s,0.%02d,60,12345,Teilnehmer Nummer %d,0,%d,%d.%02d,Notiz %d,",
                    id, i % 17, i % 28 + 1, i % 60, i % 60, i % 28 + 1, (i + 5) % 60, i % 60, i % 100000,
                    (i * 3) % 100000, i % 100000, i % 3600, i % 600, i % 2 ? "T" : "F", i % 100, i, i % 2, i % 50,
                    i % 100, i);
      t << line << "\r\n";
      std::string csvLine = line;
      csvLine.pop_back();  // the text table's trailing comma
      c << csvLine << "\n";
    }
  }
  ~Files() { std::filesystem::remove_all(dir); }
};

Files& TheFiles() {
  static Files files;
  return files;
}

void BM_TextTableLoadSortSave(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    TtxtDataset t(nullptr);
    t.SetFullTableName(f.table);
    t.Open();  // sorts by the "Sort" field
    t.SaveTable();
    benchmark::DoNotOptimize(t.ListCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableLoadSortSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TextTableLoad(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    TtxtDataset t(nullptr);
    t.SetFullTableName(f.table);
    t.SetReadOnly(true);
    t.Open();
    benchmark::DoNotOptimize(t.ListCount());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_TextTableSave(benchmark::State& state) {
  Files& f = TheFiles();
  TtxtDataset t(nullptr);
  t.SetFullTableName(f.table);
  t.Open();
  for (auto _ : state) t.SaveTable();
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_Sqlite3ImportCsv(benchmark::State& state) {
  Files& f = TheFiles();
  const std::string db = f.dir + "/import.db";
  const std::string cmd = "sqlite3 " + db + " -cmd '.mode csv' '.import " + f.csv + " log' >/dev/null 2>&1";
  const std::string create =
      "sqlite3 " + db +
      " 'CREATE TABLE log(ID TEXT, UserID INTEGER, Start TEXT, End TEXT, Caller TEXT, Target TEXT, DialString "
      "TEXT, Duration INTEGER, TalkTime INTEGER, Callback TEXT, Price REAL, Unit INTEGER, MSN TEXT, Name TEXT, "
      "Result INTEGER, Line INTEGER, Cost REAL, Note TEXT)' >/dev/null 2>&1";
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::remove(db);
    if (std::system(create.c_str()) != 0) {
      state.SkipWithError("sqlite3 not available");
      break;
    }
    state.ResumeTiming();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("sqlite3 .import failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Sqlite3ImportCsv)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
