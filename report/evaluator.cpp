/*
 * Turns the text of a report expression into a flat sequence of elements and evaluates it by
 * walking that sequence. The parser splits the text at its loosest operator first and writes
 * prefix order, an operator before its operands and a function before its arguments and an end
 * mark, so 1+2*3 becomes + 1 * 2 3. Evaluating the first element makes it pull its operands from
 * the sequence, and they pull theirs. Prepare must come before Value or DoAggregate, which is
 * Value with the accumulating flag set; Unprepare drops the elements. Mistakes in an expression
 * become error elements or error values.
 */
#include "report/evaluator.h"

#include <cmath>
#include <cstring>

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/exception.h"
#include "platform/text.h"
#include "report/function_library.h"

namespace {

TFormatSettings& EngineSettings() {
  static TFormatSettings settings = DefaultFormatSettings();
  return settings;
}

std::string Msg(std::string_view pattern, std::initializer_list<std::string_view> args) {
  return FormatMessage(pattern, args);
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The quote, parenthesis and bracket states of an operator scan.
struct ScanState {
  bool quote = false;
  bool bracket = false;
  int depth = 0;
  // The scans test a character with Free and then pass it to Step, so Free speaks of the text
  // before that character. In 'a<b'=x the < is met with quote set and is skipped, and the = after
  // the closing quote is found.
  void Step(char c) {
    if (c == '\'') {
      if (!bracket) quote = !quote;
    } else if (c == '(') {
      if (!quote && !bracket) ++depth;
    } else if (c == ')') {
      if (!quote && !bracket) --depth;
    } else if (c == '[') {
      if (!quote && !bracket) bracket = true;
    } else if (c == ']') {
      if (!quote) bracket = false;
    }
  }
  // An unmatched closing parenthesis takes depth to -1, which is not free either, so operators
  // behind it are not split at until depth is 0 again.
  bool Free() const { return depth == 0 && !quote && !bracket; }
};

bool StartsWithWord(std::string_view text, std::size_t at, std::string_view word) {
  if (at + word.size() > text.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (text::AsciiLower(text[at + i]) != word[i]) return false;
  return true;
}

// A view, not a copy: a deeply nested text is trimmed once per level.
std::string_view TrimBlanks(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  // A text of nothing but blanks gives one blank; an empty text stays empty. The literal lives for
  // the whole program, so the view stays valid.
  if (b == e && !s.empty()) return " ";
  return s.substr(b, e - b);
}


}  // namespace

const TFormatSettings& ReportFormatSettings() { return EngineSettings(); }
void SetReportFormatSettings(const TFormatSettings& settings) { EngineSettings() = settings; }

std::string ValueToText(const TBREvValue& v) {
  switch (v.Kind) {
    case evkInteger: return std::to_string(v.AsInteger());
    case evkFloat: return FloatToStr(v.AsFloat(), EngineSettings());
    case evkBoolean: return v.AsBoolean() ? "True" : "False";
    default: return std::string(v.AsString());
  }
}

const char* KindName(TBREvValueKind kind) {
  switch (kind) {
    case evkInteger: return "INTEGER";
    case evkFloat: return "FLOAT";
    case evkString: return "STRING";
    case evkBoolean: return "BOOLEAN";
    default: return "ERROR";
  }
}

const char* OperatorText(TBREvOperator op) {
  // Indexed by the operator's value: the order here must match TBREvOperator, with opAnd at the
  // end.
  static const char* const texts[] = {"<", "<=", ">", ">=", "=", "<>", "+", "-", "OR", "*", "/", "AND"};
  return op <= opAnd ? texts[op] : "?";
}

// --- operators ------------------------------------------------------------------

namespace {

// Both operands as their texts, then the operator on the two strings.
[[gnu::noinline]] void ApplyOperatorToTexts(TBREvOperator op, const TBREvValue& left, const TBREvValue& right,
                                            TBREvValue& out) {
  // Both operands are strings from here on, so the inner ApplyOperator finds equal kinds and
  // cannot return here. Numbers are then compared as texts: 10 < '9' is true, since "10" sorts
  // before "9".
  TBREvValue textL, textR;
  textL.SetString(ValueToText(left));
  textR.SetString(ValueToText(right));
  ApplyOperator(op, textL, textR, out);
}

}  // namespace

// Operands are read in full before out is written, so out may be one of them. With two errors the
// left one wins. What the kinds do not allow gives an error value, not an exception.
void ApplyOperator(TBREvOperator op, const TBREvValue& left, const TBREvValue& right, TBREvValue& out) {
  if (left.Kind == evkError) return out.Assign(left);
  if (right.Kind == evkError) return out.Assign(right);
  // Numbers take the fast road: an integer meeting a float becomes a float.
  if (left.IsNumber() && right.IsNumber()) {
    if (left.Kind == evkInteger && right.Kind == evkInteger) {
      // Sums and products below run in 64 bits, where two 32-bit operands cannot overflow, and are
      // then wrapped: 2147483647 + 1 gives -2147483648. Division leaves the integers, so 7 / 2 is
      // 3.5.
      const std::int32_t a = left.AsInteger(), b = right.AsInteger();
      switch (op) {
        case opLess: return out.SetBoolean(a < b);
        case opLessEqual: return out.SetBoolean(a <= b);
        case opGreater: return out.SetBoolean(a > b);
        case opGreaterEqual: return out.SetBoolean(a >= b);
        case opEqual: return out.SetBoolean(a == b);
        case opNotEqual: return out.SetBoolean(a != b);
        case opPlus: return out.SetInteger(WrapInteger(static_cast<std::int64_t>(a) + b));
        case opMinus: return out.SetInteger(WrapInteger(static_cast<std::int64_t>(a) - b));
        case opMultiply: return out.SetInteger(WrapInteger(static_cast<std::int64_t>(a) * b));
        case opDivide:
          if (b == 0) return out.SetError("Cannot divide by 0");
          return out.SetFloat(static_cast<double>(a) / b);
        // Between integers these work bit by bit: 6 or 3 is 7, 6 and 3 is 2.
        case opOr: return out.SetInteger(a | b);
        case opAnd: return out.SetInteger(a & b);
      }
    }
    const double a = left.NumberValue(), b = right.NumberValue();
    switch (op) {
      case opLess: return out.SetBoolean(a < b);
      case opLessEqual: return out.SetBoolean(a <= b);
      case opGreater: return out.SetBoolean(a > b);
      case opGreaterEqual: return out.SetBoolean(a >= b);
      case opEqual: return out.SetBoolean(a == b);
      case opNotEqual: return out.SetBoolean(a != b);
      case opPlus: return out.SetFloat(a + b);
      case opMinus: return out.SetFloat(a - b);
      case opMultiply: return out.SetFloat(a * b);
      case opDivide:
        if (b == 0) return out.SetError("Cannot divide by 0");
        return out.SetFloat(a / b);
      case opOr:
      case opAnd:
        return out.SetError(Msg("Operator %s is not compatible with %s expressions", {OperatorText(op), "numeric"}));
    }
  }
  // Any other pair of different kinds compares and joins as text.
  if (left.Kind != right.Kind) return ApplyOperatorToTexts(op, left, right, out);
  const TBREvValue* l = &left;
  const TBREvValue* r = &right;
  const TBREvValueKind kind = l->Kind;
  const char* kindWord = kind == evkBoolean ? "boolean" : "string";
  auto cannot = [&](const char* verb) { out.SetError(Msg("Cannot %s %s expressions", {verb, kindWord})); };
  auto incompatible = [&]() {
    out.SetError(Msg("Operator %s is not compatible with %s expressions", {OperatorText(op), kindWord}));
  };
  auto compare = [&] {
    if (kind == evkBoolean) return static_cast<int>(l->AsBoolean()) - static_cast<int>(r->AsBoolean());
    const int k = l->AsString().compare(r->AsString());
    return k < 0 ? -1 : k > 0 ? 1 : 0;
  };
  switch (op) {
    case opLess: case opLessEqual: case opGreater: case opGreaterEqual: {
      if (kind == evkBoolean) return incompatible();
      const int c = compare();
      return out.SetBoolean(op == opLess ? c < 0 : op == opLessEqual ? c <= 0 : op == opGreater ? c > 0 : c >= 0);
    }
    case opEqual: return out.SetBoolean(compare() == 0);
    case opNotEqual: return out.SetBoolean(compare() != 0);
    case opPlus:
      // A joined string is cut at 255 bytes.
      if (kind == evkString) return out.SetJoined(l->AsString(), r->AsString());
      return cannot("add");
    case opMinus: return cannot("subtract");
    case opMultiply: return cannot("multiply");
    case opDivide: return cannot("divide");
    case opOr:
    case opAnd:
      if (kind == evkBoolean)
        return out.SetBoolean(op == opOr ? (l->AsBoolean() || r->AsBoolean()) : (l->AsBoolean() && r->AsBoolean()));
      return incompatible();
  }
  out.SetError();
}

TBREvValue ApplyOperator(TBREvOperator op, const TBREvValue& left, const TBREvValue& right) {
  TBREvValue out;
  ApplyOperator(op, left, right, out);
  return out;
}

namespace {

// The value of the next element: a constant or string is used where it
// stands, any other element evaluates into slot.
[[gnu::always_inline]] inline const TBREvValue& Operand(TBRFiFo& fifo, TBREvValue& slot) {
  TBREvElement* e = fifo.Next();
  if (!e) {
    slot.SetError();
    return slot;
  }
  switch (e->Kind()) {
    // Returning the element's own value saves copying 257 bytes. The reference stays good as long
    // as the element does.
    case TBREvElement::TKind::Constant: return static_cast<TBREvElementConstant*>(e)->Value;
    case TBREvElement::TKind::String: return static_cast<TBREvElementString*>(e)->Value();
    // The qualified name skips the virtual call, so an override in a derived class would not run
    // here.
    case TBREvElement::TKind::DataField: static_cast<TBREvElementDataField*>(e)->TBREvElementDataField::Evaluate(fifo, slot); break;
    default: e->Evaluate(fifo, slot); break;
  }
  return slot;
}

}  // namespace

void TBREvElementOperator::Evaluate(TBRFiFo& fifo, TBREvValue& value) {
  // The operand values live in the element: it is never re-entered.
  const TBREvValue& l = Operand(fifo, left_);
  const TBREvElement* next = fifo.Peek();
  // The right operand is no operator, so the chain ends here. In + 1 + 2 3 the outer + reads 1,
  // sees an operator next and goes on below, while the inner one reads 2 and 3 here and gives 5.
  if (!next || next->Kind() != TKind::Operator) return CombineOperands(Operator, l, Operand(fifo, right_), value);
  // OpenOperators counts the right operands being evaluated at the moment; at the limit the rest
  // of the chain is handled in a loop, so a long chain does not use up the stack.
  if (fifo.OpenOperators >= TBRFiFo::kRecursiveOperators) return EvaluateChain(fifo, l, value);
  ++fifo.OpenOperators;
  const TBREvValue& r = Operand(fifo, right_);
  --fifo.OpenOperators;
  CombineOperands(Operator, l, r, value);
}

// The right operand is an operator again, deep in a chain such as
// 1+1+...+1, which is parsed right-nested: it is walked down in a loop
// (left operands in sequence order, as the recursion would) and combined
// back up, each result in the right slot of the operator above.
void TBREvElementOperator::EvaluateChain(TBRFiFo& fifo, const TBREvValue& left, TBREvValue& value) {
  chain_.clear();
  chain_.emplace_back(this, &left);
  while (const TBREvElement* next = fifo.Peek()) {
    if (next->Kind() != TKind::Operator) break;
    auto* op = static_cast<TBREvElementOperator*>(fifo.Next());
    // Each operator keeps its left operand in its own slot, so the pointers stay valid until the
    // chain is combined. A left operand that is an operator itself, such as 2*3 in 2*3+4, is
    // evaluated whole by this call.
    chain_.emplace_back(op, &Operand(fifo, op->left_));
  }
  TBREvElementOperator* bottom = chain_.back().first;
  const TBREvValue* right = &Operand(fifo, bottom->right_);
  // For 1+2+3 the chain holds (+, 1) and (+, 2), and right is 3. The first round writes 2+3=5 into
  // the right slot of the first +, the second writes 1+5=6 into value.
  for (std::size_t k = chain_.size(); k-- > 0;) {
    const auto [op, opLeft] = chain_[k];
    TBREvValue& out = k == 0 ? value : chain_[k - 1].first->right_;
    CombineOperands(op->Operator, *opLeft, *right, out);
    right = &out;
  }
}

void TBREvElementNot::Evaluate(TBRFiFo& fifo, TBREvValue& value) {
  if (TBREvElement* e = fifo.Next()) e->Evaluate(fifo, operand_);
  else operand_.SetError();
  // An operand that is an error ends with this message too, not its own.
  if (operand_.Kind == evkBoolean)
    value.SetBoolean(!operand_.AsBoolean());
  else
    value.SetError("Invalid use of NOT");
}

void TBREvElementFunction::Evaluate(TBRFiFo& fifo, TBREvValue& value) {
  // The same element is never re-entered (named expressions have their own
  // sequences and a recursion guard), so one argument list serves; its
  // values stay for the next evaluation, which overwrites them (an element
  // computed in a loop would otherwise clear 257 bytes per argument). The
  // list and the count are kept in locals across the arguments' calls.
  std::size_t count = 0;
  TArgument* args = args_.data();
  std::size_t room = args_.size();
  while (TBREvElement* e = fifo.Next()) {
    const TKind kind = e->Kind();
    if (kind == TKind::ArgumentEnd) break;
    if (count == room) {
      // Growing may move the list, so the local pointer and size are taken anew.
      AddArgumentRoom();
      args = args_.data();
      room = args_.size();
    }
    TArgument& argument = args[count];
    if (kind == TKind::Constant) {
      argument.Ref = &static_cast<TBREvElementConstant*>(e)->Value;
    } else if (kind == TKind::String) {
      argument.Ref = &static_cast<TBREvElementString*>(e)->Value();
    } else {
      e->Evaluate(fifo, argument.Value);
      argument.Ref = &argument.Value;
    }
    ++count;
  }
  // Set before the two calls, which read the arguments through it. Accumulate goes first, so that
  // the value of an aggregating pass includes the present arguments.
  count_ = count;
  if (fifo.Aggregating) Accumulate();
  Compute(value);
}

// Computes with values supplied by the caller instead of a sequence, and does not accumulate. The
// list keeps pointers to these values, so they must outlive the last use of the arguments.
void TBREvElementFunction::ComputeWith(std::span<const TBREvValue* const> arguments, TBREvValue& value) {
  const std::size_t count = arguments.size();
  if (args_.size() < count) [[unlikely]]
    while (args_.size() < count) AddArgumentRoom();
  TArgument* args = args_.data();
  for (std::size_t i = 0; i < count; ++i) args[i].Ref = arguments[i];
  count_ = count;
  Compute(value);
}

// One more argument. When the list moves, an argument evaluated into its
// own value points at that value in its new place.
[[gnu::noinline]] void TBREvElementFunction::AddArgumentRoom() {
  // Growth is done by hand, because a plain copy would leave Ref pointing into the old storage. A
  // Ref to a constant or a caller's value lies outside the list and is kept.
  if (args_.size() == args_.capacity()) {
    std::vector<TArgument> moved;
    moved.reserve(args_.empty() ? 1 : 2 * args_.size());
    for (const TArgument& a : args_) {
      TArgument& b = moved.emplace_back();
      b.Value = a.Value;
      b.Ref = a.Ref == &a.Value ? &b.Value : a.Ref;
    }
    args_.swap(moved);
  }
  args_.emplace_back();
}

void TBREvElementFunction::ArgumentValue(int index, TBREvValue& value) const {
  if (index >= 0 && index < ArgumentCount()) value = Argument(index);
}

// --- data fields ----------------------------------------------------------------

TBREvElementDataField::TBREvElementDataField(TDataSet* dataSet, int fieldIndex)
    : TBREvElement(TKind::DataField), DataSet(dataSet), FieldIndex(fieldIndex) {
  if (dataSet && fieldIndex >= 0 && fieldIndex < dataSet->FieldCount()) Field = dataSet->Fields()[fieldIndex];
}

TBREvElementDataField::TBREvElementDataField(TField* field)
    : TBREvElement(TKind::DataField),
      DataSet(field ? field->DataSet() : nullptr), FieldIndex(field ? field->Index() : -1), Field(field) {}

void TBREvElementDataField::Classify() {
  // Remembers which field the kind belongs to, so that Evaluate repeats the casts just when the
  // pointer has changed. The first match decides, so a class must be asked for before its base
  // class.
  classified_ = Field;
  if (dynamic_cast<TStringField*>(Field)) fieldKind_ = TFieldKind::String;
  else if (dynamic_cast<TIntegerField*>(Field)) fieldKind_ = TFieldKind::Integer;
  else if (dynamic_cast<TFloatField*>(Field)) fieldKind_ = TFieldKind::Float;
  else if (dynamic_cast<TBooleanField*>(Field)) fieldKind_ = TFieldKind::Boolean;
  else if (dynamic_cast<TDateTimeField*>(Field)) fieldKind_ = TFieldKind::DateText;
  else fieldKind_ = TFieldKind::Unknown;
}

void TBREvElementDataField::Evaluate(TBRFiFo&, TBREvValue& value) {
  // Data sets without persistent fields make new field objects at each open.
  if (DataSet && DataSet->DefaultFields())
    Field = FieldIndex >= 0 && FieldIndex < DataSet->FieldCount() ? *(DataSet->Fields().begin() + FieldIndex) : nullptr;
  if (!Field) {
    value.SetError();
    return;
  }
  if (Field != classified_) Classify();
  switch (fieldKind_) {
    case TFieldKind::String:
    // Dates come as the field's own text, so they compare and join as strings.
    case TFieldKind::DateText: value.SetString(Field->AsString()); break;
    case TFieldKind::Integer: value.SetInteger(Field->AsInteger()); break;
    case TFieldKind::Float: value.SetFloat(Field->AsFloat()); break;
    case TFieldKind::Boolean: value.SetBoolean(Field->AsBoolean()); break;
    default: value.SetError(Msg("Field %s is of unknown type", {Field->FieldName()})); break;
  }
}

// --- evaluator -------------------------------------------------------------------

TBREvaluator::TBREvaluator() = default;

TBREvaluator::~TBREvaluator() {
  if (prepared_) Unprepare();
}

void TBREvaluator::AssignDataSets(TBRDataSetList* list) { dataSets_.Assign(list); }

TBRDataSetList& TBREvaluator::DataSetList() { return dataSets_.Get(); }

void TBREvaluator::Prepare(std::string_view expression) {
  // A second Prepare first undoes the earlier one, which keeps the calls to PrepareAll and
  // UnprepareAll in pairs.
  if (prepared_) Unprepare();
  // Comes before the parse, since LookupVariable takes elements from this environment.
  GlobalExpressionEnvironment().PrepareAll();
  fifo_ = spareFifo_ ? std::move(spareFifo_) : std::make_unique<TBRFiFo>();
  nesting_ = 0;
  tooDeep_ = false;
  keepsState_ = false;
  // An empty expression is parsed as a string of one blank, which is then its value.
  ParseRelation(expression.empty() ? std::string_view("' '") : expression);
  if (tooDeep_) {
    // What was parsed is incomplete: the whole expression is the error.
    fifo_->Clear();
    keepsState_ = false;
    Add(std::make_unique<TBREvElementError>(Msg("Error in expression : %s", {tooDeepText_})));
    std::string().swap(tooDeepText_);
  }
  prepared_ = true;
}

// Does not ask prepared_ itself; the destructor and Prepare do so before they call it. Moving the
// list away leaves fifo_ null, so IsAggregate answers false afterwards.
void TBREvaluator::Unprepare() {
  if (fifo_) {
    fifo_->Clear();
    spareFifo_ = std::move(fifo_);
  }
  GlobalExpressionEnvironment().UnprepareAll();
  prepared_ = false;
}

void TBREvaluator::Value(TBREvValue& result) {
  if (!prepared_) throw Exception("Evaluator not prepared");
  // Back to the first element, so the value can be asked for again without a new Prepare. Just
  // that element is evaluated here; it takes the others from the sequence itself.
  fifo_->Start();
  TBREvElement* first = fifo_->Next();
  if (!first) {
    result.SetError();
    return;
  }
  first->Evaluate(*fifo_, result);
}

void TBREvaluator::EvaluateOnce(std::string_view expression, TBREvValue& result) {
  Prepare(expression);
  try {
    Value(result);
  } catch (...) {
    Unprepare();
    throw;
  }
  Unprepare();
}

void TBREvaluator::ResetEachAggregate() {
  // Needs a prepared evaluator, as fifo_ is null otherwise. The sequence is flat, so aggregates
  // deep inside arguments and operands are reached too.
  for (std::size_t i = 0; i < fifo_->Count(); ++i) fifo_->Element(i)->ResetAggregate();
}

void TBREvaluator::DoAggregate() {
  if (!prepared_) throw Exception("Evaluator not prepared");
  // The destructor clears the flag even if Value throws; left set, it would make a later Value
  // accumulate again.
  struct Flag {
    TBRFiFo& f;
    explicit Flag(TBRFiFo& fifo) : f(fifo) { f.Aggregating = true; }
    ~Flag() { f.Aggregating = false; }
  } flag(*fifo_);
  TBREvValue ignored;
  Value(ignored);
}

bool TBREvaluator::IsAggregate() const {
  if (!fifo_) return false;
  for (std::size_t i = 0; i < fifo_->Count(); ++i)
    if (fifo_->Element(i)->IsAggregate) return true;
  return false;
}

// --- parser ----------------------------------------------------------------------

void TBREvaluator::ParseRelation(std::string_view text) {
  // Splits at the first comparison outside quotes, parentheses and brackets. Both sides go one
  // level down, where comparisons are not looked for, so combining two takes parentheses: (a=1)
  // and (b=2).
  ScanState st;
  // Stops before the last character: an operator there would have no right side, and text[i + 1]
  // can be read without a further test.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    const char c = text[i];
    if (i > 0 && st.Free() && (c == '<' || c == '=' || c == '>')) {
      TBREvOperator op = opEqual;
      std::size_t len = 1;
      const char n = text[i + 1];
      if (c == '<') {
        if (n == '>') op = opNotEqual, len = 2;
        else if (n == '=') op = opLessEqual, len = 2;
        else op = opLess;
      } else if (c == '>') {
        if (n == '=') op = opGreaterEqual, len = 2;
        else op = opGreater;
      }
      // The operator goes in before its operands, which gives the order that Evaluate reads: a<=b
      // becomes <=, a, b.
      AddOperator(op);
      ParseSimpleExpression(text.substr(0, i));
      ParseSimpleExpression(text.substr(i + len));
      return;
    }
    st.Step(c);
  }
  ParseSimpleExpression(text);
}

// One level of left-to-right binary operators: a symbol, its inverse (whose
// right side has the two symbols exchanged so the chain keeps its order) and
// a word operator. The right side of an operator is parsed at the same level
// again; operands go one level down.
struct TBREvaluator::OperatorLevel {
  char Symbol;
  TBREvOperator SymbolOp;
  char Inverse;
  TBREvOperator InverseOp;
  std::string_view Word;  // with its trailing blank
  TBREvOperator WordOp;
  void (TBREvaluator::*Operand)(std::string_view);
};

namespace {

// A level's text once an inverse operator was met, with the exchanges still
// due on it. Each inverse operator exchanges the two symbols of its level in
// its right side, from the character after it to the end, where they stand
// at parenthesis depth 0 outside quotes (counted from that character;
// brackets do not protect them). They are applied character by character
// as the scan reaches them, so a chain of many inverse operators costs no
// copy of its rest per operator. Two exchanges that start in the same state
// act alike on every later character and cancel each other.
class ExchangedText {
public:
  ExchangedText(std::string_view text, char a, char b) : text_(text), a_(a), b_(b) {}
  // The characters are changed in place and the string is not resized, so a view taken once shows
  // later exchanges too.
  std::string_view Text() const { return text_; }
  // An exchange from at on; the characters before it are settled.
  void Start(std::size_t at) {
    if (states_.empty()) settled_ = at;
    // A new exchange starts unquoted at depth 0; an earlier one now in that state would swap the
    // same characters, so both can go. 1-2+3-4 is read as 1-(2-(3-4)) = -2: the plus, shown as a
    // minus, ends the first exchange and leaves 3-4 as written.
    for (auto it = states_.begin(); it != states_.end(); ++it)
      if (!it->quote && it->depth == 0) {
        states_.erase(it);
        return;
      }
    states_.push_back({});
  }
  // Applies the exchanges due up to (not including) upTo.
  void Settle(std::size_t upTo) {
    if (states_.empty()) return;
    for (; settled_ < upTo; ++settled_) text_[settled_] = Apply(text_[settled_]);
  }

private:
  char Apply(char c) {
    bool swap = false;
    // Each exchange keeps its own quote and depth, counted from its own start. Two that are both
    // due on a character undo each other.
    for (State& s : states_) {
      if (c == '\'') s.quote = !s.quote;
      else if (!s.quote && c == '(') ++s.depth;
      else if (!s.quote && c == ')') --s.depth;
      else if (!s.quote && s.depth == 0 && (c == a_ || c == b_)) swap = !swap;
    }
    return swap ? (c == a_ ? b_ : a_) : c;
  }
  struct State {
    bool quote = false;
    int depth = 0;
  };
  std::string text_;
  char a_, b_;
  std::vector<State> states_;
  std::size_t settled_ = 0;
};

// Out of line, so that the recursive ParseOperatorLevel keeps a small frame.
[[gnu::noinline]] std::string_view StartExchanges(std::unique_ptr<ExchangedText>& exchanged, std::string_view whole,
                                                  char a, char b) {
  exchanged = std::make_unique<ExchangedText>(whole, a, b);
  return exchanged->Text();
}

}  // namespace

void TBREvaluator::ParseOperatorLevel(std::string_view whole, const OperatorLevel& level) {
  // The same level again for each right side: a loop, so that a long chain
  // such as 1+1+...+1 takes no stack.
  std::string_view text = whole;
  std::unique_ptr<ExchangedText> exchanged;  // from the first inverse operator on
  std::size_t start = 0;
  for (;;) {
    if (tooDeep_) return;
    ScanState st;
    std::size_t next = std::string_view::npos;
    for (std::size_t i = start; i + 1 < text.size(); ++i) {
      // The character has to be exchanged before it is looked at. The word test below may read
      // ahead, because letters and blanks are not exchanged.
      if (exchanged) exchanged->Settle(i + 1);
      const char c = text[i];
      // At the start of an operand a symbol has no left side, so it is left for the operand's own
      // parser.
      if (i > start && st.Free()) {
        if (c == level.Symbol) {
          AddOperator(level.SymbolOp);
          (this->*level.Operand)(text.substr(start, i - start));
          next = i + 1;
          break;
        }
        if (c == level.Inverse) {
          AddOperator(level.InverseOp);
          (this->*level.Operand)(text.substr(start, i - start));
          // The copy has the text of whole, so start and i point at the same places in it.
          if (!exchanged) text = StartExchanges(exchanged, whole, level.Symbol, level.Inverse);
          exchanged->Start(i + 1);
          next = i + 1;
          break;
        }
        if (c == ' ' && StartsWithWord(text, i + 1, level.Word)) {
          AddOperator(level.WordOp);
          (this->*level.Operand)(text.substr(start, i + 1 - start));
          // In "a or b" the blank is at 1 and next becomes 1 + 3 = 4, the blank behind the word,
          // which ParseFactor trims from the next operand.
          next = i + level.Word.size();
          break;
        }
      }
      st.Step(c);
    }
    if (next == std::string_view::npos) {
      // The loop ends one character short, so the rest is settled before the last operand is
      // parsed.
      if (exchanged) exchanged->Settle(text.size());
      (this->*level.Operand)(text.substr(start));
      return;
    }
    start = next;
  }
}

void TBREvaluator::ParseSimpleExpression(std::string_view text) {
  // "or" binds as + and - do, looser than "and", which stands with * and /.
  static constexpr OperatorLevel level{'+', opPlus, '-', opMinus, "or ", opOr, &TBREvaluator::ParseTerm};
  ParseOperatorLevel(text, level);
}

void TBREvaluator::ParseTerm(std::string_view text) {
  // The exchange keeps quotients in order: 8/2/2 is parsed as 8/(2*2) = 2.
  static constexpr OperatorLevel level{'*', opMultiply, '/', opDivide, "and ", opAnd, &TBREvaluator::ParseFactor};
  ParseOperatorLevel(text, level);
}

void TBREvaluator::ParseFactor(std::string_view raw) {
  if (tooDeep_) return;
  // Limits the stack: past the limit the flag makes the parser return from its open levels, and
  // Prepare replaces what was built by one error element.
  if (nesting_ > kMaxExpressionNesting) {
    tooDeep_ = true;
    tooDeepText_.assign(TrimBlanks(raw));
    return;
  }
  // Every nesting (parentheses, a function's arguments, NOT, a sign) passes
  // through here.
  struct Level {
    int& n;
    explicit Level(int& count) : n(count) { ++n; }
    ~Level() { --n; }
  } level(nesting_);
  const std::string_view text = TrimBlanks(raw);
  // The word needs no blank after it, so not(x) works. Operators outside parentheses were split
  // off earlier: not a and b means (not a) and b.
  if (text.size() >= 3 && StartsWithWord(text, 0, "not")) {
    AddNot();
    ParseSimpleExpression(text.substr(3));
    return;
  }
  const char first = text.empty() ? '\0' : text[0];
  const char last = text.empty() ? '\0' : text.back();
  switch (first) {
    case '\'':
      // A lone quote is its own first and last character and gives an empty string. Quotes inside
      // the text are kept as they are.
      if (last == '\'')
        AddString(text.size() >= 2 ? text.substr(1, text.size() - 2) : std::string_view());
      else
        AddError("Missing %s", "'");
      return;
    // The contents start again at the loosest level, so a comparison may stand in parentheses.
    case '(':
      if (last == ')')
        ParseRelation(text.substr(1, text.size() - 2));
      else
        AddError("Missing %s", ")");
      return;
    case '[':
      if (last == ']')
        ParseFieldReference(std::string(text.substr(1, text.size() - 2)));
      else
        AddError("Missing %s", "]");
      return;
    case '+':
      ParseFactor(text.substr(1));
      return;
    case '-':
      ParseNegation(text.substr(1));
      return;
    default:
      break;
  }
  if (IsDigit(first)) {
    ParseNumber(text);
  } else if (IsLetter(first)) {
    ParseIdentifier(text);
  } else {
    AddError("Error in expression : %s", text);
  }
}

void TBREvaluator::ParseNumber(std::string_view whole) {
  const std::string_view text = whole.substr(0, 255);
  auto illegal = [&]() {
    Add(std::make_unique<TBREvElementError>(Msg("Illegal character in numeric contant \"%s\"", {text})));
  };
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  bool isFloat = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (IsDigit(c) || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e') {
      isFloat = true;
    } else {
      illegal();
      return;
    }
  }
  if (!isFloat) {
    int v = 0;
    // A whole number that TryStrToInt refuses goes on as a float: 3000000000 does not fit 32 bits.
    if (TryStrToInt(text, v)) {
      Add(std::make_unique<TBREvElementConstant>(TBREvValue::Integer(v)));
      return;
    }
  }
  std::string s(text);
  // Expressions are written with a point, while the settings may want a comma: 1.5 becomes 1,5
  // before it is converted.
  for (char& c : s)
    if (c == '.') c = EngineSettings().DecimalSeparator;
  double d = 0;
  if (!TryStrToFloat(s, d, EngineSettings()) || !std::isfinite(d)) {
    illegal();
    return;
  }
  Add(std::make_unique<TBREvElementConstant>(TBREvValue::Float(d)));
}

void TBREvaluator::ParseIdentifier(std::string_view text) {
  // The first parenthesis ends the name, and the last character must close it; parentheses between
  // them belong to the arguments.
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) {
    ParseFunctionCall(text, {});
  } else if (text.back() == ')') {
    ParseFunctionCall(text.substr(0, open), text.substr(open + 1, text.size() - open - 2));
  } else {
    ParseFunctionCall({}, {});
  }
}

void TBREvaluator::ParseFunctionCall(std::string_view rawName, std::string_view argumentText) {
  // On false an element already stands in the function's place, a field, a variable or an error,
  // and the arguments are not parsed.
  if (!AddFunction(rawName, argumentText)) return;
  std::string_view args = argumentText;
  bool quote = false;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i + 1 < args.size(); ++i) {
    const char c = args[i];
    // Separators in quotes or inner parentheses belong to an argument, so a nested call goes to
    // ParseRelation whole.
    if (c == '\'') quote = !quote;
    else if (!quote && c == '(') ++depth;
    else if (!quote && c == ')') --depth;
    else if (!quote && depth == 0 && c == kArgumentSeparator) {
      ParseRelation(args.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < args.size()) ParseRelation(args.substr(start));
  // Tells the function's Evaluate where to stop; without it the function would take the elements
  // that follow as further arguments.
  AddArgumentEnd();
}

// --- elements built out of line ------------------------------------------------
// The parser recurses once per nesting level; temporaries built in the
// recursive functions themselves would make every level's frame larger.

[[gnu::noinline]] bool TBREvaluator::AddFunction(std::string_view rawName, std::string_view argumentText) {
  const std::string name = text::AnsiUpper(rawName);
  std::unique_ptr<TBREvElement> element = ReportFunctionLibrary().CreateElement(name);
  // The library reports an unknown name by an error element. Without arguments the name may still
  // be a field or variable, so that is tried before giving up.
  if (dynamic_cast<TBREvElementError*>(element.get())) {
    if (argumentText.empty())
      ParseFieldReference(name);
    else
      AddError("Unknown function : %s", name);
    return false;
  }
  Add(std::move(element));
  return true;
}

[[gnu::noinline]] void TBREvaluator::AddOperator(TBREvOperator op) {
  Add(std::make_unique<TBREvElementOperator>(op));
}

[[gnu::noinline]] void TBREvaluator::AddNot() { Add(std::make_unique<TBREvElementNot>()); }

[[gnu::noinline]] void TBREvaluator::AddArgumentEnd() { Add(std::make_unique<TBREvElementArgumentEnd>()); }

[[gnu::noinline]] void TBREvaluator::AddString(std::string_view text) {
  Add(std::make_unique<TBREvElementString>(std::string(text)));
}

[[gnu::noinline]] void TBREvaluator::AddError(std::string_view pattern, std::string_view arg) {
  Add(std::make_unique<TBREvElementError>(Msg(pattern, {arg})));
}

[[gnu::noinline]] void TBREvaluator::ParseNegation(std::string_view rest) {
  // A sign is parsed as a subtraction from 0, so -3 becomes 0-3 = -3. The string built here ends
  // with the call, which works because the elements get copies of their texts.
  ParseSimpleExpression(std::string("0-").append(rest));
}

void TBREvaluator::ParseFieldReference(const std::string& text) {
  if (!dataSets_.Current()) {
    LookupVariable(text);
    return;
  }
  const std::size_t dot = text.find('.');
  const std::string table = dot == std::string::npos ? std::string() : text::AnsiUpper(text.substr(0, dot));
  const std::string field = text::AnsiUpper(dot == std::string::npos ? text : text.substr(dot + 1));
  TField* found = nullptr;
  if (table.empty()) {
    // Without a table name the first data set in list order that has the field wins.
    for (TDataSet* ds : *dataSets_.Current())
      if (ds && (found = ds->FindField(field))) break;
  } else {
    // The search ends at the first data set of that name, even if it lacks the field; the whole
    // text is then looked up as a variable.
    for (TDataSet* ds : *dataSets_.Current())
      if (ds && text::AnsiSameText(ds->Name(), table)) {
        found = ds->FindField(field);
        break;
      }
  }
  if (found) {
    Add(std::make_unique<TBREvElementDataField>(found));
    return;
  }
  LookupVariable(text);
}

void TBREvaluator::LookupVariable(const std::string& text) {
  std::unique_ptr<TBREvElement> element;
  if (environment_) {
    element = environment_->Element(text);
    // An error element means the name is unknown in the evaluator's own environment, and the
    // global one is asked next. Its answer is added as it comes.
    if (dynamic_cast<TBREvElementError*>(element.get())) element.reset();
  }
  if (!element) element = GlobalExpressionEnvironment().Element(text);
  Add(std::move(element));
}
