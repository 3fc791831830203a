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
    r.SetInteger(v);
    return r;
  }
  static TBREvValue Float(double v) {
    TBREvValue r;
    r.SetFloat(v);
    return r;
  }
  static TBREvValue Boolean(bool v) {
    TBREvValue r;
    r.SetBoolean(v);
    return r;
  }
  static TBREvValue String(std::string_view s) {
    TBREvValue r;
    r.SetString(s);
    return r;
  }
  static TBREvValue Error(std::string_view message = {}) {
    TBREvValue r;
    r.SetError(message);
    return r;
  }

  // The setters keep every byte behind the used part of the area zero, so
  // equal values are equal byte for byte; they touch only the used bytes.
  void SetInteger(std::int32_t v) {
    ClearUsed();
    Kind = evkInteger;
    std::memcpy(Area.data(), &v, sizeof v);
  }
  void SetFloat(double v) {
    if (Kind == evkString || Kind == evkError) ClearUsed();  // a number's 8 bytes are overwritten whole
    Kind = evkFloat;
    std::memcpy(Area.data(), &v, sizeof v);
  }
  void SetBoolean(bool v) {
    ClearUsed();
    Kind = evkBoolean;
    Area[0] = v ? 1 : 0;
  }
  void SetString(std::string_view s) { SetText(evkString, s); }
  void SetError(std::string_view message = {}) { SetText(evkError, message); }
  // Copies another value (only the bytes it uses).
  void Assign(const TBREvValue& v) {
    if (&v == this) return;
    switch (v.Kind) {
      case evkInteger: return SetInteger(v.AsInteger());
      case evkFloat: return SetFloat(v.AsFloat());
      case evkBoolean: return SetBoolean(v.AsBoolean());
      default: return SetText(v.Kind, v.AsString());
    }
  }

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

  std::size_t UsedBytes() const {
    switch (Kind) {
      case evkInteger: return 4;
      case evkFloat: return 8;
      case evkBoolean: return 1;
      default: return 1u + Area[0];
    }
  }

  friend bool operator==(const TBREvValue& a, const TBREvValue& b) {
    return a.Kind == b.Kind && a.Area == b.Area;
  }

private:
  void ClearUsed() {
    if (Kind == evkString || Kind == evkError)
      std::memset(Area.data(), 0, 1u + Area[0]);
    else
      std::memset(Area.data(), 0, 8);  // numbers and booleans use at most 8 bytes
  }
  void SetText(TBREvValueKind kind, std::string_view s) {
    ClearUsed();
    Kind = kind;
    const std::size_t n = s.size() < kMaxString ? s.size() : kMaxString;
    Area[0] = static_cast<unsigned char>(n);
    if (n) std::memcpy(Area.data() + 1, s.data(), n);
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
