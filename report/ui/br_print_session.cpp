/*
 * Runs a window's prints and modal operations one at a time, and holds back work that has to wait
 * for their end. Run and RunOperation refuse while Busy and otherwise go through RunAs, whose
 * local end object clears the state, calls ended and then empties the queue filled by
 * AfterOperation. Cancel asks a running print to stop without waiting for it, and HoldClose puts a
 * close of the window into the same queue.
 */
#include "report/ui/br_print_session.h"

#include <QTimer>
#include <QWidget>

#include <utility>

TBRPrintSession::TBRPrintSession(QWidget& window) : window_(&window) {}

TBRPrintEnd TBRPrintSession::Run(const std::function<void()>& print, std::function<void()> cancel,
                                 const std::function<void()>& ended) {
  if (Busy()) return TBRPrintEnd::Busy;
  stopped_ = false;
  cancel_ = std::move(cancel);
  RunAs(TRunning::Print, print, ended);
  return stopped_ ? TBRPrintEnd::Stopped : TBRPrintEnd::Done;
}

bool TBRPrintSession::RunOperation(const std::function<void()>& operation) {
  if (Busy()) return false;
  RunAs(TRunning::Operation, operation, {});
  return true;
}

void TBRPrintSession::RunAs(TRunning kind, const std::function<void()>& operation, const std::function<void()>& ended) {
  running_ = kind;
  // The end comes however the operation ends, an exception included.
  struct TEnd {
    TBRPrintSession& session;
    const std::function<void()>& ended;
    ~TEnd() {
      session.running_ = TRunning::Nothing;
      session.cancel_ = nullptr;
      session.closeHeld_ = false;
      if (ended) ended();
      // The queue is taken out first, so a callback that starts another operation fills a fresh
      // queue and not the list being walked.
      for (const std::function<void()>& after : std::exchange(session.after_, {})) after();
    }
  } end{*this, ended};
  operation();
}

void TBRPrintSession::AfterOperation(std::function<void()> after) {
  if (!after) return;
  if (Busy())
    after_.push_back(std::move(after));
  else
    after();
}

void TBRPrintSession::Cancel() {
  if (!Running()) return;
  stopped_ = true;
  if (cancel_) cancel_();
}

bool TBRPrintSession::HoldClose() {
  if (!Busy()) return false;
  // Asked to close during the operation: once it has wound up (the
  // caller's end routine has run), the window closes.
  if (!std::exchange(closeHeld_, true)) {
    AfterOperation([window = window_] {
      if (!window) return;
      // The close goes through the event loop, not straight from the end object's destructor.
      QTimer::singleShot(0, window.data(), [window] {
        if (window) window->close();
      });
    });
  }
  Cancel();
  return true;
}
