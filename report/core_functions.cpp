/*
 * Computes the built-in functions of report expressions and registers them by name. An evaluation
 * gathers the arguments in the element, calls Accumulate in an aggregating pass, then Compute. The
 * stateless functions are free routines that read the arguments and fill the result, each turned
 * into a class of its own by a template; given wrong arguments they yield an error value instead
 * of throwing. The aggregates keep their running value in the element and give it out in Compute.
 */
#include "report/core_functions.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

using Fn = TBREvElementFunction;

TBREvValue WrongArguments(const char* name) { return TBREvValue::Error(FormatMessage("Wrong arguments for %s", {name})); }

// Cuts a float toward zero and keeps the low 32 bits of the integer.
std::int32_t TruncTo32(double v) {
  double t = std::trunc(v);
  // Infinity and NaN have no integer, so they give 0; the cast below would be undefined for them.
  if (!std::isfinite(t)) return 0;
  // The remainder stays below 2^32 in size, which keeps the cast to 64 bits in range for any
  // finite input: 4294967301.7 is cut to 4294967301 and leaves 5.
  t = std::fmod(t, 4294967296.0);
  return WrapInteger(static_cast<std::int64_t>(t));
}

void ComputeIf(const Fn& f, TBREvValue& v) {
  // Both branches were evaluated before this call; here one is just picked. An error in the other
  // branch is dropped, while a condition that is an error gives IF's own message.
  if (f.ArgumentCount() == 3 && f.Argument(0).Kind == evkBoolean)
    v.Assign(f.Argument(0).AsBoolean() ? f.Argument(1) : f.Argument(2));
  else
    v = WrongArguments("IF");
}

void ComputeStr(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() == 1) {
    const TBREvValue& a = f.Argument(0);
    if (a.Kind == evkInteger) {  // the text ValueToText makes, without a string made for it
      // The longest text, -2147483648, has 11 characters, so to_chars cannot run out of room and
      // its error needs no test.
      char digits[12];
      const auto [end, error] = std::to_chars(digits, digits + sizeof digits, a.AsInteger());
      v.SetString(std::string_view(digits, static_cast<std::size_t>(end - digits)));
      return;
    }
    if (a.Kind == evkFloat || a.Kind == evkBoolean) {
      v.SetString(ValueToText(a));
      return;
    }
  }
  v.SetError("Conversion error");
}

template <std::string (*Convert)(std::string_view)>
void ComputeCase(const Fn& f, TBREvValue& v, const char* name) {
  if (f.ArgumentCount() != 1) {
    v.SetError(FormatMessage("Missing argument for %s", {name}));
    return;
  }
  const TBREvValue& a = f.Argument(0);
  // An error argument is passed on with its own message, so the cause is not hidden behind a
  // complaint about the case function.
  if (a.Kind == evkString)
    v.SetString(Convert(a.AsString()));
  else if (a.Kind == evkError)
    v = a;
  else
    v = WrongArguments(name);
}

std::string Pretty(std::string_view s) {
  if (s.empty()) return std::string();
  // Text is cp1252, one byte a character, so cutting after the first byte splits no character:
  // "hELLO wORLD" becomes "Hello world".
  return text::AnsiUpper(s.substr(0, 1)) + text::AnsiLower(s.substr(1));
}

void ComputeUpper(const Fn& f, TBREvValue& v) { ComputeCase<text::AnsiUpper>(f, v, "UPPER"); }
void ComputeLower(const Fn& f, TBREvValue& v) { ComputeCase<text::AnsiLower>(f, v, "LOWER"); }
void ComputePretty(const Fn& f, TBREvValue& v) { ComputeCase<Pretty>(f, v, "PRETTY"); }

// The clock's present moment in one of the report's formats; takes no argument.
void ComputeNowText(const Fn& f, TBREvValue& v, std::string TFormatSettings::*format) {
  if (f.ArgumentCount() != 0) {
    v.SetError();
    return;
  }
  // The settings are read at each call, so a change through SetReportFormatSettings shows in the
  // next evaluation.
  const TFormatSettings& fs = ReportFormatSettings();
  v.SetString(FormatDateTime(fs.*format, Clock::Current().Now(), fs));
}

void ComputeTime(const Fn& f, TBREvValue& v) { ComputeNowText(f, v, &TFormatSettings::LongTimeFormat); }
void ComputeDate(const Fn& f, TBREvValue& v) { ComputeNowText(f, v, &TFormatSettings::ShortDateFormat); }

void ComputeCopy(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 3 || f.Argument(0).Kind != evkString || f.Argument(1).Kind != evkInteger ||
      f.Argument(2).Kind != evkInteger) {
    v.SetError();
    return;
  }
  const std::string_view s = f.Argument(0).AsString();
  std::int64_t start = f.Argument(1).AsInteger();
  const std::int64_t len = f.Argument(2).AsInteger();
  // A start below 1 is moved to 1 without shortening the length: COPY('abcdef', -2, 3) gives
  // 'abc'.
  if (start < 1) start = 1;
  // Past this test start - 1 is a valid offset and len is not negative, so neither conversion to
  // an unsigned size can wrap. A length beyond the end is cut by substr.
  if (start > static_cast<std::int64_t>(s.size()) || len < 0) {
    v.SetString("");
    return;
  }
  v.SetString(s.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(len)));
}

void ComputeTrue(const Fn& f, TBREvValue& v) {
  v = f.ArgumentCount() == 0 ? TBREvValue::Boolean(true) : TBREvValue::Error("Too many arguments");
}

void ComputeFalse(const Fn& f, TBREvValue& v) {
  v = f.ArgumentCount() == 0 ? TBREvValue::Boolean(false) : TBREvValue::Error("Too many arguments");
}

void ComputeInt(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() == 1 && f.Argument(0).Kind == evkInteger)
    v = f.Argument(0);
  else if (f.ArgumentCount() == 1 && f.Argument(0).Kind == evkFloat)
    v.SetInteger(TruncTo32(f.Argument(0).AsFloat()));
  else
    v = WrongArguments("INT");
}

void ComputeFrac(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() == 1 && f.Argument(0).Kind == evkInteger)
    v.SetFloat(0.0);
  else if (f.ArgumentCount() == 1 && f.Argument(0).Kind == evkFloat) {
    const double x = f.Argument(0).AsFloat();
    // Infinity minus itself would be NaN, hence the test. The sign is kept: -2.25 gives -0.25.
    v.SetFloat(std::isfinite(x) ? x - std::trunc(x) : 0.0);
  } else
    v.SetError();
}

void ComputeSqrt(const Fn& f, TBREvValue& v) {
  // The kind is tested before NumberValue, which would read a string's bytes as a float. NaN fails
  // the comparison and so gives the error.
  if (f.ArgumentCount() == 1 && f.Argument(0).IsNumber() && f.Argument(0).NumberValue() >= 0)
    v.SetFloat(std::sqrt(f.Argument(0).NumberValue()));
  else
    v.SetError("Invalid argument to SQRT function");
}

// A number as the nearest integer (a half to the even neighbour); false
// beyond 64 bits.
bool NearestInteger(const TBREvValue& a, std::int64_t& out) {
  if (a.Kind == evkInteger) {
    out = a.AsInteger();
    return true;
  }
  const double r = std::nearbyint(a.AsFloat());
  // 2^63 is about 9.223e18; the slightly lower bound keeps the cast in range.
  if (!std::isfinite(r) || std::fabs(r) >= 9.2e18) return false;
  out = static_cast<std::int64_t>(r);
  return true;
}

void ComputeDiv(const Fn& f, TBREvValue& v) {
  std::int64_t x = 0, y = 0;
  // IsNumber must come first, since NearestInteger takes whatever is not an integer for a float.
  // Operands are rounded before dividing: DIV(7.6, 2) is 8 / 2 = 4, where cutting the quotient 3.8
  // would give 3.
  if (f.ArgumentCount() != 2 || !f.Argument(0).IsNumber() || !f.Argument(1).IsNumber() ||
      !NearestInteger(f.Argument(0), x) || !NearestInteger(f.Argument(1), y)) {
    v = WrongArguments("DIV");
    return;
  }
  if (y == 0) {
    v.SetError("Division by Zero");
    return;
  }
  if (y == -1) {  // the one quotient that can leave 64 bits
    v.SetInteger(WrapInteger(static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(x))));
    return;
  }
  // The quotient is cut toward zero, so DIV(-7, 2) gives -3.
  v.SetInteger(WrapInteger(x / y));
}

void ComputeTypeOf(const Fn& f, TBREvValue& v) {
  // The argument's kind is not checked, so an expression that failed yields "ERROR" as a normal
  // string.
  if (f.ArgumentCount() == 1)
    v.SetString(KindName(f.Argument(0).Kind));
  else
    v = WrongArguments("TypeOf");
}

void ComputeFormatNumeric(const Fn& f, TBREvValue& v) {
  if (f.ArgumentCount() != 2 || f.Argument(0).Kind != evkString || !f.Argument(1).IsNumber()) {
    v.SetError();
    return;
  }
  // A mask that FormatFloat rejects by throwing becomes an error value, so the exception does not
  // leave the evaluation.
  try {
    v.SetString(FormatFloat(f.Argument(0).AsString(), f.Argument(1).NumberValue(), ReportFormatSettings()));
  } catch (const Exception&) {
    v.SetError("Invalid format or value specified");
  }
}

// The routine is a template argument, so each one makes a distinct class that can be registered on
// its own.
template <void (*F)(const Fn&, TBREvValue&)>
class TBREvPlainFunction : public TBREvElementFunction {
public:
  void Compute(TBREvValue& value) override { F(*this, value); }
};

// Adds b to a number a, integers wrapping in 32 bits and mixed kinds giving a float.
TBREvValue AddNumbers(const TBREvValue& a, const TBREvValue& b) {
  // Widened to 64 bits first, as a 32-bit sum could overflow: 2147483647 + 1 wraps to -2147483648.
  if (a.Kind == evkInteger && b.Kind == evkInteger)
    return TBREvValue::Integer(WrapInteger(static_cast<std::int64_t>(a.AsInteger()) + b.AsInteger()));
  return TBREvValue::Float(a.NumberValue() + b.NumberValue());
}

}  // namespace

using TBREvIfFunction = TBREvPlainFunction<ComputeIf>;
using TBREvStrFunction = TBREvPlainFunction<ComputeStr>;
using TBREvUpperFunction = TBREvPlainFunction<ComputeUpper>;
using TBREvLowerFunction = TBREvPlainFunction<ComputeLower>;
using TBREvPrettyFunction = TBREvPlainFunction<ComputePretty>;
using TBREvTimeFunction = TBREvPlainFunction<ComputeTime>;
using TBREvDateFunction = TBREvPlainFunction<ComputeDate>;
using TBREvCopyFunction = TBREvPlainFunction<ComputeCopy>;
using TBREvTrueFunction = TBREvPlainFunction<ComputeTrue>;
using TBREvFalseFunction = TBREvPlainFunction<ComputeFalse>;
using TBREvIntFunction = TBREvPlainFunction<ComputeInt>;
using TBREvFracFunction = TBREvPlainFunction<ComputeFrac>;
using TBREvSqrtFunction = TBREvPlainFunction<ComputeSqrt>;
using TBREvDivFunction = TBREvPlainFunction<ComputeDiv>;
using TBREvTypeOfFunction = TBREvPlainFunction<ComputeTypeOf>;
using TBREvFormatNumericFunction = TBREvPlainFunction<ComputeFormatNumeric>;

// --- aggregates -------------------------------------------------------------------

void TBREvSumFunction::Accumulate() {
  if (ArgumentCount() != 1) {
    Total = TBREvValue::Error();
    return;
  }
  const TBREvValue& a = Argument(0);
  if (!HasValue) {
    // The first number is taken as it is, so a sum of integers stays an integer until a float
    // joins it: 1, 2, 0.5 gives 3, then 3.5.
    Total = a.IsNumber() ? a : TBREvValue::Error();
    HasValue = true;
    return;
  }
  // Once an error, the total stays one until ResetAggregate.
  if (Total.Kind == evkError) return;
  if (a.IsNumber())
    Total = AddNumbers(Total, a);
  else if (a.Kind == evkString)
    Total = TBREvValue::Error();
}

// Gives the running sum without adding to it, so the value can be asked for repeatedly between
// aggregating passes.
void TBREvSumFunction::Compute(TBREvValue& value) { value = SumValue(); }

void TBREvSumFunction::ResetAggregate() {
  HasValue = false;
  Total = TBREvValue::Integer(0);
}

void TBREvAverageFunction::Accumulate() {
  // The sum has to be updated first, since the quotient below uses it. After 1 and 2 the sum is 3
  // and the count 2, so the average is 1.5.
  TBREvSumFunction::Accumulate();
  ++Count;
  const TBREvValue sum = SumValue();
  Average = sum.IsNumber() ? TBREvValue::Float(sum.NumberValue() / Count) : TBREvValue::Error();
}

void TBREvAverageFunction::ResetAggregate() {
  TBREvSumFunction::ResetAggregate();
  Average = TBREvValue::Float(0.0);
  Count = 0;
}

void TBREvExtremeFunction::Accumulate() {
  if (ArgumentCount() != 1) {
    Extreme = TBREvValue::Error();
    return;
  }
  const TBREvValue& a = Argument(0);
  if (!HasValue) {
    // The first argument is taken whatever its kind, and this kind decides what later arguments
    // can be compared with it.
    Extreme = a;
    HasValue = true;
    return;
  }
  if (Extreme.Kind == evkError) return;
  if (Extreme.IsNumber() && a.IsNumber()) {
    const bool mixed = Extreme.Kind != a.Kind;
    const double e = Extreme.NumberValue(), x = a.NumberValue();
    // NaN compares neither way and counts as equal, so in MAX and MIN a later NaN does not replace
    // the extreme.
    if (Better(x < e ? -1 : x > e ? 1 : 0)) Extreme = a;
    // One float makes the result a float even when the integer stays in place: 5 then 2.5 leaves
    // MAX at 5.0.
    if (mixed) Extreme = TBREvValue::Float(Extreme.NumberValue());
    return;
  }
  if (Extreme.Kind != a.Kind) return;  // other kinds do not compare
  int c = 0;
  if (a.Kind == evkString) {
    // Strings compare by byte, so 'B' ranks below 'a'; the result is reduced to -1, 0 or 1 for
    // Better.
    const int r = a.AsString().compare(Extreme.AsString());
    c = r < 0 ? -1 : r > 0 ? 1 : 0;
  } else if (a.Kind == evkBoolean) {
    c = static_cast<int>(a.AsBoolean()) - static_cast<int>(Extreme.AsBoolean());
  }
  if (Better(c)) Extreme = a;
}

void TBREvExtremeFunction::ResetAggregate() {
  HasValue = false;
  Extreme = TBREvValue::Integer(0);
}

void TBREvCountFunction::Accumulate() {
  // Calls with arguments are not counted; Compute reports them as an error.
  if (ArgumentCount() == 0) ++Count;
}

void TBREvCountFunction::Compute(TBREvValue& value) {
  value = ArgumentCount() == 0 ? TBREvValue::Integer(Count) : TBREvValue::Error("COUNT - Too many arguments");
}

void RegisterCoreFunctions(TBRLibrary& lib) {
  // The parser's AddFunction looks names up in upper case, which is how they are written here.
  auto reg = [&](TBRFunctionClass cls, const char* name, const char* args, const std::string& description) {
    lib.Add(std::move(cls), name, args, kCoreVendor, description);
  };
  reg(FunctionClassOf<TBREvIfFunction>(), "IF", "5BVV",
      "IF(<Exp>, <X>, <Y>)|Returns <X> or <Y> depending on the boolean expression <Exp>");
  reg(FunctionClassOf<TBREvStrFunction>(), "STR", "7N", "STR(<X>)|Convert a numeric <X> to a string");
  reg(FunctionClassOf<TBREvUpperFunction>(), "UPPER", "7S", "UPPER(<X>)|Converts a string to upper case letters");
  reg(FunctionClassOf<TBREvLowerFunction>(), "LOWER", "7S", "LOWER(<X>)|Converts a string to lower case letters");
  reg(FunctionClassOf<TBREvPrettyFunction>(), "PRETTY", "7S",
      "PRETTY(<X>)|Makes the first character upper case and the rest lower case");
  reg(FunctionClassOf<TBREvTimeFunction>(), "TIME", "1", "TIME|Return current time as a string");
  reg(FunctionClassOf<TBREvDateFunction>(), "DATE", "1", "DATE|Return current date as a string");
  reg(FunctionClassOf<TBREvCopyFunction>(), "COPY", "7SNN", "COPY(<X>, <St>,<Len>)|Returns a substring of string X");
  reg(FunctionClassOf<TBREvSumFunction>(), "SUM", "3N", "SUM(<X>)|Sums the numeric <X>");
  reg(FunctionClassOf<TBREvCountFunction>(), "COUNT", "3", "COUNT|Increments for each iteration");
  reg(FunctionClassOf<TBREvMaxFunction>(), "MAX", "3V", "MAX(<X>)|Returns the highest <X>");
  reg(FunctionClassOf<TBREvMinFunction>(), "MIN", "3V", "MIN(<X>)|Returns the lowest <X>");
  reg(FunctionClassOf<TBREvAverageFunction>(), "AVERAGE", "3N", "AVERAGE(<X>)|Returns the average of numeric <X>");
  reg(FunctionClassOf<TBREvTrueFunction>(), "TRUE", "5", "TRUE|boolean value");
  reg(FunctionClassOf<TBREvFalseFunction>(), "FALSE", "5", "FALSE|boolean value");
  reg(FunctionClassOf<TBREvIntFunction>(), "INT", "2N", "INT(<X>)|Returns the integer part of <X>");
  reg(FunctionClassOf<TBREvFracFunction>(), "FRAC", "2N", "FRAC(<X>)|Returns the fractional part of <X>");
  reg(FunctionClassOf<TBREvSqrtFunction>(), "SQRT", "2N", "SQRT(<X>)|Returns square root of <X>");
  reg(FunctionClassOf<TBREvDivFunction>(), "DIV", "2NN", "DIV(<X>, <Y>) | Integer division of <X> by <Y>");
  reg(FunctionClassOf<TBREvTypeOfFunction>(), "TYPEOF", "6N", "TYPEOF(<Exp>)|Returns the data type of <Exp>");
  reg(FunctionClassOf<TBREvFormatNumericFunction>(), "FORMATNUMERIC", "7SN",
      "FORMATNUMERIC(<F>,<N>)|Formats numeric <N> using the mask in <F>");
}
