// A window's print on a real window, offscreen: the print takes the
// window's events as the engine's prints do, and the window is closed,
// stopped or left alone meanwhile.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "page_fixture.h"
#include "platform/exception.h"
#include "report/ui/br_print_session.h"

namespace {

using reportuitest::PumpUntil;

// A window that closes as the preview and the designer do, shown, noting
// its closes in log.
class TPrintingWindow : public QWidget {
public:
  explicit TPrintingWindow(std::vector<std::string>& log) : Log(&log) { show(); }
  TBRPrintSession Session{*this};
  std::vector<std::string>* Log = nullptr;

protected:
  void closeEvent(QCloseEvent* e) override {
    if (Session.HoldClose()) {
      Log->push_back("close held");
      e->ignore();
      return;
    }
    Log->push_back("closed");
    e->accept();
  }
};

// A print as the engine runs one: it takes the window's events until it is
// stopped or has made its pages (a bound, so that a stop that never comes
// ends the test instead of hanging it).
struct TFakePrint {
  bool stop = false;
  int steps = 0;
  void Run(int pages) {
    for (; steps < pages && !stop; ++steps) {
      QCoreApplication::processEvents();
      QThread::usleep(200);
    }
  }
};

constexpr int kEndless = 20000;

TEST(PrintSession, EachEndOfAPrintAndAHeldClose) {
  struct Case {
    const char* name;
    bool closeDuring;  // the window is closed while the print runs
    bool stopDuring;   // the user stops it
    bool fails;        // the print raises at its end
    TBRPrintEnd end;   // when it does not fail
    int cancels;
    bool closesAfter;
  };
  const Case cases[] = {
      {"runs to its end", false, false, false, TBRPrintEnd::Done, 0, false},
      {"stopped by the user", false, true, false, TBRPrintEnd::Stopped, 1, false},
      {"closed meanwhile", true, false, false, TBRPrintEnd::Stopped, 1, true},
      {"fails", false, false, true, TBRPrintEnd::Done, 0, false},
      {"fails after a close", true, false, true, TBRPrintEnd::Done, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    TPrintingWindow window(log);
    TFakePrint fake;
    int cancels = 0;
    bool shownAfterClose = false, runningAtTheEnd = true;
    const auto print = [&] {
      log.push_back("print");
      QTimer::singleShot(0, &window, [&] {
        if (c.closeDuring) {
          window.close();
          shownAfterClose = window.isVisible();
        }
        if (c.stopDuring) window.Session.Cancel();
      });
      fake.Run(c.closeDuring || c.stopDuring ? kEndless : 50);
      if (c.fails) throw EInOutError("Drucker weg");
    };
    const auto cancel = [&] {
      ++cancels;
      fake.stop = true;
    };
    const auto ended = [&] {
      log.push_back("ended");
      runningAtTheEnd = window.Session.Running();
    };
    TBRPrintEnd end = TBRPrintEnd::Busy;
    bool raised = false;
    try {
      end = window.Session.Run(print, cancel, ended);
    } catch (const EInOutError&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.fails);
    if (!c.fails) {
      EXPECT_EQ(end, c.end);
    }
    EXPECT_LT(fake.steps, kEndless) << "the print was not stopped";
    EXPECT_EQ(cancels, c.cancels);
    EXPECT_EQ(window.Session.Stopped(), c.cancels > 0);
    EXPECT_FALSE(window.Session.Running());
    EXPECT_FALSE(runningAtTheEnd);
    if (c.closeDuring) {
      EXPECT_TRUE(shownAfterClose);
    }
    // The held close comes after the end, never within the print.
    EXPECT_TRUE(window.isVisible());
    PumpUntil([&] { return !window.isVisible(); }, c.closesAfter ? 5000 : 200);
    EXPECT_EQ(window.isVisible(), !c.closesAfter);
    std::vector<std::string> expected = {"print"};
    if (c.closeDuring) expected.push_back("close held");
    expected.push_back("ended");
    if (c.closesAfter) expected.push_back("closed");
    EXPECT_EQ(log, expected);
  }
}

// A second print asked for while one runs does not start; a stop is that
// print's only; without a print nothing is held or cancelled.
TEST(PrintSession, OnePrintAtATimeAndAStopIsThatPrintsOnly) {
  std::vector<std::string> log;
  TPrintingWindow window(log);
  int cancels = 0;
  window.Session.Cancel();
  EXPECT_FALSE(window.Session.HoldClose());
  EXPECT_FALSE(window.Session.Stopped());

  TFakePrint first;
  bool secondPrinted = false;
  TBRPrintEnd second = TBRPrintEnd::Done;
  QTimer::singleShot(0, &window, [&] {
    second = window.Session.Run([&] { secondPrinted = true; }, [&] { ++cancels; });
    window.Session.Cancel();
  });
  EXPECT_EQ(window.Session.Run([&] { first.Run(kEndless); },
                               [&] {
                                 ++cancels;
                                 first.stop = true;
                               }),
            TBRPrintEnd::Stopped);
  EXPECT_EQ(second, TBRPrintEnd::Busy);
  EXPECT_FALSE(secondPrinted);
  EXPECT_EQ(cancels, 1);  // the first print's way out, not the refused one's

  TFakePrint next;
  EXPECT_EQ(window.Session.Run([&] { next.Run(20); }, [&] { ++cancels; }), TBRPrintEnd::Done);
  EXPECT_EQ(next.steps, 20);
  EXPECT_FALSE(window.Session.Stopped());
  EXPECT_EQ(cancels, 1);
  // Over: a close closes at once.
  window.close();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(log, std::vector<std::string>{"closed"});
}

// The window's other operations (a modal preview, the designer, the
// printer setup) run through the session too: while one runs no print and
// no other operation starts, and a stop stops nothing. What the window
// leaves for the end of the running operation (letting go of what it
// reads; a close, held once however often it is asked for) comes after it
// however it ends, in the order it was left; without an operation it comes
// at once.
TEST(PrintSession, AnOperationWaitsLikeAPrintAndWhatWaitsForItComesAfterIt) {
  struct Case {
    const char* name;
    bool closeDuring;  // the window is closed (twice) while the operation runs
    bool fails;        // the operation raises at its end
  };
  const Case cases[] = {{"runs to its end", false, false},
                        {"fails", false, true},
                        {"closed meanwhile", true, false},
                        {"fails after a close", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> log;
    TPrintingWindow window(log);
    bool refusedOperation = false;
    TBRPrintEnd print = TBRPrintEnd::Done;
    const auto operation = [&] {
      log.push_back("operation");
      EXPECT_TRUE(window.Session.Busy());
      EXPECT_FALSE(window.Session.Running());
      print = window.Session.Run([&] { log.push_back("print"); }, [&] { log.push_back("cancel"); });
      refusedOperation = !window.Session.RunOperation([&] { log.push_back("second"); });
      window.Session.Cancel();
      window.Session.AfterOperation([&] { log.push_back("let go"); });
      if (c.closeDuring) {
        window.close();
        window.close();
      }
      window.Session.AfterOperation([&] { log.push_back("then"); });
      QCoreApplication::processEvents();
      if (c.fails) throw EInOutError("Vorschau weg");
    };
    bool raised = false;
    try {
      EXPECT_TRUE(window.Session.RunOperation(operation));
    } catch (const EInOutError&) {
      raised = true;
    }
    EXPECT_EQ(raised, c.fails);
    EXPECT_EQ(print, TBRPrintEnd::Busy);
    EXPECT_TRUE(refusedOperation);
    EXPECT_FALSE(window.Session.Busy());
    EXPECT_FALSE(window.Session.Stopped());
    PumpUntil([&] { return !window.isVisible(); }, c.closeDuring ? 5000 : 200);
    EXPECT_EQ(window.isVisible(), !c.closeDuring);
    const std::vector<std::string> expected =
        c.closeDuring ? std::vector<std::string>{"operation", "close held", "close held", "let go", "then", "closed"}
                      : std::vector<std::string>{"operation", "let go", "then"};
    EXPECT_EQ(log, expected);
    // Without an operation, what would wait comes at once.
    log.clear();
    window.Session.AfterOperation([&] { log.push_back("at once"); });
    EXPECT_EQ(log, std::vector<std::string>{"at once"});
  }
}

}  // namespace
