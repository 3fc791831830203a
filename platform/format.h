#pragma once
// Number and date-time formatting and parsing with explicit settings.
// Nothing here switches process-wide state: a caller that needs the neutral
// decimal point passes NeutralFormatSettings().

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/datetime.h"

struct TFormatSettings {
  char DecimalSeparator = ',';
  char ThousandSeparator = '.';
  char DateSeparator = '.';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "dd.mm.yyyy";
  std::string LongDateFormat = "dddd, d. mmmm yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string TimeAMString = "";
  std::string TimePMString = "";
  // Currency: "\x80" is the euro sign in cp1252. CurrencyFormat 0..3 places
  // the symbol ("$1", "1$", "$ 1", "1 $"); NegCurrFormat 0..15 as the
  // platform numbers them (8 = "-1 $").
  std::string CurrencyString = "\x80";
  int CurrencyFormat = 3;
  int NegCurrFormat = 8;
  int CurrencyDecimals = 2;
  std::string ShortMonthNames[12] = {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun",
                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"};
  std::string LongMonthNames[12] = {"Januar", "Februar", "M\xE4rz", "April", "Mai", "Juni",
                                    "Juli", "August", "September", "Oktober", "November", "Dezember"};
  std::string ShortDayNames[7] = {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"};
  std::string LongDayNames[7] = {"Sonntag", "Montag", "Dienstag", "Mittwoch",
                                 "Donnerstag", "Freitag", "Samstag"};
  // Two-digit years: a year yy is read within the 100 years starting at
  // (current year - TwoDigitYearCenturyWindow); 0 = no window (yy -> 19yy/20yy
  // by the platform's plain rule: current century).
  int TwoDigitYearCenturyWindow = 50;
  // First day of the week as the locale's digit: 0 = Monday ... 6 = Sunday.
  int FirstDayOfWeek = 0;
};

// German defaults of the process (a copy of the process's settings object).
const TFormatSettings& DefaultFormatSettings();
// Decimal point ".", date "yyyy-mm-dd", time "hh:nn:ss".
const TFormatSettings& NeutralFormatSettings();
// The two-digit-year window of the process's default settings (set once at
// start-up by the utility unit; see InitUserPrefix).
void SetTwoDigitYearCenturyWindow(int window);

// Integers. StrToInt raises EConvertError "'%s' ist kein gültiger
// Integerwert"; hex "$1F" and "0x1F" are accepted as the platform does.
std::string IntToStr(std::int64_t v);
std::string IntToHex(std::uint64_t v, int digits);
int StrToInt(std::string_view s);
std::int64_t StrToInt64(std::string_view s);
int StrToIntDef(std::string_view s, int def);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t def);
bool TryStrToInt(std::string_view s, int& v);
bool TryStrToInt64(std::string_view s, std::int64_t& v);

// Floats. FloatToStr: general format, 15 significant digits, shortest text
// ("1,5", "1E20", "0,0001", "1E-5"). StrToFloat raises EConvertError
// "'%s' ist kein gültiger Gleitkommawert"; leading/trailing blanks allowed.
std::string FloatToStr(double v, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloat(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToFloat(std::string_view s, double& v, const TFormatSettings& fs = DefaultFormatSettings());
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs = DefaultFormatSettings());
// FormatFloat with the platform's pattern language ("0.00", "#,##0.###",
// "0.0E+00", sections separated by ";").
std::string FormatFloat(std::string_view format, double v,
                        const TFormatSettings& fs = DefaultFormatSettings());
// FloatToStrF with ffGeneral/ffExponent/ffFixed/ffNumber/ffCurrency.
enum class TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };
std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = DefaultFormatSettings());
// Currency is a 64-bit integer scaled by 10000.
std::string CurrToStr(std::int64_t currency, const TFormatSettings& fs = DefaultFormatSettings());

// Date-time texts with the platform's pattern language (d dd ddd dddd m mm
// mmm mmmm yy yyyy h hh n nn s ss z zzz am/pm "quoted" 'quoted' / : c t tt
// ddddd dddddd).
std::string FormatDateTime(std::string_view format, TDateTime dt,
                           const TFormatSettings& fs = DefaultFormatSettings());

// One field of a date-time pattern as FormatDateTime reads and writes it, for
// callers that lay a pattern out field by field (the date-time picker) and
// must show each field exactly as FormatDateTime does.
enum class TDateTimeElement { Day, DayName, Month, MonthName, Year, Hour, Minute, Second, MSec, AmPm };

struct TDateTimeElementSpec {
  TDateTimeElement Field = TDateTimeElement::Day;
  int Width = 0;            // digits (a year of 2 is the year mod 100); names: 3 short, 4 long;
                            // am/pm: 5 "am/pm", 3 "a/p", 4 "ampm"
  std::string AmPmText;     // the am/pm token as written (its case picks the output's)
  bool TwelveHour = false;  // an hour with an am/pm token after it
};

// Reads the field that starts at fmt[i]; lastLetter is the upper-case letter
// of the field before it (an "m" run right after an hour is minutes). Returns
// the characters read, 0 where no field starts (quotes, separators, other
// characters, an "a" that is no am/pm token, runs of five or more "d", "t",
// "c": those are the caller's).
std::size_t ReadDateTimeElement(std::string_view fmt, std::size_t i, char lastLetter, TDateTimeElementSpec& field);

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
  int DayOfWeek = 0;  // 1 = Sunday; read by day-name fields only
};

void AppendDateTimeElement(std::string& out, const TDateTimeElementSpec& field, const TDateTimeParts& parts,
                         const TFormatSettings& fs);

// ShortDateFormat + " " + LongTimeFormat, the time omitted when it is 0.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = DefaultFormatSettings());
// Parsing raises EConvertError "'%s' ist kein gültiges Datum" / "... keine
// gültige Zeit" / "... kein gültiges Datum und Zeit".
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = DefaultFormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& v, const TFormatSettings& fs = DefaultFormatSettings());

// printf-like Format of the platform for the few messages that need it
// (%s %d %x %f %g %.Nf %%), arguments as strings already formatted.
std::string FormatMessage(std::string_view pattern, std::initializer_list<std::string_view> args);

// Format with one float argument: %m %f %n %g %e with optional "-", width
// and ".precision" ("%10.2m"), and %%. Any other conversion, a second
// conversion or a missing one raises EConvertError.
std::string FormatFloatArg(std::string_view pattern, double value,
                           const TFormatSettings& fs = DefaultFormatSettings());
