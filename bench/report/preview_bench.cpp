// A list report as the report wizard makes one (column headings, one row
// per record in a detail band, "horizontale Linien": a rule half a design
// pixel above the bottom of each row and under the headings), kept as
// stored pages and printed to the virtual PDF printer.
//  - BM_PreviewPageDrawing: the stored pages drawn to 96-dpi images the way
//    the preview draws them at 100 % (page fetched from the store, white
//    paper, stretched replay, border and shadow); pages/s is the figure.
//    Its answer is checked: every page drawn with ink, and on the first and
//    the last page every rule (one per row and the headings') shown at every
//    zoom the preview offers.
//  - BM_PdftoppmPeer: poppler's pdftoppm rasterising the PDF of the same
//    pages at 96 dpi, pages/s beside ours.
//  - BM_StoredPageBytes: the report run into the page store; bytes per
//    stored page against the PDF's bytes per page. More than three times
//    the PDF's is a wrong answer (a long report must fit the temporary
//    folder).
//  - BM_StoreRecording: the same list 1,887 pages long (10 in the short
//    run) run into the page store, as the preview does before its last page
//    shows: the CPU seconds with the pages packed as stored now, against the
//    same run storing each page's picture as recorded (the form before
//    packing), the two alternated in each iteration. Printed: both figures,
//    their ratio and its spread (half the range of the iterations' ratios);
//    the full run fails when packing is slower by more than the spread.
//    Its answer is checked: the page count, the first and last rows' texts
//    on the first and last page the same in both runs, and at most three
//    times the PDF's bytes per stored page.

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/run_benchmarks.h"
#include "bench/support/short_mode.h"
#include "platform/printing/printer_list.h"
#include "report/band_rep.h"
#include "report/br_bands.h"
#include "report/br_frame.h"
#include "report/br_graphic_controls.h"
#include "report/br_printer.h"
#include "report/br_text_controls.h"
#include "report/ui/br_page_drawing.h"
#include "report/ui/br_standard_preview.h"
#include "texttable/txt_dataset.h"

namespace {

const int kRecords = bench_short::Size(10000, 260);  // about 200 pages, 5 in the short run
// The long list of the recording benchmark.
const int kLongPages = bench_short::Size(1887, 10);
// A design pixel in tenths of a millimetre: the wizard places its rules in them.
constexpr double kDesignPixel = 1 / kBRScreenFactor;

// Made whole before it is kept: it ends after the fixtures and before the
// statics Qt made while it started.
void MakeApp() {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
  static int argc = 1;
  static char name[] = "bench_report_preview";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
}

// The wizard's list of `records` calls, its pages stored; printed to PDF
// first when asked.
struct Fixture {
  std::string dir;
  std::unique_ptr<TComponent> root = std::make_unique<TComponent>(nullptr);
  TBandRep* report = nullptr;
  TBRPrinter* sink = nullptr;
  std::string pdf;
  std::int64_t pdfBytes = 0;

  Fixture(int records, bool printed) {
    MakeApp();
    char pattern[] = "/tmp/tv-preview-bench-XXXXXX";
    dir = mkdtemp(pattern);
    setenv("TELVANTO_PDF_DIR", dir.c_str(), 1);
    {
      std::ofstream out(dir + "/Calls.tlk", std::ios::binary);
      out << "Caller:C:20::\r\nNumber:C:15::\r\nMinutes:C:4::\r\n~\r\n";
      for (int i = 1; i <= records; ++i)
        out << "Anrufer " << i << ",0171" << 1000000 + i << "," << i % 60 << "\r\n";
    }
    auto* table = new TtxtDataset(root.get());
    table->SetName("Calls");
    table->SetDatabaseName(dir + "/");
    table->SetTableName("Calls.tlk");
    table->Open();
    report = new TBandRep(root.get());
    report->SetName("List");
    report->ShowProgressWindow = false;
    report->Font()->SetName("Liberation Sans");
    report->SetDataSet(table);
    report->ReportTitle = "Preview bench";
    auto band = [&](const char* bandName, TBRBandType type, double height) {
      auto* b = new TBRBand(root.get());
      b->SetName(bandName);
      b->SetParent(report);
      b->SetBandType(type);
      b->SetBandHeight(height);
      b->SetBandWidth(1900);
      return b;
    };
    auto rule = [&](TBRBand* b, double height) {
      auto* shape = new TBRShape(root.get());
      shape->SetParent(b);
      shape->SetShape(TBRShapeType::brsHorLine);
      shape->SetSize(3 * kDesignPixel, height - 3 * kDesignPixel, 1900 - 6 * kDesignPixel, 5 * kDesignPixel);
    };
    const char* fields[] = {"Caller", "Number", "Minutes"};
    const double lefts[] = {0, 500, 900}, widths[] = {480, 380, 100};
    auto* header = band("Columnheader", TBRBandType::rbColumnHeader, 80);
    for (int i = 0; i < 3; ++i) {
      auto* label = new TBRLabel(root.get());
      label->SetParent(header);
      label->SetSize(lefts[i], 30, widths[i], 40);
      label->SetCaption(fields[i]);
      label->Font()->SetStyle(TFontStyles{TFontStyle::fsBold});
    }
    rule(header, 80);
    auto* detail = band("Detailband", TBRBandType::rbDetail, 50);
    for (int i = 0; i < 3; ++i) {
      auto* text = new TBRDBText(root.get());
      text->SetParent(detail);
      text->SetSize(lefts[i], 5, widths[i], 40);
      text->SetDataSet(table);
      text->SetDataField(fields[i]);
    }
    rule(detail, 50);
    // The PDF first: a print makes a page sink of its own.
    if (printed) {
      report->PrintReport();
      pdf = dir + "/Preview bench.pdf";
      pdfBytes = QFileInfo(QString::fromStdString(pdf)).size();
    }
    StorePages();
  }
  ~Fixture() {
    report = nullptr;
    sink = nullptr;
    root.reset();
    QDir(QString::fromStdString(dir)).removeRecursively();
  }

  void StorePages() {
    report->PrepareReport();
    sink = report->PageSink();
  }
  std::int64_t StoredBytes() const { return sink->PageList().Stream() ? sink->PageList().Stream()->Size() : 0; }
};

Fixture& F() {
  static Fixture f(kRecords, true);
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

// The page as the preview draws it at a zoom, border and shadow included.
QImage DrawPage(const printing::TPageImage& page, int zoom) {
  const double f = 96 / 254.0 * zoom / 100.0;
  const int w = static_cast<int>(std::lround(F().sink->PageWidth() * f)) + 4;
  const int h = static_cast<int>(std::lround(F().sink->PageLength() * f)) + 4;
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QPainter p(&image);
  BRDrawPage(p, QRect(0, 0, w, h), &page);
  return image;
}

// Pixel rows dark across the stretch from 60 to 80 % of the page's width,
// right of the fields, where only the rules are.
int Rules(const QImage& image) {
  const int from = image.width() * 6 / 10, to = image.width() * 8 / 10;
  int rules = 0;
  bool inRule = false;
  for (int y = 2; y < image.height() - 6; ++y) {
    bool dark = true;
    for (int x = from; x <= to && dark; ++x) dark = qGray(image.pixel(x, y)) < 128;
    if (dark && !inRule) ++rules;
    inRule = dark;
  }
  return rules;
}

// Every rule of page n at every zoom of the preview: one under each row the
// page holds and one under the headings. Empty when all are there.
std::string MissingRules(int n) {
  std::unique_ptr<printing::TPageImage> page = F().sink->GetPage(n);
  if (!page) return "page " + std::to_string(n) + " missing";
  int rows = 0;
  for (const printing::TTextRun& run : page->TextRuns())
    if (run.Text.rfind("Anrufer ", 0) == 0) ++rows;
  if (rows < 10) return "page " + std::to_string(n) + " holds " + std::to_string(rows) + " rows";
  for (const int zoom : {25, 50, 75, 100, 150, 200, 400}) {
    const int shown = Rules(DrawPage(*page, zoom));
    if (shown != rows + 1)
      return "page " + std::to_string(n) + " at " + std::to_string(zoom) + " %: " + std::to_string(shown) + " of " +
             std::to_string(rows + 1) + " rules";
  }
  return {};
}

void BM_PreviewPageDrawing(benchmark::State& state) {
  Fixture& f = F();
  const int pages = f.sink->PageCount();
  const int w = static_cast<int>(std::lround(f.sink->PageWidth() * 96 / 254.0)) + 4;
  const int h = static_cast<int>(std::lround(f.sink->PageLength() * 96 / 254.0)) + 4;
  QImage image(w, h, QImage::Format_RGB32);
  int drawn = 0;
  for (auto _ : state) {
    drawn = 0;
    for (int n = 1; n <= pages; ++n) {
      std::unique_ptr<printing::TPageImage> page = f.sink->GetPage(n);
      if (!page) break;
      image.fill(Qt::gray);
      QPainter p(&image);
      BRDrawPage(p, QRect(0, 0, w, h), page.get());
      p.end();
      if (n == 1 || n == pages) {
        if (!HasInk(image)) break;
      }
      ++drawn;
    }
    benchmark::DoNotOptimize(image.constBits());
  }
  if (pages < 5 || drawn != pages) {
    state.SkipWithError("not every stored page was drawn with its ink");
    return;
  }
  for (const int n : {1, pages})
    if (const std::string missing = MissingRules(n); !missing.empty()) {
      state.SkipWithError(("a rule is not shown: " + missing).c_str());
      return;
    }
  state.counters["pages"] = pages;
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(), benchmark::Counter::kIsRate);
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
  const int pages = f.sink->PageCount();
  const QStringList files = QDir(QString::fromStdString(f.dir)).entryList({"ppm-*.ppm"}, QDir::Files, QDir::Name);
  if (files.size() != pages) {
    state.SkipWithError("pdftoppm did not produce every page");
    return;
  }
  const QImage first(QString::fromStdString(f.dir) + "/" + files.first());
  if (first.isNull() || !HasInk(first.convertToFormat(QImage::Format_RGB32))) {
    state.SkipWithError("pdftoppm page without ink");
    return;
  }
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_StoredPageBytes(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) f.StorePages();
  const int pages = f.sink->PageCount();
  if (pages < 5 || f.pdfBytes <= 0) {
    state.SkipWithError("no pages stored or no PDF printed");
    return;
  }
  const double stored = static_cast<double>(f.StoredBytes()) / pages;
  const double printed = static_cast<double>(f.pdfBytes) / pages;
  state.counters["stored B/page"] = stored;
  state.counters["PDF B/page"] = printed;
  state.counters["stored/PDF"] = stored / printed;
  state.counters["pages/s"] = benchmark::Counter(static_cast<double>(pages) * state.iterations(), benchmark::Counter::kIsRate);
  if (stored > 3 * printed)
    state.SkipWithError(("a stored page takes " + std::to_string(static_cast<int>(stored)) + " bytes, over three times the PDF's " +
                         std::to_string(static_cast<int>(printed)))
                            .c_str());
}

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The rows ("Anrufer n") page n of a store shows, in drawing order.
std::vector<std::string> Rows(TBRPrinter& sink, int n) {
  std::vector<std::string> rows;
  if (std::unique_ptr<printing::TPageImage> page = sink.GetPage(n))
    for (const printing::TTextRun& run : page->TextRuns())
      if (run.Text.rfind("Anrufer ", 0) == 0) rows.push_back(run.Text);
  return rows;
}

// The long list: as many rows as kLongPages full pages of the short one hold.
Fixture& Long() {
  static Fixture f(static_cast<int>(Rows(*F().sink, 2).size()) * kLongPages, false);
  return f;
}

void BM_StoreRecording(benchmark::State& state) {
  Fixture& f = Long();
  const int records = static_cast<int>(Rows(*F().sink, 2).size()) * kLongPages;
  double seconds[2] = {0, 0};  // packed, as recorded
  double storedBytes[2] = {0, 0};
  std::vector<double> ratios;
  std::vector<std::string> firstAndLast[2];
  for (auto _ : state) {
    double taken[2] = {0, 0};
    for (int turn = 0; turn < 2; ++turn) {
      // Each iteration starts with the other form.
      const int form = (turn + static_cast<int>(ratios.size())) % 2;
      f.report->BeforePrint = [form](TCustomBandRep* r, bool&) {
        if (form == 1) r->PageSink()->PageList().SetPageForm(printing::TPageForm::AsRecorded);
      };
      // The last run's store goes before the clock starts.
      state.PauseTiming();
      f.report->TakePageSink().reset();
      f.sink = nullptr;
      state.ResumeTiming();
      const double start = CpuSeconds();
      f.StorePages();
      taken[form] = CpuSeconds() - start;
      state.PauseTiming();
      storedBytes[form] = static_cast<double>(f.StoredBytes());
      const int pages = f.sink->PageCount();
      const std::vector<std::string> first = Rows(*f.sink, 1), last = Rows(*f.sink, pages);
      firstAndLast[form] = {first.empty() ? "" : first.front(), last.empty() ? "" : last.back()};
      const std::vector<std::string> wanted = {"Anrufer 1", "Anrufer " + std::to_string(records)};
      state.ResumeTiming();
      if (pages != kLongPages || firstAndLast[form] != wanted) {
        state.SkipWithError(("the store holds " + std::to_string(pages) + " pages from \"" + firstAndLast[form][0] +
                             "\" to \"" + firstAndLast[form][1] + "\", not " + std::to_string(kLongPages) +
                             " from \"" + wanted[0] + "\" to \"" + wanted[1] + "\"")
                                .c_str());
        return;
      }
    }
    seconds[0] += taken[0];
    seconds[1] += taken[1];
    ratios.push_back(taken[0] / taken[1]);
  }
  f.report->BeforePrint = nullptr;
  const double n = static_cast<double>(state.iterations());
  const double ratio = seconds[0] / seconds[1];
  const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
  const double spread = (*high - *low) / 2;
  const double printed = static_cast<double>(F().pdfBytes) / F().sink->PageCount();
  state.counters["pages"] = kLongPages;
  state.counters["packed s"] = seconds[0] / n;
  state.counters["as recorded s"] = seconds[1] / n;
  state.counters["packed/as recorded"] = ratio;
  state.counters["spread"] = spread;
  state.counters["packed B/page"] = storedBytes[0] / kLongPages;
  state.counters["as recorded B/page"] = storedBytes[1] / kLongPages;
  state.counters["stored/PDF"] = storedBytes[0] / kLongPages / printed;
  if (storedBytes[0] / kLongPages > 3 * printed) {
    state.SkipWithError(("a packed page takes " + std::to_string(static_cast<int>(storedBytes[0] / kLongPages)) +
                         " bytes, over three times the PDF's " + std::to_string(static_cast<int>(printed)))
                            .c_str());
    return;
  }
  bench_short::Target(state, ratio <= 1 + spread, "recording packed pages is slower than recording them as recorded");
}

BENCHMARK(BM_PreviewPageDrawing)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_short::MinTime(2.0));
BENCHMARK(BM_PdftoppmPeer)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(bench_short::MinTime(2.0));
BENCHMARK(BM_StoredPageBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_StoreRecording)->Unit(benchmark::kSecond)->Iterations(bench_short::Iterations(5));

}  // namespace

// The layers this program's benchmarks stand on, joined as a program's main joins them.
int main(int argc, char** argv) {
  RegisterReportWindows();
  return benchsupport::RunBenchmarks(argc, argv);
}
