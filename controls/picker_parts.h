#pragma once
// The part model of the date-time picker: the edit format split into tokens,
// each token rendered from a value the way FormatDateTime renders it, so that
// part offsets always match the shown text.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"
#include "platform/format.h"

namespace dc {

enum class TdcTokenKind { Literal, Day, DayName, Month, MonthName, Year, Hour, Minute, Second, MSec, AmPm };

// Which tokens count as parts.
enum class TdcPickerKind { DateTime, Date, TimeOnly };

struct TdcFormatToken {
  TdcTokenKind Kind = TdcTokenKind::Literal;
  int Count = 0;        // letters in the run (d: 1..4, y: 2 or 4, ...)
  std::string Text;     // literal text, or the am/pm form ("am/pm", "a/p", "ampm")
  bool TwelveHour = false;  // an hour token followed by an am/pm token
};

struct TdcDecoded {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};

TdcDecoded DecodeValue(TDateTime v);

std::vector<TdcFormatToken> TokenizeFormat(std::string_view format, const TFormatSettings& fs);

// Whether a token is a part for this kind of picker.
bool IsPartToken(const TdcFormatToken& t, TdcPickerKind kind);

// The text of one token for a value.
std::string RenderToken(const TdcFormatToken& t, const TdcDecoded& v, const TFormatSettings& fs);

struct TdcPartLocation {
  int Start = 0;   // offset in the text
  int Length = 0;  // displayed length
  TdcFormatToken Token;
};

// Part n (1-based) of the rendered edit format.
std::optional<TdcPartLocation> LocatePart(const std::vector<TdcFormatToken>& tokens, TdcPickerKind kind, int n,
                                          const TdcDecoded& v, const TFormatSettings& fs);
int CountParts(const std::vector<TdcFormatToken>& tokens, TdcPickerKind kind);

// yy + 100 * (epoch div 100), plus 100 when yy is below epoch mod 100.
int ExpandTwoDigitYear(int yy, int epoch);

// The edit format: "c", "dddddd", "ddddd", "tt" and "t" replaced, in that order.
std::string EditFormatOf(std::string displayFormat, const TFormatSettings& fs);

bool FormatHasDatePart(const std::vector<TdcFormatToken>& tokens);
bool FormatHasTimeLetters(std::string_view format);

}  // namespace dc
