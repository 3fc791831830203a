/*
 * Turns a date-time format string into a list of tokens, renders those tokens for a decoded value,
 * and finds where the numbered parts lie in the rendered text. A format goes first through
 * EditFormatOf, then TokenizeFormat; the tokens then serve RenderToken, LocatePart and CountParts.
 * IsPartToken is the one place that decides what counts as a part, so numbering and counting
 * agree. Nothing is kept between calls: the caller passes tokens, value and format settings each
 * time.
 */
#include "controls/picker_parts.h"

#include "platform/text.h"

namespace dc {

namespace {

// The search text must not be empty, since an empty match would be found again without end.
void ReplaceAll(std::string& s, std::string_view what, std::string_view with) {
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), with);
    // Steps over the inserted text, so a replacement that itself contains the search text is not
    // expanded again in the same pass.
    pos += with.size();
  }
}

}  // namespace

TdcDecoded DecodeValue(TDateTime v) {
  TdcDecoded d;
  DecodeDateTime(v, d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, d.MSec);
  return d;
}

namespace {

TdcTokenKind KindOf(TDateTimeElement f) {
  switch (f) {
    case TDateTimeElement::Day: return TdcTokenKind::Day;
    case TDateTimeElement::DayName: return TdcTokenKind::DayName;
    case TDateTimeElement::Month: return TdcTokenKind::Month;
    case TDateTimeElement::MonthName: return TdcTokenKind::MonthName;
    case TDateTimeElement::Year: return TdcTokenKind::Year;
    case TDateTimeElement::Hour: return TdcTokenKind::Hour;
    case TDateTimeElement::Minute: return TdcTokenKind::Minute;
    case TDateTimeElement::Second: return TdcTokenKind::Second;
    case TDateTimeElement::MSec: return TdcTokenKind::MSec;
    case TDateTimeElement::AmPm: return TdcTokenKind::AmPm;
  }
  return TdcTokenKind::Literal;
}

TDateTimeElement FieldOf(TdcTokenKind k) {
  switch (k) {
    // RenderToken returns literals before it gets here; the case only completes the switch.
    case TdcTokenKind::Literal:
    case TdcTokenKind::Day: return TDateTimeElement::Day;
    case TdcTokenKind::DayName: return TDateTimeElement::DayName;
    case TdcTokenKind::Month: return TDateTimeElement::Month;
    case TdcTokenKind::MonthName: return TDateTimeElement::MonthName;
    case TdcTokenKind::Year: return TDateTimeElement::Year;
    case TdcTokenKind::Hour: return TDateTimeElement::Hour;
    case TdcTokenKind::Minute: return TDateTimeElement::Minute;
    case TdcTokenKind::Second: return TDateTimeElement::Second;
    case TdcTokenKind::MSec: return TDateTimeElement::MSec;
    case TdcTokenKind::AmPm: return TDateTimeElement::AmPm;
  }
  return TDateTimeElement::Day;
}

}  // namespace

// Fields are read by the same routine FormatDateTime reads them with; "t" and
// "c" are expanded before (EditFormatOf), so here they stand for themselves.
std::vector<TdcFormatToken> TokenizeFormat(std::string_view fmt, const TFormatSettings& fs) {
  std::vector<TdcFormatToken> out;
  // Joins neighbouring literals into one token, so quoted text, separators and expanded formats do
  // not leave runs of small pieces.
  auto literal = [&](std::string_view s) {
    if (!out.empty() && out.back().Kind == TdcTokenKind::Literal)
      out.back().Text += s;
    else
      out.push_back({TdcTokenKind::Literal, 0, std::string(s), false});
  };
  char lastToken = 0;
  std::size_t i = 0;
  while (i < fmt.size()) {
    const char c = fmt[i];
    const char u = text::AsciiUpper(c);
    if (c == '"' || c == '\'') {
      const auto end = fmt.find(c, i + 1);
      // Without a closing quote the rest of the format is literal and the loop ends.
      const auto stop = end == std::string_view::npos ? fmt.size() : end;
      literal(fmt.substr(i + 1, stop - i - 1));
      i = stop + (end == std::string_view::npos ? 0 : 1);
      continue;
    }
    TDateTimeElementSpec field;
    if (const std::size_t n = ReadDateTimeElement(fmt, i, lastToken, field)) {
      out.push_back({KindOf(field.Field), field.Width, std::move(field.AmPmText), field.TwelveHour});
      // An am/pm marker leaves lastToken alone, so the next field is read in the context of the
      // field before the marker.
      if (field.Field != TDateTimeElement::AmPm) lastToken = u;
      i += n;
      continue;
    }
    if (u == 'D') {  // short / long date formats inside the format
      std::size_t n = 0;
      while (i + n < fmt.size() && text::AsciiUpper(fmt[i + n]) == 'D') ++n;
      i += n;
      // The nested call starts with its own lastToken, so the outer one is set by hand afterwards.
      for (auto& sub : TokenizeFormat(n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs)) {
        if (sub.Kind == TdcTokenKind::Literal)
          literal(sub.Text);
        else
          out.push_back(sub);
      }
      lastToken = 'D';
      continue;
    }
    if (c == '/')
      literal(std::string(1, fs.DateSeparator));
    else if (c == ':')
      literal(std::string(1, fs.TimeSeparator));
    else
      literal(fmt.substr(i, 1));
    ++i;
  }
  return out;
}

// Milliseconds and literals are never parts, though they still take up width in the text.
bool IsPartToken(const TdcFormatToken& t, TdcPickerKind kind) {
  switch (t.Kind) {
    case TdcTokenKind::Day:
    case TdcTokenKind::DayName:
    case TdcTokenKind::Month:
    case TdcTokenKind::MonthName:
    case TdcTokenKind::Year: return kind != TdcPickerKind::TimeOnly;
    case TdcTokenKind::Hour:
    case TdcTokenKind::Minute: return kind != TdcPickerKind::Date;
    case TdcTokenKind::Second:
    case TdcTokenKind::AmPm: return true;
    default: return false;
  }
}

std::string RenderToken(const TdcFormatToken& t, const TdcDecoded& v, const TFormatSettings& fs) {
  if (t.Kind == TdcTokenKind::Literal) return t.Text;
  TDateTimeParts parts;
  parts.Year = v.Year;
  parts.Month = v.Month;
  parts.Day = v.Day;
  parts.Hour = v.Hour;
  parts.Minute = v.Minute;
  parts.Second = v.Second;
  parts.MSec = v.MSec;
  // The weekday is worked out only for day names; other tokens need no encoded date.
  if (t.Kind == TdcTokenKind::DayName) parts.DayOfWeek = DayOfWeek(EncodeDate(v.Year, v.Month, v.Day));
  std::string out;
  AppendDateTimeElement(out, {FieldOf(t.Kind), t.Count, t.Text, t.TwelveHour}, parts, fs);
  return out;
}

// n counts from 1, and zero or a number past the last part gives nullopt. Offsets depend on the
// value: in "d/m" the month starts at 2 on day 5 but at 3 on day 15.
std::optional<TdcPartLocation> LocatePart(const std::vector<TdcFormatToken>& tokens, TdcPickerKind kind, int n,
                                          const TdcDecoded& v, const TFormatSettings& fs) {
  int offset = 0, part = 0;
  for (const auto& t : tokens) {
    const std::string s = RenderToken(t, v, fs);
    if (IsPartToken(t, kind) && ++part == n) return TdcPartLocation{offset, static_cast<int>(s.size()), t};
    offset += static_cast<int>(s.size());
  }
  return std::nullopt;
}

int CountParts(const std::vector<TdcFormatToken>& tokens, TdcPickerKind kind) {
  int n = 0;
  for (const auto& t : tokens)
    if (IsPartToken(t, kind)) ++n;
  return n;
}

// Puts yy (0 to 99) into the hundred years that start at epoch. With epoch 1950, 50 gives 1950,
// while 49 first gives 1949 and then moves to 2049.
int ExpandTwoDigitYear(int yy, int epoch) {
  int y = yy + 100 * (epoch / 100);
  if (yy < epoch % 100) y += 100;
  return y;
}

std::string EditFormatOf(std::string f, const TFormatSettings& fs) {
  // Goes first because the inserted formats may hold codes that the later passes expand.
  ReplaceAll(f, "c", fs.ShortDateFormat + " " + fs.LongTimeFormat);
  // Longer runs go before shorter ones; otherwise "dddddd" would become the short date plus a
  // stray "d", and "tt" two short times.
  ReplaceAll(f, "dddddd", fs.LongDateFormat);
  ReplaceAll(f, "ddddd", fs.ShortDateFormat);
  ReplaceAll(f, "tt", fs.LongTimeFormat);
  ReplaceAll(f, "t", fs.ShortTimeFormat);
  return f;
}

bool FormatHasDatePart(const std::vector<TdcFormatToken>& tokens) {
  for (const auto& t : tokens)
    if (t.Kind == TdcTokenKind::Day || t.Kind == TdcTokenKind::DayName || t.Kind == TdcTokenKind::Month ||
        t.Kind == TdcTokenKind::MonthName || t.Kind == TdcTokenKind::Year)
      return true;
  return false;
}

// T and C count because EditFormatOf expands them to formats with the time. M is not tested, as it
// also stands for months.
bool FormatHasTimeLetters(std::string_view f) {
  for (char c : f) {
    const char u = text::AsciiUpper(c);
    if (u == 'H' || u == 'N' || u == 'S' || u == 'T' || u == 'C') return true;
  }
  return false;
}

}  // namespace dc
