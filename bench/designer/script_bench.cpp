// An event script of one section of 100,000 lines (arithmetic on script
// variables through SETVAR and GETVAR, IF/ELSE blocks, comments) run by the
// designer's interpreter, against Lua 5.4 loading and running the same
// program (luaL_loadbuffer, lua_pcall) with C functions over the same
// variable list. Both parse every statement once per run; both runs must
// leave the same final values.

#include <benchmark/benchmark.h>

#include <lua5.4/lua.hpp>

#include <string>
#include <vector>

#include "designer/elements/script_interpreter.h"
#include "designer/functions/report_functions.h"
#include "platform/component/strings.h"
#include "bench/support/short_mode.h"

namespace {

constexpr int kBlocks = 10000;  // ten lines each

// The script and the Lua program, block by block the same statements.
struct TPrograms {
  TStringList script;
  std::string lua;
  int lines = 0;
};

const TPrograms& Programs() {
  static TPrograms p;
  static const bool built = [] {
    std::string text;
    for (int i = 0; i < kBlocks; ++i) {
      const std::string n = std::to_string(i % 7 + 1);
      text += "// block " + std::to_string(i) + "\r\n";
      text += "SETVAR('A', GETVAR('A') + " + n + ")\r\n";
      text += "SETVAR('B', GETVAR('B') + GETVAR('A') - 2)\r\n";
      text += "IF (GETVAR('A') * 3 > GETVAR('B'))\r\n";
      text += "  SETVAR('C', GETVAR('C') + 1)\r\n";
      text += "ELSE\r\n";
      text += "  SETVAR('C', GETVAR('C') - " + n + ");\r\n";
      text += "ENDIF\r\n";
      text += "SETVAR('D', GETVAR('A') - GETVAR('C'))\r\n";
      text += "// end of block\r\n";
      p.lua += "-- block " + std::to_string(i) + "\n";
      p.lua += "setvar('A', getvar('A') + " + n + ")\n";
      p.lua += "setvar('B', getvar('B') + getvar('A') - 2)\n";
      p.lua += "if getvar('A') * 3 > getvar('B') then\n";
      p.lua += "  setvar('C', getvar('C') + 1)\n";
      p.lua += "else\n";
      p.lua += "  setvar('C', getvar('C') - " + n + ")\n";
      p.lua += "end\n";
      p.lua += "setvar('D', getvar('A') - getvar('C'))\n";
      p.lua += "-- end of block\n";
    }
    p.script.SetText(text);
    p.lines = p.script.Count();
    return true;
  }();
  (void)built;
  return p;
}

void ResetVariables() {
  FreeScriptVariables();
  for (const char* name : {"A", "B", "C", "D"}) SetScriptVariable(name, TBREvValue::Integer(0));
}

// The final values, as text, for comparing the two runs.
std::string FinalValues() {
  std::string text;
  for (const auto& [name, value] : ScriptVariableList()) text += name + "=" + ValueToText(value) + ";";
  return text;
}

// Lua's access to the script variables.
int LuaSetVar(lua_State* L) {
  const char* name = luaL_checkstring(L, 1);
  TBREvValue v;
  if (lua_isinteger(L, 2))
    v.SetInteger(static_cast<std::int32_t>(lua_tointeger(L, 2)));
  else if (lua_isnumber(L, 2))
    v.SetFloat(lua_tonumber(L, 2));
  else if (lua_isboolean(L, 2))
    v.SetBoolean(lua_toboolean(L, 2));
  else
    v.SetString(luaL_checkstring(L, 2));
  SetScriptVariable(name, v);
  return 0;
}

int LuaGetVar(lua_State* L) {
  TBREvValue v;
  if (!FindScriptVariable(luaL_checkstring(L, 1), &v)) return luaL_error(L, "no variable");
  switch (v.Kind) {
    case evkInteger: lua_pushinteger(L, v.AsInteger()); break;
    case evkFloat: lua_pushnumber(L, v.AsFloat()); break;
    case evkBoolean: lua_pushboolean(L, v.AsBoolean()); break;
    default: lua_pushlstring(L, v.AsString().data(), v.AsString().size()); break;
  }
  return 1;
}

std::string LuaFinal;
std::string ScriptFinal;

void BM_ScriptInterpreter(benchmark::State& state) {
  RegisterDesignerFunctions();
  const TPrograms& p = Programs();
  for (auto _ : state) {
    state.PauseTiming();
    ResetVariables();
    state.ResumeTiming();
    TBREvValue result;
    try {
      RunScript(p.script, 0, nullptr, result);
    } catch (const std::exception& e) {
      state.SkipWithError(e.what());
      return;
    }
  }
  ScriptFinal = FinalValues();
  if (!LuaFinal.empty() && ScriptFinal != LuaFinal) state.SkipWithError(("values differ: " + ScriptFinal).c_str());
  if (ScriptFinal.find("A=") == std::string::npos) state.SkipWithError("no values");
  state.SetItemsProcessed(state.iterations() * p.lines);
  state.counters["statements"] = p.lines;
}

void BM_Lua(benchmark::State& state) {
  const TPrograms& p = Programs();
  lua_State* L = luaL_newstate();
  lua_register(L, "setvar", LuaSetVar);
  lua_register(L, "getvar", LuaGetVar);
  for (auto _ : state) {
    state.PauseTiming();
    ResetVariables();
    state.ResumeTiming();
    if (luaL_loadbuffer(L, p.lua.data(), p.lua.size(), "script") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK) {
      state.SkipWithError(lua_tostring(L, -1));
      lua_close(L);
      return;
    }
  }
  lua_close(L);
  LuaFinal = FinalValues();
  if (!ScriptFinal.empty() && ScriptFinal != LuaFinal) state.SkipWithError(("values differ: " + LuaFinal).c_str());
  state.SetItemsProcessed(state.iterations() * p.lines);
}

BENCHMARK(BM_ScriptInterpreter)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(2));
BENCHMARK(BM_Lua)->Unit(benchmark::kMillisecond)->MinTime(bench_short::MinTime(2));

}  // namespace

// 100,000 distinct script variables set, updated and read, as a print
// whose script names a variable per record does; every value must come
// back. (A search of the whole list per access made this quadratic.)
void BM_ManyScriptVariables(benchmark::State& state) {
  constexpr int kVariables = 100000;
  std::vector<std::string> names;
  for (int i = 0; i < kVariables; ++i) names.push_back("Record" + std::to_string(i));
  for (auto _ : state) {
    FreeScriptVariables();
    for (int i = 0; i < kVariables; ++i) SetScriptVariable(names[i], TBREvValue::Integer(i));
    for (int i = 0; i < kVariables; ++i) SetScriptVariable(names[i], TBREvValue::Integer(i * 2));
    TBREvValue v;
    for (int i = 0; i < kVariables; ++i)
      if (!FindScriptVariable(names[i], &v) || v.AsInteger() != i * 2) {
        state.SkipWithError(("wrong value for " + names[i]).c_str());
        return;
      }
  }
  const auto list = ScriptVariableList();
  if (list.size() != kVariables || list.front().first != "RECORD0" || list.back().first != "RECORD99999")
    state.SkipWithError("the list lost its order");
  state.SetItemsProcessed(state.iterations() * 3 * kVariables);
}
BENCHMARK(BM_ManyScriptVariables)->Unit(benchmark::kMillisecond)->Apply(bench_short::Once);

BENCHMARK_MAIN();
