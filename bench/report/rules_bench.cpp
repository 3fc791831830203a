// The cost of keeping a page's rules visible at every resolution (a rule is
// drawn again over what comes near it, where nothing covers it): pages
// written as PDF through the canvas, against the same pages with their
// rules drawn straight on the painter (nothing kept), alternated in one run.
//  - BM_RulesUnderRows: one long page of a list, every row its background,
//    three fields' backgrounds and texts and its rule just above the next
//    row (100,000 rows; 3,000 in the short run).
//  - BM_RulesBesideFills: 3,000 short rules stacked, then 3,000 fills
//    beside them that come near every one (1,000 in the short run).
// Printed: the CPU seconds and the PDF's bytes of both, and the ratios. The
// answer is checked: the page rendered at 36 dpi shows every rule of the
// rows on it, and the bytes kept pages take grow with the page's drawing
// (at most half as much again as without keeping); the time ratio is the
// full run's target (within half as much again).

#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "bench/support/run_benchmarks.h"
#include "bench/support/short_mode.h"
#include "platform/printing/canvas.h"

using printing::TCanvas;

namespace {

constexpr int kDpi = 600;
constexpr int kPitch = 118;     // rows of 5 mm
constexpr int kPageMm = 1000;   // the page's length: the rows past it are written all the same
constexpr int kTop = 300;
// The rows whose rule lies on the page.
constexpr int kRowsOnPage = (kPageMm * kDpi * 10 / 254 - kTop - kPitch) / kPitch + 1;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

QTemporaryDir& Dir() {
  static QTemporaryDir dir;
  return dir;
}

// A rule from (x0, y) to (x1, y): kept by the canvas, or straight on the
// painter as the canvas draws it (nothing kept).
void Rule(TCanvas& c, bool kept, int x0, int x1, int y) {
  if (kept) {
    c.MoveTo(x0, y);
    c.LineTo(x1, y);
    return;
  }
  QPen pen(Qt::black, 1);
  pen.setCapStyle(Qt::SquareCap);
  c.Painter().setPen(pen);
  c.Painter().drawLine(QLineF(x0 + 0.5, y + 0.5, x1 - 0.5, y + 0.5));
}

// The page written to file by draw; its bytes and the CPU it took.
struct Written {
  double seconds = 0;
  qint64 bytes = 0;
};
Written Write(const QString& file, const std::function<void(TCanvas&)>& draw) {
  const double start = CpuSeconds();
  {
    QPdfWriter writer(file);
    writer.setResolution(kDpi);
    writer.setPageSize(QPageSize(QSizeF(210, kPageMm), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    TCanvas c(painter, kDpi, kDpi);
    c.Font().SetName("Liberation Sans");
    c.Font().SetSize(10);
    draw(c);
    c.PageFinished();
  }
  return {CpuSeconds() - start, QFileInfo(file).size()};
}

void Rows(TCanvas& c, bool kept, int rows) {
  for (int k = 0; k < rows; ++k) {
    const int top = kTop + k * kPitch;
    c.Brush().SetStyle(TBrushStyle::bsSolid);
    c.Brush().SetColor(0xFFFFFF);
    c.FillRect(QRect(236, top, 4488, kPitch));
    for (int field = 0; field < 3; ++field) {
      c.Brush().SetStyle(TBrushStyle::bsSolid);
      c.Brush().SetColor(0xF0F0F0);
      c.FillRect(QRect(255 + field * 1200, top + 6, 1000, kPitch - 12));
      c.Brush().SetStyle(TBrushStyle::bsClear);
      c.TextOut(255 + field * 1200, top + 10, "Anrufer " + std::to_string(k) + "/" + std::to_string(field));
    }
    Rule(c, kept, 255, 4705, top + kPitch - 3);
  }
}

void Beside(TCanvas& c, bool kept, int count) {
  for (int i = 0; i < count; ++i) Rule(c, kept, 300, 1300, 300 + 4 * i);
  c.Brush().SetStyle(TBrushStyle::bsSolid);
  c.Brush().SetColor(0xE0E0E0);
  for (int i = 0; i < count; ++i) c.FillRect(QRect(1310 + i % 7, 300, 1000, 4 * count));
}

// Rules shown across the rows' stretch right of the fields' texts at 36
// dpi on the page (the rows on it): every one.
int RulesAt36(const QString& pdf) {
  const QString base = Dir().path() + "/shown";
  const std::string command = "pdftoppm -r 36 -gray -singlefile -x 100 -W 120 '" + pdf.toStdString() + "' '" +
                              base.toStdString() + "'";
  if (std::system(command.c_str()) != 0) return -1;
  const QImage image(base + ".pgm");
  int rules = 0;
  bool inRule = false;
  for (int y = 0; y < image.height(); ++y) {
    bool dark = true;
    for (int x = 0; x < image.width() && dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    if (dark && !inRule) ++rules;
    inRule = dark;
  }
  return rules;
}

void Compare(benchmark::State& state, const std::function<void(TCanvas&, bool)>& draw, int expectedRules) {
  const QString keptFile = Dir().path() + "/kept.pdf", plainFile = Dir().path() + "/plain.pdf";
  double kept = 0, plain = 0;
  Written k, p;
  for (auto _ : state) {
    k = Write(keptFile, [&](TCanvas& c) { draw(c, true); });
    p = Write(plainFile, [&](TCanvas& c) { draw(c, false); });
    kept += k.seconds;
    plain += p.seconds;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["kept s"] = kept / n;
  state.counters["plain s"] = plain / n;
  state.counters["time kept/plain"] = kept / plain;
  state.counters["kept MB"] = static_cast<double>(k.bytes) / 1e6;
  state.counters["plain MB"] = static_cast<double>(p.bytes) / 1e6;
  state.counters["bytes kept/plain"] = static_cast<double>(k.bytes) / static_cast<double>(p.bytes);
  if (expectedRules >= 0) {
    const int shown = RulesAt36(keptFile);
    if (shown != expectedRules) {
      state.SkipWithError(("at 36 dpi the page shows " + std::to_string(shown) + " of " + std::to_string(expectedRules) +
                           " rules")
                              .c_str());
      return;
    }
  }
  if (p.bytes <= 0 || k.bytes > p.bytes * 3 / 2) {
    state.SkipWithError("the kept rules' bytes do not grow with the page's drawing");
    return;
  }
  bench_short::Target(state, kept <= 1.5 * plain, "keeping rules costs more than half as much again");
}

void BM_RulesUnderRows(benchmark::State& state) {
  const int rows = bench_short::Size(100000, 3000);
  Compare(state, [rows](TCanvas& c, bool kept) { Rows(c, kept, rows); }, std::min(rows, kRowsOnPage));
}

void BM_RulesBesideFills(benchmark::State& state) {
  const int count = bench_short::Size(3000, 1000);
  Compare(state, [count](TCanvas& c, bool kept) { Beside(c, kept, count); }, -1);
}

BENCHMARK(BM_RulesUnderRows)->Unit(benchmark::kSecond)->Iterations(bench_short::Iterations(3));
BENCHMARK(BM_RulesBesideFills)->Unit(benchmark::kSecond)->Iterations(bench_short::Iterations(3));

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QImageReader::setAllocationLimit(1024);
  return benchsupport::RunBenchmarks(argc, argv);
}
