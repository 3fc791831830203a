// Expression texts compiled and evaluated end to end: every operator and
// type combination of the base vocabulary, overload choice, conversions,
// variables, functions and the exact error messages.

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/database/expression/expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

// Pairs an expression with the type its compile must report and the value its evaluation must
// give. Both are needed, because an equal number may come from the wrong overload: Min(2.5, 1)
// must be the DOUBLE 1.0, not the INTEGER 1.
struct EvalCase {
  const char* text;
  // The type of the whole expression, not of its operands: 1 = 1.0 compares two numbers but is
  // rtBOOLEAN.
  std::uint16_t type;
  Variant expected;
};

// The rows lean on variables of ScriptEnv whose values show in the results: ix is 5, izero 0, dx
// 2.5, sx "Miller" and dt 1 January 2000, which is day 36526. Changing one of them shifts expected
// values here and in the tables below. INTEGER arithmetic is 32 bits wide and wraps: 2147483647
// squared is 2^62 - 2^32 + 1, whose low 32 bits leave 1. Division truncates towards zero, so -7 /
// 2 is -3, and mod takes the sign of the dividend: -7 mod 3 is -1, while ix mod -3 is 2.
const std::vector<EvalCase>& EvalCases() {
  // Round with one argument sends halves to the even neighbour (2.5 gives 2, 3.5 gives 4); with a
  // digit count the halves here go up (2.5 gives 3.0). Minus is an operator and not part of the
  // literal, so -2147483648 starts from a literal already beyond 32 bits and ends as DOUBLE. A
  // date on the left keeps DATETIME (dt - dx), a number on the left gives DOUBLE (1 + dt).
  // DayOfWeek counts from Monday as 0, so Sunday, 2 January 2000, is 6. Time(12, 30, 0, 0) is
  // 45000000 of a day's 86400000 milliseconds.
  static const std::vector<EvalCase> cases = {
      // Integer arithmetic: precedence, associativity, truncation, wrap.
      {"1 + 2 * 3", rtINTEGER, 7},
      {"(1 + 2) * 3", rtINTEGER, 9},
      {"10 - 4 - 3", rtINTEGER, 3},
      {"ix - 3 - 1", rtINTEGER, 1},
      {"7 / 2", rtINTEGER, 3},
      {"-7 / 2", rtINTEGER, -3},
      {"7 mod 3", rtINTEGER, 1},
      {"-7 mod 3", rtINTEGER, -1},
      {"2147483647 + 1", rtINTEGER, INT_MIN},
      {"-ix * 2", rtINTEGER, -10},
      {"Min(3, 5)", rtINTEGER, 3},
      {"Max(3, 5)", rtINTEGER, 5},
      {"Max(ix, 7) + Min(ix, 7)", rtINTEGER, 12},
      // Double arithmetic and the INTEGER -> DOUBLE conversion.
      {"7.0 / 2", rtDOUBLE, 3.5},
      {"1 / 2.0", rtDOUBLE, 0.5},
      {"ix / 2.0", rtDOUBLE, 2.5},
      {"1.5e3", rtDOUBLE, 1500.0},
      {"2.5E-1 + 1", rtDOUBLE, 1.25},
      {"pi", rtDOUBLE, 3.141592653589793},
      {"-dx", rtDOUBLE, -2.5},
      {"dx * 2", rtDOUBLE, 5.0},
      {"dx - 0.5", rtDOUBLE, 2.0},
      {"- -1", rtINTEGER, 1},
      {"1 + - 2", rtINTEGER, -1},
      {"-ix mod 3", rtINTEGER, -2},
      {"ix mod -3", rtINTEGER, 2},
      {"2147483647 * 2147483647", rtINTEGER, 1},
      {"((1) + (2)) * 3", rtINTEGER, 9},
      {"pi * 2", rtDOUBLE, 6.283185307179586},
      {"Min(2.5, 1)", rtDOUBLE, 1.0},
      {"Max(1, 2.5)", rtDOUBLE, 2.5},
      // Literal sizes: INT64 beyond 32 bits, DOUBLE beyond 63 and 64 bits.
      {"2147483647", rtINTEGER, 2147483647},
      {"2147483648", rtINT64, ObjectIDToVariant(2147483648LL)},
      {"2147483648 + 1", rtDOUBLE, 2147483649.0},
      {"9223372036854775808", rtDOUBLE, 9223372036854775808.0},
      {"18446744073709551616", rtDOUBLE, 18446744073709551616.0},
      // Digits that would wrap in 64 bits (2^64 - 1, 2^64 + 1, 2^65) are read as floats.
      {"18446744073709551615", rtDOUBLE, 18446744073709551616.0},
      {"18446744073709551617", rtDOUBLE, 18446744073709551616.0},
      {"36893488147419103232 / 2", rtDOUBLE, 18446744073709551616.0},
      {"9223372036854775807 = 9223372036854775807", rtBOOLEAN, true},
      {"-2147483648", rtDOUBLE, -2147483648.0},
      {"123456789012345678901234567890", rtDOUBLE, 123456789012345678901234567890.0},
      // Rounding.
      {"Round(2.5)", rtINTEGER, 2},
      {"Round(3.5)", rtINTEGER, 4},
      {"Round(-2.5)", rtINTEGER, -2},
      {"Round(ix)", rtINTEGER, 5},
      {"Round(2.5, 0)", rtDOUBLE, 3.0},
      {"Round(1.25, 1)", rtDOUBLE, 1.3},
      {"Trunc(-2.7)", rtINTEGER, -2},
      {"Trunc(dx)", rtINTEGER, 2},
      {"Frac(2.75)", rtDOUBLE, 0.75},
      {"Frac(-2.75)", rtDOUBLE, -0.75},
      {"Round(1234.5678, -2)", rtDOUBLE, 1200.0},
      {"Round(1e305, 8)", rtDOUBLE, 1e305},
      {"Trunc(-2147483648.9)", rtINTEGER, INT_MIN},
      // Comparisons of every type pair.
      {"1 < 2", rtBOOLEAN, true},
      {"2 <= 2", rtBOOLEAN, true},
      {"3 <> 3", rtBOOLEAN, false},
      {"3 >= 4", rtBOOLEAN, false},
      {"ix > 3", rtBOOLEAN, true},
      {"1 = 1.0", rtBOOLEAN, true},
      {"dx < ix", rtBOOLEAN, true},
      {"'a' < 'B'", rtBOOLEAN, true},
      {"'B' < 'a'", rtBOOLEAN, false},
      {"'abc' = 'abc'", rtBOOLEAN, true},
      {"'abc' <> 'abd'", rtBOOLEAN, true},
      {"'abc' >= 'abd'", rtBOOLEAN, false},
      {"sx = 'Miller'", rtBOOLEAN, true},
      {"sx <> '\xE4'", rtBOOLEAN, true},
      {"2147483648 > 2147483647", rtBOOLEAN, true},
      {"5000000000 > 5000000000", rtBOOLEAN, false},
      {"5000000000 >= 5000000000", rtBOOLEAN, true},
      {"5000000000 <> 5000000001", rtBOOLEAN, true},
      {"dt = Date(2000, 1, 1)", rtBOOLEAN, true},
      {"ix = 5", rtBOOLEAN, true},
      {"5000000000 = 5000000000", rtBOOLEAN, true},
      {"dx <> 2.5", rtBOOLEAN, false},
      {"5000000000 < 5000000001", rtBOOLEAN, true},
      {"dx > 2.0", rtBOOLEAN, true},
      {"'b' > 'a'", rtBOOLEAN, true},
      {"2.5 <= dx", rtBOOLEAN, true},
      {"'a' <= 'a'", rtBOOLEAN, true},
      {"5000000000 <= 4000000000", rtBOOLEAN, false},
      {"dx >= 3.0", rtBOOLEAN, false},
      // Boolean connectives; words ignore case.
      {"not (1 = 2)", rtBOOLEAN, true},
      {"1 < 2 and 2 < 3", rtBOOLEAN, true},
      {"1 > 2 or 2 < 3", rtBOOLEAN, true},
      {"true and false", rtBOOLEAN, false},
      {"TRUE AND NOT FALSE", rtBOOLEAN, true},
      {"ix > 1 and ix < 10 and sx <> ''", rtBOOLEAN, true},
      {"ix < 1 or sx = 'x'", rtBOOLEAN, false},
      {"not not true", rtBOOLEAN, true},
      {"not true and false", rtBOOLEAN, false},
      // Only the evaluation order decides whether the second operand runs.
      {"ix = 5 or 1 / izero = 1", rtBOOLEAN, true},
      {"ix = 4 and 1 / izero = 1", rtBOOLEAN, false},
      // Strings: literals, escapes, functions, LIKE, member calls.
      {"'ab' + 'cd'", rtPCHAR, "abcd"},
      {"'ab' 'cd'", rtPCHAR, "abcd"},
      {"'it''s'", rtPCHAR, "its"},
      {"\"say 'hi'\"", rtPCHAR, "say 'hi'"},
      {"'a\\'b'", rtPCHAR, "a'b"},
      {"'a\\#Lb\\#tc'", rtPCHAR, "a\nb\tc"},
      {"'a\\#Nb\\#cd'", rtPCHAR, "a\r\nb\rd"},
      {"'x\\##'", rtPCHAR, "x\\#"},
      {"'x\\#y'", rtPCHAR, "x\\#y"},
      {"'a\\qb'", rtPCHAR, "a\\qb"},
      {"'line\\\nnext'", rtPCHAR, "linenext"},
      {"Copy('abcdef', 2, 3)", rtPCHAR, "bcd"},
      {"Copy('abc', 0, 2)", rtPCHAR, "ab"},
      {"Copy('abc', 5, 1)", rtPCHAR, ""},
      {"Copy('abc', 2, -1)", rtPCHAR, ""},
      {"Copy('abc', 2, 2147483647)", rtPCHAR, "bc"},
      {"Upper('abc\xE4')", rtPCHAR, "ABC\xC4"},
      {"upper(sx)", rtPCHAR, "MILLER"},
      {"'abc' like 'a%'", rtBOOLEAN, true},
      {"'abc' like 'a_c'", rtBOOLEAN, true},
      {"'abc' like '%d'", rtBOOLEAN, false},
      {"sx like 'M%'", rtBOOLEAN, true},
      {"sx like 'Miller'", rtBOOLEAN, true},
      {"'ab%' like 'ab\\%'", rtBOOLEAN, true},
      {"'abX' like 'ab\\%'", rtBOOLEAN, false},
      {"'abc'.Upper", rtPCHAR, "ABC"},
      {"'abcdef'.Copy(2, 3)", rtPCHAR, "bcd"},
      {"sx.Upper + '!'", rtPCHAR, "MILLER!"},
      {"'abc'.Copy(2, 1).Upper", rtPCHAR, "B"},
      {"(1 + 2).ToStr", rtPCHAR, "3"},
      {"ix.ToStr + 'a'", rtPCHAR, "5a"},
      {"Copy('abc', 2147483647, 2147483647)", rtPCHAR, ""},
      {"Copy(sx, 2, ix)", rtPCHAR, "iller"},
      {"'' like ''", rtBOOLEAN, true},
      {"'a' like 'A'", rtBOOLEAN, false},
      {"'a_b' like 'a\\_b'", rtBOOLEAN, true},
      {"'axb' like 'a\\_b'", rtBOOLEAN, false},
      // Casts.
      {"ToStr(42)", rtPCHAR, "42"},
      {"ToStr(1.5)", rtPCHAR, "1,5"},
      {"ToStr('x')", rtPCHAR, "x"},
      {"ToStr(ix) + sx", rtPCHAR, "5Miller"},
      {"ToInt('12') + 1", rtINTEGER, 13},
      {"ToInt(2.5)", rtINTEGER, 2},
      {"ToFloat('1,5') * 2", rtDOUBLE, 3.0},
      {"ToDouble(dx)", rtDOUBLE, 2.5},
      {"ToBoolean(1)", rtBOOLEAN, true},
      {"ToBoolean('False')", rtBOOLEAN, false},
      {"ToDateTime(1)", rtDATETIME, 1.0},
      {"ToStr(Date(2000, 1, 1))", rtPCHAR, "36526"},
      {"ToInt(ix)", rtINTEGER, 5},
      {"ToDouble('2,5')", rtDOUBLE, 2.5},
      {"ToBoolean(true)", rtBOOLEAN, true},
      {"ToDateTime(dt)", rtDATETIME, 36526.0},
      {"ToDateTime(1.5)", rtDATETIME, 1.5},
      {"ToDateTime('2,5')", rtDATETIME, 2.5},
      {"ToFloat(dx)", rtDOUBLE, 2.5},
      {"ToBoolean(0)", rtBOOLEAN, false},
      {"ToInt(' 12 ')", rtINTEGER, 12},
      // Dates.
      {"ExtractDay(Date(2000, 2, 29))", rtINTEGER, 29},
      {"LastDayOfMonth(Date(2000, 2, 10))", rtINTEGER, 29},
      {"LastDayOfMonth(Date(2001, 2, 10))", rtINTEGER, 28},
      {"DateToLastDay(Date(2001, 2, 15)) = Date(2001, 2, 28)", rtBOOLEAN, true},
      {"ExtractMonth(dt + 45)", rtINTEGER, 2},
      {"ExtractYear(dt)", rtINTEGER, 2000},
      {"DayOfWeek(Date(2024, 1, 1))", rtINTEGER, 0},
      {"DayOfWeek(Date(1899, 12, 30))", rtINTEGER, 5},
      {"Time(12, 30, 0, 0)", rtDATETIME, 45000000.0 / 86400000.0},
      {"Date(2000, 1, 1) + 1.5", rtDATETIME, 36527.5},
      {"Date(2000, 1, 2) - Date(2000, 1, 1)", rtDATETIME, 1.0},
      {"DateToFixedDay(Date(2000, 1, 31), 15)", rtDATETIME, 36540.0},
      {"-Date(2000, 1, 1)", rtDATETIME, -36526.0},
      {"DayOfWeek(Date(2000, 1, 2))", rtINTEGER, 6},
      {"Date(9999, 12, 31)", rtDATETIME, 2958465.0},
      {"ExtractYear(Date(1, 1, 1))", rtINTEGER, 1},
      {"dt - dx", rtDATETIME, 36523.5},
      {"dt + 1 > dt", rtBOOLEAN, true},
      {"1 + dt", rtDOUBLE, 36527.0},
      {"ix + dt", rtDOUBLE, 36531.0},
      // Choice: only the chosen branch is evaluated.
      {"IIF(1 < 2, 'yes', 'no')", rtPCHAR, "yes"},
      {"IIF(ix > 0, 1, 2.5)", rtDOUBLE, 1.0},
      {"IIF(ix < 0, 1, 2)", rtINTEGER, 2},
      {"IIF(ix > 0, 10 / ix, 10 / izero)", rtINTEGER, 2},
      {"IIF(ix > 0, 1.5, dt)", rtDOUBLE, 1.5},
      {"IIF(ix < 0, 'a', sx)", rtPCHAR, "Miller"},
      // Comments, type-forcing words, null.
      {"1 /* a /* nested */ comment */ + 2 // rest", rtINTEGER, 3},
      {"1 __force_rtINTEGER__", rtINTEGER, 1},
      {"ix __force_rtDOUBLE__", rtDOUBLE, 5.0},
      {"null", rtNULLVAR, Variant::Null()},
  };
  // Two kinds of text row are easy to misread. 'it''s' is two adjacent literals joined to "its",
  // not an escaped quote, just as 'ab' 'cd' gives "abcd"; a quote inside a literal needs the
  // backslash. Numbers in text use a decimal comma, so ToStr(1.5) is "1,5" and ToFloat('1,5') is
  // accepted, while '1.5' stands in the error table.
  return cases;
}

// A row that does not compile is recorded and skipped, and value mismatches are not fatal either,
// so one run can show several broken rows.
TEST(ExpressionEval, TableCompilesAndEvaluatesExactly) {
  for (const EvalCase& c : EvalCases()) {
    SCOPED_TRACE(c.text);
    // A new environment for each row keeps parameters and changed variables of one row from
    // reaching the next. It is declared before root, so the tree is destroyed first; variable
    // nodes read the environment's members when evaluated.
    ScriptEnv env;
    std::uint16_t type = 0;
    std::unique_ptr<TvNode> root;
    // Covers the compile alone. Constant operations are folded there, so a row such as 7 / 2 can
    // already raise at this point. An exception from the evaluation further down is not caught
    // here and ends the test.
    try {
      root = env.Compile(c.text, &type);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.ClassName() << ": " << e.Message();
      continue;
    }
    // Fatal, unlike the other checks, because root is dereferenced below.
    ASSERT_NE(root, nullptr);
    // Comparing names instead of codes lets a failure print readable types.
    EXPECT_EQ(env.script.TypeName(type), env.script.TypeName(c.type));
    const Variant v = EvaluateToVariant(*root);
    // EXPECT_TRUE with a hand-written message shows both values and the variant type. Null gets
    // its own branch on both sides, as the row "null" expects it.
    EXPECT_TRUE(v == c.expected) << "got " << (v.IsNull() ? "Null" : v.AsString()) << " ("
                                 << Variant::TypeName(v.Type()) << "), want "
                                 << (c.expected.IsNull() ? "Null" : c.expected.AsString());
    // A second evaluation gives the same value (nothing is consumed).
    EXPECT_TRUE(EvaluateToVariant(*root) == c.expected);
  }
}

// A parameter is a colon and a name, matched without regard to case: :Date is set through "date"
// and :pi through "PI". The colon also keeps these two from being read as the function Date and
// the constant pi.
struct ParamCase {
  const char* text;
  // One pair for each distinct parameter, not for each use: ToStr(:p) + ToStr(:p) has the single
  // pair p = "ab" and gives "abab". The test compares this count with the environment's.
  std::vector<std::pair<const char*, Variant>> values;
  // Settled before a value is known, so it follows from the text alone: :x * 2.5 is DOUBLE because
  // of the 2.5, although x is then set to the integer 2, and the result is 5.0.
  std::uint16_t type;
  Variant expected;
};

// A parameter takes the type of the place where it is used; its value is set
// after the compile and read at every evaluation.
const std::vector<ParamCase>& ParamCases() {
  // The other operand or the argument position settles the type: :i + 1 takes INTEGER from the 1
  // and gives 41 + 1 = 42, and Copy(:s, :i, 2) takes a string and an INTEGER from Copy, giving
  // "cd" from position 3 of "abcdef". Where nothing around it decides, as in -:n or in the
  // branches of IIF(:c, :a, :b), the rows expect INTEGER. In ToInt(:p) + :p both uses must agree
  // on one type; 21 + 21 gives 42.
  static const std::vector<ParamCase> cases = {
      {":i + 1", {{"i", 41}}, rtINTEGER, 42},
      {"-:n", {{"n", 5}}, rtINTEGER, -5},
      {":x * 2.5", {{"x", 2}}, rtDOUBLE, 5.0},
      {":d = 2.5", {{"d", 2.5}}, rtBOOLEAN, true},
      {":dt > Date(2000, 1, 1)", {{"dt", 36527.0}}, rtBOOLEAN, true},
      {"ToDateTime(:d) + 1", {{"d", 36526.0}}, rtDATETIME, 36527.0},
      {"Copy(:s, :i, 2)", {{"s", "abcdef"}, {"i", 3}}, rtPCHAR, "cd"},
      {"Upper(:s) = 'AB'", {{"s", "ab"}}, rtBOOLEAN, true},
      {":a like 'M%'", {{"a", "Miller"}}, rtBOOLEAN, true},
      {":b and ix > 1", {{"b", true}}, rtBOOLEAN, true},
      {"not :f", {{"f", false}}, rtBOOLEAN, true},
      {"IIF(:c, :a, :b)", {{"c", true}, {"a", 1}, {"b", 2}}, rtINTEGER, 1},
      {"IIF(:c, 'yes', :s)", {{"c", false}, {"s", "no"}}, rtPCHAR, "no"},
      // The choice decides at evaluation: the division by zero in the branch
      // not taken never runs (with constants, folding would run it).
      {"IIF(:flag, 1 / :zero, 2)", {{"flag", false}, {"zero", 0}}, rtINTEGER, 2},
      {":p or 1 / :zero = 1", {{"p", true}, {"zero", 0}}, rtBOOLEAN, true},
      {"ToInt(:p) + :p", {{"p", 21}}, rtINTEGER, 42},
      {"ToStr(:p) + ToStr(:p)", {{"p", "ab"}}, rtPCHAR, "abab"},
      {":Date + :pi", {{"date", 40}, {"PI", 2}}, rtINTEGER, 42},
  };
  return cases;
}

// The order is compile, set values, evaluate: the compile settles the parameter types, and the
// evaluation reads what was set in between.
TEST(ExpressionParams, TableCompilesAndEvaluatesExactly) {
  for (const ParamCase& c : ParamCases()) {
    SCOPED_TRACE(c.text);
    ScriptEnv env;
    std::uint16_t type = 0;
    std::unique_ptr<TvNode> root;
    // Setting the values is inside the try as well, so a refused value is reported with its class
    // and message and the loop goes on to the next row.
    try {
      root = env.Compile(c.text, &type);
      for (const auto& [name, value] : c.values) env.SetParam(name, value);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.ClassName() << ": " << e.Message();
      continue;
    }
    // Holds only if repeated uses and different spellings share one entry: ToInt(:p) + :p must
    // leave 1 parameter, and :Date + :pi set through "date" and "PI" must leave 2.
    EXPECT_EQ(env.params.size(), c.values.size());
    EXPECT_EQ(env.script.TypeName(type), env.script.TypeName(c.type));
    // Parameters are never folded away.
    EXPECT_FALSE(root->IsConstant());
    // A tree folded during the compile would have been computed before the values were set, so
    // this result also depends on the parameter nodes staying in the tree.
    const Variant v = EvaluateToVariant(*root);
    // Only the value received is guarded for Null, since no row of ParamCases expects Null.
    EXPECT_TRUE(v == c.expected) << "got " << (v.IsNull() ? "Null" : v.AsString()) << ", want "
                                 << c.expected.AsString();
  }
}

// A text that must fail, either in the compile or in the evaluation; the row does not say which. 1
// / 0 already raises while folding, whereas ix / izero compiles and raises only when evaluated.
struct ErrorCase {
  const char* text;
  // The exact class name, not a base class: the rows with mismatching parameter types expect plain
  // "Exception", and a derived class would fail them even though the handler catches it.
  const char* exceptionClass;
  // Compared as a whole, byte for byte, with umlauts as single bytes. Where the letter after \xFC
  // is a hexadecimal digit, as the b in "berlauf" or the f in "fung", the literal has to be split,
  // because a hex escape takes in as many such digits as follow. "Ung\xFCltig" needs no split,
  // since l is not one.
  std::string message;
};

// The "presented types" lists describe each operand by its node: a literal as type and value, such
// as INTEGER (1), a variable by its name alone, such as ix, and a computed operand by its operator
// or function, such as PCHAR function ToStr. Literal values print with the decimal comma, hence
// DOUBLE (2,5). The type in front of the operator does not follow the operands: 'x' + null is
// still reported as INTEGER operator +.
const std::vector<ErrorCase>& ErrorCases() {
  // Several rows pin how tightly things bind. not takes its operand before =, so not 1 = 2 fails
  // on not with INTEGER (1), while not (1 = 2) is valid. Comparisons group from the left, so 1 < 2
  // < 3 offers a BOOLEAN and an INTEGER to the second <. A member call binds before +, so 1 +
  // 2.ToStr adds an INTEGER and a string. Two minus signs without a blank form the single token
  // --, whereas - -1 in the value table is 1.
  static const std::vector<ErrorCase> cases = {
      // Arithmetic faults, raised while folding or while evaluating.
      {"1 / 0", "EDivByZero", "Division durch Null"},
      {"ix / izero", "EDivByZero", "Division durch Null"},
      {"ix mod izero", "EDivByZero", "Division durch Null"},
      {"IIF(ix > 0, 10 / izero, 1)", "EDivByZero", "Division durch Null"},
      {"1.0 / 0", "EZeroDivide", "Gleitkommadivision durch Null"},
      {"0.0 / 0", "EInvalidOp", "Ung\xFCltige Gleitkommaoperation"},
      {"1e308 * 10", "EOverflow", "Gleitkomma\xFC" "berlauf"},
      {"-1e308 - 1e308", "EOverflow", "Gleitkomma\xFC" "berlauf"},
      {"Trunc(3e9)", "ERangeError", "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      {"Round(-3e9)", "ERangeError", "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      {"Round(2147483647.5)", "ERangeError", "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      {"ToInt(3e9)", "ERangeError", "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      {"ToInt('3000000000')", "ERangeError", "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      {"ToInt(2147483648)", "ERangeError", "Fehler bei Bereichs\xFC" "berpr\xFC" "fung"},
      // Folding evaluates every subtree whose operands are constant when it is
      // built, the unchosen branch of IIF and the second operand of OR too;
      // the parameter table shows the same texts deciding at evaluation.
      {"IIF(false, 1 / 0, 2)", "EDivByZero", "Division durch Null"},
      {"1 = 1 or 1 / 0 = 1", "EDivByZero", "Division durch Null"},
      {"7 mod 0", "EDivByZero", "Division durch Null"},
      {"-0.0 / 0", "EInvalidOp", "Ung\xFCltige Gleitkommaoperation"},
      // The platform's variant reads text as a number through its float parser.
      {"ToInt('abc')", "EConvertError", "'abc' ist kein g\xFCltiger Gleitkommawert"},
      {"ToFloat('1.5')", "EConvertError", "'1.5' ist kein g\xFCltiger Gleitkommawert"},
      {"Date(2001, 2, 29)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"Time(24, 0, 0, 0)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Zeitkodierung"},
      {"ExtractDay(ToDateTime(1e10))", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"DateToFixedDay(Date(2001, 2, 1), 30)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"DateToFixedDay(dt, 0)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"Date(10000, 1, 1)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"Date(0, 1, 1)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"ExtractYear(Date(1, 1, 1) - 1)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"DayOfWeek(dt - 1e9)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"Time(0, 60, 0, 0)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Zeitkodierung"},
      {"ToBoolean('x')", "EConvertError", "'x' ist kein g\xFCltiger Boolescher Wert"},
      // Parser errors.
      {"", "EParserException", "Value expected"},
      {"   // only a comment", "EParserException", "Value expected"},
      {"1 +", "EParserException", "Term INTEGER (1) INTEGER operator + not complete, Value expected"},
      {"(1 + 2", "EParserException", "unmatched pair - right missing"},
      {"Max(1, 2", "EParserException", "unmatched pair - right missing"},
      {"1 + 2)", "EParserException", "unmatched pair - left missing"},
      {"Upper()", "EParserException", "empty pair"},
      {"()", "EParserException", "empty pair"},
      {"1 2", "EParserException", "Operator expected between INTEGER (1) and INTEGER (2)"},
      {"* 2", "EParserException", "INTEGER operator * does nor bind to right side"},
      {"1 + ,", "EParserException", "VALUE expected"},
      {"(1, 2)", "EParserException", "Invalid delimiter: ,"},
      {"1, 2", "EParserException", "Invalid delimiter: ,"},
      {"1 ` 2", "EParserException", "unexpected Char"},
      {"\xE4", "EParserException", "unexpected Char"},
      {"12abc", "EParserException", "Error at: 12abc"},
      {"'abc", "EParserException", "Error at: 'abc"},
      {"'ab\ncd'", "EParserException", "Error at: 'ab\ncd'"},
      {"1e400", "EParserException", "Error at: 1e400"},
      {"1 not 2", "EParserException", "unexpected BOOLEAN operator not"},
      {"1.", "EParserException", "unexpected ."},
      {"Upper", "EParserException", "Value expected"},
      {"-", "EParserException", "Value expected"},
      {"Copy('a', 1)", "EParserException",
       "could not find matching cast for PCHAR function Copy presented types: PCHAR (a), INTEGER (1)"},
      {"1 + 'a'", "EParserException",
       "could not find matching cast for INTEGER operator + presented types: INTEGER (1), PCHAR (a)"},
      {"true = true", "EParserException", "could not find matching cast for BOOLEAN operator = presented types: true, true"},
      {"not 1 = 2", "EParserException",
       "could not find matching cast for BOOLEAN operator not presented types: INTEGER (1)"},
      {"1 = null", "EParserException", "could not find matching cast for BOOLEAN operator = presented types: INTEGER (1), null"},
      {"ix = 'x'", "EParserException", "could not find matching cast for BOOLEAN operator = presented types: ix, PCHAR (x)"},
      {"ExtractDay(2.5)", "EParserException",
       "could not find matching cast for INTEGER function ExtractDay presented types: DOUBLE (2,5)"},
      {"Round(true)", "EParserException", "could not find matching cast for INTEGER function Round presented types: true"},
      {"1 < 2 < 3", "EParserException",
       "could not find matching cast for BOOLEAN operator < presented types: BOOLEAN operator <, INTEGER (3)"},
      {"true <> false", "EParserException",
       "could not find matching cast for BOOLEAN operator <> presented types: true, false"},
      {"'x' + null", "EParserException",
       "could not find matching cast for INTEGER operator + presented types: PCHAR (x), null"},
      {"IIF(ix > 0, 'a', 1)", "EParserException",
       "could not find matching cast for INTEGER function IIF presented types: BOOLEAN operator >, PCHAR (a), INTEGER (1)"},
      {"IIF(1, 2, 3)", "EParserException",
       "could not find matching cast for INTEGER function IIF presented types: INTEGER (1), INTEGER (2), INTEGER (3)"},
      {"Max(1, 2, 3)", "EParserException",
       "could not find matching cast for INTEGER function Max presented types: INTEGER (1), INTEGER (2), INTEGER (3)"},
      {"Date(2000.5, 1, 1)", "EParserException",
       "could not find matching cast for DATETIME function Date presented types: DOUBLE (2000,5), INTEGER (1), INTEGER (1)"},
      {"ExtractDay(ix)", "EParserException", "could not find matching cast for INTEGER function ExtractDay presented types: ix"},
      {"ToDateTime(null)", "EParserException",
       "could not find matching cast for DATETIME function ToDateTime presented types: null"},
      {"null __force_rtINTEGER__", "EParserException",
       "could not find matching cast for INTEGER operator __force_rtINTEGER__ presented types: null"},
      {"1 + 2.ToStr", "EParserException",
       "could not find matching cast for INTEGER operator + presented types: INTEGER (1), PCHAR function ToStr"},
      {"'abc'.Copy", "EParserException",
       "could not find matching cast for PCHAR function Copy presented types: PCHAR (abc)"},
      {"'abc'.pi", "EParserException", "unexpected pi"},
      {"'abc'.", "EParserException", "unexpected ."},
      {"(1)(2)", "EParserException", "unexpected TOKEN operator ("},
      {"Max(1,)", "EParserException", "TOKEN operator ) does nor bind to right side"},
      {"Max(,1)", "EParserException", "VALUE expected"},
      {"Max((1, 2))", "EParserException", "Invalid delimiter: ,"},
      {"1 + + 2", "EParserException", "INTEGER operator + does nor bind to right side"},
      {"--1", "EParserException", "Operator expected between TOKEN (--) and INTEGER (1)"},
      {"1;2", "EParserException", "Operator expected between INTEGER (1) and TOKEN (;)"},
      {"'a' \"b\"", "EParserException", "Operator expected between PCHAR (a) and PCHAR (b)"},
      {"1 and", "EParserException", "Term INTEGER (1) BOOLEAN operator and not complete, Value expected"},
      {"(ix __force_rtINTEGER__)", "EParserException", "unmatched pair - right missing"},
      {"'\\\\'", "EParserException", "Error at: '\\\\'"},
      {"'a\\#'", "EParserException", "Error at: 'a\\#'"},
      // A variable named like a word of the main book is read as that word.
      {"Date * 2", "EParserException", "INTEGER operator * does nor bind to right side"},
      // Parameters used without a conversion, or with two types.
      {":p", "EAssertionFailed", "Assertion fehlges"},
      {":p + 1 = 2 and :p = 'x'", "Exception", "Types for Param p mismatches"},
      {"ToStr(:p) = ToStr(ToInt(:p))", "Exception", "Types for Param p mismatches"},
      {"ToStr(:p) + ToInt(:p)", "EParserException",
       "could not find matching cast for INTEGER operator + presented types: PCHAR operator ToStr, INTEGER operator ToInt"},
      // Only a name follows the parameter word; a sign stays an operator.
      {":+ = 1", "EParserException", "INTEGER operator + does nor bind to right side"},
      {":'a' = 1", "EParserException", "could not find matching cast for PARAMETER operator : presented types: PCHAR (a)"},
  };
  // The range rows check the result after rounding or truncating, not the argument:
  // Round(2147483647.5) goes to the even neighbour 2147483648, one above the largest INTEGER, and
  // raises, while Trunc(-2147483648.9) in the value table drops the fraction and just fits. Date
  // rows fail on days the month lacks, such as 29 February 2001, and on years outside 1 to 9999.
  return cases;
}

// Passes a row only if an exception arrives with both the expected class and the expected text.
// The checks are not fatal, so later rows still run after a mismatch.
TEST(ExpressionError, TableRaisesExactErrors) {
  for (const ErrorCase& c : ErrorCases()) {
    SCOPED_TRACE(c.text);
    // New for each row, so a compile or evaluation that was broken off cannot influence the next
    // text. It lives outside the try and so outlasts the tree, which is freed during unwinding
    // when the evaluation raises.
    ScriptEnv env;
    try {
      std::unique_ptr<TvNode> root = env.Compile(c.text);
      // The value is dropped, as only the exception counts; the call is needed for rows that
      // compile without error, such as ix mod izero.
      EvaluateToVariant(*root);
      // Reached only when compile and evaluation both went through.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // EXPECT_STREQ compares the characters; EXPECT_EQ on two C strings would compare their
      // addresses.
      EXPECT_STREQ(e.ClassName(), c.exceptionClass);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
