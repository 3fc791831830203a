#pragma once
// A script with the base vocabulary plus what the query vocabulary would
// add for a test: the parameter word ":" and a few outside variables, kept
// in an extra book the way record fields are.

#include <cstdint>
#include <memory>
#include <string>

#include "database/expression/arithmetic_vocabulary.h"

namespace expr_test {

struct ScriptEnv {
  TCustomScript script;
  TScriptBook fromBook{&script};
  database::TScriptParams params;
  std::int32_t ix = 5;
  std::int32_t izero = 0;
  double dx = 2.5;
  double dt = 36526.0;  // 2000-01-01
  std::string sx = "Miller";

  ScriptEnv() {
    TScriptWords* g = fromBook.AddGroup("FROM_FIELDS");
    script.AddVariable("ix", g, database::rtINTEGER, &ix);
    script.AddVariable("izero", g, database::rtINTEGER, &izero);
    script.AddVariable("dx", g, database::rtDOUBLE, &dx);
    script.AddVariable("dt", g, database::rtDATETIME, &dt);
    script.AddVariable("sx", g, database::rtPCHAR, &sx);
    // A variable named like a function of the main book.
    script.AddVariable("Date", g, database::rtINTEGER, &ix);
    g->AddWord(":", std::make_unique<TParamWord>(g, params));
    script.AddExtraBook("FROM", &fromBook);
  }

  std::unique_ptr<TvNode> Compile(const std::string& text, std::uint16_t* type = nullptr,
                                  std::uint16_t requested = database::rtNULL) {
    const std::uint16_t t = script.Compile(text, requested);
    if (type) *type = t;
    return script.TakeResult();
  }

  void SetParam(const std::string& name, const Variant& v) { params.at(name)->SetValue(v); }
};

}  // namespace expr_test
