/*
 * Converts 16-bit linear samples to A-law codes and A-law or mu-law codes back to linear by
 * segment arithmetic; the buffer encoder applies the header's per-sample line encoder to each
 * sample in turn.
 */
#include "sim/alaw.h"

namespace sim {

uint8_t EncodeALaw(int16_t sample) {
  // 13-bit magnitude, sign folded into the mask; the even bits are inverted
  // on the line (XOR 0x55).
  int value = sample >> 3;
  uint8_t mask;
  if (value >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    value = -value - 1;
  }
  // Sample 1000 gives value 125, segment 2 and step 15, so code 0x2F and, with mask 0xD5, 0xFA;
  // DecodeALaw turns that into 1008.
  static constexpr int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
  int segment = 0;
  while (segment < 8 && value > kSegmentEnd[segment]) ++segment;
  if (segment >= 8) return static_cast<uint8_t>(0x7F ^ mask);
  int code = segment << 4;
  code |= segment < 2 ? (value >> 1) & 0x0F : (value >> segment) & 0x0F;
  return static_cast<uint8_t>(code ^ mask);
}

int16_t DecodeALaw(uint8_t code) {
  code ^= 0x55;
  int magnitude = (code & 0x0F) << 4;
  const int segment = (code & 0x70) >> 4;
  if (segment == 0) {
    magnitude += 8;
  } else {
    magnitude += 0x108;
    if (segment > 1) magnitude <<= segment - 1;
  }
  return static_cast<int16_t>((code & 0x80) ? magnitude : -magnitude);
}

int16_t DecodeMuLaw(uint8_t code) {
  // Mu-law codes are stored inverted and 0x84 is the bias: 0xFF decodes to 0, 0x80 to 32124.
  code = static_cast<uint8_t>(~code);
  int magnitude = ((code & 0x0F) << 3) + 0x84;
  magnitude <<= (code & 0x70) >> 4;
  return static_cast<int16_t>((code & 0x80) ? 0x84 - magnitude : magnitude - 0x84);
}

std::vector<uint8_t> EncodeLineALaw(std::span<const int16_t> samples) {
  std::vector<uint8_t> out;
  out.reserve(samples.size());
  for (int16_t s : samples) out.push_back(EncodeLineALaw(s));
  return out;
}

}  // namespace sim
