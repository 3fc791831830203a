#include "platform/gui/event_guard.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

namespace gui {

void KeepFocus(QWidget* control) {
  if (!control) return;
  QPointer<QWidget> guard(control);
  QMetaObject::invokeMethod(
      control,
      [guard] {
        if (guard && guard->isVisible() && !guard->hasFocus()) guard->setFocus(Qt::OtherFocusReason);
      },
      Qt::QueuedConnection);
}

void FocusStays(QWidget* control, const std::function<void()>& restore, const std::exception& e) noexcept {
  try {
    if (restore) restore();
    KeepFocus(control);
  } catch (...) {
    // Restoring must not hide the original error.
  }
  HandleException(e);
}

}  // namespace gui
