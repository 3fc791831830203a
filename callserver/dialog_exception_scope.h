#pragma once
// While an administration dialog is open its errors (a picture error, a
// time that does not convert, a missing required value) are the user's
// typing mistakes, not call faults: they are shown in a message and the
// dialog stays, instead of reaching the engine's hook, which hangs up both
// lines and writes an error-log record.

#include <functional>
#include <string>

#include "platform/exception.h"

class QWidget;

namespace callserver {

// Shows an exception's message to the user (the timed message box, OK).
void ShowDialogError(const std::exception& e);

class TDialogExceptionScope {
public:
  TDialogExceptionScope();
  ~TDialogExceptionScope();
  TDialogExceptionScope(const TDialogExceptionScope&) = delete;
  TDialogExceptionScope& operator=(const TDialogExceptionScope&) = delete;

private:
  ExceptionHook old_;
};

// Runs a dialog's handler: an exception is shown, the focus goes back to
// focus (when given); true when f finished.
bool RunDialogHandler(QWidget* focus, const std::function<void()>& f);

}  // namespace callserver
