// The preview of a run that generates on a worker thread: pages reach the
// window only through the sink's posted messages; closing the window while
// the run goes on cancels it. TELVANTO_PREVIEW_REPEAT sets the repetitions.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTableWidget>
#include <QToolButton>
#include <atomic>
#include <cstdlib>
#include <thread>

#include "page_fixture.h"
#include "report/ui/br_standard_preview.h"

using namespace reportuitest;

namespace {

TEST(ThreadedPreview, PagesArriveWhileGeneratingAndClosingCancels) {
  const char* env = std::getenv("TELVANTO_PREVIEW_REPEAT");
  const int repeat = env ? std::max(1, std::atoi(env)) : 3;
  constexpr int kPages = 2000;
  for (int rep = 0; rep < repeat; ++rep) {
    TBRPrinter sink;
    int afterPreview = 0;
    sink.AfterPreview = [&](TBRPrinter&) { ++afterPreview; };
    sink.BeginDocument();
    std::atomic<int> generated = 0;
    std::atomic<bool> release = false;
    std::atomic<bool> go = false;
    std::thread worker([&] {
      for (int n = 1; n <= kPages && !sink.Cancelled(); ++n) {
        sink.NewPage();
        // Page 1 stays open until the window is up, so it arrives by message.
        while (n == 1 && !go) std::this_thread::yield();
        DrawPage(sink, {"Record " + std::to_string(n), "Threaded run"});
        generated = n;
        // Slow enough that the window sees a run in progress.
        if (n > 20 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (sink.Cancelled())
        sink.AbortDocument();
      else
        sink.EndDocument();
    });
    QPointer<TBRStandardPreview> window = new TBRStandardPreview(nullptr, &sink);
    window->show();
    Pump(5);
    EXPECT_FALSE(window->Preview()->Image()->HasPage());
    go = true;
    EXPECT_TRUE(PumpUntil([&] { return window->Preview()->Image()->HasPage(); })) << rep;
    EXPECT_EQ(sink.State(), TBRPrinterState::PrinterBusy) << rep;
    EXPECT_EQ(window->Preview()->ZoomState(), TBRZoomState::brZoomToWidth);
    const int rowsEarly = window->ThumbGrid()->rowCount();
    EXPECT_TRUE(PumpUntil([&] { return window->ThumbGrid()->rowCount() > rowsEarly + 5; })) << rep;
    EXPECT_FALSE(window->Button("Print")->isEnabled());
    window->Button("nextPage")->click();
    window->ThumbGrid()->viewport()->repaint();
    // Close at some point of the run: the run is cancelled.
    PumpUntil([&] { return generated > 60 + rep * 7; });
    window->close();
    const bool stillRunning = generated < kPages;
    release = true;
    worker.join();
    PumpUntil([&] { return window.isNull(); }, 2000);
    EXPECT_TRUE(window.isNull());
    if (stillRunning) {
      EXPECT_TRUE(sink.Cancelled()) << rep;
    }
    EXPECT_LT(sink.PageCount(), kPages) << rep;
    EXPECT_EQ(afterPreview, 1) << rep;
    EXPECT_EQ(sink.StatusWindow(), nullptr);
  }
}

}  // namespace
