#include "report/ui/br_print_session.h"

#include <QTimer>
#include <QWidget>

#include <utility>

TBRPrintSession::TBRPrintSession(QWidget& window) : window_(&window) {}

TBRPrintEnd TBRPrintSession::Run(const std::function<void()>& print, std::function<void()> cancel,
                                 const std::function<void()>& ended) {
  if (running_) return TBRPrintEnd::Busy;
  running_ = true;
  stopped_ = false;
  closeAfterEnd_ = false;
  cancel_ = std::move(cancel);
  // The end comes however the print ends, an exception included.
  struct TEnd {
    TBRPrintSession& session;
    const std::function<void()>& ended;
    ~TEnd() {
      session.running_ = false;
      session.cancel_ = nullptr;
      if (ended) ended();
      session.End();
    }
  } end{*this, ended};
  print();
  return stopped_ ? TBRPrintEnd::Stopped : TBRPrintEnd::Done;
}

void TBRPrintSession::End() {
  if (!std::exchange(closeAfterEnd_, false) || !window_) return;
  // Asked to close during the print: the print has wound up (the caller's
  // end routine has run), the window closes now.
  QTimer::singleShot(0, window_.data(), [window = window_] {
    if (window) window->close();
  });
}

void TBRPrintSession::Cancel() {
  if (!running_) return;
  stopped_ = true;
  if (cancel_) cancel_();
}

bool TBRPrintSession::HoldClose() {
  if (!running_) return false;
  closeAfterEnd_ = true;
  Cancel();
  return true;
}
