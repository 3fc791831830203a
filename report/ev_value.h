#pragma once
// The value of a report expression: a kind byte followed by a 256-byte value
// area, copied whole. Group bands compare values bitwise, so every
// constructor clears the whole area. Strings are cp1252 bytes, at most 255.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/format.h"

enum TBREvValueKind : std::uint8_t { evkInteger = 0, evkFloat = 1, evkString = 2, evkBoolean = 3, evkError = 4 };

struct TBREvValue {
  TBREvValueKind Kind = evkInteger;
  std::array<unsigned char, 256> Area{};

  static constexpr std::size_t kMaxString = 255;

  static TBREvValue Integer(std::int32_t v) {
    TBREvValue r;
    r.Kind = evkInteger;
    std::memcpy(r.Area.data(), &v, sizeof v);
    return r;
  }
  static TBREvValue Float(double v) {
    TBREvValue r;
    r.Kind = evkFloat;
    std::memcpy(r.Area.data(), &v, sizeof v);
    return r;
  }
  static TBREvValue Boolean(bool v) {
    TBREvValue r;
    r.Kind = evkBoolean;
    r.Area[0] = v ? 1 : 0;
    return r;
  }
  static TBREvValue String(std::string_view s) { return Text(evkString, s); }
  static TBREvValue Error(std::string_view message = {}) { return Text(evkError, message); }

  std::int32_t AsInteger() const {
    std::int32_t v;
    std::memcpy(&v, Area.data(), sizeof v);
    return v;
  }
  double AsFloat() const {
    double v;
    std::memcpy(&v, Area.data(), sizeof v);
    return v;
  }
  bool AsBoolean() const { return Area[0] != 0; }
  // The text of a string, or the message of an error.
  std::string_view AsString() const {
    return std::string_view(reinterpret_cast<const char*>(Area.data()) + 1, Area[0]);
  }
  bool IsNumber() const { return Kind == evkInteger || Kind == evkFloat; }
  // A number as a double (integers widened).
  double NumberValue() const { return Kind == evkInteger ? AsInteger() : AsFloat(); }

  friend bool operator==(const TBREvValue& a, const TBREvValue& b) {
    return a.Kind == b.Kind && a.Area == b.Area;
  }

private:
  static TBREvValue Text(TBREvValueKind kind, std::string_view s) {
    TBREvValue r;
    r.Kind = kind;
    const std::size_t n = s.size() < kMaxString ? s.size() : kMaxString;
    r.Area[0] = static_cast<unsigned char>(n);
    if (n) std::memcpy(r.Area.data() + 1, s.data(), n);
    return r;
  }
};

static_assert(sizeof(TBREvValue) == 257, "kind byte plus a 256-byte area");

// Number and date texts of the report engine: one settable set, German by default.
const TFormatSettings& ReportFormatSettings();
void SetReportFormatSettings(const TFormatSettings& settings);

// The engine's texts of values: decimal integers, FloatToStr of floats,
// "True"/"False", strings and error messages as they are.
std::string ValueToText(const TBREvValue& v);
// "INTEGER", "FLOAT", "STRING", "BOOLEAN", "ERROR".
const char* KindName(TBREvValueKind kind);
