/*
 * Scans typed dates and times into TDateTime values and works out what the next auto-fill step
 * adds to such a text. Small scanners for a number, a character or a symbol advance a 1-based
 * position passed by reference; the date and time readers chain them, and the checked encoders
 * turn the parts into a day count or a fraction of a day. Converters that demand a full match then
 * compare the final position with the text length. The auto-fill keeps no state between steps: it
 * derives the next part from the text itself through NextDatePart and NextTimePart.
 */
#include "controls/date_text.h"

#include <algorithm>
#include <cstdio>

#include "platform/clock.h"
#include "platform/datetime_internal.h"
#include "platform/text.h"

namespace dc {
namespace {

// Positions outside the text give '\0', which is neither a digit nor a space, so the scanning
// loops stop at the end without a bounds check of their own.
char At(std::string_view text, int pos) {
  return pos >= 1 && static_cast<std::size_t>(pos) <= text.size() ? text[static_cast<std::size_t>(pos) - 1] : '\0';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// ReadDateText that also tells how many numbers the date had.
bool ReadDate(std::string_view text, int& pos, TDateTime& date, int epoch, const TFormatSettings& fs,
              int* numbers) {
  int n1 = 0, n2 = 0, n3 = 0;
  if (!ReadNumber(text, pos, n1, fs)) return false;
  if (!ExpectChar(text, pos, fs.DateSeparator)) return false;
  if (!ReadNumber(text, pos, n2, fs)) return false;
  const int order = DateOrderOf(fs.ShortDateFormat);
  int year = 0, month = 0, day = 0;
  // Taken before the optional third number, because ExpectChar may consume a separator that no
  // number follows. For "3/4/" the position goes back to the second separator, so a full-match
  // check still sees a leftover character.
  int save = pos;
  if (ExpectChar(text, pos, fs.DateSeparator) && ReadNumber(text, pos, n3, fs)) {
    switch (order) {
      case 1: day = n1; month = n2; year = n3; break;
      case 2: year = n1; month = n2; day = n3; break;
      default: month = n1; day = n2; year = n3; break;
    }
    // Moves a short year into the 100 years from epoch. With epoch 1950, 50 gives 1950, while 49
    // first gives 1949, lies below the epoch and becomes 2049.
    if (year < 100) {
      year += (epoch / 100) * 100;
      if (year < epoch) year += 100;
    }
    if (numbers) *numbers = 3;
  } else {
    pos = save;
    // Two numbers are day and month only for a day-first format; year-first formats read them as
    // month and day, like month-first ones.
    year = LocalYear();
    if (order == 1) {
      day = n1;
      month = n2;
    } else {
      month = n1;
      day = n2;
    }
    if (numbers) *numbers = 2;
  }
  SkipBlanks(text, pos);
  return EncodeDateChecked(year, month, day, date);
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
  return text::AsciiUpper(text).find(text::AsciiUpper(part)) != std::string::npos;
}

// The remainder also shortens years: 2024 gives "24" and 2005 gives "05".
std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v % 100);
  return buf;
}

}  // namespace

// The first D, M or Y decides alone, so "yyyy-mm-dd" gives 2 whatever follows the year. The result
// also selects the row of kOrders in NextDatePart, so both must change together.
int DateOrderOf(std::string_view format) {
  for (char c : format) {
    switch (text::AsciiUpper(c)) {
      case 'D': return 1;
      case 'M': return 0;
      case 'Y': return 2;
      default: break;
    }
  }
  return 0;
}

int LocalYear() {
  int y = 0, m = 0, d = 0;
  DecodeDate(Clock::Current().Now(), y, m, d);
  return y;
}

void SkipBlanks(std::string_view text, int& pos) {
  while (At(text, pos) == ' ') ++pos;
}

bool ReadNumber(std::string_view text, int& pos, int& value, const TFormatSettings& fs) {
  SkipBlanks(text, pos);
  if (IsDigit(At(text, pos))) {
    int v = 0;
    // The limit is on the value, not on the digit count: "12345" stops at 1234 and leaves the 5,
    // while "00012" is read to its end as 12.
    while (v < 1000 && IsDigit(At(text, pos))) {
      v = v * 10 + (At(text, pos) - '0');
      ++pos;
    }
    value = v;
    return true;
  }
  // Three characters must remain from the 1-based position on, otherwise the text is too short for
  // a month name.
  if (pos < 1 || static_cast<std::size_t>(pos) + 2 > text.size()) return false;
  const std::string_view three = text.substr(static_cast<std::size_t>(pos) - 1, 3);
  for (int m = 0; m < 12; ++m) {
    if (!fs.ShortMonthNames[m].empty() && text::AnsiSameText(three, fs.ShortMonthNames[m])) {
      value = m + 1;
      pos += 3;
      return true;
    }
  }
  return false;
}

// Skipped blanks stay skipped even when the character does not match; a caller that needs the old
// position has to save it first.
bool ExpectChar(std::string_view text, int& pos, char ch) {
  SkipBlanks(text, pos);
  if (At(text, pos) != ch) return false;
  ++pos;
  return true;
}

bool ExpectSymbol(std::string_view text, int& pos, std::string_view symbol) {
  SkipBlanks(text, pos);
  if (symbol.empty() || pos < 1 || static_cast<std::size_t>(pos) - 1 + symbol.size() > text.size()) return false;
  if (!text::AnsiSameText(text.substr(static_cast<std::size_t>(pos) - 1, symbol.size()), symbol)) return false;
  pos += static_cast<int>(symbol.size());
  return true;
}

bool EncodeDateChecked(int year, int month, int day, TDateTime& date) {
  // The month is checked before DaysInAMonth is called with it. On failure date keeps its previous
  // value.
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month))
    return false;
  date = static_cast<TDateTime>(platform::detail::DaysFromCivil(year, month, day));
  return true;
}

bool EncodeTimeChecked(int hour, int min, int sec, int msec, TDateTime& time) {
  if (hour < 0 || min < 0 || sec < 0 || msec < 0 || hour > 23 || min > 59 || sec > 59 || msec > 999) return false;
  // Milliseconds of the day divided by those of a full day: 6:00 gives 21600000 / 86400000 = 0.25.
  time = (hour * 3600000.0 + min * 60000.0 + sec * 1000.0 + msec) / 86400000.0;
  return true;
}

bool ReadDateText(std::string_view text, int& pos, TDateTime& date, int epoch, const TFormatSettings& fs) {
  return ReadDate(text, pos, date, epoch, fs, nullptr);
}

bool ReadDateAt(std::string_view text, TDateTime& date, int epoch, const TFormatSettings& fs) {
  int pos = 1;
  return ReadDateText(text, pos, date, epoch, fs);
}

bool ReadTimeText(std::string_view text, int& pos, TDateTime& time, const TFormatSettings& fs) {
  int hour = 0, min = 0, sec = 0;
  if (!ReadNumber(text, pos, hour, fs)) return false;
  if (!ExpectChar(text, pos, fs.TimeSeparator)) return false;
  if (!ReadNumber(text, pos, min, fs)) return false;
  // Seconds are optional, but a separator after the minutes demands them: "10:30" is read with 0
  // seconds, "10:30:" fails.
  if (ExpectChar(text, pos, fs.TimeSeparator) && !ReadNumber(text, pos, sec, fs)) return false;
  // -1 means no marker was found, and the hour is then taken as 24-hour time. The literal AM and
  // PM are accepted beside the strings of the settings.
  int add = -1;
  if (ExpectSymbol(text, pos, fs.TimeAMString) || ExpectSymbol(text, pos, "AM"))
    add = 0;
  else if (ExpectSymbol(text, pos, fs.TimePMString) || ExpectSymbol(text, pos, "PM"))
    add = 12;
  if (add >= 0) {
    // With a marker the hour must be 1 to 12. Turning 12 into 0 before adding makes 12 AM 0, 12 PM
    // 12 and 3 PM 15.
    if (hour < 1 || hour > 12) return false;
    if (hour == 12) hour = 0;
    hour += add;
  }
  SkipBlanks(text, pos);
  return EncodeTimeChecked(hour, min, sec, 0, time);
}

bool IsDateOnly(std::string_view text, const TFormatSettings& fs) {
  int pos = 1;
  TDateTime date = 0;
  // The position is 1-based, so one past the size means that everything was consumed. Trailing
  // spaces are allowed, as ReadDate skips them.
  return ReadDateText(text, pos, date, 1950, fs) && static_cast<std::size_t>(pos) > text.size();
}

TDateTime TextToDateTimeStrict(std::string_view text, const TFormatSettings& fs) {
  int pos = 1;
  TDateTime date = 0, time = 0;
  if (!ReadDateText(text, pos, date, 1950, fs)) return 0;
  if (!ReadTimeText(text, pos, time, fs)) return 0;
  if (static_cast<std::size_t>(pos) <= text.size()) return 0;
  // Adding would put a date before 1899-12-30 a day off (its fraction
  // counts forward from the day); combine them the platform's way.
  return platform::detail::CombineDateTime(static_cast<std::int64_t>(date), time);
}

TDateTime TextToDate(std::string_view text, const TFormatSettings& fs) {
  TDateTime date = 0;
  return ReadDateAt(text, date, 1950, fs) ? date : 0;
}

TDateTime TextToTimeStrict(std::string_view text, const TFormatSettings& fs) {
  int pos = 1;
  TDateTime time = 0;
  // 0 is also the value of midnight, so a caller cannot tell "0:00" from a text that was not read.
  if (!ReadTimeText(text, pos, time, fs) || static_cast<std::size_t>(pos) <= text.size()) return 0;
  return time;
}

bool IsValidFloat(std::string_view text, const TFormatSettings& fs) {
  if (text.empty()) return true;
  double v = 0;
  return TryStrToFloat(text.substr(0, 63), v, fs);
}

TdcDatePart NextTimePart(int caretPos, std::string_view text, const TFormatSettings& fs) {
  if (caretPos < 1) return dpHour;
  const std::size_t caret = std::min<std::size_t>(static_cast<std::size_t>(caretPos), text.size());
  int seps = 0;
  std::size_t second = 0;
  for (std::size_t i = 0; i < caret; ++i) {
    if (text[i] == fs.TimeSeparator) {
      ++seps;
      // Zero-based index of the second separator. In "10:30:45" it is 5, so a caret at 8 still
      // means seconds and a caret at 9 means AM/PM.
      if (seps == 2) second = i;
    }
  }
  if (seps == 0) return dpHour;
  if (seps == 1) return dpMinute;
  if (caret > second + 3) return dpAmPm;  // more than two characters after it
  return dpSecond;
}

TdcDatePart NextDatePart(int caretPos, std::string_view text, bool timeOnly, const TFormatSettings& fs) {
  if (timeOnly) return NextTimePart(caretPos, text, fs);
  int pos = 1, numbers = 0;
  TDateTime date = 0;
  if (ReadDate(text, pos, date, 1950, fs, &numbers) && numbers == 3) {
    const int dateEnd = pos - 1;  // characters of the date with its trailing spaces
    // The caret stands right behind a three-number date or before its last trailing space. The
    // offset passed on is 0 in both cases, so the answer is the hour.
    if (caretPos == dateEnd || (caretPos == dateEnd - 1 && At(text, caretPos + 1) == ' ')) {
      const std::string_view rest = text.substr(static_cast<std::size_t>(dateEnd));
      return NextTimePart(std::max(0, caretPos - dateEnd), rest, fs);
    }
  }
  int seps = 0;
  const std::size_t caret = std::min<std::size_t>(static_cast<std::size_t>(std::max(0, caretPos)), text.size());
  for (std::size_t i = 0; i < caret; ++i) seps += text[i] == fs.DateSeparator;
  // Rows follow the codes of DateOrderOf, columns the separators before the caret, capped at 2.
  // Day first with "15/" before the caret gives row 1, column 1: the month.
  static constexpr TdcDatePart kOrders[3][3] = {
      {dpMonth, dpDay, dpYear}, {dpDay, dpMonth, dpYear}, {dpYear, dpMonth, dpDay}};
  return kOrders[DateOrderOf(fs.ShortDateFormat)][std::min(seps, 2)];
}

// Each call adds one piece. With dd/mm/yyyy, AM/PM strings and 5 March 2024 14:07:09, a date-time
// field grows through "05/", "05/03/", "05/03/2024", a space, "2:", "07:", "09" and " PM"; the
// next call returns nothing.
std::optional<std::string> DateAutoFillStep(std::string_view current, bool wholeSelected, TdcEditDataType type,
                                            TDateTime now, const TFormatSettings& fs) {
  if (type != dcEdtDate && type != dcEdtTime && type != dcEdtDateTime) return std::nullopt;
  std::string text = wholeSelected ? std::string() : std::string(current);
  const char dsep = fs.DateSeparator;
  const char tsep = fs.TimeSeparator;
  const int dateSeps = static_cast<int>(std::count(text.begin(), text.end(), dsep));
  const bool endsWithDateSep = !text.empty() && text.back() == dsep;
  const bool dateComplete = dateSeps >= 2 && !endsWithDateSep;
  const int caret = static_cast<int>(text.size());

  int part = 0;
  if (type == dcEdtTime) {
    part = NextTimePart(caret, text, fs);
  } else if (wholeSelected) {
    // The month stands if the format has none of the three letters, matching the default of
    // DateOrderOf.
    part = dpMonth;
    for (char c : fs.ShortDateFormat) {
      const char u = text::AsciiUpper(c);
      if (u == 'D') { part = dpDay; break; }
      if (u == 'M') { part = dpMonth; break; }
      if (u == 'Y') { part = dpYear; break; }
    }
  } else if (!dateComplete && !endsWithDateSep) {
    // A number typed without its separator gets that first: "15" becomes "15/", and the next step
    // fills the following part.
    text.push_back(dsep);
    return text;
  } else {
    part = NextDatePart(caret, text, false, fs);
  }
  // Behind a finished date NextDatePart can still answer with the year, since it counts date
  // separators. Raising the part to the hour keeps the step from adding a second year.
  if (dateComplete || type == dcEdtTime) part = std::max(part, static_cast<int>(dpHour));
  if (dateComplete && type == dcEdtDateTime) {
    // The time part follows the date: count its separators from there.
    int pos = 1;
    TDateTime date = 0;
    if (ReadDateText(text, pos, date, 1950, fs) && pos > 1) {
      // For "05/03/2024 2:" the rest is "2:", whose one separator selects the minutes.
      const std::string_view rest = std::string_view(text).substr(static_cast<std::size_t>(pos) - 1);
      part = NextTimePart(static_cast<int>(rest.size()), rest, fs);
    }
  }

  int year = 0, month = 0, day = 0, hour = 0, min = 0, sec = 0, msec = 0;
  DecodeDateTime(now, year, month, day, hour, min, sec, msec);
  const std::string fmt = fs.ShortDateFormat;
  auto datePart = [&](int value, const char* twoLetters) {
    text += ContainsNoCase(fmt, twoLetters) ? TwoDigits(value) : std::to_string(value);
  };
  // Relies on the numbering of TdcDatePart, where day, month and year come before the time parts.
  if (part <= dpYear) {
    if (type == dcEdtTime) return std::nullopt;
    switch (part) {
      case dpDay: datePart(day, "dd"); break;
      case dpMonth: datePart(month, "mm"); break;
      default:
        text += ContainsNoCase(fmt, "yyyy") ? std::to_string(year) : TwoDigits(year);
        break;
    }
    // The first two date numbers bring their separator along; once two are present, the last
    // number ends the date.
    if (!(text.back() == dsep) && std::count(text.begin(), text.end(), dsep) < 2) text.push_back(dsep);
    return text;
  }

  // A plain date field ends here once its date is complete.
  if (type != dcEdtDateTime && type != dcEdtTime) return std::nullopt;
  // An AM or PM string in the text marks the time as finished. Empty strings are excluded because
  // find would report them in any text.
  if ((!fs.TimeAMString.empty() && text.find(fs.TimeAMString) != std::string::npos) ||
      (!fs.TimePMString.empty() && text.find(fs.TimePMString) != std::string::npos))
    return std::nullopt;
  const bool twelveHour = !fs.TimeAMString.empty();
  switch (part) {
    case dpHour: {
      // A complete date needs a space before the hour. A digit at the end with a space somewhere
      // before it is taken as an hour already typed and goes on to the next test.
      if (type == dcEdtDateTime && dateComplete && text.back() != ' ' && text.back() != tsep &&
          !(text.back() >= '0' && text.back() <= '9' && text.find(' ') != std::string::npos)) {
        text.push_back(' ');
        return text;
      }
      if (!text.empty() && text.back() >= '0' && text.back() <= '9' &&
          (type == dcEdtTime || text.find(' ') != std::string::npos)) {
        // The hour is typed already: the separator before the minutes.
        text.push_back(tsep);
        return text;
      }
      int h = hour;
      if (twelveHour) {
        // 14 becomes 2, and both 0 and 12 become 12.
        h %= 12;
        if (h == 0) h = 12;
      }
      text += std::to_string(h);
      text.push_back(tsep);
      return text;
    }
    case dpMinute:
      // Minutes typed by hand lack the closing separator: "2:07" becomes "2:07:" before the
      // seconds are filled.
      if (text.empty() || text.back() != tsep) {
        text.push_back(tsep);
        return text;
      }
      text += TwoDigits(min);
      text.push_back(tsep);
      return text;
    case dpSecond:
      // Seconds are complete once two digits follow the separator.
      if (text.size() - text.rfind(tsep) - 1 < 2) {
        text += TwoDigits(sec);
        return text;
      }
      // NextTimePart reports seconds until more than two characters follow the separator, so
      // "2:07:09" arrives here and moves on to the AM/PM step.
      [[fallthrough]];
    default:
      if (!twelveHour) return std::nullopt;
      text += hour < 12 ? " AM" : " PM";
      return text;
  }
}

}  // namespace dc
