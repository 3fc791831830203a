/*
 * Turns an evaluator's prepared element sequence, in which an operator stands before its operands,
 * into a flat list of steps that can be computed repeatedly. Make runs Lay over the sequence once;
 * Lay appends the steps of the operands before the step that uses them, and Skip and Pure look
 * ahead without adding any. Compute then runs the steps in order, passing values through fixed
 * addresses in values_, in the literals and in the variable slots. The sequence and the slots are
 * held by reference, so both must outlive the compiled expression.
 */
#include "designer/elements/compiled_expression.h"

#include <span>

#include "report/function_library.h"

namespace {

// Deeper than any statement of 255 characters nests; beyond it the
// sequence computes as before.
constexpr int kMaxDepth = 512;

// The value a constant or text element holds; null for any other.
const TBREvValue* LiteralValue(TBREvElement& e) {
  switch (e.Kind()) {
    case TBREvElement::TKind::Constant: return &static_cast<TBREvElementConstant&>(e).Value;
    case TBREvElement::TKind::String: return &static_cast<TBREvElementString&>(e).Value();
    default: return nullptr;
  }
}

// Elements that take no further element of the sequence.
bool IsLeaf(TBREvElement& e) {
  switch (e.Kind()) {
    case TBREvElement::TKind::DataField:
    case TBREvElement::TKind::ArgumentEnd: return true;
    default: return dynamic_cast<TBREvElementError*>(&e) || dynamic_cast<TBREvElementWrapper*>(&e);
  }
}

}  // namespace

std::unique_ptr<TCompiledExpression> TCompiledExpression::Make(TBREvaluator& evaluator, TScriptVariableSlots& slots) {
  TBRFiFo* fifo = evaluator.FiFo();
  if (!evaluator.Prepared() || !fifo || fifo->Count() == 0) return nullptr;
  std::unique_ptr<TCompiledExpression> compiled(new TCompiledExpression(*fifo, slots));
  // Every step uses up at least one element, so Count values are enough. The array never grows,
  // which keeps the addresses handed out as Out and as places valid.
  compiled->values_ = std::make_unique<TBREvValue[]>(fifo->Count());
  std::size_t index = 0;
  const TBREvValue* place = nullptr;
  if (!compiled->Lay(index, 0, place)) return nullptr;
  // No step means that the expression is a single literal; Compute then just copies it.
  if (compiled->steps_.empty()) compiled->result_ = place;
  // The places are all known now: each step points at its own.
  const TBREvValue* const* places = compiled->places_.data();
  // Pointers into places_ are set only now because the vector may reallocate while Lay appends.
  // For the sequence + 1 * 2 3 the places are 2, 3, 1 and the product: the multiplying step comes
  // first and starts at 0, the adding step starts at 2.
  for (TStep& step : compiled->steps_) {
    step.Places = places;
    places += step.Count;
  }
  return compiled;
}

bool TCompiledExpression::Lay(std::size_t& index, int depth, const TBREvValue*& place) {
  if (depth > kMaxDepth || index >= fifo_.Count()) return false;
  TBREvElement& e = *fifo_.Element(index);
  if (const TBREvValue* literal = LiteralValue(e)) {
    place = literal;
    ++index;
    return true;
  }
  // Reached for a variable that is the whole expression, a function's argument, or a left operand
  // that has to be read before the right side runs. SlotRead has already moved index.
  if (TScriptVariableSlot* slot = SlotRead(index)) {
    TStep step;
    step.Code = TStep::TCode::Get;
    step.Slot = slot;
    step.Out = &values_[used_++];
    place = step.Out;
    steps_.push_back(step);
    return true;
  }
  if (e.Kind() == TBREvElement::TKind::Operator) {
    ++index;
    TStep step;
    const TBREvValue *left = nullptr, *right = nullptr;
    // A variable on the left is read as late as the combining when the
    // right side reads variables at most; on the right always.
    std::size_t after = index;
    // In GETVAR('X') + SETVAR('X', 5) the right side is not pure, so X gets a Get step that copies
    // its old value first; read while combining, it would already be 5. The separate cursor leaves
    // index on the GETVAR when Pure says no.
    if (TScriptVariableSlot* slot = SlotRead(after); slot && Pure(after, depth + 1)) {
      step.Read[0] = slot;
      left = &slot->Value();
      index = after;
    } else if (!Lay(index, depth + 1, left)) {
      return false;
    }
    // Nothing runs between the right operand and the combining, so reading it late cannot change
    // the result.
    if (TScriptVariableSlot* slot = SlotRead(index)) {
      step.Read[1] = slot;
      right = &slot->Value();
    } else if (!Lay(index, depth + 1, right)) {
      return false;
    }
    step.Code = TStep::TCode::Combine;
    step.Operator = static_cast<TBREvElementOperator&>(e).Operator;
    step.Count = 2;
    places_.push_back(left);
    places_.push_back(right);
    step.Out = &values_[used_++];
    place = step.Out;
    steps_.push_back(step);
    return true;
  }
  if (auto* function = dynamic_cast<TBREvElementFunction*>(&e)) {
    // The arguments up to the argument end (or the sequence's end, where
    // Evaluate stops as well).
    const std::size_t start = ++index;
    // Collected apart from places_, because nested calls and operators append their own places
    // while the arguments are laid out, and a step's places must lie side by side.
    std::vector<const TBREvValue*> arguments;
    while (index < fifo_.Count() && fifo_.Element(index)->Kind() != TBREvElement::TKind::ArgumentEnd) {
      const TBREvValue* argument = nullptr;
      if (!Lay(index, depth + 1, argument)) return false;
      arguments.push_back(argument);
    }
    if (index < fifo_.Count()) ++index;
    TStep step;
    step.Code = TStep::TCode::Call;
    step.Element = function;
    // SETVAR('X', value): through the run's slot of X.
    if (auto* variable = dynamic_cast<TScriptVariableFunction*>(function);
        variable && variable->Use() == TScriptVariableFunction::TUse::Set && arguments.size() == 2 &&
        fifo_.Element(start)->Kind() == TBREvElement::TKind::String) {
      step.Code = TStep::TCode::Set;
      // The name is a literal, so its value is known during the layout and the slot is looked up
      // once. With a computed name or another number of arguments the step remains a Call.
      step.Slot = &slots_.For(arguments[0]->AsString());
    }
    step.Count = static_cast<std::uint32_t>(arguments.size());
    places_.insert(places_.end(), arguments.begin(), arguments.end());
    step.Out = &values_[used_++];
    place = step.Out;
    steps_.push_back(step);
    return true;
  }
  return AddElement(index, depth, place);
}

const TBREvElementString* TCompiledExpression::ReadName(std::size_t index) const {
  // Function, name and argument end must all be there. A GETVAR closed by the end of the sequence
  // instead is laid out as an ordinary call.
  if (index + 2 >= fifo_.Count()) return nullptr;
  auto* variable = dynamic_cast<TScriptVariableFunction*>(fifo_.Element(index));
  const TBREvElement& name = *fifo_.Element(index + 1);
  if (!variable || variable->Use() != TScriptVariableFunction::TUse::Get ||
      name.Kind() != TBREvElement::TKind::String ||
      fifo_.Element(index + 2)->Kind() != TBREvElement::TKind::ArgumentEnd)
    return nullptr;
  return &static_cast<const TBREvElementString&>(name);
}

TScriptVariableSlot* TCompiledExpression::SlotRead(std::size_t& index) {
  const TBREvElementString* name = ReadName(index);
  if (!name) return nullptr;
  index += 3;
  return &slots_.For(name->Text());
}

bool TCompiledExpression::Pure(std::size_t index, int depth) const {
  if (depth > kMaxDepth || index >= fifo_.Count()) return false;
  TBREvElement& e = *fifo_.Element(index);
  if (LiteralValue(e) || ReadName(index)) return true;
  if (e.Kind() != TBREvElement::TKind::Operator) return false;
  std::size_t right = index + 1;
  // Skip finds where the right operand starts, since Pure takes its index by value and does not
  // report how far it got.
  return Pure(index + 1, depth + 1) && Skip(right, depth + 1) && Pure(right, depth + 1);
}

// An element evaluated from the sequence, which takes what follows it.
bool TCompiledExpression::AddElement(std::size_t& index, int depth, const TBREvValue*& place) {
  TStep step;
  step.Element = fifo_.Element(index);
  elements_ = true;
  // Taken before Skip moves index on to whatever follows the element's operands.
  step.Position = index + 1;
  if (!Skip(index, depth)) return false;
  step.Out = &values_[used_++];
  place = step.Out;
  steps_.push_back(step);
  return true;
}

// As far as the element's Evaluate takes from the sequence.
bool TCompiledExpression::Skip(std::size_t& index, int depth) const {
  if (depth > kMaxDepth || index >= fifo_.Count()) return false;
  TBREvElement& e = *fifo_.Element(index++);
  if (LiteralValue(e) || IsLeaf(e)) return true;
  if (e.Kind() == TBREvElement::TKind::Operator) return Skip(index, depth + 1) && Skip(index, depth + 1);
  if (dynamic_cast<TBREvElementNot*>(&e)) return Skip(index, depth + 1);
  if (dynamic_cast<TBREvElementFunction*>(&e)) {
    while (index < fifo_.Count() && fifo_.Element(index)->Kind() != TBREvElement::TKind::ArgumentEnd)
      if (!Skip(index, depth + 1)) return false;
    if (index < fifo_.Count()) ++index;
    return true;
  }
  // An unknown element makes the layout fail as a whole, and Make returns null.
  return false;
}

void TCompiledExpression::Compute(TBREvValue* value) {
  if (result_) {
    if (value) value->Assign(*result_);
    return;
  }
  if (elements_) fifo_.Start();
  // There is at least one step here, as Make sets result_ when there is none. The last step writes
  // straight into the caller's value, which saves a copy.
  const TStep* const last = &steps_.back();
  for (const TStep* step = steps_.data(); step != last; ++step) Do(*step, step->Out);
  Do(*last, value);
}

// The step, its value into out; for the last one none may be wanted.
[[gnu::always_inline]] inline void TCompiledExpression::Do(const TStep& step, TBREvValue* out) {
  // Combining, calling and evaluating need somewhere to write, so an unwanted value goes to
  // dropped_; a Set step is given the null itself.
  switch (step.Code) {
    case TStep::TCode::Combine:
      if (step.Read[0]) step.Read[0]->Refresh();
      if (step.Read[1]) step.Read[1]->Refresh();
      return CombineOperands(step.Operator, *step.Places[0], *step.Places[1], out ? *out : dropped_);
    case TStep::TCode::Call:
      return static_cast<TBREvElementFunction*>(step.Element)
          ->ComputeWith(std::span<const TBREvValue* const>(step.Places, step.Count), out ? *out : dropped_);
    case TStep::TCode::Get: return step.Slot->Get(out ? *out : dropped_);
    case TStep::TCode::Set: return step.Slot->Set(*step.Places[1], out);
    case TStep::TCode::Element:
      // Evaluate takes its operands from the sequence's read position, so each Element step sets
      // its own and does not depend on where an earlier one stopped.
      fifo_.ReadPosition = step.Position;
      return step.Element->Evaluate(fifo_, out ? *out : dropped_);
  }
}
