#pragma once
// The guard around every event handler of the controls: no exception crosses
// the Qt event loop. The guarded variant with "focus stays" is what the
// edit controls use when storing a value fails: the text is selected, the
// modified flag restored, the control keeps (or gets back) the focus, and
// only then the program's exception hook shows the message.

#include <exception>
#include <functional>

#include "platform/exception.h"

class QWidget;

namespace gui {

// Gives control the focus back from the event loop: a focus move already
// under way (a click elsewhere, focus set by code) ends first, and setting
// the focus inside that move would lose the event that caused it.
void KeepFocus(QWidget* control);

// Runs f; an exception goes to the application's exception hook. True when
// f finished without one.
template <class F>
bool GuardedCall(F&& f) noexcept {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    HandleException(e);
  } catch (...) {
    HandleException(Exception("Unbekannte Exception"));
  }
  return false;
}

// On failure: restore() runs (select the text, restore the modified flag),
// the control keeps the focus (KeepFocus), then the exception goes to the hook.
void FocusStays(QWidget* control, const std::function<void()>& restore, const std::exception& e) noexcept;

template <class F>
bool GuardedCallFocusStays(QWidget* control, F&& f, const std::function<void()>& restore = {}) noexcept {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    FocusStays(control, restore, e);
  } catch (...) {
    FocusStays(control, restore, Exception("Unbekannte Exception"));
  }
  return false;
}

}  // namespace gui
