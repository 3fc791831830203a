// The call dialogue's timing: key-to-silence while a prompt plays (from the
// key's first tone sample through the detector), prompt pacing over 30
// seconds, the delay a bridge adds per direction, the queue of a bridge
// between lines with different clocks, the CPU a bridged call costs, and the
// ring decision. Each checks its own result.
//
// The line is modelled as a B channel that plays 8000 bytes per second and
// takes new data while less than 1024 bytes are unconfirmed, as the
// gateways see a real line.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <ctime>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <future>
#include <initializer_list>
#include <unistd.h>

#include "callserver/audio_gateway.h"
#include "callserver/call_engine.h"
#include "callserver/dialog_state.h"
#include "callserver/dm_call_center.h"
#include "callserver/local_class.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/ui_services.h"
#include "capi/capi20_handler.h"
#include "capi/alaw.h"
#include "capi/dtmf_detector.h"
#include "sim/exchange_fixture.h"
#include "callserver/prompt_player.h"
#include "callserver/ring_evaluation.h"
#include "tests/callserver/settings_writer.h"
#include "bench/support/short_mode.h"

namespace {

using namespace callserver;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A program folder of the benchmark's own in the temporary folder, with the
// named data folders copied in and the engine's environment pointing at it.
std::string PrepareProgramFolder(const std::string& stem, std::initializer_list<const char*> dataFolders) {
  namespace fs = std::filesystem;
  const std::string folder = (fs::temp_directory_path() / (stem + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(folder + "runtime");
  for (const char* data : dataFolders)
    fs::copy(std::string(DATA_DIR "/") + data, folder + data, fs::copy_options::recursive);
  setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder + "runtime").c_str(), 1);
  setenv("TELVANTO_REGISTRY_DIR", (folder + "runtime").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return folder;
}

// The arguments of the benchmark's QCoreApplication; they outlive it.
int& AppArgc() {
  static int argc = 1;
  return argc;
}
char** AppArgv() {
  static char name[] = "bench_callserver";
  static char* argv[] = {name, nullptr};
  return argv;
}

// Waits for an event of the exchange while the engine's Qt events run.
std::string WaitWhilePumping(sim::ControlClient& waiter, const std::string& event) {
  auto r = std::async(std::launch::async, [&] { return waiter.Wait(event, std::chrono::seconds(10)); });
  while (r.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  return r.get();
}

// The mean and the worst of a run's latencies, as "<prefix>mean_ms" and
// "<prefix>max_ms".
void ReportMeanAndMax(benchmark::State& state, const std::vector<double>& ms, const std::string& prefix = {}) {
  double sum = 0, worst = 0;
  for (double x : ms) {
    sum += x;
    worst = std::max(worst, x);
  }
  state.counters[prefix + "mean_ms"] = sum / static_cast<double>(std::max<std::size_t>(1, ms.size()));
  state.counters[prefix + "max_ms"] = worst;
}

// A gateway on a modelled B channel: bytes handed to the line play out at
// 8000 per second from when they were sent, and the line confirms each block
// once it has played (room again), as a real line's confirmations let the
// gateway send what waits.
class TModelLine : public TPhoneGateway {
public:
  TModelLine() : TPhoneGateway(-1) {
    blockSize_ = 160;
    confirmer_ = std::thread([this] { Confirm(); });
    StartSender();
  }
  ~TModelLine() override {
    {
      std::lock_guard lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    confirmer_.join();
    StopSender();
  }
  bool CanSend() const override {
    std::lock_guard lock(m_);
    return sent_ - PlayedLocked(Clock::now()) < 1024;
  }
  void SendBlock(const std::vector<std::uint8_t>& bytes) override {
    {
      std::lock_guard lock(m_);
      const auto now = Clock::now();
      // The line plays continuously while it has data.
      if (sent_ == PlayedLocked(now)) {
        if (blocks_ > 0) ++underruns_;
        start_ = now;
        base_ = sent_;
      }
      sent_ += static_cast<double>(bytes.size());
      lastSend_ = now;
      ++blocks_;
      confirmations_.push_back(SilentAtLocked());
    }
    cv_.notify_all();
  }
  // When the last block was handed to the line.
  Clock::time_point LastSend() const {
    std::lock_guard lock(m_);
    return lastSend_;
  }
  // Bytes given to the line that it has not played yet.
  double Unplayed() const {
    std::lock_guard lock(m_);
    return sent_ - PlayedLocked(Clock::now());
  }
  // Times the line ran dry between two blocks.
  long Underruns() const {
    std::lock_guard lock(m_);
    return underruns_;
  }
  // When the line falls silent with what it has been given so far.
  Clock::time_point SilentAt() const {
    std::lock_guard lock(m_);
    return SilentAtLocked();
  }
  double Sent() const {
    std::lock_guard lock(m_);
    return sent_;
  }

private:
  double PlayedLocked(Clock::time_point now) const {
    const double played = base_ + std::chrono::duration<double>(now - start_).count() * 8000.0;
    return std::min(played, sent_);
  }
  Clock::time_point SilentAtLocked() const {
    return start_ + std::chrono::microseconds(static_cast<long long>((sent_ - base_) * 125.0));
  }
  // Confirms each block when it has played.
  void Confirm() {
    std::unique_lock lock(m_);
    while (!stop_) {
      if (confirmations_.empty()) {
        cv_.wait(lock);
        continue;
      }
      const Clock::time_point due = confirmations_.front();
      if (cv_.wait_until(lock, due, [this] { return stop_; })) return;
      if (Clock::now() < due) continue;
      confirmations_.pop_front();
      lock.unlock();
      LineReady();
      lock.lock();
    }
  }
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<Clock::time_point> confirmations_;
  bool stop_ = false;
  std::thread confirmer_;
  Clock::time_point start_ = Clock::now(), lastSend_;
  double sent_ = 0, base_ = 0;
  long blocks_ = 0;
  long underruns_ = 0;
};

std::unique_ptr<TWaveInfo> Chunk(TPhoneGateway* g, std::size_t size, int delay) {
  auto c = std::make_unique<TWaveInfo>();
  c->Gateway = g;
  c->DelayMs = delay;
  c->Data.assign(size, 0x55);
  return c;
}

// The caller's audio as the line receives it: 160 samples every 20 ms, with
// the key's tone (-10/-8 dBm0 over noise 30 dB below) from a given sample on.
class TCallerAudio {
public:
  TCallerAudio(char key, long toneStart) : toneStart_(toneStart), rng_(static_cast<unsigned>(toneStart)) {
    const std::string table = DTMFKeyTable;
    const auto pos = table.find(key);
    f1_ = DTMFFrequencies[pos / 4];
    f2_ = DTMFFrequencies[4 + pos % 4];
  }
  // The next block; at is the index of its first sample.
  void Next(std::int16_t* out, long at) {
    const double zero = 32768.0 / std::pow(10.0, 3.14 / 20.0);
    std::normal_distribution<double> noise(0.0, zero * std::pow(10.0, -38.0 / 20.0) / std::sqrt(2.0));
    for (int i = 0; i < 160; ++i) {
      const long t = at + i;
      double x = noise(rng_);
      if (t >= toneStart_)
        x += zero * (std::pow(10.0, -10.0 / 20.0) * std::sin(2 * M_PI * f1_ * t / 8000.0) +
                     std::pow(10.0, -8.0 / 20.0) * std::sin(2 * M_PI * f2_ * t / 8000.0));
      out[i] = static_cast<std::int16_t>(std::lround(x));
    }
  }

private:
  long toneStart_;
  double f1_ = 0, f2_ = 0;
  std::mt19937 rng_;
};

// A key arrives while a long prompt plays. The caller's audio reaches the
// line's detector in 20 ms blocks in real time; when it reports the key, the
// prompts stop as the engine stops them. Measured from the first sample of
// the key's tone on the line to the last prompt byte the line sends (when
// what was handed to it has played out), and to the last block handed over.
void BM_KeyToSilence(benchmark::State& state) {
  TPlayWaveThread::SetPlaybackRate(8000);
  std::vector<double> silence, lastBlock, detection;
  const std::string keys = "5#9*0";
  for (auto _ : state) {
    const std::size_t n = silence.size();
    const char key = keys[n % keys.size()];
    TModelLine line;
    TPlayStack stack;
    TPlayWaveThread player(stack);
    for (int i = 0; i < 20; ++i) stack.Push(Chunk(&line, 2048, 0));
    player.Wake();
    // The tone starts at a varying sample, inside a block.
    const long toneStart = (300 + 37 * static_cast<long>(n % 7)) * 8 + static_cast<long>(n * 53 % 160);
    TCallerAudio audio(key, toneStart);
    TDTMFDetector detector;
    std::string found;
    std::int16_t block[160];
    const auto begin = Clock::now();
    auto arrival = begin;
    Clock::time_point toneOnLine{};
    for (long at = 0; found.empty() && at < 8000 * 3; at += 160) {
      arrival += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(arrival);
      audio.Next(block, at);
      detector.AddSamples(block, 160, found);
      // The block's samples were on the line during the 20 ms before it arrived.
      if (toneStart >= at && toneStart < at + 160)
        toneOnLine = arrival - std::chrono::milliseconds(20) + std::chrono::microseconds((toneStart - at) * 125);
    }
    if (found != std::string(1, key)) {
      player.Stop();
      state.SkipWithError(("the detector found \"" + found + "\" for key " + key).c_str());
      return;
    }
    const auto detected = Clock::now();
    player.Idle();
    stack.AbortAll();
    line.ClearBuffer();
    const double sentAtStop = line.Sent();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (line.Sent() > sentAtStop + 2048) {
      player.Stop();
      state.SkipWithError("the prompt went on after the key");
      return;
    }
    silence.push_back(Ms(line.SilentAt() - toneOnLine));
    lastBlock.push_back(Ms(line.LastSend() - toneOnLine));
    detection.push_back(Ms(detected - toneOnLine));
    player.Stop();
  }
  ReportMeanAndMax(state, silence, "silence_");
  ReportMeanAndMax(state, lastBlock, "last_block_");
  ReportMeanAndMax(state, detection, "detect_");
}
BENCHMARK(BM_KeyToSilence)->Iterations(bench_short::Iterations(14))->Unit(benchmark::kMillisecond);

// 30 seconds of prompt audio through the player into a modelled line (two
// in the short run).
void BM_PromptPacing30s(benchmark::State& state) {
  TPlayWaveThread::SetPlaybackRate(8000);
  for (auto _ : state) {
    TModelLine line;
    TPlayStack stack;
    TPlayWaveThread player(stack);
    const std::size_t total = bench_short::Size<std::size_t>(240000, 16000);
    const auto allowed = std::chrono::seconds(total / 8000 + 10);
    for (std::size_t done = 0; done < total; done += 2048) stack.Push(Chunk(&line, std::min<std::size_t>(2048, total - done), 0));
    const auto start = Clock::now();
    player.Wake();
    // The audio's length; 10 s more at most.
    while (line.Sent() < static_cast<double>(total) && Clock::now() - start < allowed)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (line.Sent() < static_cast<double>(total)) {
      const std::string got = std::to_string(static_cast<long>(line.Sent()));
      player.Stop();
      state.SkipWithError(("the line got " + got + " of the prompt's " + std::to_string(total) + " bytes within " +
                           std::to_string(allowed.count()) + " s")
                              .c_str());
      return;
    }
    const auto end = line.SilentAt();
    const double rate = static_cast<double>(total) / std::chrono::duration<double>(end - start).count();
    state.counters["bytes_per_s"] = rate;
    state.counters["error_pct"] = (rate - 8000.0) / 80.0;
    player.Stop();
    if (line.Sent() != static_cast<double>(total))
      state.SkipWithError("the line got more than the prompt's bytes");
    else
      bench_short::Target(state, std::abs(rate - 8000.0) <= 80.0,
                          "the prompt was not paced at 8000 bytes per second within 1 %");
  }
}
BENCHMARK(BM_PromptPacing30s)->Iterations(1)->Unit(benchmark::kSecond);

// A gateway whose line takes every block at once: the delay the gateway
// itself adds between a received block and its send.
class TTimingGateway : public TPhoneGateway {
public:
  TTimingGateway() : TPhoneGateway(-2) {
    blockSize_ = 160;
    StartSender();
  }
  ~TTimingGateway() override { StopSender(); }
  void SendBlock(const std::vector<std::uint8_t>& bytes) override {
    const auto now = Clock::now();
    std::lock_guard lock(m);
    delays.push_back(Ms(now - written));
    sentBytes += bytes.size();
  }
  std::mutex m;
  Clock::time_point written;
  std::vector<double> delays;
  std::size_t sentBytes = 0;
};

void BM_BridgeGatewayDelay(benchmark::State& state) {
  TTimingGateway g;
  std::vector<std::uint8_t> block(160, 0x2A);
  for (auto _ : state) {
    {
      std::lock_guard lock(g.m);
      g.written = Clock::now();
    }
    g.WriteBytes(block.data(), static_cast<int>(block.size()));
    const auto until = Clock::now() + std::chrono::seconds(5);
    while (g.PendingBytes(false) > 0 && Clock::now() < until) std::this_thread::yield();
    if (g.PendingBytes(false) > 0) {
      state.SkipWithError("a block written into the gateway was not sent within 5 s");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(g.m);
  if (g.sentBytes != static_cast<std::size_t>(state.iterations()) * block.size())
    state.SkipWithError("the gateway did not send every byte written");
  ReportMeanAndMax(state, g.delays);
}
BENCHMARK(BM_BridgeGatewayDelay)->Iterations(bench_short::Iterations(500))->Unit(benchmark::kMicrosecond);

// Lines with slightly different clocks: the far side delivers 1 % faster
// than the near side plays. Measured on a running gateway: the far leg's
// 160-byte blocks arrive every 160/8080 s and are forwarded with the bridge's
// two-thirds cut into the near leg's gateway, whose line plays 8000 bytes per
// second; the audio queued (gateway queue and what the line has not played)
// is sampled every 2 ms for 30 s: at this drift the line's own 1024 bytes
// fill in about 13 s and the gateway's queue reaches the cut at 512 bytes
// after about 20 s. The short run lets the far side run 20 % fast for 3 s:
// both fill within the first second and the same bound is checked.
void BM_BridgeQueueBound(benchmark::State& state) {
  const double farRate = bench_short::Size(8080.0, 9600.0);
  const int tenths = bench_short::Size(300, 30);  // the sampled time, in tenths of a second
  const auto sampled = std::chrono::milliseconds(100 * tenths);
  const auto lastSixth = sampled * 5 / 6, lastThird = sampled * 2 / 3;
  for (auto _ : state) {
    TModelLine near;
    std::atomic<bool> stop{false};
    std::atomic<long long> written{0};
    std::thread far([&] {
      std::vector<std::uint8_t> block(160, 0x2A);
      const auto period = std::chrono::duration<double>(160.0 / farRate);
      const auto start = Clock::now();
      for (long k = 1; !stop; ++k) {
        const int n = ForwardLength(160, near.PendingBytes(false));
        near.WriteBytes(block.data(), n);
        written += n;
        std::this_thread::sleep_until(start + std::chrono::duration_cast<Clock::duration>(period * k));
      }
    });
    double worst = 0, worstThird = 0, worstLast = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < sampled) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      const double queued = near.PendingBytes(false) + near.Unplayed();
      const auto at = Clock::now() - start;
      worst = std::max(worst, queued);
      if (at >= lastSixth)
        worstLast = std::max(worstLast, queued);
      else if (at >= lastThird)
        worstThird = std::max(worstThird, queued);
    }
    stop = true;
    far.join();
    state.counters["max_queue_ms"] = worst / 8.0;
    state.counters["underruns"] = static_cast<double>(near.Underruns());
    // Bounded: at most what the line holds (1024) and the gateway keeps
    // before it cuts (512), a block over each and one in flight while
    // sampled, and no more in the last sixth of the time than in the sixth
    // before; every byte forwarded went to the line or waits.
    if (worst > 1024 + 512 + 3 * 160 || worstLast > worstThird + 160)
      state.SkipWithError(("the bridge queue is not bounded: most " + std::to_string(worst) + " bytes, " +
                           std::to_string(worstThird) + " in the fifth sixth of the time, " +
                           std::to_string(worstLast) + " in the last")
                              .c_str());
    else if (std::abs(near.Sent() + near.PendingBytes(false) - static_cast<double>(written.load())) > 0.5)
      state.SkipWithError("bytes were lost between the gateway and the line");
  }
}
BENCHMARK(BM_BridgeQueueBound)->Iterations(1)->Unit(benchmark::kSecond);

// CPU of one bridged call: both directions relayed through the gateways in
// 160-byte blocks every 20 ms for 5 s of wall time (1 s in the short run).
void BM_CpuPerBridgedCall(benchmark::State& state) {
  const int seconds = bench_short::Size(5, 1);
  for (auto _ : state) {
    TTimingGateway toCaller, toTarget;
    std::vector<std::uint8_t> block(160, 0x2A);
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(seconds)) {
      toTarget.WriteBytes(block.data(), ForwardLength(160, toTarget.PendingBytes(false)));
      toCaller.WriteBytes(block.data(), ForwardLength(160, toCaller.PendingBytes(false)));
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    const double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["core_pct"] = 100.0 * cpu / wall;
    // Nothing is left behind: every block relayed reached its line (at
    // least 40 of the 50 blocks a second).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard a(toCaller.m), b(toTarget.m);
    const std::size_t least = 160 * 40 * static_cast<std::size_t>(seconds);
    if (toCaller.PendingBytes(false) != 0 || toTarget.PendingBytes(false) != 0 || toCaller.sentBytes < least ||
        toTarget.sentBytes < least)
      state.SkipWithError("the gateways did not relay the call's audio");
  }
}
BENCHMARK(BM_CpuPerBridgedCall)->Iterations(1)->Unit(benchmark::kSecond);

// The ring decision over five users (the part of ring-to-answer that the
// engine adds on the line's thread besides reading the user rows).
void BM_RingDecision(benchmark::State& state) {
  std::vector<TRingUser> users;
  for (int i = 1; i <= 5; ++i) {
    TRingUser u;
    u.Id = i;
    u.Callback = i == 5 ? "*0171" : "017155" + std::to_string(i);
    u.Tage = "MO;DI;MI;DO;FR;SA;SO";
    u.CallThrough = 1;
    users.push_back(u);
  }
  TRingInput in;
  in.ServiceKind = 1;
  in.CallerNumber = "0171999";
  in.CalledMsn = "100";
  in.Msn = "100";
  in.DayName = "MO";
  const TRingDecision expected = DecideRing(in, users);
  // The caller matches only the fifth user's "*0171".
  if (!expected.Evaluated || !expected.Found || expected.UserIndex != 4) {
    state.SkipWithError("the ring decision did not find the caller's user");
    return;
  }
  for (auto _ : state) {
    const TRingDecision d = DecideRing(in, users);
    if (d.UserIndex != expected.UserIndex || d.Answer != expected.Answer) {
      state.SkipWithError("the ring decision changed");
      break;
    }
    benchmark::DoNotOptimize(d);
  }
}
BENCHMARK(BM_RingDecision)->Apply(bench_short::Once);

// From the far party's call to the engine's answer (CONNECT_ACTIVE_IND at
// the exchange): the real engine over libcapi20 against the simulated
// exchange in this process.
void BM_RingToAnswer(benchmark::State& state) {
  namespace fs = std::filesystem;
  const std::string folder = PrepareProgramFolder("telvanto-bench-", {"INITDATA"});
  sim::ExchangeFixture& exchange = sim::ExchangeFixture::Instance();
  QCoreApplication app(AppArgc(), AppArgv());
  std::vector<double> latencies;
  std::string failure;
  {
    InitProgramGlobals({"telvanto", "/H"});
    THeadlessUi ui;
    SetUi(&ui);
    cstest::WriteScrambledSettings({{"INIT", "MSN", "100"},
                                    {"INIT", "ACTIVATE_ON_START", "1"},
                                    {"CallBack1", "CallBack", "0171555"},
                                    {"CallBack1", "CallThrough", "1"}});
    TDMCallCenter dm;
    TfMain engine(dm);
    auto waiter = exchange.NewControl();
    auto wait = [&](const std::string& event) { return WaitWhilePumping(*waiter, event); };
    auto settle = [&] {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 3000 && (engine.DialogState != dsIdle ||
                                    engine.CapiVerbindung1().GetCallState() != lsIdle))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      // The line listens again shortly after the clearing.
      t.restart();
      while (t.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    };
    for (auto _ : state) {
      const auto start = Clock::now();
      const std::string call = exchange.Control().Call("0171555", "100");
      try {
        wait("connected " + call);
      } catch (const std::exception& e) {
        std::istringstream log(exchange.Log());
        std::string line;
        while (std::getline(log, line))
          if (line.find("DATA_B3") == std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
        failure = "the engine did not answer call " + call + " (" + e.what() + ")";
        break;
      }
      latencies.push_back(Ms(Clock::now() - start));
      exchange.Control().Hangup(call);
      try {
        wait("disconnected " + call);
      } catch (const std::exception& e) {
        failure = "call " + call + " was not cleared (" + std::string(e.what()) + ")";
        break;
      }
      settle();
    }
    SetUi(nullptr);
  }
  fs::remove_all(folder);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  if (latencies.size() != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a call was not answered");
  ReportMeanAndMax(state, latencies);
}
BENCHMARK(BM_RingToAnswer)->Iterations(bench_short::Iterations(20))->Unit(benchmark::kMillisecond);

// Key-to-silence on the line: the real engine over libcapi20 against the
// simulated exchange running in real time, the adapter's DTMF facility off so
// that the line's own detector hears the key. The caller keys "5" while the
// greeting plays; the clock runs from the key's first tone sample on the line
// (the exchange sends the tone in the first 20 ms block after the keys are
// given: taken as the middle of that block) to the last prompt byte the
// caller receives (the exchange delivers the engine's audio at 8000 bytes per
// second; the received stream is sampled every 2 ms).
void BM_KeyToSilenceOnTheLine(benchmark::State& state) {
  namespace fs = std::filesystem;
  const std::string folder = PrepareProgramFolder("telvanto-bench-keys-", {"INITDATA", "WAVE"});
  sim::ExchangeFixture& exchange = sim::ExchangeFixture::Instance();
  QCoreApplication app(AppArgc(), AppArgv());
  std::vector<double> latencies;
  std::string failure;
  {
    sim::ControlClient& ctl = exchange.Control();
    ctl.Reset();
    ctl.SetSpeed(1);
    ctl.SetDtmf(false);
    TPlayWaveThread::SetPlaybackRate(8000);
    InitProgramGlobals({"telvanto", "/H"});
    THeadlessUi ui;
    SetUi(&ui);
    cstest::WriteScrambledSettings({{"INIT", "MSN", "100"},
                                    {"INIT", "ACTIVATE_ON_START", "1"},
                                    {"INIT", "PASSWORD", "1234"},
                                    {"CallBack1", "CallBack", "0171555"},
                                    {"CallBack1", "CallThrough", "1"}});
    TDMCallCenter dm;
    TfMain engine(dm);
    auto waiter = exchange.NewControl();
    auto pump = [](int ms) {
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    };
    auto wait = [&](const std::string& event) { return WaitWhilePumping(*waiter, event); };
    // A received byte that is more than faint noise.
    auto loud = [](std::uint8_t b) { return std::abs(IsdnALawToLinear(b)) >= 256; };
    for (auto _ : state) {
      try {
        const std::string call = ctl.Call("0171555", "100");
        wait("b3up " + call);
        // Into the greeting, while a prompt sounds.
        bool sounding = false;
        for (int k = 0; k < 500 && !sounding; ++k) {
          pump(20);
          const auto so_far = ctl.Received(call);
          sounding = so_far.size() >= 12000 &&
                     std::any_of(so_far.end() - 400, so_far.end(), [&](std::uint8_t b) { return loud(b); });
        }
        pump(200);
        std::vector<std::pair<Clock::time_point, std::size_t>> timeline;
        const std::size_t before = ctl.Received(call).size();
        const auto asked = Clock::now();
        ctl.Keys(call, "5", sim::KeyMode::InBand);
        const auto given = Clock::now();
        const auto tone = given + std::chrono::milliseconds(10) + (given - asked) / 2;
        // The caller's side for 700 ms after the key; the server's answer to
        // a key in the PIN dialogue is silence until more keys come (the line
        // then sends nothing at all).
        std::vector<std::uint8_t> heard;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 700) {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
          heard = ctl.Received(call);
          timeline.emplace_back(Clock::now(), heard.size());
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::size_t last = heard.size();
        while (last > before && !loud(heard[last - 1])) --last;
        if (!sounding) failure = "no prompt sounded";
        // Silence: for the last 300 ms the caller heard nothing, or nothing
        // above faint noise.
        const auto quietSince = timeline.back().first - std::chrono::milliseconds(300);
        const auto quietAt = std::find_if(timeline.begin(), timeline.end(),
                                          [&](const auto& sample) { return sample.first >= quietSince; });
        const bool quiet = std::none_of(heard.begin() + static_cast<std::ptrdiff_t>(quietAt->second), heard.end(),
                                        [&](std::uint8_t b) { return loud(b); });
        if (failure.empty() && !quiet) failure = "the prompt did not stop after the key";
        if (failure.empty()) {
          const auto reached = std::find_if(timeline.begin(), timeline.end(),
                                            [&](const auto& sample) { return sample.second >= last; });
          latencies.push_back(std::max(0.0, Ms(reached->first - tone)));
        }
        ctl.Hangup(call);
        wait("disconnected " + call);
        pump(300);
      } catch (const std::exception& e) {
        // An event of the exchange that did not come: named, never waited for on end.
        failure = std::string("the exchange did not report what the benchmark waited for: ") + e.what();
        break;
      }
      if (!failure.empty()) break;
    }
    SetUi(nullptr);
  }
  exchange.Control().Reset();
  fs::remove_all(folder);
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  ReportMeanAndMax(state, latencies);
}
BENCHMARK(BM_KeyToSilenceOnTheLine)->Iterations(bench_short::Iterations(8))->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
