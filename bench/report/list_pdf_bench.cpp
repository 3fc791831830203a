// The designed phone-log list (as the report wizard builds it: page header,
// title, column heads, six fields a row) printed to the virtual PDF printer:
// 1,000 pages (20 in the short run), once without and once with the
// wizard's lines and box. The peer is python3-reportlab drawing the same
// pages: the same fills, texts (fitted to their columns as the list fits
// them), rules and embedded TrueType fonts.
//
// Both sides run as child processes, alternated round by round, and each
// measures its own CPU time from reading the table to the written file
// (the process start and the libraries' loading are not counted on either
// side); wait4 gives each one's peak resident size. The answer is checked:
// both files have the pages, and the words of the first, second and last
// page stand in both at the same places (pdftotext -bbox).
//
// Printed: ours_cpu_s and peer_cpu_s (medians), ratio (the median of the
// rounds' ratios) and ratio_spread (half the range of the rounds' ratios),
// the peaks and their ratio. The full run fails when the ratio is above 1
// by more than its spread, or when our peak is not below the peer's.

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "bench/support/child_run.h"
#include "bench/support/phone_log.h"
#include "bench/support/short_mode.h"
#include "designer/engine/report_creator.h"
#include "report/band_rep.h"
#include "texttable/txt_dataset.h"

namespace {

// The first page holds 47 rows under the title, every other one 49.
const int kPages = bench_short::Size(1000, 20);
const int kRecords = 47 + (kPages - 1) * 49;
const int kRounds = bench_short::Size(5, 1);
const char* const kFonts = "/usr/share/fonts/truetype/liberation2/";
const std::vector<std::string> kFields = {"CallFromStart", "CallFrom",     "CalledTo",
                                          "CallFromTime",  "CallUserName", "LCRfromPricePerMin"};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The child: prints the list of the phone log in tables into folder, with
// the lines and box when lines is set, and writes its CPU seconds.
int PrintList(const std::string& tables, const std::string& folder, bool lines) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  setenv("TELVANTO_NO_SYSTEM_PRINTERS", "1", 1);
  setenv("TELVANTO_PDF_DIR", folder.c_str(), 1);
  static int qtArgc = 1;
  static char name[] = "list_pdf_bench";
  static char* qtArgv[] = {name, nullptr};
  QGuiApplication app(qtArgc, qtArgv);
  const double start = CpuSeconds();
  {
    auto root = std::make_unique<TComponent>(nullptr);
    auto* table = new TtxtDataset(root.get());
    table->SetName("PhoneLog");
    table->SetDatabaseName(tables + "/");
    table->SetTableName("PhoneLog.tlk");
    table->Open();
    auto* report = new TBandRep(root.get());
    report->SetName("Anrufliste");
    report->ShowProgressWindow = false;
    report->Font()->SetName("Liberation Sans");
    TBandreportCreator creator(nullptr);
    creator.Report = report;
    TFont data, head;
    data.SetName("Liberation Sans");
    data.SetSize(10);
    head.SetName("Liberation Sans");
    head.SetSize(10);
    head.SetStyle(TFontStyles{TFontStyle::fsBold});
    creator.BuildListReport(table, kFields, "Anrufliste", true, true, false, false, lines, lines, lines, data, head);
    report->ReportTitle = "list";
    report->PrintReport();
  }
  std::printf("%.6f\n", CpuSeconds() - start);
  return 0;
}

// The peer: argv out.pdf, font folder, table, lines (0/1). The places are
// the list's in points (its 600-dpi device units times 0.12).
const char* const kPeerScript = R"PY(
import sys, time
from reportlab.pdfgen import canvas
from reportlab.lib.pagesizes import A4
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
start = time.process_time()
pdfmetrics.registerFont(TTFont('LS', sys.argv[2] + 'LiberationSans-Regular.ttf'))
pdfmetrics.registerFont(TTFont('LSB', sys.argv[2] + 'LiberationSans-Bold.ttf'))
lines = sys.argv[4] == '1'
rows = []
with open(sys.argv[3], encoding='cp1252', newline='') as f:
    body = f.read().split('~\r\n', 1)[1]
    for line in body.split('\r\n'):
        if line:
            rows.append(line.split(','))
u = 0.12
W, H = A4
fields = [1, 0, 5, 9, 12, 14]
heads = ['CallFromStart', 'CallFrom', 'CalledTo', 'CallFromTime', 'CallUserName', 'LCRfromPricePerMin']
xs = [255, 805, 2017, 3230, 3611, 4293]
ws = [519, 1181, 1182, 350, 650, 312]
size = 83 * u
pitch = 600 / 25.4 * 5
width = pdfmetrics.stringWidth

def fit(text, font, w):
    # the words that fit on the first line; a word too long alone is cut
    limit = w * u
    line = ''
    for word in text.split(' '):
        candidate = word if not line else line + ' ' + word
        if width(candidate, font, size) <= limit:
            line = candidate
        elif line:
            break
        else:
            cut = ''
            for ch in word:
                if width(cut + ch, font, size) > limit:
                    break
                cut += ch
            return cut
    return line

def value(r, k):
    v = r[fields[k]] if fields[k] < len(r) else ''
    if k == 0 and len(v) >= 10:
        v = v[8:10] + '.' + v[5:7] + '.' + v[0:4]
    elif k == 5:
        v = v.replace('.', ',')
    return v

def fill(x, y, w, h):
    c.rect(x * u, H - (y + h) * u, w * u, h * u, stroke=0, fill=1)

def text(font, x, base, t):
    if t:
        c.setFont(font, size)
        c.drawString(x * u, H - base * u, t)

def rule(x0, y0, x1, y1):
    c.line(x0 * u, H - y0 * u, x1 * u, H - y1 * u)

c = canvas.Canvas(sys.argv[1], pagesize=A4)
c.setLineWidth(u)
i = 0
page = 0
while i < len(rows):
    first = page == 0
    c.setFillColorRGB(1, 1, 1)
    fill(236, 236, 4488, 338)
    fill(236, 574, 4488, 313 if first else 338)
    if first:
        fill(267, 605, 700, 175)
        c.setFillColorRGB(0, 0, 0)
        c.setFont('LSB', 150 * u)
        c.drawString(267 * u, H - 741 * u, 'Anrufliste')
    top = 1061 if first else 749
    for k in range(6):
        c.setFillColorRGB(1, 1, 1)
        fill(xs[k], top, ws[k], 100)
        c.setFillColorRGB(0, 0, 0)
        text('LSB', xs[k], top + 75, fit(heads[k], 'LSB', ws[k]))
    if lines:
        y0 = top - 50
        y1 = top + 162
        rule(255, y1 - 3, 4704, y1 - 3)
        rule(255, y0 + 3, 4704, y0 + 3)
        for x in [252, 789, 2002, 3214, 3596, 4277, 4708]:
            rule(x, y0, x, y1)
    band = 1224 if first else 912
    count = 47 if first else 49
    for n, r in enumerate(rows[i:i + count]):
        y = round(band + n * pitch)
        c.setFillColorRGB(1, 1, 1)
        fill(236, y, 4488, 119)
        for k in range(6):
            c.setFillColorRGB(1, 1, 1)
            fill(xs[k], y + 6, ws[k], 106)
            c.setFillColorRGB(0, 0, 0)
            text('LS', xs[k], y + 81, fit(value(r, k), 'LS', ws[k]))
        if lines:
            rule(255, y + 115, 4704, y + 115)
            for x in [252, 789, 2002, 3214, 3596, 4277, 4708]:
                rule(x, y - 6, x, y + 118)
    i += count
    page += 1
    c.showPage()
c.save()
print('%.6f' % (time.process_time() - start))
)PY";

struct TFolder {
  std::string path;
  TFolder() {
    char pattern[] = "/tmp/tv-list-pdf-bench-XXXXXX";
    path = mkdtemp(pattern);
    std::ofstream out(path + "/PhoneLog.tlk", std::ios::binary);
    out << bench_data::PhoneLogHeader();
    for (int i = 0; i < kRecords; ++i)
      out << bench_data::RecordLine(bench_data::PhoneLogRow(static_cast<std::uint64_t>(i))) << "\r\n";
    std::ofstream(path + "/peer.py") << kPeerScript;
  }
  ~TFolder() { std::filesystem::remove_all(path); }
};

TFolder& Folder() {
  static TFolder folder;
  return folder;
}

struct TWord {
  std::string text;
  double x = 0, y = 0;
};

// The words of a page with their left ends and bottoms, as pdftotext finds
// them (the bottom: the writers give the fonts' ascents differently, and
// pdftotext takes a word's top from it).
std::vector<TWord> PageWords(const std::string& pdf, int page) {
  const std::string p = std::to_string(page);
  const auto r = benchsupport::RunChild({"pdftotext", "-bbox", "-f", p, "-l", p, pdf, "-"});
  std::vector<TWord> words;
  static const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), word); it != std::sregex_iterator(); ++it)
    words.push_back({(*it)[3].str(), std::stod((*it)[1].str()), std::stod((*it)[2].str())});
  return words;
}

int PageCount(const std::string& pdf) {
  const auto r = benchsupport::RunChild({"pdfinfo", pdf});
  std::smatch m;
  return std::regex_search(r.out, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m[1].str()) : -1;
}

// Empty when both files have kPages pages and the same words at the same
// places (within a quarter point) on the first, second and last page; else
// what differs.
std::string CompareAnswers(const std::string& ours, const std::string& peer) {
  const int oursPages = PageCount(ours), peerPages = PageCount(peer);
  if (oursPages != kPages || peerPages != kPages)
    return "pages: ours " + std::to_string(oursPages) + ", reportlab " + std::to_string(peerPages) + ", wanted " +
           std::to_string(kPages);
  for (const int page : {1, 2, kPages}) {
    const std::vector<TWord> a = PageWords(ours, page), b = PageWords(peer, page);
    if (a.size() < 6 || a.size() != b.size())
      return "page " + std::to_string(page) + ": ours " + std::to_string(a.size()) + " words, reportlab " +
             std::to_string(b.size());
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i].text != b[i].text || std::abs(a[i].x - b[i].x) > 0.25 || std::abs(a[i].y - b[i].y) > 0.25)
        return "page " + std::to_string(page) + ", word " + std::to_string(i) + ": ours '" + a[i].text + "' at " +
               std::to_string(a[i].x) + "," + std::to_string(a[i].y) + ", reportlab '" + b[i].text + "' at " +
               std::to_string(b[i].x) + "," + std::to_string(b[i].y);
  }
  return {};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_ListToPdfVsReportLab(benchmark::State& state) {
  const bool lines = state.range(0) != 0;
  const std::string dir = Folder().path;
  const std::string oursDir = dir + (lines ? "/ours1" : "/ours0");
  const std::string peerPdf = dir + (lines ? "/peer1.pdf" : "/peer0.pdf");
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<double> ours, peer, ratios;
  double oursPeak = 0, peerPeak = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      std::filesystem::remove_all(oursDir);
      std::filesystem::create_directories(oursDir);
      const auto a = benchsupport::RunChild({self, "--print-list", dir, oursDir, lines ? "1" : "0"});
      const auto b = benchsupport::RunChild(
          {"/usr/bin/python3", dir + "/peer.py", peerPdf, kFonts, dir + "/PhoneLog.tlk", lines ? "1" : "0"});
      if (!a.ok || !b.ok) {
        state.SkipWithError(!a.ok ? "our print failed" : "reportlab failed (python3-reportlab installed?)");
        return;
      }
      ours.push_back(std::stod(a.out));
      peer.push_back(std::stod(b.out));
      ratios.push_back(ours.back() / peer.back());
      oursPeak = std::max(oursPeak, a.peakMiB);
      peerPeak = std::max(peerPeak, b.peakMiB);
    }
  }
  const std::string error = CompareAnswers(oursDir + "/list.pdf", peerPdf);
  if (!error.empty()) {
    state.SkipWithError(("different pages: " + error).c_str());
    return;
  }
  const double ratio = Median(ratios);
  const double spread = (*std::max_element(ratios.begin(), ratios.end()) - *std::min_element(ratios.begin(), ratios.end())) / 2;
  state.counters["ours_cpu_s"] = Median(ours);
  state.counters["peer_cpu_s"] = Median(peer);
  state.counters["ratio"] = ratio;
  state.counters["ratio_spread"] = spread;
  state.counters["ours_peak_MiB"] = oursPeak;
  state.counters["peer_peak_MiB"] = peerPeak;
  state.counters["peak_ratio"] = oursPeak / peerPeak;
  std::fprintf(stderr, "list to PDF%s, %d pages, %d rounds: ours %.3f s, reportlab %.3f s, ratio %.3f +- %.3f; peak %.1f / %.1f MiB\n",
               lines ? " with lines and box" : "", kPages, kRounds, Median(ours), Median(peer), ratio, spread, oursPeak,
               peerPeak);
  if (bench_short::Target(state, ratio - 1 <= spread, "our CPU above reportlab's by more than the spread"))
    bench_short::Target(state, oursPeak < peerPeak, "our peak memory not below reportlab's");
}

}  // namespace

BENCHMARK(BM_ListToPdfVsReportLab)->Arg(0)->Arg(1)->ArgName("lines")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--print-list") return PrintList(argv[2], argv[3], std::string(argv[4]) == "1");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
