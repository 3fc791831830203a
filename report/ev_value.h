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
  // The string of text followed by more, cut as SetString cuts.
  void SetJoined(std::string_view text, std::string_view more) {
    if (!Holds(text) && !Holds(more)) return SetText(evkString, text, more);
    char joined[kMaxString];  // the parts first copied away from the area they are in
    const std::size_t n = text.size() < kMaxString ? text.size() : kMaxString;
    const std::size_t m = more.size() < kMaxString - n ? more.size() : kMaxString - n;
    std::memcpy(joined, text.data(), n);
    std::memcpy(joined + n, more.data(), m);
    SetText(evkString, std::string_view(joined, n + m));
  }
  void SetError(std::string_view message = {}) { SetText(evkError, message); }
  // Copies another value (only the bytes it uses).
  [[gnu::always_inline]] void Assign(const TBREvValue& v) {
    if (&v == this) return;
    switch (v.Kind) {
      case evkInteger: return SetInteger(v.AsInteger());
      case evkFloat: return SetFloat(v.AsFloat());
      case evkBoolean: return SetBoolean(v.AsBoolean());
      default: return AssignText(v);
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
  // Copies and clears of a value's bytes. Inlined by the compiler, a copy
  // of a length only known to be below 256 becomes a `rep movs` (or `rep
  // stos`), slow to start for the few bytes a value mostly has: up to 32
  // bytes are moved as two overlapping words here, longer ones by the
  // library's routines. Everything is read before it is written, as a part
  // of the value's own text may be given.
  template <std::size_t W>
  static void MoveOverlapping(unsigned char* to, const char* from, std::size_t n) {
    unsigned char head[W], tail[W];
    std::memcpy(head, from, W);
    std::memcpy(tail, from + n - W, W);
    std::memcpy(to, head, W);
    std::memcpy(to + n - W, tail, W);
  }
  static void CopyBytes(unsigned char* to, const char* from, std::size_t n) {
    if (n >= 16) {
      if (n <= 32) return MoveOverlapping<16>(to, from, n);
      asm("" : "+r"(n));  // the length unknown here: no inlined copy
      std::memmove(to, from, n);
    } else if (n >= 8) {
      MoveOverlapping<8>(to, from, n);
    } else if (n >= 4) {
      MoveOverlapping<4>(to, from, n);
    } else {
      for (std::size_t i = 0; i < n; ++i) to[i] = static_cast<unsigned char>(from[i]);
    }
  }
  static void ClearBytes(unsigned char* to, std::size_t n) {
    static constexpr char kZeros[32] = {};
    if (n <= 32) return CopyBytes(to, kZeros, n);
    asm("" : "+r"(n));
    std::memset(to, 0, n);
  }
  void ClearUsed() {
    if (Kind == evkString || Kind == evkError)
      ClearBytes(Area.data(), 1u + Area[0]);
    else
      std::memset(Area.data(), 0, 8);  // numbers and booleans use at most 8 bytes
  }
  // A string or error copied from another value in whole 16-byte blocks
  // from the start of the area (the bytes behind its text are zero): a
  // value read soon after it was written is read as it was written.
  [[gnu::noinline]] void AssignText(const TBREvValue& v) {
    const std::size_t used = Kind == evkString || Kind == evkError ? 1u + Area[0] : 8;
    const std::size_t size = (1u + v.Area[0] + 15) / 16 * 16;
    for (std::size_t at = 0; at < size; at += 16) std::memcpy(Area.data() + at, v.Area.data() + at, 16);
    if (used > size) ClearBytes(Area.data() + size, used - size);
    Kind = v.Kind;
  }
  // Whether the text lies in this value's area.
  bool Holds(std::string_view s) const {
    const auto at = reinterpret_cast<std::uintptr_t>(s.data());
    const auto area = reinterpret_cast<std::uintptr_t>(Area.data());
    return at >= area && at < area + Area.size();
  }
  // The text (and more, not in this value's area, after it) first, then what
  // the old value used beyond it cleared.
  [[gnu::noinline]] void SetText(TBREvValueKind kind, std::string_view s, std::string_view more = {}) {
    const std::size_t used = Kind == evkString || Kind == evkError ? 1u + Area[0] : 8;
    const std::size_t n = s.size() < kMaxString ? s.size() : kMaxString;
    const std::size_t m = more.size() < kMaxString - n ? more.size() : kMaxString - n;
    if (n) CopyBytes(Area.data() + 1, s.data(), n);
    if (m) CopyBytes(Area.data() + 1 + n, more.data(), m);
    Area[0] = static_cast<unsigned char>(n + m);
    if (used > 1 + n + m) ClearBytes(Area.data() + 1 + n + m, used - 1 - n - m);
    Kind = kind;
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
