/*
 * Feeds synthesized tones, pauses and noise to the DTMF detector and compares the string of keys
 * it reports. Most tests build a Signal, turn it into A-law and run it through DetectALaw. Two
 * others work on the linear samples: one checks the detector against the plain reference below,
 * the other checks runs of samples against single ones, including the state left behind.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "dtmf_signal.h"

using capi_test::DetectALaw;
using capi_test::Signal;

namespace {

// The detector written the plain way, filter by filter, as the reference
// for the side-by-side implementation.
class ReferenceDetector {
public:
  ReferenceDetector() {
    for (int j = 0; j < 8; ++j) filters_[j].SetFrequency(DTMFFrequencies[j], 8000);
  }
  // Returns a key on the sample where it is first recognized, else 0. A key needs exactly one row
  // and one column filter above 50 on the same sample; one tone, three tones or two of the same
  // group change neither last_ nor hold_.
  char AddSample(std::int16_t sample) {
    int on = 0, row = 0, col = 0, rows = 0, cols = 0;
    for (int j = 0; j < 8; ++j) {
      TSpektralFilter& f = filters_[j];
      f.ToneOn = false;
      f.AddSample(static_cast<float>(sample) / 32768.0f);
      if (f.BlockDone && f.Score > 50) {
        if (f.Score > 100) f.Score = 100;
        f.ToneOn = true;
        ++on;
        if (j < 4) {
          row = j + 1;
          ++rows;
        } else {
          col = j - 3;
          ++cols;
        }
      }
    }
    char result = 0;
    if (on == 0) {
      // Also reached between block ends, when no filter reports. The first such sample after a key
      // sets the deadline: at counter 486 it becomes 1286, and last_ is cleared from 1287 on
      // unless another key block resets hold_ to 0.
      if (hold_ == 0)
        hold_ = counter_ + 800;
      else if (hold_ < counter_)
        last_ = 0;
    } else if (on == 2 && rows == 1 && cols == 1) {
      // Row and column count from 1: filters 1 and 5 give row 2 and column 2, so index 1 * 4 + 2 -
      // 1 = 5.
      const char key = DTMFKeyTable[(row - 1) * 4 + col - 1];
      if (key != last_) {
        last_ = key;
        result = key;
      }
      hold_ = 0;
    }
    ++counter_;
    return result;
  }
  int Score(int j) const { return filters_[j].Score; }

private:
  std::array<TSpektralFilter, 8> filters_;
  char last_ = 0;
  long long counter_ = 0, hold_ = 0;
};

std::string AllKeys() { return DTMFKeyTable; }

}  // namespace

TEST(DtmfDetector, SilenceYieldsNothingAndKeepsScoresAtZero) {
  TDTMFDetector d;
  for (int i = 0; i < 8000; ++i) ASSERT_EQ(d.AddSample(0), 0);
  for (int j = 0; j < 8; ++j) EXPECT_EQ(d.Score(j), 0);
}

TEST(DtmfDetector, AllSixteenKeysAt80Ms) {
  Signal s;
  for (char k : AllKeys()) s.Key(k, 80).Silence(80);
  EXPECT_EQ(DetectALaw(s.ALaw()), AllKeys());
}

TEST(DtmfDetector, DifferentKeysWithoutPauseYieldBoth) {
  Signal s;
  s.Key('1', 100).Key('5', 100).Key('9', 100).Silence(100);
  EXPECT_EQ(DetectALaw(s.ALaw()), "159");
}

TEST(DtmfDetector, PureToneOf100MsYieldsItsKeyOnceAfterAbout61Ms) {
  Signal s;
  s.Tones({697, 1209}, 100).Silence(200);
  TDTMFDetector d;
  const auto law = s.ALaw();
  std::string keys;
  std::size_t first = 0;
  for (std::size_t i = 0; i < law.size(); ++i)
    if (char k = d.AddSample(DecodeALawSample(law[i]))) {
      if (keys.empty()) first = i;
      keys.push_back(k);
    }
  EXPECT_EQ(keys, "1");
  // Index 485 is the 486th sample, and 486 / 8000 s is about 61 ms.
  EXPECT_EQ(first, 6u * 81 - 1) << "six tone blocks";
}

// The same key counts again only after the detector has forgotten it, which takes 800 samples or
// 100 ms: a 150 ms gap is 1200 samples, a 50 ms gap only 400.
TEST(DtmfDetector, RepeatedKeyDependsOnTheGap) {
  struct Case {
    int gapMs;
    const char* expected;
  } cases[] = {{200, "77"}, {150, "77"}, {50, "7"}, {20, "7"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gapMs);
    Signal s;
    s.Key('7', 100).Silence(c.gapMs).Key('7', 100).Silence(100);
    EXPECT_EQ(DetectALaw(s.ALaw()), c.expected);
  }
}

// Even 50 ms is 400 samples, short of the six blocks of 81 (486 samples) a key needs.
TEST(DtmfDetector, ToneTooShortYieldsNothing) {
  for (int ms : {20, 40, 50}) {
    Signal s;
    s.Silence(20).Key('5', ms).Silence(200);
    EXPECT_EQ(DetectALaw(s.ALaw()), "") << ms;
  }
}

TEST(DtmfDetector, SingleTonesYieldNothing) {
  for (int f : DTMFFrequencies) {
    Signal s;
    s.Tones({f}, 200, 0.4).Silence(100);
    EXPECT_EQ(DetectALaw(s.ALaw()), "") << f;
  }
}

TEST(DtmfDetector, ThreeTonesYieldNothing) {
  const std::initializer_list<int> triples[] = {{697, 770, 1209}, {697, 1209, 1336}, {852, 1477, 1633}};
  for (auto t : triples) {
    Signal s;
    s.Tones(t, 200, 0.2).Silence(100);
    EXPECT_EQ(DetectALaw(s.ALaw()), "");
  }
}

TEST(DtmfDetector, WhiteNoiseYieldsNothing) {
  for (unsigned seed : {1u, 2u, 3u}) {
    Signal s;
    s.Noise(3000, 0.5, seed);
    EXPECT_EQ(DetectALaw(s.ALaw()), "") << seed;
  }
}

TEST(DtmfDetector, KeysInModerateNoiseAreFound) {
  Signal tones;
  for (char k : std::string("1234#")) tones.Key(k, 80, 0.25).Silence(80);
  Signal noise;
  // Eight samples a millisecond, so the noise is as long as the tones and the loop can index both
  // alike.
  noise.Noise(static_cast<int>(tones.Pcm().size() / 8), 0.02, 11);
  std::vector<std::uint8_t> law;
  for (std::size_t i = 0; i < tones.Pcm().size(); ++i)
    law.push_back(LinearToIsdnALaw(static_cast<std::int16_t>(tones.Pcm()[i] + noise.Pcm()[i])));
  EXPECT_EQ(DetectALaw(law), "1234#");
}

TEST(DtmfDetector, LevelThreshold) {
  // The decision is energy against 1.5 times the absolute sum of the block,
  // so quiet tones stay below it (the edge lies near 0.062 of full scale
  // per tone, about -24 dBFS); ordinary levels are well above.
  struct Case {
    // 0.08 and 0.05 lie on either side of that edge.
    double amplitude;
    const char* expected;
  } cases[] = {{0.5, "8"}, {0.2, "8"}, {0.08, "8"}, {0.05, ""}, {0.01, ""}};
  for (const Case& c : cases) {
    Signal s;
    s.Key('8', 120, c.amplitude).Silence(100);
    EXPECT_EQ(DetectALaw(s.ALaw()), c.expected) << c.amplitude;
  }
}

TEST(DtmfDetector, ResetForgetsTheLastKey) {
  Signal s;
  s.Key('3', 100);
  TDTMFDetector d;
  EXPECT_EQ(DetectALaw(s.ALaw(), &d), "3");
  EXPECT_EQ(d.LastKey(), '3');
  d.Reset();
  EXPECT_EQ(d.LastKey(), 0);
  EXPECT_EQ(d.SampleCounter(), 0);
  // The same tone follows with no pause, so without Reset it would count as the held key and yield
  // nothing.
  EXPECT_EQ(DetectALaw(s.ALaw(), &d), "3");
}

TEST(DtmfDetector, MatchesTheFilterByFilterReferenceExactly) {
  // Keys, gaps, noise and clipping, fixed seed: every key and every score
  // must agree sample by sample, with four-lane and eight-lane filters.
  for (bool wide : {true, false}) {
  SCOPED_TRACE(wide);
  capi::UseWideDtmfFilters(wide);
  Signal s;
  // Seeded anew in each pass, so both filter widths get the same signal.
  std::mt19937 rng(42);
  for (int i = 0; i < 40; ++i) {
    const char key = DTMFKeyTable[rng() % 16];
    // Lasts 40 to 119 ms, so some keys are too short to be found. The amplitude reaches 0.05 + 99
    // / 150 = 0.71 per tone, and two such tones together exceed full scale.
    s.Key(key, 40 + static_cast<int>(rng() % 80), 0.05 + (rng() % 100) / 150.0);
    if (rng() % 3 == 0) s.Noise(30, 0.3, static_cast<unsigned>(i));
    s.Silence(static_cast<int>(rng() % 120));
  }
  TDTMFDetector fast;
  ReferenceDetector ref;
  std::string keys;
  for (std::int16_t x : s.Pcm()) {
    const char a = fast.AddSample(x), b = ref.AddSample(x);
    ASSERT_EQ(a, b);
    if (a) keys.push_back(a);
    if (fast.Count() == 0) {
      for (int j = 0; j < 8; ++j) ASSERT_EQ(fast.Score(j), ref.Score(j));
    }
  }
  // Guards against two detectors that agree only because neither finds anything.
  EXPECT_GT(keys.size(), 20u);
  }
  capi::UseWideDtmfFilters(true);
}

TEST(DtmfDetector, RunsOfSamplesGiveTheSameKeysAndStateAsSingleSamples) {
  Signal s;
  std::mt19937 rng(9);
  for (int i = 0; i < 30; ++i) {
    s.Key(DTMFKeyTable[rng() % 16], 45 + static_cast<int>(rng() % 70), 0.07 + (rng() % 100) / 200.0);
    if (rng() % 4 == 0) s.Noise(25, 0.4, static_cast<unsigned>(i));
    s.Silence(static_cast<int>(rng() % 150));
  }
  const auto& pcm = s.Pcm();
  TDTMFDetector single;
  std::string expected;
  for (auto x : pcm)
    if (char k = single.AddSample(x)) expected.push_back(k);
  ASSERT_GT(expected.size(), 15u);
  // The sizes fall on and beside multiples of the 81-sample block: 324 is four blocks, 325 one
  // sample more. The signal has at most 30 * 288 ms * 8 = 69120 samples, so 100000 hands it over
  // in one call.
  for (std::size_t chunk : {1u, 7u, 80u, 81u, 160u, 324u, 325u, 1000u, 100000u}) {
    SCOPED_TRACE(chunk);
    TDTMFDetector d;
    std::string keys;
    for (std::size_t at = 0; at < pcm.size(); at += chunk)
      d.AddSamples(pcm.data() + at, std::min(chunk, pcm.size() - at), keys);
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(d.SampleCounter(), single.SampleCounter());
    EXPECT_EQ(d.HoldDeadline(), single.HoldDeadline());
    EXPECT_EQ(d.LastKey(), single.LastKey());
    EXPECT_EQ(d.Count(), single.Count());
    for (int j = 0; j < 8; ++j) EXPECT_EQ(d.Score(j), single.Score(j));
    // Both go on alike from here.
    for (int i = 0; i < 500; ++i) ASSERT_EQ(d.AddSample(pcm[static_cast<std::size_t>(i)]), single.AddSample(pcm[static_cast<std::size_t>(i)]));
    // The 500 extra samples moved single on, so it is rebuilt to the state after exactly one pass
    // for the next chunk size.
    single = TDTMFDetector();
    for (auto x : pcm) single.AddSample(x);
  }
}

TEST(DtmfDetector, FilterCoefficients) {
  TSpektralFilter f;
  f.SetFrequency(697, 8000);
  // About 0.547 radians a sample, which makes A1 about -0.854, B1 1.708 and A2 0.520.
  const float w = static_cast<float>(2.0L * 3.141592653589793238462643383279502884L * 697 / 8000);
  EXPECT_FLOAT_EQ(f.A1, -std::cos(w));
  EXPECT_FLOAT_EQ(f.B1, 2 * std::cos(w));
  EXPECT_FLOAT_EQ(f.A2, std::sin(w));
  EXPECT_EQ(f.B1, f.B2);
  EXPECT_EQ(f.Step, 2);
}
