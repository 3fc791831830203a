/*
 * Shows dialog errors to the user, either through a scope that swaps the application's exception
 * hook and puts the old one back, so nested scopes must end in reverse order, or around a single
 * handler.
 */
#include "callserver/dialog_exception_scope.h"

#include <QWidget>

#include "callserver/ui_services.h"
#include "platform/gui/event_guard.h"

namespace callserver {

void ShowDialogError(const std::exception& e) {
  // EAbort stays silent: PhoneBeforePost, for one, shows its own message before it calls Abort.
  if (dynamic_cast<const EAbort*>(&e)) return;
  ::ShowTimedMessage(ExceptionTextCp1252(e), "Telvanto", bkOK, -1);
}

TDialogExceptionScope::TDialogExceptionScope()
    : old_(SetApplicationExceptionHook([](const std::exception& e) { ShowDialogError(e); })) {}

TDialogExceptionScope::~TDialogExceptionScope() { SetApplicationExceptionHook(std::move(old_)); }

bool RunDialogHandler(QWidget* focus, const std::function<void()>& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    if (focus) gui::KeepFocus(focus);
    ShowDialogError(e);
  } catch (...) {
    if (focus) gui::KeepFocus(focus);
    ShowDialogError(Exception("Unbekannte Exception"));
  }
  return false;
}

}  // namespace callserver
