/*
 * Converts between 16-bit samples and bit-reversed A-law codes. Encode and Decode do the
 * arithmetic for one value, and the compiler runs them over every possible input to fill two
 * tables. The block functions only index those tables, while the direct functions repeat the
 * arithmetic at call time with equal results.
 */
#include "capi/alaw.h"

namespace capi {
namespace {

constexpr std::uint8_t ReverseBits(std::uint8_t v) {
  std::uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (v & (1u << i)) r |= static_cast<std::uint8_t>(0x80u >> i);
  return r;
}

constexpr std::array<std::uint8_t, 256> BuildReverse() {
  std::array<std::uint8_t, 256> t{};
  for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = ReverseBits(static_cast<std::uint8_t>(v));
  return t;
}
constexpr std::array<std::uint8_t, 256> kReverse = BuildReverse();

// For 1000, c is 125, the segment 2 and the mantissa 31 & 15 = 15, so code is 0x2F; reversed it is
// 0xF4, and the XOR makes it 0x5E.
constexpr std::uint8_t Encode(std::int16_t sample) {
  const int s = sample;
  // The complement turns -32768 into 32767; plain negation would give 32768, whose mantissa wraps
  // to 0.
  const int m = s ^ (s >> 15);  // magnitude, or magnitude - 1 when negative
  const int c = m >> 3;
  const int segment = c >= 2048 ? 7 : c >= 1024 ? 6 : c >= 512 ? 5 : c >= 256 ? 4 : c >= 128 ? 3 : c >= 64 ? 2 : c >= 32 ? 1 : 0;
  // Segment 0 has the step of segment 1.
  const int mantissa = segment == 0 ? (m >> 4) & 0xF : (m >> (segment + 3)) & 0xF;
  int code = segment * 16 + mantissa;
  if (s < 0) code += 0x80;
  return static_cast<std::uint8_t>(kReverse[static_cast<std::size_t>(code)] ^ 0xAA);
}

// Undoes the XOR first, then the reversal. 0x5E gives (60 + 64) * 8 = 992 for the original 1000;
// the largest magnitude, 31744, still fits the cast.
constexpr std::int16_t Decode(std::uint8_t code) {
  const int x = kReverse[static_cast<std::uint8_t>(code ^ 0xAA)];
  const int s = (x >> 4) & 7;
  const int n = x & 0xF;
  const int v = s == 0 ? 2 * n : (n << s) + (1 << (s + 4));
  const int r = v * 8;
  return static_cast<std::int16_t>((x & 0x80) ? -r : r);
}

constexpr std::array<std::int16_t, 256> BuildDecode() {
  std::array<std::int16_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = Decode(static_cast<std::uint8_t>(c));
  return t;
}

constexpr std::array<std::uint8_t, 65536> BuildEncode() {
  std::array<std::uint8_t, 65536> t{};
  // Negative samples land in the upper half, -1 at index 65535, so lookups must cast the same way.
  for (int s = -32768; s <= 32767; ++s) t[static_cast<std::uint16_t>(s)] = Encode(static_cast<std::int16_t>(s));
  return t;
}

}  // namespace

constinit const std::array<std::int16_t, 256> kALawDecodeTable = BuildDecode();
constinit const std::array<std::uint8_t, 65536> kALawEncodeTable = BuildEncode();

std::uint8_t EncodeALawDirect(std::int16_t sample) { return Encode(sample); }
std::int16_t DecodeALawDirect(std::uint8_t code) { return Decode(code); }

void LinearToIsdnALaw(const std::int16_t* in, std::uint8_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = kALawEncodeTable[static_cast<std::uint16_t>(in[i])];
}

void IsdnALawToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) out[i] = kALawDecodeTable[in[i]];
}

}  // namespace capi
