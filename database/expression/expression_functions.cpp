/*
 * Computes the function nodes of an expression: strings, casts, rounding, dates and the choice.
 * Each Evaluate fetches its arguments through Arg, which evaluates a child on demand, and writes
 * the result into the node's own value slot. CreateWithChildren runs the same code while the tree
 * is built when all arguments are constant, so an exception raised here can end a compile as well
 * as an evaluation.
 */
#include "database/expression/expression_functions.h"

#include <climits>
#include <cmath>

#include "database/expression/expression_errors.h"
#include "lists/date_parts.h"
#include "lists/match_like.h"
#include "lists/number_utils.h"
#include "platform/datetime.h"
#include "platform/text.h"

using namespace database;

// The second name must be the C++ base class of the first: InheritsFrom follows these records and
// not the C++ inheritance.
TV_DEFINE_NODE_CLASS(TsStrOp2, TvString);
TV_DEFINE_NODE_CLASS(TsPlus, TsStrOp2);
TV_DEFINE_NODE_CLASS(TsSubString, TvString);
TV_DEFINE_NODE_CLASS(TsUpperCase, TvString);
TV_DEFINE_NODE_CLASS(TsLike, TvBool);
TV_DEFINE_NODE_CLASS(TbStrOp2, TvBool);
TV_DEFINE_NODE_CLASS(TbStrOp2Func, TbStrOp2);
TV_DEFINE_NODE_CLASS(TiCast, TvInt);
TV_DEFINE_NODE_CLASS(TsCast, TvString);
TV_DEFINE_NODE_CLASS(TdCast, TvDouble);
TV_DEFINE_NODE_CLASS(TbCast, TvBool);
TV_DEFINE_NODE_CLASS(ToidCast, TvObjectID);
TV_DEFINE_NODE_CLASS(TiTrunc, TvInt);
TV_DEFINE_NODE_CLASS(TiRound, TvInt);
TV_DEFINE_NODE_CLASS(TdRound, TvDouble);
TV_DEFINE_NODE_CLASS(TdFrac, TvDouble);
TV_DEFINE_NODE_CLASS(TdtDate, TvDateTime);
TV_DEFINE_NODE_CLASS(TdtTime, TvDateTime);
TV_DEFINE_NODE_CLASS(TdtNToD, TvDateTime);
TV_DEFINE_NODE_CLASS(TdtLDToD, TvDateTime);
TV_DEFINE_NODE_CLASS(TiDay, TvInt);
TV_DEFINE_NODE_CLASS(TiMonth, TvInt);
TV_DEFINE_NODE_CLASS(TiYear, TvInt);
TV_DEFINE_NODE_CLASS(TiDoW, TvInt);
TV_DEFINE_NODE_CLASS(TiLDoM, TvInt);
TV_DEFINE_NODE_CLASS(TiIIF, TvInt);
TV_DEFINE_NODE_CLASS(TdIIF, TvDouble);
TV_DEFINE_NODE_CLASS(TsIIF, TvString);

namespace {

// Child does not check the index and NeedValue dereferences the pointer, so the node must really
// have a child i. NeedValue does not mark the child ready, so asking twice for a child that is not
// constant can compute it twice.
inline TvNode* Arg(const TvNode& n, std::size_t i) {
  TvNode* c = n.Child(i);
  NeedValue(c);
  return c;
}

inline Variant ArgVariant(const TvNode& n) {
  TvNode* a = Arg(n, 0);
  return a->ValueToVariant(a->Value);
}

// Dates outside the years 1 to 9999 (or not numbers at all) have no parts.
inline double CheckedDate(double d) {
  // The condition is negated so that a NaN, for which both comparisons are false, is refused too.
  // Both bounds are exclusive: 2958465.75 passes, 2958466.0 raises.
  if (!(d > -693594.0 && d < 2958466.0)) throw EConvertError("Ung\xFCltiges Argument f\xFCr Datumskodierung");
  return d;
}

inline std::int32_t ToInt32(double t) {
  // The test has to precede the cast, since converting a double outside the target range is
  // undefined in C++. Callers round first: 2147483647.9 passes through TiTrunc as 2147483647,
  // while TiRound turns it into 2147483648 and raises the range error.
  if (!(t >= static_cast<double>(INT_MIN) && t <= static_cast<double>(INT_MAX))) RaiseRangeError();
  return static_cast<std::int32_t>(t);
}

}  // namespace

// ---- strings ----------------------------------------------------------------------

void TsPlus::Evaluate() {
  const std::string& a = Arg(*this, 0)->Value.S;
  const std::string& b = Arg(*this, 1)->Value.S;
  // assign replaces the text of an earlier evaluation; appending both parts would let the result
  // grow each time the node is evaluated.
  Value.S.assign(a);
  Value.S.append(b);
}

void TsSubString::Evaluate() {
  const std::string& s = Arg(*this, 0)->Value.S;
  // Index and count are widened to 64 bits so that they can be compared and combined with the
  // length without overflow.
  std::int64_t index = Arg(*this, 1)->Value.I;
  std::int64_t count = Arg(*this, 2)->Value.I;
  const auto len = static_cast<std::int64_t>(s.size());
  if (index < 1) index = 1;
  if (index > len || count <= 0) {
    Value.S.clear();
    return;
  }
  // Cuts the count to what is left: for "abcdef" from 5 with count 10, 6 - 5 + 1 = 2 gives "ef".
  // An index below 1 was raised to 1 without shortening the count, so index 0 with count 2 gives
  // "ab".
  if (count > len - index + 1) count = len - index + 1;
  Value.S.assign(s, static_cast<std::size_t>(index - 1), static_cast<std::size_t>(count));
}

void TsUpperCase::Evaluate() { Value.S = text::AnsiUpper(Arg(*this, 0)->Value.S); }

std::unique_ptr<TvNode> TsLike::Fold(std::unique_ptr<TvNode> self) {
  std::unique_ptr<TvNode> folded = TvBool::Fold(std::move(self));
  // When both arguments are constant, the base Fold has already replaced and freed this node. The
  // pointer comparison must therefore come first, before Children is touched.
  if (folded.get() != this || Children.size() < 2 || !Children[1] || !Children[1]->IsConstant()) return folded;
  const std::string& pattern = Children[1]->Value.S;
  const char* cursor = pattern.c_str();
  // The scan works on a C string, so the cursor is also compared with the real end: a pattern
  // containing a zero character stays a LIKE.
  const bool hasWildcard = NextLikeWildcard(cursor) != '\0' || cursor != pattern.c_str() + pattern.size();
  if (hasWildcard) return folded;
  // The children move into the comparison; this node, still held by folded, is freed on return and
  // must not be used afterwards.
  return TsComp::CreateCompare(std::move(Children[0]), std::move(Children[1]), cmEqual);
}

void TsLike::Evaluate() {
  Value.B = MatchLike(std::string_view(Arg(*this, 0)->Value.S), std::string_view(Arg(*this, 1)->Value.S));
}

void TbStrOp2Func::Evaluate() {
  const std::string& a = Arg(*this, 0)->Value.S;
  const std::string& b = Arg(*this, 1)->Value.S;
  Value.B = Callback ? Callback(a, b) : false;
}

std::unique_ptr<TvNode> TbStrOp2Func::CreateFunc(std::unique_ptr<TvNode> a, std::unique_ptr<TvNode> b,
                                                 TStrOp2Callback callback) {
  TvNodeList children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  // The callback is set through init because that runs before constant folding. Set afterwards,
  // two constant arguments would already have been folded to False without a callback, and the
  // returned node could be a plain TvBool.
  return CreateWithChildren(&ClassInfo, std::move(children), [&callback](TvNode& n) {
    static_cast<TbStrOp2Func&>(n).Callback = std::move(callback);
  });
}

// ---- casts ----------------------------------------------------------------------------

void TiCast::Evaluate() {
  TvNode* a = Arg(*this, 0);
  switch (a->Value.Kind) {
    case nkInteger:
      Value.I = a->Value.I;
      return;
    case nkInt64:
    case nkObjectID:
      // 64-bit values are checked here and do not take the variant route, which would give their
      // identifier form. 2147483648 raises the range error.
      if (a->Value.I64 < INT_MIN || a->Value.I64 > INT_MAX) RaiseRangeError();
      Value.I = static_cast<std::int32_t>(a->Value.I64);
      return;
    default:
      Value.I = a->ValueToVariant(a->Value).AsInteger();
  }
}

void TsCast::Evaluate() {
  TvNode* a = Arg(*this, 0);
  if (a->Value.Kind == nkString)
    Value.S = a->Value.S;
  else
    Value.S = a->ValueToVariant(a->Value).AsString();
}

void TdCast::Evaluate() {
  TvNode* a = Arg(*this, 0);
  switch (a->Value.Kind) {
    case nkDouble:
      Value.D = a->Value.D;
      return;
    case nkInteger:
      Value.D = a->Value.I;
      return;
    case nkInt64:  // its variant form is the identifier form, not a number
      Value.D = static_cast<double>(a->Value.I64);
      return;
    default:
      Value.D = a->ValueToVariant(a->Value).AsDouble();
  }
}

void TbCast::Evaluate() {
  TvNode* a = Arg(*this, 0);
  if (a->Value.Kind == nkBoolean) {
    Value.B = a->Value.B;
    return;
  }
  const Variant v = a->ValueToVariant(a->Value);
  Value.B = v.IsNull() ? false : v.AsBoolean();
}

void ToidCast::Evaluate() {
  TvNode* a = Arg(*this, 0);
  // Both kinds keep their number in I64, so it is copied unchanged; other kinds go through their
  // variant form.
  if (a->Value.Kind == nkInt64 || a->Value.Kind == nkObjectID)
    Value.I64 = a->Value.I64;
  else
    Value.I64 = VariantToObjectID(a->ValueToVariant(a->Value));
}

// ---- rounding ----------------------------------------------------------------------------

void TiTrunc::Evaluate() {
  const double a = Arg(*this, 0)->Value.D;
  // NaN and infinity are an invalid operation; a finite number that is merely too large, such as
  // 3e9, gets the range error from ToInt32.
  if (!std::isfinite(a)) RaiseInvalidOp();
  Value.I = ToInt32(std::trunc(a));
}

void TiRound::Evaluate() {
  const double a = Arg(*this, 0)->Value.D;
  if (!std::isfinite(a)) RaiseInvalidOp();
  // nearbyint follows the current rounding mode; in the default mode 2.5 gives 2 and 3.5 gives 4.
  Value.I = ToInt32(std::nearbyint(a));
}

void TdRound::Evaluate() {
  const double a = Arg(*this, 0)->Value.D;
  const std::int32_t digits = Arg(*this, 1)->Value.I;
  if (std::isinf(a)) RaiseInvalidOp();
  // From 2^52 on a double has no fraction left to round away, and scaling it
  // by a power of ten could overflow into a NaN result.
  if (digits >= 0 && std::fabs(a) >= 4503599627370496.0) {
    Value.D = a;
    return;
  }
  // Negative digits arrive here at any size, since places left of the decimal point can still be
  // rounded in a huge number. A NaN arrives here too.
  Value.D = RoundToDecimals(a, digits);
}

void TdFrac::Evaluate() {
  const double a = Arg(*this, 0)->Value.D;
  if (std::isinf(a)) RaiseInvalidOp();
  // The fraction keeps the sign of the number: -2.75 gives -2.75 - (-2) = -0.75.
  Value.D = a - std::trunc(a);
}

// ---- dates -----------------------------------------------------------------------------------

void TdtDate::Evaluate() {
  Value.D = EncodeDate(Arg(*this, 0)->Value.I, Arg(*this, 1)->Value.I, Arg(*this, 2)->Value.I);
}
void TdtTime::Evaluate() {
  Value.D = EncodeTime(Arg(*this, 0)->Value.I, Arg(*this, 1)->Value.I, Arg(*this, 2)->Value.I,
                       Arg(*this, 3)->Value.I);
}
void TdtNToD::Evaluate() {
  const double date = CheckedDate(Arg(*this, 0)->Value.D);
  Value.D = ReplaceDayOfDate(Arg(*this, 1)->Value.I, date);
}
void TdtLDToD::Evaluate() {
  const double date = CheckedDate(Arg(*this, 0)->Value.D);
  // The day count comes from the same date that is changed, so the day exists in that month: 10
  // February 2024 has 29 days in its month and moves to the 29th.
  Value.D = ReplaceDayOfDate(DaysInMonthOfDate(date), date);
}
void TiDay::Evaluate() { Value.I = DayOfDate(CheckedDate(Arg(*this, 0)->Value.D)); }
void TiMonth::Evaluate() { Value.I = MonthOfDate(CheckedDate(Arg(*this, 0)->Value.D)); }
void TiYear::Evaluate() { Value.I = YearOfDate(CheckedDate(Arg(*this, 0)->Value.D)); }
void TiDoW::Evaluate() { Value.I = WeekDayOfDate(CheckedDate(Arg(*this, 0)->Value.D)); }
void TiLDoM::Evaluate() { Value.I = DaysInMonthOfDate(CheckedDate(Arg(*this, 0)->Value.D)); }

// ---- choice --------------------------------------------------------------------------------------

void TiIIF::Evaluate() { Value.I = Arg(*this, Arg(*this, 0)->Value.B ? 1 : 2)->Value.I; }
// The inner Arg evaluates the condition and picks child 1 or 2, and the outer Arg evaluates just
// that child, so a division by zero in the other branch does no harm while it depends on a
// variable. A constant branch has been computed when the tree was built, so a constant division by
// zero raises there whatever the condition says.
void TdIIF::Evaluate() { Value.D = Arg(*this, Arg(*this, 0)->Value.B ? 1 : 2)->Value.D; }
void TsIIF::Evaluate() { Value.S = Arg(*this, Arg(*this, 0)->Value.B ? 1 : 2)->Value.S; }
