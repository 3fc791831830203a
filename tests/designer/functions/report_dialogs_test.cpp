// The functions that talk to the user, in a plain run and in the threaded
// preview: the boxes are shown on the GUI thread, answers come back to the
// run, and a preview closed while a box waits ends without the box.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "designer/elements/label_report.h"
#include "designer/functions/report_functions.h"
#include "designer/stream/runtime_messages.h"
#include "report/br_text_controls.h"
#include "tests/designer/functions/function_rows.h"
#include "tests/designer/support/designer_environment.h"

namespace {

using designertest::Evaluate;

// The texts of a stored page, each followed by "|".
std::string PageText(TBRPrinter& sink, int page) {
  // A page number the sink has no page for gives an empty string, so a failed run shows up as a
  // text mismatch in the caller and not as a crash.
  std::string text;
  if (auto stored = sink.GetPage(page))
    for (const auto& r : stored->TextRuns()) text += r.Text + "|";
  return text;
}

// Pumps events until done or 20 s have passed.
template <class P>
bool PumpUntil(P done) {
  // The condition is tested before the deadline, so one that already holds returns true without
  // pumping. A timeout returns false, which the callers turn into a test failure instead of a
  // hang.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // The boxes are answered on this thread, so a threaded run can only go on while events are
    // processed here. The 5 is an upper limit in milliseconds; with nothing pending the call
    // returns at once.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A loop of five labels, each evaluating the expression once.
class ReportDialogs : public ::testing::Test {
protected:
  static void SetUpTestSuite() { RegisterDesignerFunctions(); }

  ReportDialogs() {
    root_ = std::make_unique<TComponent>(nullptr);
    report_ = new TEBandRep(root_.get());
    report_->ShowProgressWindow = false;
    report_->ReportTitle = "dialogs";
    auto* band = new TBRLoopBand(root_.get());
    band->SetName("LabelBand");
    band->SetParent(report_);
    band->SetBandHeight(200);
    band->SetMaster(report_);
    band->SetPrintCount(5);  // also without the label layout
    text_ = new TBRExpr(root_.get());
    text_->SetName("Answer");
    text_->SetParent(band);
    text_->SetSize(0, 0, 600, 40);
    // Same number as the band's print count, so the plain run and the previews with label layout
    // both ask five times.
    report_->LabelSettings().LabelCount = 5;
  }

  std::unique_ptr<TComponent> root_;
  // Plain pointers to objects created with root_ as their owner; the fixture never deletes them
  // itself.
  TEBandRep* report_;
  TBRExpr* text_;
};

TEST_F(ReportDialogs, BoxesAnswerTrueForTheirButton) {
  // The hook reads this by reference, so each case must set it before its expression is evaluated.
  int answer = mrOk;
  std::vector<TMsgDlgButtons> buttons;
  ScopedShowMessageHook hook([&](const TMessageText&, TMsgDlgType type, TMsgDlgButtons b, int help) {
    EXPECT_EQ(type, TMsgDlgType::mtInformation);
    EXPECT_EQ(help, 0);
    buttons.push_back(b);
    return answer;
  });
  struct Case {
    const char* expression;
    int answer;
    const char* result;
  };
  // Each case shows one box, so buttons[0] and [1] belong to OKBOX, [2] and [3] to OKCANCELBOX and
  // [4] to [6] to YESNOBOX. The last case shows that mrOk does not count as a yes.
  for (const Case& c : std::vector<Case>{{"OKBOX('a')", mrOk, "True"},
                                         {"OKBOX('a')", mrCancel, "False"},
                                         {"OKCANCELBOX('a')", mrOk, "True"},
                                         {"OKCANCELBOX('a')", mrCancel, "False"},
                                         {"YESNOBOX('a')", mrYes, "True"},
                                         {"YESNOBOX('a')", mrNo, "False"},
                                         {"YESNOBOX('a')", mrOk, "False"}}) {
    SCOPED_TRACE(c.expression);
    answer = c.answer;
    EXPECT_EQ(ValueToText(Evaluate(c.expression)), c.result);
  }
  // Must stop the test on failure, because the lines below index into the vector.
  ASSERT_EQ(buttons.size(), 7u);
  EXPECT_EQ(buttons[0], TMsgDlgButtons{TMsgDlgBtn::mbOK});
  EXPECT_EQ(buttons[2], (TMsgDlgButtons{TMsgDlgBtn::mbOK, TMsgDlgBtn::mbCancel}));
  EXPECT_EQ(buttons[4], (TMsgDlgButtons{TMsgDlgBtn::mbYes, TMsgDlgBtn::mbNo}));
  // Wrong arguments show nothing.
  EXPECT_EQ(Evaluate("OKBOX(1)").Kind, evkError);
  EXPECT_EQ(Evaluate("OKBOX('a','b')").Kind, evkError);
  EXPECT_EQ(buttons.size(), 7u);
}

TEST_F(ReportDialogs, APlainRunAsksOncePerLabel) {
  std::vector<std::string> texts;
  ScopedShowMessageHook hook([&](const TMessageText& text, TMsgDlgType, TMsgDlgButtons, int) {
    texts.push_back(text.Cp1252());
    // The text is stored before the size is tested: calls 1 and 2 see sizes 1 and 2 and answer
    // yes, calls 3 to 5 answer no. That gives two "ja" and three "nein".
    return texts.size() <= 2 ? mrYes : mrNo;
  });
  text_->SetExpression("IF(YESNOBOX('Weiter?'), 'ja', 'nein')");
  report_->PrepareReport();
  ASSERT_NE(report_->PageSink(), nullptr);
  EXPECT_EQ(texts, std::vector<std::string>(5, "Weiter?"));
  EXPECT_EQ(PageText(*report_->PageSink(), 1), "ja|ja|nein|nein|nein|");
}

TEST_F(ReportDialogs, TheThreadedPreviewShowsBoxesOnTheGuiThread) {
  std::vector<bool> onGuiThread;
  ScopedShowMessageHook hook([&](const TMessageText&, TMsgDlgType, TMsgDlgButtons, int) {
    onGuiThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
    // The size already includes this call, so odd calls answer OK and even ones Cancel: ok,
    // abbruch, ok, abbruch, ok.
    return onGuiThread.size() % 2 ? mrOk : mrCancel;
  });
  text_->SetExpression("IF(OKBOX('Etikett'), 'ok', 'abbruch')");
  std::string page;
  // The page is read inside the handler because the sink does not outlast the preview; the next
  // test checks that PageSink() is null afterwards.
  report_->OnPreview = [&](TBRPrinter& sink) {
    EXPECT_TRUE(PumpUntil([&] { return sink.State() == TBRPrinterState::PrinterFinished; }));
    page = PageText(sink, 1);
  };
  report_->PreviewModalWithLabelLayout();
  EXPECT_EQ(onGuiThread, std::vector<bool>(5, true));
  EXPECT_EQ(page, "ok|abbruch|ok|abbruch|ok|");
}

TEST_F(ReportDialogs, APreviewClosedWhileABoxWaitsEnds) {
  std::atomic<int> boxes = 0;
  ScopedShowMessageHook hook([&](const TMessageText&, TMsgDlgType, TMsgDlgButtons, int) {
    ++boxes;
    return mrOk;
  });
  text_->SetExpression("OKBOX('Etikett')");
  report_->OnPreview = [&](TBRPrinter&) {
    // Answer the first box, then close while the run asks for the next.
    EXPECT_TRUE(PumpUntil([&] { return boxes >= 1; }));
  };
  // How far the run has got when the preview closes depends on thread timing, so the close is
  // repeated to meet different moments.
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE(run);
    boxes = 0;
    report_->PreviewModalWithLabelLayout();
    EXPECT_TRUE(report_->Idle());
    EXPECT_EQ(report_->PageSink(), nullptr);
    // May exceed 1, since one round of event processing can answer several boxes before the
    // condition is tested again. Hence the comparison with a snapshot and not with a fixed number.
    const int shown = boxes;
    EXPECT_GE(shown, 1);
    // A box the closed run asked for is never shown later.
    QCoreApplication::processEvents();
    // Delivers whatever is still posted to this thread; a leftover request for a box would raise
    // the counter here and fail the next check.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(boxes, shown);
  }
}

}  // namespace
