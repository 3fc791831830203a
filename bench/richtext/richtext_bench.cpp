// Rich text against Qt's own paths on the same document: RTF load against
// QTextDocument::setHtml, RTF save against toHtml, printing to PDF through
// the format-range engine against QTextDocument::print (same paper and
// margins). The document is a generated 1 MB RTF (seeded, about 10,000 runs).
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextDocument>
#include <random>
#include <string>

#include "platform/richtext/format_range.h"
#include "platform/richtext/rtf_reader.h"
#include "platform/richtext/rtf_writer.h"
#include "bench/support/short_mode.h"

namespace {

// Builds the text paragraph by paragraph from a generator with a fixed seed, so repeated runs
// measure the same document. Adding or removing an rng() call shifts the draws after it and so
// changes the rest of the text.
std::string MakeRtf() {
  std::mt19937 rng(4711);
  static const char* const kWords[] = {"Anruf", "Rückruf", "Telefonbuch", "Verbindung", "Gebühr", "Minute",
                                       "Leitung", "Nummer", "Kanal", "Ansage", "PIN", "Bericht", "Straße",
                                       "the", "call", "server", "bridges", "two", "channels"};
  std::string s =
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Liberation Sans;}{\\f1\\froman Liberation Serif;}"
      "{\\f2\\fmodern Liberation Mono;}}{\\colortbl ;\\red192\\green0\\blue0;\\red0\\green96\\blue0;\\red0\\green0\\blue160;}\r\n";
  int runs = 0;
  // The size is tested only between paragraphs, so the text ends a little past 1,000,000 bytes
  // with its last paragraph complete.
  while (s.size() < 1000000) {
    // \pard resets the paragraph settings; without it a centred or indented paragraph would pass
    // its layout on to the next ones.
    s += "\\pard";
    if (rng() % 4 == 0) s += "\\qc";
    if (rng() % 5 == 0) s += "\\li720\\fi-360";
    if (rng() % 6 == 0) s += "\\sb120\\sa60";
    s += ' ';
    const int n = 3 + static_cast<int>(rng() % 6);
    for (int r = 0; r < n; ++r, ++runs) {
      // \plain likewise keeps bold, italic, underline and colour from leaking out of the run
      // before. \fs counts half points, so 18 to 26 means 9 to 13 point.
      s += "\\plain\\f" + std::to_string(rng() % 3) + "\\fs" + std::to_string(18 + 2 * (rng() % 5));
      if (rng() % 3 == 0) s += "\\b";
      if (rng() % 4 == 0) s += "\\i";
      if (rng() % 7 == 0) s += "\\ul";
      // The colour table starts with an empty entry, number 0, so 1 to 3 pick the three colours
      // defined after it.
      if (rng() % 5 == 0) s += "\\cf" + std::to_string(1 + rng() % 3);
      // This space ends the last control word and is not part of the text; without it the first
      // word's letters would be read as control word.
      s += ' ';
      const int words = 5 + static_cast<int>(rng() % 10);
      for (int w = 0; w < words; ++w) {
        std::string word = kWords[rng() % std::size(kWords)];
        for (char c : word) {
          const auto u = static_cast<unsigned char>(c);
          if (u >= 0x80) {
            // UTF-8 source literal to cp1252 escapes (ä ö ü ß only occur here).
            continue;
          }
          s += c;
        }
        if (word == "Rückruf" || word == "Gebühr") s += "\\'fc";
        if (word == "Straße") s += "\\'df";
        s += ' ';
      }
    }
    s += "\\par\r\n";
  }
  s += "}";
  (void)runs;
  return s;
}

const std::string& Rtf() {
  static const std::string rtf = MakeRtf();
  return rtf;
}

// Loaded once, on first use, and then the common reference for the benchmarks here, so it is
// handed out const.
const QTextDocument& Loaded() {
  static const std::unique_ptr<QTextDocument> doc = [] {
    auto d = std::make_unique<QTextDocument>();
    richtext::LoadRtf(*d, Rtf());
    return d;
  }();
  return *doc;
}

const QString& Html() {
  static const QString html = Loaded().toHtml();
  return html;
}

void BM_RtfLoad(benchmark::State& state) {
  // Asking for the count here also builds the RTF and the shared document before the clock starts.
  const int expect = Loaded().characterCount();
  for (auto _ : state) {
    QTextDocument d;
    richtext::LoadRtf(d, Rtf());
    if (d.characterCount() != expect) state.SkipWithError("RTF load lost text");
    benchmark::DoNotOptimize(d.characterCount());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Rtf().size()));
  // Counts the fragments Qt holds after loading, not the runs MakeRtf wrote: neighbours that drew
  // the same format can count as one.
  int runs = 0;
  for (QTextBlock b = Loaded().begin(); b.isValid(); b = b.next())
    for (auto it = b.begin(); !it.atEnd(); ++it) ++runs;
  state.counters["runs"] = runs;
  state.counters["paragraphs"] = Loaded().blockCount();
}

void BM_PeerSetHtml(benchmark::State& state) {
  const QString plain = Loaded().toPlainText();
  for (auto _ : state) {
    QTextDocument d;
    d.setHtml(Html());
    benchmark::DoNotOptimize(d.characterCount());
    // Comparing the full text is slow, so it stays off the clock. The document is destroyed after
    // timing resumes, so that cost counts here as it does in BM_RtfLoad.
    state.PauseTiming();
    if (d.toPlainText() != plain) state.SkipWithError("setHtml gives another text");
    state.ResumeTiming();
  }
}

void BM_RtfSave(benchmark::State& state) {
  size_t size = 0;
  for (auto _ : state) {
    const std::string out = richtext::SaveRtf(Loaded());
    size = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  // The round trip is checked once, after the timed loop. It compares plain text only, so a lost
  // format would not show here.
  QTextDocument back;
  richtext::LoadRtf(back, richtext::SaveRtf(Loaded()));
  if (back.toPlainText() != Loaded().toPlainText()) state.SkipWithError("saved RTF loads another text");
  state.counters["bytes"] = static_cast<double>(size);
}

void BM_PeerToHtml(benchmark::State& state) {
  for (auto _ : state) {
    const QString html = Loaded().toHtml();
    if (html.isEmpty()) state.SkipWithError("no HTML");
    benchmark::DoNotOptimize(html.constData());
  }
}

constexpr int kPdfDpi = 1200;
// 25.4 mm is one inch, the same margin as the 1440 twips in PrintOurs.
const QMarginsF kMargins(25.4, 25.4, 25.4, 25.4);  // mm

// The writer keeps a pointer to buf, which must be open for writing and outlive it.
std::unique_ptr<QPdfWriter> Writer(QBuffer& buf) {
  auto w = std::make_unique<QPdfWriter>(&buf);
  w->setResolution(kPdfDpi);
  w->setPageSize(QPageSize(QPageSize::A4));
  // With no margins the painter's origin is the corner of the sheet, which fits PrintOurs: its
  // rectangle already contains the margins.
  w->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  return w;
}

int PrintOurs(const QTextDocument& doc, QBuffer& buf) {
  auto w = Writer(buf);
  // Declared after the writer, so it is destroyed first and ends the PDF while the writer still
  // exists; on return buf holds the whole file.
  QPainter p(w.get());
  richtext::FormatRange fr;
  // A4 in twips less one inch all round.
  const QRect page(0, 0, 11906, 16838);
  // QRect takes width and height, so both margins come off each: 11906 - 2880 = 9026 twips wide,
  // 13958 high.
  const QRect rect(1440, 1440, 11906 - 2880, 16838 - 2880);
  int pos = 0, pages = 0;
  // Qt counts the final paragraph end as a character, hence the - 1. An empty document has a count
  // of 1 and gives 0 pages.
  while (pos < doc.characterCount() - 1) {
    // The painter starts on the first page, so a break is due only before later ones; breaking
    // after each page would leave a blank one at the end.
    if (pages > 0) w->newPage();
    richtext::FormatRequest rq;
    rq.from = pos;
    rq.rectTwips = rect;
    rq.pageTwips = page;
    rq.dpiX = rq.dpiY = kPdfDpi;
    rq.painter = &p;
    rq.forceLine = true;
    const int next = fr.Format(doc, rq);
    ++pages;
    // Without progress the loop would format the same position forever. The page just tried is
    // still counted.
    if (next <= pos) break;
    pos = next;
  }
  fr.Release();
  return pages;
}

void BM_RtfPrintPdf(benchmark::State& state) {
  const QTextDocument* part = &Loaded();
  int pages = 0;
  for (auto _ : state) {
    // Declared before buf, which writes into it, so it is destroyed after it.
    QByteArray pdf;
    QBuffer buf(&pdf);
    buf.open(QIODevice::WriteOnly);
    pages = PrintOurs(*part, buf);
    if (pdf.size() < 1000 || pages < 2) state.SkipWithError("no pages printed");
  }
  state.counters["pages"] = pages;
}

void BM_PeerQTextDocumentPrint(benchmark::State& state) {
  // The copy is made before the loop and is not part of the measured time.
  const std::unique_ptr<QTextDocument> part(Loaded().clone());
  for (auto _ : state) {
    QByteArray pdf;
    QBuffer buf(&pdf);
    buf.open(QIODevice::WriteOnly);
    QPdfWriter w(&buf);
    w.setResolution(kPdfDpi);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(kMargins, QPageLayout::Millimeter);
    part->print(&w);
    if (pdf.size() < 1000) state.SkipWithError("no pages printed");
  }
}

BENCHMARK(BM_RtfLoad)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_PeerSetHtml)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_RtfSave)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
BENCHMARK(BM_PeerToHtml)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);
// Printing has a fixed count of three iterations in the full run, while the benchmarks above leave
// the count to the library.
BENCHMARK(BM_RtfPrintPdf)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));
BENCHMARK(BM_PeerQTextDocumentPrint)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));

}  // namespace

int main(int argc, char** argv) {
  // The last argument 0 keeps a platform already set by the user. This must come before
  // QGuiApplication, which picks its platform while it is constructed.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
