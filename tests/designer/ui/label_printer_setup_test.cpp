// The print dialog of a label report, scripted: what the dialog starts with,
// a cancel that changes nothing, an OK that takes bin, duplex, copies,
// orientation and range back, and the preview's printer setup reaching it.
#include <gtest/gtest.h>

#include <memory>

#include "designer/elements/label_report.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/label_printer_setup.h"
#include "report/br_text_controls.h"
#include "report/ui/br_print_dialog.h"
#include "report/ui/br_report_preview_link.h"
#include "report/ui/br_standard_preview.h"

namespace {

// Puts a scripted runner in the place of the print dialog, so that no real one opens. The runner
// stores the request it is given and returns whatever answer_ holds at that moment. A test
// therefore sets answer_ first, then starts the setup directly or through the preview, and finally
// compares the stored requests and the report's PrinterSettings. Accepted() ties both sides
// together by building an OK answer from the latest request. The runner that was installed before
// is put back at the end.
class LabelPrinterSetup : public ::testing::Test {
protected:
  LabelPrinterSetup() {
    old_ = SetPrintDialogRunner([this](const TBRPrintDialogRequest& r) {
      requests_.push_back(r);
      return answer_;
    });
    root_ = std::make_unique<TComponent>(nullptr);
    report_ = new TEBandRep(root_.get());
    report_->ShowProgressWindow = false;
    // These values differ from what the tests later answer (range 3 to 4 here, 2 to 5 there), so a
    // setting that was not taken over shows up.
    report_->PrinterSettings.OutputBin = TBRBin::Lower;
    report_->PrinterSettings.Duplex = true;
    report_->PrinterSettings.Copies = 2;
    report_->PrinterSettings.FirstPage = 3;
    report_->PrinterSettings.LastPage = 4;
  }
  // The runner's lambda holds this. The destructor body runs before the members go, so the lambda
  // is out of use before requests_ and answer_ are destroyed.
  ~LabelPrinterSetup() override { SetPrintDialogRunner(old_); }

  // Starts from the last request's printer and device mode, so a test changes just the parts it is
  // about. Without a request yet, the printer index is -1 and the device mode a default one.
  // Copies and page range are not copied from the request.
  TBRPrintDialogResult Accepted() const {
    TBRPrintDialogResult r;
    r.ok = true;
    r.printerIndex = requests_.empty() ? -1 : requests_.back().printerIndex;
    r.devMode = requests_.empty() ? printing::DevMode{} : requests_.back().devMode;
    return r;
  }

  TBRPrintDialogRunner old_;
  std::vector<TBRPrintDialogRequest> requests_;
  TBRPrintDialogResult answer_;
  std::unique_ptr<TComponent> root_;
  TEBandRep* report_;
};

TEST_F(LabelPrinterSetup, StartsFromTheReportsBinAndDuplexAndCancelChangesNothing) {
  answer_.ok = false;
  TBRPrintDialog dialog;
  EXPECT_FALSE(RunLabelPrinterSetup(*report_, dialog, nullptr));
  ASSERT_EQ(requests_.size(), 1u);
  const TBRPrintDialogRequest& r = requests_[0];
  EXPECT_EQ(r.devMode.DefaultSource, 2);  // Lower
  // Fields tells which members of a device mode count; without this bit the bin in DefaultSource
  // would be ignored.
  EXPECT_TRUE(r.devMode.Fields & printing::DM_DEFAULTSOURCE);
  EXPECT_EQ(r.devMode.Duplex, printing::DMDUP_HORIZONTAL);
  EXPECT_EQ(r.devMode.Orientation, printing::DMORIENT_PORTRAIT);
  EXPECT_EQ(r.copies, 2);
  // No pages are prepared here, so the dialog gets the wide range 0 to 9999, not the report's own
  // 3 to 4.
  EXPECT_EQ(r.minPage, 0);
  EXPECT_EQ(r.maxPage, 9999);
  EXPECT_EQ(r.options, (TPrintDialogOptions{TPrintDialogOption::poPageNums, TPrintDialogOption::poWarning}));
  // Tag carries the outcome: 1 after a cancel, 0 after an OK.
  EXPECT_EQ(report_->Tag(), 1);
  EXPECT_EQ(report_->PrinterSettings.OutputBin, TBRBin::Lower);
  EXPECT_TRUE(report_->PrinterSettings.Duplex);
  EXPECT_EQ(report_->PrinterSettings.Copies, 2);
  EXPECT_EQ(report_->PrinterSettings.FirstPage, 3);
  EXPECT_EQ(report_->PrinterSettings.LastPage, 4);
  EXPECT_EQ(report_->Page.Orientation(), TBROrientation::poPortrait);
}

TEST_F(LabelPrinterSetup, OkTakesBinDuplexCopiesOrientationAndRange) {
  // The first dialog learns the device mode; the second answers with changes.
  answer_.ok = false;
  TBRPrintDialog probe;
  RunLabelPrinterSetup(*report_, probe, nullptr);
  answer_ = Accepted();
  answer_.devMode.DefaultSource = 4;  // Manual
  answer_.devMode.Duplex = printing::DMDUP_SIMPLEX;
  answer_.devMode.Orientation = printing::DMORIENT_LANDSCAPE;
  answer_.copies = 3;
  answer_.printRange = TPrintRange::prPageNums;
  answer_.fromPage = 2;
  answer_.toPage = 5;
  TBRPrintDialog dialog;
  ASSERT_TRUE(RunLabelPrinterSetup(*report_, dialog, nullptr));
  EXPECT_EQ(report_->Tag(), 0);
  EXPECT_EQ(report_->PrinterSettings.OutputBin, TBRBin::Manual);
  EXPECT_FALSE(report_->PrinterSettings.Duplex);
  EXPECT_EQ(report_->PrinterSettings.Copies, 3);
  EXPECT_EQ(report_->PrinterSettings.FirstPage, 2);
  EXPECT_EQ(report_->PrinterSettings.LastPage, 5);
  EXPECT_EQ(report_->Page.Orientation(), TBROrientation::poLandscape);

  // All pages; a bin code of the printer's own is Auto; vertical duplex is
  // no duplex for the report.
  answer_ = Accepted();
  answer_.devMode.DefaultSource = 300;
  answer_.devMode.Duplex = printing::DMDUP_VERTICAL;
  answer_.printRange = TPrintRange::prAllPages;
  TBRPrintDialog again;
  ASSERT_TRUE(RunLabelPrinterSetup(*report_, again, nullptr));
  EXPECT_EQ(report_->PrinterSettings.OutputBin, TBRBin::Auto);
  EXPECT_FALSE(report_->PrinterSettings.Duplex);
  // All pages is stored as 0 and 0, which also clears the 2 to 5 of the run before.
  EXPECT_EQ(report_->PrinterSettings.FirstPage, 0);
  EXPECT_EQ(report_->PrinterSettings.LastPage, 0);
  answer_ = Accepted();
  // Duplex is false from the previous run, so the true below can come from this answer alone.
  answer_.devMode.Duplex = printing::DMDUP_HORIZONTAL;
  TBRPrintDialog third;
  ASSERT_TRUE(RunLabelPrinterSetup(*report_, third, nullptr));
  EXPECT_TRUE(report_->PrinterSettings.Duplex);
}

TEST_F(LabelPrinterSetup, APrintedPageSetOffersItsPagesAndThePreviewUsesThisDialog) {
  InstallDesignerUi();
  LinkReportPreview();
  auto* loop = new TBRLoopBand(root_.get());
  loop->SetName("LabelBand");
  loop->SetParent(report_);
  loop->SetBandHeight(1000);
  loop->SetMaster(report_);
  loop->SetPrintCount(7);  // 2 per page: 4 pages
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  const int pages = report_->PageSink()->PageCount();
  ASSERT_GT(pages, 1);
  // No request has been recorded yet, so this device mode is an empty one and the bin's Fields bit
  // has to be set by hand.
  answer_ = Accepted();
  answer_.devMode.Fields |= printing::DM_DEFAULTSOURCE;
  answer_.devMode.DefaultSource = 5;  // Envelope
  answer_.copies = 4;
  {
    TBRStandardPreview preview(nullptr, report_->PageSink());
    preview.PrintSetupCommand();
  }
  ASSERT_EQ(requests_.size(), 1u);
  // With a prepared page set the limits are its real pages, 1 to the page count, and the whole set
  // is preselected.
  EXPECT_EQ(requests_[0].minPage, 1);
  EXPECT_EQ(requests_[0].maxPage, pages);
  EXPECT_EQ(requests_[0].fromPage, 1);
  EXPECT_EQ(requests_[0].toPage, pages);
  EXPECT_EQ(requests_[0].devMode.DefaultSource, 2);  // the report's Lower, not the printer's default
  // The report took the choices by its own rules, and the sink prints with them.
  EXPECT_EQ(report_->PrinterSettings.OutputBin, TBRBin::Envelope);
  EXPECT_EQ(report_->PrinterSettings.Copies, 4);
  EXPECT_EQ(report_->PageSink()->Settings().Copies, 4);
  EXPECT_EQ(report_->PageSink()->Settings().OutputBin, TBRBin::Envelope);
}

}  // namespace
