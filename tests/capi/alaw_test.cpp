/*
 * Checks the conversion between 16-bit linear samples and A-law codes in line bit order. Values
 * worked out by hand pin down single codes; then the full input range and all 256 codes are held
 * against the direct encoder and decoder, the step size and the symmetry around zero. The last
 * test compares the block conversions with the single-sample functions. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "capi/alaw.h"

namespace {

struct Spot {
  int linear;
  int code;
  int decoded;
};

// Values worked out by hand from the conversion rules (line bit order).
const Spot kSpots[] = {
    {0, 0xAA, 0},          {-1, 0xAB, 0},          {15, 0xAA, 0},        {16, 0x2A, 16},
    {1000, 0x5E, 992},     {-1000, 0x5F, -992},    {32767, 0x54, 31744}, {-32768, 0x55, -31744},
    {256, 0xA2, 256},      {2048, 0xA8, 2048},
};

// Finds the segment from the magnitude. For 1000, 1000 >> 3 is 125, which reaches 32 and 64 but
// not 128, so the segment is 2. Negative samples are mirrored as -sample - 1, which puts -1 with 0
// and -32768 with 32767.
int Segment(int sample) {
  const int m = sample < 0 ? -sample - 1 : sample;
  const int c = m >> 3;
  int s = 0;
  while (s < 7 && c >= (32 << s)) ++s;
  return s;
}

}  // namespace

TEST(ALaw, SpotValues) {
  for (const Spot& s : kSpots) {
    SCOPED_TRACE(s.linear);
    EXPECT_EQ(LinearToIsdnALaw(static_cast<std::int16_t>(s.linear)), s.code);
    EXPECT_EQ(IsdnALawToLinear(static_cast<std::uint8_t>(s.code)), s.decoded);
    EXPECT_EQ(DecodeALawSample(static_cast<std::uint8_t>(s.code)), s.decoded);
  }
}

TEST(ALaw, MinusOneDiffersFromZeroOnlyInTheSignBit) {
  // The sign is bit 7 of the code, bit 0 on the line.
  EXPECT_EQ(LinearToIsdnALaw(-1) ^ LinearToIsdnALaw(0), 0x01);
}

TEST(ALaw, RoundTripOverAllInputsStaysWithinOneStep) {
  int previous = -40000;
  // The counter is an int because a 16-bit one could not get past 32767 to end the loop.
  for (int s = -32768; s <= 32767; ++s) {
    const auto sample = static_cast<std::int16_t>(s);
    const std::uint8_t code = LinearToIsdnALaw(sample);
    ASSERT_EQ(code, capi::EncodeALawDirect(sample)) << s;
    const int back = IsdnALawToLinear(code);
    const int seg = Segment(s);
    // The step doubles with each segment from 1 on; segment 0 shares the 16 of segment 1. In
    // segment 7 it is 1024, which -32768 uses up fully by coming back as -31744.
    const int step = seg <= 1 ? 16 : 8 << seg;
    ASSERT_LE(std::abs(back - s), step) << s;
    ASSERT_GE(back, previous) << "decoding must keep the order of the inputs at " << s;
    previous = back;
  }
}

TEST(ALaw, CodesDecodeSymmetricallyAroundZero) {
  std::vector<int> values;
  for (int c = 0; c < 256; ++c) {
    const int v = IsdnALawToLinear(static_cast<std::uint8_t>(c));
    ASSERT_EQ(v, capi::DecodeALawDirect(static_cast<std::uint8_t>(c)));
    // Re-encoding a decoded value gives the code back (positive values; a negative bound is one below its interval).
    if (v > 0) {
      EXPECT_EQ(LinearToIsdnALaw(static_cast<std::int16_t>(v)), c) << c;
    }
    values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  // Once sorted, each value must face its negative at the other end; zero has two codes, which
  // meet in the middle.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(values[static_cast<std::size_t>(i)], -values[static_cast<std::size_t>(255 - i)]);
  EXPECT_EQ(values.front(), -31744);
  EXPECT_EQ(values.back(), 31744);
}

TEST(ALaw, BlockConversionsMatchTheSampleFunctions) {
  std::vector<std::int16_t> pcm;
  for (int s = -32768; s <= 32767; s += 7) pcm.push_back(static_cast<std::int16_t>(s));
  std::vector<std::uint8_t> law(pcm.size());
  capi::LinearToIsdnALaw(pcm.data(), law.data(), pcm.size());
  std::vector<std::int16_t> back(pcm.size());
  capi::IsdnALawToLinear(law.data(), back.data(), law.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    ASSERT_EQ(law[i], LinearToIsdnALaw(pcm[i]));
    ASSERT_EQ(back[i], IsdnALawToLinear(law[i]));
  }
}
