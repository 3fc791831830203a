#pragma once
// A prepared expression laid out for a script line that runs again and
// again: its operators and function calls as a flat list of steps in the
// order the sequence computes them, each with the places of its operands
// fixed once, so that a round walks the list instead of the elements.
// Operators combine as in the sequence (an operand GETVAR('X') read from
// its slot as they combine, when nothing between changes a variable);
// functions compute with their arguments in order (ComputeWith), GETVAR
// and SETVAR of a text constant through the run's slot of that variable;
// an element that does its own work (a data field, a named expression,
// NOT, an error) is evaluated from the sequence at its place. It computes;
// it never aggregates.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "designer/elements/script_variables.h"
#include "report/evaluator.h"

class TCompiledExpression {
public:
  // The layout of the evaluator's prepared sequence, which it keeps using,
  // with the variables of the run's slots; null for a sequence of elements
  // it does not know (or nested too deeply), which then computes as before.
  static std::unique_ptr<TCompiledExpression> Make(TBREvaluator& evaluator, TScriptVariableSlots& slots);

  // As the evaluator's Value.
  void Value(TBREvValue& value) { Compute(&value); }
  // The same for its effect: the value is not wanted.
  void Run() { Compute(nullptr); }

private:
  struct TStep {
    enum class TCode : std::uint8_t { Combine, Call, Get, Set, Element };
    TCode Code = TCode::Element;
    TBREvOperator Operator = opPlus;  // Combine
    const TBREvValue* const* Places = nullptr;  // Combine: the two operands; Call, Get, Set: the arguments
    std::uint32_t Count = 0;                     // of Places; none for Element
    TBREvElement* Element = nullptr;             // Call: the function; Element: the element
    TScriptVariableSlot* Slot = nullptr;         // Get, Set: the variable
    TScriptVariableSlot* Read[2] = {};           // Combine: an operand read from its slot first
    std::size_t Position = 0;          // Element: the read position just after it
    TBREvValue* Out = nullptr;         // a value of its own; the caller's for the last step
  };

  TCompiledExpression(TBRFiFo& fifo, TScriptVariableSlots& slots) : fifo_(fifo), slots_(slots) {}
  void Compute(TBREvValue* value);
  void Do(const TStep& step, TBREvValue* out);
  // Lays out the subtree at index; its value's place, and index moved past
  // it. False for an element it does not know or an incomplete sequence.
  bool Lay(std::size_t& index, int depth, const TBREvValue*& place);
  // The name of a GETVAR('X') at index; null for anything else.
  const TBREvElementString* ReadName(std::size_t index) const;
  // The slot of a GETVAR('X') at index, moving index past it; null for
  // anything else.
  TScriptVariableSlot* SlotRead(std::size_t& index);
  // Whether the subtree at index only combines constants and GETVAR('X'):
  // nothing in it changes a variable.
  bool Pure(std::size_t index, int depth) const;
  // Moves index past the subtree at index without laying it out.
  bool Skip(std::size_t& index, int depth) const;
  bool AddElement(std::size_t& index, int depth, const TBREvValue*& place);

  TBRFiFo& fifo_;
  TScriptVariableSlots& slots_;
  std::vector<TStep> steps_;
  std::vector<const TBREvValue*> places_;  // operands and arguments, of the steps in turn (Places)
  std::unique_ptr<TBREvValue[]> values_;    // the steps' own values, one per element at most
  std::size_t used_ = 0;
  const TBREvValue* result_ = nullptr;  // a constant or text when there is no step
  bool elements_ = false;               // an Element step reads from the sequence
  TBREvValue dropped_;                  // the value not wanted
};
