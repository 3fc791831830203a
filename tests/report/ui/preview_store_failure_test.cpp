// A preview whose pages the temporary folder cannot take (here a file-size
// limit): the window says so at once, in a box over it, its page count says
// that the report was cut off there, the report does not say it a second
// time when the window closes, and the part is never printed or saved as
// if it were the whole report.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTableWidget>
#include <QImage>
#include <QTimer>
#include <QToolButton>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../band_rep_fixture.h"
#include "page_fixture.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/printer_list.h"
#include "platform/text.h"
#include "report/ui/br_standard_preview.h"
#include "tests/support/file_size_limit.h"

using reporttest::BandRepFixture;
using reportuitest::PumpUntil;
using testsupport::FileSizeLimit;

namespace {

// A box as it was shown, and whether the preview window was open then.
struct Told {
  std::string text;  // UTF-8, as the user reads it
  bool previewOpen = false;
};

// Records every message box (and what an exception handler shows as one),
// and whether the preview (the one the report opened, by default) was open.
class ToldBoxes {
public:
  explicit ToldBoxes(std::function<QWidget*()> preview = [] { return TBRStandardPreviewInterface::LastWindow(); })
      : hook_([this, preview](const gui::MessageBoxRequest& r) {
          QWidget* w = preview();
          boxes.push_back({text::QStringToUtf8(r.ShownText()), w && w->isVisible()});
          return gui::IDOK;
        }),
        oldHandler_(SetApplicationExceptionHook({})) {
    gui::InstallMessageBoxExceptionHook();
  }
  ~ToldBoxes() { SetApplicationExceptionHook(oldHandler_); }
  std::vector<Told> boxes;

private:
  gui::ScopedMessageBoxHook hook_;
  ExceptionHook oldHandler_;
};

// Where the page store puts its temporary file.
std::string Folder() { return platform::TempFolder(); }

// The words of the failed write, as the report said them before the window
// learnt of them: "Stream-Schreibfehler: <folder>BRP.... <reason>".
void ExpectTheWritesOwnWords(const std::string& text) {
  EXPECT_NE(text.find("Stream-Schreibfehler: " + Folder() + "BRP"), std::string::npos) << text;
  EXPECT_NE(text.find(text::Cp1252ToUtf8(platform::SystemErrorReason(EFBIG))), std::string::npos) << text;
}

int PdfPages(const std::string& pdf) {
  const QString info = QString::fromStdString(reportuitest::RunCommand("pdfinfo '" + pdf + "'"));
  const QRegularExpressionMatch m = QRegularExpression("Pages:\\s+(\\d+)\\n").match(info);
  return m.hasMatch() ? m.captured(1).toInt() : -1;
}

class PreviewStoreFailure : public ::testing::Test, public BandRepFixture {
protected:
  void SetUp() override {
    RegisterReportWindows();
    BRFileLoadedFlag() = false;
  }
};

// Both ways a report previews: generating on a worker while the window shows
// the pages (the report window's and the designer's "Vorschau"), and
// generating on the GUI thread under an open window. Printing from the
// window runs the report again straight to the printer, which needs no
// stored page: the whole report is printed.
TEST_F(PreviewStoreFailure, TheWindowSaysAtOnceWhereThePagesEndAndTheReportDoesNotSayItAgain) {
  BuildCustomerReport(*this, 120);  // two records a page: 60 pages
  report_->ReportTitle = "Cut list";
  report_->PrinterSettings.PrinterIndex = printing::PrinterList::IndexOf(printing::kVirtualPrinterName);
  report_->PrinterSettings.MemoryLimit = 1;  // the pages go to a temporary file from the first on
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  const int whole = report_->PageSink()->PageCount();
  ASSERT_EQ(whole, 60);
  // Room for about a third of the pages.
  const auto room = static_cast<rlim_t>(report_->PageSink()->PageList().Stream()->Size() / 3);

  struct Road {
    const char* name;
    std::function<void(TCustomBandRep&)> preview;
  };
  const Road roads[] = {{"on a worker", [](TCustomBandRep& r) { r.PreviewModal(); }},
                        {"on the GUI thread", [](TCustomBandRep& r) { r.PreviewReport(); }}};
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    ToldBoxes told;
    std::optional<FileSizeLimit> limit(std::in_place, room);
    bool checked = false;
    std::string pdf;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
      QPointer<TBRStandardPreview> w = TBRStandardPreviewInterface::LastWindow();
      // The run is over: its pages are finished and the report is idle.
      if (!w || !w->isVisible() || !w->Printer() || w->Printer()->State() != TBRPrinterState::PrinterFinished ||
          !report_->Idle())
        return;
      driver.stop();
      checked = true;
      // What the run posted before it ended reaches the window first.
      QCoreApplication::sendPostedEvents();
      // While the window is open: one box, over it.
      EXPECT_EQ(told.boxes.size(), 1u);
      TBRPrinter* sink = w->Printer();
      ASSERT_NE(sink, nullptr);
      const int stored = sink->PageCount();
      EXPECT_GT(stored, 5);
      EXPECT_LT(stored, whole);
      EXPECT_EQ(w->StatusPanel(1)->text(), QString("Page 1 of %1 (unvollst\u00E4ndig)").arg(stored));
      EXPECT_EQ(text::QStringToUtf8(w->StatusPanel(2)->text()),
                "Report abgebrochen nach Seite " + std::to_string(stored) + ": weitere Seiten lie\u00DFen sich in " +
                    Folder() + " nicht speichern.");
      // The panel shows its whole text.
      EXPECT_GE(w->StatusPanel(1)->width(),
                w->StatusPanel(1)->fontMetrics().horizontalAdvance(w->StatusPanel(1)->text()));
      EXPECT_EQ(w->ThumbGrid()->rowCount(), stored);
      w->Button("LastPage")->click();
      EXPECT_EQ(w->StatusPanel(1)->text(), QString("Page %1 of %1 (unvollst\u00E4ndig)").arg(stored));
      EXPECT_TRUE(w->Preview()->Image()->HasPage());
      QImage shot;
      if (std::getenv("TELVANTO_GRAB_DIR")) {
        w->resize(900, 700);
        QCoreApplication::processEvents();
        shot = w->grab().toImage();
      }
      // Room again: the print runs the report anew, whole.
      limit.reset();
      // (saved only now: the limit would cut the picture's file short)
      if (!shot.isNull())
        shot.save(QString(std::getenv("TELVANTO_GRAB_DIR")) + "/preview_store_failed_" + QString::number(&road - roads) +
                  ".png");
      w->Button("Print")->click();
      const QString prefix = "Als PDF gespeichert: ";
      EXPECT_TRUE(PumpUntil([&] { return w && w->StatusPanel(2)->text().startsWith(prefix); }, 20000));
      if (w) pdf = text::QStringToUtf8(w->StatusPanel(2)->text().mid(prefix.size()));
      if (w) w->close();
    });
    driver.start(10);
    std::string thrown;
    try {
      road.preview(*report_);
    } catch (const std::exception& e) {
      thrown = ExceptionTextUtf8(e);
    }
    driver.stop();
    limit.reset();
    if (QPointer<TBRStandardPreview> left = TBRStandardPreviewInterface::LastWindow()) {
      left->close();
      PumpUntil([&] { return left.isNull(); }, 2000);
    }
    EXPECT_TRUE(checked);
    EXPECT_EQ(thrown, "");
    ASSERT_EQ(told.boxes.size(), 1u);
    EXPECT_TRUE(told.boxes[0].previewOpen);
    const std::string& text = told.boxes[0].text;
    EXPECT_EQ(text.rfind("Die Seiten des Reports k\u00F6nnen im tempor\u00E4ren Ordner " + Folder() +
                             " nicht gespeichert werden.\n",
                         0),
              0u)
        << text;
    ExpectTheWritesOwnWords(text);
    EXPECT_NE(text.find(" abgebrochen: nur diese Seiten sind zu sehen, nicht der ganze Report."), std::string::npos)
        << text;
    EXPECT_NE(text.find("Schaffen Sie Platz im Ordner " + Folder()), std::string::npos) << text;
    ASSERT_FALSE(pdf.empty());
    EXPECT_EQ(PdfPages(pdf), whole) << pdf;
    EXPECT_EQ(report_->PageSink(), nullptr);
    EXPECT_TRUE(report_->Idle());
  }
}

// Stored pages that end early are the only pages the window has when no
// report can run again: printing and saving them is refused with the reason,
// before a file name is asked for, and no PDF is made.
TEST(PreviewStoreFailureSink, StoredPagesThatEndEarlyAreNeitherPrintedNorSaved) {
  TBRPrinter sink;
  sink.Title = "Stored part";
  sink.Settings().MemoryLimit = 1;
  sink.BeginDocument();
  std::atomic<bool> ended = false;
  std::thread worker([&] {
    try {
      for (int n = 1; n <= 20; ++n) {
        // Pages 1 to 4 are stored; page 5 finds no room.
        std::optional<FileSizeLimit> full;
        if (n == 6) full.emplace(static_cast<rlim_t>(sink.PageList().Stream()->Size()));
        sink.NewPage();
        reportuitest::DrawPage(sink, {"Stored page " + std::to_string(n)});
      }
      sink.EndDocument();
    } catch (const std::exception&) {
      // As the report's run ends when a page fails.
      sink.EndDocument();
    }
    ended = true;
  });
  QPointer<TBRStandardPreview> window;
  ToldBoxes told([&]() -> QWidget* { return window.data(); });
  window = new TBRStandardPreview(nullptr, &sink);
  window->show();
  EXPECT_TRUE(PumpUntil([&] { return ended && window->Button("Print")->isEnabled(); }));
  worker.join();
  reportuitest::Pump();
  ASSERT_EQ(told.boxes.size(), 1u);
  EXPECT_TRUE(told.boxes[0].previewOpen);
  ExpectTheWritesOwnWords(told.boxes[0].text);
  EXPECT_EQ(window->StatusPanel(1)->text(), QString("Page 1 of 4 (unvollst\u00E4ndig)"));

  const std::string pdf = reportuitest::PdfDir() + "/" + sink.Title + ".pdf";
  std::filesystem::remove(pdf);
  int asked = 0;
  gui::ScopedFileDialogHook names([&](const gui::FileDialogRequest&) {
    ++asked;
    return gui::FileDialogResult{true, reportuitest::TempDir() + "/stored-part.BRP", 1, false};
  });
  window->Button("Print")->click();
  window->Button("SaveReport")->click();
  reportuitest::Pump();
  ASSERT_EQ(told.boxes.size(), 3u);
  const std::string refusal = "Der Report ist unvollst\u00E4ndig: nach Seite 4 konnten im tempor\u00E4ren Ordner " +
                              Folder() + " keine Seiten mehr gespeichert werden. Die Seiten werden nicht ";
  EXPECT_EQ(told.boxes[1].text.rfind(refusal + "gedruckt, damit kein Teil als ganzer Report ausgegeben wird.", 0), 0u)
      << told.boxes[1].text;
  EXPECT_EQ(told.boxes[2].text.rfind(refusal + "gespeichert", 0), 0u) << told.boxes[2].text;
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(std::filesystem::exists(pdf));
  EXPECT_FALSE(std::filesystem::exists(reportuitest::TempDir() + "/stored-part.BRP"));
  window->close();
  PumpUntil([&] { return window.isNull(); }, 2000);
}

}  // namespace
