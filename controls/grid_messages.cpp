#include "controls/grid_messages.h"

#include "platform/gui/beep.h"
#include "platform/gui/dialogs.h"

namespace gridmsg {
namespace {
constexpr const char* kConfirmCaption = "Best\xE4tigen";
constexpr const char* kWarningCaption = "Warnung";
}  // namespace

bool ConfirmOkCancel(const std::string& text) {
  return gui::MessageBox(text, kConfirmCaption, gui::MB_OKCANCEL | gui::MB_ICONQUESTION) == gui::IDOK;
}

bool ConfirmYesNo(const std::string& text) {
  return gui::MessageBox(text, kConfirmCaption, gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDYES;
}

void Warning(const std::string& text) { gui::MessageBox(text, kWarningCaption, gui::MB_OK | gui::MB_ICONWARNING); }

void Beep() { gui::MessageBeep(); }
}  // namespace gridmsg
