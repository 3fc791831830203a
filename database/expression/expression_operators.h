#pragma once
// Node classes of the operators: Boolean connectives, integer and double
// arithmetic and the comparisons. a and b are the first two children.

#include <cstdint>

#include "database/expression/expression_node.h"

#define TV_SIMPLE_NODE(Name, Base) \
  class Name : public Base {       \
    TV_NODE_CLASS(Name)            \
    void Evaluate() override;      \
  }

// ---- Boolean connectives ----------------------------------------------------

class TvBoolOp2 : public TvBool {
  TV_NODE_CLASS(TvBoolOp2)
};

// Conjunction of all children; evaluation stops at the first false child.
// Folding flattens nested conjunctions and drops constant true children.
class TbAnd : public TvBoolOp2 {
  TV_NODE_CLASS(TbAnd)
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  void Evaluate() override;
  // A conjunction with one first child, or without one a constant true
  // conjunction (children are appended later by the filter builders).
  static std::unique_ptr<TbAnd> Create(std::unique_ptr<TvNode> first = nullptr);
};

class TbOr : public TvBoolOp2 {
  TV_NODE_CLASS(TbOr)
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  void Evaluate() override;
};

TV_SIMPLE_NODE(TbNot, TvBool);

// ---- integer arithmetic (wraps around in 32 bits) ---------------------------

class TiIntOp2 : public TvInt {
  TV_NODE_CLASS(TiIntOp2)
};
TV_SIMPLE_NODE(TiPlus, TiIntOp2);
TV_SIMPLE_NODE(TiMinus, TiIntOp2);
TV_SIMPLE_NODE(TiMul, TiIntOp2);
TV_SIMPLE_NODE(TiDiv, TiIntOp2);
TV_SIMPLE_NODE(TiMin, TiIntOp2);
TV_SIMPLE_NODE(TiMax, TiIntOp2);
TV_SIMPLE_NODE(TiMod, TvInt);
TV_SIMPLE_NODE(TiNeg, TvInt);

// ---- double arithmetic --------------------------------------------------------

class TdDoubleOp2 : public TvDouble {
  TV_NODE_CLASS(TdDoubleOp2)
};
TV_SIMPLE_NODE(TdPlus, TdDoubleOp2);
TV_SIMPLE_NODE(TdMinus, TdDoubleOp2);
TV_SIMPLE_NODE(TdMul, TdDoubleOp2);
TV_SIMPLE_NODE(TdDiv, TdDoubleOp2);
TV_SIMPLE_NODE(TdMin, TdDoubleOp2);
TV_SIMPLE_NODE(TdMax, TdDoubleOp2);
TV_SIMPLE_NODE(TdNeg, TvDouble);

// ---- integer and 64-bit comparisons -----------------------------------------

class TbIntOp2 : public TvBool {
  TV_NODE_CLASS(TbIntOp2)
};
TV_SIMPLE_NODE(TiLT, TbIntOp2);
TV_SIMPLE_NODE(TiLE, TbIntOp2);
TV_SIMPLE_NODE(TiEQ, TbIntOp2);
TV_SIMPLE_NODE(TiNEQ, TbIntOp2);
TV_SIMPLE_NODE(TiGE, TbIntOp2);
TV_SIMPLE_NODE(TiGT, TbIntOp2);

class TbInt64Op2 : public TvBool {
  TV_NODE_CLASS(TbInt64Op2)
};
TV_SIMPLE_NODE(Ti64LT, TbInt64Op2);
TV_SIMPLE_NODE(Ti64LE, TbInt64Op2);
TV_SIMPLE_NODE(Ti64EQ, TbInt64Op2);
TV_SIMPLE_NODE(Ti64NEQ, TbInt64Op2);
TV_SIMPLE_NODE(Ti64GE, TbInt64Op2);
TV_SIMPLE_NODE(Ti64GT, TbInt64Op2);

// ---- comparisons by compare mask (1 less, 2 equal, 4 greater) ---------------

namespace database {
enum CompareMaskBits : std::uint8_t { cmLess = 1, cmEqual = 2, cmGreater = 4 };
}

class TdComp : public TvBool {
  TV_NODE_CLASS(TdComp)
  void Evaluate() override;
  std::uint8_t CompareMask = 0;
};

#define TV_MASK_NODE(Name, Base, Mask) \
  class Name : public Base {           \
    TV_NODE_CLASS(Name)                \
    Name() { CompareMask = Mask; }     \
  }

TV_MASK_NODE(TdEq, TdComp, 2);
TV_MASK_NODE(TdNEQ, TdComp, 5);
TV_MASK_NODE(TdLT, TdComp, 1);
TV_MASK_NODE(TdLE, TdComp, 3);
TV_MASK_NODE(TdGT, TdComp, 4);
TV_MASK_NODE(TdGE, TdComp, 6);

// Case-sensitive comparison in the user's locale, full lengths.
class TsComp : public TvBool {
  TV_NODE_CLASS(TsComp)
  void Evaluate() override;
  // A comparison node with the given mask, built through CreateWithChildren.
  static std::unique_ptr<TvNode> CreateCompare(std::unique_ptr<TvNode> a, std::unique_ptr<TvNode> b,
                                               std::uint8_t mask);
  std::uint8_t CompareMask = 0;
};

TV_MASK_NODE(TsEq, TsComp, 2);
TV_MASK_NODE(TsNEQ, TsComp, 5);
TV_MASK_NODE(TsLT, TsComp, 1);
TV_MASK_NODE(TsLE, TsComp, 3);
TV_MASK_NODE(TsGT, TsComp, 4);
TV_MASK_NODE(TsGE, TsComp, 6);
