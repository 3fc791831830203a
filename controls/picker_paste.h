#pragma once
// Reading a pasted text into a picker value.

#include <string>

#include "platform/datetime.h"

namespace dc {

// A time-only picker reads a time from the whole text; others a date and
// time from the whole text, else a date at its start. 0 when nothing reads.
TDateTime ParsePickerText(const std::string& text, bool timeOnly, int epoch);

}  // namespace dc
