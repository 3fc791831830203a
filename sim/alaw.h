#pragma once
// A-law for the exchange's far parties.  Kept apart from the call server's
// own codec on purpose: a fault in one is caught by the other.
//
// Two bit orders meet here.  WAVE files (format 6) hold G.711 A-law codes as
// written in the recommendation, most significant bit first.  The B channel
// of an ISDN line carries the same codes least significant bit first, and a
// CAPI application sees the bytes in that order in DATA_B3.  Everything the
// far parties send into or take from a call is in line order; the plain
// G.711 functions serve the files.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

// G.711 A-law, most significant bit first (as in WAVE files).
uint8_t EncodeALaw(int16_t sample);
int16_t DecodeALaw(uint8_t code);
int16_t DecodeMuLaw(uint8_t code);

// The eight bits in reverse order: converts between G.711 order and line order.
constexpr uint8_t ReverseBits(uint8_t b) {
  b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
  b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
  return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// A-law in the bit order of the B channel.
inline uint8_t EncodeLineALaw(int16_t sample) { return ReverseBits(EncodeALaw(sample)); }
inline int16_t DecodeLineALaw(uint8_t code) { return DecodeALaw(ReverseBits(code)); }
std::vector<uint8_t> EncodeLineALaw(std::span<const int16_t> samples);

// The code of silence (the encoding of 0): in G.711 order and on the line.
inline constexpr uint8_t kALawSilence = 0xD5;
inline constexpr uint8_t kLineALawSilence = ReverseBits(kALawSilence);

}  // namespace sim
