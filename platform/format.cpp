/*
 * Turns integers, floating-point numbers, currency amounts and dates into text and back under a
 * TFormatSettings, with error messages in Windows-1252. Floating-point output passes through
 * Decimal: toDecimal takes the digits once, the rounding helpers shorten them, and splitFixed cuts
 * them at the point for the writers. FormatFloat adds a pattern pass in which analyse and
 * renderSection must read the same characters in the same way. Date output splits the value into
 * parts once and renders the format element by element, recursing where a format refers to
 * another; date input runs through a Scanner. The only mutable state that outlives a call is the
 * default settings object.
 */
#include "platform/format.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/datetime_internal.h"
#include "platform/exception.h"
#include "platform/text.h"

using namespace platform::detail;

namespace {

// ---------------------------------------------------------------------------
// Settings

TFormatSettings makeNeutral() {
  // The day names start with Sunday because DayOfWeek runs from 1 for Sunday and is used minus one
  // as the index. TwoDigitYearCenturyWindow is not set here, so it keeps the initial value of
  // TFormatSettings.
  TFormatSettings fs;
  fs.DecimalSeparator = '.';
  fs.ThousandSeparator = ',';
  fs.DateSeparator = '-';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "yyyy-mm-dd";
  fs.LongDateFormat = "dddd, mmmm d, yyyy";
  fs.ShortTimeFormat = "hh:nn";
  fs.LongTimeFormat = "hh:nn:ss";
  fs.TimeAMString = "AM";
  fs.TimePMString = "PM";
  const char* shortMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* longMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                "July",    "August",   "September", "October", "November", "December"};
  const char* shortDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  const char* longDays[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  for (int k = 0; k < 12; ++k) {
    fs.ShortMonthNames[k] = shortMonths[k];
    fs.LongMonthNames[k] = longMonths[k];
  }
  for (int k = 0; k < 7; ++k) {
    fs.ShortDayNames[k] = shortDays[k];
    fs.LongDayNames[k] = longDays[k];
  }
  // The generic currency sign as one Windows-1252 byte, so these settings name no real currency.
  fs.CurrencyString = "\xA4";
  fs.CurrencyFormat = 0;
  fs.NegCurrFormat = 0;
  fs.CurrencyDecimals = 2;
  return fs;
}

// Built on first use, so initialisers of other static objects can already ask for it. Callers
// outside get it as const; SetTwoDigitYearCenturyWindow changes the object in place, so references
// handed out earlier see the new value while copies do not.
TFormatSettings& defaultSettings() {
  static TFormatSettings fs;
  return fs;
}

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// \xFC is the Windows-1252 u-umlaut. A hex escape runs on as long as hex digits follow, so it ends
// here only because "l" is none; in front of a letter from a to f the literal would have to be
// split.
[[noreturn]] void invalidInteger(std::string_view s) {
  throw EConvertError(quoted(s) + " ist kein g\xFCltiger Integerwert");
}
[[noreturn]] void invalidFloat(std::string_view s) {
  throw EConvertError(quoted(s) + " ist kein g\xFCltiger Gleitkommawert");
}

// ---------------------------------------------------------------------------
// Decimal digits of a double, as the platform's float-to-text conversion
// sees them: 18 significant digits first, then rounded half away from zero
// to what the format shows (so 0.125 with two decimals gives 0.13).

struct Decimal {
  // May stay set after rounding has emptied the digits, so code that writes a sign checks IsZero
  // as well; otherwise "-0.00" would appear.
  bool negative = false;
  std::string digits;  // no leading or trailing zeros; empty = zero
  // 123.45 is held as "12345" with exponent 3, and 0.05 as "5" with exponent -1. The exponent is
  // thus the number of integer digits when it is positive.
  int exponent = 0;    // value = 0.digits * 10^exponent

  bool IsZero() const { return digits.empty(); }
};

// Dropping trailing zeros leaves the exponent alone because the digits count from the point
// rightwards: 0.1200 equals 0.12. Zero is brought to one form, no digits and exponent 0.
void stripZeros(Decimal& d) {
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// v must be finite, since "inf" and "nan" have no exponent part to find; the callers turn those
// away first. Negative zero becomes plain zero. For 12.5 the printed text is
// "1.25000000000000000e+01", which gives the digits "125" and exponent 2.
Decimal toDecimal(double v) {
  Decimal d;
  d.negative = std::signbit(v);
  if (v == 0) {
    d.negative = false;
    return d;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(v));
  // "d.ddddddddddddddddde+XX"
  std::string_view s(buf);
  const auto e = s.find('e');
  d.digits += s[0];
  // The decimal point at index 1 is stepped over by position, so whichever one-byte point the C
  // locale prints does no harm.
  d.digits += s.substr(2, e - 2);
  int exp10 = 0;
  // std::from_chars accepts a minus but no plus, so a "+" is skipped and a "-" is left for it to
  // read.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
  // The printed form has one digit before the point, Decimal has none, hence the one more.
  d.exponent = exp10 + 1;
  stripZeros(d);
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero.
void roundAt(Decimal& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // The first digit lies more than one place below the last one kept, so it cannot round up into
  // view: 0.004 with one decimal has keep = -2 + 1 = -1 and becomes zero.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  // keep may be 0 here, and the value can still round up to one unit: 0.06 with one decimal has
  // keep 0, the 6 rounds up, and the carry below puts in a "1" for 0.1.
  const bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int k = keep - 1;
    while (k >= 0 && d.digits[k] == '9') d.digits[k--] = '0';
    // The carry ran out of the first digit, so the number gains a place: 9.96 with one decimal
    // goes from "99" to "00" to "100" with exponent 2, which is 10.
    if (k < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
    } else {
      d.digits[k] += 1;
    }
  }
  stripZeros(d);
}

void roundSignificant(Decimal& d, int precision) { roundAt(d, precision); }
// The exponent counts the digits in front of the point, so adding the decimals gives the number of
// digits to keep: 12.5 with no decimals keeps 2 and becomes 13. A zero has no digits to count and
// is left as it is.
void roundDecimals(Decimal& d, int decimals) {
  if (d.IsZero()) return;
  roundAt(d, d.exponent + decimals);
}

// minDigits only pads: 5 with two digits and alwaysSign gives "+05", while 123 with two digits
// stays "123". Zero counts as positive and gets the plus.
std::string exponentText(int e, int minDigits, bool alwaysSign) {
  std::string s;
  if (e < 0)
    s += '-';
  else if (alwaysSign)
    s += '+';
  std::string n = std::to_string(e < 0 ? -e : e);
  if (static_cast<int>(n.size()) < minDigits) n.insert(0, minDigits - n.size(), '0');
  return s + n;
}

// Works from the right end leftwards, so a separator already put in never shifts a position still
// to come: "1234567" becomes "1234,567" and then "1,234,567". A separator of 0 switches grouping
// off.
std::string groupThousands(std::string intPart, char sep) {
  if (sep == 0) return intPart;
  for (int k = static_cast<int>(intPart.size()) - 3; k > 0; k -= 3) intPart.insert(k, 1, sep);
  return intPart;
}

std::string nonFinite(double v) {
  // NaN has to be caught first: it compares false with 0 and would otherwise come out as "INF".
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// Integer digits and fraction digits of a decimal (fraction padded or cut
// to exactly `decimals` digits when decimals >= 0).
void splitFixed(const Decimal& d, std::string& intPart, std::string& frac) {
  // An integer part of zero is returned empty, and nothing is filled up on the right; the callers
  // add the "0" and the missing decimals. "5" with exponent -1 gives the fraction "05", "12" with
  // exponent 4 gives the integer "1200", and "12345" with exponent 3 gives "123" and "45".
  intPart.clear();
  frac.clear();
  if (d.IsZero()) return;
  if (d.exponent <= 0) {
    frac.assign(-d.exponent, '0');
    frac += d.digits;
  } else if (static_cast<int>(d.digits.size()) <= d.exponent) {
    intPart = d.digits;
    intPart.append(d.exponent - d.digits.size(), '0');
  } else {
    intPart = d.digits.substr(0, d.exponent);
    frac = d.digits.substr(d.exponent);
  }
}

// precision is the number of significant digits, expDigits the least number of exponent digits.
// Trailing zeros do not appear because stripZeros has removed them.
std::string formatGeneral(double v, int precision, int expDigits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return nonFinite(v);
  precision = std::clamp(precision, 1, 18);
  Decimal d = toDecimal(v);
  roundSignificant(d, precision);
  if (d.IsZero()) return "0";
  std::string out = d.negative ? "-" : "";
  // Scientific form is taken when the integer part needs more digits than precision allows or the
  // value is below 0.0001. 0.0001 has exponent -3 and stays fixed; 0.00001 has -4 and becomes
  // "1E-5".
  if (d.exponent > precision || d.exponent < -3) {
    out += d.digits[0];
    if (d.digits.size() > 1) {
      out += fs.DecimalSeparator;
      out += d.digits.substr(1);
    }
    out += 'E';
    out += exponentText(d.exponent - 1, expDigits, false);
    return out;
  }
  std::string intPart, frac;
  splitFixed(d, intPart, frac);
  out += intPart.empty() ? "0" : intPart;
  if (!frac.empty()) {
    out += fs.DecimalSeparator;
    out += frac;
  }
  return out;
}

// Unlike formatGeneral this shows exactly `precision` digits and a sign on the exponent: 1234 with
// precision 3 and two exponent digits gives "1.23E+03".
std::string formatExponent(double v, int precision, int expDigits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return nonFinite(v);
  precision = std::clamp(precision, 1, 18);
  Decimal d = toDecimal(v);
  roundSignificant(d, precision);
  std::string digits = d.digits;
  // After rounding there are at most `precision` digits, so this only pads. It also gives zero its
  // digits, without which digits[0] below would have nothing to read.
  digits.resize(precision, '0');
  std::string out = d.negative && !d.IsZero() ? "-" : "";
  out += digits[0];
  if (precision > 1) {
    out += fs.DecimalSeparator;
    out += digits.substr(1);
  }
  out += 'E';
  out += exponentText(d.IsZero() ? 0 : d.exponent - 1, std::clamp(expDigits, 0, 4), true);
  return out;
}

// Fixed notation without sign: integer part (grouped when sep != 0) and
// exactly `decimals` fraction digits.
std::string formatFixedAbs(const Decimal& d, int decimals, char decimalSep, char thousandSep) {
  // The sign is left to the caller because currency formats place it differently. The value must
  // already be rounded to `decimals`: the resize below would cut surplus digits without rounding
  // them.
  std::string intPart, frac;
  splitFixed(d, intPart, frac);
  if (intPart.empty()) intPart = "0";
  std::string out = groupThousands(intPart, thousandSep);
  if (decimals > 0) {
    frac.resize(decimals, '0');
    out += decimalSep;
    out += frac;
  }
  return out;
}

// amount comes without a sign. The two settings are numbered separately, and a number outside the
// listed cases takes the last layout. With NegCurrFormat 8, "1.50" and the currency text "EUR"
// give "-1.50 EUR".
std::string applyCurrency(const std::string& amount, bool negative, const TFormatSettings& fs) {
  const std::string& c = fs.CurrencyString;
  if (!negative) {
    switch (fs.CurrencyFormat) {
      case 0: return c + amount;
      case 1: return amount + c;
      case 2: return c + " " + amount;
      default: return amount + " " + c;
    }
  }
  switch (fs.NegCurrFormat) {
    case 0: return "(" + c + amount + ")";
    case 1: return "-" + c + amount;
    case 2: return c + "-" + amount;
    case 3: return c + amount + "-";
    case 4: return "(" + amount + c + ")";
    case 5: return "-" + amount + c;
    case 6: return amount + "-" + c;
    case 7: return amount + c + "-";
    case 8: return "-" + amount + " " + c;
    case 9: return "-" + c + " " + amount;
    case 10: return amount + " " + c + "-";
    case 11: return c + " " + amount + "-";
    case 12: return c + " -" + amount;
    case 13: return amount + "- " + c;
    case 14: return "(" + c + " " + amount + ")";
    default: return "(" + amount + " " + c + ")";
  }
}

// ---------------------------------------------------------------------------
// FormatFloat pattern sections

std::vector<std::string_view> splitSections(std::string_view format) {
  // Returns at least one section, and empty ones are kept so that positions hold their meaning:
  // "0;;-" gives "0", "" and "-". A ";" inside quotes does not split, and an unclosed quote runs
  // to the end. The sections are views into format, which must outlive them.
  std::vector<std::string_view> out;
  std::size_t start = 0;
  char quote = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(format.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(format.substr(start));
  return out;
}

struct SectionInfo {
  // For "#,##0.0#" the counts are four integer placeholders with one digit required, two fraction
  // placeholders with one required, and thousands set.
  int intPlaceholders = 0;
  int minIntDigits = 0;  // placeholders from the first '0' to the point
  int decPlaceholders = 0;
  int minDecimals = 0;   // fraction placeholders up to the last '0'
  bool thousands = false;
  bool scientific = false;
  bool anyPlaceholder = false;
};

// Gathers the totals before anything is printed, because renderSection has to know at the first
// placeholder how many follow. Quotes and the exponent part must be skipped here exactly as they
// are there, or its positions no longer match these counts.
SectionInfo analyse(std::string_view sec) {
  SectionInfo info;
  bool afterPoint = false;
  bool seenZero = false;
  char quote = 0;
  for (std::size_t i = 0; i < sec.size(); ++i) {
    const char c = sec[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        info.anyPlaceholder = true;
        if (afterPoint) {
          ++info.decPlaceholders;
          if (c == '0') info.minDecimals = info.decPlaceholders;
        } else {
          ++info.intPlaceholders;
          if (c == '0') seenZero = true;
          // Once a "0" has been seen, each later "#" before the point counts too, so "0##" asks
          // for three digits and shows 5 as "005".
          if (seenZero) ++info.minIntDigits;
        }
        break;
      case '.':
        afterPoint = true;
        break;
      case ',':
        if (!afterPoint) info.thousands = true;
        break;
      case 'E':
      case 'e':
        // Without a sign after it, "E" is an ordinary character of the pattern.
        if (i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
          info.scientific = true;
          // The exponent's digits are not mantissa placeholders.
          i += 2;
          while (i < sec.size() && sec[i] == '0') ++i;
          // The loop header adds one again; without this step the character after the exponent
          // would be skipped.
          --i;
        }
        break;
      default:
        break;
    }
  }
  return info;
}

// Rounds |v| the way section `info` shows it. For the scientific form the
// exponent of the first shown digit is returned in sciExp.
Decimal roundForSection(double v, const SectionInfo& info, int& sciExp) {
  // In the scientific form the integer part takes as many digits as it has placeholders, and
  // sciExp is the power of ten that goes with them: 1234 under "00.0E+0" becomes 12.3 with sciExp
  // 2.
  Decimal d = toDecimal(v);
  sciExp = 0;
  if (info.scientific) {
    const int intDigits = std::max(1, info.intPlaceholders);
    // Rounding comes before sciExp is worked out because it can add a place: 9.996 under
    // "0.00E+00" rounds to 10, so the result is 1.00 with exponent 1.
    roundSignificant(d, intDigits + info.decPlaceholders);
    if (!d.IsZero()) {
      sciExp = d.exponent - intDigits;
      d.exponent = intDigits;
    }
  } else {
    roundDecimals(d, info.decPlaceholders);
  }
  return d;
}

std::string renderSection(std::string_view sec, const SectionInfo& info, const Decimal& d, int sciExp,
                          bool minus, const TFormatSettings& fs) {
  std::string intDigits, frac;
  splitFixed(d, intDigits, frac);
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  const int n = static_cast<int>(intDigits.size());
  // d is already rounded to the fraction placeholders, so the larger of the two fits the pattern:
  // 1.25 under "0.0##" shows two decimals and 1 shows one.
  const int shownDecimals = std::max(info.minDecimals, static_cast<int>(frac.size()));

  std::string out;
  // The minus is held back until the first digit is due, so leading literals come before it: -5
  // under "x0" gives "x-5".
  bool signDone = !minus;
  auto emitSign = [&] {
    if (!signDone) {
      out += '-';
      signDone = true;
    }
  };
  auto emitDigit = [&](int r) {  // r = position from the right, 1 = units
    if (r <= n)
      out += intDigits[n - r];
    else
      out += '0';
    // r - 1 is the number of integer digits still to follow, so the separator goes after a digit
    // when that number is a multiple of three. Padding zeros are grouped as well: 5 under "0,000"
    // gives "0,005".
    if (info.thousands && r > 1 && (r - 1) % 3 == 0) out += fs.ThousandSeparator;
  };

  int intIndex = 0;
  int decIndex = 0;
  bool afterPoint = false;
  bool pointDone = false;
  char quote = 0;
  // A section of literals only has no digit to trigger the sign, so it goes in front.
  if (!info.anyPlaceholder) emitSign();
  for (std::size_t i = 0; i < sec.size(); ++i) {
    const char c = sec[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (!afterPoint) {
          // Position of this placeholder counted from the units, which have r = 1; intDigits is
          // indexed from the same end in emitDigit.
          const int r = info.intPlaceholders - intIndex;
          if (intIndex == 0) {
            emitSign();
            // Digits that exceed the placeholders are printed at the first one, so a short pattern
            // never cuts a number: 12345 under "#0" prints 123 here and then 4 and 5.
            for (int extra = n; extra > info.intPlaceholders; --extra) emitDigit(extra);
          }
          if (r <= n || r <= info.minIntDigits) emitDigit(r);
          ++intIndex;
        } else {
          if (decIndex < shownDecimals) out += decIndex < static_cast<int>(frac.size()) ? frac[decIndex] : '0';
          ++decIndex;
        }
        break;
      case '.':
        if (!afterPoint) {
          afterPoint = true;
          // A pattern such as ".00" has no integer placeholder to emit the sign, so it is due
          // before the point.
          if (intIndex == 0 && info.anyPlaceholder) emitSign();
        }
        // The point is left out when no decimals follow, so 5 under "0.##" gives "5" and not "5.".
        if (!pointDone && shownDecimals > 0) {
          out += fs.DecimalSeparator;
          pointDone = true;
        }
        break;
      // Prints nothing in its own place; emitDigit sets the separators by digit position.
      case ',':
        break;
      case 'E':
      case 'e':
        if (i + 1 < sec.size() && (sec[i + 1] == '+' || sec[i + 1] == '-')) {
          // With "E+" a plus is written for exponents from zero up, with "E-" only a minus
          // appears. The number of zeros is the least number of exponent digits, four at most.
          const bool alwaysSign = sec[i + 1] == '+';
          i += 2;
          int zeros = 0;
          while (i < sec.size() && sec[i] == '0') {
            ++zeros;
            ++i;
          }
          --i;
          out += c;
          out += exponentText(sciExp, std::min(zeros, 4), alwaysSign);
        } else {
          out += c;
        }
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Date-time pattern rendering

void appendNumber(std::string& out, int v, int width) {
  // Pads but never cuts, so 2024 with width 2 would stay "2024"; a two-digit year has to be
  // reduced by the caller.
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) out.append(width - s.size(), '0');
  out += s;
}

// pos must not lie beyond the end of s, since the unsigned subtraction would wrap around and pass
// the length test.
bool startsWithText(std::string_view s, std::size_t pos, std::string_view what) {
  return s.size() - pos >= what.size() && text::AsciiSameText(s.substr(pos, what.size()), what);
}

struct DateParts : TDateTimeParts {
  // True at exactly midnight, where the "c" format leaves the time out.
  bool timeIsZero = false;
};

// "h" in the format switches to 12-hour clock when an am/pm token follows.
bool amPmFollows(std::string_view fmt, std::size_t from) {
  // Searches the whole rest of this one format string, passing over quoted text, so that the hour
  // can be printed before the marker is reached. A marker in a format that refers to this one is
  // not seen.
  char q = 0;
  for (std::size_t k = from; k < fmt.size(); ++k) {
    const char c = fmt[k];
    if (q) {
      if (c == q) q = 0;
      continue;
    }
    if (c == '"' || c == '\'') {
      q = c;
      continue;
    }
    if (startsWithText(fmt, k, "am/pm") || startsWithText(fmt, k, "a/p") || startsWithText(fmt, k, "ampm"))
      return true;
  }
  return false;
}

// Appends to out, so a nested format writes straight into the same text. Each character is either
// part of an element known to ReadDateTimeElement, a reference to another format, a separator, or
// a literal.
void renderDateTime(std::string& out, std::string_view fmt, const DateParts& p, const TFormatSettings& fs,
                    int depth) {
  if (depth > 2) return;  // a format that names itself (e.g. "c" inside ShortDateFormat)
  // Remembered so that "m" after an hour means minutes. Literals, separators and am/pm markers
  // leave it as it was, which is why "hh:mm" still works across the colon.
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
      out.append(fmt.substr(i + 1, stop - i - 1));
      // After an unclosed quote, i lands on the end of the format; otherwise it lands behind the
      // closing quote.
      i = stop + (end == std::string_view::npos ? 0 : 1);
      continue;
    }
    TDateTimeElementSpec field;
    // 0 means that no plain element starts here: a run of five or more "d", "t", "c", separators
    // and literals go on to the switch below.
    if (const std::size_t n = ReadDateTimeElement(fmt, i, lastToken, field)) {
      AppendDateTimeElement(out, field, p, fs);
      i += n;
      if (field.Field != TDateTimeElement::AmPm) lastToken = u;
      continue;
    }
    switch (u) {
      case 'D': {  // five or more
        const int n = count('D');
        renderDateTime(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, fs, depth + 1);
        i += n;
        lastToken = 'D';
        break;
      }
      case 'T': {
        const int n = count('T');
        renderDateTime(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, fs, depth + 1);
        i += n;
        lastToken = 'T';
        break;
      }
      case 'C': {
        const int n = count('C');
        renderDateTime(out, fs.ShortDateFormat, p, fs, depth + 1);
        // A date without a time of day prints the date alone. Because the parts count whole
        // milliseconds, one millisecond past midnight is enough to bring the time back.
        if (!p.timeIsZero) {
          out += ' ';
          renderDateTime(out, fs.LongTimeFormat, p, fs, depth + 1);
        }
        i += n;
        lastToken = 'C';
        break;
      }
      case '/':
        // The character stands for the separator of the settings, so "yyyy/mm/dd" prints dashes
        // under the neutral settings. A literal slash has to be quoted.
        out += fs.DateSeparator;
        ++i;
        break;
      case ':':
        out += fs.TimeSeparator;
        ++i;
        break;
      default:
        out += c;
        ++i;
        break;
    }
  }
}

DateParts partsOf(TDateTime dt) {
  DateParts p;
  // ms is the time of day in milliseconds; working in whole milliseconds keeps fractions of a
  // double out of the divisions below.
  std::int64_t days, ms;
  SplitDateTime(dt, days, ms);
  CivilFromDays(days, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(ms / 3600000);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.MSec = static_cast<int>(ms % 1000);
  // Day 0 gives 7, a Saturday, and day 1 gives 1, a Sunday. Adding 7 before the second remainder
  // keeps days before day 0 in range, as % yields negative results for them: day -7 gives -1, then
  // 6, then 7.
  p.DayOfWeek = static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
  p.timeIsZero = ms == 0;
  return p;
}

// ---------------------------------------------------------------------------
// Date-time text scanning

class Scanner {
public:
  // Keeps a view of the text and a reference to the settings, so both must outlive the scanner.
  // Its reading methods skip blanks first. A failed Date or Time leaves the position where reading
  // stopped, so a second attempt needs a new Scanner.
  Scanner(std::string_view s, const TFormatSettings& fs) : s_(s), fs_(fs) {}

  void SkipBlanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  bool AtEnd() {
    SkipBlanks();
    return pos_ >= s_.size();
  }
  bool Char(char c) {
    SkipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // Up to four digits; returns the digit count (0 when none).
  int Number(int& value) {
    SkipBlanks();
    int len = 0;
    value = 0;
    // The limit of four digits rules out overflow. Further digits stay unread and then fail the
    // next separator or AtEnd, so "20245" is not taken as a year.
    while (pos_ < s_.size() && len < 4 && s_[pos_] >= '0' && s_[pos_] <= '9') {
      value = value * 10 + (s_[pos_] - '0');
      ++pos_;
      ++len;
    }
    return len;
  }
  bool Text(std::string_view t) {
    SkipBlanks();
    // An empty text would match anywhere and make an empty TimeAMString turn each time into a
    // morning one, so it counts as not found.
    if (!t.empty() && startsWithText(s_, pos_, t)) {
      pos_ += t.size();
      return true;
    }
    return false;
  }
  std::size_t Pos() const { return pos_; }
  void SetPos(std::size_t p) { pos_ = p; }

  // Takes the order of day, month and year from whichever of the letters comes first in
  // ShortDateFormat; a format with none of them reads month first.
  bool Date(TDateTime& result) {
    enum Order { DMY, MDY, YMD };
    Order order = MDY;
    for (char c : fs_.ShortDateFormat) {
      const char u = text::AsciiUpper(c);
      if (u == 'D') { order = DMY; break; }
      if (u == 'M') { order = MDY; break; }
      if (u == 'Y') { order = YMD; break; }
    }
    int n1, n2, n3 = 0;
    const int l1 = Number(n1);
    if (l1 == 0 || !Char(fs_.DateSeparator)) return false;
    const int l2 = Number(n2);
    if (l2 == 0) return false;
    int y, m, d, yearLen;
    if (Char(fs_.DateSeparator)) {
      const int l3 = Number(n3);
      // A second separator promises a third number, so a text that ends with it is refused rather
      // than read as a date without a year.
      if (l3 == 0) return false;
      switch (order) {
        case DMY: d = n1; m = n2; y = n3; yearLen = l3; break;
        case MDY: m = n1; d = n2; y = n3; yearLen = l3; break;
        default: y = n1; m = n2; d = n3; yearLen = l1; break;
      }
    } else {
      // With two numbers only, the current year is assumed. The year-first order then reads month
      // and day, the same as month-first, and yearLen 4 keeps the year from being expanded.
      int cy, cm, cd;
      DecodeDate(Now(), cy, cm, cd);
      y = cy;
      yearLen = 4;
      if (order == MDY || order == YMD) {
        m = n1; d = n2;
      } else {
        d = n1; m = n2;
      }
    }
    // Decided by the digits typed and not by the value: "24" is expanded, "0024" stays the year
    // 24.
    if (yearLen <= 2) y = ExpandYear(y);
    return TryEncodeDate(y, m, d, result);
  }

  bool Time(TDateTime& result) {
    auto ampm = [&]() -> int {  // 0 none, 1 am, 2 pm
      if (Text(fs_.TimeAMString) || Text("AM")) return 1;
      if (Text(fs_.TimePMString) || Text("PM")) return 2;
      return 0;
    };
    // The am/pm text may stand before or after the time; the second place is tried only if the
    // first gave nothing.
    int half = ampm();
    int h, m = 0, s = 0, ms = 0;
    if (Number(h) == 0) return false;
    bool sawSeparator = false;
    if (Char(fs_.TimeSeparator)) {
      sawSeparator = true;
      if (Number(m) == 0) return false;
      if (Char(fs_.TimeSeparator)) {
        if (Number(s) == 0) return false;
        if (Char(fs_.DecimalSeparator) && Number(ms) == 0) return false;
      }
    }
    if (half == 0) half = ampm();
    // A bare number is no time: "12" is refused, while "5 pm" and "12:00" are read.
    if (!sawSeparator && half == 0) return false;
    if (half != 0) {
      // On the 12-hour clock hours run from 1 to 12. 12 am becomes 0, 12 pm stays 12, and 5 pm
      // becomes 17.
      if (h == 0 || h > 12) return false;
      if (half == 1 && h == 12) h = 0;
      if (half == 2 && h < 12) h += 12;
    }
    return TryEncodeTime(h, m, s, ms, result);
  }

  int ExpandYear(int yy) const {
    int cy, cm, cd;
    DecodeDate(Now(), cy, cm, cd);
    const int window = fs_.TwoDigitYearCenturyWindow;
    if (window > 0) {
      const int base = cy - window;
      // Puts the year into the hundred years from base on. With a window of 50 in 2024, base is
      // 1974: 80 gives 1980, and 30 gives 1930, which is below base and moves to 2030. A window of
      // 0 takes the current century.
      int y = yy + base / 100 * 100;
      if (y < base) y += 100;
      return y;
    }
    return yy + cy / 100 * 100;
  }

private:
  std::string_view s_;
  const TFormatSettings& fs_;
  std::size_t pos_ = 0;
};

// ---------------------------------------------------------------------------
// Integer parsing

template <class T>
bool parseInteger(std::string_view s, T& result) {
  using U = std::make_unsigned_t<T>;
  // Accepts leading blanks, one sign, and "$", "0x" or "x" for hexadecimal. result is written only
  // on success.
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  bool hex = false;
  // The prefix has to be removed by hand because std::from_chars does not accept one for base 16.
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  } else if (i < s.size() && (s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  }
  if (i >= s.size()) return false;
  std::uint64_t v = 0;
  const auto* first = s.data() + i;
  const auto* last = s.data() + s.size();
  // Reading into an unsigned type makes a second sign an error, as from_chars takes none there.
  // The comparison with last refuses whatever follows the number, trailing blanks included.
  const auto r = std::from_chars(first, last, v, hex ? 16 : 10);
  if (r.ec != std::errc() || r.ptr != last) return false;
  if (hex) {
    // Hex spells the bit pattern: $FFFFFFFF is -1 as a 32-bit integer.
    if (v > static_cast<std::uint64_t>(std::numeric_limits<U>::max())) return false;
    T t = static_cast<T>(static_cast<U>(v));
    // Negated as unsigned because the smallest T has no positive counterpart and a signed negation
    // would overflow: "-$80000000" gives the smallest 32-bit integer again.
    result = neg ? static_cast<T>(U(0) - static_cast<U>(t)) : t;
    return true;
  }
  // The negative side reaches one further: as a 32-bit integer "-2147483648" is accepted and
  // "2147483648" is not.
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + (neg ? 1 : 0);
  if (v > limit) return false;
  result = neg ? static_cast<T>(U(0) - static_cast<U>(v)) : static_cast<T>(v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------

const TFormatSettings& DefaultFormatSettings() { return defaultSettings(); }

const TFormatSettings& NeutralFormatSettings() {
  static const TFormatSettings fs = makeNeutral();
  return fs;
}

void SetTwoDigitYearCenturyWindow(int window) { defaultSettings().TwoDigitYearCenturyWindow = window; }

std::string IntToStr(std::int64_t v) { return std::to_string(v); }

// digits is a minimum, so longer values are not cut: 255 with four digits gives "00FF". The limit
// of 16 keeps the padded text within the buffer.
std::string IntToHex(std::uint64_t v, int digits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", std::clamp(digits, 0, 16), static_cast<unsigned long long>(v));
  return buf;
}

bool TryStrToInt(std::string_view s, int& v) { return parseInteger<int>(s, v); }
bool TryStrToInt64(std::string_view s, std::int64_t& v) { return parseInteger<std::int64_t>(s, v); }

int StrToInt(std::string_view s) {
  int v;
  // invalidInteger does not return, so v has been set whenever the next line is reached.
  if (!TryStrToInt(s, v)) invalidInteger(s);
  return v;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) invalidInteger(s);
  return v;
}

int StrToIntDef(std::string_view s, int def) {
  int v;
  // Each kind of failure gives def, a number too large for an int as well as text that is no
  // number.
  return TryStrToInt(s, v) ? v : def;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) {
  std::int64_t v;
  return TryStrToInt64(s, v) ? v : def;
}

// Fifteen significant digits hide the noise of the binary form: 0.1 + 0.2 gives "0.3".
std::string FloatToStr(double v, const TFormatSettings& fs) { return formatGeneral(v, 15, 0, fs); }

// Copies the number into t with "." as its decimal point, the form std::from_chars reads whatever
// the settings or the locale say. Thousands separators are not accepted. v is written only on
// success.
bool TryStrToFloat(std::string_view s, double& v, const TFormatSettings& fs) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  s = s.substr(b, e - b);
  if (s.empty()) return false;
  std::string t;
  t.reserve(s.size());
  std::size_t i = 0;
  bool neg = false;
  // The sign is kept out of t and applied at the end, because from_chars accepts no leading plus.
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  const std::string_view rest = s.substr(i);
  if (text::AsciiSameText(rest, "INF")) {
    v = neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  if (text::AsciiSameText(rest, "NAN")) {
    v = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  int mantissaDigits = 0;
  int intDigits = 0;  // significant digits before the separator
  bool leading = true;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (s[i] != '0') leading = false;
    if (!leading) ++intDigits;
    t += s[i++];
    ++mantissaDigits;
  }
  if (i < s.size() && s[i] == fs.DecimalSeparator) {
    t += '.';
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      t += s[i++];
      ++mantissaDigits;
    }
  }
  // At least one digit is needed on either side of the separator, so ".5" and "5." pass under a
  // "." setting and "." alone fails.
  if (mantissaDigits == 0) return false;
  long exp10 = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    t += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) t += s[i++];
    const std::size_t expStart = t.size();
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') t += s[i++];
    if (t.size() == expStart) return false;
    // Parsed a second time as an integer, for the range check below only. The start moves back to
    // take in a minus but not a plus, which integer from_chars refuses.
    std::from_chars(t.data() + expStart - (t[expStart - 1] == '-' ? 1 : 0), t.data() + t.size(), exp10);
  }
  if (i != s.size()) return false;
  double r = 0;
  const auto res = std::from_chars(t.data(), t.data() + t.size(), r);
  // One error code covers both ends of the range, so the size is judged from the digits before the
  // separator plus the exponent: 1E400 gives 401 and fails, 1E-400 gives -399 and becomes 0.
  if (res.ec == std::errc::result_out_of_range) {
    // Too large is an error; too small is zero.
    if (intDigits + exp10 > 0) return false;
    r = 0;
  } else if (res.ec != std::errc() || res.ptr != t.data() + t.size()) {
    return false;
  }
  v = neg ? -r : r;
  return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) invalidFloat(s);
  return v;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
  double v;
  return TryStrToFloat(s, v, fs) ? v : def;
}

std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return nonFinite(v);
  precision = std::clamp(precision, 1, 18);
  switch (format) {
    case TFloatFormat::ffGeneral:
      return formatGeneral(v, precision, std::clamp(digits, 0, 4), fs);
    case TFloatFormat::ffExponent:
      return formatExponent(v, precision, digits, fs);
    case TFloatFormat::ffFixed:
    case TFloatFormat::ffNumber:
    case TFloatFormat::ffCurrency: {
      digits = std::clamp(digits, 0, 18);
      Decimal d = toDecimal(v);
      // Rounding to the significant digits comes first, then to the decimals, so precision limits
      // the total even when more decimals are asked for; the decimals beyond it are zeros.
      roundSignificant(d, precision);
      // The integer part alone has more digits than precision allows. 123456.7 with precision 5
      // therefore comes out as "1.2346E5", in the currency format without its currency text.
      if (d.exponent > precision) return formatGeneral(v, precision, 0, fs);
      roundDecimals(d, digits);
      const char group = format == TFloatFormat::ffFixed ? 0 : fs.ThousandSeparator;
      std::string amount = formatFixedAbs(d, digits, fs.DecimalSeparator, group);
      // Tested after rounding, so -0.004 with two decimals gives "0.00" without a minus.
      const bool negative = d.negative && !d.IsZero();
      if (format == TFloatFormat::ffCurrency) return applyCurrency(amount, negative, fs);
      return negative ? "-" + amount : amount;
    }
  }
  return {};
}

// currency is a whole number of ten-thousandths, and integer arithmetic throughout keeps it exact.
// -12500 gives "-1.25".
std::string CurrToStr(std::int64_t currency, const TFormatSettings& fs) {
  const bool neg = currency < 0;
  // Negated as unsigned, so the smallest 64-bit value also gets its correct magnitude.
  const std::uint64_t a = neg ? 0 - static_cast<std::uint64_t>(currency) : static_cast<std::uint64_t>(currency);
  std::string out = neg ? "-" : "";
  out += std::to_string(a / 10000);
  std::string frac = std::to_string(a % 10000);
  // The remainder needs its leading zeros back before the trailing ones go: 10500 leaves 500,
  // which becomes "0500" and then "05", for 1.05.
  frac.insert(0, 4 - frac.size(), '0');
  while (!frac.empty() && frac.back() == '0') frac.pop_back();
  if (!frac.empty()) {
    out += fs.DecimalSeparator;
    out += frac;
  }
  return out;
}

// Sections stand for positive, negative and zero values, in this order. A missing or empty second
// or third section falls back to the first, which then shows a negative value with a minus.
std::string FormatFloat(std::string_view format, double v, const TFormatSettings& fs) {
  if (format.empty() || !std::isfinite(v)) return FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0, fs);
  const auto sections = splitSections(format);
  std::string_view sec = sections[0];
  SectionInfo info = analyse(sec);
  // Very large values do not fit a fixed pattern; the platform falls back
  // to the general format there.
  if (!info.scientific && std::fabs(v) >= 1e18) return FloatToStrF(v, TFloatFormat::ffGeneral, 15, 0, fs);
  int sciExp = 0;
  // The choice of section rests on the value as the first section rounds it: -0.004 under
  // "0.00;(0.00);none" counts as zero and prints "none".
  Decimal d = roundForSection(v, info, sciExp);
  bool minus = v < 0 && !d.IsZero();
  if (d.IsZero()) {
    if (sections.size() >= 3 && !sections[2].empty()) {
      sec = sections[2];
      info = analyse(sec);
      d = roundForSection(0.0, info, sciExp);
    }
  } else if (v < 0 && sections.size() >= 2 && !sections[1].empty()) {
    sec = sections[1];
    info = analyse(sec);
    // The negative section may have other placeholders, so the original value is rounded afresh
    // and not the already rounded one.
    d = roundForSection(v, info, sciExp);
    minus = false;  // the negative section spells its own sign
  }
  return renderSection(sec, info, d, sciExp, minus, fs);
}

// Returns the number of characters used and fills field, or returns 0 when no plain element starts
// at i. lastLetter is the upper-case letter of the element before, needed only to tell minutes
// from months.
std::size_t ReadDateTimeElement(std::string_view fmt, std::size_t i, char lastLetter, TDateTimeElementSpec& field) {
  if (i >= fmt.size()) return 0;
  const char u = text::AsciiUpper(fmt[i]);
  std::size_t n = 0;
  while (i + n < fmt.size() && text::AsciiUpper(fmt[i + n]) == u) ++n;
  const int run = static_cast<int>(n);
  switch (u) {
    case 'Y':
      // Runs of one or two letters give the two-digit year, longer ones the full year.
      field = {TDateTimeElement::Year, run <= 2 ? 2 : 4, {}, false};
      return n;
    case 'M':
      // Only "m" and "mm" can mean minutes; "mmm" after an hour is still the name of a month.
      if (lastLetter == 'H' && run <= 2)
        field = {TDateTimeElement::Minute, run, {}, false};
      else if (run <= 2)
        field = {TDateTimeElement::Month, run, {}, false};
      else
        field = {TDateTimeElement::MonthName, run == 3 ? 3 : 4, {}, false};
      return n;
    case 'D':
      // Runs this long stand for a whole date format, which the caller has to expand.
      if (run >= 5) return 0;
      field = {run <= 2 ? TDateTimeElement::Day : TDateTimeElement::DayName, run, {}, false};
      return n;
    case 'H':
      field = {TDateTimeElement::Hour, run == 1 ? 1 : 2, {}, amPmFollows(fmt, i + n)};
      return n;
    case 'N':
      field = {TDateTimeElement::Minute, run == 1 ? 1 : 2, {}, false};
      return n;
    case 'S':
      field = {TDateTimeElement::Second, run == 1 ? 1 : 2, {}, false};
      return n;
    case 'Z':
      field = {TDateTimeElement::MSec, run >= 3 ? 3 : 1, {}, false};
      return n;
    case 'A':
      for (std::string_view token : {"am/pm", "a/p", "ampm"}) {
        if (startsWithText(fmt, i, token)) {
          // The length of the token later tells the three forms apart, and the text is kept as
          // written for its case.
          field = {TDateTimeElement::AmPm, static_cast<int>(token.size()), std::string(fmt.substr(i, token.size())), false};
          return token.size();
        }
      }
      return 0;
    default:
      return 0;
  }
}

void AppendDateTimeElement(std::string& out, const TDateTimeElementSpec& field, const TDateTimeParts& p,
                         const TFormatSettings& fs) {
  switch (field.Field) {
    case TDateTimeElement::Day: appendNumber(out, p.Day, field.Width); break;
    case TDateTimeElement::DayName:
      // DayOfWeek and Month start at 1 and the name tables at 0, so a value of 0 would read in
      // front of the table.
      out += field.Width == 3 ? fs.ShortDayNames[p.DayOfWeek - 1] : fs.LongDayNames[p.DayOfWeek - 1];
      break;
    case TDateTimeElement::Month: appendNumber(out, p.Month, field.Width); break;
    case TDateTimeElement::MonthName:
      out += field.Width == 3 ? fs.ShortMonthNames[p.Month - 1] : fs.LongMonthNames[p.Month - 1];
      break;
    case TDateTimeElement::Year:
      if (field.Width == 2)
        appendNumber(out, p.Year % 100, 2);
      else
        appendNumber(out, p.Year, 4);
      break;
    case TDateTimeElement::Hour: {
      int h = p.Hour;
      if (field.TwelveHour) {
        // Hours 0 and 12 both show as 12, and 13 shows as 1.
        h %= 12;
        if (h == 0) h = 12;
      }
      appendNumber(out, h, field.Width);
      break;
    }
    case TDateTimeElement::Minute: appendNumber(out, p.Minute, field.Width); break;
    case TDateTimeElement::Second: appendNumber(out, p.Second, field.Width); break;
    case TDateTimeElement::MSec: appendNumber(out, p.MSec, field.Width == 3 ? 3 : 1); break;
    case TDateTimeElement::AmPm: {
      const bool pm = p.Hour >= 12;
      const bool lower = !field.AmPmText.empty() && field.AmPmText[0] == 'a';
      // Width 5 is "am/pm" and 3 is "a/p", both written in the case of the token's first letter.
      // What remains is "ampm", which prints the texts of the settings.
      if (field.Width == 5) {
        const std::string s = pm ? "pm" : "am";
        out += lower ? s : text::AsciiUpper(s);
      } else if (field.Width == 3) {
        out += pm ? (lower ? 'p' : 'P') : (lower ? 'a' : 'A');
      } else {
        out += pm ? fs.TimePMString : fs.TimeAMString;
      }
      break;
    }
  }
}

std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  // Split once, so the formats nested in this one all show the same moment.
  const DateParts p = partsOf(dt);
  std::string out;
  renderDateTime(out, format.empty() ? std::string_view("c") : format, p, fs, 0);
  return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }
std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.ShortDateFormat, dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime(fs.LongTimeFormat, dt, fs); }

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime d;
  // AtEnd skips trailing blanks but refuses other text, so a date followed by a time is an error
  // here.
  if (!sc.Date(d) || !sc.AtEnd()) throw EConvertError(quoted(s) + " ist kein g\xFCltiges Datum");
  return d;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  Scanner sc(s, fs);
  TDateTime t;
  if (!sc.Time(t) || !sc.AtEnd()) throw EConvertError(quoted(s) + " ist keine g\xFCltige Zeit");
  return t;
}

bool TryStrToDateTime(std::string_view s, TDateTime& v, const TFormatSettings& fs) {
  {
    Scanner sc(s, fs);
    TDateTime d = 0, t = 0;
    // A date may stand alone, in which case t stays 0 and the result is midnight. Trying the date
    // first means that it wins where the text could be read either way.
    if (sc.Date(d) && (sc.AtEnd() || (sc.Time(t) && sc.AtEnd()))) {
      v = CombineDateTime(static_cast<std::int64_t>(d), t);
      return true;
    }
  }
  // A new scanner starts again at the beginning, since the attempt above has moved its position.
  Scanner sc(s, fs);
  TDateTime t;
  if (sc.Time(t) && sc.AtEnd()) {
    v = t;
    return true;
  }
  return false;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime v;
  if (!TryStrToDateTime(s, v, fs)) throw EConvertError(quoted(s) + " ist kein g\xFCltiges Datum und Zeit");
  return v;
}

// The arguments are already text, so the type letter is only checked and not acted on, apart from
// "s", which a precision may shorten. Surplus arguments are ignored, and a missing one is an
// error.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args) {
  std::string out;
  const std::string_view* argv = args.begin();
  const std::size_t argc = args.size();
  std::size_t next = 0;
  auto bad = [&]() -> void {
    throw EConvertError("Format " + quoted(pattern) + " ung\xFCltig oder nicht kompatibel mit Argument");
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= pattern.size()) bad();
    if (pattern[i] == '%') {
      out += '%';
      continue;
    }
    // %[index:][-][width][.prec]type
    auto readNumber = [&](int& n) {
      bool any = false;
      n = 0;
      while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') {
        n = n * 10 + (pattern[i++] - '0');
        any = true;
        // Limiting the number at each digit keeps n * 10 from overflowing and a pattern from
        // asking for huge padding.
        if (n > 100000) bad();
      }
      return any;
    };
    int num = 0;
    // Digits here may be an index or a width, and only a ":" after them decides. Without one,
    // reading goes back and takes them as the width.
    const std::size_t save = i;
    if (readNumber(num) && i < pattern.size() && pattern[i] == ':') {
      // Later placeholders without an index continue from here: "%1:s %s" uses arguments 1 and 2,
      // counted from 0.
      next = static_cast<std::size_t>(num);
      ++i;
    } else {
      i = save;
    }
    bool left = false;
    if (i < pattern.size() && pattern[i] == '-') {
      left = true;
      ++i;
    }
    int width = 0;
    readNumber(width);
    int prec = -1;
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      // A point without digits counts as precision 0, which cuts an "s" argument to nothing; -1
      // means that no precision was given.
      readNumber(prec);
    }
    if (i >= pattern.size()) bad();
    const char type = text::AsciiLower(pattern[i]);
    if (std::string_view("sdxfgemnpu").find(type) == std::string_view::npos) bad();
    if (next >= argc) bad();
    std::string arg(argv[next++]);
    if (type == 's' && prec >= 0 && static_cast<int>(arg.size()) > prec) arg.resize(prec);
    // The width counts bytes, which are characters as long as the text is Windows-1252. It pads
    // but never shortens.
    if (static_cast<int>(arg.size()) < width) {
      const std::string pad(width - arg.size(), ' ');
      arg = left ? arg + pad : pad + arg;
    }
    out += arg;
  }
  return out;
}

// Fills exactly one floating-point placeholder; none or a second one is an error. "%.1f%%" with
// 12.345 gives "12.3%".
std::string FormatFloatArg(std::string_view pattern, double value, const TFormatSettings& fs) {
  std::string out;
  bool used = false;
  auto bad = [&]() { throw EConvertError("Format '" + std::string(pattern) + "' ung\xFCltig oder nicht kompatibel mit Argument"); };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= pattern.size()) bad();
    if (pattern[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    if (pattern[i] == '-') {
      left = true;
      ++i;
    }
    // -1 marks a value as not given, so the conversions below can choose their own default, while
    // an explicit 0 is kept.
    int width = -1, precision = -1;
    auto number = [&](int& target) {
      if (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i]))) {
        target = 0;
        while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])))
          target = target * 10 + (pattern[i++] - '0');
      }
    };
    number(width);
    if (i < pattern.size() && pattern[i] == '.') {
      ++i;
      precision = 0;
      number(precision);
    }
    if (i >= pattern.size() || used) bad();
    std::string text;
    switch (std::tolower(static_cast<unsigned char>(pattern[i]))) {
      case 'm':
        text = FloatToStrF(value, TFloatFormat::ffCurrency, 18, precision < 0 ? fs.CurrencyDecimals : precision, fs);
        break;
      case 'f': text = FloatToStrF(value, TFloatFormat::ffFixed, 18, precision < 0 ? 2 : precision, fs); break;
      case 'n': text = FloatToStrF(value, TFloatFormat::ffNumber, 18, precision < 0 ? 2 : precision, fs); break;
      // For "g" and "e" the precision means significant digits, not decimals, and the exponent has
      // at least three digits: 1E20 under "%g" gives "1E020".
      case 'g': text = FloatToStrF(value, TFloatFormat::ffGeneral, precision < 0 ? 15 : precision, 3, fs); break;
      case 'e': text = FloatToStrF(value, TFloatFormat::ffExponent, precision < 0 ? 15 : precision, 3, fs); break;
      default: bad();
    }
    used = true;
    if (width > 0 && static_cast<int>(text.size()) < width)
      text = left ? text + std::string(width - text.size(), ' ') : std::string(width - text.size(), ' ') + text;
    out += text;
  }
  if (!used) bad();
  return out;
}
