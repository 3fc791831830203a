#pragma once
// Shared pieces of the calendar and picker tests: the exception hook and beep
// capture, a window that holds the control with the focus, and key scripts.

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/gui/beep.h"
#include "platform/text.h"
#include "qt_app.h"

namespace pickertest {

// Captures what reaches the application's exception hook and silences beeps
// (the beep counter still runs).
class Capture {
public:
  Capture() {
    oldHook_ = SetApplicationExceptionHook([this](const std::exception& e) { messages.push_back(e.what()); });
    oldBeep_ = gui::SetMessageBeepHook([](unsigned) {});
    gui::ResetMessageBeepCount();
  }
  ~Capture() {
    SetApplicationExceptionHook(std::move(oldHook_));
    gui::SetMessageBeepHook(std::move(oldBeep_));
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;
  int Beeps() const { return gui::MessageBeepCount(); }
  std::vector<std::string> messages;

private:
  ExceptionHook oldHook_;
  gui::BeepHook oldBeep_;
};

// A fixed wall clock for the test's lifetime.
class FixedClock {
public:
  explicit FixedClock(double now) : clock_(std::make_shared<ManualClock>(now)) { old_ = Clock::Install(clock_); }
  ~FixedClock() { Clock::Install(old_); }
  ManualClock& Get() { return *clock_; }

private:
  std::shared_ptr<ManualClock> clock_;
  std::shared_ptr<Clock> old_;
};

// Shows a top-level window and gives the widget the focus.
inline void ShowAndFocus(QWidget* window, QWidget* focus) {
  window->show();
  window->activateWindow();
  QApplication::setActiveWindow(window);
  if (focus) focus->setFocus(Qt::OtherFocusReason);
  QApplication::processEvents();
}

inline void SendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, key, mods, text);
  QApplication::sendEvent(w, &release);
}

// A key script: "{Name}" is a named key ({Up}, {Down}, {Left}, {Right},
// {Home}, {End}, {Del}, {BS}, {Esc}, {Enter}, {Tab}, {Space}, {AltDown},
// {AltUp}, {CtrlV}, {CtrlX}, {PgUp}, {PgDn}, {F2}, {CtrlDel}, {Ins}); any
// other character (cp1252) is typed as itself.
void RunScript(QWidget* w, const std::string& script);

}  // namespace pickertest
