// Malformed and random texts: every one either compiles or raises one of
// the language's own errors; nothing crashes or escapes as another
// exception. The suite runs a few thousand cases with a fixed seed; set
// EXPR_FUZZ_CASES for a longer run (under the sanitizers).

#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

const char* const kFragments[] = {
    "(", ")", ",", ".", "+", "-", "*", "/", "mod", "and", "or", "not", "=", "<>", "<", ">=", "like", "ix", "dx",
    "sx", "dt", "izero", ":p", ":q", ":", "1", "0", "2.5", "1e308", "2147483648", "99999999999999999999",
    "'a'", "'%b_'", "'\\#L'", "Copy", "Upper", "IIF", "Date", "Time", "Round", "Trunc", "Frac", "ToInt", "ToStr",
    "ToFloat", "ToBoolean", "ToDateTime", "ExtractDay", "DateToLastDay", "Min", "Max", "true", "false", "null",
    "pi", "__force_rtINTEGER__", "__force_rtPCHAR__", "/*", "*/", "//", "'", "\"", "\\", "\xE4", "`", "@", "::",
    "[", "]", "{", "}", ";", "\n", "\0",
};

std::string RandomText(std::mt19937& rng) {
  std::string text;
  switch (rng() % 3) {
    case 0: {  // token soup
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) {
        const char* f = kFragments[rng() % std::size(kFragments)];
        text += (*f ? std::string(f) : std::string(1, '\0'));
        if (rng() % 2) text += ' ';
      }
      break;
    }
    case 1: {  // random bytes
      const int n = static_cast<int>(rng() % 24);
      for (int i = 0; i < n; ++i) text += static_cast<char>(rng() % 256);
      break;
    }
    default: {  // a valid expression with a few bytes changed
      static const char* const valid[] = {
          "IIF(ix > 0, Copy(sx, 1, 3) + 'x', Upper(sx))", "Round(dx * 2.5, 1) + ToFloat(ToStr(ix))",
          "ExtractMonth(DateToLastDay(Date(2000, ix, 1))) = 1 and not (dx < 0)",
          "sx like 'M%' or :p > 3", "Max(ix, 7) mod (izero + 1) - -ix", "'a\\'b' 'c' + ToStr(Time(1, 2, 3, 4))"};
      text = valid[rng() % std::size(valid)];
      const int edits = 1 + static_cast<int>(rng() % 3);
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t pos = rng() % text.size();
        switch (rng() % 3) {
          case 0:
            text.erase(pos, 1);
            break;
          case 1:
            text.insert(pos, 1, "()',.+-*/%_\\:"[rng() % 13]);
            break;
          default:
            text[pos] = static_cast<char>(rng() % 256);
        }
      }
    }
  }
  return text;
}

TEST(ExpressionFuzz, MalformedTextsRaiseTheLanguagesErrors) {
  int cases = 3000;
  if (const char* env = std::getenv("EXPR_FUZZ_CASES")) cases = std::atoi(env);
  // The errors a text may legitimately end in: the parser's, the arithmetic
  // and conversion errors of folding or evaluating, and the parameter
  // errors of the vocabulary.
  const std::set<std::string> allowed = {"EParserException", "EDivByZero",   "EZeroDivide",     "EInvalidOp",
                                         "EOverflow",        "ERangeError",  "EConvertError",   "EVariantError",
                                         "EAssertionFailed", "Exception"};
  std::mt19937 rng(20261212);
  std::map<std::string, int> seen;
  int compiled = 0;
  for (int i = 0; i < cases; ++i) {
    const std::string text = RandomText(rng);
    ScriptEnv env;
    try {
      auto root = env.Compile(text);
      ASSERT_NE(root, nullptr) << text;
      ++compiled;
      for (auto& [name, param] : env.params) {
        try {
          param->SetValue(Variant(static_cast<int>(rng() % 5)));
        } catch (const Exception&) {
        }
      }
      EvaluateToVariant(*root);
      env.ix = static_cast<std::int32_t>(rng());
      env.dx = -env.dx * 1e300;
      EvaluateToVariant(*root);
    } catch (const Exception& e) {
      ++seen[e.ClassName()];
      EXPECT_TRUE(allowed.count(e.ClassName())) << e.ClassName() << ": " << e.Message() << " for " << text;
      if (std::string(e.ClassName()) == "Exception") {
        EXPECT_NE(e.Message().find("Types for Param"), std::string::npos) << e.Message();
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << "foreign exception " << e.what() << " for " << text;
    }
  }
  for (const auto& [cls, n] : seen) std::printf("  %s: %d\n", cls.c_str(), n);
  std::printf("  compiled: %d of %d\n", compiled, cases);
  // The run must reach both sides, or it tests nothing.
  EXPECT_GT(compiled, cases / 40);
  EXPECT_GT(seen["EParserException"], cases / 4);
}

}  // namespace
