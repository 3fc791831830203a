/*
 * Recognises keypad tones by running eight resonators over blocks of 81 samples and turning each
 * block's energies into scores. Samples come singly through AddSample or in runs through
 * AddSamples; both fill the same pending block, so the calls can be mixed. FilterBlocks yields the
 * energies, EndOfBlock updates the scores and decides on a key, and QuietSamples runs the hold
 * time after which the same key may be reported again. sampleCounter_ is the index of the current
 * sample, so it moves on only after that sample has been handled.
 */
#include "capi/dtmf_detector.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

constexpr int kBlock = 81;

struct Coefficients {
  float a1, b1, a2, b2;
};

Coefficients ComputeCoefficients(int frequency, int sampleRate) {
  // w in extended precision, rounded to float before cos and sin.
  const long double pi = 3.141592653589793238462643383279502884L;
  const float w = static_cast<float>(2.0L * pi * frequency / sampleRate);
  const float c = static_cast<float>(std::cos(static_cast<double>(w)));
  const float s = static_cast<float>(std::sin(static_cast<double>(w)));
  // With these factors C1 becomes the sum of the block's inputs weighted by cos(k * w), k counting
  // samples back, and C2 the same sum weighted by sin(k * w). C1 * C1 + C2 * C2 is therefore the
  // energy at the frequency, whatever the phase of the tone.
  return {-c, 2.0f * c, s, 2.0f * c};
}

inline float Input(std::int16_t sample) { return static_cast<float>(sample) / 32768.0f; }

}  // namespace

void TSpektralFilter::SetFrequency(int frequency, int sampleRate) {
  Frequency = frequency;
  SampleRate = sampleRate;
  const Coefficients k = ComputeCoefficients(frequency, sampleRate);
  A1 = k.a1;
  B1 = k.b1;
  A2 = k.a2;
  B2 = k.b2;
  Reset();
}

void TSpektralFilter::Reset() {
  Count = 0;
  AbsSum = 0;
  Step = 2;
  BlockDone = false;
  ToneOn = false;
  Score = 0;
  Y1 = Z1 = C1 = Y2 = Z2 = C2 = 0;
  Energy = 0;
}

void TSpektralFilter::AddSample(float x) {
  // Clearing at the start of a block, not at its end, leaves Energy and AbsSum of the finished
  // block readable until the next sample.
  if (Count == 0) {
    Y1 = Z1 = Y2 = Z2 = 0;
    AbsSum = 0;
  }
  AbsSum = AbsSum + std::fabs(x);
  C1 = x + Y1;
  Y1 = A1 * x + B1 * C1 + Z1;
  Z1 = -C1;
  C2 = Y2;
  Y2 = A2 * x + B2 * C2 + Z2;
  Z2 = -C2;
  Energy = C1 * C1 + C2 * C2;
  ++Count;
  if (Count <= kBlock - 1) {
    BlockDone = false;
    return;
  }
  BlockDone = true;
  // Energy grows with the square of the level, AbsSum only in proportion to it, so a tone must be
  // loud enough as well as on frequency. Silence compares 0 > 0 and counts as a miss.
  if (Energy > 1.5f * AbsSum) {
    Score += 10;
    Step = 2;
  } else if (Step < Score) {
    // Misses in a row cost 2, 4, 8 and so on: a score of 60 falls to 58, 54, 46, 30 and then 0, as
    // the step of 32 is no longer below it.
    Score -= Step;
    Step *= 2;
  } else {
    Score = 0;
  }
  Count = 0;
}

namespace {

typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

// G blocks at once: every block starts from zero state, so their
// recurrences are independent and interleave without changing a bit. VT
// holds 8 / NV filters. Out come each block's energies at its last sample
// and its sum of absolute values. Z1 and Z2 are kept as the previous C1
// and C2: adding -c is subtracting c, bit for bit.
template <class VT, int NV, int G>
[[gnu::always_inline]] inline void FilterBlocks(const std::int16_t* samples, const float* a1s, const float* b1s,
                                                const float* a2s, const float* b2s, float (*energy)[8],
                                                float* absOut) {
  // Lane l of vector k is filter k * L + l, for the coefficients going in and the energies coming
  // out.
  constexpr int L = 8 / NV;
  VT a1[NV], b1[NV], a2[NV], b2[NV];
  for (int k = 0; k < NV; ++k)
    for (int l = 0; l < L; ++l) {
      a1[k][l] = a1s[k * L + l];
      b1[k][l] = b1s[k * L + l];
      a2[k][l] = a2s[k * L + l];
      b2[k][l] = b2s[k * L + l];
    }
  VT y1[G][NV] = {}, p1[G][NV] = {}, y2[G][NV] = {}, p2[G][NV] = {};
  float abs[G] = {};
  for (int t = 0; t < kBlock; ++t) {
    for (int g = 0; g < G; ++g) {
      const float x = Input(samples[g * kBlock + t]);
      abs[g] = abs[g] + std::fabs(x);
      // Adding a scalar to a zero vector copies the sample into every lane.
      const VT xv = VT{} + x;
      for (int k = 0; k < NV; ++k) {
        const VT c1 = xv + y1[g][k];
        y1[g][k] = a1[k] * xv + b1[k] * c1 - p1[g][k];
        p1[g][k] = c1;
        // Read before y2 is updated, as C2 = Y2 is in the reference form; swapping the two lines
        // would change the result.
        const VT c2 = y2[g][k];
        y2[g][k] = a2[k] * xv + b2[k] * c2 - p2[g][k];
        p2[g][k] = c2;
      }
    }
  }
  for (int g = 0; g < G; ++g) {
    for (int k = 0; k < NV; ++k) {
      // p1 and p2 now hold C1 and C2 of the block's last sample, so this equals Energy there.
      const VT e = p1[g][k] * p1[g][k] + p2[g][k] * p2[g][k];
      for (int l = 0; l < L; ++l) energy[g][k * L + l] = e[l];
    }
    absOut[g] = abs[g];
  }
}

using Kernel = void (*)(const std::int16_t*, const float*, const float*, const float*, const float*, float (*)[8],
                        float*);
constexpr int kGroup = 2;

template <int G>
void FilterBlocksSse(const std::int16_t* s, const float* a1, const float* b1, const float* a2, const float* b2,
                     float (*energy)[8], float* abs) {
  FilterBlocks<V4, 2, G>(s, a1, b1, a2, b2, energy, abs);
}

// Only this instantiation may use AVX instructions, so it must be called only where the processor
// has them; g_wide guards that.
template <int G>
[[gnu::target("avx")]] void FilterBlocksAvx(const std::int16_t* s, const float* a1, const float* b1,
                                            const float* a2, const float* b2, float (*energy)[8], float* abs) {
  FilterBlocks<V8, 1, G>(s, a1, b1, a2, b2, energy, abs);
}

std::atomic<bool> g_wide{__builtin_cpu_supports("avx") != 0};

}  // namespace

// The processor is asked again, so a request for wide filters without AVX leaves the four-lane
// code chosen.
void capi::UseWideDtmfFilters(bool wide) { g_wide = wide && __builtin_cpu_supports("avx") != 0; }

TDTMFDetector::TDTMFDetector() {
  for (std::size_t j = 0; j < 8; ++j) {
    const Coefficients k = ComputeCoefficients(DTMFFrequencies[j], 8000);
    a1_[j] = k.a1;
    b1_[j] = k.b1;
    a2_[j] = k.a2;
    b2_[j] = k.b2;
  }
  Reset();
}

// pending_ needs no clearing: with count_ at 0 its old samples are overwritten before a block is
// filtered. A holdDeadline_ of 0 means that no hold time runs.
void TDTMFDetector::Reset() {
  lastKey_ = 0;
  sampleCounter_ = 0;
  holdDeadline_ = 0;
  score_.fill(0);
  step_.fill(2);
  count_ = 0;
}

void TDTMFDetector::QuietSamples(std::int64_t first, std::int64_t count) {
  // The first sample starts the hold time when none runs; while it runs,
  // any sample past it forgets the last key.
  if (count <= 0) return;
  // A quiet run starting at sample 1000 sets the deadline to 1800, and sample 1801 is the first to
  // forget the key. That is 100 ms at 8000 samples per second.
  if (holdDeadline_ == 0)
    holdDeadline_ = first + 800;  // the later samples of the run are before it
  else if (holdDeadline_ < first + count - 1)
    lastKey_ = 0;
}

// Must run while sampleCounter_ still names the block's last sample, as a block without any tone
// passes that sample to QuietSamples.
char TDTMFDetector::EndOfBlock(const float energy[8], float absSum) {
  int on = 0, row = 0, col = 0, rows = 0, cols = 0;
  const float threshold = 1.5f * absSum;
  for (std::size_t j = 0; j < 8; ++j) {
    if (energy[j] > threshold) {
      score_[j] += 10;
      step_[j] = 2;
    } else if (step_[j] < score_[j]) {
      score_[j] -= step_[j];
      step_[j] *= 2;
    } else {
      score_[j] = 0;
    }
    // From 0 it takes six hits in a row (10, 20, up to 60) to switch a filter on. The cap at 100
    // bounds how long it stays on afterwards: 98, 94, 86, 70, then 38 is off at the fifth miss.
    if (score_[j] > 50) {
      if (score_[j] > 100) score_[j] = 100;
      ++on;
      if (j < 4) {
        row = static_cast<int>(j) + 1;
        ++rows;
      } else {
        col = static_cast<int>(j) - 3;
        ++cols;
      }
    }
  }
  if (on == 0) {
    QuietSamples(sampleCounter_, 1);
    return 0;
  }
  // Exactly one row and one column make a key. Other combinations report nothing and leave the
  // hold time as it is.
  if (on == 2 && rows == 1 && cols == 1) {
    // 770 Hz (row 2) with 1336 Hz (column 2) gives index 1 * 4 + 2 - 1 = 5, the key '5'.
    const char key = DTMFKeyTable[(row - 1) * 4 + col - 1];
    // A held tone stops the hold time at each block end, so lastKey_ survives and the key is
    // reported once per press.
    holdDeadline_ = 0;
    if (key == lastKey_) return 0;
    lastKey_ = key;
    return key;
  }
  return 0;
}

void TDTMFDetector::Blocks(const std::int16_t* samples, std::size_t blocks, std::string& keys) {
  // Read once, so that a switch from another thread cannot change the filter code within this
  // call.
  const bool wide = g_wide;
  const Kernel group = wide ? &FilterBlocksAvx<kGroup> : &FilterBlocksSse<kGroup>;
  const Kernel single = wide ? &FilterBlocksAvx<1> : &FilterBlocksSse<1>;
  bool first = true;
  while (blocks > 0) {
    // Five blocks are filtered as 2, 2 and 1.
    const int g = blocks >= static_cast<std::size_t>(kGroup) ? kGroup : 1;
    float energy[kGroup][8];
    float abs[kGroup];
    (g == kGroup ? group : single)(samples, a1_.data(), b1_.data(), a2_.data(), b2_.data(), energy, abs);
    for (int i = 0; i < g; ++i) {
      // The caller accounted for the first block's quiet samples.
      if (!first) {
        QuietSamples(sampleCounter_, kBlock - 1);
        sampleCounter_ += kBlock - 1;
      }
      first = false;
      if (char key = EndOfBlock(energy[i], abs[i])) keys.push_back(key);
      ++sampleCounter_;
    }
    samples += g * kBlock;
    blocks -= static_cast<std::size_t>(g);
  }
}

char TDTMFDetector::AddSample(std::int16_t sample) {
  pending_[static_cast<std::size_t>(count_++)] = sample;
  if (count_ < kBlock) {
    QuietSamples(sampleCounter_++, 1);
    return 0;
  }
  // The block is complete; the next sample starts a new one at index 0.
  count_ = 0;
  float energy[1][8];
  float abs[1];
  (g_wide ? &FilterBlocksAvx<1> : &FilterBlocksSse<1>)(pending_.data(), a1_.data(), b1_.data(), a2_.data(),
                                                      b2_.data(), energy, abs);
  const char key = EndOfBlock(energy[0], abs[0]);
  ++sampleCounter_;
  return key;
}

void TDTMFDetector::AddSamples(const std::int16_t* samples, std::size_t count, std::string& keys) {
  // Blocks are scored at their last sample; the samples before it only
  // count for the hold time. A block that ends in this run is filtered
  // straight from the run when it lies there whole.
  std::size_t i = 0;
  // With 30 samples pending, a run of 200 first takes 51 to complete that block, then filters 81
  // straight from the run and keeps the last 68 pending.
  while (i < count) {
    const std::size_t need = static_cast<std::size_t>(kBlock - count_);
    if (count_ == 0 && count - i >= static_cast<std::size_t>(kBlock)) {
      const std::size_t blocks = (count - i) / kBlock;
      QuietSamples(sampleCounter_, kBlock - 1);
      sampleCounter_ += kBlock - 1;
      Blocks(samples + i, blocks, keys);
      i += blocks * kBlock;
      continue;
    }
    const std::size_t take = std::min(need, count - i);
    std::copy(samples + i, samples + i + take, pending_.begin() + count_);
    // The sample that completes a block is left out here, because Blocks scores and counts it.
    const std::int64_t quiet = static_cast<std::int64_t>(take) - (take == need ? 1 : 0);
    QuietSamples(sampleCounter_, quiet);
    sampleCounter_ += quiet;
    count_ += static_cast<int>(take);
    i += take;
    if (count_ == kBlock) {
      Blocks(pending_.data(), 1, keys);
      count_ = 0;
    }
  }
}
