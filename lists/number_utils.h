#pragma once
// Decimal rounding, float parsing with a default and version numbers
// (a.b.c.d <-> a*10000000 + b*100000 + c*1000 + d).

#include <string>
#include <string_view>

// Rounds to digits decimal places (-8..8), halves away from zero; any other
// digits returns value unchanged. Negative digits round to tens, hundreds...
double RoundToDecimals(double value, int digits);
// text with the locale's decimal separator; def when it does not convert.
// Errors other than conversion errors reach the caller.
double StrToFloatDefault(std::string_view text, double def);
// Raises EConvertError for a field that is not an integer and
// "Illegal Version String: %s" when a, b, c are not in 0..99 or d not in
// 0..999. Empty or missing fields count as 0.
int VersionStrToInt(std::string_view text);
std::string VersionIntToStr(int value);
