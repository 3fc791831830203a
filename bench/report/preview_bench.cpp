// Stored report pages drawn to 96-dpi images the way the preview draws them
// (page fetched from the store, white paper, stretched replay, border and
// shadow), next to poppler's pdftoppm rasterising the PDF of the same pages
// at 96 dpi. Both run in this process's run; pages/s is the figure.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/support/run_benchmarks.h"
#include "bench/support/short_mode.h"
#include "platform/printing/printer_list.h"
#include "report/br_printer.h"
#include "report/ui/br_page_drawing.h"
#include "report/ui/br_standard_preview.h"

namespace {

const int kPages = bench_short::Size(200, 5);  // 5 in the short run

struct Fixture {
  std::unique_ptr<QGuiApplication> app;
  std::string dir;
  std::unique_ptr<TBRPrinter> sink;
  std::string pdf;

  Fixture() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
    char pattern[] = "/tmp/tv-preview-bench-XXXXXX";
    dir = mkdtemp(pattern);
    setenv("TELVANTO_PDF_DIR", dir.c_str(), 1);
    static int argc = 1;
    static char name[] = "bench_report_preview";
    static char* argv[] = {name, nullptr};
    app = std::make_unique<QGuiApplication>(argc, argv);
    sink = std::make_unique<TBRPrinter>();
    sink->SetCompression(true);
    sink->Title = "Preview bench";
    sink->BeginDocument();
    for (int n = 1; n <= kPages; ++n) {
      sink->NewPage();
      printing::TCanvas& c = sink->PageCanvas();
      c.Font().SetSize(10);
      c.Rectangle(sink->ToDeviceX(150), sink->ToDeviceY(150), sink->ToDeviceX(1950), sink->ToDeviceY(2800));
      for (int line = 0; line < 40; ++line) {
        const int y = 250 + line * 60;
        c.TextOut(sink->ToDeviceX(200), sink->ToDeviceY(y), "Call " + std::to_string(n * 100 + line));
        c.TextOut(sink->ToDeviceX(900), sink->ToDeviceY(y), "0049 30 " + std::to_string(1000000 + n * 37 + line));
        c.TextOut(sink->ToDeviceX(1600), sink->ToDeviceY(y), std::to_string(line * 3 + n % 7) + ",50 EUR");
        c.MoveTo(sink->ToDeviceX(200), sink->ToDeviceY(y + 50));
        c.LineTo(sink->ToDeviceX(1900), sink->ToDeviceY(y + 50));
      }
    }
    sink->EndDocument();
    // The same pages as a PDF through the virtual printer.
    sink->SetPrinterIndex(printing::PrinterList::IndexOf(printing::kVirtualPrinterName));
    sink->SetLoadedFromFile(true);
    sink->Print();
    pdf = dir + "/Preview bench.pdf";
  }
  ~Fixture() {
    sink.reset();
    QDir(QString::fromStdString(dir)).removeRecursively();
  }
};

Fixture& F() {
  static Fixture f;
  return f;
}

bool HasInk(const QImage& image) {
  for (int y = image.height() / 5; y < image.height() / 2; y += 3) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x)
      if (qGray(line[x]) < 128) return true;
  }
  return false;
}

void BM_PreviewPageDrawing(benchmark::State& state) {
  Fixture& f = F();
  const int w = static_cast<int>(std::lround(f.sink->PageWidth() * 96 / 254.0)) + 4;
  const int h = static_cast<int>(std::lround(f.sink->PageLength() * 96 / 254.0)) + 4;
  QImage image(w, h, QImage::Format_RGB32);
  int drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (int n = 1; n <= kPages; ++n) {
      std::unique_ptr<printing::TPageImage> page = f.sink->GetPage(n);
      if (!page) break;
      image.fill(Qt::gray);
      QPainter p(&image);
      BRDrawPage(p, QRect(0, 0, w, h), page.get());
      p.end();
      if (n == 1 || n == kPages) {
        if (!HasInk(image)) break;
      }
      ++drawn;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  if (drawn != kPages) {
    state.SkipWithError("not every stored page was drawn with its ink");
    return;
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_PdftoppmPeer(benchmark::State& state) {
  Fixture& f = F();
  const std::string out = f.dir + "/ppm";
  const std::string command = "pdftoppm -r 96 '" + f.pdf + "' '" + out + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("pdftoppm failed");
      return;
    }
  }
  // The peer must have rasterised the same number of pages, with ink.
  const QStringList files = QDir(QString::fromStdString(f.dir)).entryList({"ppm-*.ppm"}, QDir::Files, QDir::Name);
  if (files.size() != kPages) {
    state.SkipWithError("pdftoppm did not produce every page");
    return;
  }
  const QImage first(QString::fromStdString(f.dir) + "/" + files.first());
  if (first.isNull() || !HasInk(first.convertToFormat(QImage::Format_RGB32))) {
    state.SkipWithError("pdftoppm page without ink");
    return;
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(kPages) * state.iterations(), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PreviewPageDrawing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_short::MinTime(2.0));
BENCHMARK(BM_PdftoppmPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_short::MinTime(2.0));

}  // namespace

// The layers this program's benchmarks stand on, joined as a program's main joins them.
int main(int argc, char** argv) {
  RegisterReportWindows();
  return benchsupport::RunBenchmarks(argc, argv);
}
