// The report's preview-window properties: their values at creation, how they
// are stored, and the standard preview opening as they say.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <functional>

#include "../band_rep_fixture.h"
#include "tests/platform/component/text_form.h"
#include "page_fixture.h"
#include "platform/component/class_info.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/printer_list.h"
#include "report/ui/br_standard_preview.h"

using reporttest::BandRepFixture;
using componenttest::FromTextForm;
using componenttest::TextForm;

namespace {

// A plain substring search, not a match on whole lines. A bare property name therefore finds the
// property at whatever value it was stored with, while "Name = value" also pins the value's
// beginning: "Zoom = 15" would be found in "Zoom = 150".
bool Has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

TEST(ReportPreviewProperties, ValuesAtCreation) {
  TBandRep report(nullptr);
  EXPECT_EQ(report.PrevFormStyle, TFormStyle::fsNormal);
  EXPECT_EQ(report.PreviewInitialState, TWindowState::wsNormal);
  EXPECT_EQ(report.PreviewWidth(), 500);
  EXPECT_EQ(report.PreviewHeight(), 500);
  EXPECT_TRUE(report.PrevShowThumbs);
  EXPECT_TRUE(report.PrevShowSearch);
  EXPECT_EQ(report.PrevInitialZoom, TBRZoomState::brZoomToFit);
  EXPECT_EQ(report.Zoom(), 100);
}

// Width and height of 0 or less read as 500; Zoom takes 1..300 only.
TEST(ReportPreviewProperties, SizeAndZoomRules) {
  TBandRep report(nullptr);
  struct Size {
    int set, read;
  };
  // All cases run on one report, so each starts from the size the case before it left. Setting 0
  // after 640 must read 500, not 640: a size out of range replaces the earlier one instead of
  // being ignored. 1 is the smallest size that is kept.
  for (const Size s : {Size{640, 640}, Size{0, 500}, Size{-3, 500}, Size{1, 1}}) {
    report.SetPreviewWidth(s.set);
    report.SetPreviewHeight(s.set);
    EXPECT_EQ(report.PreviewWidth(), s.read) << s.set;
    EXPECT_EQ(report.PreviewHeight(), s.read) << s.set;
  }
  struct Zoom {
    int set, read;
  };
  // The order matters: 150 comes first so that 0, 301 and -5 can be seen to leave it standing.
  // Unlike the sizes, a zoom out of range changes nothing. 1 and 300 are the ends of the accepted
  // range.
  for (const Zoom z : {Zoom{150, 150}, Zoom{0, 150}, Zoom{301, 150}, Zoom{-5, 150}, Zoom{1, 1}, Zoom{300, 300}}) {
    report.WriteZoom(z.set);
    EXPECT_EQ(report.Zoom(), z.read) << z.set;
  }
}

// Width, height and the two panels are not stored at their defaults; style,
// state, initial zoom and the zoom always are. Everything reads back.
TEST(ReportPreviewProperties, StoredRulesAndReadBack) {
  {
    auto root = std::make_unique<TComponent>(nullptr);
    auto* report = new TBandRep(root.get());
    report->SetName("BandRep1");
    const std::string text = TextForm(report);
    EXPECT_TRUE(Has(text, "PrevFormStyle = fsNormal")) << text;
    EXPECT_TRUE(Has(text, "PreviewInitialState = wsNormal")) << text;
    EXPECT_TRUE(Has(text, "PrevInitialZoom = brZoomToFit")) << text;
    EXPECT_TRUE(Has(text, "Zoom = 100")) << text;
    // Only the names are searched for, so a property written with any value at all fails the
    // check.
    for (const char* absent : {"PreviewWidth", "PreviewHeight", "PrevShowThumbs", "PrevShowSearch"})
      EXPECT_FALSE(Has(text, absent)) << absent << "\n" << text;
    // 0 reads as 500 and so is not stored either.
    report->SetPreviewWidth(0);
    EXPECT_FALSE(Has(TextForm(report), "PreviewWidth"));
  }
  auto root = std::make_unique<TComponent>(nullptr);
  auto* report = new TBandRep(root.get());
  report->SetName("BandRep1");
  // Every value set here differs from the one at creation. A property that was lost on the way
  // through the text would come back with its creation value and be noticed below.
  report->PrevFormStyle = TFormStyle::fsStayOnTop;
  report->PreviewInitialState = TWindowState::wsMaximized;
  report->SetPreviewWidth(640);
  report->SetPreviewHeight(480);
  report->PrevShowThumbs = false;
  report->PrevShowSearch = false;
  report->PrevInitialZoom = TBRZoomState::brZoomOther;
  report->WriteZoom(150);
  const std::string text = TextForm(report);
  for (const char* line : {"PrevFormStyle = fsStayOnTop", "PreviewInitialState = wsMaximized", "PreviewWidth = 640",
                           "PreviewHeight = 480", "PrevShowThumbs = False", "PrevShowSearch = False",
                           "PrevInitialZoom = brZoomOther", "Zoom = 150"})
    EXPECT_TRUE(Has(text, line)) << line << "\n" << text;
  std::unique_ptr<TComponent> loaded = FromTextForm(text);
  auto* copy = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PrevFormStyle, TFormStyle::fsStayOnTop);
  EXPECT_EQ(copy->PreviewInitialState, TWindowState::wsMaximized);
  EXPECT_EQ(copy->PreviewWidth(), 640);
  EXPECT_EQ(copy->PreviewHeight(), 480);
  EXPECT_FALSE(copy->PrevShowThumbs);
  EXPECT_FALSE(copy->PrevShowSearch);
  EXPECT_EQ(copy->PrevInitialZoom, TBRZoomState::brZoomOther);
  EXPECT_EQ(copy->Zoom(), 150);
}

// A stored width of 0 or less reads as 500.
TEST(ReportPreviewProperties, StoredNonPositiveSizeReadsAs500) {
  auto root = std::make_unique<TComponent>(nullptr);
  auto* report = new TBandRep(root.get());
  report->SetName("BandRep1");
  report->SetPreviewWidth(640);
  report->SetPreviewHeight(480);
  // SetPreviewWidth(0) leaves the property out of the text, so a stored size of 0 or less cannot
  // be had from the setters. The text is written with 640 and 480 first, which puts both lines in
  // it, and the numbers are then exchanged by hand.
  std::string text = TextForm(report);
  for (auto [from, to] : {std::pair<std::string, std::string>{"PreviewWidth = 640", "PreviewWidth = 0"},
                          {"PreviewHeight = 480", "PreviewHeight = -20"}}) {
    const auto at = text.find(from);
    // Stops the test if the line is not there, since replacing at npos would throw.
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), to);
  }
  std::unique_ptr<TComponent> loaded = FromTextForm(text);
  auto* copy = dynamic_cast<TBandRep*>(loaded.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->PreviewWidth(), 500);
  EXPECT_EQ(copy->PreviewHeight(), 500);
}

class ReportPreviewWindow : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterReportWindows();
    // The flag outlives a single test, and it decides whether Print runs the report again or
    // prints stored pages. It is reset so that a value set by an earlier test cannot change the
    // outcome here.
    BRFileLoadedFlag() = false;
  }
};

// The standard preview over a report's prepared pages opens with the
// report's style, state, size, panels and zoom.
TEST_F(ReportPreviewWindow, OpensAsTheReportSays) {
  // One opening of the window: set changes the report before its pages are prepared, and check
  // looks at the window once it is on screen.
  struct Case {
    const char* name;
    std::function<void(TBandRep&)> set;
    std::function<void(TBRStandardPreview&)> check;
  };
  // Joins the captions in tab order, so that one comparison covers the number of tabs, their order
  // and their texts.
  auto tabTexts = [](TBRStandardPreview& w) {
    QStringList t;
    for (int i = 0; i < w.Tabs()->count(); ++i) t << w.Tabs()->tabText(i);
    return t.join(",");
  };
  const Case cases[] = {
      {"defaults", [](TBandRep&) {},
       [&](TBRStandardPreview& w) {
         EXPECT_FALSE(w.isMaximized());
         EXPECT_EQ(w.size(), QSize(500, 500));
         EXPECT_FALSE(w.windowFlags() & Qt::WindowStaysOnTopHint);
         EXPECT_TRUE(w.Tabs()->isVisible());
         EXPECT_EQ(tabTexts(w), "ThumbNails,Search Results");
         EXPECT_TRUE(w.Button("FindButton")->isVisible());
         EXPECT_EQ(w.Preview()->ZoomState(), TBRZoomState::brZoomToFit);
         EXPECT_TRUE(w.Button("ZoomFit")->isChecked());
       }},
      {"sized, on top, zoom to width",
       [](TBandRep& r) {
         r.SetPreviewWidth(700);
         r.SetPreviewHeight(640);
         r.PrevFormStyle = TFormStyle::fsStayOnTop;
         r.PrevInitialZoom = TBRZoomState::brZoomToWidth;
       },
       [&](TBRStandardPreview& w) {
         EXPECT_EQ(w.size(), QSize(700, 640));
         EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
         EXPECT_EQ(w.Preview()->ZoomState(), TBRZoomState::brZoomToWidth);
         EXPECT_TRUE(w.Button("ZoomToWidth")->isChecked());
       }},
      {"maximised, no panels",
       [](TBandRep& r) {
         r.PreviewInitialState = TWindowState::wsMaximized;
         r.PrevShowThumbs = false;
         r.PrevShowSearch = false;
       },
       [&](TBRStandardPreview& w) {
         EXPECT_TRUE(w.isMaximized());
         // With both panels off the whole tab area goes; the next two cases show that either panel
         // alone keeps it.
         EXPECT_FALSE(w.Tabs()->isVisible());
         EXPECT_FALSE(w.Button("FindButton")->isVisible());
       }},
      {"search only",
       [](TBandRep& r) { r.PrevShowThumbs = false; },
       [&](TBRStandardPreview& w) {
         EXPECT_TRUE(w.Tabs()->isVisible());
         EXPECT_EQ(tabTexts(w), "Search Results");
         EXPECT_TRUE(w.Button("FindButton")->isVisible());
       }},
      {"thumbnails only",
       [](TBandRep& r) { r.PrevShowSearch = false; },
       [&](TBRStandardPreview& w) {
         EXPECT_EQ(tabTexts(w), "ThumbNails");
         EXPECT_FALSE(w.Button("FindButton")->isVisible());
       }},
      {"zoom of its own",
       [](TBandRep& r) {
         r.PrevInitialZoom = TBRZoomState::brZoomOther;
         r.WriteZoom(150);
       },
       [&](TBRStandardPreview& w) {
         // With brZoomOther the preview takes the report's own Zoom. The Zoom100 button is the
         // checked one in this state even though the zoom is 150.
         EXPECT_EQ(w.Preview()->ZoomState(), TBRZoomState::brZoomOther);
         EXPECT_EQ(w.Preview()->Zoom(), 150);
         EXPECT_TRUE(w.Button("Zoom100")->isChecked());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh report for each case, so that the settings of one do not carry over to the next.
    BandRepFixture f;
    BuildCustomerReport(f, 6);
    c.set(*f.report_);
    f.report_->PrepareReport();
    ASSERT_NE(f.report_->PageSink(), nullptr);
    // The window has no parent and is not deleted here: closing it does that. The QPointer turns
    // null with it, which is what the check after the close relies on.
    QPointer<TBRStandardPreview> w = new TBRStandardPreview(nullptr, f.report_->PageSink());
    w->show();
    // Lets the events caused by show() be handled before size, state and visibility are read.
    QApplication::processEvents();
    c.check(*w);
    EXPECT_EQ(w->windowTitle(), "Report Preview : Customer list");
    if (const char* out = std::getenv("TELVANTO_GRAB_DIR"))
      w->grab().save(QString(out) + "/preview_options_" + QString(c.name).replace(' ', '_').replace(',', "") + ".png");
    w->close();
    QApplication::processEvents();
    EXPECT_TRUE(w.isNull());
    // Closing the window also takes the prepared pages from the report.
    EXPECT_EQ(f.report_->PageSink(), nullptr);
  }
}

// The moment between the sink's finished pages and the report's idle state:
// the preview already offers Print and Save. A Print click there prints once
// the run is over (the report runs again), and a Save there writes every page.
TEST_F(ReportPreviewWindow, PrintAndSaveWhileTheRunWindsUp) {
  BandRepFixture f;
  BuildCustomerReport(f, 6);
  TBandRep& report = *f.report_;
  report.ReportTitle = "Winding up";
  report.PrinterSettings.PrinterIndex = printing::PrinterList::IndexOf(printing::kVirtualPrinterName);
  const std::string pdf = reportuitest::PdfDir() + "/Winding up.pdf";
  const std::string saved = reportuitest::TempDir() + "/winding_up.brp";
  // Files left by an earlier run would satisfy the existence checks without anything having been
  // written.
  QFile::remove(QString::fromStdString(pdf));
  QFile::remove(QString::fromStdString(saved));
  // Answers the file dialog that the SaveReport click opens, so the test needs no user.
  gui::ScopedFileDialogHook files([&](const gui::FileDialogRequest&) {
    return gui::FileDialogResult{true, saved, 1, false};
  });
  int runs = 0;
  bool actedWhileRunning = false;
  QPointer<TBRStandardPreview> window;
  // BeforePrint comes after PreviewReport has opened the window.
  report.BeforePrint = [&](TCustomBandRep*, bool&) {
    // The first run installs the handler below; the run that Print asks for is only counted.
    if (++runs > 1) return;
    window = TBRStandardPreviewInterface::LastWindow();
    ASSERT_TRUE(window);
    TBRPreview* preview = window->Preview();
    auto inner = preview->OnPageAvailable;
    // The preview's own handler is kept and called first, so the preview has taken in the pages
    // before its buttons are clicked. It is captured by value because it is a local of
    // BeforePrint, which has returned by the time pages arrive.
    preview->OnPageAvailable = [&, inner](TBRPreview& p, int count) {
      if (inner) inner(p, count);
      TBRPrinter* sink = window ? window->Printer() : nullptr;
      // Lets exactly one call through: the sink has finished but the report is not idle yet.
      if (actedWhileRunning || !sink || sink->State() != TBRPrinterState::PrinterFinished || report.Idle()) return;
      // Set before the clicks, because they and the event processing below may bring further calls
      // of this handler.
      actedWhileRunning = true;
      ASSERT_TRUE(window->Button("Print")->isEnabled());
      ASSERT_TRUE(window->Button("SaveReport")->isEnabled());
      window->Button("SaveReport")->click();
      window->Button("Print")->click();
      // Whatever else the user does before the run is over.
      QApplication::processEvents();
      // Events are processed twice while the report is still busy. The print request must neither
      // be lost nor start a second run inside the first.
      QApplication::processEvents();
    };
  };
  QElapsedTimer clock;
  clock.start();
  QTimer closer;
  QString status;
  // Polls while PreviewReport is still going on. It closes the window once the second run is over,
  // the PDF exists and the status names it, or after 15 s so that the test cannot hang. The text
  // is copied on every tick because the window is gone by the time it is compared.
  QObject::connect(&closer, &QTimer::timeout, [&] {
    const bool printed = runs >= 2 && report.Idle() && QFile::exists(QString::fromStdString(pdf));
    // The print ran later, yet the preview that asked for it names the file.
    if (window) status = window->StatusPanel(2)->text();
    const bool told = status.startsWith("Als PDF gespeichert");
    if (((printed && told) || clock.elapsed() > 15000) && window) window->close();
  });
  closer.start(20);
  report.PreviewReport();
  closer.stop();
  EXPECT_TRUE(actedWhileRunning);
  EXPECT_EQ(status.toStdString(), "Als PDF gespeichert: " + pdf);
  TBRPrinter loaded(nullptr);
  // Reads the saved file into a printer of its own: all 3 pages of the 6 records must be there,
  // though Save was clicked before the run was over.
  loaded.Load(saved);
  EXPECT_EQ(loaded.PageCount(), 3);
  // One run for the preview and one for the single Print click.
  EXPECT_EQ(runs, 2);
  ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  const std::string info = reportuitest::RunCommand("pdfinfo '" + pdf + "'");
  EXPECT_TRUE(QString::fromStdString(info).contains(QRegularExpression("Pages:\\s+3\\n"))) << info;
}

// A print request from the preview is posted to the report: it runs later
// while the report lives, and is dropped with a report freed before then.
TEST_F(ReportPreviewWindow, PostedPrintRequestDiesWithTheReport) {
  for (const bool keepReport : {true, false}) {
    SCOPED_TRACE(keepReport);
    // Held by pointer so that the report can be freed while its request is still waiting.
    auto f = std::make_unique<BandRepFixture>();
    BuildCustomerReport(*f, 2);
    f->report_->ReportTitle = keepReport ? "Posted print" : "Dropped print";
    f->report_->PrinterSettings.PrinterIndex = printing::PrinterList::IndexOf(printing::kVirtualPrinterName);
    int runs = 0;
    f->report_->BeforePrint = [&runs](TCustomBandRep*, bool&) { ++runs; };
    TBRPrinter sink(nullptr);
    f->report_->PostPrintRequest(sink);
    EXPECT_EQ(runs, 0);  // posted, not run at once
    // Freed before any event is processed, so the request is still pending. Pumping afterwards
    // must not reach the freed report.
    if (!keepReport) f.reset();
    reportuitest::Pump(50);
    EXPECT_EQ(runs, keepReport ? 1 : 0);
  }
}

}  // namespace
