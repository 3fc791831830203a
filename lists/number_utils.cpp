/*
 * Rounds decimals, parses floats with a fallback and packs four-part versions into one int whose
 * numeric order is the version order.
 */
#include "lists/number_utils.h"

#include <cmath>

#include "lists/text_utils.h"
#include "platform/exception.h"
#include "platform/format.h"

double RoundToDecimals(double value, int digits) {
  if (digits < -8 || digits > 8) return value;
  const double f = std::pow(10.0, digits);
  const double x = value * f;
  const double whole = std::trunc(x);
  const double frac = x - whole;
  // frac lies strictly between -1 and 1, so its double truncates to -1, 0 or 1: -2.5 at 0 digits
  // gives -2 - 1 = -3.
  return (whole + std::trunc(frac * 2)) / f;
}

double StrToFloatDefault(std::string_view text, double def) {
  try {
    return StrToFloat(text, DefaultFormatSettings());
  } catch (const EConvertError&) {
    return def;
  }
}

int VersionStrToInt(std::string_view text) {
  std::string rest(text);
  int parts[4];
  for (int& part : parts) {
    const std::string field = CutToken(rest, '.');
    part = field.empty() ? 0 : StrToInt(field);
  }
  if (parts[0] < 0 || parts[0] > 99 || parts[1] < 0 || parts[1] > 99 || parts[2] < 0 || parts[2] > 99 ||
      parts[3] < 0 || parts[3] > 999)
    throw EConvertError("Illegal Version String: " + std::string(text));
  return parts[0] * 10000000 + parts[1] * 100000 + parts[2] * 1000 + parts[3];
}

std::string VersionIntToStr(int value) {
  return std::to_string(value / 10000000 % 100) + "." + std::to_string(value / 100000 % 100) + "." +
         std::to_string(value / 1000 % 100) + "." + std::to_string(value % 1000);
}
