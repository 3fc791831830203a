// DTMF detection and the A-law codec, each next to spandsp on the same
// signal in the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <spandsp.h>

#include "capi/alaw.h"
#include "capi/dtmf_detector.h"

namespace {

// Ten seconds of keys "1234#" (80 ms tone, 80 ms pause) over light noise.
const std::vector<std::int16_t>& Signal() {
  static const std::vector<std::int16_t> s = [] {
    std::vector<std::int16_t> v;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> noise(-300, 300);
    const std::string keys = "1234#";
    const std::string table = DTMFKeyTable;
    long t = 0;
    while (v.size() < 80000) {
      for (char k : keys) {
        const auto pos = table.find(k);
        const int f1 = DTMFFrequencies[pos / 4], f2 = DTMFFrequencies[4 + pos % 4];
        for (int i = 0; i < 640; ++i, ++t)
          v.push_back(static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * f1 * t / 8000.0) +
                                                8000 * std::sin(2 * M_PI * f2 * t / 8000.0) + noise(rng)));
        for (int i = 0; i < 640; ++i, ++t) v.push_back(static_cast<std::int16_t>(noise(rng)));
      }
    }
    return v;
  }();
  return s;
}

std::vector<std::uint8_t> ALawSignal() {
  std::vector<std::uint8_t> law;
  for (auto s : Signal()) law.push_back(LinearToIsdnALaw(s));
  return law;
}

void BM_Dtmf_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal();
  TDTMFDetector d;
  std::size_t keys = 0;
  std::string found;
  for (auto _ : state) {
    // In B-channel blocks of 160 samples, as spandsp gets them below.
    for (std::size_t at = 0; at < pcm.size(); at += 160) {
      found.clear();
      d.AddSamples(pcm.data() + at, std::min<std::size_t>(160, pcm.size() - at), found);
      keys += found.size();
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
  state.counters["keys_per_pass"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Dtmf_Telvanto);

// One sample per call, as the detector's plain interface takes them.
void BM_DtmfPerSample_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal();
  TDTMFDetector d;
  std::size_t keys = 0;
  for (auto _ : state) {
    for (std::int16_t x : pcm)
      if (d.AddSample(x)) ++keys;
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_DtmfPerSample_Telvanto);

void BM_Dtmf_Spandsp(benchmark::State& state) {
  const auto& pcm = Signal();
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
  std::size_t keys = 0;
  char digits[256];
  for (auto _ : state) {
    for (std::size_t at = 0; at < pcm.size(); at += 160) {
      dtmf_rx(rx, pcm.data() + at, static_cast<int>(std::min<std::size_t>(160, pcm.size() - at)));
      keys += dtmf_rx_get(rx, digits, sizeof digits);
    }
    benchmark::DoNotOptimize(keys);
  }
  dtmf_rx_free(rx);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
  state.counters["keys_per_pass"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Dtmf_Spandsp);

// The line's own path: A-law blocks decoded, then detected.
void BM_DtmfFromALaw_Telvanto(benchmark::State& state) {
  const auto law = ALawSignal();
  TDTMFDetector d;
  std::size_t keys = 0;
  std::vector<std::int16_t> pcm(160);
  std::string found;
  for (auto _ : state) {
    for (std::size_t at = 0; at < law.size(); at += 160) {
      const std::size_t n = std::min<std::size_t>(160, law.size() - at);
      capi::IsdnALawToLinear(law.data() + at, pcm.data(), n);
      found.clear();
      d.AddSamples(pcm.data(), n, found);
      keys += found.size();
    }
    benchmark::DoNotOptimize(keys);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
  state.counters["keys_per_pass"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DtmfFromALaw_Telvanto);

// The same path with spandsp's decoder and detector; spandsp takes G.711
// octets, so the line's bytes are bit-reversed first (the sign bit flips
// too, which a detector does not notice).
void BM_DtmfFromALaw_Spandsp(benchmark::State& state) {
  auto law = ALawSignal();
  for (auto& b : law) b = static_cast<std::uint8_t>(bit_reverse8(b) ^ 0x80);
  dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
  std::size_t keys = 0;
  std::vector<std::int16_t> pcm(160);
  char digits[256];
  for (auto _ : state) {
    for (std::size_t at = 0; at < law.size(); at += 160) {
      const std::size_t n = std::min<std::size_t>(160, law.size() - at);
      for (std::size_t i = 0; i < n; ++i) pcm[i] = alaw_to_linear(law[at + i]);
      dtmf_rx(rx, pcm.data(), static_cast<int>(n));
      keys += dtmf_rx_get(rx, digits, sizeof digits);
    }
    benchmark::DoNotOptimize(keys);
  }
  dtmf_rx_free(rx);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
  state.counters["keys_per_pass"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_DtmfFromALaw_Spandsp);

void BM_ALawEncode_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal();
  std::vector<std::uint8_t> out(pcm.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = LinearToIsdnALaw(pcm[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_ALawEncode_Telvanto);

void BM_ALawEncodeBlock_Telvanto(benchmark::State& state) {
  const auto& pcm = Signal();
  std::vector<std::uint8_t> out(pcm.size());
  for (auto _ : state) {
    capi::LinearToIsdnALaw(pcm.data(), out.data(), pcm.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_ALawEncodeBlock_Telvanto);

void BM_ALawEncode_Spandsp(benchmark::State& state) {
  const auto& pcm = Signal();
  std::vector<std::uint8_t> out(pcm.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < pcm.size(); ++i) out[i] = linear_to_alaw(pcm[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pcm.size()));
}
BENCHMARK(BM_ALawEncode_Spandsp);

void BM_ALawDecode_Telvanto(benchmark::State& state) {
  const auto law = ALawSignal();
  std::vector<std::int16_t> out(law.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < law.size(); ++i) out[i] = IsdnALawToLinear(law[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
}
BENCHMARK(BM_ALawDecode_Telvanto);

void BM_ALawDecodeBlock_Telvanto(benchmark::State& state) {
  const auto law = ALawSignal();
  std::vector<std::int16_t> out(law.size());
  for (auto _ : state) {
    capi::IsdnALawToLinear(law.data(), out.data(), law.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
}
BENCHMARK(BM_ALawDecodeBlock_Telvanto);

void BM_ALawDecode_Spandsp(benchmark::State& state) {
  const auto law = ALawSignal();
  std::vector<std::int16_t> out(law.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < law.size(); ++i) out[i] = alaw_to_linear(law[i]);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * law.size()));
}
BENCHMARK(BM_ALawDecode_Spandsp);

}  // namespace

BENCHMARK_MAIN();
