// A 200,000-row phone log: loaded, sorted and saved inside this process, and
// loaded and saved by a fresh process of our own next to sqlite3 importing
// the same rows as CSV into an in-memory database (whole processes, as a
// user meets them: start, load, save, exit). Every run checks the row count,
// a column sum and, for our side, that the saved file is byte-identical to
// the one read.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/phone_log.h"
#include "platform/data/field.h"
#include "texttable/txt_dataset.h"
#include "bench/support/short_mode.h"

extern char** environ;

namespace {

const int kRows = bench_short::Size(200000, 2000);  // 2,000 in the short run
const char* const kSumField = "CallFromTime";

struct Files {
  std::string dir;
  std::string table;
  std::string csv;
  std::string tableBytes;
  long long sum = 0;
  Files() {
    char templ[] = "/tmp/tv-bench-txtXXXXXX";
    dir = mkdtemp(templ);
    table = dir + "/PhoneLog.tlk";
    csv = dir + "/PhoneLog.csv";
    std::string csvBytes = bench_data::CsvLine(bench_data::PhoneLogFieldNames()) + "\n";
    tableBytes = bench_data::PhoneLogHeader();
    for (int i = 0; i < kRows; ++i) {
      const auto row = bench_data::PhoneLogRow(static_cast<std::uint64_t>(i));
      sum += std::stoll(row[9]);  // CallFromTime
      tableBytes += bench_data::RecordLine(row) + "\r\n";
      csvBytes += bench_data::CsvLine(row) + "\n";
    }
    std::ofstream(table, std::ios::binary) << tableBytes;
    std::ofstream(csv, std::ios::binary) << csvBytes;
  }
  ~Files() { std::filesystem::remove_all(dir); }
  void Restore() const { std::ofstream(table, std::ios::binary | std::ios::trunc) << tableBytes; }
  bool TableUnchanged() const {
    std::ifstream in(table, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str() == tableBytes;
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

std::string Expected() { return std::to_string(kRows) + "," + std::to_string(TheFiles().sum); }

struct ProcessResult {
  bool ok = false;
  std::string out;
  double ms = 0;
  double maxRssMiB = 0;
};

// Runs argv as a child process; its standard output is collected (line
// ends trimmed), its peak resident size comes from wait4's resource usage.
ProcessResult RunHere(const std::vector<std::string>& args) {
  const auto t0 = std::chrono::steady_clock::now();
  benchsupport::TChildResult child = benchsupport::RunChild(args);
  ProcessResult result;
  result.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  result.ok = child.ok;
  result.maxRssMiB = child.peakMiB;
  result.out = std::move(child.out);
  while (!result.out.empty() && (result.out.back() == '\n' || result.out.back() == '\r')) result.out.pop_back();
  return result;
}

// A child's peak resident size starts at that of the process it was spawned
// from (exec takes over the larger of the two). This program holds the test
// files in memory, so the children are spawned by a small launcher process
// forked before anything large was allocated.
bool ReadAll(int fd, void* p, std::size_t n) {
  auto* b = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t r = read(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(int fd, const void* p, std::size_t n) {
  const auto* b = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t r = write(fd, b, n);
    if (r <= 0) return false;
    b += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteString(int fd, const std::string& s) {
  const auto n = static_cast<std::uint32_t>(s.size());
  return WriteAll(fd, &n, sizeof n) && WriteAll(fd, s.data(), s.size());
}

bool ReadString(int fd, std::string& s) {
  std::uint32_t n = 0;
  if (!ReadAll(fd, &n, sizeof n)) return false;
  s.resize(n);
  return ReadAll(fd, s.data(), n);
}

struct Launcher {
  int toChild = -1;
  int fromChild = -1;
  pid_t pid = -1;
};

Launcher& TheLauncher() {
  static Launcher launcher;
  return launcher;
}

void StartLauncher() {
  int down[2], up[2];
  if (pipe(down) != 0 || pipe(up) != 0) return;
  const pid_t pid = fork();
  if (pid < 0) return;
  if (pid == 0) {
    close(down[1]);
    close(up[0]);
    for (;;) {
      std::uint32_t argc = 0;
      if (!ReadAll(down[0], &argc, sizeof argc)) _exit(0);
      std::vector<std::string> args(argc);
      for (auto& a : args)
        if (!ReadString(down[0], a)) _exit(0);
      const ProcessResult r = RunHere(args);
      const std::int32_t ok = r.ok ? 1 : 0;
      if (!WriteAll(up[1], &ok, sizeof ok) || !WriteAll(up[1], &r.ms, sizeof r.ms) ||
          !WriteAll(up[1], &r.maxRssMiB, sizeof r.maxRssMiB) || !WriteString(up[1], r.out))
        _exit(0);
    }
  }
  close(down[0]);
  close(up[1]);
  TheLauncher() = {down[1], up[0], pid};
}

void StopLauncher() {
  Launcher& l = TheLauncher();
  if (l.pid <= 0) return;
  close(l.toChild);
  close(l.fromChild);
  waitpid(l.pid, nullptr, 0);
  l.pid = -1;
}

ProcessResult Run(const std::vector<std::string>& args) {
  Launcher& l = TheLauncher();
  if (l.pid <= 0) return RunHere(args);
  ProcessResult r;
  const auto argc = static_cast<std::uint32_t>(args.size());
  if (!WriteAll(l.toChild, &argc, sizeof argc)) return r;
  for (const auto& a : args)
    if (!WriteString(l.toChild, a)) return r;
  std::int32_t ok = 0;
  if (!ReadAll(l.fromChild, &ok, sizeof ok) || !ReadAll(l.fromChild, &r.ms, sizeof r.ms) ||
      !ReadAll(l.fromChild, &r.maxRssMiB, sizeof r.maxRssMiB) || !ReadString(l.fromChild, r.out))
    return r;
  r.ok = ok != 0;
  return r;
}

ProcessResult RunSqlite() {
  const Files& f = TheFiles();
  return Run({"sqlite3", ":memory:", "-cmd", ".mode csv", ".import " + f.csv + " log",
              std::string("SELECT count(*), sum(") + kSumField + ") FROM log;"});
}

ProcessResult RunOurs() {
  const Files& f = TheFiles();
  return Run({TEXTTABLE_ROUNDTRIP, f.table, kSumField});
}

// Both sides as whole processes, alternating which goes first; the time is
// ours, the peer's figures and the ratios are counters.
void BM_PhoneLogProcessVsSqlite(benchmark::State& state) {
  Files& f = TheFiles();
  double oursMs = 0, sqliteMs = 0, oursRss = 0, sqliteRss = 0;
  int runs = 0;
  for (auto _ : state) {
    ProcessResult ours, sqlite;
    if (runs % 2 == 0) {
      sqlite = RunSqlite();
      ours = RunOurs();
    } else {
      ours = RunOurs();
      sqlite = RunSqlite();
    }
    if (!sqlite.ok) {
      state.SkipWithError("sqlite3 .import failed (is sqlite3 installed?)");
      break;
    }
    if (!ours.ok) {
      state.SkipWithError("the text-table program failed");
      break;
    }
    if (sqlite.out != Expected() || ours.out != sqlite.out) {
      state.SkipWithError(("rows and sums differ: expected " + Expected() + ", sqlite3 " + sqlite.out + ", ours " +
                           ours.out).c_str());
      break;
    }
    if (!f.TableUnchanged()) {
      f.Restore();
      state.SkipWithError("the saved table is not byte-identical to the one read");
      break;
    }
    state.SetIterationTime(ours.ms / 1000.0);
    oursMs += ours.ms;
    sqliteMs += sqlite.ms;
    oursRss = std::max(oursRss, ours.maxRssMiB);
    sqliteRss = std::max(sqliteRss, sqlite.maxRssMiB);
    ++runs;
  }
  if (runs == 0) return;
  state.counters["ours_ms"] = oursMs / runs;
  state.counters["sqlite_ms"] = sqliteMs / runs;
  state.counters["time_ratio"] = oursMs / sqliteMs;
  state.counters["ours_peak_MiB"] = oursRss;
  state.counters["sqlite_peak_MiB"] = sqliteRss;
  state.counters["rss_ratio"] = oursRss / sqliteRss;
  state.SetItemsProcessed(static_cast<std::int64_t>(runs) * kRows);
}
BENCHMARK(BM_PhoneLogProcessVsSqlite)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(bench_short::Iterations(6));

// The row count and column sum of an open table, through the data-set interface.
bool Check(TtxtDataset& t, benchmark::State& state) {
  TField* field = t.FieldByName(kSumField);
  long long rows = 0, sum = 0;
  for (t.First(); !t.Eof(); t.Next()) {
    ++rows;
    if (!field->IsNull()) sum += field->AsInteger();
  }
  if (rows != kRows || sum != TheFiles().sum) {
    state.SkipWithError("wrong row count or column sum");
    return false;
  }
  return true;
}

void BM_TextTableLoadSortSave(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    TtxtDataset t(nullptr);
    t.SetFullTableName(f.table);
    t.SetIndexFieldNames("CallFrom");
    t.Open();
    t.SaveTable();
    state.PauseTiming();
    bool ok = Check(t, state);
    if (ok) {
      // Sorted by the caller's number.
      TField* from = t.FieldByName("CallFrom");
      std::string last;
      for (t.First(); !t.Eof(); t.Next()) {
        const std::string v = from->AsString();
        if (v < last) {
          state.SkipWithError("records are not sorted");
          ok = false;
          break;
        }
        last = v;
      }
    }
    f.Restore();
    state.ResumeTiming();
    if (!ok) break;
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableLoadSortSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(5));

void BM_TextTableLoad(benchmark::State& state) {
  Files& f = TheFiles();
  for (auto _ : state) {
    TtxtDataset t(nullptr);
    t.SetFullTableName(f.table);
    t.SetReadOnly(true);
    t.Open();
    if (t.ListCount() != kRows) {
      state.SkipWithError("wrong row count");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(5));

void BM_TextTableSave(benchmark::State& state) {
  Files& f = TheFiles();
  TtxtDataset t(nullptr);
  t.SetFullTableName(f.table);
  t.Open();
  for (auto _ : state) t.SaveTable();
  if (!f.TableUnchanged()) state.SkipWithError("the saved table is not byte-identical to the one read");
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(5));

// Saving after every record was changed: each line is written from its values.
void BM_TextTableSaveChanged(benchmark::State& state) {
  Files& f = TheFiles();
  TtxtDataset t(nullptr);
  t.SetFullTableName(f.table);
  t.Open();
  for (int i = 0; i < t.ListCount(); ++i) t.RecordAt(i, false)->Values();  // handed out for change
  for (auto _ : state) t.SaveTable();
  // Unchanged values write the same text as the lines they were read from.
  if (!f.TableUnchanged()) state.SkipWithError("re-encoded records differ from the lines they were read from");
  f.Restore();
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_TextTableSaveChanged)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(bench_short::Iterations(3));

}  // namespace

int main(int argc, char** argv) {
  StartLauncher();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  StopLauncher();
  return 0;
}
