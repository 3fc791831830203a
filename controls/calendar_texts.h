#pragma once
// The locale texts and defaults the calendar and the picker read at the
// moment they need them (from the global TdcIntl).

#include <string>

namespace dc {

std::string PopupYearLabel();
std::string EnterYearPrompt();
int DefaultEpochYear();

}  // namespace dc
