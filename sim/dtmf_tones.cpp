/*
 * Generates DTMF keys as A-law samples and recognises them in an A-law stream. Both directions
 * share the frequency and key tables, where the row picks the low tone and the column the high
 * one. The detector collects 160 samples, judges that block by itself, and then compares
 * successive blocks to decide when a key has started. Its state carries over between calls, so the
 * way the stream is cut into pieces does not change the result.
 */
#include "sim/dtmf_tones.h"

#include <cmath>
#include <cstring>

#include "sim/alaw.h"

namespace sim {
namespace {

constexpr double kLow[4] = {697, 770, 852, 941};
constexpr double kHigh[4] = {1209, 1336, 1477, 1633};
constexpr char kKeys[4][4] = {{'1', '2', '3', 'A'}, {'4', '5', '6', 'B'}, {'7', '8', '9', 'C'}, {'*', '0', '#', 'D'}};
constexpr double kRate = 8000.0;

// A full-scale A-law sine is +3.14 dBm0.
double Amplitude(double dbm0) { return 32767.0 * std::pow(10.0, (dbm0 - 3.14) / 20.0); }

// On failure row and col are both 4, outside the tables, so a caller must test the result before
// using them.
bool Find(char digit, int& row, int& col) {
  for (row = 0; row < 4; ++row)
    for (col = 0; col < 4; ++col)
      if (kKeys[row][col] == digit) return true;
  return false;
}

// A two-value recurrence gives the squared magnitude at one frequency, which is cheaper than a
// full transform for eight tones.
double Goertzel(const int16_t* x, std::size_t n, double freq) {
  const double coeff = 2.0 * std::cos(2.0 * M_PI * freq / kRate);
  double s1 = 0, s2 = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

}  // namespace

bool IsDtmfDigit(char digit) {
  int r, c;
  return Find(digit, r, c);
}

std::vector<uint8_t> DtmfKeyALaw(char digit, unsigned toneMs, unsigned gapMs) {
  int row, col;
  std::vector<uint8_t> out;
  if (!Find(digit, row, col)) return out;
  // 8000 samples a second are 8 per millisecond: 100 ms makes 800 bytes.
  const std::size_t toneSamples = toneMs * 8;
  out.reserve(toneSamples + gapMs * 8);
  // About 9090 and 11440; even when both peaks coincide the sum, about 20500, fits into int16_t.
  const double a1 = Amplitude(-8.0), a2 = Amplitude(-6.0);
  for (std::size_t i = 0; i < toneSamples; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double v = a1 * std::sin(2 * M_PI * kLow[row] * t) + a2 * std::sin(2 * M_PI * kHigh[col] * t);
    out.push_back(EncodeLineALaw(static_cast<int16_t>(std::lround(v))));
  }
  out.insert(out.end(), gapMs * 8, kLineALawSilence);
  return out;
}

void DtmfToneDetector::Reset() {
  // The samples in block_ may stay: with fill_ at 0 they are overwritten before the next analysis.
  fill_ = 0;
  candidate_ = 0;
  candidateBlocks_ = 0;
  reported_ = 0;
  quietBlocks_ = 0;
}

char DtmfToneDetector::Analyse() const {
  double energy = 0;
  for (int16_t s : block_) energy += static_cast<double>(s) * s;
  // Below about -30 dBm0 nothing is a key.
  const double minEnergy = kBlock * std::pow(Amplitude(-30.0), 2) / 2;
  if (energy < minEnergy) return 0;
  double low[4], high[4];
  int bestLow = 0, bestHigh = 0;
  for (int i = 0; i < 4; ++i) {
    low[i] = Goertzel(block_.data(), kBlock, kLow[i]);
    high[i] = Goertzel(block_.data(), kBlock, kHigh[i]);
    if (low[i] > low[bestLow]) bestLow = i;
    if (high[i] > high[bestHigh]) bestHigh = i;
  }
  // Goertzel power of a sine of amplitude A over N samples is about (A N / 2)^2;
  // the two tones must carry most of the energy (A^2 N / 2 each).
  const double tonePower = (low[bestLow] + high[bestHigh]) * 2.0 / kBlock;
  // Two clean tones of amplitude A have energy 160 A^2, and tonePower comes to the same value, a
  // ratio of 1. Speech or noise spreads its energy and falls below 0.6.
  if (tonePower < 0.6 * energy) return 0;
  for (int i = 0; i < 4; ++i) {
    // The other tones of a group must lie at least 10 dB (a factor of 10 in power) under the
    // strongest.
    if (i != bestLow && low[i] * 10 > low[bestLow]) return 0;
    if (i != bestHigh && high[i] * 10 > high[bestHigh]) return 0;
  }
  // Twist within 8 dB either way.
  const double twist = high[bestHigh] / low[bestLow];
  // 8 dB is a power ratio of 10^0.8, about 6.3.
  if (twist > 6.3 || twist < 1 / 6.3) return 0;
  return kKeys[bestLow][bestHigh];
}

std::string DtmfToneDetector::Feed(const uint8_t* data, std::size_t size) {
  std::string keys;
  for (std::size_t i = 0; i < size; ++i) {
    block_[fill_++] = DecodeLineALaw(data[i]);
    if (fill_ < kBlock) continue;
    fill_ = 0;
    const char key = Analyse();
    if (key != 0 && key == candidate_) {
      ++candidateBlocks_;
    } else {
      candidate_ = key;
      candidateBlocks_ = key ? 1 : 0;
    }
    if (key == 0) {
      // One quiet block is taken as a dropout: the blocks 5 5 - 5 5 report a single '5', while 5 5
      // - - 5 5 report two.
      if (++quietBlocks_ >= 2) reported_ = 0;
    } else {
      quietBlocks_ = 0;
    }
    // Two blocks (40 ms) of the same pair make a key; it is reported once
    // until the line goes quiet again.
    if (candidateBlocks_ >= 2 && candidate_ != reported_) {
      reported_ = candidate_;
      keys.push_back(candidate_);
    }
  }
  return keys;
}

}  // namespace sim
