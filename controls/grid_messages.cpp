/*
 * Puts the grid's questions, warnings and beep through the GUI layer. A confirmation is true only
 * for its accepting button; every other result counts as a refusal.
 */
#include "controls/grid_messages.h"

#include "platform/gui/beep.h"
#include "platform/gui/dialogs.h"

namespace gridmsg {
bool ConfirmOkCancel(const std::string& text) {
  return gui::MessageBox(text, gui::MB_OKCANCEL | gui::MB_ICONQUESTION) == gui::IDOK;
}

bool ConfirmYesNo(const std::string& text) {
  return gui::MessageBox(text, gui::MB_YESNO | gui::MB_ICONQUESTION) == gui::IDYES;
}

void Warning(const std::string& text) { gui::MessageBox(text, gui::MB_OK | gui::MB_ICONWARNING); }

void Beep() { gui::MessageBeep(); }
}  // namespace gridmsg
