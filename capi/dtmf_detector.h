#pragma once
// Software DTMF detector for the caller's B channel: eight resonators at
// the DTMF frequencies over blocks of 81 samples at 8000 samples per
// second, scored from block to block.
//
// The arithmetic is 32-bit float and must not be contracted into fused
// multiply-adds: the thresholds are sensitive to the last bit (the folder
// is compiled with -ffp-contract=off).

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::array<int, 8> DTMFFrequencies = {697, 770, 852, 941, 1209, 1336, 1477, 1633};
inline constexpr char DTMFKeyTable[] = "123A456B789C*0#D";

// One tone filter, the reference form of the detector's arithmetic.
class TSpektralFilter {
public:
  TSpektralFilter() = default;
  void SetFrequency(int Frequency, int SampleRate);
  void Reset();
  void AddSample(float x);

  int Frequency = 0;
  int SampleRate = 0;
  float A1 = 0, B1 = 0, A2 = 0, B2 = 0;
  float Y1 = 0, Z1 = 0, C1 = 0, Y2 = 0, Z2 = 0, C2 = 0;
  float Energy = 0;
  int Count = 0;
  float AbsSum = 0;
  bool BlockDone = false;
  bool ToneOn = false;
  int Score = 0;
  int Step = 2;
};

class TDTMFDetector {
public:
  TDTMFDetector();
  void Reset();
  // The key recognised with this sample, or '\0'.
  char AddSample(std::int16_t Sample);
  // The same for a run of samples; the keys recognised are appended to
  // Keys in order.
  void AddSamples(const std::int16_t* Samples, std::size_t Count, std::string& Keys);

  char LastKey() const { return lastKey_; }
  std::int64_t SampleCounter() const { return sampleCounter_; }
  std::int64_t HoldDeadline() const { return holdDeadline_; }
  // Score of filter j (0..7, rows then columns).
  int Score(int j) const { return score_[static_cast<std::size_t>(j)]; }
  // Samples of the current block (0 to 80).
  int Count() const { return count_; }

private:
  // A block's filter outputs matter only at its last sample, and every
  // block starts from zero state. So the samples of the current block are
  // kept, and each completed block is filtered in one go, several blocks
  // side by side when they are at hand, with exactly the arithmetic of the
  // filters (see TSpektralFilter).
  std::array<std::int16_t, 81> pending_{};
  std::array<float, 8> a1_{}, b1_{}, a2_{}, b2_{};
  std::array<int, 8> score_{}, step_{};
  int count_ = 0;
  char lastKey_ = 0;
  std::int64_t sampleCounter_ = 0;
  std::int64_t holdDeadline_ = 0;

  // Scores the block that ended with the current sample; the key or 0.
  char EndOfBlock(const float energy[8], float absSum);
  // A run of samples before a block's last: no filter is on for them.
  void QuietSamples(std::int64_t first, std::int64_t count);
  // Whole blocks (81 samples each), the last sample of each being the
  // current one when its block is scored.
  void Blocks(const std::int16_t* samples, std::size_t blocks, std::string& keys);
};

namespace capi {
// Chooses the eight-lane filter code where the processor has AVX (the
// default) or the four-lane code everywhere; both give the same bits.
void UseWideDtmfFilters(bool wide);
}  // namespace capi
