// Expression texts compiled and evaluated end to end: every operator and
// type combination of the base vocabulary, overload choice, conversions,
// variables, functions and the exact error messages.

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

// One row of the value table: the script text, the result type that compiling must report, and the
// value that evaluating must give. Type and value are checked apart, so a row such as "IIF(ix > 0,
// 1, 2.5)" can demand DOUBLE although the branch taken is the integer 1.
struct EvalCase {
  // Script source after C++ has resolved its own escapes, so a backslash meant for the script is
  // written twice. The text becomes a std::string by way of its terminating zero, so a row cannot
  // hold an embedded zero byte.
  const char* text;
  // The type code that ScriptEnv::Compile hands back from the script, known before anything is
  // evaluated.
  std::uint16_t type;
  // DATETIME rows give a plain double counting days. Time(12, 30, 0, 0) is 45000000 ms of the
  // 86400000 in a day, and day 36526 is 2000-01-01, so dt + 45 falls on 15 February and
  // ExtractMonth gives 2.
  Variant expected;
};

// Rows rely on the variable values set in ScriptEnv: ix is 5, izero 0, dx 2.5, dt 36526 and sx
// "Miller". Changing one there changes expected results here, for example "-ix * 2" giving -10 or
// "ToStr(ix) + sx" giving "5Miller".
const std::vector<EvalCase>& EvalCases() {
  // Some rows pin behaviour that is easy to break by tidying up. Integer division truncates toward
  // zero, so -7 / 2 is -3 and -7 mod 3 is -1. One-argument Round takes halves to the even
  // neighbour (2.5 gives 2, 3.5 gives 4), while the two-argument form gives 3.0 for 2.5. INT64
  // plus INTEGER yields DOUBLE. A doubled quote is no escape: 'it''s' is two adjacent literals
  // joined to "its", and a quote inside needs a backslash. DayOfWeek counts from Monday as 0.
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
      {"Min(2.5, 1)", rtDOUBLE, 1.0},
      {"Max(1, 2.5)", rtDOUBLE, 2.5},
      // Literal sizes: INT64 beyond 32 bits, DOUBLE beyond 63 and 64 bits.
      {"2147483647", rtINTEGER, 2147483647},
      {"2147483648", rtINT64, ObjectIDToVariant(2147483648LL)},
      {"2147483648 + 1", rtDOUBLE, 2147483649.0},
      {"9223372036854775808", rtDOUBLE, 9223372036854775808.0},
      {"18446744073709551616", rtDOUBLE, 18446744073709551616.0},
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
      // Choice: only the chosen branch is evaluated.
      {"IIF(1 < 2, 'yes', 'no')", rtPCHAR, "yes"},
      {"IIF(ix > 0, 1, 2.5)", rtDOUBLE, 1.0},
      {"IIF(ix < 0, 1, 2)", rtINTEGER, 2},
      {"IIF(ix > 0, 10 / ix, 10 / izero)", rtINTEGER, 2},
      // Comments, type-forcing words, null.
      {"1 /* a /* nested */ comment */ + 2 // rest", rtINTEGER, 3},
      {"1 __force_rtINTEGER__", rtINTEGER, 1},
      {"ix __force_rtDOUBLE__", rtDOUBLE, 5.0},
      {"null", rtNULLVAR, Variant::Null()},
  };
  // The table is a function-local static, built on the first call and alive until the program
  // ends, so the reference stays valid for the caller's loop.
  return cases;
}

// Each row is compiled in a new environment, its type compared, and its tree evaluated twice. A
// compile error or a wrong value fails that row and the loop goes on, so one run can report
// several broken rows.
TEST(ExpressionEval, TableCompilesAndEvaluatesExactly) {
  for (const EvalCase& c : EvalCases()) {
    // Adds the script text to failure messages raised in this pass; without it a failure would
    // show just the shared source line, not the row.
    SCOPED_TRACE(c.text);
    // Variables are registered by the address of this object's members, so the environment has to
    // outlive the compiled tree. Declaring it before root ensures that, as locals are destroyed in
    // reverse order.
    ScriptEnv env;
    std::uint16_t type = 0;
    std::unique_ptr<TvNode> root;
    // Compilation alone is guarded. It may already raise arithmetic errors, because constant parts
    // can be folded here.
    try {
      root = env.Compile(c.text, &type);
    } catch (const Exception& e) {
      ADD_FAILURE() << e.ClassName() << ": " << e.Message();
      // There is no tree to evaluate after a failed compile, so the row ends here with its failure
      // recorded.
      continue;
    }
    // A fatal check, since root is dereferenced below. Unlike the compile failure above, it leaves
    // the whole test and the remaining rows do not run.
    ASSERT_NE(root, nullptr);
    // Comparing names instead of the numeric codes makes a mismatch readable in the output.
    EXPECT_EQ(env.script.TypeName(type), env.script.TypeName(c.type));
    // This call is outside the try block, so an exception from evaluating is not turned into a row
    // failure and leaves the loop.
    const Variant v = EvaluateToVariant(*root);
    // No tolerance is applied here, so expected doubles must be written as the value the script
    // computes. The "null" row needs Null to compare equal to Null. The message prints Null as a
    // word and takes AsString for other values.
    EXPECT_TRUE(v == c.expected) << "got " << (v.IsNull() ? "Null" : v.AsString()) << " ("
                                 << Variant::TypeName(v.Type()) << "), want "
                                 << (c.expected.IsNull() ? "Null" : c.expected.AsString());
    // A second evaluation gives the same value (nothing is consumed).
    EXPECT_TRUE(EvaluateToVariant(*root) == c.expected);
  }
}

// One row of the error table: a text that must fail, the class name of the exception and its full
// message. The row does not say whether compiling or evaluating raises it.
struct ErrorCase {
  const char* text;
  // The exact class, not a base: a row naming "Exception" is not met by a derived class that
  // reports its own name.
  const char* exceptionClass;
  // Compared byte for byte. Umlauts are single bytes such as \xFC, and the literal is split after
  // one when the next letter is a hex digit: in "\xFC" "berlauf" the b would otherwise be read as
  // part of the escape.
  std::string message;
};

// Messages quote the operands as the parser sees them: a literal as type and value, "INTEGER (1)",
// a variable by its name, "ix", and true or null as the bare word. Doubles are printed with a
// decimal comma, so 2.5 appears as "DOUBLE (2,5)".
const std::vector<ErrorCase>& ErrorCases() {
  // Several rows fix precedence and syntax through the error they give. "not 1 = 2" fails because
  // not binds tighter than = and meets INTEGER (1); the value table has the working form with
  // parentheses. ToFloat('1.5') fails because text conversion expects a comma, though script
  // literals use a point.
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
      // The platform's variant reads text as a number through its float parser.
      {"ToInt('abc')", "EConvertError", "'abc' ist kein g\xFCltiger Gleitkommawert"},
      {"ToFloat('1.5')", "EConvertError", "'1.5' ist kein g\xFCltiger Gleitkommawert"},
      {"Date(2001, 2, 29)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"Time(24, 0, 0, 0)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Zeitkodierung"},
      {"ExtractDay(ToDateTime(1e10))", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
      {"DateToFixedDay(Date(2001, 2, 1), 30)", "EConvertError", "Ung\xFCltiges Argument f\xFCr Datumskodierung"},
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
      // A variable named like a word of the main book is read as that word.
      {"Date * 2", "EParserException", "INTEGER operator * does nor bind to right side"},
      // Parameters used without a conversion, or with two types.
      {":p", "EAssertionFailed", "Assertion fehlges"},
      {":p + 1 = 2 and :p = 'x'", "Exception", "Types for Param p mismatches"},
  };
  return cases;
}

// Compiles and evaluates each row inside one try block, so a fault counts the same whether it
// surfaces in folding, as "1 / 0" may, or only at run time, as "ix / izero" does with its
// variables.
TEST(ExpressionError, TableRaisesExactErrors) {
  for (const ErrorCase& c : ErrorCases()) {
    SCOPED_TRACE(c.text);
    // Parameters live in the environment too. With a fresh one per row, the type that one row
    // gives to p cannot disturb the next row that uses it.
    ScriptEnv env;
    try {
      std::unique_ptr<TvNode> root = env.Compile(c.text);
      // The value is dropped, as just the exception matters. No parameter is given a value
      // beforehand, so the ":p" rows run with p unset.
      EvaluateToVariant(*root);
      // Reached when neither step threw, which would otherwise let the row pass unnoticed.
      ADD_FAILURE() << "no error";
    } catch (const Exception& e) {
      // ClassName yields a C string, so the characters are compared, not the pointers. Both checks
      // are non-fatal, so a wrong class still shows the message beside it.
      EXPECT_STREQ(e.ClassName(), c.exceptionClass);
      EXPECT_EQ(e.Message(), c.message);
    }
  }
}

}  // namespace
