// The call dialogue's timing: key-to-silence while a prompt plays, prompt
// pacing over 30 seconds, the delay a bridge adds per direction, the CPU a
// bridged call costs, and the ring decision.
//
// The line is modelled as a B channel that plays 8000 bytes per second and
// takes new data while less than 1024 bytes are unconfirmed, as the
// gateways see a real line.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <future>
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
#include "sim/exchange_fixture.h"
#include "callserver/prompt_player.h"
#include "callserver/ring_evaluation.h"
#include "tests/callserver/settings_writer.h"

namespace {

using namespace callserver;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A gateway on a modelled B channel: bytes handed to the line play out at
// 8000 per second from when they were sent.
class TModelLine : public TPhoneGateway {
public:
  TModelLine() : TPhoneGateway(-1) {
    blockSize_ = 160;
    StartSender();
  }
  ~TModelLine() override { StopSender(); }
  bool CanSend() const override {
    std::lock_guard lock(m_);
    return sent_ - PlayedLocked(Clock::now()) < 1024;
  }
  void SendBlock(const std::vector<std::uint8_t>& bytes) override {
    std::lock_guard lock(m_);
    const auto now = Clock::now();
    // The line plays continuously while it has data.
    if (sent_ == PlayedLocked(now)) {
      start_ = now;
      base_ = sent_;
    }
    sent_ += static_cast<double>(bytes.size());
    lastSend_ = now;
    ++blocks_;
  }
  // When the line falls silent with what it has been given so far.
  Clock::time_point SilentAt() const {
    std::lock_guard lock(m_);
    return start_ + std::chrono::microseconds(static_cast<long long>((sent_ - base_) * 125.0));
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
  mutable std::mutex m_;
  Clock::time_point start_ = Clock::now(), lastSend_;
  double sent_ = 0, base_ = 0;
  long blocks_ = 0;
};

std::unique_ptr<TWaveInfo> Chunk(TPhoneGateway* g, std::size_t size, int delay) {
  auto c = std::make_unique<TWaveInfo>();
  c->Gateway = g;
  c->DelayMs = delay;
  c->Data.assign(size, 0x55);
  return c;
}

// A key arrives while a long prompt plays; the prompts stop as the engine
// stops them. Reported: ms until the caller's line is silent.
void BM_KeyToSilence(benchmark::State& state) {
  TPlayWaveThread::SetPlaybackRate(8000);
  std::vector<double> latencies;
  for (auto _ : state) {
    TModelLine line;
    TPlayStack stack;
    TPlayWaveThread player(stack);
    for (int i = 0; i < 20; ++i) stack.Push(Chunk(&line, 2048, 0));
    player.Wake();
    // The key comes at a varying point inside a chunk.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + 37 * (latencies.size() % 7)));
    const auto key = Clock::now();
    player.Idle();
    stack.AbortAll();
    line.ClearBuffer();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    latencies.push_back(std::max(0.0, Ms(line.SilentAt() - key)));
    player.Stop();
  }
  double sum = 0, worst = 0;
  for (double l : latencies) {
    sum += l;
    worst = std::max(worst, l);
  }
  state.counters["mean_ms"] = sum / static_cast<double>(latencies.size());
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_KeyToSilence)->Iterations(14)->Unit(benchmark::kMillisecond);

// 30 seconds of prompt audio through the player into a modelled line.
void BM_PromptPacing30s(benchmark::State& state) {
  TPlayWaveThread::SetPlaybackRate(8000);
  for (auto _ : state) {
    TModelLine line;
    TPlayStack stack;
    TPlayWaveThread player(stack);
    const std::size_t total = 240000;
    for (std::size_t done = 0; done < total; done += 2048) stack.Push(Chunk(&line, std::min<std::size_t>(2048, total - done), 0));
    const auto start = Clock::now();
    player.Wake();
    while (line.Sent() < static_cast<double>(total)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto end = line.SilentAt();
    const double rate = static_cast<double>(total) / std::chrono::duration<double>(end - start).count();
    state.counters["bytes_per_s"] = rate;
    state.counters["error_pct"] = (rate - 8000.0) / 80.0;
    player.Stop();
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
    while (g.PendingBytes(false) > 0) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::lock_guard lock(g.m);
  double worst = 0, sum = 0;
  for (double d : g.delays) {
    worst = std::max(worst, d);
    sum += d;
  }
  state.counters["mean_ms"] = sum / static_cast<double>(std::max<std::size_t>(1, g.delays.size()));
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_BridgeGatewayDelay)->Iterations(500)->Unit(benchmark::kMicrosecond);

// Lines with slightly different clocks: the far side delivers 1% faster
// than the near side plays. Reported: the most audio queued in the bridge
// (its delay) with the two-thirds cut, for 20 s of conversation computed
// in model time.
void BM_BridgeQueueBound(benchmark::State& state) {
  for (auto _ : state) {
    double queued = 0, worst = 0;
    const double inRate = 8080.0, outRate = 8000.0, block = 160;
    for (double t = 0; t < 20.0; t += block / inRate) {
      // Whole bytes, as the gateway counts them.
      queued = std::max(0.0, std::ceil(queued - outRate * block / inRate));
      queued += ForwardLength(static_cast<int>(block), static_cast<int>(queued));
      worst = std::max(worst, queued);
    }
    state.counters["max_queue_ms"] = worst / 8.0;
  }
}
BENCHMARK(BM_BridgeQueueBound)->Iterations(1);

// CPU of one bridged call: both directions relayed through the gateways in
// 160-byte blocks every 20 ms for 5 s of wall time.
void BM_CpuPerBridgedCall(benchmark::State& state) {
  for (auto _ : state) {
    TTimingGateway toCaller, toTarget;
    std::vector<std::uint8_t> block(160, 0x2A);
    timespec c0{}, c1{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c0);
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < std::chrono::seconds(5)) {
      toTarget.WriteBytes(block.data(), ForwardLength(160, toTarget.PendingBytes(false)));
      toCaller.WriteBytes(block.data(), ForwardLength(160, toCaller.PendingBytes(false)));
      next += std::chrono::milliseconds(20);
      std::this_thread::sleep_until(next);
    }
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c1);
    const double cpu = (c1.tv_sec - c0.tv_sec) + (c1.tv_nsec - c0.tv_nsec) / 1e9;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    state.counters["core_pct"] = 100.0 * cpu / wall;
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
  for (auto _ : state) benchmark::DoNotOptimize(DecideRing(in, users));
}
BENCHMARK(BM_RingDecision);

// From the far party's call to the engine's answer (CONNECT_ACTIVE_IND at
// the exchange): the real engine over libcapi20 against the simulated
// exchange in this process.
void BM_RingToAnswer(benchmark::State& state) {
  namespace fs = std::filesystem;
  const std::string folder = (fs::temp_directory_path() / ("telvanto-bench-" + std::to_string(::getpid()))).string() + "/";
  fs::create_directories(folder + "runtime");
  fs::copy(DATA_DIR "/INITDATA", folder + "INITDATA", fs::copy_options::recursive);
  setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (folder + "runtime").c_str(), 1);
  setenv("TELVANTO_REGISTRY_DIR", (folder + "runtime").c_str(), 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  sim::ExchangeFixture& exchange = sim::ExchangeFixture::Instance();
  static int argc = 1;
  static char name[] = "bench_callserver";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  std::vector<double> latencies;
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
    auto wait = [&](const std::string& event) {
      auto r = std::async(std::launch::async, [&] { return waiter->Wait(event, std::chrono::seconds(10)); });
      while (r.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      return r.get();
    };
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
        throw;
      }
      latencies.push_back(Ms(Clock::now() - start));
      exchange.Control().Hangup(call);
      wait("disconnected " + call);
      settle();
    }
    SetUi(nullptr);
  }
  fs::remove_all(folder);
  double sum = 0, worst = 0;
  for (double l : latencies) {
    sum += l;
    worst = std::max(worst, l);
  }
  state.counters["mean_ms"] = sum / static_cast<double>(std::max<std::size_t>(1, latencies.size()));
  state.counters["max_ms"] = worst;
}
BENCHMARK(BM_RingToAnswer)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
