#pragma once
// G.711 A-law for the exchange's far parties.  Kept apart from the call
// server's own codec on purpose: a fault in one is caught by the other.

#include <cstdint>
#include <span>
#include <vector>

namespace sim {

uint8_t EncodeALaw(int16_t sample);
int16_t DecodeALaw(uint8_t code);
int16_t DecodeMuLaw(uint8_t code);

// The A-law code of silence (the encoding of 0).
inline constexpr uint8_t kALawSilence = 0xD5;

std::vector<uint8_t> EncodeALaw(std::span<const int16_t> samples);

}  // namespace sim
