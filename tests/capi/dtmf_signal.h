#pragma once
// Test signals for the DTMF detector: tone pairs, silence and noise as
// 16-bit samples or A-law bytes in line order.

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "capi/alaw.h"
#include "capi/dtmf_detector.h"

namespace capi_test {

class Signal {
public:
  // A tone of the given frequencies for ms milliseconds; amplitude per tone
  // as a fraction of full scale.
  Signal& Tones(std::initializer_list<int> freqs, int ms, double amplitude = 0.25) {
    const int n = ms * 8;
    for (int i = 0; i < n; ++i, ++t_) {
      double v = 0;
      for (int f : freqs) v += amplitude * std::sin(2 * M_PI * f * t_ / 8000.0);
      Push(v);
    }
    return *this;
  }
  Signal& Key(char key, int ms, double amplitude = 0.25) {
    const std::string table = DTMFKeyTable;
    const auto pos = table.find(key);
    return Tones({DTMFFrequencies[pos / 4], DTMFFrequencies[4 + pos % 4]}, ms, amplitude);
  }
  Signal& Silence(int ms) {
    samples_.insert(samples_.end(), static_cast<std::size_t>(ms * 8), 0);
    t_ += ms * 8;
    return *this;
  }
  Signal& Noise(int ms, double amplitude, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-amplitude, amplitude);
    for (int i = 0; i < ms * 8; ++i, ++t_) Push(d(rng));
    return *this;
  }
  const std::vector<std::int16_t>& Pcm() const { return samples_; }
  std::vector<std::uint8_t> ALaw() const {
    std::vector<std::uint8_t> out;
    out.reserve(samples_.size());
    for (auto s : samples_) out.push_back(LinearToIsdnALaw(s));
    return out;
  }

private:
  void Push(double v) {
    const double x = std::lround(v * 32767.0);
    samples_.push_back(static_cast<std::int16_t>(x > 32767 ? 32767 : x < -32768 ? -32768 : x));
  }
  std::vector<std::int16_t> samples_;
  long t_ = 0;
};

// Keys the detector reports for A-law bytes, decoded as the line does.
inline std::string DetectALaw(const std::vector<std::uint8_t>& law, TDTMFDetector* detector = nullptr) {
  TDTMFDetector local;
  TDTMFDetector& d = detector ? *detector : local;
  std::string keys;
  for (auto b : law)
    if (char k = d.AddSample(DecodeALawSample(b))) keys.push_back(k);
  return keys;
}

}  // namespace capi_test
