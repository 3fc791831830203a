// Report expressions nested far too deeply are an expression error, and very
// long chains of operators evaluate: neither exhausts the stack.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "report/evaluator.h"

namespace {

// A count of 0 gives an empty string. The count must not be negative, as the cast in reserve would
// turn it into a huge size.
std::string Repeat(const std::string& part, int count) {
  std::string out;
  out.reserve(part.size() * static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out += part;
  return out;
}

// prefix count times, the core, suffix count times.
std::string Nest(const std::string& prefix, const std::string& core, const std::string& suffix, int count) {
  return Repeat(prefix, count) + core + Repeat(suffix, count);
}

// Uses a new evaluator for each call, so no state passes from one expression to the next. The
// value is returned after that evaluator is gone.
TBREvValue Evaluate(const std::string& expression) {
  TBREvaluator e;
  TBREvValue v;
  e.EvaluateOnce(expression, v);
  return v;
}

// The deepest nesting that still evaluates. The tests derive their counts from it, so they follow
// a change of the limit, apart from the parity noted in the test of the limit itself.
constexpr int kLimit = kMaxExpressionNesting;

struct DeepCase {
  const char* name;
  std::string expression;
  // What remains after kLimit + 1 levels are taken off. With kLimit + 1 parentheses around 1 that
  // is the bare "1".
  std::string factor;  // the text of the factor one level too deep
};

// A sum around the parentheses costs no level, so its message names "2". The call of IF costs one,
// so one pair of parentheses is still left there and the message names "(2)".
TEST(EvaluatorDepth, NestingBeyondTheLimitIsAnExpressionError) {
  // The message names the factor that went one level too deep.
  const DeepCase cases[] = {
      {"parentheses", Nest("(", "1", ")", 20000), Nest("(", "1", ")", 20000 - kLimit - 1)},
      {"functions", Nest("INT(", "1", ")", 50000), Nest("INT(", "1", ")", 50000 - kLimit - 1)},
      {"not", Repeat("not ", 50000) + "TRUE", Repeat("not ", 50000 - kLimit - 1) + "TRUE"},
      {"one level too deep", Nest("(", "1", ")", kLimit + 1), "1"},
      {"not one level too deep", Repeat("NOT ", kLimit + 1) + "TRUE", "TRUE"},
      // Inside an otherwise sound expression the whole expression is the error.
      {"in a sum", "'a' + " + Nest("(", "2", ")", kLimit + 1) + " + 'b'", "2"},
      {"in an argument", "IF(TRUE, " + Nest("(", "2", ")", kLimit + 1) + ", 3)", "(2)"},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TBREvValue v = Evaluate(c.expression);
    EXPECT_EQ(v.Kind, evkError);
    // A value holds at most 255 characters.
    EXPECT_EQ(std::string(v.AsString()), ("Error in expression : " + c.factor).substr(0, 255));
  }
}

// Only the beginning of the message is checked here. Which factor it names is left open, because a
// sign and its parenthesis do not use up levels like a plain parenthesis.
TEST(EvaluatorDepth, SignsNestedTooDeeplyAreAnExpressionError) {
  for (const std::string& expression : {Nest("-(", "1", ")", 20000), Repeat("+(", 20000) + "1" + Repeat(")", 20000),
                                        Nest("UPPER(", "'a'", ")", 50000)}) {
    const TBREvValue v = Evaluate(expression);
    EXPECT_EQ(v.Kind, evkError);
    EXPECT_EQ(std::string(v.AsString()).rfind("Error in expression : ", 0), 0u);
  }
}

TEST(EvaluatorDepth, NestingUpToTheLimitEvaluates) {
  TBREvValue v = Evaluate(Nest("(", "1", ")", kLimit));
  EXPECT_EQ(v.Kind, evkInteger);
  EXPECT_EQ(v.AsInteger(), 1);
  // The innermost INT turns 7.5 into 7 and the others pass the integer on, so the result shows
  // that the core was reached.
  v = Evaluate(Nest("INT(", "7.5", ")", kLimit));
  EXPECT_EQ(v.Kind, evkInteger);
  EXPECT_EQ(v.AsInteger(), 7);
  // One NOT fewer than the limit makes their number odd for an even kLimit, so TRUE comes out as
  // False. An odd kLimit would give True here.
  v = Evaluate(Repeat("not ", kLimit - 1) + "TRUE");
  EXPECT_EQ(v.Kind, evkBoolean);
  EXPECT_FALSE(v.AsBoolean());
  // Half the limit, since each step nests a sign and a parenthesis. Two signs cancel each other,
  // so the result is 1 only while kLimit / 2 is even; an odd half would give -1.
  v = Evaluate(Nest("-(", "1", ")", kLimit / 2));
  EXPECT_EQ(v.Kind, evkInteger);
  EXPECT_EQ(v.AsInteger(), 1);
}

TEST(EvaluatorDepth, AnEvaluatorRefusingOneExpressionTakesTheNext) {
  TBREvaluator e;
  // Prepare raises nothing for a refused expression. The error becomes the value that Value
  // returns.
  e.Prepare(Nest("(", "1", ")", 20000));
  EXPECT_EQ(e.Value().Kind, evkError);
  // The refused expression leaves a single element, not a partly built sequence of the levels read
  // before the limit was met.
  ASSERT_EQ(e.FiFo()->Count(), 1u);
  e.Prepare("(2+3)*4");
  EXPECT_EQ(e.Value().AsInteger(), 20);
  // Nesting right up to the limit shows that the refusal left no used-up depth behind. A count
  // carried over would refuse this expression too.
  e.Prepare(Nest("(", "1", ")", kLimit));
  EXPECT_EQ(e.Value().AsInteger(), 1);
}

// The text is the form ValueToText gives, so a float without a fraction reads "1"; the kind tells
// it from an integer.
struct ChainCase {
  const char* name;
  std::string expression;
  TBREvValueKind kind;
  std::string text;
};

// "difference" has 200000 ones: 1 - 199999 = -199998. In "bracketed differences" the first 10
// counts as plus, the other 19999 as minus, and 20000 brackets worth 1 are taken off: 10 - 199990
// - 20000 = -219980. Quotients are floats even where they divide evenly.
TEST(EvaluatorDepth, LongChainsEvaluate) {
  const ChainCase cases[] = {
      {"sum", Repeat("1+", 199999) + "1", evkInteger, "200000"},
      {"difference", Repeat("1-", 199999) + "1", evkInteger, "-199998"},
      {"sum and difference", Repeat("3-1+", 50000) + "0", evkInteger, "100000"},
      {"bracketed terms", Repeat("10-(2-1)+", 20000) + "0", evkInteger, "180000"},
      {"bracketed differences", Repeat("10-(2-1)-", 20000) + "0", evkInteger, "-219980"},
      {"product", Repeat("1*", 199999) + "2", evkInteger, "2"},
      {"quotient", Repeat("1/", 100000) + "1", evkFloat, "1"},
      {"product and quotient", Repeat("2/2*", 50000) + "1", evkFloat, "1"},
      {"or", Repeat("FALSE or ", 100000) + "TRUE", evkBoolean, "True"},
      {"and", Repeat("TRUE AND ", 100000) + "FALSE", evkBoolean, "False"},
      {"terms of products", Repeat("2*3+", 50000) + "0", evkInteger, "300000"},
      {"in an argument", "INT(" + Repeat("1+", 99999) + "1)", evkInteger, "100000"},
      {"under NOT", "NOT (" + Repeat("1+", 99999) + "1 = 100000)", evkBoolean, "False"},
      {"as the right side of a relation", "100000 = " + Repeat("1+", 99999) + "1", evkBoolean, "True"},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TBREvValue v = Evaluate(c.expression);
    // Shows the beginning of the value when the kind differs, which for an error is its message.
    EXPECT_EQ(v.Kind, c.kind) << std::string(v.AsString()).substr(0, 200);
    EXPECT_EQ(ValueToText(v), c.text);
  }
}

// Minus exchanges the signs of its right side; in a long chain with
// parenthesised terms every difference must still be taken left to right.
TEST(EvaluatorDepth, MixedChainsKeepLeftToRightOrder) {
  // A fixed seed gives the same expressions in every run. The generator's numbers are reduced with
  // % because the results of the standard distributions may differ between libraries.
  std::mt19937 random(20261214);
  for (int round = 0; round < 20; ++round) {
    std::string expression = "0";
    // The reference total is kept in plain arithmetic beside the text. 2000 terms of at most 90 *
    // 90 stay below 16.2 million, far inside the evaluator's 32-bit integers.
    std::int64_t expected = 0;
    for (int i = 0; i < 2000; ++i) {
      const int a = static_cast<int>(random() % 90) + 1, b = static_cast<int>(random() % 90) + 1;
      const bool minus = random() % 2 == 0;
      std::string term;
      std::int64_t value = 0;
      // A plain number, a parenthesised difference, which may be negative, or a product. The
      // parentheses are needed: without them the minus inside would belong to the chain.
      switch (random() % 3) {
        case 0: term = std::to_string(a), value = a; break;
        case 1: term = "(" + std::to_string(a) + "-" + std::to_string(b) + ")", value = a - b; break;
        default: term = std::to_string(a) + "*" + std::to_string(b), value = std::int64_t{a} * b; break;
      }
      expression += (minus ? " - " : " + ") + term;
      // The sign applies to the whole term: " - (3-8)" adds 5 to the total.
      expected += minus ? -value : value;
    }
    SCOPED_TRACE(expression.substr(0, 200));
    const TBREvValue v = Evaluate(expression);
    // Stops at the first expression that does not give an integer, as comparing its total would
    // say nothing more.
    ASSERT_EQ(v.Kind, evkInteger);
    EXPECT_EQ(v.AsInteger(), expected);
  }
}

TEST(EvaluatorDepth, LongChainsAggregate) {
  TBREvaluator e;
  e.Prepare("SUM(" + Repeat("1+", 9999) + "1)");
  // Each step evaluates the whole chain of 10000 ones and adds it to the sum, so three steps make
  // 30000.
  for (int i = 0; i < 3; ++i) e.DoAggregate();
  const TBREvValue v = e.Value();
  EXPECT_EQ(ValueToText(v), "30000");
}

}  // namespace

namespace {

// The prepared sequence as text: operators, constants, strings and error
// messages in prefix order.
std::string Sequence(const std::string& expression) {
  // Nothing is evaluated: the elements are read as Prepare leaves them, so a test sees how the
  // expression was split and not just its result.
  TBREvaluator e;
  e.Prepare(expression);
  std::string out;
  for (std::size_t i = 0; i < e.FiFo()->Count(); ++i) {
    TBREvElement* element = e.FiFo()->Element(i);
    // One blank between elements and none before the first, as the expected sequences are compared
    // exactly.
    if (!out.empty()) out += ' ';
    if (auto* op = dynamic_cast<TBREvElementOperator*>(element)) out += OperatorText(op->Operator);
    else if (auto* constant = dynamic_cast<TBREvElementConstant*>(element)) out += ValueToText(constant->Value);
    else if (auto* text = dynamic_cast<TBREvElementString*>(element)) out += "'" + text->Text() + "'";
    else if (auto* error = dynamic_cast<TBREvElementError*>(element)) out += "{" + error->Message + "}";
    else out += "?";
  }
  return out;
}

// The right side of - (and of /) has its two symbols exchanged where they
// stand at parenthesis depth 0 outside quotes, brackets not protecting them;
// in a chain each inverse operator adds its own exchange.
TEST(EvaluatorDepth, InverseOperatorsExchangeTheirRightSides) {
  // "1 - 2 + 3 - 4" is split at its first minus, and the rest becomes "2 - 3 + 4". Its own minus
  // turns "3 + 4" into "3 - 4". Read from the right, 1 - (2 - (3 - 4)) is -2, the same as left to
  // right. Unknown names in brackets are used because their error message shows the name after the
  // exchanges.
  const struct {
    const char* expression;
    const char* sequence;
  } cases[] = {
      {"1 - 2 + 3 - 4", "- 1 - 2 - 3 4"},
      {"1 - [a-b]", "- 1 {Unknown function : a+b}"},
      {"1 - 2 - [c-d] + [e+f]", "- 1 + 2 - {Unknown function : c+d} {Unknown function : e+f}"},
      {"1 - [a(b] - 2 - [c-d]", "- 1 - {Unknown function : a(b} + 2 {Unknown function : c+d}"},
      {"1 - [it's-x] + 2 - 'y-z' + [u-v]", "- 1 + {Unknown function : it's-x} - 2 - 'y+z' {Unknown function : u-v}"},
      {"1 - (2 - 3) + ')' - [p-q] + 4", "- 1 - - 2 3 - ')' - {Unknown function : p+q} 4"},
      {"8 / 4 * [a*b] / [c/d] * 2", "/ 8 / 4 / {Unknown function : a*b} / {Unknown function : c*d} 2"},
      {"8 / [x(] * 2 / [y*z]", "/ 8 * {Unknown function : x(} / 2 {Unknown function : y/z}"},
      {"1 - 2 or 3 - [a-b] + 4", "- 1 OR 2 + 3 - {Unknown function : a+b} 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(Sequence(c.expression), c.sequence);
  }
}

}  // namespace
