#pragma once
// The operations a window starts: its prints, and for a window that starts
// them, its modal operations (a preview, the designer, the printer setup).
// Each runs in the window's turn of events until it has ended (the page
// sink, the report and a modal window take events meanwhile), so the window
// may be asked to close, be hidden or have a print stopped while one runs.
// One runs at a time: another asked for meanwhile does not start. The
// session holds how to stop a print and stops it when asked; whatever the
// window does on going away that must wait for the running operation (it
// still reads the window's report, pages or database) waits until it has
// wound up: a close it holds, or work the window leaves for then.

#include <QPointer>
#include <functional>
#include <vector>

class QWidget;

// How a print of the session ended.
enum class TBRPrintEnd {
  Busy,     // another operation of the window was running: this one never started
  Done,     // it ran to its end (or failed: the exception has passed on)
  Stopped,  // it was stopped through the session
};

class TBRPrintSession {
public:
  explicit TBRPrintSession(QWidget& window);
  TBRPrintSession(const TBRPrintSession&) = delete;
  TBRPrintSession& operator=(const TBRPrintSession&) = delete;

  // Runs print until it has ended; cancel stops it (the sink's or the
  // report's run). ended runs at the end however the print ends, before
  // what waited for it (it must not throw); an exception of print passes on
  // after it.
  TBRPrintEnd Run(const std::function<void()>& print, std::function<void()> cancel,
                  const std::function<void()>& ended = {});
  // Runs an operation that is not stopped through the session (a modal
  // preview, the designer, the printer setup) until it has ended; false,
  // without running it, while another operation runs. An exception of
  // operation passes on after what waited for it.
  bool RunOperation(const std::function<void()>& operation);
  // A print runs.
  bool Running() const { return running_ == TRunning::Print; }
  // An operation runs (a print or another).
  bool Busy() const { return running_ != TRunning::Nothing; }
  // Stops the running print (nothing without one): the user's stop, or a
  // window that goes out of sight.
  void Cancel();
  // The last print was stopped through Cancel or HoldClose.
  bool Stopped() const { return stopped_; }
  // For the window's close event: false without an operation (the window
  // closes now); else a print is stopped, the window is closed once the
  // operation has ended and this close is to be ignored.
  bool HoldClose();
  // Runs after now when no operation runs, else once the running one has
  // ended, behind what was left for then before it (it must not throw).
  void AfterOperation(std::function<void()> after);

private:
  enum class TRunning { Nothing, Print, Operation };
  // Runs operation as what runs now; then ended and what waited for it.
  void RunAs(TRunning kind, const std::function<void()>& operation, const std::function<void()>& ended);

  QPointer<QWidget> window_;
  std::function<void()> cancel_;
  std::vector<std::function<void()>> after_;  // waiting for the running operation's end
  TRunning running_ = TRunning::Nothing;
  bool stopped_ = false;
  bool closeHeld_ = false;  // one close waits, however often it was asked for
};
