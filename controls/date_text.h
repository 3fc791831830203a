#pragma once
// Date and time texts as the controls read them: a scanner for dates and
// times typed into an edit (locale separators, short month names, AM/PM
// strings of the given settings) with its own 100-year window for two-digit
// years, and the rules of the date auto-fill. Positions are 1-based and
// advanced by the scanners. "Now" comes from Clock.

#include <optional>
#include <string>
#include <string_view>

#include "platform/datetime.h"
#include "platform/format.h"

namespace dc {

// Date parts, as the auto-fill numbers them.
enum TdcDatePart { dpDay = 0, dpMonth = 1, dpYear = 2, dpHour = 3, dpMinute = 4, dpSecond = 5, dpAmPm = 6 };

// Date order of a format: 1 day first, 0 month first (or none of D, M, Y),
// 2 year first; letters compared without case.
int DateOrderOf(std::string_view format);
// The year of the local time (Clock).
int LocalYear();

void SkipBlanks(std::string_view text, int& pos);
// After spaces: decimal digits while the value is below 1000 (at most four
// digits); without digits the next three characters compared with the short
// month names (without case) give the month number.
bool ReadNumber(std::string_view text, int& pos, int& value, const TFormatSettings& fs);
bool ExpectChar(std::string_view text, int& pos, char ch);
// After spaces, the next characters equal symbol (without case, cp1252);
// an empty symbol never matches.
bool ExpectSymbol(std::string_view text, int& pos, std::string_view symbol);

bool EncodeDateChecked(int year, int month, int day, TDateTime& date);
bool EncodeTimeChecked(int hour, int min, int sec, int msec, TDateTime& time);

// number, separator, number[, separator, number]; the short date format's
// order decides. A year below 100 falls into the 100 years from epoch; with
// two numbers the year is the current one.
bool ReadDateText(std::string_view text, int& pos, TDateTime& date, int epoch, const TFormatSettings& fs);
bool ReadDateAt(std::string_view text, TDateTime& date, int epoch, const TFormatSettings& fs);
// hours, separator, minutes[, separator, seconds][ AM/PM].
bool ReadTimeText(std::string_view text, int& pos, TDateTime& time, const TFormatSettings& fs);

// The whole text is one date (epoch 1950).
bool IsDateOnly(std::string_view text, const TFormatSettings& fs);
// Date followed by time filling the whole text, else 0 (dates before
// 30 December 1899 keep their day under the negative-date convention).
TDateTime TextToDateTimeStrict(std::string_view text, const TFormatSettings& fs);
// A date at the start (the rest ignored), else 0.
TDateTime TextToDate(std::string_view text, const TFormatSettings& fs);
// A time filling the whole text, else 0.
TDateTime TextToTimeStrict(std::string_view text, const TFormatSettings& fs);
// Empty is valid; else the first 63 characters must be a number.
bool IsValidFloat(std::string_view text, const TFormatSettings& fs);

// caretPos = characters before the caret.
TdcDatePart NextTimePart(int caretPos, std::string_view text, const TFormatSettings& fs);
TdcDatePart NextDatePart(int caretPos, std::string_view text, bool timeOnly, const TFormatSettings& fs);

// The data type a date auto-fill works on.
enum TdcEditDataType { dcDefault, dcEdtDate, dcEdtTime, dcEdtDateTime };

// The space-bar date auto-fill: the text after one step, or nothing when
// this step adds nothing. wholeSelected: the whole text is selected (the fill
// starts afresh); now: the current date and time.
std::optional<std::string> DateAutoFillStep(std::string_view text, bool wholeSelected, TdcEditDataType type,
                                            TDateTime now, const TFormatSettings& fs);

}  // namespace dc
