// An event script whose LOOP runs 1,000,000 times (integer arithmetic and
// string work on script variables, an IF that leaves the loop at the end),
// run by the designer's interpreter, against the same loop run by Debian's
// python3 (/usr/bin/python3) and lua5.4 (/usr/bin/lua5.4) as child
// processes. Each side's CPU time is that of the loop alone: ours the
// thread's around RunScript, the peers' as they measure it themselves
// (time.process_time, os.clock), so that no start of an interpreter (nor a
// version manager's shim in front of it) counts. The three run in turn,
// several times within the one run; every result must be the one computed
// here. The ratio ours/python3 is the median of the turns' ratios, its
// spread the largest distance from it of a turn's ratio but the lowest and
// the highest (of five turns or more: one turn that met a burst of load
// does not set it); the full run fails when the ratio exceeds 1 (ahead of
// python3) by more than that spread.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/short_mode.h"
#include "designer/elements/script_interpreter.h"
#include "designer/functions/report_functions.h"
#include "platform/component/strings.h"

namespace {

const int kRounds = bench_short::Size(1000000, 10000);
const int kTurns = bench_short::Size(9, 3);

const std::string kScript =
    "SETVAR('I', 0)\r\n"
    "SETVAR('S', 0)\r\n"
    "SETVAR('T', '')\r\n"
    "LOOP\r\n"
    "  SETVAR('I', GETVAR('I') + 1)\r\n"
    "  SETVAR('S', GETVAR('S') * 7 + GETVAR('I') - DIV(GETVAR('S') * 7 + GETVAR('I'), 1000003) * 1000003)\r\n"
    "  SETVAR('T', COPY(STR(GETVAR('I')) + GETVAR('T'), 1, 24))\r\n"
    "  IF (GETVAR('I') >= " + std::to_string(kRounds) + ")\r\n"
    "    BREAKLOOP\r\n"
    "  ENDIF\r\n"
    "ENDLOOP\r\n";

// Each peer prints "i s t" and, after a "|", the loop's CPU seconds.
const std::string kPython =
    "import time\n"
    "def run():\n"
    "    i, s, t = 0, 0, ''\n"
    "    while True:\n"
    "        i = i + 1\n"
    "        s = (s * 7 + i) % 1000003\n"
    "        t = (str(i) + t)[:24]\n"
    "        if i >= " + std::to_string(kRounds) + ":\n"
    "            break\n"
    "    return i, s, t\n"
    "start = time.process_time()\n"
    "i, s, t = run()\n"
    "seconds = time.process_time() - start\n"
    "print(i, s, t, end='|')\n"
    "print(repr(seconds), end='')\n";

const std::string kLua =
    "local start = os.clock()\n"
    "local i, s, t = 0, 0, ''\n"
    "while true do\n"
    "  i = i + 1\n"
    "  s = (s * 7 + i) % 1000003\n"
    "  t = string.sub(tostring(i) .. t, 1, 24)\n"
    "  if i >= " + std::to_string(kRounds) + " then break end\n"
    "end\n"
    "local seconds = os.clock() - start\n"
    "io.write(i, ' ', s, ' ', t, '|', string.format('%.9f', seconds))\n";

// The loop's result as all three must end: "i s t".
std::string Expected() {
  long long s = 0;
  std::string t;
  for (int i = 1; i <= kRounds; ++i) {
    s = (s * 7 + i) % 1000003;
    t = (std::to_string(i) + t).substr(0, 24);
  }
  return std::to_string(kRounds) + " " + std::to_string(s) + " " + t;
}

struct TPeer {
  const char* Name;
  const char* Program;  // Debian's own, not the first on the path
  const std::string& Source;
  std::string Path;
};

// Runs the command; its standard output, empty on failure.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

// One run of the peer: its loop's CPU seconds, or a negative number with
// what went wrong in fault.
double RunPeer(const TPeer& peer, const std::string& expected, std::string& fault) {
  const std::string out = Output(std::string(peer.Program) + " " + peer.Path);
  const std::size_t bar = out.find('|');
  if (bar == std::string::npos) {
    fault = std::string(peer.Program) + " did not run";
    return -1;
  }
  if (out.substr(0, bar) != expected) {
    fault = std::string(peer.Name) + " printed " + out.substr(0, bar) + ", expected " + expected;
    return -1;
  }
  return std::stod(out.substr(bar + 1));
}

double ThreadCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

std::string Variable(const char* name) {
  TBREvValue v;
  if (!FindScriptVariable(name, &v)) return "?";
  return ValueToText(v);
}

// One run of the script: its CPU seconds, or a negative number with what
// went wrong in fault.
double RunOurs(const TStringList& script, const std::string& expected, std::string& fault) {
  FreeScriptVariables();
  TBREvValue result;
  const double start = ThreadCpuSeconds();
  try {
    RunScript(script, 0, nullptr, result);
  } catch (const std::exception& e) {
    fault = std::string("the script failed: ") + e.what();
    return -1;
  }
  const double seconds = ThreadCpuSeconds() - start;
  const std::string values = Variable("I") + " " + Variable("S") + " " + Variable("T");
  if (values != expected) {
    fault = "the script ended with " + values + ", expected " + expected;
    return -1;
  }
  return seconds;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median of the turns' ratios ours/peer and its spread.
struct TRatio {
  double Value = 0;
  double Spread = 0;
};

TRatio RatioOf(const std::vector<double>& ours, const std::vector<double>& peer) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / peer[i]);
  std::sort(ratios.begin(), ratios.end());
  TRatio r;
  r.Value = Median(ratios);
  const std::size_t outer = ratios.size() >= 5 ? 1 : 0;
  r.Spread = std::max(r.Value - ratios[outer], ratios[ratios.size() - 1 - outer] - r.Value);
  return r;
}

void BM_ScriptLoop(benchmark::State& state) {
  RegisterDesignerFunctions();
  TStringList script;
  script.SetText(kScript);
  const std::string expected = Expected();
  TPeer python{"python3", "/usr/bin/python3", kPython, {}};
  TPeer lua{"lua5.4", "/usr/bin/lua5.4", kLua, {}};
  for (TPeer* peer : {&python, &lua}) {
    peer->Path = (std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/script_loop_bench_" +
                  std::to_string(::getpid()) + "_" + peer->Name);
    std::ofstream(peer->Path, std::ios::binary) << peer->Source;
  }
  std::vector<double> ours, pythons, luas;
  std::string fault;
  for (auto _ : state) {
    // In turns, so that a change of the machine's load meets all three.
    for (int turn = 0; turn < kTurns && fault.empty(); ++turn) {
      const double o = RunOurs(script, expected, fault);
      const double p = fault.empty() ? RunPeer(python, expected, fault) : -1;
      const double l = fault.empty() ? RunPeer(lua, expected, fault) : -1;
      if (!fault.empty()) break;
      ours.push_back(o);
      pythons.push_back(p);
      luas.push_back(l);
    }
  }
  for (TPeer* peer : {&python, &lua}) std::remove(peer->Path.c_str());
  FreeScriptVariables();
  if (!fault.empty()) return state.SkipWithError(fault.c_str());
  const TRatio xPython = RatioOf(ours, pythons), xLua = RatioOf(ours, luas);
  state.counters["rounds"] = kRounds;
  state.counters["ours_s"] = Median(ours);
  state.counters["python_s"] = Median(pythons);
  state.counters["lua_s"] = Median(luas);
  state.counters["x_python"] = xPython.Value;
  state.counters["x_python_spread"] = xPython.Spread;
  state.counters["x_lua"] = xLua.Value;
  state.counters["x_lua_spread"] = xLua.Spread;
  std::fprintf(stderr,
               "script loop, %d rounds, CPU seconds (median of %zu turns): ours %.4f, python3 %.4f, lua5.4 %.4f; "
               "ours/python3 %.2f +- %.2f, ours/lua5.4 %.2f +- %.2f\n",
               kRounds, ours.size(), Median(ours), Median(pythons), Median(luas), xPython.Value, xPython.Spread,
               xLua.Value, xLua.Spread);
  std::fprintf(stderr, "ours/python3 by turn:");
  for (std::size_t i = 0; i < ours.size(); ++i) std::fprintf(stderr, " %.2f", ours[i] / pythons[i]);
  std::fprintf(stderr, "\n");
  bench_short::Target(state, xPython.Value - 1.0 <= xPython.Spread,
                      "the script loop is not ahead of python3 (ours/python3 above 1 by more than the run's spread)");
}

}  // namespace

BENCHMARK(BM_ScriptLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
