#pragma once
// One tagged value type for the whole project, with one set of conversion
// rules (those of the original platform's variants):
// - Empty converts to 0, "", false; Null raises EVariantError "Ungültige
//   Variant-Typumwandlung" for every conversion but AsString/VarToStr ("")
//   and AsBoolean (false).
// - Boolean true is -1 as a number; a number is true when not 0.
// - Double -> integer rounds half to even; out of range raises ERangeError.
// - String -> number parses with the default format settings (German
//   decimal comma; "1.5" is not a number there), raising EConvertError with
//   the platform's message; "True"/"False" (any case) convert to Boolean.
// - DateTime behaves as a Double in arithmetic and converts to text with
//   DateTimeToStr; Currency is a 64-bit integer scaled by 10000.
// - String holds cp1252 bytes and is binary-safe (embedded NUL kept); Bytes
//   is a raw byte string (blobs).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/datetime.h"

struct TFormatSettings;

enum class VarType : std::uint8_t {
  Empty, Null, Boolean, Integer, Int64, Double, Currency, DateTime, String, Bytes, Array
};

class Variant {
public:
  Variant() noexcept : type_(VarType::Empty) {}
  Variant(bool v) noexcept : type_(VarType::Boolean) { u_.b = v; }
  Variant(int v) noexcept : type_(VarType::Integer) { u_.i = v; }
  Variant(std::int64_t v) noexcept : type_(VarType::Int64) { u_.i64 = v; }
  Variant(double v) noexcept : type_(VarType::Double) { u_.d = v; }
  Variant(const char* v) : type_(VarType::String), s_(v) {}
  Variant(std::string v) noexcept : type_(VarType::String), s_(std::move(v)) {}
  Variant(std::string_view v) : type_(VarType::String), s_(v) {}

  static Variant Null() noexcept;
  static Variant FromDateTime(TDateTime v) noexcept;
  static Variant FromCurrency(std::int64_t scaled) noexcept;  // value * 10000
  static Variant FromBytes(std::string bytes) noexcept;
  static Variant FromArray(std::vector<Variant> items);

  VarType Type() const noexcept { return type_; }
  bool IsEmpty() const noexcept { return type_ == VarType::Empty; }
  bool IsNull() const noexcept { return type_ == VarType::Null; }
  bool IsNullOrEmpty() const noexcept { return IsEmpty() || IsNull(); }
  bool IsArray() const noexcept { return type_ == VarType::Array; }
  bool IsNumeric() const noexcept;  // Integer, Int64, Double, Currency, DateTime, Boolean
  bool IsText() const noexcept { return type_ == VarType::String; }

  bool AsBoolean() const;
  int AsInteger() const;
  std::int64_t AsInt64() const;
  double AsDouble() const;
  TDateTime AsDateTime() const;
  std::int64_t AsCurrency() const;  // scaled by 10000
  std::string AsString() const;     // Null/Empty -> ""
  std::string AsString(const TFormatSettings& fs) const;
  const std::string& Bytes() const;  // String or Bytes payload; else EVariantError
  const std::vector<Variant>& AsArray() const;  // EVariantError unless Array

  // Name of the type as the platform's messages print it ("Null", "String", ...).
  static const char* TypeName(VarType t) noexcept;

  // Exact equality of type and value (for tests and caches); see VarCompare
  // for the platform's comparison with conversion.
  friend bool operator==(const Variant& a, const Variant& b) noexcept;

private:
  VarType type_;
  union {
    bool b;
    int i;
    std::int64_t i64;
    double d;
  } u_{};
  std::string s_;
  std::vector<Variant> a_;
};

enum class TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

// The platform's comparison: numbers compare as numbers, strings by bytes
// (or ignoring case when caseInsensitive), a number against a string by
// converting the string; Null equals only Null (Null vs anything else is
// vrNotEqual unless nullIsLowest, then Null is less than every value).
TVariantRelationship VarCompareValue(const Variant& a, const Variant& b,
                                     bool caseInsensitive = false, bool nullIsLowest = false);

inline bool VarIsNull(const Variant& v) noexcept { return v.IsNull(); }
inline bool VarIsEmpty(const Variant& v) noexcept { return v.IsEmpty(); }
inline bool VarIsArray(const Variant& v) noexcept { return v.IsArray(); }
std::string VarToStr(const Variant& v);  // Null and Empty -> ""
Variant VarArrayOf(std::vector<Variant> items);
