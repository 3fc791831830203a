// DTMF detection and the A-law codec, each next to spandsp on the same
// signal in the same run; every detector is scored on the keys the signal
// holds and every codec checked against its own decoder.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <spandsp.h>

#include "capi/alaw.h"
#include "capi/dtmf_detector.h"
#include "bench/support/short_mode.h"

namespace {

// Levels in dBm0: a sine of 0 dBm0 peaks at 3.14 dB below A-law's full scale.
double Amplitude(double dBm0) { return 32768.0 / std::pow(10.0, 3.14 / 20.0) * std::pow(10.0, dBm0 / 20.0); }

struct KeyGroup {
  double low, high;  // dBm0 of the row and the column tone
};

// Every key at the loud limit (-3 dBm0 per tone), at nominal level with a
// little twist, at the quiet limit of the line's detector (-20 dBm0 per
// tone: its block score needs energy above 1.5 times the block's absolute
// sum, which quieter tones do not reach), and with 2 dB of twist either way
// near that limit. 80 ms tone, 80 ms pause, over Gaussian noise 20 dB below
// the quietest key's power.
constexpr KeyGroup kGroups[] = {{-3, -3}, {-10, -8}, {-20, -20}, {-18, -16}, {-16, -18}};
constexpr const char* kKeys = "1234567890*#ABCD";
constexpr double kQuietestKeyDbm0 = -20 + 3.0103;  // two tones of -20 dBm0
constexpr double kSnrDb = 20;

std::vector<std::int16_t> MakeSignal(const std::vector<KeyGroup>& groups, double noiseDbm0, std::string& expected,
                                     unsigned seed) {
  std::vector<std::int16_t> v;
  std::mt19937 rng(seed);
  // A sine of L dBm0 has the power of Gaussian noise of L dBm0 with rms peak / sqrt(2).
  std::normal_distribution<double> noise(0.0, Amplitude(noiseDbm0) / std::sqrt(2.0));
  const std::string table = DTMFKeyTable;
  long t = 0;
  auto push = [&](double x) { v.push_back(static_cast<std::int16_t>(std::lround(std::clamp(x, -32768.0, 32767.0)))); };
  for (const KeyGroup& g : groups) {
    for (const char* k = kKeys; *k; ++k) {
      const auto pos = table.find(*k);
      const double f1 = DTMFFrequencies[pos / 4], f2 = DTMFFrequencies[4 + pos % 4];
      const double a1 = Amplitude(g.low), a2 = Amplitude(g.high);
      for (int i = 0; i < 640; ++i, ++t)
        push(a1 * std::sin(2 * M_PI * f1 * t / 8000.0) + a2 * std::sin(2 * M_PI * f2 * t / 8000.0) + noise(rng));
      for (int i = 0; i < 640; ++i, ++t) push(noise(rng));
      expected += *k;
    }
  }
  return v;
}

struct TSignal {
  std::vector<std::int16_t> pcm;
  std::string expected;
};

const TSignal& Signal() {
  static const TSignal s = [] {
    TSignal r;
    r.pcm = MakeSignal(std::vector<KeyGroup>(std::begin(kGroups), std::end(kGroups)), kQuietestKeyDbm0 - kSnrDb,
                       r.expected, 5);
    return r;
  }();
  return s;
}

std::vector<std::uint8_t> ALawSignal() {
  std::vector<std::uint8_t> law;
  for (auto s : Signal().pcm) law.push_back(LinearToIsdnALaw(s));
  return law;
}

// Both detectors are scored on the same expected key string.
bool Scored(benchmark::State& state, const std::string& found) {
  if (found == Signal().expected) return true;
  state.SkipWithError(("keys found \"" + found + "\", expected \"" + Signal().expected + "\"").c_str());
  return false;
}

std::string DetectOurs(const std::vector<std::int16_t>& pcm) {
  TDTMFDetector d;
  std::string found;
  for (std::size_t at = 0; at < pcm.size(); at += 160) d.AddSamples(pcm.data() + at, std::min<std::size_t>(160, pcm.size() - at), found);
  return found;
}

std::string DetectSpandsp(const std::vector<std::int16_t>& pcm) {
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
  std::string found;
  char digits[256];
  for (std::size_t at = 0; at < pcm.size(); at += 160) {
    dtmf_rx(rx, pcm.data() + at, static_cast<int>(std::min<std::size_t>(160, pcm.size() - at)));
    found.append(digits, static_cast<std::size_t>(dtmf_rx_get(rx, digits, sizeof digits)));
  }
  dtmf_rx_free(rx);
  return found;
}

void BM_Dtmf_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal().pcm;
  std::string found;
  for (auto _ : state) {
    // In B-channel blocks of 160 samples, as spandsp gets them below.
    TDTMFDetector d;
    found.clear();
    for (std::size_t at = 0; at < pcm.size(); at += 160)
      d.AddSamples(pcm.data() + at, std::min<std::size_t>(160, pcm.size() - at), found);
    benchmark::DoNotOptimize(found.data());
  }
  if (!Scored(state, found)) return;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
  state.counters["keys_per_pass"] = static_cast<double>(found.size());
}
BENCHMARK(BM_Dtmf_Telvanto)->Apply(bench_short::Once);

// One sample per call, as the detector's plain interface takes them.
void BM_DtmfPerSample_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal().pcm;
  std::string found;
  for (auto _ : state) {
    TDTMFDetector d;
    found.clear();
    for (std::int16_t x : pcm)
      if (const char k = d.AddSample(x)) found += k;
    benchmark::DoNotOptimize(found.data());
  }
  if (!Scored(state, found)) return;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_DtmfPerSample_Telvanto)->Apply(bench_short::Once);

void BM_Dtmf_Spandsp(benchmark::State& state) {
  const auto& pcm = Signal().pcm;
  std::string found;
  char digits[256];
  for (auto _ : state) {
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    found.clear();
    for (std::size_t at = 0; at < pcm.size(); at += 160) {
      dtmf_rx(rx, pcm.data() + at, static_cast<int>(std::min<std::size_t>(160, pcm.size() - at)));
      found.append(digits, static_cast<std::size_t>(dtmf_rx_get(rx, digits, sizeof digits)));
    }
    dtmf_rx_free(rx);
    benchmark::DoNotOptimize(found.data());
  }
  if (!Scored(state, found)) return;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
  state.counters["keys_per_pass"] = static_cast<double>(found.size());
}
BENCHMARK(BM_Dtmf_Spandsp)->Apply(bench_short::Once);

// The line's own path: A-law blocks decoded, then detected.
void BM_DtmfFromALaw_Telvanto(benchmark::State& state) {
  const auto law = ALawSignal();
  std::vector<std::int16_t> pcm(160);
  std::string found;
  for (auto _ : state) {
    TDTMFDetector d;
    found.clear();
    for (std::size_t at = 0; at < law.size(); at += 160) {
      const std::size_t n = std::min<std::size_t>(160, law.size() - at);
      capi::IsdnALawToLinear(law.data() + at, pcm.data(), n);
      d.AddSamples(pcm.data(), n, found);
    }
    benchmark::DoNotOptimize(found.data());
  }
  if (!Scored(state, found)) return;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
  state.counters["keys_per_pass"] = static_cast<double>(found.size());
}
BENCHMARK(BM_DtmfFromALaw_Telvanto)->Apply(bench_short::Once);

// The same path with spandsp's decoder and detector; spandsp takes G.711
// octets, so the line's bytes are bit-reversed first (the sign bit flips
// too, which a detector does not notice).
void BM_DtmfFromALaw_Spandsp(benchmark::State& state) {
  auto law = ALawSignal();
  for (auto& b : law) b = static_cast<std::uint8_t>(bit_reverse8(b) ^ 0x80);
  std::vector<std::int16_t> pcm(160);
  char digits[256];
  std::string found;
  for (auto _ : state) {
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    found.clear();
    for (std::size_t at = 0; at < law.size(); at += 160) {
      const std::size_t n = std::min<std::size_t>(160, law.size() - at);
      for (std::size_t i = 0; i < n; ++i) pcm[i] = alaw_to_linear(law[at + i]);
      dtmf_rx(rx, pcm.data(), static_cast<int>(n));
      found.append(digits, static_cast<std::size_t>(dtmf_rx_get(rx, digits, sizeof digits)));
    }
    dtmf_rx_free(rx);
    benchmark::DoNotOptimize(found.data());
  }
  if (!Scored(state, found)) return;
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
  state.counters["keys_per_pass"] = static_cast<double>(found.size());
}
BENCHMARK(BM_DtmfFromALaw_Spandsp)->Apply(bench_short::Once);

// The quietest level (whole dB per tone, no twist) at which each detector
// still finds all sixteen keys over 20 dB SNR: the two side by side.
void BM_DtmfSensitivity(benchmark::State& state) {
  double oursLimit = 0, spandspLimit = 0;
  for (auto _ : state) {
    oursLimit = spandspLimit = 0;
    for (int level = -3; level >= -45; --level) {
      std::string expected;
      const auto pcm = MakeSignal({{static_cast<double>(level), static_cast<double>(level)}},
                                  level + 3.0103 - kSnrDb, expected, 7);
      if (oursLimit == level + 1 && DetectOurs(pcm) == expected) oursLimit = level;
      if (spandspLimit == level + 1 && DetectSpandsp(pcm) == expected) spandspLimit = level;
      if (level == -3) {
        if (DetectOurs(pcm) == expected) oursLimit = level;
        if (DetectSpandsp(pcm) == expected) spandspLimit = level;
      }
    }
  }
  if (oursLimit > -20 || spandspLimit > -20) {
    state.SkipWithError("a detector misses keys above -20 dBm0 per tone");
    return;
  }
  state.counters["ours_quietest_dBm0"] = oursLimit;
  state.counters["spandsp_quietest_dBm0"] = spandspLimit;
}
BENCHMARK(BM_DtmfSensitivity)->Iterations(1)->Unit(benchmark::kMillisecond);

// A-law: the line's byte order next to spandsp's G.711 octets. Each side's
// output is checked against its own decoder: A-law keeps about five
// significant bits, so a decoded sample lies within 1/16 of the input (32 at
// the bottom of the scale).
bool ALawFaithful(const std::vector<std::int16_t>& pcm, const std::vector<std::int16_t>& back) {
  for (std::size_t i = 0; i < pcm.size(); ++i) {
    const int x = pcm[i];
    if (std::abs(back[i] - x) > std::max(32, std::abs(x) / 16)) return false;
  }
  return true;
}

void BM_ALawEncode_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal().pcm;
  std::vector<std::uint8_t> out(pcm.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = LinearToIsdnALaw(pcm[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  std::vector<std::int16_t> back(out.size());
  capi::IsdnALawToLinear(out.data(), back.data(), out.size());
  if (!ALawFaithful(pcm, back)) state.SkipWithError("encoded samples do not decode back");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_ALawEncode_Telvanto)->Apply(bench_short::Once);

void BM_ALawEncodeBlock_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal().pcm;
  std::vector<std::uint8_t> out(pcm.size());
  for (auto _ : state) {
    capi::LinearToIsdnALaw(pcm.data(), out.data(), pcm.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  for (std::size_t i = 0; i < pcm.size(); ++i)
    if (out[i] != LinearToIsdnALaw(pcm[i])) {
      state.SkipWithError("the block encoder differs from the sample encoder");
      break;
    }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_ALawEncodeBlock_Telvanto)->Apply(bench_short::Once);

void BM_ALawEncode_Spandsp(benchmark::State& state) {
  const auto& pcm = Signal().pcm;
  std::vector<std::uint8_t> out(pcm.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = linear_to_alaw(pcm[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  std::vector<std::int16_t> back(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) back[i] = alaw_to_linear(out[i]);
  if (!ALawFaithful(pcm, back)) state.SkipWithError("encoded samples do not decode back");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_ALawEncode_Spandsp)->Apply(bench_short::Once);

void BM_ALawDecode_Telvanto(benchmark::State& state) {
  const auto law = ALawSignal();
  std::vector<std::int16_t> out(law.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < law.size(); ++i) out[i] = IsdnALawToLinear(law[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (!ALawFaithful(Signal().pcm, out)) state.SkipWithError("decoded samples are not the signal");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
}
BENCHMARK(BM_ALawDecode_Telvanto)->Apply(bench_short::Once);

void BM_ALawDecodeBlock_Telvanto(benchmark::State& state) {
  const auto law = ALawSignal();
  std::vector<std::int16_t> out(law.size());
  for (auto _ : state) {
    capi::IsdnALawToLinear(law.data(), out.data(), law.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (!ALawFaithful(Signal().pcm, out)) state.SkipWithError("decoded samples are not the signal");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
}
BENCHMARK(BM_ALawDecodeBlock_Telvanto)->Apply(bench_short::Once);

void BM_ALawDecode_Spandsp(benchmark::State& state) {
  std::vector<std::uint8_t> law;
  for (auto x : Signal().pcm) law.push_back(linear_to_alaw(x));
  std::vector<std::int16_t> out(law.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < law.size(); ++i) out[i] = alaw_to_linear(law[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  if (!ALawFaithful(Signal().pcm, out)) state.SkipWithError("decoded samples are not the signal");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
}
BENCHMARK(BM_ALawDecode_Spandsp)->Apply(bench_short::Once);

}  // namespace

BENCHMARK_MAIN();
