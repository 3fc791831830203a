/*
 * Evaluates the operator nodes of an expression tree: each Evaluate brings its children up to date
 * and stores a result in its own Value slot. The numeric nodes and comparisons fetch their
 * operands through A and B, which make sure a child's value is ready before it is read. The
 * Boolean connectives stop as soon as the result is settled, and their Fold methods also simplify
 * the tree. Integer arithmetic wraps at 32 bits, while TdComp and TsComp reduce a comparison to
 * one bit that is tested against CompareMask.
 */
#include "database/expression/expression_operators.h"

#include <limits>

#include "database/expression/expression_errors.h"
#include "platform/text.h"

using namespace database;

// The second argument of each entry names the same base class that the header gives the node, so a
// change of base has to be made in both places.
TV_DEFINE_NODE_CLASS(TvBoolOp2, TvBool);
TV_DEFINE_NODE_CLASS(TbAnd, TvBoolOp2);
TV_DEFINE_NODE_CLASS(TbOr, TvBoolOp2);
TV_DEFINE_NODE_CLASS(TbNot, TvBool);
TV_DEFINE_NODE_CLASS(TiIntOp2, TvInt);
TV_DEFINE_NODE_CLASS(TiPlus, TiIntOp2);
TV_DEFINE_NODE_CLASS(TiMinus, TiIntOp2);
TV_DEFINE_NODE_CLASS(TiMul, TiIntOp2);
TV_DEFINE_NODE_CLASS(TiDiv, TiIntOp2);
TV_DEFINE_NODE_CLASS(TiMin, TiIntOp2);
TV_DEFINE_NODE_CLASS(TiMax, TiIntOp2);
TV_DEFINE_NODE_CLASS(TiMod, TvInt);
TV_DEFINE_NODE_CLASS(TiNeg, TvInt);
TV_DEFINE_NODE_CLASS(TdDoubleOp2, TvDouble);
TV_DEFINE_NODE_CLASS(TdPlus, TdDoubleOp2);
TV_DEFINE_NODE_CLASS(TdMinus, TdDoubleOp2);
TV_DEFINE_NODE_CLASS(TdMul, TdDoubleOp2);
TV_DEFINE_NODE_CLASS(TdDiv, TdDoubleOp2);
TV_DEFINE_NODE_CLASS(TdMin, TdDoubleOp2);
TV_DEFINE_NODE_CLASS(TdMax, TdDoubleOp2);
TV_DEFINE_NODE_CLASS(TdNeg, TvDouble);
TV_DEFINE_NODE_CLASS(TbIntOp2, TvBool);
TV_DEFINE_NODE_CLASS(TiLT, TbIntOp2);
TV_DEFINE_NODE_CLASS(TiLE, TbIntOp2);
TV_DEFINE_NODE_CLASS(TiEQ, TbIntOp2);
TV_DEFINE_NODE_CLASS(TiNEQ, TbIntOp2);
TV_DEFINE_NODE_CLASS(TiGE, TbIntOp2);
TV_DEFINE_NODE_CLASS(TiGT, TbIntOp2);
TV_DEFINE_NODE_CLASS(TbInt64Op2, TvBool);
TV_DEFINE_NODE_CLASS(Ti64LT, TbInt64Op2);
TV_DEFINE_NODE_CLASS(Ti64LE, TbInt64Op2);
TV_DEFINE_NODE_CLASS(Ti64EQ, TbInt64Op2);
TV_DEFINE_NODE_CLASS(Ti64NEQ, TbInt64Op2);
TV_DEFINE_NODE_CLASS(Ti64GE, TbInt64Op2);
TV_DEFINE_NODE_CLASS(Ti64GT, TbInt64Op2);
TV_DEFINE_NODE_CLASS(TdComp, TvBool);
TV_DEFINE_NODE_CLASS(TdEq, TdComp);
TV_DEFINE_NODE_CLASS(TdNEQ, TdComp);
TV_DEFINE_NODE_CLASS(TdLT, TdComp);
TV_DEFINE_NODE_CLASS(TdLE, TdComp);
TV_DEFINE_NODE_CLASS(TdGT, TdComp);
TV_DEFINE_NODE_CLASS(TdGE, TdComp);
TV_DEFINE_NODE_CLASS(TsComp, TvBool);
TV_DEFINE_NODE_CLASS(TsEq, TsComp);
TV_DEFINE_NODE_CLASS(TsNEQ, TsComp);
TV_DEFINE_NODE_CLASS(TsLT, TsComp);
TV_DEFINE_NODE_CLASS(TsLE, TsComp);
TV_DEFINE_NODE_CLASS(TsGT, TsComp);
TV_DEFINE_NODE_CLASS(TsGE, TsComp);

namespace {

// Operands of a two-child node, evaluated when not ready.
inline TvNode* A(const TvNode& n) {
  TvNode* a = n.Child(0);
  NeedValue(a);
  return a;
}
inline TvNode* B(const TvNode& n) {
  TvNode* b = n.Child(1);
  NeedValue(b);
  return b;
}

// 32-bit two's-complement wrap without signed overflow.
inline std::int32_t Wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }
// Unsigned arithmetic is defined modulo 2^32, so operands pass through here, are combined, and
// come back through Wrap: 2147483647 + 1 becomes -2147483648.
inline std::uint32_t U(std::int32_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// ---- Boolean connectives ----------------------------------------------------

std::unique_ptr<TbAnd> TbAnd::Create(std::unique_ptr<TvNode> first) {
  auto node = std::make_unique<TbAnd>();
  if (first)
    node->Children.push_back(std::move(first));
  else {
    node->Value.B = true;
    node->ValueReady = true;
  }
  return node;
}

std::unique_ptr<TvNode> TbAnd::Fold(std::unique_ptr<TvNode> self) {
  std::unique_ptr<TvNode> folded = TvBool::Fold(std::move(self));
  // The base class may hand back a different node. This object may then already be freed, so its
  // members must not be touched.
  if (folded.get() != this) return folded;

  // Nested conjunctions give their children to this one, in their order;
  // children that move in are examined again.
  for (std::size_t i = 0; i < Children.size();) {
    TvNode* child = Children[i].get();
    if (child && child->InheritsFrom(&TbAnd::ClassInfo)) {
      std::unique_ptr<TvNode> inner = std::move(Children[i]);
      TvNodeList moved = std::move(inner->Children);
      inner->Children.clear();
      // With children [x, And(a, b), c] and i = 1, the erase leaves [x, c] and the insert gives
      // [x, a, b, c]. i stays at 1, so a is looked at next.
      Children.erase(Children.begin() + static_cast<std::ptrdiff_t>(i));
      Children.insert(Children.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(moved.begin()),
                      std::make_move_iterator(moved.end()));
    } else {
      ++i;
    }
  }
  // Walking from the back keeps the indexes still to be visited valid after an erase. Null entries
  // go the same way as constant true, since neither can alter the result.
  for (std::size_t i = Children.size(); i-- > 0;) {
    TvNode* child = Children[i].get();
    if (!child || (child->IsConstant() && child->Value.B)) {
      Children.erase(Children.begin() + static_cast<std::ptrdiff_t>(i));
    } else if (child->IsConstant() && !child->Value.B) {
      // One constant false child settles the conjunction: the node itself becomes a ready false,
      // and its other children are left where they are.
      Value.B = false;
      ValueReady = true;
      return folded;
    }
  }
  if (Children.empty()) {
    Value.B = true;
    ValueReady = true;
  }
  return folded;
}

void TbAnd::Evaluate() {
  // v holds the value of the last child looked at, which is enough because an earlier false child
  // has already ended the loop. With no usable child the initial true stands.
  bool v = true;
  for (auto& child : Children) {
    if (!child) continue;
    NeedValue(child.get());
    v = child->Value.B;
    if (!v) break;
  }
  Value.B = v;
}

std::unique_ptr<TvNode> TbOr::Fold(std::unique_ptr<TvNode> self) {
  std::unique_ptr<TvNode> folded = TvBool::Fold(std::move(self));
  if (folded.get() != this) return folded;
  // Unlike in TbAnd, a constant here replaces the whole node with a new one. The return destroys
  // folded and with it this node, so no member may be read afterwards. Constant false children are
  // kept.
  for (const auto& child : Children)
    if (child && child->IsConstant() && child->Value.B) return TvBool::CreateConst(true);
  return folded;
}

void TbOr::Evaluate() {
  bool v = A(*this)->Value.B;
  // The second child is evaluated only after a false first one, so an error it would raise does
  // not occur when the first is true.
  if (!v) v = B(*this)->Value.B;
  Value.B = v;
}

void TbNot::Evaluate() { Value.B = !A(*this)->Value.B; }

// ---- integer arithmetic -------------------------------------------------------

void TiPlus::Evaluate() { Value.I = Wrap(U(A(*this)->Value.I) + U(B(*this)->Value.I)); }
void TiMinus::Evaluate() { Value.I = Wrap(U(A(*this)->Value.I) - U(B(*this)->Value.I)); }
void TiMul::Evaluate() {
  // The product of two 32-bit numbers always fits 64 bits, so it is exact here and then cut to its
  // low half: 100000 * 100000 = 10000000000 is stored as 1410065408.
  const auto p = static_cast<std::int64_t>(A(*this)->Value.I) * B(*this)->Value.I;
  Value.I = Wrap(static_cast<std::uint32_t>(static_cast<std::uint64_t>(p)));
}
void TiDiv::Evaluate() {
  const std::int32_t a = A(*this)->Value.I;
  const std::int32_t b = B(*this)->Value.I;
  if (b == 0) RaiseDivByZero();
  // The one quotient that does not fit wraps like the other operations.
  Value.I = (b == -1) ? Wrap(0u - U(a)) : a / b;
}
void TiMod::Evaluate() {
  const std::int32_t a = A(*this)->Value.I;
  const std::int32_t b = B(*this)->Value.I;
  if (b == 0) RaiseDivByZero();
  // A remainder by -1 is 0 for any a. It is set directly because a % b overflows for a =
  // -2147483648. Otherwise the sign follows a: -7 % 2 is -1.
  Value.I = (b == -1) ? 0 : a % b;
}
void TiMin::Evaluate() {
  const std::int32_t a = A(*this)->Value.I;
  const std::int32_t b = B(*this)->Value.I;
  Value.I = b < a ? b : a;
}
void TiMax::Evaluate() {
  const std::int32_t a = A(*this)->Value.I;
  const std::int32_t b = B(*this)->Value.I;
  Value.I = b > a ? b : a;
}
void TiNeg::Evaluate() { Value.I = Wrap(0u - U(A(*this)->Value.I)); }

// ---- double arithmetic -------------------------------------------------------------

void TdPlus::Evaluate() {
  const double a = A(*this)->Value.D, b = B(*this)->Value.D;
  Value.D = CheckedFloat(a + b, a, b);
}
void TdMinus::Evaluate() {
  const double a = A(*this)->Value.D, b = B(*this)->Value.D;
  Value.D = CheckedFloat(a - b, a, b);
}
void TdMul::Evaluate() {
  const double a = A(*this)->Value.D, b = B(*this)->Value.D;
  Value.D = CheckedFloat(a * b, a, b);
}
void TdDiv::Evaluate() {
  const double a = A(*this)->Value.D, b = B(*this)->Value.D;
  // A zero divisor, -0.0 included, is sorted out before dividing: 0 / 0 raises the invalid
  // operation error, any other number over 0 the zero divide error. A NaN dividend skips both and
  // goes on to CheckedFloat.
  if (b == 0.0 && !std::isnan(a)) {
    if (a == 0.0) RaiseInvalidOp();
    RaiseZeroDivide();
  }
  Value.D = CheckedFloat(a / b, a, b);
}
void TdMin::Evaluate() {
  double v = A(*this)->Value.D;
  const double b = B(*this)->Value.D;
  // The negated test also holds when v is NaN: min(NaN, 3) is 3 and min(3, NaN) is NaN. Writing it
  // as b < v would change both results.
  if (!(b >= v)) v = b;  // a b that is not a number is taken
  Value.D = v;
}
void TdMax::Evaluate() {
  double v = A(*this)->Value.D;
  const double b = B(*this)->Value.D;
  // A comparison with NaN is false, so here the first operand stays: max(NaN, 3) is NaN and max(3,
  // NaN) is 3.
  if (b > v) v = b;
  Value.D = v;
}
void TdNeg::Evaluate() { Value.D = -A(*this)->Value.D; }

// ---- comparisons ---------------------------------------------------------------------

void TiLT::Evaluate() { Value.B = A(*this)->Value.I < B(*this)->Value.I; }
void TiLE::Evaluate() { Value.B = A(*this)->Value.I <= B(*this)->Value.I; }
void TiEQ::Evaluate() { Value.B = A(*this)->Value.I == B(*this)->Value.I; }
void TiNEQ::Evaluate() { Value.B = A(*this)->Value.I != B(*this)->Value.I; }
void TiGE::Evaluate() { Value.B = A(*this)->Value.I >= B(*this)->Value.I; }
void TiGT::Evaluate() { Value.B = A(*this)->Value.I > B(*this)->Value.I; }

// Each operand is widened by its own kind, so a 32-bit integer can meet a 64-bit value: integer -1
// becomes 64-bit -1 and is less than 0.
void Ti64LT::Evaluate() { Value.B = NodeValueAsInt64(A(*this)->Value) < NodeValueAsInt64(B(*this)->Value); }
void Ti64LE::Evaluate() { Value.B = NodeValueAsInt64(A(*this)->Value) <= NodeValueAsInt64(B(*this)->Value); }
void Ti64EQ::Evaluate() { Value.B = NodeValueAsInt64(A(*this)->Value) == NodeValueAsInt64(B(*this)->Value); }
void Ti64NEQ::Evaluate() { Value.B = NodeValueAsInt64(A(*this)->Value) != NodeValueAsInt64(B(*this)->Value); }
void Ti64GE::Evaluate() { Value.B = NodeValueAsInt64(A(*this)->Value) >= NodeValueAsInt64(B(*this)->Value); }
void Ti64GT::Evaluate() { Value.B = NodeValueAsInt64(A(*this)->Value) > NodeValueAsInt64(B(*this)->Value); }

void TdComp::Evaluate() {
  const double a = A(*this)->Value.D, b = B(*this)->Value.D;
  std::uint8_t bit;
  if (a < b)
    bit = cmLess;
  else if (a > b)
    bit = cmGreater;
  else
    bit = cmEqual;  // equal, or unordered
  // For 1 <= 2 the bit is 1 and the mask of TdLE is 3, so 3 & 1 is nonzero and the result is true.
  // A mask left at 0 yields false for every pair.
  Value.B = (CompareMask & bit) != 0;
}

void TsComp::Evaluate() {
  const int r = text::AnsiCompareStr(A(*this)->Value.S, B(*this)->Value.S);
  // Only the sign of r counts. With mask 5 for "not equal", r = -3 selects bit 1 and gives true,
  // while r = 0 selects bit 2 and 5 & 2 gives false.
  const std::uint8_t bit = r < 0 ? cmLess : (r == 0 ? cmEqual : cmGreater);
  Value.B = (CompareMask & bit) != 0;
}

std::unique_ptr<TvNode> TsComp::CreateCompare(std::unique_ptr<TvNode> a, std::unique_ptr<TvNode> b,
                                              std::uint8_t mask) {
  TvNodeList children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  // The static_cast in the callback relies on the class info passed here being that of TsComp.
  return CreateWithChildren(&TsComp::ClassInfo, std::move(children),
                            [mask](TvNode& n) { static_cast<TsComp&>(n).CompareMask = mask; });
}
