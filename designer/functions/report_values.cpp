// The designer's value functions: dates and times, texts and numbers, the
// state of the report's data sets, ini files and the registry. They change
// nothing in the report; every fault is an error value without a message.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "designer/functions/report_functions.h"
#include "platform/clock.h"
#include "platform/datetime.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/format.h"
#include "platform/ini_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace {

using Fn = TBREvElementFunction;

// Date arguments are read and results are written with the same settings, so a date returned by
// one function can serve as the argument of another.
const TFormatSettings& Settings() { return ReportFormatSettings(); }

// Argument checks: a count and the kinds, one letter per argument (S text,
// I integer, N integer or float, A any).
bool Args(const Fn& f, std::string_view kinds) {
  // The exact count is tested first, so a work function that passes this check can read its
  // arguments by index. Work functions call Args before Text or Int.
  if (f.ArgumentCount() != static_cast<int>(kinds.size())) return false;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const TBREvValueKind k = f.Argument(static_cast<int>(i)).Kind;
    switch (kinds[i]) {
      case 'S': if (k != evkString) return false; break;
      case 'I': if (k != evkInteger) return false; break;
      case 'N': if (k != evkInteger && k != evkFloat) return false; break;
      default: if (k == evkError) return false; break;
    }
  }
  return true;
}
std::string Text(const Fn& f, int i) { return std::string(f.Argument(i).AsString()); }
std::int32_t Int(const Fn& f, int i) { return f.Argument(i).AsInteger(); }

// A date argument: the short date format, optionally followed by a time.
TDateTime ReadDate(const Fn& f, int i) { return StrToDateTime(Text(f, i), Settings()); }

// --- dates and times -------------------------------------------------------------------

void ComputePrintDate(const Fn& f, TBREvValue& v) {
  // Returning the void call sets the error and leaves in one step; the argument checks below use
  // the same form.
  if (f.ArgumentCount() != 0) return v.SetError();
  v.SetString(FormatDateTime(Settings().ShortDateFormat, Clock::Current().Now(), Settings()));
}

void ComputeDateDiff(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SS")) return v.SetError();
  // Dates are day counts with the time as the fraction, so the result is the second date minus the
  // first, including part days: from noon on the 1st to 18:00 on the 3rd is 2.25. It is negative
  // when the second date is earlier. An exception raised while reading a date becomes an error
  // value in TBREvDesignerFunction.
  v.SetFloat(ReadDate(f, 1) - ReadDate(f, 0));
}

void ComputeReformatDate(const Fn& f, TBREvValue& v) {
  // An empty date is refused before parsing; an empty format is not checked here.
  if (!Args(f, "SS") || f.Argument(0).AsString().empty()) return v.SetError();
  v.SetString(FormatDateTime(Text(f, 1), ReadDate(f, 0), Settings()));
}

// Floor division and a remainder in 0 .. d - 1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t d) { return a / d - ((a % d != 0) && ((a < 0) != (d < 0))); }

// Months and years are applied first, then the days are counted from the first of the resulting
// month. 31 January 2023 plus one month is 1 February plus 30 days, which is 3 March. A time in
// the argument is dropped, because only the date part is decoded.
void ComputeCalcDate(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SIII")) return v.SetError();
  int year = 0, month = 0, day = 0;
  DecodeDate(ReadDate(f, 0), year, month, day);
  // Counting months from 0 lets a division by 12 give the year carry. The sum is 64 bits wide, so
  // large arguments cannot overflow it.
  const std::int64_t m = static_cast<std::int64_t>(month) + Int(f, 2) - 1;  // months from January, 0-based
  // The division must round down, as plain C++ division rounds towards zero. January with M = -1
  // gives m = -1, a carry of -1 and month -1 + 12 + 1 = 12, December of the year before.
  const std::int64_t y = static_cast<std::int64_t>(year) + Int(f, 3) + FloorDiv(m, 12);
  const std::int64_t newMonth = m - FloorDiv(m, 12) * 12 + 1;
  // The year is checked while still in 64 bits, before it is narrowed to int and handed to
  // EncodeDate.
  if (y < 1 || y > 9999) return v.SetError();
  // Days are counted in full width: a day beyond the month's end runs on
  // into the next month, and results after 2079 stay right.
  const double date = EncodeDate(static_cast<int>(y), static_cast<int>(newMonth), 1) + (day - 1) +
                      static_cast<double>(Int(f, 1));
  // A second check is needed because the days are added after the year was tested and can carry
  // the date out of the years 1 to 9999 again.
  if (date < EncodeDate(1, 1, 1) || date >= EncodeDate(9999, 12, 31) + 1) return v.SetError();
  v.SetString(FormatDateTime(Settings().ShortDateFormat, date, Settings()));
}

// Adds from the smallest unit up, each passing its overflow to the next: 23:59:50 plus 15 seconds
// gives 65 seconds, then 60 minutes, then 24 hours, and ends as 00:00:05. Milliseconds of the
// given time are kept.
void ComputeCalcTime(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SIII")) return v.SetError();
  int h = 0, m = 0, s = 0, ms = 0;
  DecodeTime(StrToTime(Text(f, 0), Settings()), h, m, s, ms);
  std::int64_t seconds = static_cast<std::int64_t>(s) + Int(f, 3);
  // The carry must be taken from the seconds before the next line reduces them to 0 .. 59; the
  // minutes and hours follow the same order.
  std::int64_t minutes = static_cast<std::int64_t>(m) + Int(f, 2) + FloorDiv(seconds, 60);
  seconds -= FloorDiv(seconds, 60) * 60;
  std::int64_t hours = static_cast<std::int64_t>(h) + Int(f, 1) + FloorDiv(minutes, 60);
  minutes -= FloorDiv(minutes, 60) * 60;
  // Whole days are discarded, so the result wraps around midnight. Midnight minus one second gives
  // hour -1, which becomes 23.
  hours -= FloorDiv(hours, 24) * 24;
  const TDateTime t =
      EncodeTime(static_cast<int>(hours), static_cast<int>(minutes), static_cast<int>(seconds), ms);
  v.SetString(FormatDateTime(Settings().LongTimeFormat, t, Settings()));
}

// Part is the position in the array DecodeDate fills: 0 is the year, 1 the month and 2 the day.
// The registrations below must use these numbers.
template <int Part>
void ComputeExtract(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  int parts[3] = {};
  DecodeDate(ReadDate(f, 0), parts[0], parts[1], parts[2]);
  v.SetInteger(parts[Part]);
}

void ComputeDayOfWeek(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  // The numbering starts with Sunday as 1, as in DAYSTRING, so the result can be passed straight
  // to that function.
  v.SetInteger(DayOfWeek(ReadDate(f, 0)));
}

// ISO 8601: weeks start on Monday; week 1 holds the year's first Thursday.
int IsoWeek(TDateTime date) {
  // The time is cut off so that the differences below are whole days.
  const double day = std::floor(date);
  const int weekday = (DayOfWeek(day) + 5) % 7;  // Monday 0 .. Sunday 6
  // The Thursday of the date's own week decides which year the week belongs to. 1 January 2021 is
  // a Friday, weekday 4, so its Thursday is 31 December 2020, 365 days after 1 January 2020. 365 /
  // 7 is 52 when cut to a whole number, and adding 1 gives week 53.
  const double thursday = day - weekday + 3;
  int year = 0, month = 0, dayOfMonth = 0;
  DecodeDate(thursday, year, month, dayOfMonth);
  return static_cast<int>((thursday - EncodeDate(year, 1, 1)) / 7) + 1;
}

void ComputeWeekOfYear(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  v.SetInteger(IsoWeek(ReadDate(f, 0)));
}

void ComputeDayString(const Fn& f, TBREvValue& v) {
  // Args is tested first, so Int reads the argument only once it is known to be an integer. The
  // range check protects the index into the day names, where day 1 is element 0.
  if (!Args(f, "I") || Int(f, 0) < 1 || Int(f, 0) > 7) return v.SetError();
  v.SetString(Settings().LongDayNames[Int(f, 0) - 1]);
}

void ComputeMonthString(const Fn& f, TBREvValue& v) {
  // The same guard for the twelve month names; month 0 or 13 is an error and not an empty text.
  if (!Args(f, "I") || Int(f, 0) < 1 || Int(f, 0) > 12) return v.SetError();
  v.SetString(Settings().LongMonthNames[Int(f, 0) - 1]);
}

// --- texts and numbers ------------------------------------------------------------------

void ComputeCurrency(const Fn&, TBREvValue& v) { v.SetString(Settings().CurrencyString); }

void ComputeStrToInt(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  v.SetInteger(StrToInt(f.Argument(0).AsString()));
}

void ComputeStrToNum(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  const std::string_view s = f.Argument(0).AsString();
  // Empty text counts as zero here and never reaches the parser. Other text is read with the
  // report's settings, so the decimal separator is the one they name.
  v.SetFloat(s.empty() ? 0.0 : StrToFloat(s, Settings()));
}

void ComputeTrim(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  v.SetString(text::Trim(f.Argument(0).AsString()));
}

void ComputeStrLen(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  v.SetInteger(static_cast<std::int32_t>(f.Argument(0).AsString().size()));
}

// Builds only what a value keeps: STRETCHSTR('ab', 2000000000) must not
// allocate two billion blanks.
void ComputeStretchStr(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SI")) return v.SetError();
  const std::string_view s = f.Argument(0).AsString();
  // A negative count is treated as zero and returns the text with only its end trimmed.
  const std::int64_t blanks = std::max<std::int64_t>(Int(f, 1), 0);
  // The result ends at the last character of S above a blank: what follows
  // it is trimmed away.
  std::size_t last = s.size();
  while (last > 0 && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  // A text of nothing but blanks ends here; the subtraction below needs at least one character,
  // since last is unsigned.
  if (last == 0) return v.SetString("");
  // Each character but the last is followed by the blanks: 'abc' with 2 gives (3 - 1) * 3 + 1 = 7
  // characters. The product is computed in 64 bits because the count alone may be close to two
  // billion.
  const std::int64_t length = static_cast<std::int64_t>(last - 1) * (blanks + 1) + 1;
  const std::size_t keep = static_cast<std::size_t>(std::min<std::int64_t>(length, TBREvValue::kMaxString));
  std::string out;
  out.reserve(keep);
  // The output length ends the loop, and i cannot pass the last visible character because keep is
  // at most the full length computed above.
  for (std::size_t i = 0; out.size() < keep; ++i) {
    out += s[i];
    // The room left limits the blanks. For 'ab' with 3, keep is 5: 'a' takes three of the four
    // places left, then 'b' fills the last and gets no blanks.
    out.append(static_cast<std::size_t>(std::min<std::int64_t>(blanks, keep - out.size())), ' ');
  }
  // Trimmed before the cut: the kept part of the trimmed text may end in
  // blanks, and those stay.
  v.SetString(out);
}

void ComputeChr(const Fn& f, TBREvValue& v) {
  if (!Args(f, "I")) return v.SetError();
  // Only the low eight bits count, so 321 gives the same character as 65, and zero gives a text of
  // one null character rather than an empty one.
  v.SetString(std::string(1, static_cast<char>(Int(f, 0) & 0xFF)));
}

enum class TPad { Left, Right, LeftZero };

// One body for the three pad functions, with the side fixed at compile time.
template <TPad Side>
void ComputePad(const Fn& f, TBREvValue& v) {
  // Args cannot express this check, because PADLEFTZERO takes an integer as well as a text for its
  // first argument.
  if (f.ArgumentCount() != 2 || f.Argument(1).Kind != evkInteger) return v.SetError();
  std::string s;
  if (f.Argument(0).Kind == evkString)
    s = Text(f, 0);
  else if (Side == TPad::LeftZero && f.Argument(0).Kind == evkInteger)
    s = IntToStr(Int(f, 0));
  else
    return v.SetError();
  // Only up to what a value keeps.
  const std::int64_t want = std::min<std::int64_t>(Int(f, 1), TBREvValue::kMaxString);
  // The comparison is made with signs before the unsigned subtraction, so a length that is
  // negative or shorter than the text gives no fill, and the text is never cut. PADLEFTZERO(42, 5)
  // has two digits, gets a fill of 3 and returns 00042.
  const std::size_t fill = want > static_cast<std::int64_t>(s.size()) ? static_cast<std::size_t>(want) - s.size() : 0;
  if (Side == TPad::Right)
    s.append(fill, ' ');
  else
    s.insert(0, fill, Side == TPad::Left ? ' ' : '0');
  v.SetString(s);
}

// Source as a format with the one text argument: "%s" stands for it, "%%"
// for a percent sign; any other conversion, and a second "%s", is an error.
void ComputeInsertStr(const Fn& f, TBREvValue& v) {
  // 'Total: %s (100%%)' with 'Orders' gives 'Total: Orders (100%)'. A source without %s is
  // returned without the inserted text, and that is no error.
  if (!Args(f, "SS")) return v.SetError();
  const std::string_view format = f.Argument(0).AsString(), insert = f.Argument(1).AsString();
  std::string out;
  bool used = false;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') {
      out += format[i];
      continue;
    }
    // Steps on to the character after the percent sign; a single percent sign at the very end has
    // none and is an error.
    if (++i >= format.size()) return v.SetError();
    if (format[i] == '%') {
      out += '%';
    } else if ((format[i] == 's' || format[i] == 'S') && !used) {
      // The inserted text goes straight to the output and is not scanned, so percent signs in it
      // have no special meaning.
      out += insert;
      used = true;
    } else {
      return v.SetError();
    }
  }
  v.SetString(out);
}

void ComputeAbs(const Fn& f, TBREvValue& v) {
  if (!Args(f, "N")) return v.SetError();
  const TBREvValue& a = f.Argument(0);
  // The result keeps the kind of its argument: an integer stays an integer and a float stays a
  // float.
  if (a.Kind == evkInteger) {
    const std::int32_t i = a.AsInteger();
    // The smallest 32-bit integer has no positive counterpart and std::abs on it is undefined, so
    // it is returned unchanged and still negative.
    v.SetInteger(i == std::numeric_limits<std::int32_t>::min() ? i : std::abs(i));
  } else {
    v.SetFloat(std::fabs(a.AsFloat()));
  }
}

// --- data sets ----------------------------------------------------------------------------

void ComputeQueryParam(const Fn&, TBREvValue& v) {
  // No data-set provider of this system offers query parameters.
  v.SetError("(Error in expression)");
}

void ComputeRecordCount(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  // The name is resolved afresh at each evaluation through the shared lookup, so the result
  // depends on which reports are running at that moment.
  TDataSet* ds = FindReportDataSet(f.Argument(0).AsString());
  if (!ds) return v.SetError();
  v.SetInteger(ds->RecordCount());
}

// Callers must have checked that the first two arguments are texts. Passing the field name to the
// lookup as well means that a data set without that field counts as not found, so null covers both
// a missing data set and a missing field.
TField* FieldOf(const Fn& f) {
  TDataSet* ds = FindReportDataSet(f.Argument(0).AsString(), f.Argument(1).AsString());
  return ds ? ds->FindField(f.Argument(1).AsString()) : nullptr;
}

void ComputeIsNull(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SS")) return v.SetError();
  TField* field = FieldOf(f);
  if (!field) return v.SetError();
  v.SetBoolean(field->IsNull());
}

void ComputeIsEmpty(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SS")) return v.SetError();
  TField* field = FieldOf(f);
  if (!field) return v.SetError();
  // Null is tested first and the text is read only for a field with a value. A text of blanks is
  // not empty here, as nothing is trimmed.
  v.SetBoolean(field->IsNull() || field->AsString().empty());
}

void ComputeFieldLen(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SS")) return v.SetError();
  TField* field = FieldOf(f);
  if (!field) return v.SetError();
  // This is the size the field reports for itself, not the length of the text in the current
  // record.
  v.SetInteger(field->Size());
}

void ComputeMemoLine(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SSI")) return v.SetError();
  TField* field = FieldOf(f);
  if (!field) return v.SetError();
  const std::vector<std::string> lines = text::SplitLines(field->AsString());
  const std::int32_t n = Int(f, 2);
  // Lines count from 1. A number outside the memo gives an empty text rather than an error, so a
  // report may ask for more lines than a record has.
  v.SetString(n >= 1 && n <= static_cast<std::int64_t>(lines.size()) ? lines[static_cast<std::size_t>(n - 1)]
                                                                      : std::string());
}

void ComputeEof(const Fn& f, TBREvValue& v) {
  if (!Args(f, "S")) return v.SetError();
  TDataSet* ds = FindReportDataSet(f.Argument(0).AsString());
  if (!ds) return v.SetError();
  // Only the position is queried; the data set is not moved.
  v.SetBoolean(ds->Eof());
}

// --- files --------------------------------------------------------------------------------

void ComputeReadIni(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SSS")) return v.SetError();
  // The report's text names the file in the stored code page.
  std::string file = text::StoredPathToUtf8(Text(f, 0));
  // Must come before the next line, since front() is undefined on an empty string.
  if (file.empty()) return v.SetError();
  // A name without a leading separator is taken relative to the current folder.
  if (file.front() != '/' && file.front() != '\\') file = platform::IncludeTrailingPathDelimiter(platform::CurrentFolder()) + file;
  TIniFile ini(platform::ResolvePath(file));
  // The last argument is the default, so a missing section or entry gives an empty text and not an
  // error.
  v.SetString(ini.ReadString(f.Argument(1).AsString(), f.Argument(2).AsString(), ""));
}

void ComputeReadRegistry(const Fn& f, TBREvValue& v) {
  if (!Args(f, "SSS")) return v.SetError();
  const std::string s1 = Text(f, 0), s2 = Text(f, 1);
  platform::TRegistry registry(platform::HKEY_CURRENT_USER);
  std::string key;
  // There are two ways to name a key. If the first argument is a root name in any case, the second
  // is the whole path under it; otherwise both are joined to one path under HKEY_CURRENT_USER, the
  // root set above.
  if (const auto root = platform::RegRootFromName(text::AnsiUpper(s1))) {
    registry.SetRootKey(*root);
    key = s2;
  } else {
    key = s1;
    // Puts a single backslash between the parts, whichever of them brought one: 'Software' and
    // '\Test' give 'Software\Test', as do 'Software\' and 'Test'.
    if (key.empty() || key.back() != '\\') key += '\\';
    key += s2.starts_with('\\') ? s2.substr(1) : s2;
  }
  // A key that cannot be opened gives an empty text, so an expression can test for it, while wrong
  // arguments give an error.
  if (!registry.OpenKeyReadOnly(key)) return v.SetString("");
  // An integer value raises: an error value.
  v.SetString(registry.ReadString(f.Argument(2).AsString()));
}

}  // namespace

// Fills the part of the shared table that this file implements. A new function needs an entry here
// and its name, spelled the same, in DesignerFunctionOrder. Assigning to a key that another Add
// function has already filled would replace that spec.
void AddValueFunctions(TDesignerFunctionTable& t) {
  t["PRINTDATE"] = DesignerSpec<ComputePrintDate>("1", "PRINTDATE|Returns the date when printing of the report started");
  t["DATEDIFF"] = DesignerSpec<ComputeDateDiff>("7SS", "DATEDIFF(<D1>,<D2>)|Calculates days from D1 to D2");
  t["REFORMATDATE"] = DesignerSpec<ComputeReformatDate>("7SS", "REFORMATDATE(<D>,<F>)|Formats a date (and time)");
  // The signature text does not replace the check in the work function: it has N for the three
  // counts, while ComputeCalcDate accepts only integers there.
  t["CALCDATE"] = DesignerSpec<ComputeCalcDate>(
      "1SNNN", "CALCDATE( DT, D, M, Y )|Adds D days, M months and Y years to a given date DT");
  t["CALCTIME"] = DesignerSpec<ComputeCalcTime>(
      "1SNNN", "CALCTIME( T, H, M, S )|Adds H hours, M minutes and S seconds to a given time T");
  // The template number picks the element of year, month, day, so the day is 2 and the year is 0.
  t["EXTRACTDAY"] = DesignerSpec<ComputeExtract<2>>("1S", "EXTRACTDAY(<DATE>)|Gets only the day from a given date.");
  t["EXTRACTMONTH"] = DesignerSpec<ComputeExtract<1>>("1S", "EXTRACTMONTH(<DATE>)|Gets only the month from a given date.");
  t["EXTRACTYEAR"] = DesignerSpec<ComputeExtract<0>>("1S", "EXTRACTYEAR(<DATE>)|Gets only the year from a given date.");
  t["DAYOFWEEK"] =
      DesignerSpec<ComputeDayOfWeek>("1S", "DAYOFWEEK(<DATE>)|Returns the day of the week (1..7) for a given date.");
  t["WEEKOFYEAR"] = DesignerSpec<ComputeWeekOfYear>("1S", "WEEKOFYEAR(<DATE>)|Returns the week of the year for a given date.");
  t["DAYSTRING"] = DesignerSpec<ComputeDayString>(
      "1N", "DAYSTRING(<D>)|Returns the day name for the given day (1=Sunday,2=...).");
  t["MONTHSTRING"] =
      DesignerSpec<ComputeMonthString>("1N", "MONTHSTRING(<M>)|Returns the month name for the given month (1..12).");
  t["CURRENCY"] = DesignerSpec<ComputeCurrency>("7", "CURRENCY|Returns Windows' default currency ");
  t["STRTOINT"] = DesignerSpec<ComputeStrToInt>("7S", "STRTOINT(<X>)|Converts String to Integer");
  t["STRTONUM"] = DesignerSpec<ComputeStrToNum>("7S", "STRTONUM(<X>)|Converts String to number");
  t["TRIM"] = DesignerSpec<ComputeTrim>("7S", "TRIM(<S>)|Removes leading and trailing blanks from a string");
  t["STRLEN"] = DesignerSpec<ComputeStrLen>("7S", "STRLEN(<S>)|Returns length of S in characters");
  t["STRETCHSTR"] = DesignerSpec<ComputeStretchStr>("7SN", "STRETCHSTR(<S>,<L>)|Inserts L blanks between each character of S");
  t["CHR"] = DesignerSpec<ComputeChr>("7N", "CHR(<I>)|Converts the ordinal ASCII value to a character");
  t["PADLEFT"] = DesignerSpec<ComputePad<TPad::Left>>("7SN", "PADLEFT(<S>,<Len>)|Fills up the string S to Len characters.");
  t["PADRIGHT"] = DesignerSpec<ComputePad<TPad::Right>>("7SN", "PADRIGHT(<S>,<Len>)|Fills up the string S to Len characters");
  t["PADLEFTZERO"] =
      DesignerSpec<ComputePad<TPad::LeftZero>>("7SN", "PADLEFTZERO(<S>,<Len>)|Fills up the string S to Len characters with 0.");
  t["INSERTSTR"] =
      DesignerSpec<ComputeInsertStr>("7SS", "INSERTSTR(<Source>,<Insert>)|Insert string into Source at position %s");
  t["ABS"] = DesignerSpec<ComputeAbs>("2N", "ABS(<I>)|Returns the absolute value of I.");
  t["QUERYPARAM"] = DesignerSpec<ComputeQueryParam>(
      "4SS", "QUERYPARAM(<Q>,<P>)|Gets parameter value from a query\rExample: QueryParam('CustQuery','MaxAmount')");
  t["RECORDCOUNT"] = DesignerSpec<ComputeRecordCount>("4S", "RECORDCOUNT(<DS>)|Returns a dataset's record count");
  t["ISNULL"] = DesignerSpec<ComputeIsNull>("4SS", "ISNULL(TABLE,FIELD)|Checks if a table's field contains no data.");
  t["ISEMPTY"] = DesignerSpec<ComputeIsEmpty>(
      "4SS", "ISEMPTY(TABLE,FIELD)|Checks if a table's field (e.g. memo) contains no data or an empty string.");
  t["FIELDLEN"] = DesignerSpec<ComputeFieldLen>("4SS", "FIELDLEN(TABLE,FIELD)|Returns the data field size in characters.");
  t["MEMOLINE"] = DesignerSpec<ComputeMemoLine>(
      "4SSN",
      "MEMOLINE(TABLE,FIELD,LINENO)|Returns a single line (1..n) from a memo field.\rExample: "
      "MEMOLINE('CustTable','Info',1)");
  t["EOF"] = DesignerSpec<ComputeEof>("4S", "EOF(TABLE)|Tests whether the current dataset position is the end-of-file");
  t["READINI"] = DesignerSpec<ComputeReadIni>("7SSS", "READINI(<S1>,<S2>,<S3>)|Reads entry S3 in section S2 from INI file S1");
  t["READREGISTRY"] = DesignerSpec<ComputeReadRegistry>(
      "7SSS",
      "READREGISTRY(S1,S2,S3)|Reads entry S3 in section S2 from registry key S1\rExample: "
      "ReadRegistry('HKEY_USERS','Software\\Microsoft','Test')");
}
