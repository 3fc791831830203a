// Deeply nested and very long expressions: nesting beyond the limit is a
// parser error, long flat chains compile and evaluate, and nothing exhausts
// the stack while building, evaluating or freeing a tree.

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "database/expression/expression_operators.h"
#include "database/expression/expression_variables.h"
#include "tests/database/expression/expression_test_env.h"

using namespace database;
using expr_test::ScriptEnv;

namespace {

std::string Repeat(const std::string& part, std::size_t count) {
  std::string out;
  out.reserve(part.size() * count);
  for (std::size_t i = 0; i < count; ++i) out += part;
  return out;
}

// prefix repeated count times, the core, then suffix repeated count times.
std::string Nest(const std::string& prefix, const std::string& core, const std::string& suffix, std::size_t count) {
  return Repeat(prefix, count) + core + Repeat(suffix, count);
}

struct DeepCase {
  const char* name;
  std::string text;
};

TEST(ExpressionDepth, NestingBeyondTheLimitIsAParserError) {
  const DeepCase cases[] = {
      {"functions", Nest("Upper(", "sx", ")", 50000)},
      {"not", Repeat("not ", 50000) + "(ix > 0)"},
      {"negations", Nest("-(", "ix", ")", 50000)},
      {"functions in brackets", Nest("(Upper(", "sx", "))", 20000)},
      {"just over the limit", Nest("Upper(", "sx", ")", kMaxExpressionDepth)},
  };
  for (const DeepCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptEnv env;
    try {
      env.Compile(c.text);
      ADD_FAILURE() << "compiled";
    } catch (const EParserException& e) {
      EXPECT_EQ(e.Message(), "expression nested too deeply");
    }
    // The script stays usable.
    EXPECT_EQ(EvaluateToVariant(*env.Compile("ix * 2")).AsInteger(), 10);
  }
}

TEST(ExpressionDepth, NestingUpToTheLimitEvaluates) {
  ScriptEnv env;
  // The variable is a leaf of its own: n functions over it make n + 1 levels.
  auto upper = env.Compile(Nest("Upper(", "sx", ")", kMaxExpressionDepth - 1));
  EXPECT_EQ(EvaluateToVariant(*upper).AsString(), "MILLER");
  env.sx = "Baker";
  EXPECT_EQ(EvaluateToVariant(*upper).AsString(), "BAKER");
  auto negated = env.Compile(Repeat("not ", kMaxExpressionDepth - 2) + "(ix > 0)");
  EXPECT_EQ(EvaluateToVariant(*negated).AsBoolean(), kMaxExpressionDepth % 2 == 0);
}

TEST(ExpressionDepth, BracketsAloneAddNoDepth) {
  ScriptEnv env;
  EXPECT_EQ(EvaluateToVariant(*env.Compile(Nest("(", "ix", ")", 20000))).AsInteger(), 5);
  EXPECT_EQ(EvaluateToVariant(*env.Compile(Nest("(", "ix", ")", 20000) + " + 1")).AsInteger(), 6);
}

TEST(ExpressionDepth, LongConstantChainsFold) {
  ScriptEnv env;
  auto root = env.Compile(Repeat("1+", 199999) + "1");
  EXPECT_EQ(root->Height, 1u);
  EXPECT_EQ(EvaluateToVariant(*root).AsInteger(), 200000);
  EXPECT_EQ(EvaluateToVariant(*env.Compile(Repeat("1-", 199999) + "1")).AsInteger(), 1 - 199999);
}

// Trees built by hand are not bounded by the compiler's limit: freeing one
// of any depth must not recurse once per level.
TEST(ExpressionDepth, FreeingADeepTreeTakesNoStack) {
  std::int32_t x = 3;
  std::unique_ptr<TvNode> root = TiVar::CreateVar(&x);
  for (int i = 0; i < 1000000; ++i) root = CreateUnary(&TiNeg::ClassInfo, std::move(root));
  EXPECT_EQ(root->Height, 1000001u);
  root.reset();
  // A node that does not own its children leaves them alone.
  auto shared = TiVar::CreateVar(&x);
  {
    auto borrower = CreateUnary(&TiNeg::ClassInfo, TiVar::CreateVar(&x));
    borrower->Children[0].reset(shared.get());
    borrower->OwnsChildren = false;
  }
  EXPECT_EQ(EvaluateToVariant(*shared).AsInteger(), 3);
}

}  // namespace
