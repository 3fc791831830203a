#pragma once
// DTMF for the far parties: a tone generator (keying in-band) and a Goertzel
// detector (hearing the keys a call plays to the party).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// True for 0-9, *, #, A-D.
bool IsDtmfDigit(char digit);

// A-law bytes (line bit order) of one key: the tone pair for toneMs, then
// silence for gapMs.
// Levels: -8 dBm0 (low group) and -6 dBm0 (high group).
std::vector<uint8_t> DtmfKeyALaw(char digit, unsigned toneMs = 100, unsigned gapMs = 100);

class DtmfToneDetector {
public:
  // Feeds A-law bytes in line bit order; returns the keys that started in
  // them, in order.
  std::string Feed(const uint8_t* data, std::size_t size);
  void Reset();

private:
  char Analyse() const;
  static constexpr std::size_t kBlock = 160;  // 20 ms
  std::array<int16_t, kBlock> block_{};
  std::size_t fill_ = 0;
  char candidate_ = 0;
  unsigned candidateBlocks_ = 0;
  char reported_ = 0;
  unsigned quietBlocks_ = 0;
};

}  // namespace sim
