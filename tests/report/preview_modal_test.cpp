// The threaded preview: pages are read while the worker generates them,
// closing the preview early cancels the run and leaves no sink, and the
// data sets' controls are disabled for the run's length.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <QTextDocument>

#include "band_rep_fixture.h"
#include "report/br_rich_text.h"
#include "report_environment.h"

using reporttest::BandRepFixture;

namespace {

// A preview that reads page 1 as soon as it is there and closes when
// closeAt pages are available (0: after the run has ended).
class TestPreview : public IBRPreviewInterface {
public:
  struct Shared {
    int closeAt = 0;
    std::atomic<bool> pageOneRead{false};
    std::atomic<bool> closed{false};  // set once the close was announced
    bool pageOneBeforeEnd = false;
    int pagesAtClose = 0;
    int pageCount = 0;
    bool sawPageOne = false;
    std::string pageOneText;  // its text runs, joined
  };
  explicit TestPreview(Shared& s) : s_(s) {}
  TBRStatusWindow* ShowPreview(TBRPrinter&) override { return nullptr; }
  void ShowPreviewModal(TBRPrinter& sink) override {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (s_.closeAt >= 0 && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents();
      if (!s_.pageOneRead && sink.AvailablePages() >= 1) {
        s_.pageOneText = reporttest::PageText(sink, 1, "|");
        s_.sawPageOne = !s_.pageOneText.empty();  // a page with text runs
        s_.pageOneBeforeEnd = sink.State() == TBRPrinterState::PrinterBusy;
        s_.pageOneRead = true;
      }
      const bool finished =
          sink.State() == TBRPrinterState::PrinterFinished && sink.AvailablePages() >= sink.PageCount();
      if ((s_.closeAt > 0 && sink.AvailablePages() >= s_.closeAt) || (s_.closeAt == 0 && finished && s_.pageOneRead))
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    s_.pagesAtClose = sink.AvailablePages();
    s_.pageCount = sink.PageCount();
    sink.NotifyPreviewClosed();  // may free nothing here: the report waits for its worker
    s_.closed = true;
  }

private:
  Shared& s_;
};

class PreviewModalRun : public ::testing::Test, public BandRepFixture {
protected:
  void SetUp() override {
    SetPreviewInterfaceFactory([this]() -> std::unique_ptr<IBRPreviewInterface> {
      return std::make_unique<TestPreview>(shared_);
    });
  }
  void TearDown() override { SetPreviewInterfaceFactory(nullptr); }

  // 19 pages of 53 details; the worker holds at page 3 until page 1 was read
  // and, when the preview closes early, at page 15 until it closed: the run
  // cannot end on its own before the close, however the threads are scheduled.
  void Build() {
    std::vector<std::string> rows;
    for (int i = 1; i <= 960; ++i) rows.push_back("N" + std::to_string(i));
    table_ = Table("People", "Name:C:20::\r\n", rows);
    report_->SetDataSet(table_);
    Label(Band("PH", TBRBandType::rbPageHeader, 100), "LH", "HEADER");
    auto* detail = Band("Detail", TBRBandType::rbDetail, 50);
    auto* text = Control<TBRDBText>(detail, "DName", 0, 0, 300, 40);
    text->SetDataSet(table_);
    text->SetDataField("Name");
    detail->AfterPrint = [this](TBRCustomBand*, bool) {
      controlsDisabledInRun_ = controlsDisabledInRun_ && table_->ControlsDisabled();
      const int record = ++records_;
      if (record == 150) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!shared_.pageOneRead && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (record == 750 && shared_.closeAt > 0) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!shared_.closed && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    };
  }
  TestPreview::Shared shared_;
  TtxtDataset* table_ = nullptr;
  std::atomic<int> records_{0};
  bool controlsDisabledInRun_ = true;
};

TEST_F(PreviewModalRun, PageOneIsReadWhileTheWorkerGenerates) {
  Build();
  int afterPreview = 0;
  report_->OnAfterPreview = [&](TObject*) { ++afterPreview; };
  report_->PreviewModal();
  EXPECT_TRUE(shared_.sawPageOne);
  EXPECT_TRUE(shared_.pageOneBeforeEnd);
  EXPECT_EQ(shared_.pageCount, 19);  // 53 details a page
  EXPECT_EQ(shared_.pagesAtClose, 19);
  EXPECT_EQ(records_, 960);
  EXPECT_TRUE(controlsDisabledInRun_);
  EXPECT_FALSE(table_->ControlsDisabled());
  EXPECT_EQ(report_->PageSink(), nullptr);
  EXPECT_TRUE(report_->Idle());
  EXPECT_EQ(afterPreview, 1);
}

// Counts what a view hears, and from which thread.
class CountingView : public component::TControlView {
public:
  void Invalidate(TControl*) override {
    ++calls;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++offThread;
  }
  void ControlDestroyed(TControl*) override {}
  std::atomic<int> calls{0};
  std::atomic<int> offThread{0};
};

TEST_F(PreviewModalRun, ViewsHearNothingFromTheWorkerAndRepaintOnce) {
  Build();
  CountingView view;
  TBRDBText* text = nullptr;
  for (int i = 0; i < root_->ComponentCount(); ++i)
    if (auto* t = dynamic_cast<TBRDBText*>(root_->Components(i))) text = t;
  ASSERT_NE(text, nullptr);
  text->SetView(&view);
  report_->SetView(&view);
  report_->PreviewModal();
  EXPECT_EQ(view.offThread, 0);
  EXPECT_EQ(view.calls, 2);  // one repaint each, after the run
  EXPECT_EQ(text->View(), &view);
  text->SetView(nullptr);
  report_->SetView(nullptr);
}

TEST_F(PreviewModalRun, ClosingAtHalfCancelsAndLeavesNoSink) {
  Build();
  shared_.closeAt = 10;
  const int repetitions = std::getenv("TELVANTO_PREVIEW_REPEAT") ? std::atoi(std::getenv("TELVANTO_PREVIEW_REPEAT")) : 5;
  for (int i = 0; i < repetitions; ++i) {
    records_ = 0;
    shared_.pageOneRead = false;
    shared_.closed = false;
    report_->PreviewModal();
    EXPECT_GE(shared_.pagesAtClose, 10) << i;
    EXPECT_LT(records_, 960) << i;
    EXPECT_EQ(report_->PageSink(), nullptr) << i;
    EXPECT_TRUE(report_->Idle()) << i;
    EXPECT_FALSE(table_->ControlsDisabled()) << i;
  }
}

TEST_F(PreviewModalRun, ClosingBeforeTheFirstPageEndsPromptly) {
  Build();
  shared_.closeAt = -1;        // closes at once
  shared_.pageOneRead = true;  // nobody will read: the worker must not wait
  const auto start = std::chrono::steady_clock::now();
  report_->PreviewModal();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_LT(records_, 960);
  EXPECT_EQ(report_->PageSink(), nullptr);
  EXPECT_TRUE(report_->Idle());
}

// The form's rich edit lives on the GUI thread: its text is taken there
// before the worker starts, as it is at that moment.
TEST_F(PreviewModalRun, ParentRichEditTextIsTakenOnTheGuiThreadBeforeTheWorker) {
  Build();
  QTextDocument edit;
  edit.setPlainText("Designed");
  auto* header = dynamic_cast<TBRCustomBand*>(report_->FindBand(TBRBandType::rbPageHeader));
  ASSERT_NE(header, nullptr);
  auto* rich = Control<TBRRichText>(header, "Rich", 1000, 0, 800, 80);
  rich->SetParentRichEdit(&edit);
  edit.setPlainText("Typed before the run");
  report_->PreviewModal();
  EXPECT_TRUE(shared_.sawPageOne);
  EXPECT_NE(shared_.pageOneText.find("Typed before the run"), std::string::npos) << shared_.pageOneText;
  EXPECT_EQ(shared_.pageOneText.find("Designed"), std::string::npos) << shared_.pageOneText;
  EXPECT_EQ(edit.toPlainText().toStdString(), "Typed before the run");
}

}  // namespace
