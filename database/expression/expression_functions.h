#pragma once
// Node classes of the functions: strings, casts, rounding, dates and the
// choice IIF. a, b, c and d are the children in order.

#include <functional>
#include <string>

#include "database/expression/expression_operators.h"

// ---- strings ------------------------------------------------------------------

class TsStrOp2 : public TvString {
  TV_NODE_CLASS(TsStrOp2)
};
TV_SIMPLE_NODE(TsPlus, TsStrOp2);       // a concatenated with b
TV_SIMPLE_NODE(TsSubString, TvString);  // a from position b (1-based), length c
TV_SIMPLE_NODE(TsUpperCase, TvString);  // upper case in the user's locale

// LIKE match of a against pattern b; a constant pattern without wildcards
// folds to a string equality.
class TsLike : public TvBool {
  TV_NODE_CLASS(TsLike)
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  void Evaluate() override;
};

class TbStrOp2 : public TvBool {
  TV_NODE_CLASS(TbStrOp2)
};

namespace database {
using TStrOp2Callback = std::function<bool(const std::string&, const std::string&)>;
}

// callback(a, b); the filters of the data sets supply the callback.
class TbStrOp2Func : public TbStrOp2 {
  TV_NODE_CLASS(TbStrOp2Func)
  void Evaluate() override;
  static std::unique_ptr<TvNode> CreateFunc(std::unique_ptr<TvNode> a, std::unique_ptr<TvNode> b,
                                            database::TStrOp2Callback callback);
  database::TStrOp2Callback Callback;
};

// ---- casts: a's variant form converted by the platform's variant rules ------

TV_SIMPLE_NODE(TiCast, TvInt);
TV_SIMPLE_NODE(TsCast, TvString);
TV_SIMPLE_NODE(TdCast, TvDouble);
TV_SIMPLE_NODE(TbCast, TvBool);  // Null gives False
TV_SIMPLE_NODE(ToidCast, TvObjectID);

// ---- rounding -------------------------------------------------------------------

TV_SIMPLE_NODE(TiTrunc, TvInt);   // toward zero
TV_SIMPLE_NODE(TiRound, TvInt);   // nearest, halves to the even neighbour
TV_SIMPLE_NODE(TdRound, TvDouble);  // a to b decimals, halves away from zero
TV_SIMPLE_NODE(TdFrac, TvDouble);

// ---- dates ------------------------------------------------------------------------

TV_SIMPLE_NODE(TdtDate, TvDateTime);   // year a, month b, day c
TV_SIMPLE_NODE(TdtTime, TvDateTime);   // hour a, minute b, second c, millisecond d
TV_SIMPLE_NODE(TdtNToD, TvDateTime);   // date a moved to day b of its month
TV_SIMPLE_NODE(TdtLDToD, TvDateTime);  // date a moved to the last day of its month
TV_SIMPLE_NODE(TiDay, TvInt);
TV_SIMPLE_NODE(TiMonth, TvInt);
TV_SIMPLE_NODE(TiYear, TvInt);
TV_SIMPLE_NODE(TiDoW, TvInt);   // 0 Monday .. 6 Sunday
TV_SIMPLE_NODE(TiLDoM, TvInt);  // days of the month of a

// ---- choice: b when a is true, else c (only the chosen one is evaluated) -----

TV_SIMPLE_NODE(TiIIF, TvInt);
TV_SIMPLE_NODE(TdIIF, TvDouble);
TV_SIMPLE_NODE(TsIIF, TvString);
