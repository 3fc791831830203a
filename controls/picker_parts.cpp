#include "controls/picker_parts.h"

#include "platform/text.h"

namespace dc {

namespace {

std::string Number(int v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

bool StartsWithText(std::string_view s, std::size_t pos, std::string_view what) {
  return s.size() - pos >= what.size() && text::AsciiSameText(s.substr(pos, what.size()), what);
}

void ReplaceAll(std::string& s, std::string_view what, std::string_view with) {
  std::size_t pos = 0;
  while ((pos = s.find(what, pos)) != std::string::npos) {
    s.replace(pos, what.size(), with);
    pos += with.size();
  }
}

}  // namespace

TdcDecoded DecodeValue(TDateTime v) {
  TdcDecoded d;
  DecodeDateTime(v, d.Year, d.Month, d.Day, d.Hour, d.Minute, d.Second, d.MSec);
  return d;
}

std::vector<TdcFormatToken> TokenizeFormat(std::string_view fmt, const TFormatSettings& fs) {
  std::vector<TdcFormatToken> out;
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
    auto count = [&](char letter) {
      std::size_t n = 0;
      while (i + n < fmt.size() && text::AsciiUpper(fmt[i + n]) == letter) ++n;
      return static_cast<int>(n);
    };
    if (c == '"' || c == '\'') {
      const auto end = fmt.find(c, i + 1);
      const auto stop = end == std::string_view::npos ? fmt.size() : end;
      literal(fmt.substr(i + 1, stop - i - 1));
      i = stop + (end == std::string_view::npos ? 0 : 1);
      continue;
    }
    TdcFormatToken t;
    int n = 0;
    switch (u) {
      case 'Y':
        n = count('Y');
        t = {TdcTokenKind::Year, n <= 2 ? 2 : 4, {}, false};
        lastToken = 'Y';
        break;
      case 'M':
        n = count('M');
        if (lastToken == 'H' && n <= 2)
          t = {TdcTokenKind::Minute, n, {}, false};
        else
          t = {n <= 2 ? TdcTokenKind::Month : TdcTokenKind::MonthName, n <= 2 ? n : (n == 3 ? 3 : 4), {}, false};
        lastToken = 'M';
        break;
      case 'D':
        n = count('D');
        if (n >= 5) {  // short / long date formats inside the format
          i += n;
          for (auto& sub : TokenizeFormat(n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, fs)) {
            if (sub.Kind == TdcTokenKind::Literal)
              literal(sub.Text);
            else
              out.push_back(sub);
          }
          lastToken = 'D';
          continue;
        }
        t = {n <= 2 ? TdcTokenKind::Day : TdcTokenKind::DayName, n, {}, false};
        lastToken = 'D';
        break;
      case 'H':
        n = count('H');
        t = {TdcTokenKind::Hour, n == 1 ? 1 : 2, {}, false};
        {
          // 12-hour clock when an am/pm token follows somewhere.
          char q = 0;
          for (std::size_t k = i + n; k < fmt.size(); ++k) {
            const char ch = fmt[k];
            if (q) {
              if (ch == q) q = 0;
              continue;
            }
            if (ch == '"' || ch == '\'') {
              q = ch;
              continue;
            }
            if (StartsWithText(fmt, k, "am/pm") || StartsWithText(fmt, k, "a/p") || StartsWithText(fmt, k, "ampm")) {
              t.TwelveHour = true;
              break;
            }
          }
        }
        lastToken = 'H';
        break;
      case 'N':
        n = count('N');
        t = {TdcTokenKind::Minute, n == 1 ? 1 : 2, {}, false};
        lastToken = 'N';
        break;
      case 'S':
        n = count('S');
        t = {TdcTokenKind::Second, n == 1 ? 1 : 2, {}, false};
        lastToken = 'S';
        break;
      case 'Z':
        n = count('Z');
        t = {TdcTokenKind::MSec, n >= 3 ? 3 : 1, {}, false};
        lastToken = 'Z';
        break;
      case 'A':
        if (StartsWithText(fmt, i, "am/pm")) {
          t = {TdcTokenKind::AmPm, 5, std::string(fmt.substr(i, 5)), false};
          n = 5;
        } else if (StartsWithText(fmt, i, "a/p")) {
          t = {TdcTokenKind::AmPm, 3, std::string(fmt.substr(i, 3)), false};
          n = 3;
        } else if (StartsWithText(fmt, i, "ampm")) {
          t = {TdcTokenKind::AmPm, 4, std::string(fmt.substr(i, 4)), false};
          n = 4;
        } else {
          literal(fmt.substr(i, 1));
          ++i;
          continue;
        }
        break;
      case '/':
        literal(std::string(1, fs.DateSeparator));
        ++i;
        continue;
      case ':':
        literal(std::string(1, fs.TimeSeparator));
        ++i;
        continue;
      default:
        literal(fmt.substr(i, 1));
        ++i;
        continue;
    }
    out.push_back(t);
    i += n;
  }
  return out;
}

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
  switch (t.Kind) {
    case TdcTokenKind::Literal: return t.Text;
    case TdcTokenKind::Day: return Number(v.Day, t.Count);
    case TdcTokenKind::DayName: {
      const int dow = DayOfWeek(EncodeDate(v.Year, v.Month, v.Day)) - 1;
      return t.Count == 3 ? fs.ShortDayNames[dow] : fs.LongDayNames[dow];
    }
    case TdcTokenKind::Month: return Number(v.Month, t.Count);
    case TdcTokenKind::MonthName: return t.Count == 3 ? fs.ShortMonthNames[v.Month - 1] : fs.LongMonthNames[v.Month - 1];
    case TdcTokenKind::Year: return t.Count == 2 ? Number(v.Year % 100, 2) : Number(v.Year, 4);
    case TdcTokenKind::Hour: {
      int h = v.Hour;
      if (t.TwelveHour) {
        h %= 12;
        if (h == 0) h = 12;
      }
      return Number(h, t.Count);
    }
    case TdcTokenKind::Minute: return Number(v.Minute, t.Count);
    case TdcTokenKind::Second: return Number(v.Second, t.Count);
    case TdcTokenKind::MSec: return Number(v.MSec, t.Count == 3 ? 3 : 1);
    case TdcTokenKind::AmPm: {
      const bool pm = v.Hour >= 12;
      if (t.Count == 5) {
        const std::string s = pm ? "pm" : "am";
        return t.Text[0] == 'a' ? s : text::AsciiUpper(s);
      }
      if (t.Count == 3) return std::string(1, pm ? (t.Text[0] == 'a' ? 'p' : 'P') : (t.Text[0] == 'a' ? 'a' : 'A'));
      return pm ? fs.TimePMString : fs.TimeAMString;
    }
  }
  return {};
}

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

int ExpandTwoDigitYear(int yy, int epoch) {
  int y = yy + 100 * (epoch / 100);
  if (yy < epoch % 100) y += 100;
  return y;
}

std::string EditFormatOf(std::string f, const TFormatSettings& fs) {
  ReplaceAll(f, "c", fs.ShortDateFormat + " " + fs.LongTimeFormat);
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

bool FormatHasTimeLetters(std::string_view f) {
  for (char c : f) {
    const char u = text::AsciiUpper(c);
    if (u == 'H' || u == 'N' || u == 'S' || u == 'T' || u == 'C') return true;
  }
  return false;
}

}  // namespace dc
