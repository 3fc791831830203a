#pragma once
// A-law samples as the ISDN B channel carries them: 8 bits, least
// significant bit first on the line, so the code is bit-reversed against
// the G.711 octet.

#include <array>
#include <cstddef>
#include <cstdint>

namespace capi {
// Tables built at compile time from the conversions below; constant
// initialised, so they are usable from any static initialiser.
extern const std::array<std::int16_t, 256> kALawDecodeTable;
extern const std::array<std::uint8_t, 65536> kALawEncodeTable;

// Block conversions (prompt playback, recording and the DTMF path convert
// whole B-channel blocks).
void LinearToIsdnALaw(const std::int16_t* in, std::uint8_t* out, std::size_t count);
void IsdnALawToLinear(const std::uint8_t* in, std::int16_t* out, std::size_t count);
// The conversions computed step by step, without tables.
std::uint8_t EncodeALawDirect(std::int16_t sample);
std::int16_t DecodeALawDirect(std::uint8_t code);
}  // namespace capi

// 16-bit linear sample to an A-law byte in line bit order.
inline std::uint8_t LinearToIsdnALaw(std::int16_t sample) {
  return capi::kALawEncodeTable[static_cast<std::uint16_t>(sample)];
}
// A-law byte in line bit order to a 16-bit linear sample.
inline std::int16_t IsdnALawToLinear(std::uint8_t code) { return capi::kALawDecodeTable[code]; }
// The line's decoder; the same conversion as IsdnALawToLinear.
inline std::int16_t DecodeALawSample(std::uint8_t code) { return capi::kALawDecodeTable[code]; }
