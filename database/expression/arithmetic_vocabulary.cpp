/*
 * Fills the expression language with its base words and turns named parameters into typed nodes. A
 * registered word ties a name, argument types and precedence to a node class, and one name may
 * have several entries that differ in argument types. A parameter passes through two words:
 * TParamWord reads the name and builds the node, while the TParamCast after it in postfix order
 * supplies type and node class. The parameters live in a map handed in from outside, where each
 * name stands for one value of one kind.
 */
#include "database/expression/arithmetic_vocabulary.h"

#include "database/expression/expression_functions.h"
#include "database/expression/expression_operators.h"
#include "platform/exception.h"
#include "platform/format.h"

using namespace database;

namespace {
// Keeps digits and signs from being taken as names; only the first character is tested, and only
// ASCII letters and the underscore pass.
bool IsNameStart(const std::string& text) {
  if (text.empty()) return false;
  const char c = text[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
}  // namespace

// When no name follows, the cursor goes back so that the text is left for the normal parse.
// Clearing the word link and forcing the TOKEN type keeps a parameter named like a function, such
// as Date, from being treated as that function.
void database::ReadNameAsToken(TBasicScript& script, const char*& cursor, bool asValue) {
  const char* saved = cursor;
  TTokenParserResult name;
  if (!script.NextToken(cursor, name) || name.Rec.Value.Flags != wkIdentifier || !IsNameStart(name.Rec.Value.Text)) {
    cursor = saved;
    return;
  }
  if (asValue) name.Rec.Value.Flags = wkValue;
  name.Rec.Value.ResultType = rtTOKEN;
  name.Rec.Value.Word = nullptr;
  script.Results().Add(name.Rec);
}

// ---- parameter words ----------------------------------------------------------------

TParamWord::TParamWord(TScriptWords* group, TScriptParams& params) : TCustomScriptWord(group), Params(params) {
  // Precedence 255 lies far above the arithmetic operators' 2 to 10, so in :a * 2 the parameter is
  // formed before the product.
  Description.Flags = wkCallable | wkPrefix | wkOperator;
  Description.ResultType = rtPARAMETER;
  Description.Precedence = 255;
  ArgTypes = {rtTOKEN};
  Hook = [](TBasicScript& script, const char*& cursor) {
    // The name after the word is the parameter's name.
    ReadNameAsToken(script, cursor, false);
  };
}

// Expects the name as a string constant on top of the nodes and the chosen conversion next in
// postfix order. For :n + 1 with an integer n the order is n, the parameter word, the conversion,
// 1, +. The name node is replaced by a TiParam, and the final Advance steps over the conversion.
void TParamWord::BuildNode(TCustomScript&, TPostfixCursor& cursor, TvNodeList& nodes) {
  TParserResultRec* next = cursor.Next();
  auto* cast = next ? dynamic_cast<TParamCast*>(next->Value.Word) : nullptr;
  const bool nameOnTop = !nodes.empty() && nodes.back() && nodes.back()->ClassType() == &TvString::ClassInfo &&
                         nodes.back()->IsConstant();
  Assert(nameOnTop && cast != nullptr);
  const std::string name = nodes.back()->Value.S;
  std::shared_ptr<TScriptParam>& param = Params[name];
  // The first use fixes the kind. Kinds are compared, not result types: :d used as DOUBLE and as
  // DATETIME agrees, both being nkDouble, while INTEGER and DOUBLE uses of one name raise the
  // error.
  if (!param)
    param = std::make_shared<TScriptParam>(cast->ValueKind);
  else if (param->Value.Kind != cast->ValueKind)
    throw Exception(FormatMessage("Types for Param %s mismatches", {name}));
  std::unique_ptr<TvNode> node = cast->NodeClass->Create();
  auto* link = dynamic_cast<ParamNodeLink*>(node.get());
  Assert(link != nullptr);
  // Repeated uses of a name attach to the same TScriptParam, so one value serves them all.
  link->Attach(param, *node);
  nodes.back() = std::move(node);
  cursor.Advance();
}

TParamCast::TParamCast(TScriptWords* group, std::uint16_t resultType, std::int32_t valueKind, TvNodeClass nodeClass)
    : TCustomScriptWord(group), ValueKind(valueKind) {
  Description.Flags = wkCallable | wkPrefix | wkOperator;
  Description.ResultType = resultType;
  Description.Precedence = 1;  // the conversion's cost
  ArgTypes = {rtPARAMETER};
  NodeClass = nodeClass;
}

// TParamWord::BuildNode consumes the conversion itself, so arriving here means it was applied
// without a parameter word before it.
void TParamCast::BuildNode(TCustomScript&, TPostfixCursor&, TvNodeList&) { throw Exception("invalid operation"); }

TiParamCast::TiParamCast(TScriptWords* g) : TParamCast(g, rtINTEGER, nkInteger, &TiParam::ClassInfo) {}
TsParamCast::TsParamCast(TScriptWords* g) : TParamCast(g, rtPCHAR, nkString, &TsParam::ClassInfo) {}
TdParamCast::TdParamCast(TScriptWords* g) : TParamCast(g, rtDOUBLE, nkDouble, &TdParam::ClassInfo) {}
// Shares node class and kind with the double conversion; only the result type differs.
TdtParamCast::TdtParamCast(TScriptWords* g) : TParamCast(g, rtDATETIME, nkDouble, &TdParam::ClassInfo) {}
TbParamCast::TbParamCast(TScriptWords* g) : TParamCast(g, rtBOOLEAN, nkBoolean, &TbParam::ClassInfo) {}
ToidParamCast::ToidParamCast(TScriptWords* g) : TParamCast(g, 15, nkObjectID, &ToidParam::ClassInfo) {}

// ---- object words ----------------------------------------------------------------------

TObjectVarWord::TObjectVarWord(TScriptWords* group, TvNodeClass nodeClass, std::uint16_t type, void* object)
    : TCustomScriptWord(group), Object(object) {
  NodeClass = nodeClass;
  Description.Flags = wkValue;
  Description.ResultType = type;
}

void TObjectVarWord::BuildNode(TCustomScript&, TPostfixCursor&, TvNodeList& nodes) {
  if (NodeClass) nodes.push_back(TvObjectNode::CreateConstant(NodeClass, Object));
}

// ---- the vocabulary ------------------------------------------------------------------------

namespace database {

// AddWord takes flags, precedence, argument types and result type in that order. A higher
// precedence binds tighter: a + b * 2 > 4 and c groups as ((a + (b * 2)) > 4) and c, from 6, 5, 4
// and 3.
void RegisterSystemArithmetic(TCustomScript& s, TScriptWords* g) {
  constexpr std::uint16_t I = rtINTEGER, D = rtDOUBLE, B = rtBOOLEAN, P = rtPCHAR, DT = rtDATETIME, I64 = rtINT64;
  constexpr std::uint16_t prefix = wkCallable | wkPrefix | wkOperator;  // 44
  constexpr std::uint16_t infix = wkCallable | wkOperator;              // 36

  // Constants.
  s.AddTypedConst("null", g, rtNULLVAR, 0);
  s.AddDoubleConst("pi", g, 3.141592653589793);
  s.AddBooleanConst("true", g, true);
  s.AddBooleanConst("false", g, false);

  // Brackets, separators, member access, type-forcing words.
  s.AddWord("(", nullptr, 108, 0, {}, rtTOKEN, g);
  s.AddWord(")", nullptr, 116, 255, {}, rtTOKEN, g);
  s.AddWord(",", nullptr, wkSeparator, 0, {}, rtNULL, g);
  TScriptWord* dot = s.AddWord(".", nullptr, wkMember, 255, {}, rtNULL, g);
  // The hook keeps a reference to s, so this word must not be used after the script is gone.
  dot->Hook = [&s](TBasicScript&, const char*& cursor) { s.MemberHook(cursor); };
  s.AddWord("__force_rtINTEGER__", nullptr, 52, 0, {I}, I, g);
  s.AddWord("__force_rtDOUBLE__", nullptr, 52, 0, {D}, D, g);
  s.AddWord("__force_rtBOOLEAN__", nullptr, 52, 0, {B}, B, g);
  s.AddWord("__force_rtPCHAR__", nullptr, 52, 0, {P}, P, g);
  s.AddWord("__force_rtDATETIME__", nullptr, 52, 0, {DT}, DT, g);

  // Implicit conversions.
  s.AddCast(&TdCast::ClassInfo, g, 1, D, I);
  s.AddCast(&TdCast::ClassInfo, g, 1, D, I64);
  s.AddCast(&TiCast::ClassInfo, g, 1, I64, I);
  s.AddCast(nullptr, g, 1, D, DT);
  for (std::uint16_t t : {I, D, DT, B, P}) s.AddCast(nullptr, g, 1, t, static_cast<std::uint16_t>(t + rtVariable));

  // Prefix operators.
  s.AddWord("-", &TiNeg::ClassInfo, prefix, 10, {I}, I, g);
  s.AddWord("-", &TdNeg::ClassInfo, prefix, 10, {D}, D, g);
  s.AddWord("-", &TdNeg::ClassInfo, prefix, 10, {DT}, DT, g);
  s.AddWord("not", &TbNot::ClassInfo, prefix, 10, {B}, B, g);

  // Infix operators.
  s.AddWord("*", &TiMul::ClassInfo, infix, 6, {I, I}, I, g);
  s.AddWord("*", &TdMul::ClassInfo, infix, 6, {D, D}, D, g);
  // Two integers pick TiDiv and an INTEGER result, so 7 / 2 loses its fraction; with a double on
  // one side, the integer can be cast and TdDiv applies.
  s.AddWord("/", &TiDiv::ClassInfo, infix, 6, {I, I}, I, g);
  s.AddWord("/", &TdDiv::ClassInfo, infix, 6, {D, D}, D, g);
  s.AddWord("mod", &TiMod::ClassInfo, infix, 6, {I, I}, I, g);
  s.AddWord("+", &TiPlus::ClassInfo, infix, 5, {I, I}, I, g);
  s.AddWord("+", &TdPlus::ClassInfo, infix, 5, {D, D}, D, g);
  // The date-time must stand on the left to keep its type; on the right it can only enter as a
  // double, through the cast above.
  s.AddWord("+", &TdPlus::ClassInfo, infix, 5, {DT, D}, DT, g);
  s.AddWord("+", &TsPlus::ClassInfo, infix, 5, {P, P}, P, g);
  s.AddWord("-", &TiMinus::ClassInfo, infix, 5, {I, I}, I, g);
  s.AddWord("-", &TdMinus::ClassInfo, infix, 5, {D, D}, D, g);
  s.AddWord("-", &TdMinus::ClassInfo, infix, 5, {DT, D}, DT, g);
  struct Comparison {
    const char* name;
    TvNodeClass i, d, s, i64;
  };
  const Comparison comparisons[] = {
      {"=", &TiEQ::ClassInfo, &TdEq::ClassInfo, &TsEq::ClassInfo, &Ti64EQ::ClassInfo},
      {"<>", &TiNEQ::ClassInfo, &TdNEQ::ClassInfo, &TsNEQ::ClassInfo, &Ti64NEQ::ClassInfo},
      {"<", &TiLT::ClassInfo, &TdLT::ClassInfo, &TsLT::ClassInfo, &Ti64LT::ClassInfo},
      {">", &TiGT::ClassInfo, &TdGT::ClassInfo, &TsGT::ClassInfo, &Ti64GT::ClassInfo},
      {"<=", &TiLE::ClassInfo, &TdLE::ClassInfo, &TsLE::ClassInfo, &Ti64LE::ClassInfo},
      {">=", &TiGE::ClassInfo, &TdGE::ClassInfo, &TsGE::ClassInfo, &Ti64GE::ClassInfo},
  };
  // Six operators with four entries each give 24 words. Date-times have no entry of their own and
  // compare as doubles through their cast.
  for (const Comparison& c : comparisons) {
    s.AddWord(c.name, c.i, infix, 4, {I, I}, B, g);
    s.AddWord(c.name, c.d, infix, 4, {D, D}, B, g);
    s.AddWord(c.name, c.s, infix, 4, {P, P}, B, g);
    s.AddWord(c.name, c.i64, infix, 4, {I64, I64}, B, g);
  }
  s.AddWord("like", &TsLike::ClassInfo, infix, 4, {P, P}, B, g);
  s.AddWord("and", &TbAnd::ClassInfo, infix, 3, {B, B}, B, g);
  s.AddWord("or", &TbOr::ClassInfo, infix, 2, {B, B}, B, g);

  // Functions.
  s.AddFunction("Copy", &TsSubString::ClassInfo, {P, I, I}, P, g);
  s.AddFunction("Upper", &TsUpperCase::ClassInfo, {P}, P, g);
  // A null class again means that the argument already has the wanted form, as with a string here
  // or a double given to ToDateTime.
  s.AddFunction("ToStr", nullptr, {P}, P, g);
  s.AddFunction("ToStr", &TsCast::ClassInfo, {I}, P, g);
  s.AddFunction("ToStr", &TsCast::ClassInfo, {D}, P, g);
  s.AddFunction("ToStr", &TsCast::ClassInfo, {DT}, P, g);
  s.AddFunction("ToInt", nullptr, {I}, I, g);
  s.AddFunction("ToInt", &TiCast::ClassInfo, {P}, I, g);
  s.AddFunction("ToInt", &TiCast::ClassInfo, {D}, I, g);
  for (const char* name : {"ToFloat", "ToDouble"}) {
    s.AddFunction(name, nullptr, {D}, D, g);
    s.AddFunction(name, &TdCast::ClassInfo, {P}, D, g);
  }
  s.AddFunction("ToBoolean", nullptr, {B}, B, g);
  s.AddFunction("ToBoolean", &TbCast::ClassInfo, {I}, B, g);
  s.AddFunction("ToBoolean", &TbCast::ClassInfo, {P}, B, g);
  s.AddFunction("ToDateTime", nullptr, {DT}, DT, g);
  s.AddFunction("ToDateTime", nullptr, {D}, DT, g);
  s.AddFunction("ToDateTime", &TdCast::ClassInfo, {I}, DT, g);
  s.AddFunction("ToDateTime", &TdCast::ClassInfo, {P}, DT, g);
  s.AddFunction("Round", &TiRound::ClassInfo, {D}, I, g);
  s.AddFunction("Round", &TdRound::ClassInfo, {D, I}, D, g);
  s.AddFunction("Trunc", &TiTrunc::ClassInfo, {D}, I, g);
  s.AddFunction("Frac", &TdFrac::ClassInfo, {D}, D, g);
  s.AddFunction("Date", &TdtDate::ClassInfo, {I, I, I}, DT, g);
  s.AddFunction("Time", &TdtTime::ClassInfo, {I, I, I, I}, DT, g);
  s.AddFunction("ExtractDay", &TiDay::ClassInfo, {DT}, I, g);
  s.AddFunction("ExtractMonth", &TiMonth::ClassInfo, {DT}, I, g);
  s.AddFunction("ExtractYear", &TiYear::ClassInfo, {DT}, I, g);
  s.AddFunction("DayOfWeek", &TiDoW::ClassInfo, {DT}, I, g);
  s.AddFunction("LastDayOfMonth", &TiLDoM::ClassInfo, {DT}, I, g);
  s.AddFunction("DateToFixedDay", &TdtNToD::ClassInfo, {DT, I}, DT, g);
  s.AddFunction("DateToLastDay", &TdtLDToD::ClassInfo, {DT}, DT, g);
  // Both branches must share a type: IIF(b, 1, 2.5) needs the double entry, with 1 cast.
  s.AddFunction("IIF", &TiIIF::ClassInfo, {B, I, I}, I, g);
  s.AddFunction("IIF", &TdIIF::ClassInfo, {B, D, D}, D, g);
  s.AddFunction("IIF", &TsIIF::ClassInfo, {B, P, P}, P, g);
  s.AddFunction("Min", &TiMin::ClassInfo, {I, I}, I, g);
  s.AddFunction("Min", &TdMin::ClassInfo, {D, D}, D, g);
  s.AddFunction("Max", &TiMax::ClassInfo, {I, I}, I, g);
  s.AddFunction("Max", &TdMax::ClassInfo, {D, D}, D, g);

  // Parameter conversions, added directly (front of their chains).
  g->AddWord(kCastWordName, std::make_unique<TiParamCast>(g));
  // These entries let the context choose a parameter's type: in Upper(:s) the string conversion is
  // the one that fits.
  g->AddWord(kCastWordName, std::make_unique<TsParamCast>(g));
  g->AddWord(kCastWordName, std::make_unique<TdParamCast>(g));
  g->AddWord(kCastWordName, std::make_unique<TdtParamCast>(g));
  g->AddWord(kCastWordName, std::make_unique<TbParamCast>(g));
  // Under these names the expression states the type itself: in ToInt(:n) the ToInt word follows
  // the parameter in postfix order, so TParamWord::BuildNode finds it as the conversion and makes
  // n an integer parameter.
  g->AddWord("ToInt", std::make_unique<TiParamCast>(g));
  g->AddWord("ToStr", std::make_unique<TsParamCast>(g));
  g->AddWord("ToFloat", std::make_unique<TdParamCast>(g));
  g->AddWord("ToDouble", std::make_unique<TdParamCast>(g));
  g->AddWord("ToDateTime", std::make_unique<TdtParamCast>(g));
  g->AddWord("ToBoolean", std::make_unique<TbParamCast>(g));
}

}  // namespace database
