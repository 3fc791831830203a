// A 1,000-page table report (50,000 records x 5 fields, page header and
// footer) printed to the virtual PDF printer, next to python3-reportlab
// drawing the same table with the same TrueType font embedded. Both runs are
// checked: 1,000 pages, the last record on the last page. The store path
// (pages kept as page images) is reported as well.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench/support/pdf_peer.h"
#include "report/band_rep.h"
#include "report/br_text_controls.h"
#include "texttable/txt_dataset.h"
#include "bench/support/short_mode.h"

namespace {

// 1,000 pages of 50 records (10 pages in the short run).
const int kPages = bench_short::Size(1000, 10);
// A whole multiple of 50, so the last page is full and the peer script's len(rows) // per_page
// drops no record.
const int kRecords = kPages * 50;
// Searched for in the last page's text only. No other record's name contains it, since none has a
// higher number: Name50000 in the full run, Name500 in the short one.
const std::string kLastName = "Name" + std::to_string(kRecords);
const std::string kLastPage = "Page " + std::to_string(kPages);
const char* const kFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

// The temporary folder all three benchmarks share, holding the table, the PDFs and the peer's
// script. The variables are set here because the report code has to find them before it prints.
struct Environment {
  std::string dir;
  Environment() {
    char pattern[] = "/tmp/tv-report-bench-XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
    setenv("TELVANTO_PDF_DIR", dir.c_str(), 1);
    // Binary, as the line ends are written out as \r\n. The stream closes with the constructor, so
    // the table is complete on disk before Env() returns.
    std::ofstream out(dir + "Table.tlk", std::ios::binary);
    out << "Id:I:0::\r\nName:C:20::\r\nCity:C:20::\r\nAmount:N:0::\r\nCode:C:10::\r\n~\r\n";
    // Record 1234 becomes "1234,Name1234,City70,234.34,C12": 1234 % 97 is 70, and 1234 % 13 is 12.
    for (int i = 1; i <= kRecords; ++i)
      out << i << ",Name" << i << ",City" << (i % 97) << "," << (i % 1000) << "." << (i % 100) << ",C" << (i % 13)
          << "\r\n";
  }
  ~Environment() { std::filesystem::remove_all(dir); }
};

// Made on first use, so each benchmark also works when a filter runs it alone; the folder goes
// when the program exits.
Environment& Env() {
  static Environment env;
  return env;
}

int PdfPages(const std::string& file, std::string* lastPageText = nullptr) {
  return bench_pdf::PdfPages(file, kPages, lastPageText);
}

// Header 10 mm, footer 10 mm, rows of 5.1 mm: 50 rows on the 257 mm left.
struct TableReport {
  // Owner of every component made below; report and table are plain pointers that must not outlive
  // it.
  std::unique_ptr<TComponent> root = std::make_unique<TComponent>(nullptr);
  TBandRep* report;
  TtxtDataset* table;
  TableReport() {
    table = new TtxtDataset(root.get());
    table->SetName("Table");
    table->SetDatabaseName(Env().dir);
    table->SetTableName("Table.tlk");
    table->Open();
    report = new TBandRep(root.get());
    report->SetName("Report");
    report->ShowProgressWindow = false;
    report->Font()->SetName("Liberation Sans");
    report->SetDataSet(table);
    auto band = [&](const char* name, TBRBandType type, double height) {
      auto* b = new TBRBand(root.get());
      b->SetName(name);
      b->SetParent(report);
      b->SetBandType(type);
      b->SetBandHeight(height);
      b->SetBandWidth(1900);
      return b;
    };
    auto* header = band("Header", TBRBandType::rbPageHeader, 100);
    auto* title = new TBRLabel(root.get());
    title->SetParent(header);
    title->SetSize(0, 20, 600, 40);
    title->SetCaption("Records");
    // 50 rows of 5.1 mm take 255 mm and a 51st would need 260.1, past the 257 left. At 50 tenths,
    // 51 rows would fit and the page count would no longer be kPages.
    auto* detail = band("Detail", TBRBandType::rbDetail, 51);
    const char* fields[] = {"Id", "Name", "City", "Amount", "Code"};
    for (int i = 0; i < 5; ++i) {
      auto* t = new TBRDBText(root.get());
      t->SetParent(detail);
      // Five columns 38 mm apart fill the band's 190 mm, each 2 mm narrower than its step; the
      // peer script uses the same step.
      t->SetSize(i * 380, 5, 360, 40);
      t->SetDataSet(table);
      t->SetDataField(fields[i]);
    }
    auto* footer = band("Footer", TBRBandType::rbPageFooter, 100);
    auto* page = new TBRSysData(root.get());
    page->SetParent(footer);
    page->SetSize(0, 20, 600, 40);
    // The blank at the end matters: kLastPage is looked for as "Page " followed by the number.
    page->SetText("Page ");
    page->SetData(TBRSysDataType::brsPageNumber);
  }
};

// Matches by name and extension without comparing file times, so the caller clears older PDFs
// first. Empty when nothing matches.
std::string NewestPdf(const std::string& prefix) {
  std::string found;
  for (const auto& e : std::filesystem::directory_iterator(Env().dir))
    if (e.path().filename().string().rfind(prefix, 0) == 0 && e.path().extension() == ".pdf") found = e.path();
  return found;
}

void BM_BandRepPrintToPdf(benchmark::State& state) {
  TableReport r;
  for (auto _ : state) {
    for (const auto& e : std::filesystem::directory_iterator(Env().dir))
      if (e.path().extension() == ".pdf" || e.path().extension() == ".json") std::filesystem::remove(e.path());
    // The PDF's file name begins with the title, which is how NewestPdf finds it after the loop.
    r.report->ReportTitle = "bandrep";
    r.report->PrintReport();
  }
  std::string last;
  const int pages = PdfPages(NewestPdf("bandrep"), &last);
  if (pages != kPages || last.find(kLastName) == std::string::npos || last.find(kLastPage) == std::string::npos)
    state.SkipWithError(("wrong PDF: " + std::to_string(pages) + " pages").c_str());
  // The pages of one pass, scaled by the library with the passes and divided by the time: 1,000
  // pages in 4 s show as 250.
  state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs the same report into the page sink without printing a PDF; the answer is checked by page
// count alone.
void BM_BandRepStorePages(benchmark::State& state) {
  TableReport r;
  int pages = 0;
  for (auto _ : state) {
    r.report->PrepareReport();
    pages = r.report->PageSink()->PageCount();
  }
  if (pages != kPages) state.SkipWithError(("wrong page count: " + std::to_string(pages)).c_str());
  state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

// Follows bench_pdf::kPeerPrologue.
const char* const kPeerScript = R"PY(
c = canvas.Canvas(sys.argv[1], pagesize=A4)
w, h = A4
per_page = 50
for page in range(len(rows) // per_page):
    c.setFont('LiberationSans', 10)
    c.drawString(10 * mm, h - 12 * mm - 10, 'Records')
    y = h - 20 * mm
    for r in rows[page * per_page:(page + 1) * per_page]:
        for i, v in enumerate(r[:5]):
            c.drawString(10 * mm + i * 38 * mm, y - 0.5 * mm - 10, v)
        y -= 5.1 * mm
    c.drawString(10 * mm, 22 * mm - 10, 'Page %d' % (page + 1))
    c.showPage()
c.save()
)PY";

void BM_ReportLabPeer(benchmark::State& state) {
  const std::string script = Env().dir + "peer.py";
  // The temporary stream closes at the end of this statement, so the script is fully written
  // before it is run.
  std::ofstream(script) << bench_pdf::kPeerPrologue << kPeerScript;
  const std::string out = Env().dir + "peer.pdf";
  for (auto _ : state) {
    // The output path comes first because the script opens sys.argv[1] as its canvas.
    const std::string error = bench_pdf::RunPeerScript(
        script, {QString::fromStdString(out), kFont, QString::fromStdString(Env().dir + "Table.tlk")});
    if (!error.empty()) {
      state.SkipWithError(("reportlab failed: " + error).c_str());
      return;
    }
  }
  std::string last;
  if (PdfPages(out, &last) != kPages || last.find(kLastName) == std::string::npos)
    state.SkipWithError("reportlab drew a different document");
  state.counters["pages/s"] = benchmark::Counter(kPages, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_BandRepPrintToPdf)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BandRepStorePages)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
// Wall time matters here: the Python script's work does not show in this process's own CPU time.
BENCHMARK(BM_ReportLabPeer)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Qt gets its own static arguments, as it keeps references to them and should not see the
// benchmark flags. The platform is set before the application is made, and without overwriting, so
// a value from the caller's environment wins.
int main(int argc, char** argv) {
  static int qtArgc = 1;
  static char name[] = "report_bench";
  static char* qtArgv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
