// CPU time of a running `telvanto` process against the simulated exchange,
// read from /proc/<pid>/stat: idle with the line armed, and during a
// bridged call whose two far parties send their test patterns at the line's
// real pace (8000 bytes per second each way). Beside the CPU share of the
// call it reports how often the program's threads woke per second, which
// on a virtual machine costs more than the work each wake-up does, and the
// share from the scheduler's exact run time beside the sampled one.
//
// The peer is an earlier build of the same program: set
// TELVANTO_BASELINE_BIN to its `telvanto` and both are measured in the same
// run, one after the other. TELVANTO_IDLE_SECONDS (default 10, 1 in the
// short run) and TELVANTO_CALL_SECONDS (default 10, 2 in the short run) set
// the measuring windows; the idle target is stated over 60 s.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "callserver/program_globals.h"
#include "../../tests/callserver/settings_writer.h"
#include "sim/exchange_fixture.h"
#include "bench/support/short_mode.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int Seconds(const char* name, int def) {
  const char* v = std::getenv(name);
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : def;
}

// utime + stime of the process in clock ticks; -1 when it is gone.
long long CpuTicks(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  long long utime = 0, stime = 0;
  // Fields from the state on (3rd); utime is the 14th, stime the 15th.
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  return utime + stime;
}

// Times the process's threads gave up the processor to wait (each such
// wait ends in a wake-up), summed over its threads.
long long Waits(pid_t pid) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "status");
    for (std::string line; std::getline(in, line);)
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0) sum += std::atoll(line.c_str() + 24);
  }
  return sum;
}

// Nanoseconds the process's threads have run, from the scheduler's own
// account (exact, where utime and stime are sampled at the clock tick: a
// process that runs about 1 % of the time gets one tick a second).
long long RunNanoseconds(pid_t pid) {
  long long sum = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    long long ns = 0;
    if (in >> ns) sum += ns;
  }
  return sum;
}

// Percent of one core used by the process over the window; wakeupsPerSecond
// (when given) gets the wake-ups of its threads per second, runPercent the
// share from the scheduler's run time.
double CpuPercent(pid_t pid, std::chrono::seconds window, double* wakeupsPerSecond = nullptr,
                  double* runPercent = nullptr) {
  const long long t0 = CpuTicks(pid);
  const long long w0 = Waits(pid);
  const long long r0 = RunNanoseconds(pid);
  const auto s0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(window);
  const long long t1 = CpuTicks(pid);
  const long long w1 = Waits(pid);
  const long long r1 = RunNanoseconds(pid);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - s0).count();
  if (t0 < 0 || t1 < 0) return -1;
  if (wakeupsPerSecond) *wakeupsPerSecond = static_cast<double>(w1 - w0) / secs;
  if (runPercent) *runPercent = 100.0 * static_cast<double>(r1 - r0) / 1e9 / secs;
  return 100.0 * static_cast<double>(t1 - t0) / static_cast<double>(sysconf(_SC_CLK_TCK)) / secs;
}

// A program folder with the templates, the prompts and the settings of a
// call-through user whose calls go straight to the main menu.
std::string MakeProgramFolder() {
  static int n = 0;
  const std::string folder =
      (fs::temp_directory_path() / ("telvanto-cpu-" + std::to_string(::getpid()) + "-" + std::to_string(++n))).string() + "/";
  fs::remove_all(folder);
  fs::create_directories(folder + "runtime");
  fs::copy(DATA_DIR "/INITDATA", folder + "INITDATA", fs::copy_options::recursive);
  fs::copy(DATA_DIR "/WAVE", folder + "WAVE", fs::copy_options::recursive);
  setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
  callserver::InitProgramGlobals({"telvanto", "/H"});
  cstest::WriteScrambledSettings({{"INIT", "MSN", "100"},
                                  {"INIT", "ACTIVATE_ON_START", "1"},
                                  {"INIT", "PW_ALLWAYS", "0"},
                                  {"INIT", "CAPI_DTMF", "1"},
                                  {"INIT", "PRIVATE_LOG", "0"},
                                  {"CallBack1", "CallBack", "0171555"},
                                  {"CallBack1", "NAME", "Bench"},
                                  {"CallBack1", "CallThrough", "1"}});
  return folder;
}

pid_t StartTelvanto(const std::string& binary, const std::string& folder) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    setenv("TELVANTO_HEADLESS", "1", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TELVANTO_PROGRAM_DIR", folder.c_str(), 1);
    setenv("TELVANTO_REGISTRY_DIR", (folder + "runtime").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (folder + "runtime").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (folder + "runtime").c_str(), 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (std::FILE* f = std::freopen((folder + "telvanto.err").c_str(), "w", stderr)) (void)f;
    ::execl(binary.c_str(), binary.c_str(), "/H", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

void Stop(pid_t pid) {
  ::kill(pid, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(100ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool Armed(sim::ControlClient& ctl) { return ctl.Status().find(" listen 1:") != std::string::npos; }

void Measure(benchmark::State& state, const std::string& binary) {
  auto& exchange = sim::ExchangeFixture::Instance();
  exchange.Reset();
  exchange.Control().SetSpeed(1);  // the line's own pace
  const std::string folder = MakeProgramFolder();
  const pid_t pid = StartTelvanto(binary, folder);
  auto& ctl = exchange.Control();
  bool armed = false;
  for (int i = 0; i < 200 && !(armed = Armed(ctl)); ++i) std::this_thread::sleep_for(50ms);
  if (!armed) {
    Stop(pid);
    state.SkipWithError("telvanto did not arm its line");
    return;
  }
  std::this_thread::sleep_for(1s);  // start-up work done
  const int idleSeconds = Seconds("TELVANTO_IDLE_SECONDS", bench_short::Size(10, 1));
  const int callSeconds = Seconds("TELVANTO_CALL_SECONDS", bench_short::Size(10, 2));
  double idle = 0, bridged = 0, wakeups = 0, bridgedRun = 0;
  for (auto _ : state) {
    try {
      idle = CpuPercent(pid, std::chrono::seconds(idleSeconds));
      // A bridged call: caller in, keys the number, the target answers,
      // both far parties talk.
      auto waiter = exchange.NewControl();
      const std::string c1 = ctl.Call("0171555", "100");
      waiter->Wait("b3up " + c1, 20s);
      std::this_thread::sleep_for(500ms);
      ctl.Keys(c1, "0301111#", sim::KeyMode::Facility);
      std::istringstream out(waiter->Wait("outgoing * * 0301111", 20s));
      std::string word, c2;
      out >> word >> c2;
      waiter->Wait("b3up " + c2, 20s);
      ctl.Pattern(c1);
      ctl.Pattern(c2);
      // The target hears the caller's pattern through the bridge.
      waiter->Wait("pattern " + c2 + " " + c1, 20s);
      const std::size_t heardBefore = ctl.Received(c1).size();
      bridged = CpuPercent(pid, std::chrono::seconds(callSeconds), &wakeups, &bridgedRun);
      // The caller's side got audio at the line's pace all the while.
      const std::size_t heard = ctl.Received(c1).size() - heardBefore;
      const double window = callSeconds;
      state.counters["caller_heard_Bps"] = static_cast<double>(heard) / window;
      ctl.Hangup(c1);
      waiter->Wait("disconnected " + c2, 20s);
      if (static_cast<double>(heard) < 0.9 * 8000 * window) {
        state.SkipWithError("the bridge did not carry the far party's audio at the line's pace");
        break;
      }
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      break;
    }
  }
  Stop(pid);
  fs::remove_all(folder);
  if (state.error_occurred()) return;
  if (idle < 0 || bridged < 0) {
    state.SkipWithError("telvanto ended during the measurement");
    return;
  }
  state.counters["idle_cpu_pct"] = idle;
  state.counters["bridged_cpu_pct"] = bridged;
  state.counters["bridged_wakeups_per_s"] = wakeups;
  state.counters["bridged_run_pct"] = bridgedRun;
}

void BM_TelvantoCpu(benchmark::State& state) { Measure(state, TELVANTO_PATH); }

void BM_TelvantoCpuBaseline(benchmark::State& state, std::string baseline) {
  if (!fs::exists(baseline)) {
    state.SkipWithError(("TELVANTO_BASELINE_BIN names no program: " + baseline).c_str());
    for (auto _ : state) {
    }
    return;
  }
  Measure(state, baseline);
}

BENCHMARK(BM_TelvantoCpu)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  sim::ExchangeFixture::Instance();  // before anything touches libcapi20
  // The earlier build is measured only when one is named.
  if (const char* baseline = std::getenv("TELVANTO_BASELINE_BIN"))
    benchmark::RegisterBenchmark("BM_TelvantoCpuBaseline", BM_TelvantoCpuBaseline, std::string(baseline))
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
  else
    std::fprintf(stderr, "TELVANTO_BASELINE_BIN not set: no earlier telvanto is measured beside this one\n");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
