// Label printing: 20,996 three-line address labels from a text table, on
// A4 sheets of 3 x 7 labels (63.5 x 38.1 mm) starting at label 5 of the
// first sheet, printed to the virtual PDF printer: 1,000 pages. Next to it
// python3-reportlab draws the same sheets with the same TrueType font
// embedded. Both runs are checked: 1,000 pages, the last label's text on the
// last page.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/pdf_peer.h"
#include "designer/elements/label_report.h"
#include "report/br_text_controls.h"
#include "texttable/txt_dataset.h"
#include "bench/support/short_mode.h"
#include "database/transaction/system_hooks.h"
#include "designer/functions/function_hooks.h"

namespace {

// 1,000 pages of 21 labels, the first four places left empty (10 pages in
// the short run).
constexpr int kFirstLabel = 5;
const int kPages = bench_short::Size(1000, 10);
const int kLabels = kPages * 21 - (kFirstLabel - 1);
const char* const kFont = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";

struct Environment {
  std::string dir;
  Environment() {
    char pattern[] = "/tmp/tv-label-bench-XXXXXX";
    dir = std::string(mkdtemp(pattern)) + "/";
    setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
    setenv("TELVANTO_PDF_DIR", dir.c_str(), 1);
    std::ofstream out(dir + "Addresses.tlk", std::ios::binary);
    out << "Name:C:40::\r\nStreet:C:40::\r\nCity:C:40::\r\n~\r\n";
    for (int i = 1; i <= kLabels; ++i)
      out << "Kunde " << i << ",Lindenweg " << (i % 200 + 1) << "," << (10000 + i % 89999) << " Musterstadt\r\n";
  }
  ~Environment() { std::filesystem::remove_all(dir); }
};

Environment& Env() {
  static Environment env;
  return env;
}

const std::string kLastLabel = "Kunde " + std::to_string(kLabels);

// The label sheet: margins 15 / 7.2 mm, 3 columns 2.5 mm apart, the detail
// band as the label band with three data lines.
struct LabelSheet {
  std::unique_ptr<TComponent> root = std::make_unique<TComponent>(nullptr);
  TEBandRep* report;
  LabelSheet() {
    auto* table = new TtxtDataset(root.get());
    table->SetName("Addresses");
    table->SetDatabaseName(Env().dir);
    table->SetTableName("Addresses.tlk");
    table->Open();
    report = new TEBandRep(root.get());
    report->SetName("BandReport");
    report->ShowProgressWindow = false;
    report->Font()->SetName("Liberation Sans");
    report->Font()->SetSize(10);
    report->SetDataSet(table);
    report->Page.TopMargin = 150;
    report->Page.BottomMargin = 153;
    report->Page.LeftMargin = 72;
    report->Page.RightMargin = 73;
    report->Page.SetColumns(3);
    report->Page.ColumnSpace = 25;
    auto* band = new TBRBand(root.get());
    band->SetName("DetailBand");
    band->SetBandType(TBRBandType::rbDetail);
    band->SetParent(report);
    band->SetBandHeight(381);
    band->SetBandWidth(635);
    const char* fields[] = {"Name", "Street", "City"};
    for (int i = 0; i < 3; ++i) {
      auto* text = new TBRDBText(root.get());
      text->SetParent(band);
      text->SetSize(40, 60 + i * 50, 560, 45);
      text->SetDataSet(table);
      text->SetDataField(fields[i]);
    }
    report->LabelSettings().FirstLabel = kFirstLabel;
  }
};

// A folder of its own for each print, so that the print is the one PDF in
// it whatever the virtual printer names it and whatever ran before.
std::string FreshPrintFolder() {
  static int runs = 0;
  const std::string folder = Env().dir + "print" + std::to_string(++runs);
  std::filesystem::create_directories(folder);
  setenv("TELVANTO_PDF_DIR", folder.c_str(), 1);
  return folder;
}

// The PDF files in folder.
std::vector<std::string> PdfFiles(const std::string& folder) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".pdf") files.push_back(entry.path().string());
  return files;
}

void BM_LabelsToPdf(benchmark::State& state) {
  LabelSheet sheet;
  std::string folder;
  for (auto _ : state) {
    state.PauseTiming();
    folder = FreshPrintFolder();
    state.ResumeTiming();
    sheet.report->ReportTitle = "labels";
    sheet.report->PrintWithLabelLayout();
  }
  const std::vector<std::string> pdfs = PdfFiles(folder);
  if (pdfs.size() != 1) {
    state.SkipWithError(("the print left " + std::to_string(pdfs.size()) + " PDF files").c_str());
    return;
  }
  std::string last;
  const int pages = bench_pdf::PdfPages(pdfs.front(), kPages, &last);
  if (pages != kPages || last.find(kLastLabel) == std::string::npos)
    state.SkipWithError(("wrong PDF: " + std::to_string(pages) + " pages").c_str());
  state.counters["labels/s"] = benchmark::Counter(kLabels, benchmark::Counter::kIsIterationInvariantRate);
}

// Follows bench_pdf::kPeerPrologue.
const char* const kPeerScript = R"PY(
first = int(sys.argv[4]) - 1
c = canvas.Canvas(sys.argv[1], pagesize=A4)
w, h = A4
position = first
for label in rows:
    if position == 21:
        c.showPage()
        position = 0
    if position == 0 or label is rows[0]:
        c.setFont('LiberationSans', 10)
    column, row = divmod(position, 7)
    x = 7.2 * mm + column * 66 * mm
    y = h - 15 * mm - row * 38.1 * mm
    for i, text in enumerate(label[:3]):
        c.drawString(x + 4 * mm, y - 6 * mm - i * 5 * mm - 9, text)
    position += 1
c.showPage()
c.save()
)PY";

void BM_ReportLabPeer(benchmark::State& state) {
  const std::string script = Env().dir + "peer.py";
  std::ofstream(script) << bench_pdf::kPeerPrologue << kPeerScript;
  const std::string out = Env().dir + "peer.pdf";
  for (auto _ : state) {
    const std::string error =
        bench_pdf::RunPeerScript(script, {QString::fromStdString(out), kFont, QString::fromStdString(Env().dir + "Addresses.tlk"),
                                          QString::number(kFirstLabel)});
    if (!error.empty()) {
      state.SkipWithError(("reportlab failed: " + error).c_str());
      return;
    }
  }
  std::string last;
  if (bench_pdf::PdfPages(out, kPages, &last) != kPages || last.find(kLastLabel) == std::string::npos)
    state.SkipWithError("reportlab drew a different document");
  state.counters["labels/s"] = benchmark::Counter(kLabels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

BENCHMARK(BM_LabelsToPdf)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_ReportLabPeer)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

int main(int argc, char** argv) {
  database::RegisterTransactionLayer();
  RegisterDesignerFunctionsLayer();
  static int qtArgc = 1;
  static char name[] = "label_bench";
  static char* qtArgv[] = {name, nullptr};
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(qtArgc, qtArgv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
