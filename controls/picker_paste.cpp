#include "controls/picker_paste.h"

#include "platform/format.h"
#include "platform/text.h"

namespace dc {

TDateTime ParsePickerText(const std::string& s, bool timeOnly, int) {
  const auto& fs = DefaultFormatSettings();
  const std::string t = text::Trim(s);
  TDateTime v = 0;
  if (timeOnly) {
    try {
      return StrToTime(t, fs);
    } catch (...) {
      return 0;
    }
  }
  if (TryStrToDateTime(t, v, fs)) return v;
  // A date at the start of the text, the rest ignored.
  for (std::size_t n = t.size(); n > 0; --n) {
    try {
      return StrToDate(t.substr(0, n), fs);
    } catch (...) {
    }
  }
  return 0;
}

}  // namespace dc
