#pragma once
// Report expressions: the prepared element sequence (prefix order) and the
// evaluator that parses an expression once and computes it as often as the
// report asks, with the aggregate step over records. Parsing never raises:
// a fault becomes an error element whose message is the expression's value.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "report/ev_value.h"

class TDataSet;
class TField;
class TBRFiFo;
class TBREvEnvironment;

using TBRDataSetList = std::vector<TDataSet*>;

// The data sets an evaluator or environment reads fields from: the caller's
// list, or an own empty one made when asked for before a list was given.
class TBRDataSetListHolder {
public:
  void Assign(TBRDataSetList* list) {
    if (own_ && own_.get() != list) own_.reset();
    list_ = list;
  }
  TBRDataSetList& Get() {
    if (!list_) {
      own_ = std::make_unique<TBRDataSetList>();
      list_ = own_.get();
    }
    return *list_;
  }
  TBRDataSetList* Current() const { return list_; }

private:
  TBRDataSetList* list_ = nullptr;
  std::unique_ptr<TBRDataSetList> own_;
};

enum TBREvOperator : std::uint8_t {
  opLess = 0, opLessEqual = 1, opGreater = 2, opGreaterEqual = 3, opEqual = 4, opNotEqual = 5,
  opPlus = 6, opMinus = 7, opOr = 8, opMultiply = 9, opDivide = 10, opAnd = 11
};
const char* OperatorText(TBREvOperator op);

class TBREvElement {
public:
  enum class TKind : std::uint8_t { Other, ArgumentEnd, Constant, String, DataField, Operator };
  virtual ~TBREvElement() = default;
  virtual void Evaluate(TBRFiFo& fifo, TBREvValue& value) = 0;
  // An element that overrides ResetAggregate sets KeepsState in its
  // constructor: evaluators skip the reset of a sequence without one.
  virtual void ResetAggregate() {}
  TKind Kind() const { return kind_; }
  bool IsAggregate = false;
  bool KeepsState = false;

protected:
  explicit TBREvElement(TKind kind = TKind::Other) : kind_(kind) {}

private:
  TKind kind_;
};

class TBREvElementOperator final : public TBREvElement {
public:
  explicit TBREvElementOperator(TBREvOperator op) : TBREvElement(TKind::Operator), Operator(op) {}
  void Evaluate(TBRFiFo& fifo, TBREvValue& value) override;
  TBREvOperator Operator;

private:
  void EvaluateChain(TBRFiFo& fifo, const TBREvValue& left, TBREvValue& value);
  TBREvValue left_, right_;
  // The operators of a chain below this one with their left operands, kept
  // for the next evaluation.
  std::vector<std::pair<TBREvElementOperator*, const TBREvValue*>> chain_;
};

// Applies an operator to two evaluated operands (with the kind conversion).
void ApplyOperator(TBREvOperator op, const TBREvValue& left, const TBREvValue& right, TBREvValue& out);
TBREvValue ApplyOperator(TBREvOperator op, const TBREvValue& left, const TBREvValue& right);

// Integer arithmetic keeps the low 32 bits.
inline std::int32_t WrapInteger(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// ApplyOperator with the common arithmetic and comparisons of integers and
// the arithmetic of floats (or a float and an integer) inline; out is
// neither operand.
[[gnu::always_inline]] inline void CombineOperands(TBREvOperator op, const TBREvValue& l, const TBREvValue& r,
                                                   TBREvValue& out) {
  if (l.Kind == evkInteger && r.Kind == evkInteger) {
    const std::int32_t a = l.AsInteger(), b = r.AsInteger();
    switch (op) {
      case opPlus: return out.SetInteger(WrapInteger(static_cast<std::int64_t>(a) + b));
      case opMinus: return out.SetInteger(WrapInteger(static_cast<std::int64_t>(a) - b));
      case opMultiply: return out.SetInteger(WrapInteger(static_cast<std::int64_t>(a) * b));
      case opLess: return out.SetBoolean(a < b);
      case opLessEqual: return out.SetBoolean(a <= b);
      case opGreater: return out.SetBoolean(a > b);
      case opGreaterEqual: return out.SetBoolean(a >= b);
      case opEqual: return out.SetBoolean(a == b);
      default: break;
    }
  }
  if (l.IsNumber() && r.IsNumber() && (l.Kind == evkFloat || r.Kind == evkFloat)) {
    const double a = l.NumberValue(), b = r.NumberValue();
    switch (op) {
      case opPlus: return out.SetFloat(a + b);
      case opMinus: return out.SetFloat(a - b);
      case opMultiply: return out.SetFloat(a * b);
      default: break;
    }
  }
  ApplyOperator(op, l, r, out);
}

class TBREvElementConstant final : public TBREvElement {
public:
  explicit TBREvElementConstant(const TBREvValue& v) : TBREvElement(TKind::Constant), Value(v) {}
  void Evaluate(TBRFiFo&, TBREvValue& value) override { value.Assign(Value); }
  TBREvValue Value;
};

class TBREvElementString final : public TBREvElement {
public:
  explicit TBREvElementString(std::string text) : TBREvElement(TKind::String) { SetText(std::move(text)); }
  void Evaluate(TBRFiFo&, TBREvValue& value) override { value.Assign(value_); }
  const TBREvValue& Value() const { return value_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string text) {
    text_ = std::move(text);
    value_ = TBREvValue::String(text_);
  }

private:
  std::string text_;
  TBREvValue value_;
};

// The negation of its operand (NOT).
class TBREvElementNot final : public TBREvElement {
public:
  void Evaluate(TBRFiFo& fifo, TBREvValue& value) override;

private:
  TBREvValue operand_;
};

class TBREvElementArgumentEnd final : public TBREvElement {
public:
  TBREvElementArgumentEnd() : TBREvElement(TKind::ArgumentEnd) {}
  void Evaluate(TBRFiFo&, TBREvValue& value) override { value.SetError(); }
};

class TBREvElementError final : public TBREvElement {
public:
  explicit TBREvElementError(std::string message) : Message(std::move(message)) {}
  void Evaluate(TBRFiFo&, TBREvValue& value) override { value.SetError(Message); }
  std::string Message;
};

// Base of every function: evaluates its arguments (up to the argument end),
// accumulates while the sequence aggregates, then computes.
class TBREvElementFunction : public TBREvElement {
public:
  void Evaluate(TBRFiFo& fifo, TBREvValue& value) override;
  virtual void Accumulate() {}
  virtual void Compute(TBREvValue& value) = 0;
  int ArgumentCount() const { return static_cast<int>(count_); }
  // Copies argument index (from 0); an index out of range leaves value alone.
  virtual void ArgumentValue(int index, TBREvValue& value) const;
  const TBREvValue& Argument(int index) const { return *args_[static_cast<std::size_t>(index)].Ref; }
  // Computes with arguments evaluated elsewhere (a compiled form of the
  // sequence), as Evaluate does once it has evaluated them; it never
  // accumulates.
  virtual void ComputeWith(std::span<const TBREvValue* const> arguments, TBREvValue& value);

private:
  // An argument of this evaluation: a constant or string argument is read
  // where its element holds it, any other is evaluated into Value.
  struct TArgument {
    TBREvValue Value;
    const TBREvValue* Ref = nullptr;
  };
  void AddArgumentRoom();
  std::vector<TArgument> args_;
  std::size_t count_ = 0;  // the arguments of this evaluation, the first of args_
};

class TBREvElementDataField final : public TBREvElement {
public:
  TBREvElementDataField(TDataSet* dataSet, int fieldIndex);
  explicit TBREvElementDataField(TField* field);
  void Evaluate(TBRFiFo& fifo, TBREvValue& value) override;
  TDataSet* DataSet = nullptr;
  int FieldIndex = -1;
  TField* Field = nullptr;

private:
  enum class TFieldKind : std::uint8_t { String, Integer, Float, Boolean, DateText, Unknown };
  void Classify();
  TField* classified_ = nullptr;
  TFieldKind fieldKind_ = TFieldKind::Unknown;
};

// The prepared sequence.
class TBRFiFo {
public:
  void Add(std::unique_ptr<TBREvElement> element) { elements_.push_back(std::move(element)); }
  // Empty again, keeping its room for the next sequence.
  void Clear() {
    elements_.clear();
    ReadPosition = 0;
    Aggregating = false;
  }
  void Start() {
    ReadPosition = 0;
    OpenOperators = 0;
  }
  TBREvElement* Next() {
    return ReadPosition < elements_.size() ? elements_[ReadPosition++].get() : nullptr;
  }
  // The element Next would give, without taking it.
  TBREvElement* Peek() const { return ReadPosition < elements_.size() ? elements_[ReadPosition].get() : nullptr; }
  std::size_t Count() const { return elements_.size(); }
  TBREvElement* Element(std::size_t i) const { return elements_[i].get(); }
  bool Aggregating = false;
  std::size_t ReadPosition = 0;
  // Operators whose right operand, an operator again, is being evaluated
  // by recursion; beyond kRecursiveOperators a chain is walked in a loop.
  int OpenOperators = 0;
  static constexpr int kRecursiveOperators = 64;

private:
  std::vector<std::unique_ptr<TBREvElement>> elements_;
};

// The separator of function arguments (the comma).
inline constexpr char kArgumentSeparator = ',';

// How deep parentheses, function calls, NOT and signs may nest in an
// expression. Parsing and evaluating recurse once per level, so a deeper
// expression (far beyond any real one) is refused as a whole with the
// error "Error in expression : %s" instead of exhausting the stack.
inline constexpr int kMaxExpressionNesting = 1000;

class TBREvaluator {
public:
  TBREvaluator();
  virtual ~TBREvaluator();
  TBREvaluator(const TBREvaluator&) = delete;
  TBREvaluator& operator=(const TBREvaluator&) = delete;

  // Uses list from now on (the caller keeps it); a list the evaluator
  // created itself is freed.
  void AssignDataSets(TBRDataSetList* list);
  // The data-set list, created empty (and owned) on first use.
  TBRDataSetList& DataSetList();
  bool HasDataSets() const { return dataSets_.Current() != nullptr; }

  TBREvEnvironment* Environment() const { return environment_; }
  void SetEnvironment(TBREvEnvironment* environment) { environment_ = environment; }

  void Prepare(std::string_view expression);
  void Unprepare();
  bool Prepared() const { return prepared_; }
  // Raises Exception "Evaluator not prepared" when not prepared.
  void Value(TBREvValue& result);
  TBREvValue Value() {
    TBREvValue v;
    Value(v);
    return v;
  }
  void EvaluateOnce(std::string_view expression, TBREvValue& result);
  void ResetAggregates() {
    if (fifo_ && keepsState_) ResetEachAggregate();
  }
  void DoAggregate();
  bool IsAggregate() const;
  // The prepared sequence (null while not prepared).
  TBRFiFo* FiFo() const { return fifo_.get(); }

protected:
  virtual void ParseFunctionCall(std::string_view name, std::string_view argumentText);
  virtual void ParseFieldReference(const std::string& text);
  void Add(std::unique_ptr<TBREvElement> element) {
    keepsState_ = keepsState_ || element->KeepsState;
    fifo_->Add(std::move(element));
  }
  void ParseRelation(std::string_view text);
  void ParseSimpleExpression(std::string_view text);
  void ParseTerm(std::string_view text);
  void ParseFactor(std::string_view text);

private:
  struct OperatorLevel;
  void ResetEachAggregate();
  void ParseOperatorLevel(std::string_view text, const OperatorLevel& level);
  void ParseNumber(std::string_view text);
  // A sign: "0-" and the rest at the simple-expression level.
  void ParseNegation(std::string_view rest);
  // Adds the function element for a known name and answers true; otherwise
  // adds what the name is instead (a field, a variable, an error).
  bool AddFunction(std::string_view rawName, std::string_view argumentText);
  void AddOperator(TBREvOperator op);
  void AddNot();
  void AddArgumentEnd();
  void AddString(std::string_view text);
  void AddError(std::string_view pattern, std::string_view arg);
  void ParseIdentifier(std::string_view text);
  void LookupVariable(const std::string& text);

  bool prepared_ = false;
  bool keepsState_ = false;  // an element of the sequence keeps state to reset
  // Factors entered and not yet left while parsing, and the text of the
  // factor that went beyond kMaxExpressionNesting (the parse then stops).
  int nesting_ = 0;
  bool tooDeep_ = false;
  std::string tooDeepText_;
  std::unique_ptr<TBRFiFo> fifo_;
  // The sequence of the last preparation, emptied, for the next one: an
  // evaluator that evaluates many expressions once each keeps its room.
  std::unique_ptr<TBRFiFo> spareFifo_;
  TBREvEnvironment* environment_ = nullptr;
  TBRDataSetListHolder dataSets_;
};
