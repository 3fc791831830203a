/*
 * Derives a repeating 256-byte sequence from a call id and recognises such sequences in received
 * data. PatternSource repeats one without end. PatternDetector turns each byte back into its
 * position in a watched pattern and looks for consecutive positions, so a match can start anywhere
 * and run across Feed calls.
 */
#include "sim/test_pattern.h"

#include <numeric>

namespace sim {

std::array<uint8_t, 256> PatternOf(unsigned callId) {
  std::array<uint8_t, 256> p;
  std::iota(p.begin(), p.end(), 0);
  uint64_t state = 0x9E3779B97F4A7C15ull ^ (static_cast<uint64_t>(callId) * 0xBF58476D1CE4E5B9ull);
  for (std::size_t i = 255; i > 0; --i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::swap(p[i], p[state % (i + 1)]);
  }
  return p;
}

void PatternSource::Fill(uint8_t* out, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    out[i] = pattern_[pos_];
    pos_ = (pos_ + 1) & 0xFF;
  }
}

void PatternDetector::Watch(unsigned callId) {
  if (tracks_.count(callId)) return;
  Track t;
  t.pattern = PatternOf(callId);
  for (int i = 0; i < 256; ++i) t.inverse[t.pattern[i]] = static_cast<uint8_t>(i);
  tracks_.emplace(callId, t);
}

void PatternDetector::Forget(unsigned callId) { tracks_.erase(callId); }

std::vector<unsigned> PatternDetector::Feed(const uint8_t* data, std::size_t size) {
  std::vector<unsigned> found;
  for (auto& [id, t] : tracks_) {
    if (seen_.count(id)) continue;
    for (std::size_t i = 0; i < size; ++i) {
      const int index = t.inverse[data[i]];
      // Positions 254, 255, 0 count as a run of 3, because the pattern wraps; any other jump
      // starts again at 1.
      t.run = (t.last >= 0 && index == ((t.last + 1) & 0xFF)) ? t.run + 1 : 1;
      t.last = index;
      if (t.run >= kRunNeeded) {
        seen_.insert(id);
        found.push_back(id);
        break;
      }
    }
  }
  return found;
}

}  // namespace sim
