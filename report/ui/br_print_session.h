#pragma once
// The print a window starts. It runs in the window's turn of events until
// it has ended (the page sink and the report take events meanwhile), so
// the window may be asked to close, be hidden or have it stopped while it
// runs. The session holds how to stop it and stops it when asked; a window
// that wants to close stays until the print has wound up (it still reads
// the window's report or pages) and is closed then.

#include <QPointer>
#include <functional>

class QWidget;

// How a print of the session ended.
enum class TBRPrintEnd {
  Busy,     // another print of the window was running: this one never started
  Done,     // it ran to its end (or failed: the exception has passed on)
  Stopped,  // it was stopped through the session
};

class TBRPrintSession {
public:
  explicit TBRPrintSession(QWidget& window);
  TBRPrintSession(const TBRPrintSession&) = delete;
  TBRPrintSession& operator=(const TBRPrintSession&) = delete;

  // Runs print until it has ended; cancel stops it (the sink's or the
  // report's run). ended runs at the end however the print ends, before a
  // close the window asked for meanwhile (it must not throw); an exception
  // of print passes on after it.
  TBRPrintEnd Run(const std::function<void()>& print, std::function<void()> cancel,
                  const std::function<void()>& ended = {});
  bool Running() const { return running_; }
  // Stops the running print (nothing without one): the user's stop, or a
  // window that goes out of sight.
  void Cancel();
  // The last print was stopped through Cancel or HoldClose.
  bool Stopped() const { return stopped_; }
  // For the window's close event: false without a print (the window closes
  // now); else the print is stopped, the window is closed once it has ended
  // and this close is to be ignored.
  bool HoldClose();

private:
  void End();

  QPointer<QWidget> window_;
  std::function<void()> cancel_;
  bool running_ = false;
  bool stopped_ = false;
  bool closeAfterEnd_ = false;
};
