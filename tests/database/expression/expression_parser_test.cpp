// The parser: tokens, token descriptions, name chains, conversion chains,
// overload choice, extra books, hooks and member resolution.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "database/expression/expression_functions.h"
#include "tests/database/expression/expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

template <class T>
bool Is(const TvNode* n) {
  return n && n->ClassType() == &T::ClassInfo;
}

// Parse fills the script's own result list, and the descriptions are copied out as strings. The
// next Parse replaces that list, so one script can serve many texts in a test.
std::vector<std::string> Tokens(TCustomScript& script, const std::string& text) {
  script.Parse(text);
  std::vector<std::string> out;
  TParserResultList& r = script.Results();
  for (std::size_t i = 0; i < r.Count(); ++i) out.push_back(script.TokenDescription(*r[i]));
  return out;
}

using V = std::vector<std::string>;

// Whole numbers take the smallest type that holds them: INTEGER up to 2147483647, INT64 up to
// 9223372036854775807, DOUBLE beyond. The last is printed with 15 digits and a decimal comma.
TEST(ExpressionTokenizer, NumbersAndSigns) {
  TCustomScript s;
  EXPECT_EQ(Tokens(s, "2147483647"), V{"INTEGER (2147483647)"});
  EXPECT_EQ(Tokens(s, "2147483648"), V{"INT64 (2147483648)"});
  EXPECT_EQ(Tokens(s, "9223372036854775807"), V{"INT64 (9223372036854775807)"});
  EXPECT_EQ(Tokens(s, "9223372036854775808"), V{"DOUBLE (9,22337203685478E18)"});
  // The additional parentheses are needed because the preprocessor does not treat braces as
  // grouping: the commas in the list would otherwise split it into several macro arguments.
  EXPECT_EQ(Tokens(s, "1.5 1.5e3 1e-3 2E+2"), (V{"DOUBLE (1,5)", "DOUBLE (1500)", "DOUBLE (0,001)", "DOUBLE (200)"}));
  // A point belongs to the number only when a digit follows it. Otherwise the number ends before
  // the point, and in "1.e5" the rest becomes a separate name.
  EXPECT_EQ(Tokens(s, "1."), (V{"INTEGER (1)", "."}));
  EXPECT_EQ(Tokens(s, "1.e5"), (V{"INTEGER (1)", ".", "TOKEN (e5)"}));
  try {  // a number directly followed by a letter is no token
    s.Parse("1e");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "Error at: 1e");
  }
}

TEST(ExpressionTokenizer, SignRunsAndSingleSigns) {
  TCustomScript s;
  // Neighbouring comparison signs are read as one run, so "==" is a single token even though no
  // operator has that name. Brackets, in contrast, are taken one by one, as "((" shows below.
  EXPECT_EQ(Tokens(s, "a<=b>=c<>d==e"),
            (V{"TOKEN (a)", "BOOLEAN operator <=", "TOKEN (b)", "BOOLEAN operator >=", "TOKEN (c)",
               "BOOLEAN operator <>", "TOKEN (d)", "TOKEN (==)", "TOKEN (e)"}));
  EXPECT_EQ(Tokens(s, "x::y"), (V{"TOKEN (x)", "TOKEN (::)", "TOKEN (y)"}));
  EXPECT_EQ(Tokens(s, "(("), (V{"TOKEN operator (", "TOKEN operator ("}));
  EXPECT_EQ(Tokens(s, "@;"), (V{"TOKEN (@)", "TOKEN (;)"}));
  EXPECT_EQ(Tokens(s, "a/*c /* d */ e*/b // f"), (V{"TOKEN (a)", "TOKEN (b)"}));
  // Adjacent single-quoted strings join into one, even across blanks. The double-quoted one after
  // them remains a token of its own.
  EXPECT_EQ(Tokens(s, "'ab'  'cd' \"x\""), (V{"PCHAR (abcd)", "PCHAR (x)"}));
  // An embedded NUL is a blank.
  EXPECT_EQ(Tokens(s, std::string("1\0+", 3)), (V{"INTEGER (1)", "INTEGER operator +"}));
}

TEST(ExpressionTokenizer, DescriptionsOfWords) {
  TCustomScript s;
  // A word that has several overloads is described by the first in its chain, so "+" reads as an
  // INTEGER operator whatever its operands will be.
  EXPECT_EQ(Tokens(s, "Upper + pi true foo"),
            (V{"PCHAR function Upper", "INTEGER operator +", "pi", "true", "TOKEN (foo)"}));
  // "-" reads as its first word, the prefix operator.
  EXPECT_EQ(Tokens(s, "-"), V{"INTEGER operator -"});
}

TEST(ExpressionTokenizer, FailedParseKeepsItsTokens) {
  TCustomScript s;
  EXPECT_THROW(s.Parse("1 + `"), EParserException);
  // The two tokens read before the bad character stay available after the error. The following
  // Parse starts from an empty list, hence a count of 1 and not 3.
  EXPECT_EQ(s.Results().Count(), 2u);
  s.Parse("2");
  EXPECT_EQ(s.Results().Count(), 1u);
}

TEST(ExpressionParser, TypeNames) {
  TCustomScript s;
  const char* names[] = {"NULL",     "TOKEN",   "INTEGER", "DOUBLE",  "BOOLEAN",   "STRING", "PCHAR",
                         "DATETIME", "VARIANT", "INT64",   "NULLVAR", "PARAMETER", "UNKNOWN"};
  for (std::uint16_t t = 0; t <= 12; ++t) EXPECT_EQ(s.TypeName(t), names[t]);
  EXPECT_EQ(s.TypeName(13), "Type(13)");
  // Only the plain numbers 0 to 12 have names. With the variable flag added, INTEGER becomes 32768
  // + 2 = 32770 and is shown as a bare number.
  EXPECT_EQ(s.TypeName(rtINTEGER + rtVariable), "Type(32770)");
}

// Overloads of one name form a linked chain sorted by argument types, number by number, with a
// shorter list before a longer one that begins alike. The numbers index the type names: 2 is
// INTEGER, 3 DOUBLE, 6 PCHAR, 7 DATETIME.
TEST(ExpressionParser, NameChainsAreOrderedByArgumentTypes) {
  TCustomScript s;
  std::vector<TRTTypeArray> minus;
  for (TScriptWord* w = s.Book().ChainHead("-"); w; w = w->NextSameName) minus.push_back(w->ArgTypes);
  EXPECT_EQ(minus, (std::vector<TRTTypeArray>{{2}, {2, 2}, {3}, {3, 3}, {7}, {7, 3}}));
  // Words added directly stay at the front: the parameter conversion first.
  TScriptWord* toInt = s.Book().ChainHead("toint");
  ASSERT_NE(toInt, nullptr);
  EXPECT_NE(dynamic_cast<TiParamCast*>(toInt), nullptr);
  std::vector<TRTTypeArray> rest;
  for (TScriptWord* w = toInt->NextSameName; w; w = w->NextSameName) rest.push_back(w->ArgTypes);
  EXPECT_EQ(rest, (std::vector<TRTTypeArray>{{2}, {3}, {6}}));
}

// A chain lists the conversion words that lead from one type to another, with a total cost. A
// parameter reaches INT64 in two steps, by way of INTEGER, and an integer variable costs one more
// than an integer value on the way to DOUBLE. No chain exists where the result is null, so those
// conversions never happen implicitly.
TEST(ExpressionParser, ConversionChains) {
  TCustomScript s;
  const TCastTypeArray* c = s.FindCastChain(rtINTEGER, rtDOUBLE);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Cost, 1);
  c = s.FindCastChain(rtPARAMETER, rtINT64);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Cost, 2);
  ASSERT_EQ(c->Steps.size(), 2u);
  EXPECT_NE(dynamic_cast<TiParamCast*>(c->Steps[0].Word), nullptr);
  EXPECT_EQ(c->Steps[1].Word->NodeClass, &TiCast::ClassInfo);
  c = s.FindCastChain(rtINTEGER + rtVariable, rtDOUBLE);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Cost, 2);
  EXPECT_EQ(s.FindCastChain(rtDOUBLE, rtINTEGER), nullptr);
  EXPECT_EQ(s.FindCastChain(rtBOOLEAN, rtINTEGER), nullptr);
  EXPECT_EQ(s.FindCastChain(rtDOUBLE, rtDATETIME), nullptr);
}

TEST(ExpressionParser, RemovingAConversionRebuildsTheChains) {
  TCustomScript s;
  ASSERT_EQ(s.FindCastChain(rtINTEGER, rtDOUBLE)->Cost, 1);
  for (TScriptWord* w = s.Book().ChainHead(kCastWordName); w; w = w->NextSameName)
    if (w->ArgTypes == TRTTypeArray{rtINTEGER} && w->Description.ResultType == rtDOUBLE) {
      // Removing a word must make the script work out its chains anew, which the next lookup
      // shows. The break leaves the loop at once, so the walk does not go on through a word that
      // is no longer in the book.
      w->Group->RemoveWord(w);
      break;
    }
  // Now only the way through INT64 is left.
  const TCastTypeArray* c = s.FindCastChain(rtINTEGER, rtDOUBLE);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Cost, 2);
  EXPECT_EQ(c->Steps.size(), 2u);
  s.Compile("1 + 1.5");
  // TakeResult hands the tree over as an owning pointer. The temporary lives until the end of the
  // full expression, long enough for the evaluation.
  EXPECT_EQ(EvaluateToVariant(*s.TakeResult()).AsDouble(), 2.5);
  // Without INT64 -> DOUBLE as well there is none.
  for (TScriptWord* w = s.Book().ChainHead(kCastWordName); w; w = w->NextSameName)
    if (w->ArgTypes == TRTTypeArray{rtINT64} && w->Description.ResultType == rtDOUBLE) {
      w->Group->RemoveWord(w);
      break;
    }
  // With no way left from INTEGER to DOUBLE, neither the integer nor the double overload of "+"
  // fits both operands. The message names the word and the types it was offered.
  try {
    s.Compile("1 + 1.5");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "could not find matching cast for INTEGER operator + presented types: INTEGER (1), DOUBLE (1,5)");
  }
}

TEST(ExpressionParser, OverloadChoiceByArgumentTypes) {
  ScriptEnv env;
  // No overload takes an integer and a double, so the double one is chosen and the integer side is
  // wrapped in a conversion. With equal types the matching overload is taken directly.
  auto root = env.Compile("ix = dx");
  ASSERT_TRUE(Is<TdEq>(root.get()));
  EXPECT_TRUE(Is<TdCast>(root->Child(0)));
  EXPECT_TRUE(Is<TdVar>(root->Child(1)));
  EXPECT_TRUE(Is<TiEQ>(env.Compile("ix = ix").get()));
  EXPECT_TRUE(Is<TsEq>(env.Compile("sx = sx").get()));
  root = env.Compile("2147483648 = ix");
  ASSERT_TRUE(Is<Ti64EQ>(root.get()));
  EXPECT_TRUE(Is<TiCast>(root->Child(1)));

  std::uint16_t type = 0;
  // The node class alone does not tell the type: the subtraction is the one for doubles, but the
  // result type handed back is DATETIME.
  root = env.Compile("dt - dt", &type);
  EXPECT_TRUE(Is<TdMinus>(root.get()));
  EXPECT_EQ(type, rtDATETIME);

  root = env.Compile("IIF(ix > 0, 1, 2.5)", &type);
  ASSERT_TRUE(Is<TdIIF>(root.get()));
  EXPECT_EQ(type, rtDOUBLE);
  EXPECT_TRUE(Is<TvDouble>(root->Child(1)));  // the converted and folded 1
  EXPECT_EQ(root->Child(1)->Value.D, 1.0);

  // ToStr of a string builds no node.
  root = env.Compile("ToStr(sx)");
  EXPECT_TRUE(Is<TsVar>(root.get()));
}

// The shape of the tree shows the grouping: multiplication before addition, subtraction from left
// to right, the sign before multiplication, and "and" before "or".
TEST(ExpressionParser, GroupingFollowsPrecedenceAndAssociativity) {
  ScriptEnv env;
  auto root = env.Compile("ix + 2 * 3");
  ASSERT_TRUE(Is<TiPlus>(root.get()));
  EXPECT_EQ(root->Child(1)->Value.I, 6);
  root = env.Compile("ix - 2 - 1");
  ASSERT_TRUE(Is<TiMinus>(root.get()));
  EXPECT_TRUE(Is<TiMinus>(root->Child(0)));
  root = env.Compile("-ix * 2");
  ASSERT_TRUE(Is<TiMul>(root.get()));
  EXPECT_TRUE(Is<TiNeg>(root->Child(0)));
  root = env.Compile("ix > 1 or ix < 0 and ix = 3");
  ASSERT_TRUE(Is<TbOr>(root.get()));
  EXPECT_TRUE(Is<TbAnd>(root->Child(1)));
  try {
    env.Compile("(1 __force_rtINTEGER__)");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "unmatched pair - right missing");
  }
}

TEST(ExpressionParser, ExtraBooksAndDisabledGroups) {
  ScriptEnv env;
  EXPECT_TRUE(EvaluateToVariant(*env.Compile("ix > 3")).AsBoolean());
  // A disabled book is skipped in the search for names, so "ix" becomes an unknown TOKEN and the
  // comparison finds no overload. Disabling only the group inside the book has the same effect,
  // and enabling it again restores the name.
  env.fromBook.SetEnabled(false);
  try {
    env.Compile("ix > 3");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "could not find matching cast for BOOLEAN operator > presented types: TOKEN (ix), INTEGER (3)");
  }
  env.fromBook.SetEnabled(true);
  env.fromBook.FindGroup("from_fields")->SetEnabled(false);
  EXPECT_THROW(env.Compile("ix > 3"), EParserException);
  env.fromBook.FindGroup("FROM_FIELDS")->SetEnabled(true);

  // Adding a book under an existing name keeps the first.
  TScriptBook other(&env.script);
  env.script.AddExtraBook("FROM", &other);
  EXPECT_EQ(env.script.ExtraBook("from"), &env.fromBook);
  // The second book is empty. Had it replaced the first, "ix" would be unknown and this line would
  // raise an error.
  EXPECT_TRUE(EvaluateToVariant(*env.Compile("ix > 3")).AsBoolean());
}

TEST(ExpressionParser, UnknownWordCallback) {
  TCustomScript s;
  TScriptBook other(&s);
  s.AddTypedConst("answer", other.AddGroup("X"), rtINTEGER, 42);
  // The second book is never added to the script, so its word can be found only through this
  // callback, which gets the name the script could not find.
  s.OnUnknownWord = [&other](const std::string& name) { return other.FindFirst(name); };
  // The comma operator guarantees that Compile has finished before TakeResult fetches the tree.
  // The result is 42 + 1 = 43.
  EXPECT_EQ(EvaluateToVariant(*(s.Compile("ANSWER + 1"), s.TakeResult())).AsInteger(), 43);
}

TEST(ExpressionParser, MemberResolutionAtReadingTime) {
  ScriptEnv env;
  TScriptWords* g = env.fromBook.FindGroup("FROM_FIELDS");
  TScriptWord* ixWord = env.fromBook.FindFirst("ix");
  TScriptWord* rec = env.script.AddTypedConst("rec", g, rtINTEGER, 0);
  // The resolver is asked for the name after the point and returns the word to use instead.
  // "rec.count + 1" thus becomes ix + 1 = 6. A null answer leaves the member an ordinary TOKEN,
  // which the parser then refuses.
  rec->MemberResolver = [ixWord](TScriptWord&, const std::string& member) -> TScriptWord* {
    return text::AsciiSameText(member, "count") ? ixWord : nullptr;
  };
  EXPECT_EQ(EvaluateToVariant(*env.Compile("rec.count + 1")).AsInteger(), 6);
  try {
    env.Compile("rec.nothing");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "unexpected TOKEN (nothing)");
  }
}

TEST(ExpressionParser, ParameterNamesMayBeWords) {
  ScriptEnv env;
  // Directly after a colon a name counts as a parameter even if a function or constant is called
  // the same. A number does not, so ": 5" fails as a call of the colon operator.
  auto root = env.Compile(":Date + :pi");
  ASSERT_EQ(env.params.size(), 2u);
  env.SetParam("date", Variant(40));
  env.SetParam("PI", Variant(2));
  EXPECT_EQ(EvaluateToVariant(*root).AsInteger(), 42);
  try {
    env.Compile(": 5");
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "could not find matching cast for PARAMETER operator : presented types: INTEGER (5)");
  }
}

TEST(ExpressionParser, OnlyFourVariableTypesHaveNodes) {
  TCustomScript s;
  bool flag = false;
  // The type is refused when the variable is added, so the error comes before any expression can
  // use it.
  EXPECT_THROW(s.AddVariable("flag", s.SystemArithmetic(), rtBOOLEAN, &flag), EParserException);
}

}  // namespace

namespace {

// The sum groups from the left, so each further term adds one level. The number of terms is
// therefore the depth of the tree, and 0 or 1 gives a single "ix".
std::string LongSum(std::size_t terms) {
  std::string text = "ix";
  for (std::size_t i = 1; i < terms; ++i) text += " + ix";
  return text;
}

TEST(ExpressionParser, DeepTreesAreRefusedBeforeTheyExhaustTheStack) {
  ScriptEnv env;
  // The limit itself is still allowed and one term more is refused, which pins the boundary
  // exactly. Each term is 5, so the sum is five times the limit.
  auto root = env.Compile(LongSum(kMaxExpressionDepth));
  EXPECT_EQ(EvaluateToVariant(*root).AsInteger(), static_cast<int>(5 * kMaxExpressionDepth));
  try {
    env.Compile(LongSum(kMaxExpressionDepth + 1));
    FAIL();
  } catch (const EParserException& e) {
    EXPECT_EQ(e.Message(), "expression nested too deeply");
  }
  std::string nested = "ix";
  // Each round adds a pair of brackets and a sign around the text, so the depth here comes from
  // nesting instead of from a long chain.
  for (std::size_t i = 0; i < 3 * kMaxExpressionDepth; ++i) nested = "-(" + nested + ")";
  EXPECT_THROW(env.Compile(nested), EParserException);
  // Constant terms fold level by level and build no depth at all; a long
  // conjunction is flattened into one node.
  std::string constant = "1";
  std::string conjunction = "ix > 0";
  // Both texts start with one term and gain kMaxExpressionDepth + 1000 more, hence the 1001 in the
  // expectations. They are longer than the limit but must compile, since what counts is the depth
  // of the tree and not the length of the text.
  for (std::size_t i = 0; i < kMaxExpressionDepth + 1000; ++i) {
    constant += " + 1";
    conjunction += " and ix > 0";
  }
  EXPECT_EQ(EvaluateToVariant(*env.Compile(constant)).AsInteger(), static_cast<int>(kMaxExpressionDepth + 1001));
  root = env.Compile(conjunction);
  EXPECT_EQ(root->Children.size(), kMaxExpressionDepth + 1001);
  EXPECT_TRUE(EvaluateToVariant(*root).AsBoolean());
}

}  // namespace

namespace {

TEST(ExpressionParser, AWordExpectingATokenTakesNamesAsText) {
  ScriptEnv env;
  // The word takes a TOKEN and reuses the node for upper case, so the result shows which text
  // reached it: "ix" gives "IX", the name, and not the variable's value. A number has no name to
  // offer and is refused.
  env.script.AddFunction("Quote", &TsUpperCase::ClassInfo, {rtTOKEN}, rtPCHAR, env.script.SystemArithmetic());
  // An unknown name is a TOKEN; a value word (constant or variable) turns
  // back into a TOKEN carrying its name.
  EXPECT_EQ(EvaluateToVariant(*env.Compile("Quote(abc)")).AsString(), "ABC");
  EXPECT_EQ(EvaluateToVariant(*env.Compile("Quote(pi) + '!'")).AsString(), "PI!");
  EXPECT_EQ(EvaluateToVariant(*env.Compile("Quote(ix)")).AsString(), "IX");
  EXPECT_THROW(env.Compile("Quote(1)"), EParserException);
}

TEST(ExpressionParser, ObjectWordsBuildObjectConstants) {
  ScriptEnv env;
  int object = 7;
  // Type 13 is the first number after the named ones. The node keeps the address of the object and
  // not a copy, so the object must outlive the tree.
  env.script.AddObjectVar("Obj", env.script.SystemArithmetic(), nullptr, 13, &object);
  std::uint16_t type = 0;
  auto root = env.Compile("Obj", &type);
  EXPECT_EQ(type, 13);
  ASSERT_TRUE(Is<TvObjectNode>(root.get()));
  EXPECT_TRUE(root->IsConstant());
  EXPECT_EQ(root->Value.Kind, nkObject);
  EXPECT_EQ(root->Value.P, &object);
  EXPECT_TRUE(EvaluateToVariant(*root).IsNull());
}

}  // namespace

namespace {

TEST(ExpressionParser, OverloadsMatchTheCallsArgumentCountAndPosition) {
  ScriptEnv env;
  TScriptWords* g = env.script.SystemArithmetic();
  // The two-argument word sorts first and fits a single INTEGER at no cost;
  // it must not be taken for a one-argument call.
  env.script.AddFunction("Pick", &TdNeg::ClassInfo, {rtDOUBLE}, rtDOUBLE, g);
  env.script.AddFunction("Pick", &TiPlus::ClassInfo, {rtINTEGER, rtINTEGER}, rtINTEGER, g);
  std::uint16_t type = 0;
  auto root = env.Compile("Pick(1)", &type);
  EXPECT_EQ(type, rtDOUBLE);
  EXPECT_EQ(EvaluateToVariant(*root).AsDouble(), -1.0);
  EXPECT_EQ(EvaluateToVariant(*env.Compile("Pick(1, 2)")).AsInteger(), 3);
  // Likewise a prefix word is chosen among the prefix words of its name only.
  env.script.AddWord("neg", &TdNeg::ClassInfo, wkCallable | wkPrefix | wkOperator, 10, {rtDOUBLE}, rtDOUBLE, g);
  env.script.AddWord("neg", &TiMinus::ClassInfo, wkCallable | wkOperator, 5, {rtINTEGER, rtINTEGER}, rtINTEGER, g);
  root = env.Compile("Max(7, neg 1)", &type);
  EXPECT_EQ(type, rtDOUBLE);
  EXPECT_EQ(EvaluateToVariant(*root).AsDouble(), 7.0);
  EXPECT_EQ(EvaluateToVariant(*env.Compile("7 neg 1")).AsInteger(), 6);
}

}  // namespace
