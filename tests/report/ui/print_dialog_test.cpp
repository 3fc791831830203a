// The print dialog, the printer setup of the preview and printing the
// stored pages to the virtual PDF printer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QFile>
#include <QPointer>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <regex>
#include <QToolButton>

#include "page_fixture.h"
#include "platform/gui/qt_translations.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/printing/printer_list.h"
#include "report/printer_settings.h"
#include "report/ui/br_print_dialog.h"
#include "report/ui/br_print_dialog_window.h"
#include "report/ui/br_printer_setup.h"
#include "report/ui/br_progress_form.h"
#include "report/ui/br_standard_preview.h"

using namespace reportuitest;

namespace {

// Checks the way from a print request to the written PDF. Some tests put a ScopedRunner in the
// dialog's place, which records the request and returns a prepared result; others open the real
// modal window and work it from a timer that fires inside its event loop. Sinks with numbered page
// texts are then printed to the virtual printer, whose index is looked up here by name, and the
// files, the status line and the sink's range and settings are compared. The progress tests poll
// the top-level widgets while Print handles events. The loaded flag, the global printer and the
// PDF folder outlive a test, so tests touching them reset, restore or delete first.
int PdfIndex() { return printing::PrinterList::IndexOf(printing::kVirtualPrinterName); }

TEST(BRBinOfDialogCode, CodesAboveTwoFiftyFiveAreOffset) {
  struct Case {
    int code;
    TBRBin bin;
  };
  // Codes above 255 lose 256 before the lookup: 270 - 256 = 14 gives Cassette, just as plain 14
  // does, and 267 - 256 = 11 gives LargeCapacity. The last three rows, 15, 0 and 999, expect the
  // fallback First.
  const Case cases[] = {{1, TBRBin::First},        {2, TBRBin::Lower},     {7, TBRBin::Auto},
                        {14, TBRBin::Cassette},    {257, TBRBin::First},   {258, TBRBin::Lower},
                        {263, TBRBin::Auto},       {270, TBRBin::Cassette}, {267, TBRBin::LargeCapacity},
                        {15, TBRBin::First},       {0, TBRBin::First},     {999, TBRBin::First}};
  for (const Case& c : cases) EXPECT_EQ(BRBinOfDialogCode(c.code), c.bin) << c.code;
}

TEST(TBRPrintDialog, CancelLeavesEverythingAsItWas) {
  // A default result stands for a cancelled dialog, so Execute has to return false.
  ScopedRunner runner([](const TBRPrintDialogRequest&) { return TBRPrintDialogResult{}; });
  TBRPrinterObject printer;
  printer.SelectPrinter(PdfIndex());
  TBRPrintDialog dialog;
  dialog.SetPrinterObject(printer);
  // A value unlike the default, so that a cancelled run overwriting the range would show.
  dialog.FromPage = 4;
  // Both events are expected once even though the dialog is cancelled.
  int shown = 0, closed = 0;
  dialog.OnShow = [&](TBRCommonDialog&) { ++shown; };
  dialog.OnClose = [&](TBRCommonDialog&) { ++closed; };
  EXPECT_FALSE(dialog.Execute());
  EXPECT_EQ(dialog.FromPage, 4);
  EXPECT_EQ(dialog.OutputBin, 0);
  EXPECT_EQ(printer.PrinterIndex, PdfIndex());
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(closed, 1);
}

TEST(TBRPrintDialog, ReadsDeviceModeRangeAndCopies) {
  struct Case {
    int copies;        // in the record
    int modeCopies;    // in the device mode
    int duplex;
    int expectCopies;
    bool expectDuplex;
  };
  // Copies can arrive in the record or in the device mode. The second row has 1 in the record and
  // 4 in the mode and expects 4. Duplex code 1 reads as false, 2 and 3 as true, while DuplexCode
  // keeps the raw number.
  const Case cases[] = {{3, 3, 1, 3, false}, {1, 4, 2, 4, true}, {1, 1, 3, 1, true}};
  for (const Case& c : cases) {
    TBRPrintDialogRequest seen;
    ScopedRunner runner([&](const TBRPrintDialogRequest& rq) {
      seen = rq;
      TBRPrintDialogResult r;
      r.ok = true;
      r.printerIndex = PdfIndex();
      // The answer starts from the requested mode, so that members not set below keep what the
      // dialog sent in.
      r.devMode = rq.devMode;
      r.devMode.Copies = static_cast<std::int16_t>(c.modeCopies);
      r.devMode.Duplex = static_cast<std::int16_t>(c.duplex);
      r.devMode.DefaultSource = 260;
      r.devMode.PaperSize = 9;
      r.devMode.Orientation = printing::DMORIENT_LANDSCAPE;
      // Or-ed in, because flags already set in the request's mode have to stay.
      r.devMode.Fields |= printing::DM_COPIES | printing::DM_DUPLEX | printing::DM_DEFAULTSOURCE;
      r.printRange = TPrintRange::prPageNums;
      r.fromPage = 2;
      r.toPage = 5;
      r.copies = c.copies;
      return r;
    });
    TBRPrinterObject printer;
    TBRPrintDialog dialog;
    dialog.SetPrinterObject(printer);
    dialog.MinPage = 1;
    dialog.MaxPage = 9;
    dialog.Options = {TPrintDialogOption::poPageNums};
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(seen.minPage, 1);
    EXPECT_EQ(seen.maxPage, 9);
    EXPECT_TRUE(seen.options.Contains(TPrintDialogOption::poPageNums));
    EXPECT_EQ(dialog.Copies(), c.expectCopies);
    EXPECT_EQ(dialog.Duplex, c.expectDuplex);
    EXPECT_EQ(dialog.DuplexCode, c.duplex);
    EXPECT_EQ(dialog.OutputBin, 260);
    EXPECT_EQ(dialog.PaperSize, 9);
    EXPECT_EQ(dialog.Orientation, printing::DMORIENT_LANDSCAPE);
    EXPECT_EQ(dialog.PrintRange, TPrintRange::prPageNums);
    EXPECT_EQ(dialog.FromPage, 2);
    EXPECT_EQ(dialog.ToPage, 5);
    EXPECT_EQ(printer.PrinterIndex, PdfIndex());
    // The printer takes over the mode's own count, while Copies() is checked against the expected
    // one.
    EXPECT_EQ(printer.DevMode.Copies, c.modeCopies);
  }
}

TEST(RunSinkPrinterSetup, RangeBoundsBeforeAndAfterARun) {
  // Keeps the two requests in call order: index 0 is from the open document, index 1 from the
  // finished one. The default answers make both setups return false.
  std::vector<TBRPrintDialogRequest> seen;
  ScopedRunner runner([&](const TBRPrintDialogRequest& rq) {
    seen.push_back(rq);
    return TBRPrintDialogResult{};
  });
  TBRPrinter running;
  running.BeginDocument();
  running.NewPage();
  // The document is still open here, so its page count is not final and the request offers the
  // wide range 0 to 9999.
  EXPECT_FALSE(RunSinkPrinterSetup(running));
  running.EndDocument();
  // After EndDocument the single page is known: bounds and preset range both become 1 to 1.
  EXPECT_FALSE(RunSinkPrinterSetup(running));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].minPage, 0);
  EXPECT_EQ(seen[0].maxPage, 9999);
  EXPECT_EQ(seen[1].minPage, 1);
  EXPECT_EQ(seen[1].maxPage, 1);
  EXPECT_EQ(seen[1].fromPage, 1);
  EXPECT_EQ(seen[1].toPage, 1);
  for (const auto& rq : seen) {
    EXPECT_EQ(rq.options, (TPrintDialogOptions{TPrintDialogOption::poPageNums, TPrintDialogOption::poWarning}));
    EXPECT_EQ(rq.printerIndex, running.PrinterIndex());
  }
}

TEST(PreviewPrinterSetup, PagesTwoToThreeTwiceToThePdfPrinter) {
  // The flag is global; clearing it keeps the result independent of tests that ran before.
  BRFileLoadedFlag() = false;
  auto sink = MakeSink(3);
  sink->Title = "Setup print";
  // The window gets a plain pointer to the sink, which stays owned by this test and must outlive
  // it. The QPointer turns null if the window is deleted on closing.
  QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, sink.get());
  window->show();
  Pump();
  TBRPrintDialogRequest seen;
  {
    ScopedRunner runner([&](const TBRPrintDialogRequest& rq) {
      seen = rq;
      TBRPrintDialogResult r;
      r.ok = true;
      r.printerIndex = PdfIndex();
      r.devMode = rq.devMode;
      r.devMode.Copies = 2;
      // Bin code 270 lies above 255, so the settings are expected to hold both forms: the decoded
      // bin Cassette (270 - 256 = 14) and the raw 270 as CustomBinCode.
      r.devMode.DefaultSource = 256 + 14;
      r.devMode.Fields |= printing::DM_COPIES | printing::DM_DEFAULTSOURCE;
      r.printRange = TPrintRange::prPageNums;
      r.fromPage = 2;
      r.toPage = 3;
      r.copies = 2;
      return r;
    });
    window->Button("PrintSetup")->click();
  }
  EXPECT_EQ(seen.minPage, 1);
  EXPECT_EQ(seen.maxPage, 3);
  EXPECT_EQ(seen.toPage, 3);
  // The chosen range is stored in the sink itself, which is how the Print button further down
  // knows which pages to write.
  EXPECT_EQ(sink->FirstPage, 2);
  EXPECT_EQ(sink->LastPage, 3);
  EXPECT_EQ(sink->Settings().Copies, 2);
  EXPECT_EQ(sink->Settings().OutputBin, TBRBin::Cassette);
  EXPECT_EQ(sink->Settings().CustomBinCode, 270);
  window->Button("Print")->click();
  window->close();
  Pump();
  const std::string pdf = PdfDir() + "/Setup print.pdf";
  ASSERT_TRUE(QFile::exists(QString::fromStdString(pdf)));
  const std::string info = RunCommand("pdfinfo '" + pdf + "'");
  // Two pages, not four: the two copies are not repeated in the PDF but noted in the JSON file
  // beside it, which is checked last.
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+2\\n"))) << info;
  const std::string text = RunCommand("pdftotext '" + pdf + "' -");
  EXPECT_EQ(text.find("Page text 1"), std::string::npos) << text;
  // If page 3 were missing, find would return npos, the largest value, and this comparison would
  // still hold. The next check rules that out.
  EXPECT_LT(text.find("Page text 2"), text.find("Page text 3")) << text;
  EXPECT_NE(text.find("Page text 3"), std::string::npos) << text;
  const std::string sidecar = ReadFile(PdfDir() + "/Setup print.json");
  EXPECT_NE(sidecar.find("\"copies\": 2"), std::string::npos) << sidecar;
}

// The preview's own print button tells where the file went, as the windows
// that print a report do, and a second print does not replace the first.
TEST(PreviewPrint, TheStatusLineNamesEachPdfWritten) {
  BRFileLoadedFlag() = false;
  auto sink = MakeSink(2);
  sink->Title = "Status print";
  sink->SetPrinterIndex(PdfIndex());
  const std::string first = PdfDir() + "/Status print.pdf";
  const std::string second = PdfDir() + "/Status print (2).pdf";
  // Files left from an earlier run would push the numbering on, and the names expected below would
  // no longer fit.
  QFile::remove(QString::fromStdString(first));
  QFile::remove(QString::fromStdString(second));
  QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, sink.get());
  window->show();
  Pump();
  // Before a print the third panel shows the sink's title.
  EXPECT_EQ(window->StatusPanel(2)->text(), "Status print");
  window->Button("Print")->click();
  Pump();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(first)));
  EXPECT_EQ(window->StatusPanel(2)->text().toStdString(), "Als PDF gespeichert: " + first);
  // The sink and title are unchanged, so the second file can differ only by the added number.
  window->Button("Print")->click();
  Pump();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(second)));
  EXPECT_EQ(window->StatusPanel(2)->text().toStdString(), "Als PDF gespeichert: " + second);
  // Paging on keeps the notice: it is the window's last news.
  window->ShowPage(2);
  EXPECT_EQ(window->StatusPanel(2)->text().toStdString(), "Als PDF gespeichert: " + second);
  window->close();
  Pump();
}

// The status line tells the window's latest news: a stored-page file loaded
// after a print shows its name there, not the earlier print's file, and a
// print after the load names its file again.
TEST(PreviewPrint, ALoadAfterAPrintShowsTheLoadedFile) {
  BRFileLoadedFlag() = false;
  const std::string stored = TempDir() + "/geladen.BRP";
  // Three stored pages against two in the sink under test, so that the page count alone tells
  // whether the load took place.
  MakeSink(3)->Save(stored);
  auto sink = MakeSink(2);
  sink->Title = "Status load";
  sink->SetPrinterIndex(PdfIndex());
  const std::string first = PdfDir() + "/Status load.pdf";
  QFile::remove(QString::fromStdString(first));
  QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, sink.get());
  window->show();
  Pump();
  window->Button("Print")->click();
  Pump();
  ASSERT_TRUE(QFile::exists(QString::fromStdString(first)));
  EXPECT_EQ(window->StatusPanel(2)->text().toStdString(), "Als PDF gespeichert: " + first);
  {
    // Answers the file dialog with the stored path while in scope, so the click on LoadReport
    // opens no real dialog.
    gui::ScopedFileDialogHook hook(
        [&](const gui::FileDialogRequest&) { return gui::FileDialogResult{true, stored, 1, false}; });
    window->Button("LoadReport")->click();
  }
  // The pages are replaced inside the same sink: it had 2 before the click.
  EXPECT_EQ(sink->PageCount(), 3);
  EXPECT_EQ(window->StatusPanel(2)->text().toStdString(), stored);
  // The loaded pages print under a name of their own.
  window->Button("Print")->click();
  Pump();
  // The new name is not predicted but read from the status line: the fixed prefix is cut off, and
  // what remains must be an existing file other than the first.
  const QString told = window->StatusPanel(2)->text();
  ASSERT_TRUE(told.startsWith(QStringLiteral("Als PDF gespeichert: "))) << told.toStdString();
  const QString written = told.mid(QStringLiteral("Als PDF gespeichert: ").size());
  EXPECT_NE(written.toStdString(), first);
  EXPECT_TRUE(QFile::exists(written)) << written.toStdString();
  window->close();
  Pump();
  // Cleared again, so that the load in this test leaves nothing behind for later ones.
  BRFileLoadedFlag() = false;
}

TEST(PrintDialogWindow, OffersAndReadsBackThePageRange) {
  TBRPrintDialogRequest rq;
  rq.printerIndex = PdfIndex();
  rq.devMode = printing::PrinterList::Printer(rq.printerIndex).Default;
  rq.minPage = 1;
  rq.maxPage = 3;
  rq.fromPage = 2;
  rq.toPage = 3;
  rq.options = {TPrintDialogOption::poPageNums, TPrintDialogOption::poWarning};
  rq.printRange = TPrintRange::prPageNums;
  int shownFrom = -1, shownTo = -1, maxTo = -1;
  bool found = false;
  // Started before RunPrintDialog, which blocks in the modal loop until the window is closed. The
  // lambda runs inside that loop, so the locals it refers to are still alive.
  QTimer::singleShot(100, [&] {
    auto* dlg = qobject_cast<TBRPrintDialogWindow*>(QApplication::activeModalWidget());
    if (!dlg) return;
    found = true;
    QSpinBox* from = dlg->findChild<QSpinBox*>("FromPage");
    QSpinBox* to = dlg->findChild<QSpinBox*>("ToPage");
    if (from && to) {
      shownFrom = from->value();
      shownTo = to->value();
      maxTo = to->maximum();
      // Lowers the end from 3 to 2 and leaves the start alone. The result must then be 2 to 2,
      // which tells a value read back from the window from one copied out of the request.
      to->setValue(2);
    }
    // Ends the modal loop and lets RunPrintDialog return.
    dlg->accept();
  });
  const TBRPrintDialogResult r = RunPrintDialog(rq);
  ASSERT_TRUE(found);
  EXPECT_EQ(shownFrom, 2);
  EXPECT_EQ(shownTo, 3);
  EXPECT_EQ(maxTo, 3);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.printerIndex, PdfIndex());
  EXPECT_EQ(r.printRange, TPrintRange::prPageNums);
  EXPECT_EQ(r.fromPage, 2);
  EXPECT_EQ(r.toPage, 2);
}

// The dialog lists every printer the engine prints to, the virtual "PDF"
// first, shows the chosen one's paper and orientation from the device mode
// it starts with, and hands back what the user changed there.
TEST(PrintDialogWindow, ListsThePdfPrinterFirstWithItsPageSettings) {
  TBRPrintDialogRequest rq;
  rq.printerIndex = -1;  // the default printer
  // A copy of the printer's default, changed to A5 landscape. Showing these values proves that the
  // window reads the request's mode and not the printer's own default.
  printing::DevMode mode = printing::PrinterList::Printer(PdfIndex()).Default;
  mode.PaperSize = 11;  // A5
  mode.Orientation = printing::DMORIENT_LANDSCAPE;
  // Marks paper and orientation as set in the mode, beside the flags the default already has.
  mode.Fields |= printing::DM_PAPERSIZE | printing::DM_ORIENTATION;
  rq.devMode = mode;
  rq.copies = 3;
  rq.options = {TPrintDialogOption::poPageNums, TPrintDialogOption::poWarning};
  QStringList printers;
  QString paper, where;
  bool landscape = false;
  int copies = 0;
  QImage shot;
  QTimer::singleShot(100, [&] {
    auto* dlg = qobject_cast<TBRPrintDialogWindow*>(QApplication::activeModalWidget());
    if (!dlg) return;
    auto* list = dlg->findChild<QComboBox*>("Printers");
    auto* paperBox = dlg->findChild<QComboBox*>("PaperSize");
    // Without the boxes the dialog is rejected rather than left open, so the modal loop ends and
    // the checks below report the failure.
    if (!list || !paperBox) return dlg->reject();
    for (int i = 0; i < list->count(); ++i) printers << list->itemText(i);
    paper = paperBox->currentText();
    where = dlg->findChild<QLabel*>("PrinterWhere")->text();
    landscape = dlg->findChild<QRadioButton*>("Landscape")->isChecked();
    copies = dlg->findChild<QSpinBox*>("Copies")->value();
    // Taken before the changes below, so the picture shows A5 landscape.
    shot = dlg->grab().toImage();
    // findData looks for the paper code stored with the entry; 9 is not a position in the list.
    paperBox->setCurrentIndex(paperBox->findData(9));  // A4
    dlg->findChild<QRadioButton*>("Portrait")->setChecked(true);
    dlg->accept();
  });
  const TBRPrintDialogResult r = RunPrintDialog(rq);
  ASSERT_EQ(printers.size(), printing::PrinterList::Count());
  EXPECT_EQ(printers.front(), "PDF");
  EXPECT_EQ(paper, "A5 148 x 210 mm");
  EXPECT_TRUE(landscape);
  EXPECT_EQ(copies, 3);
  EXPECT_EQ(where.toStdString(), printing::PrinterList::PdfFolder());
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.printerIndex, PdfIndex());
  EXPECT_EQ(r.devMode.DeviceName, "PDF");
  EXPECT_EQ(r.devMode.PaperSize, 9);
  // Sizes are in tenths of a millimetre, so A4 is 2100 by 2970. Choosing the paper must renew them
  // along with the code, or the mode would contradict itself.
  EXPECT_EQ(r.devMode.PaperWidth, 2100);
  EXPECT_EQ(r.devMode.PaperLength, 2970);
  EXPECT_EQ(r.devMode.Orientation, printing::DMORIENT_PORTRAIT);
  EXPECT_EQ(r.copies, 3);
  // The picture is kept only when the variable names a folder; an ordinary run writes none.
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    shot.save(QString::fromLatin1(keep) + "/print_dialog.png");
}

}  // namespace

namespace {

// The least a sink needs of its owner: an A4 page in tenths of a millimetre and ShowProgress true,
// so that the progress tests have a window to find. AfterPrint is counted to show that the end of
// a print is reported once.
class FakeReport : public IBROwnerReport {
public:
  double PageWidth() const override { return 2100; }
  double PageLength() const override { return 2970; }
  bool ShowProgress() const override { return true; }
  bool UseStandardprinter() const override { return false; }
  std::int32_t MemoryLimit() const override { return 250000; }
  void AfterPrint(TBRPrinter&) override { ++afterPrint; }
  int afterPrint = 0;
};

// Builds a finished sink whose pages carry "Page text 1", "Page text 2" and so on. NewPage has to
// come before the drawing for that page, and EndDocument before the sink is printed. The sink
// holds a plain pointer to the report, so callers declare the report first and it is destroyed
// last.
std::unique_ptr<TBRPrinter> ReportSink(FakeReport& report, int pages, const std::string& title) {
  auto sink = std::make_unique<TBRPrinter>(&report);
  sink->Title = title;
  sink->BeginDocument();
  for (int n = 1; n <= pages; ++n) {
    sink->NewPage();
    DrawPage(*sink, {"Page text " + std::to_string(n)});
  }
  sink->EndDocument();
  sink->SetPrinterIndex(PdfIndex());
  return sink;
}

TEST(PrintingProgress, WindowFollowsThePrintAndHides) {
  FakeReport report;
  // With 40 pages one page is 2.5 percent, so page 3 stands at 7.5. The check for multiples of
  // five below therefore tests the stepping of the display, not just the page count.
  auto sink = ReportSink(report, 40, "Progress print");
  // The watcher polls from the print's event processing; its state outlives
  // the test, so a late timer finds it stopped.
  struct Watch {
    std::vector<std::string> infos;
    bool stopped = false;
  };
  auto state = std::make_shared<Watch>();
  // The function starts itself again and so needs a handle to itself. It holds a weak one: a
  // shared pointer captured in its own target would form a cycle and never be freed.
  auto watch = std::make_shared<std::function<void()>>();
  *watch = [state, weak = std::weak_ptr<std::function<void()>>(watch)] {
    if (state->stopped) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TBRProgressForm*>(w); form && form->isVisible())
        state->infos.push_back(form->Info()->text().toStdString());
    if (auto f = weak.lock()) QTimer::singleShot(0, *f);
  };
  // Queued before Print, which does not return until the print has ended; the watcher gets its
  // turns from the events handled in between.
  QTimer::singleShot(0, *watch);
  sink->Print();
  // Set before the function is released, so that a copy still waiting in the timer queue returns
  // at once.
  state->stopped = true;
  watch.reset();
  const std::vector<std::string>& infos = state->infos;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<TBRProgressForm*>(w)) {
      // The form may still exist after the print; what counts is that it is hidden.
      EXPECT_FALSE(form->isVisible());
    }
  }
  EXPECT_EQ(report.afterPrint, 1);
  ASSERT_FALSE(infos.empty());
  // The window can be seen before its first text is set, so empty entries are allowed, but at
  // least one must have text.
  EXPECT_TRUE(std::any_of(infos.begin(), infos.end(), [](const std::string& i) { return !i.empty(); }));
  for (const std::string& info : infos) {
    if (info.empty()) continue;
    EXPECT_TRUE(std::regex_match(info, std::regex("\\d+%  Completed"))) << info;
    // stoi stops at the percent sign, so "35%  Completed" gives 35.
    EXPECT_EQ(std::stoi(info) % 5, 0) << info;
  }
  EXPECT_TRUE(QFile::exists(QString::fromStdString(PdfDir() + "/Progress print.pdf")));
}

TEST(PrintingProgress, CancelStopsThePrint) {
  FakeReport report;
  auto sink = ReportSink(report, 40, "Cancelled print");
  auto clicked = std::make_shared<bool>(false);
  auto watch = std::make_shared<std::function<void()>>();
  *watch = [clicked, weak = std::weak_ptr<std::function<void()>>(watch)] {
    // After the click the watcher neither looks again nor starts another timer.
    if (*clicked) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TBRProgressForm*>(w); form && form->isVisible()) {
        *clicked = true;
        // Runs nested inside Print, from its event processing, as a user's click would.
        form->CancelButton()->click();
        return;
      }
    if (auto f = weak.lock()) QTimer::singleShot(0, *f);
  };
  QTimer::singleShot(0, *watch);
  sink->Print();
  watch.reset();
  EXPECT_TRUE(*clicked);
  EXPECT_TRUE(sink->Cancelled());
  // A cancelled print must leave no file, not even one with the pages done so far.
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PdfDir() + "/Cancelled print.pdf")));
}

// A print started while a window is modal (a designer, a preview): its
// progress window belongs to that window (which keeps the modality from
// blocking it: tried with real clicks on Xvfb in the plugin's tests), and
// Cancel, Escape or closing the progress window stop the print; the window
// is only hidden by the print's end.
TEST(PrintingProgress, StopsUnderAModalWindow) {
  struct Way {
    const char* name;
    std::function<void(TBRProgressForm&)> stop;
  };
  const Way ways[] = {
      {"click on Cancel", [](TBRProgressForm& f) { QTest::mouseClick(f.CancelButton(), Qt::LeftButton); }},
      {"Escape", [](TBRProgressForm& f) { QTest::keyClick(&f, Qt::Key_Escape); }},
      {"close", [](TBRProgressForm& f) { f.close(); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    QDialog modal;
    modal.setWindowModality(Qt::ApplicationModal);
    modal.show();
    // The parent check below means something only if this dialog really is the active modal window
    // when the print starts.
    ASSERT_EQ(QApplication::activeModalWidget(), &modal);
    FakeReport report;
    const std::string title = std::string("Modal print ") + way.name;
    auto sink = ReportSink(report, 40, title);
    struct Seen {
      bool stopped = false;
      bool stillShown = false;
      QWidget* parent = nullptr;
    };
    auto seen = std::make_shared<Seen>();
    auto watch = std::make_shared<std::function<void()>>();
    *watch = [seen, &way, weak = std::weak_ptr<std::function<void()>>(watch)] {
      if (seen->stopped) return;
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<TBRProgressForm*>(w); form && form->isVisible()) {
          seen->stopped = true;
          // Read before the stop, while the form is sure to exist.
          seen->parent = form->parentWidget();
          way.stop(*form);
          // Looked at straight after the stop, still inside Print: asking for the stop must not
          // hide the window, even when the way is close().
          seen->stillShown = form->isVisible();
          return;
        }
      if (auto f = weak.lock()) QTimer::singleShot(0, *f);
    };
    QTimer::singleShot(0, *watch);
    sink->Print();
    // Releases the watcher, so nothing stops the second print below.
    watch.reset();
    ASSERT_TRUE(seen->stopped);
    EXPECT_EQ(seen->parent, &modal);
    EXPECT_TRUE(seen->stillShown);
    EXPECT_TRUE(sink->Cancelled());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(PdfDir() + "/" + title + ".pdf")));
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TBRProgressForm*>(w)) EXPECT_FALSE(form->isVisible());
    // The stop was this print's: the next one runs to its end.
    sink->Print();
    // Same sink and title as the cancelled print, so the file can appear only if the earlier
    // cancel has been cleared.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(PdfDir() + "/" + title + ".pdf")));
  }
}

// The preview printing its stored pages is closed meanwhile: the print is
// cancelled first (no PDF) and the window closes once it has ended, its
// pages still there while the print reads them.
TEST(PrintingProgress, ClosingThePreviewCancelsItsPrint) {
  BRFileLoadedFlag() = false;
  FakeReport report;
  auto sink = ReportSink(report, 40, "Preview closed while printing");
  QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, sink.get());
  window->show();
  Pump();
  struct Seen {
    bool closed = false;
    bool stillShown = false;
  };
  auto seen = std::make_shared<Seen>();
  auto watch = std::make_shared<std::function<void()>>();
  *watch = [seen, window, weak = std::weak_ptr<std::function<void()>>(watch)] {
    // The window is captured as a QPointer, so a deleted preview reads as null here and is not
    // touched.
    if (seen->closed || !window) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* form = qobject_cast<TBRProgressForm*>(w); form && form->isVisible()) {
        seen->closed = true;
        // Called while the click on Print is still on the stack. Were the window to go now, the
        // running print would lose the pages it reads.
        window->close();
        // Must still be true: the close is put off until the print has ended.
        seen->stillShown = window && window->isVisible();
        return;
      }
    if (auto f = weak.lock()) QTimer::singleShot(0, *f);
  };
  QTimer::singleShot(0, *watch);
  window->Button("Print")->click();
  watch.reset();
  ASSERT_TRUE(seen->closed);
  EXPECT_TRUE(seen->stillShown);
  EXPECT_TRUE(sink->Cancelled());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PdfDir() + "/Preview closed while printing.pdf")));
  // The put-off close comes through the event loop, so events have to run before the window is
  // looked at.
  Pump();
  // Either outcome of the close will do, deleted or merely hidden.
  EXPECT_TRUE(!window || !window->isVisible());
}

// With the program's German catalogue the dialog's buttons are German too.
TEST(PrintDialogWindow, ButtonsSpeakTheProgramsLanguage) {
  QTranslator* german = gui::InstallQtTranslations();
  ASSERT_NE(german, nullptr);
  QStringList buttons;
  QImage shot;
  QTimer::singleShot(100, [&] {
    auto* dlg = qobject_cast<TBRPrintDialogWindow*>(QApplication::activeModalWidget());
    if (!dlg) return;
    // Searches the button box alone, so that other push buttons in the dialog do not enter the
    // list.
    for (QPushButton* b : dlg->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>()) buttons << b->text();
    shot = dlg->grab().toImage();
    dlg->reject();
  });
  TBRPrintDialogRequest rq;
  rq.printerIndex = PdfIndex();
  rq.options = {TPrintDialogOption::poPageNums};
  const TBRPrintDialogResult r = RunPrintDialog(rq);
  // Taken out again before the checks, so that later tests do not run with German texts.
  QCoreApplication::removeTranslator(german);
  delete german;
  EXPECT_FALSE(r.ok);
  // The order of buttons in a QDialogButtonBox depends on the platform style, so the texts are
  // compared sorted.
  buttons.sort();
  EXPECT_EQ(buttons, QStringList({"Abbrechen", "OK"}));
  if (const char* keep = std::getenv("TELVANTO_SHOT_DIR"))
    shot.save(QString::fromLatin1(keep) + "/print_dialog_german.png");
}

// The printer setup of a finished sink shows its pages in the dialog and
// takes the copies chosen there.
TEST(PrintDialogWindow, SetupHandsTheChosenPageSettingsToTheSink) {
  FakeReport report;
  auto sink = ReportSink(report, 4, "Setup window");
  // The global printer is shared by the whole program. Its mode is saved here and put back right
  // after the setup, so that the copies chosen below do not reach other tests.
  const printing::DevMode before = TBRPrinterObject::Global().DevMode;
  int maxTo = -1;
  QString first;
  QTimer::singleShot(100, [&] {
    auto* dlg = qobject_cast<TBRPrintDialogWindow*>(QApplication::activeModalWidget());
    if (!dlg) return;
    first = dlg->findChild<QComboBox*>("Printers")->itemText(0);
    // The upper bound comes from the finished sink, which has 4 pages.
    maxTo = dlg->findChild<QSpinBox*>("ToPage")->maximum();
    dlg->findChild<QSpinBox*>("Copies")->setValue(2);
    // Only the start is changed; the end stays at its preset 4, so the sink must finish with the
    // range 2 to 4.
    dlg->findChild<QSpinBox*>("FromPage")->setValue(2);
    dlg->accept();
  });
  ASSERT_TRUE(RunSinkPrinterSetup(*sink));
  TBRPrinterObject::Global().DevMode = before;
  EXPECT_EQ(first, "PDF");
  EXPECT_EQ(maxTo, 4);
  EXPECT_EQ(sink->PrinterIndex(), PdfIndex());
  EXPECT_EQ(sink->Settings().Copies, 2);
  EXPECT_EQ(sink->FirstPage, 2);
  EXPECT_EQ(sink->LastPage, 4);
}

}  // namespace
