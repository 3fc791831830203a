#pragma once
// Report expressions evaluated once, and tables of them: per row the
// expression, the kind of its value and the value as text (an error's
// message for errors).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/evaluator.h"

namespace designertest {

struct FunctionRow {
  std::string expression;
  TBREvValueKind kind;
  std::string value;
};

inline TBREvValue Evaluate(const std::string& expression) {
  TBREvaluator evaluator;
  TBREvValue value;
  evaluator.EvaluateOnce(expression, value);
  return value;
}

inline void CheckRows(const std::vector<FunctionRow>& rows) {
  for (const FunctionRow& row : rows) {
    SCOPED_TRACE(row.expression);
    const TBREvValue v = Evaluate(row.expression);
    EXPECT_EQ(v.Kind, row.kind) << ValueToText(v);
    EXPECT_EQ(ValueToText(v), row.value);
  }
}

}  // namespace designertest
