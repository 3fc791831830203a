// An event script whose LOOP runs 1,000,000 times (integer arithmetic and
// string work on script variables, an IF that leaves the loop at the end),
// run by the designer's interpreter, against the same program run by the
// lua5.4 and python3 interpreters as child processes. All three must end
// with the same values; our run reports its time as a multiple of each
// peer's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "designer/functions/report_functions.h"
#include "designer/elements/script_interpreter.h"
#include "platform/component/strings.h"
#include "bench/support/short_mode.h"

namespace {

const int kRounds = bench_short::Size(1000000, 10000);  // 10,000 in the short run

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

const std::string kLua =
    "local i, s, t = 0, 0, ''\n"
    "while true do\n"
    "  i = i + 1\n"
    "  s = (s * 7 + i) % 1000003\n"
    "  t = string.sub(tostring(i) .. t, 1, 24)\n"
    "  if i >= " + std::to_string(kRounds) + " then break end\n"
    "end\n"
    "io.write(i, ' ', s, ' ', t)\n";

const std::string kPython =
    "def run():\n"
    "    i, s, t = 0, 0, ''\n"
    "    while True:\n"
    "        i = i + 1\n"
    "        s = (s * 7 + i) % 1000003\n"
    "        t = (str(i) + t)[:24]\n"
    "        if i >= " + std::to_string(kRounds) + ":\n"
    "            break\n"
    "    print(i, s, t, end='')\n"
    "run()\n";

double g_luaSeconds = 0;
double g_pythonSeconds = 0;
std::string g_expected;  // "i s t" as the peers print it

std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = "/tmp/script_loop_bench_" + std::to_string(::getpid()) + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// Runs the command and answers its standard output; empty on failure.
std::string Output(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

void RunPeer(benchmark::State& state, const std::string& interpreter, const std::string& file, const std::string& program,
             double& seconds) {
  const std::string path = WriteFile(file, program);
  std::string out;
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    out = Output(interpreter + " " + path);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out.empty()) {
      state.SkipWithError((interpreter + " did not run").c_str());
      break;
    }
  }
  std::remove(path.c_str());
  if (state.iterations() > 0) seconds = total / static_cast<double>(state.iterations());
  if (g_expected.empty()) g_expected = out;
  if (out != g_expected) state.SkipWithError((interpreter + " printed " + out + ", expected " + g_expected).c_str());
}

void BM_LoopLua(benchmark::State& state) { RunPeer(state, "lua5.4", ".lua", kLua, g_luaSeconds); }
void BM_LoopPython(benchmark::State& state) { RunPeer(state, "python3", ".py", kPython, g_pythonSeconds); }

std::string Variable(const char* name) {
  TBREvValue v;
  if (!FindScriptVariable(name, &v)) return "?";
  return v.Kind == evkString ? std::string(v.AsString()) : ValueToText(v);
}

void BM_LoopScript(benchmark::State& state) {
  RegisterDesignerFunctions();
  TStringList script;
  script.SetText(kScript);
  double total = 0;
  for (auto _ : state) {
    FreeScriptVariables();
    const auto start = std::chrono::steady_clock::now();
    TBREvValue result;
    try {
      RunScript(script, 0, nullptr, result);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const std::string values = Variable("I") + " " + Variable("S") + " " + Variable("T");
  if (values.rfind(std::to_string(kRounds) + " ", 0) != 0) state.SkipWithError(("script ended with " + values).c_str());
  if (!g_expected.empty() && values != g_expected)
    state.SkipWithError(("script ended with " + values + ", the peers with " + g_expected).c_str());
  const double seconds = total / static_cast<double>(state.iterations());
  state.counters["rounds"] = kRounds;
  if (g_luaSeconds > 0) state.counters["x_lua"] = seconds / g_luaSeconds;
  if (g_pythonSeconds > 0) state.counters["x_python"] = seconds / g_pythonSeconds;
  std::fprintf(stderr, "script loop: ours %.3f s, lua5.4 %.3f s, python3 %.3f s; ours/lua %.2f, ours/python %.2f\n",
               seconds, g_luaSeconds, g_pythonSeconds, g_luaSeconds > 0 ? seconds / g_luaSeconds : 0.0,
               g_pythonSeconds > 0 ? seconds / g_pythonSeconds : 0.0);
}

}  // namespace

// The peers first: the script's run compares with their results and times.
BENCHMARK(BM_LoopLua)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));
BENCHMARK(BM_LoopPython)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));
BENCHMARK(BM_LoopScript)->Unit(benchmark::kMillisecond)->Iterations(bench_short::Iterations(3));
BENCHMARK_MAIN();
