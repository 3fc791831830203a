// The banded report shown in the standard preview: the window takes the
// report's title and orientation, its printer setup is the report's print
// dialog, and a threaded run shows its pages while it generates.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QFile>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "../band_rep_fixture.h"
#include "page_fixture.h"
#include "platform/printing/printer_list.h"
#include "report/ui/br_print_dialog.h"
#include "report/ui/br_report_preview_link.h"
#include "report/ui/br_standard_preview.h"
#include "tests/support/wait_scale.h"

using reporttest::BandRepFixture;
using reportuitest::PumpUntil;
using reportuitest::ScopedRunner;

namespace {

// Runs `body` once the report's preview window shows a page (polling, since
// the window opens only after the entry point has started); a window that
// never shows one is closed after 20 s so that the run cannot hang.
class WhenPreviewShown {
public:
  // ended: the report's run is over (not only its pages finished).
  WhenPreviewShown(std::function<void(TBRStandardPreview&)> body, std::function<bool()> ended)
      : body_(std::move(body)), ended_(std::move(ended)) {
    clock_.start();
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
    timer_.start(10);
  }
  bool Ran() const { return ran_; }

private:
  void Tick() {
    TBRStandardPreview* w = TBRStandardPreviewInterface::LastWindow();
    if (clock_.elapsed() > 20000) {
      timer_.stop();
      ADD_FAILURE() << "the preview showed no page";
      if (w) w->close();
      return;
    }
    if (!w || !w->Preview()->Image()->HasPage()) return;
    if (ended_ && !ended_()) return;
    timer_.stop();
    QPointer<TBRStandardPreview> guard(w);
    ran_ = true;
    body_(*w);
    if (guard) guard->close();
  }
  std::function<void(TBRStandardPreview&)> body_;
  QTimer timer_;
  QElapsedTimer clock_;
  std::function<bool()> ended_;
  bool ran_ = false;
};

// Ink: any pixel inside the rectangle that is neither white nor the
// background of the preview.
int DarkPixels(const QImage& img) {
  int n = 0;
  for (int y = 0; y < img.height(); y += 2)
    for (int x = 0; x < img.width(); x += 2)
      if (qGray(img.pixel(x, y)) < 80) ++n;
  return n;
}

class ReportPreviewLink : public ::testing::Test, public BandRepFixture {
protected:
  void SetUp() override {
    RegisterReportWindows();
    BRFileLoadedFlag() = false;
  }

  // Runs `check` on the standard preview PreviewReport opens, then closes it.
  static void Preview(TCustomBandRep& report, const std::function<void(TBRStandardPreview&)>& check) {
    WhenPreviewShown shown(check, [&report] { return report.Idle(); });
    report.PreviewReport();
    EXPECT_TRUE(shown.Ran());
    EXPECT_EQ(report.PageSink(), nullptr);
  }
};

TEST_F(ReportPreviewLink, PreviewReportShowsTheReportInTheStandardPreview) {
  BuildCustomerReport(*this, 6);
  Preview(*report_, [](TBRStandardPreview& w) {
    EXPECT_EQ(w.windowTitle(), "Report Preview : Customer list");
    EXPECT_EQ(w.StatusPanel(1)->text(), "Page 1 of 3");
    EXPECT_EQ(w.StatusPanel(2)->text(), "Customer list");
    EXPECT_EQ(w.ThumbGrid()->rowCount(), 3);
    EXPECT_TRUE(w.Button("Print")->isEnabled());
    w.resize(900, 700);
    QCoreApplication::processEvents();
    const QImage shot = w.grab().toImage();
    const char* out = std::getenv("TELVANTO_GRAB_DIR");
    if (out) shot.save(QString(out) + "/report_preview.png");
    // The page image holds the first record's text.
    const QImage page = w.Preview()->Image()->grab().toImage();
    EXPECT_GT(DarkPixels(page), 20);
    w.Button("LastPage")->click();
    EXPECT_EQ(w.StatusPanel(1)->text(), "Page 3 of 3");
  });
}

TEST_F(ReportPreviewLink, LandscapeReportTurnsThePreview) {
  BuildCustomerReport(*this, 2, 600);
  report_->Page.SetOrientation(TBROrientation::poLandscape);
  Preview(*report_, [](TBRStandardPreview& w) { EXPECT_EQ(w.Printer()->Orientation(), TBROrientation::poLandscape); });
}

// The threaded preview of a landscape report: the sink has every setting
// before the worker starts (the run's first event sees them), and the pages
// break as in a direct run, page by page.
TEST_F(ReportPreviewLink, ThreadedLandscapePreviewBreaksPagesAsADirectRun) {
  struct Pages {
    std::vector<std::string> text;
    std::vector<std::pair<int, int>> size;
  };
  auto read = [](TBRPrinter& sink, Pages& pages) {
    for (int n = 1; n <= sink.PageCount(); ++n) {
      pages.text.push_back(reporttest::PageText(sink, n, "|"));
      auto page = sink.GetPage(n);
      pages.size.emplace_back(page ? page->Width() : 0, page ? page->Height() : 0);
    }
  };
  Pages direct;
  {
    BandRepFixture f;
    BuildCustomerReport(f, 40, 300);
    f.report_->Page.SetOrientation(TBROrientation::poLandscape);
    f.report_->PrepareReport();
    ASSERT_NE(f.report_->PageSink(), nullptr);
    read(*f.report_->PageSink(), direct);
  }
  ASSERT_GT(direct.text.size(), 1u);
  ASSERT_GT(direct.size.front().first, direct.size.front().second);  // landscape pages
  BuildCustomerReport(*this, 40, 300);
  report_->Page.SetOrientation(TBROrientation::poLandscape);
  TBROrientation atStart = TBROrientation::poPortrait;
  std::string titleAtStart;
  report_->BeforePrint = [&](TCustomBandRep* r, bool&) {
    atStart = r->PageSink()->Orientation();
    titleAtStart = r->PageSink()->Title;
  };
  Pages threaded;
  auto finished = [] {
    TBRStandardPreview* w = TBRStandardPreviewInterface::LastWindow();
    return w && w->Printer() && w->Printer()->State() == TBRPrinterState::PrinterFinished &&
           w->Printer()->AvailablePages() >= w->Printer()->PageCount();
  };
  WhenPreviewShown shown([&](TBRStandardPreview& w) { read(*w.Printer(), threaded); }, finished);
  report_->PreviewModal();
  EXPECT_TRUE(shown.Ran());
  EXPECT_EQ(atStart, TBROrientation::poLandscape);
  EXPECT_EQ(titleAtStart, "Customer list");
  EXPECT_EQ(threaded.text, direct.text);
  EXPECT_EQ(threaded.size, direct.size);
}

TEST_F(ReportPreviewLink, PrintSetupBeforeARunUsesTheOpenRange) {
  BuildCustomerReport(*this, 2);
  report_->PrinterSettings.Copies = 3;
  TBRPrintDialogRequest seen;
  {
    ScopedRunner runner([&](const TBRPrintDialogRequest& rq) {
      seen = rq;
      return TBRPrintDialogResult{};
    });
    EXPECT_FALSE(RunPrinterSetup(*report_));
  }
  EXPECT_EQ(report_->Tag(), 1);
  EXPECT_EQ(seen.minPage, 0);
  EXPECT_EQ(seen.maxPage, 9999);
  EXPECT_EQ(seen.copies, 3);
  EXPECT_TRUE(seen.options.Contains(TPrintDialogOption::poPageNums));
  EXPECT_TRUE(seen.options.Contains(TPrintDialogOption::poWarning));
  EXPECT_FALSE(seen.options.Contains(TPrintDialogOption::poPrintToFile));
  EXPECT_EQ(report_->PrinterSettings.Copies, 3);
}

// The preview's PrintSetup after a finished run: the range is the report's
// pages, the choices reach the sink, and the report keeps them unless a
// stored file was loaded.
TEST_F(ReportPreviewLink, PrintSetupFromThePreviewReachesSinkAndReport) {
  struct Case {
    bool fileLoaded;
    int binCode;
    TBRBin bin;
  };
  for (const Case c : {Case{false, 256 + 3, TBRBin::Middle}, Case{false, 14, TBRBin::Cassette},
                       Case{true, 256 + 1, TBRBin::First}}) {
    SCOPED_TRACE(c.binCode);
    BandRepFixture f;
    TBandRep* report = f.report_;
    BuildCustomerReport(f, 6);
    report->PrinterSettings.Copies = 1;
    TBRPrintDialogRequest seen;
    ScopedRunner runner([&](const TBRPrintDialogRequest& rq) {
      seen = rq;
      TBRPrintDialogResult r;
      r.ok = true;
      r.printerIndex = rq.printerIndex;
      r.devMode = rq.devMode;
      r.devMode.DefaultSource = static_cast<std::int16_t>(c.binCode);
      r.printRange = TPrintRange::prPageNums;
      r.fromPage = 2;
      r.toPage = 3;
      r.copies = 2;
      return r;
    });
    int sinkFirst = -1, sinkLast = -1, sinkCopies = -1;
    TBRBin sinkBin = TBRBin::Auto;
    Preview(*report, [&](TBRStandardPreview& w) {
      BRFileLoadedFlag() = c.fileLoaded;
      ASSERT_TRUE(w.Button("PrintSetup")->isEnabled());
      w.Button("PrintSetup")->click();
      sinkFirst = w.Printer()->FirstPage;
      sinkLast = w.Printer()->LastPage;
      sinkCopies = w.Printer()->Settings().Copies;
      sinkBin = w.Printer()->Settings().OutputBin;
    });
    EXPECT_EQ(seen.minPage, 1);
    EXPECT_EQ(seen.maxPage, 3);
    EXPECT_EQ(seen.fromPage, 1);
    EXPECT_EQ(seen.toPage, 3);
    EXPECT_EQ(report->Tag(), 0);
    EXPECT_EQ(sinkFirst, 2);
    EXPECT_EQ(sinkLast, 3);
    EXPECT_EQ(sinkCopies, 2);
    EXPECT_EQ(sinkBin, c.bin);
    EXPECT_EQ(report->PrinterSettings.Copies, 2);  // taken back by the dialog itself
    if (c.fileLoaded) {
      EXPECT_EQ(report->PrinterSettings.FirstPage, 0);
      EXPECT_EQ(report->PrinterSettings.OutputBin, TBRBin::Auto);
    } else {
      EXPECT_EQ(report->PrinterSettings.FirstPage, 2);
      EXPECT_EQ(report->PrinterSettings.LastPage, 3);
      EXPECT_EQ(report->PrinterSettings.OutputBin, c.bin);
      EXPECT_EQ(report->PrinterSettings.CustomBinCode, c.binCode);
    }
  }
}

// Print in the preview: the report runs again (BeforePrint once more) while
// no stored file was loaded since the report was made, else the stored pages
// print; both reach the virtual printer with all three pages.
TEST_F(ReportPreviewLink, PrintRunsTheReportAgainUnlessAStoredFileWasLoaded) {
  for (const bool fileLoaded : {false, true}) {
    SCOPED_TRACE(fileLoaded);
    BandRepFixture f;
    BuildCustomerReport(f, 6);
    const std::string title = fileLoaded ? "Link stored print" : "Link report print";
    f.report_->ReportTitle = title;
    f.report_->PrinterSettings.PrinterIndex = printing::PrinterList::IndexOf(printing::kVirtualPrinterName);
    int runs = 0;
    f.report_->BeforePrint = [&](TCustomBandRep*, bool&) { ++runs; };
    const std::string pdf = reportuitest::PdfDir() + "/" + title + ".pdf";
    QFile::remove(QString::fromStdString(pdf));
    Preview(*f.report_, [&](TBRStandardPreview& w) {
      EXPECT_EQ(runs, 1);
      BRFileLoadedFlag() = fileLoaded;
      w.Button("Print")->click();
      PumpUntil([&] { return QFile::exists(QString::fromStdString(pdf)); }, 5000);
    });
    EXPECT_EQ(runs, fileLoaded ? 1 : 2);
    ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
    const std::string info = reportuitest::RunCommand("pdfinfo '" + pdf + "'");
    EXPECT_TRUE(QString::fromStdString(info).contains(QRegularExpression("Pages:\\s+3\\n"))) << info;
  }
}

// The progress panel shows the run's percentage while it runs and is clear
// once it has ended: stopped at 40 % or finished, on the worker (the report
// window's preview) or on the GUI thread (the designer's), or finished
// without a data set to count; the window still open over its pages.
TEST_F(ReportPreviewLink, ProgressPanelIsClearedWhenTheRunEnds) {
  struct Case {
    const char* what;
    bool threaded;
    bool stop;
    bool counted;  // a data set the progress counts
  };
  const Case cases[] = {{"threaded, stopped", true, true, true},
                        {"threaded, finished", true, false, true},
                        {"direct, stopped", false, true, true},
                        {"direct, finished", false, false, true},
                        {"direct, finished, nothing counted", false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BandRepFixture f;
    TBandRep* report = f.report_;
    // 200 records, 20 a page: 10 pages; the run stops on page 4 (40 %).
    BuildCustomerReport(f, 200, 130);
    if (!c.counted) report->SetDataSet(nullptr);
    std::atomic<bool> windowUp = false, paged = false;
    QString running;
    report->OnEndPage = [&](TCustomBandRep* r) {
      while (!windowUp && !r->RunCancelled()) {
        if (!c.threaded) QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      paged = true;
      // Slow enough that the window sees the run's percentages, also in a
      // sanitizer build, whose GUI thread is as slow as the run.
      if (c.threaded) std::this_thread::sleep_for(testsupport::ScaledWait(std::chrono::milliseconds(30)));
      if (c.stop && r->PageNumber() == 4) r->CancelRun();
      if (!c.threaded && r->PageNumber() == 4) {
        QCoreApplication::processEvents();
        if (TBRStandardPreview* w = TBRStandardPreviewInterface::LastWindow()) running = w->StatusPanel(0)->text();
      }
    };
    QString ended;
    bool closedOver = false;
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&timer, &QTimer::timeout, [&] {
      TBRStandardPreview* w = TBRStandardPreviewInterface::LastWindow();
      if (!w) return;
      if (!windowUp) {
        windowUp = true;
        return;
      }
      const QString shown = w->StatusPanel(0)->text();
      // Over: the run has begun and ended (a direct run's window is up before it begins).
      const bool over = paged && report->Idle();
      if (c.threaded && !over && shown.endsWith('%') && shown != "0%") running = shown;
      if (!over && clock.elapsed() < 20000) return;
      QCoreApplication::processEvents();
      ended = w->StatusPanel(0)->text();
      if (const char* out = std::getenv("TELVANTO_GRAB_DIR"))
        w->grab().save(QString(out) + "/progress_" + QString(c.what).replace(", ", "_").replace(' ', '_') + ".png");
      closedOver = true;
      timer.stop();
      w->close();
    });
    timer.start(5);
    if (c.threaded)
      report->PreviewModal();
    else
      report->PreviewReport();
    // The direct run returns at once when stopped; its window stays until closed.
    PumpUntil([&] { return closedOver; }, 20000);
    EXPECT_TRUE(closedOver);
    if (c.counted) {
      EXPECT_TRUE(running.endsWith('%') && running != "0%") << running.toStdString();
      // The last percentage seen before the stop.
      if (c.stop) {
        EXPECT_GE(running.chopped(1).toInt(), 25) << running.toStdString();
        EXPECT_LE(running.chopped(1).toInt(), 45) << running.toStdString();
      }
    }
    EXPECT_EQ(ended.toStdString(), "");
    EXPECT_EQ(report->Cancelled(), c.stop);
    PumpUntil([] { return TBRStandardPreviewInterface::LastWindow() == nullptr; }, 2000);
  }
}

// 2,000 records generated on the worker while the standard preview shows
// them; the window is closed at about half of the run. Once in the normal
// run; TELVANTO_PREVIEW_REPEAT asks for more (the sanitizer build runs 20).
TEST_F(ReportPreviewLink, ThreadedPreviewShowsPagesWhileGeneratingAndCloseCancels) {
  int repeat = 1;
  if (const char* r = std::getenv("TELVANTO_PREVIEW_REPEAT")) repeat = std::max(1, std::atoi(r));
  for (int round = 0; round < repeat; ++round) {
    SCOPED_TRACE(round);
    BandRepFixture f;
    TBandRep* report = f.report_;
    BuildCustomerReport(f, 2000, 200);
    int afterPreview = 0;
    report->OnAfterPreview = [&](TObject*) { ++afterPreview; };
    // The worker waits at page 10 until the window is up and at page 80
    // until the window is closed, so that the window meets a run going on and
    // closes it near half however slowly either thread is scheduled (the
    // sanitizer build, a loaded machine). A cancelled run goes on at once.
    std::atomic<bool> windowUp = false, closing = false;
    std::atomic<int> endedPages = 0;
    report->OnEndPage = [&](TCustomBandRep* r) {
      const auto holdUntil = [&](const std::atomic<bool>& go) {
        while (!go && !r->RunCancelled()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      };
      const int page = ++endedPages;
      if (page == 10) holdUntil(windowUp);
      if (page == 80) holdUntil(closing);
    };
    bool pageBeforeEnd = false, thumbsGrew = false, closedEarly = false;
    int total = 0;
    WhenPreviewShown shown([&](TBRStandardPreview& window) {
      QPointer<TBRStandardPreview> w(&window);
      pageBeforeEnd = w->Preview()->Image()->HasPage() && w->Printer()->State() == TBRPrinterState::PrinterBusy;
      EXPECT_GT(DarkPixels(w->Preview()->Image()->grab().toImage()), 20);
      const int early = w->ThumbGrid()->rowCount();
      windowUp = true;
      thumbsGrew = PumpUntil([&] { return !w || w->ThumbGrid()->rowCount() > early + 5; });
      // 2,000 records at 13 a page: about 154 pages; close near half.
      PumpUntil([&] { return !w || w->ThumbGrid()->rowCount() >= 77; });
      if (!w) return;
      total = w->ThumbGrid()->rowCount();
      closedEarly = w->Printer()->State() == TBRPrinterState::PrinterBusy;
      w->close();
      closing = true;
    }, nullptr);
    report->PreviewModal();
    EXPECT_TRUE(shown.Ran());
    EXPECT_TRUE(pageBeforeEnd);
    EXPECT_TRUE(thumbsGrew);
    EXPECT_GE(total, 77);
    EXPECT_TRUE(closedEarly);
    EXPECT_TRUE(report->Cancelled());
    EXPECT_TRUE(report->Idle());
    EXPECT_EQ(report->PageSink(), nullptr);
    EXPECT_EQ(afterPreview, 1);
  }
}

}  // namespace
