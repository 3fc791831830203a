#pragma once
// The grid's questions and warnings. They go through the replaceable
// message and beep service of the GUI layer, so tests can answer them.

#include <string>

namespace gridmsg {
// Confirmation with OK and Cancel; true for OK.
bool ConfirmOkCancel(const std::string& text);
// Confirmation with Yes and No; true for Yes.
bool ConfirmYesNo(const std::string& text);
// Warning message box with an OK button.
void Warning(const std::string& text);
void Beep();
}  // namespace gridmsg
