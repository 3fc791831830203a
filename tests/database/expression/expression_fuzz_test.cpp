// Malformed and random texts: every one either compiles or raises one of
// the language's own errors; nothing crashes or escapes as another
// exception. Well-typed random expressions are evaluated once more with
// extreme variable values, so that every node class meets them (under
// UndefinedBehaviorSanitizer). The suite runs a few thousand cases with a
// fixed seed; set EXPR_FUZZ_CASES for a longer run (under the sanitizers).

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/database/expression/expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

// The entries mix operators, names, literals at numeric limits, unpaired quotes and comment marks,
// and bytes outside ASCII. The last entry is a string whose first character is already NUL, so as
// a C string it looks empty. RandomText recognises it by that and adds one real NUL byte.
const char* const kFragments[] = {
    "(", ")", ",", ".", "+", "-", "*", "/", "mod", "and", "or", "not", "=", "<>", "<", ">=", "like", "ix", "dx",
    "sx", "dt", "izero", ":p", ":q", ":", "1", "0", "2.5", "1e308", "2147483648", "99999999999999999999",
    "'a'", "'%b_'", "'\\#L'", "Copy", "Upper", "IIF", "Date", "Time", "Round", "Trunc", "Frac", "ToInt", "ToStr",
    "ToFloat", "ToBoolean", "ToDateTime", "ExtractDay", "DateToLastDay", "Min", "Max", "true", "false", "null",
    "pi", "__force_rtINTEGER__", "__force_rtPCHAR__", "/*", "*/", "//", "'", "\"", "\\", "\xE4", "`", "@", "::",
    "[", "]", "{", "}", ";", "\n", "\0",
};

// A random well-typed expression of the given type ('I' integer, 'D'
// double, 'B' Boolean, 'S' string, 'T' date-time, 'L' 64-bit), so that the
// evaluation of every node class meets extreme operands.
std::string Typed(std::mt19937& rng, char type, int depth) {
  // Every choice of text is drawn from the caller's generator, so one seed drives the whole run.
  // The list must not be empty, since its size is the divisor of the remainder.
  const auto pick = [&rng](std::initializer_list<const char*> items) {
    return std::string(items.begin()[rng() % items.size()]);
  };
  // Each nested operand gets one level less. That bounds the recursion, because at depth 0 the
  // leaf test below is true and every type then returns a fixed text.
  const auto sub = [&](char t) { return Typed(rng, t, depth - 1); };
  // Above depth 0 about one node in four is cut short, so shallow and deep trees both occur. At
  // depth 0 the left side decides alone and no number is drawn.
  const bool leaf = depth <= 0 || rng() % 4 == 0;
  switch (type) {
    case 'I':
      if (leaf) return pick({"0", "1", "7", "2147483647", "ix", "izero", ":i"});
      switch (rng() % 9) {
        case 0: return "-" + sub('I');
        case 1: return "(" + sub('I') + pick({" + ", " - ", " * ", " / ", " mod "}) + sub('I') + ")";
        case 2: return pick({"Min(", "Max("}) + sub('I') + ", " + sub('I') + ")";
        case 3: return pick({"Round(", "Trunc(", "ToInt("}) + sub('D') + ")";
        case 4: return "ToInt(" + sub('S') + ")";
        case 5: return pick({"ExtractDay(", "ExtractMonth(", "ExtractYear(", "DayOfWeek(", "LastDayOfMonth("}) +
                       sub('T') + ")";
        case 6: return "IIF(" + sub('B') + ", " + sub('I') + ", " + sub('I') + ")";
        // Cases 7 and 8 land here and go one level down without adding a node, which makes integer
        // trees a little shallower than the depth suggests.
        default: return sub('I');
      }
    case 'D':
      // "ix" is an integer variable among the doubles, so a tree that picks it also needs the
      // implicit INTEGER to DOUBLE conversion.
      if (leaf) return pick({"2.5", "0.0", "1e308", "-1e-300", "dx", "pi", "ix", ":d"});
      switch (rng() % 7) {
        case 0: return "-" + sub('D');
        case 1: return "(" + sub('D') + pick({" + ", " - ", " * ", " / "}) + sub('D') + ")";
        case 2: return pick({"Min(", "Max("}) + sub('D') + ", " + sub('D') + ")";
        case 3: return "Frac(" + sub('D') + ")";
        case 4: return "Round(" + sub('D') + ", " + sub('I') + ")";
        case 5: return "ToFloat(" + sub('S') + ")";
        default: return "IIF(" + sub('B') + ", " + sub('D') + ", " + sub('D') + ")";
      }
    case 'B':
      if (leaf) return pick({"true", "false", ":b"});
      switch (rng() % 6) {
        case 0: return "(" + sub('I') + pick({" < ", " = ", " >= "}) + sub('I') + ")";
        case 1: return "(" + sub('D') + pick({" <= ", " <> ", " > "}) + sub('D') + ")";
        case 2: return "(" + sub('S') + pick({" < ", " = ", " like "}) + sub('S') + ")";
        case 3: return "(" + sub('L') + pick({" < ", " = ", " >= "}) + sub('L') + ")";
        case 4: return "(" + sub('B') + pick({" and ", " or "}) + sub('B') + ")";
        default: return "not " + sub('B');
      }
    case 'S':
      if (leaf) return pick({"'abc'", "''", "'%a_'", "'12'", "sx", ":s"});
      switch (rng() % 5) {
        case 0: return "(" + sub('S') + " + " + sub('S') + ")";
        case 1: return "Copy(" + sub('S') + ", " + sub('I') + ", " + sub('I') + ")";
        case 2: return "Upper(" + sub('S') + ")";
        // Here pick chooses a type letter instead of program text. Its first character becomes the
        // type of the operand, so ToStr meets integers, doubles and date-times.
        case 3: return "ToStr(" + sub(pick({"I", "D", "T"})[0]) + ")";
        default: return "IIF(" + sub('B') + ", " + sub('S') + ", " + sub('S') + ")";
      }
    case 'T':
      if (leaf) return pick({"dt", "Date(2000, 2, 29)", "ToDateTime(:t)"});
      switch (rng() % 5) {
        case 0: return "Date(" + sub('I') + ", " + sub('I') + ", " + sub('I') + ")";
        case 1: return "Time(" + sub('I') + ", " + sub('I') + ", " + sub('I') + ", " + sub('I') + ")";
        case 2: return "(" + sub('T') + pick({" + ", " - "}) + sub('D') + ")";
        case 3: return "DateToFixedDay(" + sub('T') + ", " + sub('I') + ")";
        default: return "DateToLastDay(" + sub('T') + ")";
      }
    default:  // 'L'
      // Only the 64-bit comparison under 'B' asks for this type. The two large literals exceed the
      // 32-bit range, while "ix" and the integer subtrees must be widened before they can be
      // compared with them.
      return leaf ? pick({"2147483648", "9223372036854775807", "ix"}) : sub('I');
  }
}

std::string RandomText(std::mt19937& rng) {
  std::string text;
  switch (rng() % 4) {
    case 3:
      // The five letters leave out 'L', which therefore occurs only as an operand and never as the
      // root of a text.
      return Typed(rng, "IDBST"[rng() % 5], 4);
    case 0: {  // token soup
      const int n = 1 + static_cast<int>(rng() % 12);
      for (int i = 0; i < n; ++i) {
        const char* f = kFragments[rng() % std::size(kFragments)];
        // Building a string from a C string stops at the first NUL, so the NUL entry would add
        // nothing. It is appended as a single character instead.
        text += (*f ? std::string(f) : std::string(1, '\0'));
        if (rng() % 2) text += ' ';
      }
      break;
    }
    case 1: {  // random bytes
      // The length runs from 0 to 23, so the empty text is among the cases.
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
      // An erase can remove the last byte. The loop then ends early, because the position below is
      // a remainder by the text's size, which must not be zero.
      for (int e = 0; e < edits && !text.empty(); ++e) {
        const std::size_t pos = rng() % text.size();
        switch (rng() % 3) {
          case 0:
            text.erase(pos, 1);
            break;
          case 1:
            // The literal holds 13 characters, counting the escaped backslash as one. The divisor
            // has to follow any change to it, or the terminating NUL could be picked or later
            // characters missed.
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
  // A setting that atoi reads as 0 runs no case at all, and the closing expectations then fail,
  // because 0 is not greater than 0.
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
  int evaluated = 0;
  int evaluatedTwice = 0;
  for (int i = 0; i < cases; ++i) {
    const std::string text = RandomText(rng);
    // A new environment for each text keeps variables and parameters of one case from reaching the
    // next.
    ScriptEnv env;
    try {
      auto root = env.Compile(text);
      ASSERT_NE(root, nullptr) << text;
      ++compiled;
      // Parameters get 0 to 4. One whose type refuses an integer raises here, and the inner
      // handler skips it so that the evaluation still takes place. These draws use the same
      // generator as the texts, so a change in which texts compile also changes the later cases.
      for (auto& [name, param] : env.params) {
        try {
          param->SetValue(Variant(static_cast<int>(rng() % 5)));
        } catch (const Exception&) {
        }
      }
      // This counts attempts, as it is raised before the evaluation, whereas evaluatedTwice is
      // raised only after both evaluations have returned.
      ++evaluated;
      EvaluateToVariant(*root);
      // Extreme values of the variables for a second evaluation.
      const std::int32_t ints[] = {INT_MIN, INT_MAX, 0, -1, static_cast<std::int32_t>(rng())};
      // The list covers both zeros, values near the overflow limit, NaN, infinity, a number below
      // the 32-bit integer range (-2.5e9) and a subnormal one (1e-310).
      const double doubles[] = {0.0, -0.0, 1e308, -1e308, std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::infinity(), -2.5e9, 1e-310};
      // The tree reads the variables when it is evaluated, so assigning them here changes the
      // second result without compiling again.
      env.ix = ints[rng() % std::size(ints)];
      env.izero = ints[rng() % std::size(ints)];
      env.dx = doubles[rng() % std::size(doubles)];
      env.dt = doubles[rng() % std::size(doubles)];
      // The text combines both LIKE wildcards, a backslash and a byte above 127. The other half of
      // the draws gives the empty string.
      env.sx = rng() % 2 ? std::string("%\\_\xE4") : std::string();
      EvaluateToVariant(*root);
      ++evaluatedTwice;
    } catch (const Exception& e) {
      ++seen[e.ClassName()];
      EXPECT_TRUE(allowed.count(e.ClassName())) << e.ClassName() << ": " << e.Message() << " for " << text;
      // The plain base class is accepted for one message only. Without this check any error raised
      // as a bare Exception would pass.
      if (std::string(e.ClassName()) == "Exception") {
        EXPECT_NE(e.Message().find("Types for Param"), std::string::npos) << e.Message();
      }
    } catch (const std::exception& e) {
      // Only exceptions outside the language's own hierarchy arrive here. The failure is not
      // fatal, so the loop goes on with the next text.
      ADD_FAILURE() << "foreign exception " << e.what() << " for " << text;
    }
  }
  for (const auto& [cls, n] : seen) std::printf("  %s: %d\n", cls.c_str(), n);
  std::printf("  compiled: %d of %d, evaluated %d, twice %d\n", compiled, cases, evaluated, evaluatedTwice);
  // The run must reach both sides, or it tests nothing.
  EXPECT_GT(compiled, cases / 40);
  EXPECT_GT(seen["EParserException"], cases / 4);
  // With the default 3000 cases this asks for more than 150 double evaluations, and the line above
  // for more than 750 parser errors. Each double evaluation is also a compiled text, so this bound
  // is stricter than the one on compiled.
  EXPECT_GT(evaluatedTwice, cases / 20);
}

}  // namespace
