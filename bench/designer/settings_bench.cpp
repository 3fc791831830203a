// The designer's start reading its settings file "BRDESIGN.INI" with a long
// file history: 1,000, 5,000, 20,000 and 100,000 [History] entries. One
// round reads the file as the designer window does when it is made: the
// loader's part (with the printer section into a report), the designer's
// part (which takes every history entry), and the history of the file menu.
// A second benchmark writes the settings back with the whole history, as
// closing the window does. Both check their result: every entry read, in
// order, and the written file holding the last entry.

#include <benchmark/benchmark.h>

#include <QMenu>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/support/qt_bench.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"
#include "designer/elements/design_report.h"
#include "designer/engine/designer_settings_file.h"
#include "designer/ui/open_file_history.h"

namespace {

struct Folder {
  std::string dir;
  Folder() {
    char pattern[] = "/tmp/tv-settings-bench-XXXXXX";
    dir = std::string(::mkdtemp(pattern)) + "/";
  }
  ~Folder() { std::filesystem::remove_all(dir); }
};

Folder& Dir() {
  static Folder folder;
  return folder;
}

std::string HistoryFile(int n) { return "/home/anwender/Berichte/Kunden/Bericht" + std::to_string(n) + ".BR2"; }

// A settings file as the designer writes it, with entries history entries.
std::string MakeSettingsFile(int entries) {
  const std::string path = Dir().dir + "BRDESIGN_" + std::to_string(entries) + ".INI";
  std::ofstream out(path, std::ios::binary);
  out << "[User]\r\nAllowBlockEdit=1\r\nAllowNewCalcFields=1\r\nAllowSQLEdit=1\r\n"
         "[Editor]\r\nGridSizeX=4\r\nGridSizeY=4\r\nKeyboardMoveX=1\r\nKeyboardMoveY=1\r\n"
         "[Display]\r\nComponentFrameColor=8421504\r\nComponentFrameStyle=2\r\nShowComponentFrames=0\r\n"
         "ShowBandNames=1\r\nBandNameFont.Color=12632256\r\nBReport.Page.Ruler=0\r\nUnits=0\r\n"
         "[Datafieldlist]\r\nTop=100\r\nLeft=100\r\nHeight=300\r\nWidth=200\r\n"
         "[General]\r\nSaveLoadPrinterSetup=0\r\nUseDatamodules=0\r\nUndoEnabled=1\r\n"
         "[Printer]\r\nDuplex=0\r\nPrinterCopies=1\r\nPaperSize=9\r\n"
         "[History]\r\n";
  for (int n = 1; n <= entries; ++n) out << "History" << n << "=" << HistoryFile(n) << "\r\n";
  return path;
}

void BM_OpenSettingsAndHistory(benchmark::State& state) {
  benchsupport::QtApp("bench_designer_settings");
  const int entries = static_cast<int>(state.range(0));
  const std::string path = MakeSettingsFile(entries);
  TDesignBandReport report(nullptr);
  QMenu fileMenu;
  for (auto _ : state) {
    TBRDLoaderSettings loader;
    ReadLoaderSettingsFile(path, loader, &report);
    TBRDDesignerSettings settings;
    const bool read = ReadDesignerSettingsFile(path, settings);
    TOpenFileHistory history;
    history.SetParentMenu(&fileMenu);
    history.LoadHistory(path);
    if (!read || settings.History.size() != static_cast<std::size_t>(entries) ||
        history.Files().size() != static_cast<std::size_t>(entries) ||
        settings.History.back() != HistoryFile(entries) || history.Files().front() != HistoryFile(1)) {
      state.SkipWithError("the history was not read whole and in order");
      break;
    }
  }
  state.counters["entries"] = entries;
}
BENCHMARK(BM_OpenSettingsAndHistory)
    ->Apply(bench_short::Args<1000, 5000, 20000, 100000>)
    ->Apply(bench_short::Once)
    ->Unit(benchmark::kMillisecond);

void BM_CloseWritesSettingsAndHistory(benchmark::State& state) {
  const int entries = static_cast<int>(state.range(0));
  const std::string path = MakeSettingsFile(entries);
  TBRDDesignerSettings settings;
  for (int n = 1; n <= entries; ++n) settings.History.push_back(HistoryFile(n));
  for (auto _ : state) {
    settings.GridSizeX = settings.GridSizeX == 4 ? 8 : 4;  // a change to write
    if (!WriteDesignerSettingsFile(path, settings)) {
      state.SkipWithError("the settings file was not written");
      break;
    }
  }
  TBRDDesignerSettings back;
  if (!ReadDesignerSettingsFile(path, back) || back.History.size() != settings.History.size() ||
      back.History.back() != settings.History.back())
    state.SkipWithError("the written file lacks history entries");
  state.counters["entries"] = entries;
}
BENCHMARK(BM_CloseWritesSettingsAndHistory)
    ->Apply(bench_short::Args<1000, 5000, 20000, 100000>)
    ->Apply(bench_short::Once)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  return benchsupport::RunQtBenchmarks(argc, argv);
}
