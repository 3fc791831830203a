/*
 * Tries the strict whole-text reading first and falls back to a date reading when that yields 0.
 */
#include "controls/picker_paste.h"

#include "controls/date_text.h"
#include "platform/format.h"

namespace dc {

TDateTime ParsePickerText(const std::string& text, bool timeOnly, int) {
  const auto& fs = DefaultFormatSettings();
  if (timeOnly) return TextToTimeStrict(text, fs);
  const TDateTime v = TextToDateTimeStrict(text, fs);
  return v != 0 ? v : TextToDate(text, fs);
}

}  // namespace dc
