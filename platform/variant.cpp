/*
 * Converts, compares and prints a value whose type_ says which member holds it: u_ for numbers, s_
 * for text and bytes, a_ for arrays. The accessors switch on type_ and raise EVariantError where a
 * type has no conversion, and ERangeError where the result does not fit. VarCompareValue picks the
 * most exact common form of its two operands and reads them through those accessors, so it can
 * raise the same errors. operator== is stricter: it converts nothing and wants equal types.
 */
#include "platform/variant.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/exception.h"
#include "platform/format.h"
#include "platform/text.h"

namespace {

[[noreturn]] void invalidCast() { throw EVariantError("Ung\xFCltige Variant-Typumwandlung"); }
// Messages are cp1252 bytes, \xFC being "ü". The literal is split because a hex escape takes in
// all hex digits that follow, and the 'b' and 'f' after it would count as such.
[[noreturn]] void rangeError() { throw ERangeError("Fehler bei Bereichs\xFC" "berpr\xFC" "fung"); }

// Rounds halves to the even neighbour: 2.5 gives 2 and 3.5 gives 4. NaN, infinities and values out
// of range must be stopped before the cast, whose result would be undefined for them.
std::int64_t roundToInt64(double d) {
  if (!std::isfinite(d)) rangeError();
  const double r = std::nearbyint(d);  // half to even under the default rounding mode
  // 2^63 is exactly representable; everything below it fits.
  if (r >= 9223372036854775808.0 || r < -9223372036854775808.0) rangeError();
  return static_cast<std::int64_t>(r);
}

// Currency (scaled by 10000) to an integer, halves to even.
std::int64_t currencyToInt64(std::int64_t c) {
  // Division truncates toward zero and the remainder has the sign of c, so at most one of the two
  // corrections applies. 25000 (2.5) leaves q = 2, which is even and stays; 35000 gives 4, and
  // -35000 gives -4.
  std::int64_t q = c / 10000;
  const std::int64_t r = c % 10000;
  if (r > 5000 || (r == 5000 && (q & 1))) ++q;
  if (r < -5000 || (r == -5000 && (q & 1))) --q;
  return q;
}

bool isTrueText(std::string_view s) { return text::AsciiSameText(text::Trim(s), "True"); }
bool isFalseText(std::string_view s) { return text::AsciiSameText(text::Trim(s), "False"); }

}  // namespace

Variant Variant::Null() noexcept {
  Variant v;
  v.type_ = VarType::Null;
  return v;
}

// Constructed as a plain number and then retagged: a date-time is read from the same u_.d as a
// Double, and only type_ tells them apart.
Variant Variant::FromDateTime(TDateTime value) noexcept {
  Variant v(value);
  v.type_ = VarType::DateTime;
  return v;
}

// The argument is already multiplied by 10000, so 1.5 is passed as 15000.
Variant Variant::FromCurrency(std::int64_t scaled) noexcept {
  Variant v(scaled);
  v.type_ = VarType::Currency;
  return v;
}

Variant Variant::FromBytes(std::string bytes) noexcept {
  Variant v(std::move(bytes));
  v.type_ = VarType::Bytes;
  return v;
}

Variant Variant::FromArray(std::vector<Variant> items) {
  Variant v;
  v.type_ = VarType::Array;
  v.a_ = std::move(items);
  return v;
}

// Looks at the type only: text such as "12" is not numeric here, although the accessors convert
// it, and neither is Empty.
bool Variant::IsNumeric() const noexcept {
  switch (type_) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Int64:
    case VarType::Double:
    case VarType::Currency:
    case VarType::DateTime:
      return true;
    default:
      return false;
  }
}

// Unlike the number accessors, this one takes Null, as false. Any non-zero value is true, so a
// Currency of 0.0001 is too.
bool Variant::AsBoolean() const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null:
      return false;
    case VarType::Boolean:
      return u_.b;
    case VarType::Integer:
      return u_.i != 0;
    case VarType::Int64:
    case VarType::Currency:
      return u_.i64 != 0;
    case VarType::Double:
    case VarType::DateTime:
      return u_.d != 0;
    case VarType::String: {
      // The words are tried before the number, with surrounding blanks and ASCII case ignored.
      if (isTrueText(s_)) return true;
      if (isFalseText(s_)) return false;
      double d;
      if (TryStrToFloat(s_, d)) return d != 0;
      throw EConvertError("'" + s_ + "' ist kein g\xFCltiger Boolescher Wert");
    }
    default:
      invalidCast();
  }
}

// Empty reads as 0, but Null has no case here and raises. True is -1, not 1, in the integer,
// floating-point and currency conversions alike.
std::int64_t Variant::AsInt64() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Boolean:
      return u_.b ? -1 : 0;
    case VarType::Integer:
      return u_.i;
    case VarType::Int64:
      return u_.i64;
    case VarType::Currency:
      return currencyToInt64(u_.i64);
    case VarType::Double:
    case VarType::DateTime:
      return roundToInt64(u_.d);
    case VarType::String: {
      std::int64_t v;
      // An integer is tried first so that large values keep all their digits, which a detour
      // through double would round. Text with a fraction comes last and is rounded like a Double.
      if (TryStrToInt64(text::Trim(s_), v)) return v;
      if (isTrueText(s_)) return -1;
      if (isFalseText(s_)) return 0;
      return roundToInt64(StrToFloat(s_));
    }
    default:
      invalidCast();
  }
}

int Variant::AsInteger() const {
  if (type_ == VarType::Integer) return u_.i;
  const std::int64_t v = AsInt64();
  // Conversions go through 64 bits and are narrowed only after this check, so 2147483648 raises
  // instead of wrapping round.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) rangeError();
  return static_cast<int>(v);
}

double Variant::AsDouble() const {
  switch (type_) {
    case VarType::Empty:
      return 0;
    case VarType::Boolean:
      return u_.b ? -1 : 0;
    case VarType::Integer:
      return u_.i;
    case VarType::Int64:
      // Exact only up to 2^53 in magnitude; larger values are rounded to the nearest double.
      return static_cast<double>(u_.i64);
    case VarType::Currency:
      return static_cast<double>(u_.i64) / 10000.0;
    case VarType::Double:
    case VarType::DateTime:
      return u_.d;
    case VarType::String:
      if (isTrueText(s_)) return -1;
      if (isFalseText(s_)) return 0;
      return StrToFloat(s_);
    default:
      invalidCast();
  }
}

TDateTime Variant::AsDateTime() const {
  if (type_ == VarType::String) {
    TDateTime v;
    // A date is tried before a plain number, so text that can be read as both is taken as a date.
    if (TryStrToDateTime(s_, v)) return v;
    double d;
    if (TryStrToFloat(s_, d)) return d;
    return StrToDateTime(s_);  // raises the date-time conversion error
  }
  return AsDouble();
}

std::int64_t Variant::AsCurrency() const {
  switch (type_) {
    case VarType::Currency:
      return u_.i64;
    case VarType::Empty:
      return 0;
    case VarType::Boolean:
      return u_.b ? -10000 : 0;
    case VarType::Integer:
      return static_cast<std::int64_t>(u_.i) * 10000;
    case VarType::Int64:
      // Checked before multiplying, since signed overflow is undefined. The largest value accepted
      // is 922337203685477.
      if (u_.i64 > std::numeric_limits<std::int64_t>::max() / 10000 ||
          u_.i64 < std::numeric_limits<std::int64_t>::min() / 10000)
        rangeError();
      return u_.i64 * 10000;
    default:
      // Doubles, dates and text are scaled and then rounded to four decimals: 1.23456 becomes
      // 12346. Null, bytes and arrays raise in AsDouble.
      return roundToInt64(AsDouble() * 10000.0);
  }
}

std::string Variant::AsString() const { return AsString(DefaultFormatSettings()); }

// Null gives an empty text here instead of raising. The format settings affect floating-point,
// currency and date values only; the Boolean words are fixed.
std::string Variant::AsString(const TFormatSettings& fs) const {
  switch (type_) {
    case VarType::Empty:
    case VarType::Null:
      return {};
    case VarType::Boolean:
      return u_.b ? "True" : "False";
    case VarType::Integer:
      return IntToStr(u_.i);
    case VarType::Int64:
      return IntToStr(u_.i64);
    case VarType::Double:
      return FloatToStr(u_.d, fs);
    case VarType::Currency:
      return CurrToStr(u_.i64, fs);
    case VarType::DateTime:
      return DateTimeToStr(u_.d, fs);
    case VarType::String:
    case VarType::Bytes:
      return s_;
    default:
      invalidCast();
  }
}

// Returns the stored string without converting, so a number raises. The reference is good only as
// long as this variant lives and is not changed.
const std::string& Variant::Bytes() const {
  if (type_ != VarType::String && type_ != VarType::Bytes) invalidCast();
  return s_;
}

const std::vector<Variant>& Variant::AsArray() const {
  if (type_ != VarType::Array) invalidCast();
  return a_;
}

const char* Variant::TypeName(VarType t) noexcept {
  switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Null: return "Null";
    case VarType::Boolean: return "Boolean";
    case VarType::Integer: return "Integer";
    case VarType::Int64: return "Int64";
    case VarType::Double: return "Double";
    case VarType::Currency: return "Currency";
    case VarType::DateTime: return "Date";
    case VarType::String: return "String";
    case VarType::Bytes: return "Array Byte";
    case VarType::Array: return "Array Variant";
  }
  return "Unknown";
}

// Integer 1 and Double 1.0 are different here, while VarCompareValue calls them equal.
bool operator==(const Variant& a, const Variant& b) noexcept {
  if (a.type_ != b.type_) return false;
  switch (a.type_) {
    case VarType::Empty:
    case VarType::Null:
      return true;
    case VarType::Boolean:
      return a.u_.b == b.u_.b;
    case VarType::Integer:
      return a.u_.i == b.u_.i;
    case VarType::Int64:
    case VarType::Currency:
      return a.u_.i64 == b.u_.i64;
    case VarType::Double:
    // The second test is needed for 0.0 and -0.0, which are equal but differ in their bits.
    case VarType::DateTime:
      // Bitwise, so that a NaN equals itself in caches.
      return std::memcmp(&a.u_.d, &b.u_.d, sizeof(double)) == 0 || a.u_.d == b.u_.d;
    case VarType::String:
    case VarType::Bytes:
      return a.s_ == b.s_;
    case VarType::Array:
      return a.a_ == b.a_;
  }
  return false;
}

namespace {

TVariantRelationship fromOrder(int c) {
  return c < 0 ? TVariantRelationship::vrLessThan
               : (c > 0 ? TVariantRelationship::vrGreaterThan : TVariantRelationship::vrEqual);
}

template <class T>
int order(T a, T b) {
  // Gives -1, 0 or 1 without a subtraction of the values, which could overflow. With a NaN both
  // tests are false and the result is 0.
  return (a > b) - (a < b);
}

bool isIntegral(VarType t) {
  return t == VarType::Boolean || t == VarType::Integer || t == VarType::Int64;
}

// Orders by byte value, not by the German collation: "ä" sorts after "z", with or without case
// folding.
int compareBytes(const std::string& a, const std::string& b, bool caseInsensitive) {
  if (!caseInsensitive) return order(a.compare(b), 0);
  return order(text::AnsiUpper(a).compare(text::AnsiUpper(b)), 0);
}

}  // namespace

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b, bool caseInsensitive,
                                     bool nullIsLowest) {
  // Null has to be settled first, because the number accessors used further down raise on it.
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return TVariantRelationship::vrEqual;
    if (!nullIsLowest) return TVariantRelationship::vrNotEqual;
    return a.IsNull() ? TVariantRelationship::vrLessThan : TVariantRelationship::vrGreaterThan;
  }
  // Arrays have no order, only equal or not equal. Elements are compared by the same rules, so an
  // array holding Integer 1 equals one holding Double 1.0.
  if (a.IsArray() || b.IsArray()) {
    if (a.IsArray() && b.IsArray() && a.AsArray().size() == b.AsArray().size()) {
      for (std::size_t k = 0; k < a.AsArray().size(); ++k)
        if (VarCompareValue(a.AsArray()[k], b.AsArray()[k], caseInsensitive, nullIsLowest) !=
            TVariantRelationship::vrEqual)
          return TVariantRelationship::vrNotEqual;
      return TVariantRelationship::vrEqual;
    }
    return TVariantRelationship::vrNotEqual;
  }
  const VarType ta = a.Type(), tb = b.Type();
  const bool textA = ta == VarType::String || ta == VarType::Bytes;
  const bool textB = tb == VarType::String || tb == VarType::Bytes;
  if (textA && textB) return fromOrder(compareBytes(a.Bytes(), b.Bytes(), caseInsensitive));
  // Empty against a number is not handled here; it reaches the conversions below as 0 and so
  // equals Integer 0.
  if (ta == VarType::Empty && tb == VarType::Empty) return TVariantRelationship::vrEqual;
  // Empty against text is the empty text.
  if (ta == VarType::Empty && textB) return fromOrder(compareBytes({}, b.Bytes(), caseInsensitive));
  if (textA && tb == VarType::Empty) return fromOrder(compareBytes(a.Bytes(), {}, caseInsensitive));
  // Two Booleans go through AsBoolean so that False is less than True; as integers True would be
  // -1 and come first.
  if (ta == VarType::Boolean && tb == VarType::Boolean) return fromOrder(order<int>(a.AsBoolean(), b.AsBoolean()));
  // Compared as 64-bit integers, since two large values that differ by 1 could become the same
  // double. A Boolean against an Integer lands here too, so True equals -1.
  if (isIntegral(ta) && isIntegral(tb)) return fromOrder(order(a.AsInt64(), b.AsInt64()));
  if (ta == VarType::Currency && tb == VarType::Currency) return fromOrder(order(a.AsCurrency(), b.AsCurrency()));
  // A date-time against text reads the text as a date-time; any other
  // number against text reads the text as a number (EConvertError if not).
  if (ta == VarType::DateTime || tb == VarType::DateTime)
    return fromOrder(order(a.AsDateTime(), b.AsDateTime()));
  const double da = a.AsDouble(), db = b.AsDouble();
  // Must come before order(), which would report a NaN as equal to everything.
  if (std::isnan(da) || std::isnan(db)) return TVariantRelationship::vrNotEqual;
  return fromOrder(order(da, db));
}

std::string VarToStr(const Variant& v) { return v.AsString(); }

Variant VarArrayOf(std::vector<Variant> items) { return Variant::FromArray(std::move(items)); }
