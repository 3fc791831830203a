#pragma once
// As the program with a screen: a command's error is a message box. While
// one lives, every box is kept in Told (answered OK) instead of shown, and
// the application's exception hook is the message box's; the old hooks come
// back when it goes.

#include <vector>

#include "platform/exception.h"
#include "platform/gui/dialogs.h"

namespace testsupport {

class ErrorBoxes {
public:
  ErrorBoxes() : oldHook_(SetApplicationExceptionHook(nullptr)) { gui::InstallMessageBoxExceptionHook(); }
  ~ErrorBoxes() { SetApplicationExceptionHook(std::move(oldHook_)); }
  ErrorBoxes(const ErrorBoxes&) = delete;
  ErrorBoxes& operator=(const ErrorBoxes&) = delete;

  std::vector<gui::MessageBoxRequest> Told;

private:
  ExceptionHook oldHook_;
  gui::ScopedMessageBoxHook box_{[this](const gui::MessageBoxRequest& r) {
    Told.push_back(r);
    return gui::IDOK;
  }};
};

}  // namespace testsupport
