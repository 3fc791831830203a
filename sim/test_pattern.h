#pragma once
// The far parties' test pattern: each call sends a permutation of the 256
// byte values, repeated; a party that receives a long enough run of another
// call's permutation knows that call's audio was bridged to it unaltered.

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace sim {

std::array<uint8_t, 256> PatternOf(unsigned callId);

class PatternSource {
public:
  explicit PatternSource(unsigned callId) : pattern_(PatternOf(callId)) {}
  void Fill(uint8_t* out, std::size_t size);

private:
  std::array<uint8_t, 256> pattern_;
  std::size_t pos_ = 0;
};

class PatternDetector {
public:
  static constexpr std::size_t kRunNeeded = 400;  // 50 ms unaltered
  void Watch(unsigned callId);  // look for this call's pattern
  void Forget(unsigned callId);
  // Feeds received bytes; returns calls whose pattern was recognised for the first time.
  std::vector<unsigned> Feed(const uint8_t* data, std::size_t size);
  bool Seen(unsigned callId) const { return seen_.count(callId) != 0; }

private:
  struct Track {
    std::array<uint8_t, 256> inverse{};
    std::array<uint8_t, 256> pattern{};
    int last = -1;  // index of the last byte, -1 none
    std::size_t run = 0;
  };
  std::map<unsigned, Track> tracks_;
  std::set<unsigned> seen_;
};

}  // namespace sim
