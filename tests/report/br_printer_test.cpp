// The page sink: runs into the page store and straight to the virtual
// printer, stored files printed again, the run's rules and misuse.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <sys/resource.h>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <map>
#include <random>
#include <thread>

#include "../platform/printing/pdf_tools.h"
#include "platform/files.h"
#include "platform/text.h"
#include "report/br_printer.h"
#include "report_environment.h"
#include "tests/support/file_size_limit.h"

using namespace platform;
using printing::TPageImage;

namespace {

// PDF coordinates count in points, 72 to the inch of 25.4 mm, so 10 mm come to about 28.35 pt.
constexpr double kMmToPt = 72.0 / 25.4;

// Returns the picture decoded from its own JPEG bytes, not the one drawn, so what the pages get
// already carries the losses of that coding. The factors keep the colours within a byte: 63 * 4 =
// 252 and 47 * 5 = 235.
QImage JpegImage() {
  QImage img(64, 48, QImage::Format_RGB32);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) img.setPixel(x, y, qRgb(x * 4, y * 5, 128));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buffer, "JPG"));
  QImage decoded;
  EXPECT_TRUE(decoded.loadFromData(bytes, "JPG"));
  return decoded;
}

// Page n: its number at 10 mm / 20 mm, a line, a filled box and a picture.
void DrawPage(TBRPrinter& sink, int n, const QImage& jpeg) {
  printing::TCanvas& c = sink.PageCanvas();
  c.Font().SetName("Liberation Sans");
  c.Font().SetSize(12);
  c.Font().SetColor(0);
  c.Brush().SetColor(0xFFFFFF);
  // Positions go in as tenths of a millimetre, so 100 and 200 are the 10 mm and 20 mm that
  // ExpectPages2And3 looks for in the PDF.
  c.TextOut(sink.ToDeviceX(100), sink.ToDeviceY(200), "Page " + std::to_string(n));
  c.MoveTo(sink.ToDeviceX(100), sink.ToDeviceY(300));
  c.LineTo(sink.ToDeviceX(1900), sink.ToDeviceY(300));
  c.Brush().SetColor(0xC0C0FF);
  c.Rectangle(sink.ToDeviceX(100), sink.ToDeviceY(400), sink.ToDeviceX(600), sink.ToDeviceY(500));
  // Rectangle above takes two corners, while QRect takes a corner and a size. The size must
  // therefore go through ToDeviceWidth and ToDeviceHeight, which leave out the printer's offset
  // that ToDeviceX subtracts.
  c.StretchDraw(QRect(sink.ToDeviceX(1000), sink.ToDeviceY(400), sink.ToDeviceWidth(400), sink.ToDeviceHeight(300)),
                jpeg);
}

// NewPage stores the page drawn before it and opens the next, so the last page gets into the store
// or the PDF with EndDocument. A failure to store page n thus shows up in the call after its
// drawing.
void RunPages(TBRPrinter& sink, int pages, const QImage& jpeg) {
  sink.BeginDocument();
  for (int n = 1; n <= pages; ++n) {
    sink.NewPage();
    DrawPage(sink, n, jpeg);
  }
  sink.EndDocument();
}

// Binary mode keeps the bytes as they lie on the disk. A file that cannot be opened gives an empty
// string, so a size check on the result also catches a missing file.
std::string ReadAll(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Copies the four bytes because the fields read here start at odd offsets such as 5, where a cast
// pointer would be misaligned. The caller must make sure that at + 4 lies within the string, and
// the value is taken in the machine's byte order.
std::int32_t I32(const std::string& s, std::size_t at) {
  std::int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}

using testsupport::FileSizeLimit;

std::string Pdf(const std::string& title) { return reporttest::PdfDir() + "/" + title + ".pdf"; }

// A sidecar that is missing or does not parse gives an empty object. The tests of failed prints
// rely on this when they check with isEmpty() that no note was left.
QJsonObject Sidecar(const std::string& title) {
  QFile f(QString::fromStdString(reporttest::PdfDir() + "/" + title + ".json"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(f.readAll()).object();
}

// Checks a PDF of pages 2 and 3: A4, the numbers in order, "Page" at 10/20 mm.
void ExpectPages2And3(const std::string& pdf) {
  SCOPED_TRACE(pdf);
  const auto info = pdftools::PdfInfo(pdf);
  EXPECT_EQ(info.pages, 2);
  // A4 in points: 210 mm * 72 / 25.4 = 595.28 and 297 mm * 72 / 25.4 = 841.89.
  EXPECT_NEAR(info.width, 595.28, 0.01);
  EXPECT_NEAR(info.height, 841.89, 0.01);
  const QString text = pdftools::PdfText(pdf);
  // indexOf gives -1 for text that is not there. Page 2 must be found first, which makes the next
  // check prove both that page 3 exists and that it comes later.
  EXPECT_GE(text.indexOf("Page 2"), 0);
  EXPECT_GT(text.indexOf("Page 3"), text.indexOf("Page 2"));
  EXPECT_LT(text.indexOf("Page 1"), 0);
  const auto words = pdftools::PdfWords(pdf);
  // Counted so that a PDF without the word "Page" cannot pass by skipping the position checks in
  // the loop.
  int seen = 0;
  for (const auto& w : words)
    if (w.text == "Page") {
      ++seen;
      EXPECT_NEAR(w.xMin, 10 * kMmToPt, 0.75);
      EXPECT_NEAR(w.yMin, 20 * kMmToPt, 0.75);
    }
  EXPECT_EQ(seen, 2);
}

// What a page gave when it was first fetched from the unpacked store. The packed store and both
// reloaded files must give the same runs and the same pixels.
struct Reference {
  std::vector<printing::TTextRun> runs;
  QImage image;
};

// Stands in for the report that owns a sink. Sizes are in tenths of a millimetre, so 2100 by 2970
// is A4 upright. The sink takes the memory limit over into its settings, so tests set it before
// they make the sink.
class TestOwner : public IBROwnerReport {
public:
  double PageWidth() const override { return 2100; }
  double PageLength() const override { return 2970; }
  bool ShowProgress() const override { return showProgress; }
  bool UseStandardprinter() const override { return false; }
  std::int32_t MemoryLimit() const override { return memoryLimit; }
  void AfterPrint(TBRPrinter&) override { ++afterPrint; }
  bool showProgress = false;
  std::int32_t memoryLimit = 250000;
  int afterPrint = 0;
};

class TestNotify : public IBRNotifyReport {
public:
  void PostPrintRequest(TBRPrinter&) override { ++printRequests; }
  // The notified report takes the preview flag down itself, and PreviewSeamsAndClosing expects it
  // down right after the closing.
  void PreviewClosed(TBRPrinter& sink) override {
    ++closed;
    sink.SetShowingPreview(false);
  }
  int printRequests = 0;
  int closed = 0;
};

}  // namespace

// Follows the same forty pages through a plain and a packed store, into files, back into new sinks
// and on to the PDF, comparing with the first fetch at each stage.
TEST(BRPrinterTest, FortyPagesStoredSavedReloadedAndPrinted) {
  const QImage jpeg = JpegImage();
  // Jumps back and forth, takes in both ends of the run and fetches page 17 twice, so a store that
  // could just be read forwards would fail.
  const std::vector<int> order = {17, 3, 40, 1, 2, 39, 17};
  std::map<int, Reference> reference;
  const std::string plainFile = reporttest::TempDir() + "/forty.brp";
  const std::string packedFile = reporttest::TempDir() + "/forty-c.brp";
  {
    TestOwner owner;
    // Must be set before the sinks are made, and low enough that forty pages with pictures outgrow
    // it and push both stores out of memory.
    owner.memoryLimit = 20000;
    TBRPrinter plain(&owner), packed(&owner);
    EXPECT_EQ(plain.Settings().MemoryLimit, 20000);
    packed.SetCompression(true);
    RunPages(plain, 40, jpeg);
    RunPages(packed, 40, jpeg);
    EXPECT_EQ(plain.State(), TBRPrinterState::PrinterFinished);
    EXPECT_EQ(plain.PageCount(), 40);
    EXPECT_EQ(plain.AvailablePages(), 40);
    // Past the memory limit both stores live in temporary "BRP" files,
    // open and already without a name.
    EXPECT_EQ(reporttest::OpenUnnamedBrpFiles(), 2);
    EXPECT_TRUE(reporttest::TempBrpFiles().empty());
    for (int n : order) {
      auto page = plain.GetPage(n);
      ASSERT_NE(page, nullptr);
      reference[n] = {page->TextRuns(), page->Render()};
      ASSERT_EQ(reference[n].runs.size(), 1u);
      EXPECT_EQ(reference[n].runs[0].Text, "Page " + std::to_string(n));
      // Packing must not change a pixel, so the images are compared for equality and not within a
      // tolerance.
      EXPECT_EQ(packed.GetPage(n)->Render(), reference[n].image);
    }
    // Page numbers run from 1 to PageCount. A number outside gives a null pointer and no
    // exception.
    EXPECT_EQ(plain.GetPage(0), nullptr);
    EXPECT_EQ(plain.GetPage(41), nullptr);
    // Saving has to happen inside this block, because the temporary stores go away with their
    // sinks at its end.
    plain.Save(plainFile);
    packed.Save(packedFile);
  }
  EXPECT_TRUE(reporttest::TempBrpFiles().empty());
  // The pages themselves are stored packed: the store's own coding of
  // them, asked for, is marked in its header and codes every page.
  {
    std::ifstream plainIn(plainFile, std::ios::binary), packedIn(packedFile, std::ios::binary);
    const std::string plainBytes{std::istreambuf_iterator<char>(plainIn), {}};
    const std::string packedBytes{std::istreambuf_iterator<char>(packedIn), {}};
    // 120 bytes is the size of the header, which is all an empty run saves. These checks also have
    // to stop the test early, since reading byte 18 and substr(120) need that many bytes.
    ASSERT_GT(plainBytes.size(), 120u);
    ASSERT_GT(packedBytes.size(), 120u);
    EXPECT_EQ(plainBytes[18], 0);
    EXPECT_EQ(packedBytes[18], 1);
    EXPECT_NE(plainBytes.substr(120), packedBytes.substr(120));
  }

  for (const std::string& file : {plainFile, packedFile}) {
    SCOPED_TRACE(file);
    TBRPrinter sink;
    sink.Load(file);
    EXPECT_EQ(sink.State(), TBRPrinterState::PrinterFinished);
    EXPECT_TRUE(sink.LoadedFromFile());
    EXPECT_TRUE(BRFileLoadedFlag().load());
    EXPECT_EQ(sink.PageCount(), 40);
    // A page of 210 x 297 mm reads as the later table entry of that size.
    EXPECT_EQ(sink.PaperSize(), TBRPaperSize::A4Small);
    EXPECT_EQ(sink.Orientation(), TBROrientation::poPortrait);
    for (int n : order) {
      auto page = sink.GetPage(n);
      ASSERT_NE(page, nullptr);
      EXPECT_EQ(page->TextRuns(), reference[n].runs);
      EXPECT_EQ(page->Render(), reference[n].image);
    }
    // The range counts from 1 and includes both ends, so 2 to 3 prints two of the forty pages.
    sink.FirstPage = 2;
    sink.LastPage = 3;
    // The title becomes the PDF's name, so each stored file needs its own or the second print
    // would land on the first one's PDF.
    sink.Title = file == plainFile ? "Stored plain" : "Stored packed";
    sink.Print();
    ExpectPages2And3(Pdf(sink.Title));
  }

  // The same pages printed straight from a run of five.
  TBRPrinter direct;
  // Destination, range and title are set before the run begins, since a direct run draws its pages
  // into the print job as they come.
  direct.SelectDestination(TBRPrinterDestination::DestinationPrinter);
  direct.FirstPage = 2;
  direct.LastPage = 3;
  direct.Title = "Direct";
  EXPECT_TRUE(direct.SetCopies(2));
  EXPECT_TRUE(direct.SetOutputBin(TBRBin::Cassette));
  RunPages(direct, 5, jpeg);
  // The sink counts all five pages drawn, although just the two in the range reach the PDF.
  EXPECT_EQ(direct.PageCount(), 5);
  ExpectPages2And3(Pdf("Direct"));
  EXPECT_EQ(pdftools::PdfText(Pdf("Direct")), pdftools::PdfText(Pdf("Stored plain")));
  const QJsonObject side = Sidecar("Direct");
  // Two copies do not double the pages: the PDF and its note hold the range once, and the number
  // of copies stands in the device mode.
  EXPECT_EQ(side["pages"].toInt(), 2);
  EXPECT_EQ(side["title"].toString(), "Direct");
  EXPECT_EQ(side["devMode"].toObject()["copies"].toInt(), 2);
  // 14 is the device mode's code for the cassette chosen above, and 9 is its code for A4, the
  // paper a new sink starts with.
  EXPECT_EQ(side["devMode"].toObject()["defaultSource"].toInt(), 14);
  EXPECT_EQ(side["devMode"].toObject()["paperSize"].toInt(), 9);
}

TEST(BRPrinterTest, PrintingRangesAreClampedAndEmptyOnesStartNoJob) {
  const QImage jpeg = JpegImage();
  const std::string file = reporttest::TempDir() + "/three.brp";
  {
    TBRPrinter sink;
    RunPages(sink, 3, jpeg);
    sink.Save(file);
  }
  // The pages come from the file into a second sink, so the ranges below are applied to loaded
  // pages and not to a run of this sink.
  TBRPrinter sink;
  sink.Load(file);
  sink.Title = "Nothing";
  // The first page asked for lies behind the last of three, so the range is empty and no PDF may
  // appear.
  sink.FirstPage = 5;
  sink.Print();
  EXPECT_FALSE(FileExists(Pdf("Nothing")));
  sink.Title = "Clamped";
  sink.FirstPage = 2;
  // 99 is cut down to the three pages there are, which leaves pages 2 and 3.
  sink.LastPage = 99;
  sink.Print();
  ExpectPages2And3(Pdf("Clamped"));
  // A cancelled print aborts its job: no PDF.
  sink.Title = "Cancelled";
  sink.FirstPage = 0;
  sink.LastPage = 0;
  // Cancelling before the print starts must still count: Print may not clear the flag on its way
  // in.
  sink.Cancel();
  sink.Print();
  EXPECT_FALSE(FileExists(Pdf("Cancelled")));
}

TEST(BRPrinterTest, ProgressWindowOwnerAndNotifyReport) {
  const QImage jpeg = JpegImage();
  TestOwner owner;
  owner.showProgress = true;
  TestNotify notify;
  int shown = 0, hidden = 0, made = 0;
  // The counters are pointers into the test because the sink owns the window object and may
  // destroy it before the test looks at the numbers.
  struct Progress : IBRProgressWindow {
    TBRStatusWindow window;
    int* shown;
    int* hidden;
    TBRStatusWindow* StatusWindow() override { return &window; }
    void Show() override { ++*shown; }
    void Hide() override { ++*hidden; }
  };
  // Asked for a window when stored pages are printed. The title check fails if the run itself,
  // which has no title yet, should ask for one.
  SetProgressWindowFactory([&](TBRPrinter& s) {
    auto p = std::make_unique<Progress>();
    p->shown = &shown;
    p->hidden = &hidden;
    ++made;
    EXPECT_EQ(s.Title, "Again");
    return p;
  });
  TBRPrinter sink(&owner);
  sink.SetNotifyReport(&notify);
  RunPages(sink, 4, jpeg);
  // A report generated here prints itself again.
  sink.Title = "Again";
  // With a report to notify, Print hands the work to it: the request is counted and the sink
  // writes no PDF of its own.
  sink.Print();
  EXPECT_EQ(notify.printRequests, 1);
  EXPECT_FALSE(FileExists(Pdf("Again")));
  // Unless the stored pages themselves are asked for.
  sink.Settings().PrintMetaFile = true;
  sink.Print();
  EXPECT_EQ(notify.printRequests, 1);
  EXPECT_EQ(pdftools::PdfInfo(Pdf("Again")).pages, 4);
  // One window for two calls of Print: the one passed on to the report needs no progress.
  EXPECT_EQ(made, 1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(hidden, 1);
  EXPECT_EQ(sink.Progress(), 100);
  // Progress counts the pages of the range, whatever their numbers.
  std::vector<int> percents;
  // Lives outside the object the factory returns, because progress is posted and arrives in
  // processEvents, after Print has come back. A window gone by then would lose the values.
  TBRStatusWindow own;
  QObject::connect(&own, &TBRStatusWindow::ProgressUpdated, [&](int v) { percents.push_back(v); });
  SetProgressWindowFactory([&](TBRPrinter&) {
    struct Forward : IBRProgressWindow {
      TBRStatusWindow* w;
      TBRStatusWindow* StatusWindow() override { return w; }
      void Show() override {}
      void Hide() override {}
    };
    auto f = std::make_unique<Forward>();
    f->w = &own;
    return f;
  });
  sink.Title = "Range";
  // PrintMetaFile is still set from above, so this prints the stored pages and sends no request to
  // the report.
  sink.FirstPage = 3;
  sink.LastPage = 4;
  sink.Print();
  QCoreApplication::processEvents();
  // Page 3 is the first of two and gives 50, page 4 the second and gives 100. Measured against all
  // four pages the values would be 75 and 100.
  EXPECT_EQ(percents, (std::vector<int>{50, 100}));
  EXPECT_EQ(pdftools::PdfInfo(Pdf("Range")).pages, 2);
  // One for each print that made a PDF, "Again" and "Range". Neither the run into the store nor
  // the print passed to the report counts.
  EXPECT_EQ(owner.afterPrint, 2);
  // The factory outlives the test but captures its local variables by reference, so it has to be
  // taken out before they go.
  SetProgressWindowFactory(nullptr);
}

// A print that fails, while its pages are drawn or when its file is
// written, leaves no PDF and no note, hands the sink's status back to the
// window that had it, hides its progress and says why to its caller.
TEST(BRPrinterTest, AFailedPrintLeavesNoPdfAndTheSinkAsItWas) {
  const QImage jpeg = JpegImage();
  struct Row {
    const char* title;
    bool failingProgress;  // else a file-size limit below the PDF's size
  };
  const Row rows[] = {{"Progress fails", true}, {"Too large", false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.title);
    TestOwner owner;
    owner.showProgress = true;
    int shown = 0, hidden = 0;
    struct Progress : IBRProgressWindow {
      TBRStatusWindow window;
      int* shown;
      int* hidden;
      bool fail;
      TBRStatusWindow* StatusWindow() override { return &window; }
      void Show() override {
        // Counted before the throw, so the failing window also counts as shown and must be hidden
        // again.
        ++*shown;
        if (fail) throw EInOutError("Fortschritt kann nicht angezeigt werden");
      }
      void Hide() override { ++*hidden; }
    };
    SetProgressWindowFactory([&](TBRPrinter&) {
      auto p = std::make_unique<Progress>();
      p->shown = &shown;
      p->hidden = &hidden;
      p->fail = r.failingProgress;
      return p;
    });
    TBRPrinter sink(&owner);
    // The pages are stored before the limit is set, so what fails is the writing of the PDF and
    // not the store.
    RunPages(sink, 3, jpeg);
    // Print puts the progress window's own status window in this one's place while it works, and
    // the check below wants this one back after the failure.
    TBRStatusWindow preview;
    sink.SetStatusWindow(&preview);
    sink.Title = r.title;
    std::string message;
    {
      // Held just for the call of Print, so the file checks after the block run without it. The
      // optional stays empty in the row where the progress window does the failing.
      const std::optional<FileSizeLimit> limit =
          r.failingProgress ? std::nullopt : std::optional<FileSizeLimit>(std::in_place, 3000);
      try {
        sink.Print();
      } catch (const std::exception& e) {
        message = e.what();
      }
    }
    SetProgressWindowFactory(nullptr);
    // rfind with start 0 tests for a beginning: it gives 0 if the message starts with the text and
    // npos otherwise. An empty message, meaning that nothing was thrown, fails in both branches.
    if (r.failingProgress)
      EXPECT_EQ(message, "Fortschritt kann nicht angezeigt werden");
    else
      EXPECT_EQ(message.rfind("PDF-Datei " + Pdf(r.title) + " kann nicht erstellt werden. " + SystemErrorReason(EFBIG), 0),
                0u)
          << message;
    EXPECT_FALSE(std::filesystem::exists(Pdf(r.title)));
    EXPECT_TRUE(Sidecar(r.title).isEmpty());
    EXPECT_EQ(sink.StatusWindow(), &preview);
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(hidden, 1);
    // The owner hears of a print when it has succeeded, so a failed one must not count.
    EXPECT_EQ(owner.afterPrint, 0);
    EXPECT_FALSE(sink.PrinterObject().JobRunning());
  }
}

// A run printed straight to the PDF whose file cannot be written whole ends
// all the same: the sink is not left busy, nothing is reported as printed,
// no PDF or note is left, and the caller reads why.
TEST(BRPrinterTest, ADirectPrintThatCannotBeWrittenEndsItsRun) {
  const QImage jpeg = JpegImage();
  TBRPrinter direct;
  direct.SelectDestination(TBRPrinterDestination::DestinationPrinter);
  direct.Title = "Direct too large";
  int printed = 0;
  // Counts the sink's own event, since this sink has no owner report to tell.
  direct.AfterPrint = [&](TBRPrinter&) { ++printed; };
  std::string message;
  {
    // The limit spans the whole run, because a direct run may write its file in any of the calls
    // RunPages makes.
    const FileSizeLimit limit(3000);
    try {
      RunPages(direct, 3, jpeg);
    } catch (const std::exception& e) {
      message = e.what();
    }
  }
  EXPECT_EQ(message.rfind("PDF-Datei " + Pdf(direct.Title) + " kann nicht erstellt werden. " + SystemErrorReason(EFBIG), 0),
            0u)
      << message;
  // Nobody calls AbortDocument here after the exception, so the sink must have closed the run and
  // the job by itself.
  EXPECT_EQ(direct.State(), TBRPrinterState::PrinterFinished);
  EXPECT_FALSE(direct.PrinterObject().JobRunning());
  EXPECT_EQ(printed, 0);
  EXPECT_FALSE(std::filesystem::exists(Pdf(direct.Title)));
  EXPECT_TRUE(Sidecar(direct.Title).isEmpty());
}

// A page the temporary folder cannot take ends the run where it failed,
// whichever page it is and whether a new page or the run's end stores it:
// the sink is finished with the pages stored and counts no page that is not
// there (its status window hears that count, not one more), the message
// names the folder and the write's own words, and the part is neither
// printed nor saved as if it were the whole report.
TEST(BRPrinterTest, APageTheStoreCannotTakeEndsTheRunWithThePagesStored) {
  struct Case {
    const char* what;
    int stored;  // pages stored before the one that fails
    bool atEnd;  // the run's end stores it, else the next new page
    const char* howFar;
    const char* refusal;  // after "Der Report ist unvollständig: "
  };
  const std::string folder = reporttest::TempDir() + "/";
  // %F marks the place of the temporary folder, which is known just at run time and is put in
  // before the comparison.
  const Case cases[] = {
      {"the first page", 0, false, "Der Report ist abgebrochen, bevor eine Seite gespeichert war.",
       "im tempor\xC3\xA4ren Ordner %F konnte keine Seite gespeichert werden."},
      {"a later page", 2, false, "Der Report ist nach Seite 2 abgebrochen: nur diese Seiten sind zu sehen",
       "nach Seite 2 konnten im tempor\xC3\xA4ren Ordner %F keine Seiten mehr gespeichert werden."},
      {"the last page, at the run's end", 2, true, "Der Report ist nach Seite 2 abgebrochen",
       "nach Seite 2 konnten im tempor\xC3\xA4ren Ordner %F keine Seiten mehr gespeichert werden."},
  };
  const QImage jpeg = JpegImage();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestOwner owner;
    owner.memoryLimit = 1;  // the store is a file from its first page on
    TBRPrinter sink(&owner);
    sink.Title = "Cut off";
    TBRStatusWindow status;
    sink.SetStatusWindow(&status);
    sink.BeginDocument();
    // The pages stored, and the one that goes in with the next page or the end.
    for (int n = 1; n <= c.stored + 1; ++n) {
      sink.NewPage();
      DrawPage(sink, n, jpeg);
    }
    std::string message;
    {
      // The limit is the size the store has reached, so the pages already in it stay and the next
      // one has no room to grow into.
      const FileSizeLimit limit(static_cast<rlim_t>(sink.PageList().Stream()->Size()));
      try {
        if (c.atEnd)
          sink.EndDocument();
        else
          sink.NewPage();
      } catch (const EBRError& e) {
        // Taken as UTF-8 to match the umlauts written out in the expected texts. The system's
        // reason comes in cp1252 and is converted before it is looked for below.
        message = e.Text().Utf8();
      }
    }
    const std::string head = "Die Seiten des Reports k\xC3\xB6nnen im tempor\xC3\xA4ren Ordner " + folder +
                             " nicht gespeichert werden.\n";
    EXPECT_EQ(message.rfind(head, 0), 0u) << message;
    // What the failed write said, as it said it before.
    EXPECT_NE(message.find("Stream-Schreibfehler: " + folder + "BRP"), std::string::npos) << message;
    EXPECT_NE(message.find(text::Cp1252ToUtf8(SystemErrorReason(EFBIG))), std::string::npos) << message;
    EXPECT_NE(message.find(c.howFar), std::string::npos) << message;
    EXPECT_NE(message.find("Schaffen Sie Platz im Ordner " + folder), std::string::npos) << message;
    // The run's end as the report gives it after the failure changes nothing.
    sink.EndDocument();
    sink.AbortDocument();
    // Delivers the page counts posted to the status window, so that the check of
    // LastPagesAvailable sees the final one.
    QCoreApplication::processEvents();
    EXPECT_EQ(sink.State(), TBRPrinterState::PrinterFinished);
    EXPECT_EQ(sink.PageCount(), c.stored);
    EXPECT_EQ(sink.AvailablePages(), c.stored);
    EXPECT_EQ(status.LastPagesAvailable(), c.stored);
    ASSERT_TRUE(sink.StoreFailure());
    EXPECT_EQ(sink.StoreFailure()->StoredPages, c.stored);
    EXPECT_EQ(sink.StoreFailure()->Folder, folder);
    // In the case that stores nothing there is no page to fetch, and GetPage(0) would give null.
    if (c.stored > 0) {
      ASSERT_NE(sink.GetPage(c.stored), nullptr);
      EXPECT_EQ(sink.GetPage(c.stored)->TextRuns()[0].Text, "Page " + std::to_string(c.stored));
    }
    // The page whose storing failed was drawn in full but must not be handed out.
    EXPECT_EQ(sink.GetPage(c.stored + 1), nullptr);

    std::string refusal = std::string("Der Report ist unvollst\xC3\xA4ndig: ") + c.refusal;
    // Every refusal in the table has to contain %F: without it find gives npos and replace throws.
    // The 2 is the length of the mark.
    refusal.replace(refusal.find("%F"), 2, folder);
    std::string refused;
    try {
      sink.Print();
    } catch (const EBRError& e) {
      refused = e.Text().Utf8();
    }
    EXPECT_EQ(refused.rfind(refusal + " Die Seiten werden nicht gedruckt, damit kein Teil als ganzer Report", 0), 0u)
        << refused;
    EXPECT_FALSE(std::filesystem::exists(Pdf(sink.Title)));
    EXPECT_TRUE(Sidecar(sink.Title).isEmpty());
    EXPECT_EQ(owner.afterPrint, 0);
    const std::string saved = reporttest::TempDir() + "/cut-off.brp";
    // Emptied so that a Save that goes through without an exception leaves no text from Print
    // behind to compare with.
    refused.clear();
    try {
      sink.Save(saved);
    } catch (const EBRError& e) {
      refused = e.Text().Utf8();
    }
    EXPECT_EQ(refused.rfind(refusal + " Die Seiten werden nicht gespeichert,", 0), 0u) << refused;
    EXPECT_FALSE(std::filesystem::exists(saved));

    // A new run starts whole.
    sink.DiscardPages();
    EXPECT_FALSE(sink.StoreFailure());
    RunPages(sink, 2, jpeg);
    EXPECT_EQ(sink.PageCount(), 2);
    EXPECT_NO_THROW(sink.Save(saved));
    EXPECT_TRUE(std::filesystem::exists(saved));
    // The next case checks that its refused Save leaves no file under this same name, so the good
    // file must go.
    std::filesystem::remove(saved);
  }
}

TEST(BRPrinterTest, StatusWindowLearnsOfTheSinksEnd) {
  struct Window : TBRStatusWindow {
    TBRPrinter* gone = nullptr;
    void SinkDestroyed(TBRPrinter& sink) override { gone = &sink; }
  } window;
  // Kept just to compare addresses. The sink is gone when it is checked, so it must not be
  // followed.
  TBRPrinter* address = nullptr;
  {
    TBRPrinter sink;
    // The window is declared outside the block and outlives the sink, which has to tell it from
    // its destructor.
    sink.SetStatusWindow(&window);
    address = &sink;
    EXPECT_TRUE(sink.Outline().empty());
  }
  EXPECT_EQ(window.gone, address);
}

TEST(BRPrinterTest, StatusWindowGetsPostedProgressAndPages) {
  TBRStatusWindow window;
  TBRPrinter sink;
  sink.SetStatusWindow(&window);
  sink.BeginDocument();
  sink.NewPage();
  sink.NewPage();
  sink.SetProgress(40);
  // -1 is the value before any progress has arrived.
  EXPECT_EQ(window.LastProgress(), -1);  // posted, not sent
  QCoreApplication::processEvents();
  EXPECT_EQ(window.LastProgress(), 40);
  // Two pages have been opened but the second is still being drawn, so one is ready to be shown.
  // The end of the run stores the other and makes it two.
  EXPECT_EQ(window.LastPagesAvailable(), 1);
  sink.EndDocument();  // processes pending messages itself
  EXPECT_EQ(window.LastPagesAvailable(), 2);
}

TEST(BRPrinterTest, MisuseAndTheRulesOfARun) {
  const QImage jpeg = JpegImage();
  TBRPrinter sink;
  try {
    sink.NewPage();
    // Reached just if NewPage did not throw outside a run. FAIL then ends the test.
    FAIL();
  } catch (const EBRError& e) {
    EXPECT_STREQ(e.what(), "Illegal call to NewPage");
  }
  // An empty run leaves just the header.
  sink.BeginDocument();
  sink.EndDocument();
  EXPECT_EQ(sink.State(), TBRPrinterState::PrinterFinished);
  const std::string empty = reporttest::TempDir() + "/empty.brp";
  sink.Save(empty);
  EXPECT_EQ(ReadAll(empty).size(), 120u);
  // The number of pages stands as a 32-bit value at byte 5 of the header.
  EXPECT_EQ(I32(ReadAll(empty), 5), 0);
  try {
    // A finished sink still holds its pages, even if there are none, and takes a new run after
    // DiscardPages.
    sink.BeginDocument();
    FAIL();
  } catch (const EBRError& e) {
    EXPECT_STREQ(e.what(), "BRPrinter not ready");
  }
  sink.DiscardPages();
  EXPECT_EQ(sink.State(), TBRPrinterState::PrinterIdle);
  // An aborted run's file tells the pages it holds.
  sink.BeginDocument();
  for (int n = 1; n <= 3; ++n) {
    sink.NewPage();
    DrawPage(sink, n, jpeg);
  }
  // Aborting also stores the page being drawn: three pages were opened, and all three are in the
  // saved file.
  sink.AbortDocument();
  EXPECT_EQ(sink.State(), TBRPrinterState::PrinterFinished);
  const std::string aborted = reporttest::TempDir() + "/aborted.brp";
  sink.Save(aborted);
  EXPECT_EQ(I32(ReadAll(aborted), 5), 3);
  TBRPrinter back;
  back.Load(aborted);
  EXPECT_EQ(back.PageCount(), 3);
  EXPECT_EQ(back.GetPage(3)->TextRuns()[0].Text, "Page 3");

  // Loading while a run is busy is refused and the run goes on.
  TBRPrinter busy;
  busy.BeginDocument();
  busy.NewPage();
  DrawPage(busy, 1, jpeg);
  try {
    // The file is a good one that was loaded just above, so the refusal can come just from the
    // state of the sink.
    busy.Load(aborted);
    FAIL();
  } catch (const EBRError& e) {
    EXPECT_STREQ(e.what(), "BRPrinter not ready");
  }
  busy.NewPage();
  DrawPage(busy, 2, jpeg);
  busy.EndDocument();
  EXPECT_EQ(busy.PageCount(), 2);
  EXPECT_EQ(busy.GetPage(2)->TextRuns()[0].Text, "Page 2");

  // A failed load leaves the sink empty and idle.
  const std::string bad = reporttest::TempDir() + "/bad.brp";
  // 300 bytes are more than the 120 of a header, so the file has to be refused for what it holds
  // and not for being short. The temporary stream is closed at the end of the statement, before
  // the file is loaded.
  std::ofstream(bad, std::ios::binary) << std::string(300, 'x');
  // The two pages of the finished run are given up as well: after the failed load the sink must
  // not show them as if they came from the file.
  EXPECT_THROW(busy.Load(bad), EBRError);
  EXPECT_EQ(busy.State(), TBRPrinterState::PrinterIdle);
  EXPECT_EQ(busy.PageCount(), 0);
  EXPECT_EQ(busy.GetPage(1), nullptr);
  EXPECT_THROW(busy.Load(reporttest::TempDir() + "/missing.brp"), Exception);
}

TEST(BRPrinterTest, DeviceCoordinatesAndOffsets) {
  // Set before the sink is made, which reads the offsets while it is constructed. 118 / 600 * 25.4
  // is just under 5 mm, kept in the settings as 50 tenths.
  printing::PrinterList::SetVirtualOffsets(118, 118);  // 5 mm at 600 dpi
  {
    TBRPrinter sink;
    EXPECT_EQ(sink.Settings().LeftOffset, 50);
    EXPECT_EQ(sink.Settings().XResolution, 600);
    EXPECT_EQ(sink.LeftOffset(), 50);
    sink.SelectDestination(TBRPrinterDestination::DestinationPrinter);
    sink.Title = "Offsets";
    sink.BeginDocument();
    // 254 tenths are one inch, 600 dots, less the 118 the printer cannot reach: 482. A width is no
    // position and keeps its 600.
    EXPECT_EQ(sink.ToDeviceX(254), 482);
    EXPECT_EQ(sink.ToDeviceWidth(254), 600);
    sink.NewPage();
    sink.AbortDocument();
    EXPECT_FALSE(FileExists(Pdf("Offsets")));
  }
  // The offsets belong to the shared printer list and would shift the pages of other tests.
  printing::PrinterList::SetVirtualOffsets(0, 0);
  TBRPrinter store;
  EXPECT_DOUBLE_EQ(store.XFactor(), TBRPrinter::kDefaultFactor);
  store.BeginDocument();
  EXPECT_EQ(store.LeftOffset(), 0);
  // The page store draws at a printer's resolution, its pages keep their
  // size in 96-dpi pixels.
  EXPECT_EQ(store.ToDeviceX(254), printing::TPageImage::kDrawingDpi);
  // 2970 / 254 * 600 = 7015.7, rounded to 7016.
  EXPECT_EQ(store.ToDeviceHeight(2970), 7016);
  store.NewPage();
  store.EndDocument();
  ASSERT_EQ(store.PageCount(), 1);
  // The same length at 96 dpi: 2970 / 254 * 96 = 1122.5, rounded to 1123.
  EXPECT_EQ(store.GetPage(1)->Height(), 1123);
}

TEST(BRPrinterTest, LandscapePagesLoadAsLandscape) {
  const QImage jpeg = JpegImage();
  const std::string file = reporttest::TempDir() + "/landscape.brp";
  {
    TBRPrinter sink;
    EXPECT_TRUE(sink.SetOrientation(TBROrientation::poLandscape));
    // Turning the page swaps the sides, so the longer one of A4 is now its width.
    EXPECT_EQ(sink.PageWidth(), 2970);
    RunPages(sink, 1, jpeg);
    EXPECT_EQ(sink.GetPage(1)->Width(), 1123);
    sink.Save(file);
  }
  TBRPrinter sink;
  sink.Load(file);
  // The paper is found again with its sides swapped, and the orientation tells which way round the
  // page lies.
  EXPECT_EQ(sink.PaperSize(), TBRPaperSize::A4Small);
  EXPECT_EQ(sink.Orientation(), TBROrientation::poLandscape);
  sink.Title = "Landscape";
  sink.Print();
  const auto info = pdftools::PdfInfo(Pdf("Landscape"));
  EXPECT_NEAR(info.width, 841.89, 0.01);
  EXPECT_NEAR(info.height, 595.28, 0.01);
}

TEST(BRPrinterTest, SettingsGoIntoTheDeviceMode) {
  TBRPrinter sink;
  EXPECT_EQ(sink.PaperSize(), TBRPaperSize::A4);
  EXPECT_TRUE(sink.SetPaperSize(TBRPaperSize::Letter));
  EXPECT_TRUE(sink.SetPaperSize(TBRPaperSize::Custom));
  EXPECT_TRUE(sink.SetPaperSize(TBRPaperSize::Default));
  EXPECT_TRUE(sink.SetPaperSize(TBRPaperSize::A5));
  // A5 is 148 mm wide, in tenths 1480.
  EXPECT_EQ(sink.Settings().PaperWidth(), 1480);
  // Choosing the printer again reads its settings anew, so the A5 set above gives way to the
  // printer's A4.
  sink.SetPrinterIndex(-1);
  EXPECT_EQ(sink.PaperSize(), TBRPaperSize::A4);  // read back from the printer
  EXPECT_TRUE(sink.SetDuplex(true));
  // The report hands over its raw duplex code (0: derive it from Duplex).
  EXPECT_EQ(sink.Settings().ExtendedDuplex, 1);
  // With the raw code at 0 the duplex set above decides, which reaches the sidecar as 3 below.
  sink.Settings().ExtendedDuplex = 0;
  // The custom code takes the place of the one looked up for the chosen bin, so 15 goes into the
  // device mode as it is.
  sink.Settings().UseCustomBinCode = true;
  sink.Settings().CustomBinCode = 15;
  sink.Settings().Collate = 1;
  int applied = 0;
  // The hook sees the device mode after the settings have been written into it, hence the 15
  // already there, and runs once for the job.
  sink.Settings().OnApplyPrinterSettings = [&](TObject* sender, bool&, printing::DevMode* mode) {
    ++applied;
    EXPECT_EQ(sender, &sink);
    EXPECT_EQ(mode->DefaultSource, 15);
  };
  sink.SelectDestination(TBRPrinterDestination::DestinationPrinter);
  sink.Title = "Settings";
  sink.BeginDocument();
  sink.NewPage();
  sink.EndDocument();
  EXPECT_EQ(applied, 1);
  const QJsonObject mode = Sidecar("Settings")["devMode"].toObject();
  EXPECT_EQ(mode["defaultSource"].toInt(), 15);
  EXPECT_EQ(mode["duplex"].toInt(), 3);
  EXPECT_EQ(mode["collate"].toInt(), 1);
  EXPECT_EQ(mode["orientation"].toInt(), 1);

  // A vetoing hook keeps the printer's device mode.
  TBRPrinter veto;
  veto.Settings().OnApplyPrinterSettings = [](TObject*, bool& cancel, printing::DevMode*) { cancel = true; };
  veto.SetCopies(7);
  veto.Settings().ApplyToPrinter(&veto);
  // The settings hold 7 copies, but the vetoed change did not get through to the printer.
  EXPECT_NE(veto.PrinterObject().CurrentMode().Copies, 7);
  veto.Settings().OnGetPrinterSettings = [](TObject*, bool& cancel, printing::DevMode*) { cancel = true; };
  veto.SetCopies(9);
  veto.Settings().ReadFromPrinter(&veto);
  // The veto works in the other direction too: 9 stays in the settings instead of the printer's
  // own number of copies.
  EXPECT_EQ(veto.Settings().Copies, 9);
}

TEST(BRPrinterTest, PaperAndBinTables) {
  std::string name;
  PaperSizeName(TBRPaperSize::A4, name);
  EXPECT_EQ(name, "A4 210 x 297 mm");
  EXPECT_EQ(PaperSizeName(TBRPaperSize::Default), "Default size");
  EXPECT_EQ(PaperSizeName(TBRPaperSize::Custom), "Custom Size");
  EXPECT_EQ(PaperSizeName(TBRPaperSize::A4Trans), "A4 Transverse 297 z 210 mm");
  EXPECT_EQ(PaperSizeName(TBRPaperSize::Reserved2), "RESERVED--DO NOT USE");
  EXPECT_EQ(PaperSizeName(TBRPaperSize::A3ExtraTrans), "A3 Extra Transverse 445 z 322 mm");
  EXPECT_EQ(PaperCodeOfSize(TBRPaperSize::Custom), 256);
  EXPECT_EQ(PaperCodeOfSize(TBRPaperSize::A3ExtraTrans), 68);
  double w = 0, l = 0;
  EXPECT_TRUE(PaperSizeDimensions(TBRPaperSize::Env9, w, l));
  EXPECT_DOUBLE_EQ(w, 98.43);
  // A custom size has no fixed measures in the table, so the call reports false.
  EXPECT_FALSE(PaperSizeDimensions(TBRPaperSize::Custom, w, l));
  EXPECT_EQ(BinCode(TBRBin::Cassette), 14);
  EXPECT_EQ(BinCode(TBRBin::Auto), 7);
  // Code 1 is the first bin's own, while an unknown code such as 99 falls back to the same bin.
  EXPECT_EQ(BinOfCode(1), TBRBin::First);
  EXPECT_EQ(BinOfCode(14), TBRBin::Cassette);
  EXPECT_EQ(BinOfCode(99), TBRBin::First);
  // Positions count from 1 and 0 means not found: "lo" starts at the fourth letter of "hello".
  EXPECT_EQ(SubstringPos("lo", "hello"), 4);
  EXPECT_EQ(SubstringPos("x", "hello"), 0);
}

TEST(BRPrinterTest, PreviewSeamsAndClosing) {
  TBRPrinter sink;
  int previews = 0;
  sink.OnPreview = [&](TBRPrinter&) { ++previews; };
  sink.Preview();
  sink.PreviewModal();
  EXPECT_EQ(previews, 2);
  // With the event gone, both kinds of preview go to the interface made by the factory.
  sink.OnPreview = nullptr;
  // The window it returns is the one the sink keeps as its standard preview window. The counters
  // live in the test, since the factory hands each object over to the sink.
  struct Preview : IBRPreviewInterface {
    int* modeless;
    int* modal;
    TBRStatusWindow* window;
    TBRStatusWindow* ShowPreview(TBRPrinter&) override { ++*modeless; return window; }
    void ShowPreviewModal(TBRPrinter&) override { ++*modal; }
  };
  int modeless = 0, modal = 0;
  TBRStatusWindow window;
  SetPreviewInterfaceFactory([&] {
    auto p = std::make_unique<Preview>();
    p->modeless = &modeless;
    p->modal = &modal;
    p->window = &window;
    return p;
  });
  sink.Preview();
  sink.PreviewModal();
  EXPECT_EQ(modeless, 1);
  EXPECT_EQ(modal, 1);
  EXPECT_EQ(sink.StandardPreviewWindow(), &window);
  SetPreviewInterfaceFactory(nullptr);

  // Closing the preview of a busy run cancels it, then AfterPreview runs.
  int after = 0;
  sink.AfterPreview = [&](TBRPrinter& s) {
    ++after;
    EXPECT_TRUE(s.Cancelled());
  };
  sink.BeginDocument();
  sink.SetShowingPreview(true);
  TestNotify notify;
  sink.SetNotifyReport(&notify);
  sink.NotifyPreviewClosed();
  EXPECT_EQ(notify.closed, 1);
  EXPECT_EQ(after, 1);
  EXPECT_FALSE(sink.ShowingPreview());
  // The run was cancelled by the closing but is still open, so it is ended here.
  sink.AbortDocument();
  // Without a report to notify only the flag drops.
  TBRPrinter plain;
  plain.SetShowingPreview(true);
  plain.AfterPreview = [&](TBRPrinter&) { ++after; };
  plain.NotifyPreviewClosed();
  EXPECT_FALSE(plain.ShowingPreview());
  EXPECT_EQ(after, 1);
}

TEST(BRPrinterTest, HyperlinksOpenOnlyFilesAndWebPages) {
  std::vector<std::string> opened;
  // Takes the place of the system's opening of links: addresses are recorded, and true reports
  // them as opened.
  SetShellOpenHook([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  TBRPrinter sink;
  // The prefix counts in either case, and a bare path after it is turned into a file URL.
  EXPECT_TRUE(sink.HandleHyperlink("EXT:/tmp/report.txt"));
  EXPECT_TRUE(sink.HandleHyperlink("ext:/tmp/report.txt"));
  EXPECT_TRUE(sink.HandleHyperlink("http://example.com/a?b=1"));
  EXPECT_TRUE(sink.HandleHyperlink("EXT:https://example.com/"));
  EXPECT_FALSE(sink.HandleHyperlink("INT:anything"));
  EXPECT_FALSE(sink.HandleHyperlink("javascript:alert(1)"));
  // The prefix does not let every address through: what follows it is checked for its kind as
  // well.
  EXPECT_FALSE(sink.HandleHyperlink("EXT:ftp://example.com/x"));
  EXPECT_FALSE(sink.HandleHyperlink("EXT:mailto:someone@example.com"));
  EXPECT_FALSE(sink.HandleHyperlink(""));
  // The five refused links must not have reached the hook, and the entries read below must exist.
  ASSERT_EQ(opened.size(), 4u);
  EXPECT_EQ(opened[0], "file:///tmp/report.txt");
  EXPECT_EQ(opened[1], "file:///tmp/report.txt");
  EXPECT_EQ(opened[2], "http://example.com/a?b=1");
  EXPECT_EQ(opened[3], "https://example.com/");
  std::vector<std::string> got;
  RegisterHyperlinkSource("doc:", [&](TBRPrinter& s, const std::string& rest) {
    EXPECT_EQ(&s, &sink);
    got.push_back(rest);
  });
  // INT: is taken off first, then the key "doc:" is matched, and the source gets the remaining
  // "12". The next call shows that the key works without INT: too.
  EXPECT_TRUE(sink.HandleHyperlink("INT:doc:12"));
  EXPECT_TRUE(sink.HandleHyperlink("doc:7"));
  EXPECT_FALSE(sink.HandleHyperlink("INT:Doc:1"));  // keys are case-sensitive
  EXPECT_EQ(got, (std::vector<std::string>{"12", "7"}));
  // Links handled by a registered source do not go on to the system.
  EXPECT_EQ(opened.size(), 4u);
  // Sources and hook are kept outside the sink and refer to this test's local variables, so both
  // have to be removed.
  ClearHyperlinkSources();
  SetShellOpenHook(nullptr);
}

// One thread generates 300 pages while this one fetches pages at random, to show that a page
// counted as available can be read whole while others are still being stored.
TEST(BRPrinterTest, AThreadStoresWhileAnotherFetches) {
  TestOwner owner;
  owner.memoryLimit = 30000;
  TBRPrinter sink(&owner);
  sink.SetCompression(true);
  std::atomic<bool> failed = false;
  std::thread generator([&] {
    try {
      sink.BeginDocument();
      for (int n = 1; n <= 300; ++n) {
        sink.NewPage();
        // Fetched anew after each NewPage, so that the drawing goes to the page just opened.
        printing::TCanvas& c = sink.PageCanvas();
        c.Font().SetName("Liberation Sans");
        c.TextOut(sink.ToDeviceX(100), sink.ToDeviceY(200), "Page " + std::to_string(n));
      }
      sink.EndDocument();
    } catch (...) {
      // An exception leaving the thread's function would end the program. The flag passes it on
      // and also stops the loop below, which would otherwise wait for a run that does not finish.
      failed = true;
    }
  });
  // The fixed seed repeats the random numbers, though not the timing of the two threads.
  std::mt19937 rng(3);
  int fetched = 0;
  // At least 50 pages are fetched even if the generator is done before this thread gets going.
  while (!failed && (sink.State() != TBRPrinterState::PrinterFinished || fetched < 50)) {
    const int available = sink.AvailablePages();
    // Before the first page is stored there is nothing to choose from, and the remainder below
    // would divide by zero.
    if (available == 0) {
      std::this_thread::yield();
      continue;
    }
    // Gives a number from 1 to available: with 7 pages the remainder is 0 to 6 and the page 1 to
    // 7.
    const int n = 1 + static_cast<int>(rng() % static_cast<unsigned>(available));
    auto page = sink.GetPage(n);
    ASSERT_NE(page, nullptr) << n;
    const auto runs = page->TextRuns();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].Text, "Page " + std::to_string(n));
    ++fetched;
  }
  // After the join no other thread touches the sink, so the final counts are settled.
  generator.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(sink.PageCount(), 300);
  EXPECT_EQ(sink.GetPage(300)->TextRuns()[0].Text, "Page 300");
}
