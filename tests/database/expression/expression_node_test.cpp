// The node model: folding shapes, conjunction flattening, LIKE folding,
// comparison masks with NaN, 32-bit wrap, value copying, the
// object-identifier variant form and parameters.

#include <climits>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "database/expression/expression_functions.h"
#include "lists/number_utils.h"
#include "platform/format.h"
#include "tests/database/expression/expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

// The comparison is with the exact class, so a node of a derived class does not match. A null node
// gives false instead of being dereferenced.
template <class T>
bool Is(const TvNode* n) {
  return n && n->ClassType() == &T::ClassInfo;
}

// The tree as text: class names, a constant's value after ":", children in
// brackets separated by ";".
std::string Shape(const TvNode* n) {
  // A missing child shows up as text, so a malformed tree fails the comparison instead of ending
  // the test program.
  if (!n) return "null";
  std::string s = n->ClassType()->Name;
  // Being constant and having children do not exclude each other: a conjunction folded to false
  // keeps its children and prints as "TbAnd:false(...)".
  if (n->IsConstant()) {
    s += ":";
    switch (n->Value.Kind) {
      case nkInteger:
        s += std::to_string(n->Value.I);
        break;
      case nkBoolean:
        s += n->Value.B ? "true" : "false";
        break;
      case nkString:
        s += n->Value.S;
        break;
      case nkDouble:
        // FloatToStr writes a decimal comma here, which is why the expected shapes contain
        // "TvDouble:2,5" for 2.5.
        s += FloatToStr(n->Value.D);
        break;
      case nkInt64:
        s += std::to_string(n->Value.I64);
        break;
      default:
        s += "?";
    }
  }
  if (!n->Children.empty()) {
    s += "(";
    // The separator goes before every child but the first, and each child is written by the same
    // function, so the text shows the whole nesting.
    for (std::size_t i = 0; i < n->Children.size(); ++i) s += (i ? ";" : "") + Shape(n->Child(i));
    s += ")";
  }
  return s;
}

// Each row compiles a text and compares the whole tree as one string, so an extra conversion node
// or a changed child order fails too. In "ix + 1 > 2 * 3" the right side holds no variable and
// becomes TvInt:6, while the left side keeps its three nodes.
TEST(ExpressionFold, TreeShapesAfterFolding) {
  const struct {
    const char* text;
    const char* shape;
  } cases[] = {
      // Constant subtrees become one node of the base value class.
      {"1 + 2 * 3", "TvInt:7"},
      {"Date(2000, 1, 1)", "TvDouble:36526"},
      {"'ab' + 'cd' + sx", "TsPlus(TvString:abcd;TsVar)"},
      {"ix + 1 > 2 * 3", "TiGT(TiPlus(TiVar;TvInt:1);TvInt:6)"},
      {"-(1 + ix)", "TiNeg(TiPlus(TvInt:1;TiVar))"},
      {"Upper('a') = sx", "TsEq(TvString:A;TsVar)"},
      {"2147483648 > 1", "TvBool:true"},
      // Implicit conversions of constants fold with them; of variables they stay.
      {"dt + 1", "TdPlus(TdVar;TvDouble:1)"},
      {"ix = dx", "TdEq(TdCast(TiVar);TdVar)"},
      {"2147483648 = ix", "Ti64EQ(TvInt64:2147483648;TiCast(TiVar))"},
      {"IIF(ix > 0, 1, 2.5)", "TdIIF(TiGT(TiVar;TvInt:0);TvDouble:1;TvDouble:2,5)"},
      {"ToStr(sx)", "TsVar"},
      {"ix __force_rtDOUBLE__", "TdCast(TiVar)"},
      // Conjunctions drop constant true children and flatten nested ones.
      {"true and ix > 1 and true", "TbAnd(TiGT(TiVar;TvInt:1))"},
      {"ix > 1 and (ix < 10 and ix <> 5)", "TbAnd(TiGT(TiVar;TvInt:1);TiLT(TiVar;TvInt:10);TiNEQ(TiVar;TvInt:5))"},
      {"ExtractYear(dt) = 2000 and true and DayOfWeek(dt) < 5",
       "TbAnd(TiEQ(TiYear(TdVar);TvInt:2000);TiLT(TiDoW(TdVar);TvInt:5))"},
      // A constant false child makes the conjunction constant false; the
      // children before it stay but are never evaluated.
      {"sx = 'x' and false", "TbAnd:false(TsEq(TsVar;TvString:x);TvBool:false)"},
      {"false and sx = 'x'", "TbAnd:false(TvBool:false;TsEq(TsVar;TvString:x))"},
      // A disjunction with a constant true child is constant true.
      {"ix > 1 or true", "TvBool:true"},
      {"true or ix > 1", "TvBool:true"},
      {"ix > 1 or false", "TbOr(TiGT(TiVar;TvInt:1);TvBool:false)"},
      // LIKE without a wildcard in a constant pattern is a string equality.
      {"sx like 'abc'", "TsComp(TsVar;TvString:abc)"},
      {"sx like 'a%'", "TsLike(TsVar;TvString:a%)"},
      {"'abc' like 'a%'", "TvBool:true"},
      // Parameters and variables are never folded, nor anything above them.
      {":p > 1 + 1", "TiGT(TiParam;TvInt:2)"},
      {"not (ix > 1)", "TbNot(TiGT(TiVar;TvInt:1))"},
  };
  for (const auto& c : cases) {
    ScriptEnv env;
    EXPECT_EQ(Shape(env.Compile(c.text).get()), c.shape) << c.text;
  }
}

TEST(ExpressionFold, ConstantTreeBecomesOneBaseNode) {
  ScriptEnv env;
  auto root = env.Compile("1 + 2 * 3");
  ASSERT_TRUE(Is<TvInt>(root.get()));
  EXPECT_TRUE(root->Children.empty());
  // The value can be read from the node directly, without evaluating it, because folding has
  // already stored 1 + 2 * 3 = 7 in it.
  EXPECT_TRUE(root->IsConstant());
  EXPECT_EQ(root->Value.I, 7);

  // A folded date function becomes a plain double holding the date.
  root = env.Compile("Date(2000, 1, 1)");
  ASSERT_TRUE(Is<TvDouble>(root.get()));
  // Dates are doubles counted in days: 1 January 2000 lies 36526 days after 30 December 1899.
  EXPECT_EQ(root->Value.D, 36526.0);
}

TEST(ExpressionFold, FoldsOnlyBelowVariables) {
  ScriptEnv env;
  auto root = env.Compile("ix + 1 > 2 * 3");
  ASSERT_TRUE(Is<TiGT>(root.get()));
  ASSERT_EQ(root->Children.size(), 2u);
  ASSERT_TRUE(Is<TiPlus>(root->Child(0)));
  EXPECT_TRUE(Is<TiVar>(root->Child(0)->Child(0)));
  EXPECT_TRUE(Is<TvInt>(root->Child(1)));
  EXPECT_EQ(root->Child(1)->Value.I, 6);
  // A tree with a variable in it has no finished value after compiling. It must go through
  // EvaluateToVariant before its result can be used.
  EXPECT_FALSE(root->ValueReady);
}

TEST(ExpressionFold, ConjunctionDropsConstantTrueChildren) {
  ScriptEnv env;
  auto root = env.Compile("true and ix > 1 and true");
  ASSERT_TRUE(Is<TbAnd>(root.get()));
  // The conjunction stays a TbAnd even with a single child left. It is not replaced by that child.
  ASSERT_EQ(root->Children.size(), 1u);
  EXPECT_TRUE(Is<TiGT>(root->Child(0)));
  EXPECT_TRUE(EvaluateToVariant(*root).AsBoolean());
  // The same tree is evaluated again after the variable changed from 5 to 0. The node refers to
  // the variable itself, so the new value counts.
  env.ix = 0;
  EXPECT_FALSE(EvaluateToVariant(*root).AsBoolean());
}

TEST(ExpressionFold, NestedConjunctionsFlatten) {
  ScriptEnv env;
  auto root = env.Compile("ix > 1 and (ix < 10 and ix <> 5)");
  ASSERT_TRUE(Is<TbAnd>(root.get()));
  // The inner conjunction's children move up into the outer one and keep the order of the text, so
  // three comparisons sit side by side instead of a pair with a nested pair.
  ASSERT_EQ(root->Children.size(), 3u);
  EXPECT_TRUE(Is<TiGT>(root->Child(0)));
  EXPECT_TRUE(Is<TiLT>(root->Child(1)));
  EXPECT_TRUE(Is<TiNEQ>(root->Child(2)));
  EXPECT_FALSE(EvaluateToVariant(*root).AsBoolean());  // ix is 5
  env.ix = 6;
  EXPECT_TRUE(EvaluateToVariant(*root).AsBoolean());
}

// The counter in the callback shows whether the first child is run. Its first operand is a
// variable, so building the node cannot fold it and call the callback, and the constant false
// beside it decides the result without an evaluation.
TEST(ExpressionFold, ConstantFalseConjunctionEvaluatesNothing) {
  int calls = 0;
  std::string var = "a";
  TvNodeList children;
  children.push_back(TbStrOp2Func::CreateFunc(TsVar::CreateVar(&var), TvString::CreateConst("a"),
                                               [&calls](const std::string&, const std::string&) {
                                                 ++calls;
                                                 return true;
                                               }));
  children.push_back(TvBool::CreateConst(false));
  // The tree is built by hand instead of from text, so that a callback node can stand in it. The
  // list is moved, and the root owns the children afterwards.
  auto root = CreateWithChildren(&TbAnd::ClassInfo, std::move(children));
  ASSERT_TRUE(Is<TbAnd>(root.get()));
  EXPECT_TRUE(root->IsConstant());
  EXPECT_FALSE(EvaluateToVariant(*root).AsBoolean());
  EXPECT_EQ(calls, 0);

  ScriptEnv env;
  root = env.Compile("sx = 'x' and false");
  EXPECT_TRUE(root->IsConstant());
  EXPECT_FALSE(root->Value.B);
}

// The two constants are treated differently: true settles the result and replaces the whole tree
// with a TvBool, whereas a constant false child leaves the TbOr in place.
TEST(ExpressionFold, DisjunctionWithConstantTrueIsTrue) {
  ScriptEnv env;
  auto root = env.Compile("ix > 1 or true");
  ASSERT_TRUE(Is<TvBool>(root.get()));
  EXPECT_TRUE(root->Value.B);
  root = env.Compile("ix > 1 or false");
  EXPECT_TRUE(Is<TbOr>(root.get()));
}

TEST(ExpressionFold, LikeWithoutWildcardBecomesEquality) {
  ScriptEnv env;
  auto root = env.Compile("sx like 'abc'");
  ASSERT_TRUE(Is<TsComp>(root.get()));
  // The cast is valid only because the assertion above has established the exact class. The mask
  // must be equality alone, since the same class could carry other comparisons.
  EXPECT_EQ(static_cast<TsComp*>(root.get())->CompareMask, cmEqual);
  EXPECT_TRUE(Is<TsVar>(root->Child(0)));
  // Either wildcard keeps the LIKE, and so does a backslash in the pattern. After C++ unescaping
  // the third text holds two backslashes between the letters.
  for (const char* text : {"sx like 'a%'", "sx like 'a_c'", "sx like 'a\\\\b'"}) {
    root = env.Compile(text);
    EXPECT_TRUE(Is<TsLike>(root.get())) << text;
  }
  // A pattern that is not constant stays a LIKE.
  root = env.Compile("'abc' like sx");
  EXPECT_TRUE(Is<TsLike>(root.get()));
}

// NaN behaves as if it equalled the other operand: "<=", "=" and ">=" give true, while "<", "<>"
// and ">" give false. IEEE comparison in C++ would give true for "<>" alone.
TEST(ExpressionNodes, DoubleComparisonWithNaNGivesTheEqualBit) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    TvNodeClass cls;
    bool expected;
  } cases[] = {{&TdLT::ClassInfo, false}, {&TdLE::ClassInfo, true},  {&TdEq::ClassInfo, true},
               {&TdNEQ::ClassInfo, false}, {&TdGE::ClassInfo, true}, {&TdGT::ClassInfo, false}};
  for (const auto& c : cases) {
    // The variable node on the left prevents folding, so the result comes from the evaluation. It
    // refers to the local nan, which has to outlive the node.
    auto node = CreateBinary(c.cls, TdVar::CreateVar(&nan), TvDouble::CreateConst(1.0));
    EXPECT_EQ(EvaluateToVariant(*node).AsBoolean(), c.expected) << c.cls->Name;
  }
}

// With a NaN on either side Min returns its second operand and Max its first, so swapping the
// arguments changes the result. An implementation by std::fmin or std::fmax would return 1.0 in
// all four cases.
TEST(ExpressionNodes, MinTakesANaNSecondOperandMaxDoesNot) {
  ScriptEnv env;
  env.dx = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(EvaluateToVariant(*env.Compile("Min(1.0, dx)")).AsDouble()));
  EXPECT_EQ(EvaluateToVariant(*env.Compile("Min(dx, 1.0)")).AsDouble(), 1.0);
  EXPECT_EQ(EvaluateToVariant(*env.Compile("Max(1.0, dx)")).AsDouble(), 1.0);
  EXPECT_TRUE(std::isnan(EvaluateToVariant(*env.Compile("Max(dx, 1.0)")).AsDouble()));
}

TEST(ExpressionNodes, RoundingOfValuesWithoutDecimalsOrInfinite) {
  ScriptEnv env;
  auto root = env.Compile("Round(dx, 8)");
  env.dx = 1e305;  // scaled by 10^8 it would overflow
  EXPECT_EQ(EvaluateToVariant(*root).AsDouble(), 1e305);
  // Doubles of this size have no fractional bits, so rounding to 8 decimals must return the value
  // unchanged.
  env.dx = -9007199254740993.0;
  EXPECT_EQ(EvaluateToVariant(*root).AsDouble(), -9007199254740993.0);
  env.dx = 2.345;
  EXPECT_EQ(EvaluateToVariant(*root).AsDouble(), RoundToDecimals(2.345, 8));
  // Infinity raises an error whereas NaN passes through as NaN, so the two need separate handling.
  env.dx = std::numeric_limits<double>::infinity();
  EXPECT_THROW(EvaluateToVariant(*root), EInvalidOp);
  env.dx = std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(EvaluateToVariant(*root).AsDouble()));
}

TEST(ExpressionNodes, SixtyFourBitComparisons) {
  // Both operands are constants, so the comparison is folded while the node is created and Value.B
  // can be read at once. Equal operands tell ">" from ">=".
  auto gt = CreateBinary(&Ti64GT::ClassInfo, TvInt64::CreateConst(5), TvInt64::CreateConst(5));
  EXPECT_FALSE(gt->Value.B);
  auto ge = CreateBinary(&Ti64GE::ClassInfo, TvInt64::CreateConst(5), TvInt64::CreateConst(5));
  EXPECT_TRUE(ge->Value.B);
  // INTEGER operands reach the 64-bit comparison sign-extended.
  ScriptEnv env;
  // Zero extension would turn -1 into 4294967295 and make this comparison false. The next two
  // lines repeat the check with a variable, where ix - 10 is -5 and the conversion happens during
  // evaluation.
  EXPECT_TRUE(EvaluateToVariant(*env.Compile("-1 < 2147483648")).AsBoolean());
  EXPECT_TRUE(EvaluateToVariant(*env.Compile("ix - 10 < 2147483648")).AsBoolean());
  EXPECT_FALSE(EvaluateToVariant(*env.Compile("ix - 10 > 2147483648")).AsBoolean());
}

// INT_MIN is the operand whose negation does not fit in 32 bits. The result must keep the low 32
// bits: ix * ix is 2 to the power 62, whose low half is 0. Plain signed arithmetic in C++ would be
// undefined here, and INT_MIN / -1 can stop the program.
TEST(ExpressionNodes, IntegerOperationsWrapWithoutUndefinedBehaviour) {
  ScriptEnv env;
  env.ix = INT_MIN;
  const struct {
    const char* text;
    std::int32_t expected;
  } cases[] = {{"ix / -1", INT_MIN}, {"ix mod -1", 0},      {"-ix", INT_MIN},
               {"ix * -1", INT_MIN}, {"ix - 1", INT_MAX},  {"ix * ix", 0},
               {"Max(ix, 0)", 0},    {"Min(ix, 0)", INT_MIN}};
  for (const auto& c : cases) EXPECT_EQ(EvaluateToVariant(*env.Compile(c.text)).AsInteger(), c.expected) << c.text;
}

TEST(ExpressionNodes, RequestedResultTypeAppendsTheConversion) {
  ScriptEnv env;
  std::uint16_t type = 0;
  auto root = env.Compile("ix", &type, rtDOUBLE);
  EXPECT_EQ(type, rtDOUBLE);
  EXPECT_TRUE(Is<TdCast>(root.get()));
  EXPECT_EQ(EvaluateToVariant(*root).AsDouble(), 5.0);
  // No chain to the requested type: nothing is appended.
  root = env.Compile("1", &type, rtPCHAR);
  EXPECT_EQ(type, rtINTEGER);
}

TEST(ExpressionNodes, FailedBuildLeavesNoTree) {
  ScriptEnv env;
  // The division of two constants is folded during compiling, so the error comes from Compile
  // itself and no evaluation is needed. The script must then hold no half-built tree.
  EXPECT_THROW(env.Compile("ix + 1 / 0"), EDivByZero);
  EXPECT_EQ(env.script.LastNode(), nullptr);
}

TEST(ExpressionNodes, CopyNodeValueChangesKindAndCopiesDeeply) {
  NodeValue s(nkString);
  s.S = "text";
  // The target starts as a variant and is reused through three changes of kind. Each copy must
  // drop what the former kind held: the heap variant when a string arrives, the text when a
  // variant arrives.
  NodeValue target(nkVariant);
  CopyNodeValue(s, target);
  EXPECT_EQ(target.Kind, nkString);
  EXPECT_EQ(target.S, "text");
  EXPECT_EQ(target.V, nullptr);

  NodeValue v(nkVariant);
  *v.V = Variant(42);
  CopyNodeValue(v, target);
  EXPECT_EQ(target.Kind, nkVariant);
  EXPECT_TRUE(target.S.empty());
  ASSERT_NE(target.V, nullptr);
  *v.V = Variant(1);
  EXPECT_TRUE(*target.V == Variant(42));  // its own heap variant

  NodeValue d(nkDouble);
  d.D = 1.5;
  CopyNodeValue(d, target);
  EXPECT_EQ(target.Kind, nkDouble);
  EXPECT_EQ(target.D, 1.5);
  EXPECT_EQ(target.V, nullptr);
}

// Zero and Null stand for each other in both directions. Other numbers become a string of nine
// bytes: 01, then the eight bytes of the number from the lowest to the highest. The explicit
// length 9 gives the expected string its exact size.
TEST(ExpressionNodes, ObjectIdentifierVariantForm) {
  EXPECT_TRUE(ObjectIDToVariant(0).IsNull());
  const Variant v = ObjectIDToVariant(0x0102030405060708LL);
  ASSERT_EQ(v.Type(), VarType::String);
  EXPECT_EQ(v.Bytes(), std::string("\x01\x08\x07\x06\x05\x04\x03\x02\x01", 9));
  EXPECT_EQ(VariantToObjectID(v), 0x0102030405060708LL);
  EXPECT_EQ(VariantToObjectID(ObjectIDToVariant(-2)), -2);
  // Ordinary decimal text is read as a number as well. Text that is no number, or one beyond 64
  // bits, gives 0 instead of an error, so a result of 0 does not tell these cases from Null.
  EXPECT_EQ(VariantToObjectID(Variant("123")), 123);
  EXPECT_EQ(VariantToObjectID(Variant("-5")), -5);
  EXPECT_EQ(VariantToObjectID(Variant("abc")), 0);
  EXPECT_EQ(VariantToObjectID(Variant("99999999999999999999")), 0);
  EXPECT_EQ(VariantToObjectID(Variant::Null()), 0);

  auto cast = CreateUnary(&ToidCast::ClassInfo, TvString::CreateConst("77"));
  EXPECT_EQ(cast->Value.I64, 77);
}

TEST(ExpressionNodes, VariantConstants) {
  auto null = TvVariant::CreateConst(Variant::Null());
  // A Null constant gets a node class of its own, so code that looks for TvVariant will not find
  // it.
  EXPECT_TRUE(Is<TvNull>(null.get()));
  EXPECT_TRUE(EvaluateToVariant(*null).IsNull());
  auto three = TvVariant::CreateConst(Variant(3));
  EXPECT_TRUE(Is<TvVariant>(three.get()));
  EXPECT_TRUE(EvaluateToVariant(*three) == Variant(3));
  // A conjunction without children is constant true, the neutral value of "and". This fits the
  // dropping of constant true children.
  auto empty = TbAnd::Create();
  EXPECT_TRUE(empty->IsConstant());
  EXPECT_TRUE(empty->Value.B);
}

TEST(ExpressionParams, ValuesReachEveryUse) {
  ScriptEnv env;
  auto root = env.Compile("ix > :min");
  ASSERT_EQ(env.params.count("MIN"), 1u);  // names ignore case
  // The parameter gets its type from its use: compared with an integer variable it becomes an
  // integer, before any value is set.
  EXPECT_EQ(env.params.at("min")->Value.Kind, nkInteger);
  env.SetParam("min", Variant(3));
  EXPECT_TRUE(EvaluateToVariant(*root).AsBoolean());
  env.SetParam("min", Variant(10));
  EXPECT_FALSE(EvaluateToVariant(*root).AsBoolean());

  root = env.Compile(":m + :m");
  // Both uses of the name share one parameter, which keeps a list of the nodes depending on it.
  // Setting the value once must reach both of them, giving 21 + 21 = 42.
  EXPECT_EQ(env.params.at("m")->Dependents.size(), 2u);
  env.SetParam("m", Variant(21));
  EXPECT_EQ(EvaluateToVariant(*root).AsInteger(), 42);
  EXPECT_THROW(env.SetParam("m", Variant("abc")), EConvertError);
}

// Each conversion function decides the kind of the parameter inside it, and SetParam then converts
// to that kind. The last case has no such function: there the string constant on the other side of
// "=" makes the parameter a string.
TEST(ExpressionParams, CastFunctionsFixTheType) {
  ScriptEnv env;
  std::uint16_t type = 0;
  auto f = env.Compile("ToFloat(:f) * 2", &type);
  EXPECT_EQ(type, rtDOUBLE);
  EXPECT_EQ(env.params.at("f")->Value.Kind, nkDouble);
  env.SetParam("f", Variant(1.25));
  EXPECT_EQ(EvaluateToVariant(*f).AsDouble(), 2.5);

  auto s = env.Compile("ToStr(:s) + 'x'", &type);
  EXPECT_EQ(type, rtPCHAR);
  env.SetParam("s", Variant("ab"));
  EXPECT_EQ(EvaluateToVariant(*s).AsString(), "abx");

  auto d = env.Compile("ToDateTime(:d) + 1", &type);
  EXPECT_EQ(type, rtDATETIME);
  env.SetParam("d", Variant(36526.0));
  EXPECT_EQ(EvaluateToVariant(*d).AsDouble(), 36527.0);

  auto b = env.Compile("ToBoolean(:b) or false", &type);
  EXPECT_EQ(type, rtBOOLEAN);
  env.SetParam("b", Variant(true));
  EXPECT_TRUE(EvaluateToVariant(*b).AsBoolean());

  auto q = env.Compile(":q = 'x'");
  EXPECT_EQ(env.params.at("q")->Value.Kind, nkString);
  env.SetParam("q", Variant("x"));
  EXPECT_TRUE(EvaluateToVariant(*q).AsBoolean());
}

TEST(ExpressionParams, ChoiceEvaluatesOnlyTheChosenBranch) {
  ScriptEnv env;
  // With constants this would fold (and fail) at compile time; parameters
  // keep the choice to evaluation.
  auto root = env.Compile("IIF(:flag, 1 / :zero, 2)");
  env.SetParam("flag", Variant(false));
  env.SetParam("zero", Variant(0));
  EXPECT_EQ(EvaluateToVariant(*root).AsInteger(), 2);
  // The same tree now takes the other branch and meets 1 / 0, which proves that the division was
  // present all along and merely not evaluated.
  env.SetParam("flag", Variant(true));
  EXPECT_THROW(EvaluateToVariant(*root), EDivByZero);
}

TEST(ExpressionParams, TreeAndParameterListMayBeFreedInEitherOrder) {
  ScriptEnv env;
  auto root = env.Compile(":p + 1");
  std::shared_ptr<TScriptParam> p = env.params.at("p");
  // Freeing the tree must remove its nodes from the parameter's list. Otherwise the SetValue below
  // would write to freed memory.
  root.reset();
  EXPECT_TRUE(p->Dependents.empty());
  p->SetValue(Variant(5));  // no dependent left to write

  root = env.Compile(":p + 1");
  env.params.at("p")->SetValue(Variant(4));
  // This is the opposite order. SetValue has already written 4 into the tree's own node, so the
  // tree needs neither the list nor the parameter any more and still gives 4 + 1 = 5.
  env.params.clear();
  p.reset();
  EXPECT_EQ(EvaluateToVariant(*root).AsInteger(), 5);
}

TEST(ExpressionParams, UnsupportedKindIsRefused) {
  // The parameter is made directly with a kind that no variant can be converted to. The refusal
  // comes when a value is set, not at construction.
  TScriptParam param(nkObject);
  try {
    param.SetValue(Variant(1));
    FAIL();
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "cannot convert Variant to value of parameter.");
  }
}

TEST(ExpressionNodes, CallbackNodeFoldsOverConstants) {
  int calls = 0;
  auto node = TbStrOp2Func::CreateFunc(TvString::CreateConst("a"), TvString::CreateConst("A"),
                                       [&calls](const std::string& a, const std::string& b) {
                                         ++calls;
                                         return text::AnsiSameText(a, b);
                                       });
  EXPECT_TRUE(Is<TvBool>(node.get()));
  EXPECT_TRUE(node->Value.B);
  // The single call happened while the node was being created. The result replaced the callback
  // node, so later evaluations do not run the callback again.
  EXPECT_EQ(calls, 1);
}

}  // namespace
