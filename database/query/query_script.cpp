/*
 * Turns query text into node trees that read and compare the fields of one item class. A fixed
 * vocabulary of casts, functions and comparisons is loaded once by the constructor, while Bind
 * adds a temporary FROM book whose words stand for the class's fields and classes. Words turn into
 * nodes through BuildNode, which works on a shared list of operand nodes. CompileFor runs the
 * whole cycle under the lock and undoes the binding at its end, and item lists reach it through
 * the one global script.
 */
#include "database/query/query_script.h"

#include "database/expression/expression_functions.h"
#include "database/expression/parser_exception.h"
#include "database/schema/page_list.h"
#include "database/table/field_types.h"
#include "platform/exception.h"

using namespace database;

namespace {

constexpr std::uint16_t I = rtINTEGER, D = rtDOUBLE, B = rtBOOLEAN, P = rtPCHAR, DT = rtDATETIME, I64 = rtINT64,
                        TOK = rtTOKEN, NUL = rtNULLVAR, IC = rtITEMCLASS, IP = rtITEMPROVIDER, OID = rtOBJECTID,
                        ANY = rtANYFIELD, REF = rtFIELDREF;
constexpr std::uint16_t kInfix = wkCallable | wkOperator;  // 36

// The hook of "::": the name after it is a TOKEN even when a book knows it.
void ReadFieldNameAsToken(TBasicScript& script, const char*& cursor) { ReadNameAsToken(script, cursor, true); }

// The cursor of an item class: the provider its fields are bound to.
TGdfItemProvider* ProviderOf(TGdfItemClass* cls) {
  // The first field that has a provider decides. A class without such a field gives null, and Bind
  // then registers "This" over a null object.
  for (int i = 0; i < cls->FieldCount(); ++i)
    if (TGdfField* f = cls->Field(i))
      if (f->Provider()) return f->Provider();
  return nullptr;
}

}  // namespace

// ---- words ------------------------------------------------------------------------------

TGFieldWord::TGFieldWord(TScriptWords* group, TGdfField* field) : TCustomScriptWord(group), Field(field) {
  NodeClass = &TndField::ClassInfo;
  Description.Flags = wkValue;
  // The word carries the field's own TypeId, not the type of its value, so the overloads and casts
  // for field types in RegisterQueryArithmetic decide where it fits.
  Description.ResultType = static_cast<std::uint16_t>(field->TypeId());
}

// Takes no operands: it pushes one node over the field, which a comparison or function word behind
// it then consumes.
void TGFieldWord::BuildNode(TCustomScript&, TPostfixCursor&, TvNodeList& nodes) {
  nodes.push_back(TndField::CreateForField(Field));
}

TGItemClassWord::TGItemClassWord(TScriptWords* group, TGdfItemClass* itemClass)
    : TObjectVarWord(group, &TndItemClass::ClassInfo, IC, itemClass) {
  MemberResolver = [this](TScriptWord&, const std::string& member) { return ResolveMember(member); };
}

// Member words are made on first use under their full name, so member Price of a class word Item
// becomes "Item.Price". The search along the same-name chain skips words of other groups and stops
// a second use from adding a duplicate.
TScriptWord* TGItemClassWord::ResolveMember(const std::string& member) {
  const std::string name = Name + "." + member;
  for (TScriptWord* w = Group->Book->ChainHead(name); w; w = w->NextSameName)
    if (w->Group == Group) return w;
  TGdfItemClass* cls = ItemClass();
  // A field wins over a sub-class of the same name. A sub-class gets a class word of its own, so
  // its members resolve in the same way.
  if (TGdfField* f = cls->FieldByName(member)) return Group->AddWord(name, std::make_unique<TGFieldWord>(Group, f));
  if (TGdfItemClass* sub = cls->ClassByName(member))
    return Group->AddWord(name, std::make_unique<TGItemClassWord>(Group, sub));
  // Null tells the caller that the class has no such member; no word is added.
  return nullptr;
}

TGFieldCompareWord::TGFieldCompareWord(TScriptWords* group, std::uint16_t fieldType, std::uint16_t valueType,
                                       std::uint8_t mask)
    : TCustomScriptWord(group), CompareMask(mask) {
  NodeClass = &TfComp::ClassInfo;
  Description.Flags = kInfix;
  Description.Precedence = 4;
  Description.ResultType = B;
  ArgTypes = {fieldType, valueType};
}

// The operands lie in the order written, so the value is on top and the field below it. The value
// is popped and the comparison overwrites the field's slot: [field, value] becomes [comparison],
// one node shorter.
void TGFieldCompareWord::BuildNode(TCustomScript&, TPostfixCursor&, TvNodeList& nodes) {
  if (nodes.size() < 2) throw EParserException("Value expected");
  std::unique_ptr<TvNode> value = std::move(nodes.back());
  nodes.pop_back();
  std::unique_ptr<TvNode> field = std::move(nodes.back());
  nodes.back() = TfComp::CreateCompare(std::move(field), std::move(value), CompareMask);
}

// ---- the script -------------------------------------------------------------------------

TGScript::TGScript() {
  queryArithmetic_ = Book().AddGroup("QUERY_ARITHMETIC");
  RegisterQueryArithmetic();
}

TGScript::~TGScript() {
  // The base class must let go of the book before it is freed, since its own destructor runs after
  // this body.
  SetExtraBook("FROM", nullptr);
  fromBook_.reset();
}

void TGScript::RegisterQueryArithmetic() {
  TScriptWords* g = queryArithmetic_;
  // Operand types select the word, but CreateCompare picks the concrete comparison node when the
  // word is built.
  const auto fieldCompare = [g](const char* name, std::uint16_t fieldType, std::uint16_t valueType,
                                std::uint8_t mask) {
    g->AddWord(name, std::make_unique<TGFieldCompareWord>(g, fieldType, valueType, mask));
  };

  AddFunction("ToStr", &TsCast::ClassInfo, {OID}, P, g);
  AddCast(nullptr, g, 0, OID, I64);
  AddCast(nullptr, g, 0, I64, OID);
  AddCast(&TndItemClassOfProvider::ClassInfo, g, 1, IC, IP);
  for (const char* name : {"=", "is"}) fieldCompare(name, ANY, NUL, cmEqual);
  // Against Null the mask is greater alone, not 5 as for values below, so a field that is set has
  // to compare as greater than Null for the test to hold.
  for (const char* name : {"<>", "isnot"}) fieldCompare(name, ANY, NUL, cmGreater);
  // "is" is overloaded: Null on the right tests a field, while a class or a bare name on the right
  // tests inheritance.
  AddWord("is", &TbClassIs::ClassInfo, kInfix, 4, {IC, IC}, B, g);
  AddWord("is", &TbClassIsToken::ClassInfo, kInfix, 4, {IC, TOK}, B, g);
  AddCast(&TiCast::ClassInfo, g, 3, I, FieldTypeOf(I));
  AddCast(&TdCast::ClassInfo, g, 3, D, FieldTypeOf(D));
  AddCast(&TdCast::ClassInfo, g, 3, DT, FieldTypeOf(DT));
  AddCast(&TsCast::ClassInfo, g, 3, P, FieldTypeOf(P));
  AddCast(&TbCast::ClassInfo, g, 3, B, FieldTypeOf(B));
  AddCast(&ToidCast::ClassInfo, g, 3, OID, FieldTypeOf(OID));
  g->AddWord(kCastWordName, std::make_unique<ToidParamCast>(g));
  g->AddWord("ToObjectID", std::make_unique<ToidParamCast>(g));
  // These casts let typed fields, and below them field references, stand where any field is
  // accepted, so the conversion functions that follow need just one ANY overload each.
  for (std::uint16_t t : {I, D, DT, P, B, OID}) AddCast(nullptr, g, 0, ANY, FieldTypeOf(t));
  for (std::uint16_t t = 80; t <= 84; ++t) AddCast(nullptr, g, 0, ANY, t);
  AddCast(nullptr, g, 0, ANY, REF);
  for (const char* name : {"AsString", "ToString", "ToStr"}) AddFunction(name, &TsFieldAsString::ClassInfo, {ANY}, P, g);
  for (const char* name : {"ToInteger", "ToInt"}) AddFunction(name, &TiCast::ClassInfo, {ANY}, I, g);
  for (const char* name : {"ToFloat", "ToDouble"}) AddFunction(name, &TdCast::ClassInfo, {ANY}, D, g);
  AddFunction("ToDateTime", &TdCast::ClassInfo, {ANY}, DT, g);
  AddFunction("ToBoolean", &TbCast::ClassInfo, {ANY}, B, g);
  AddFunction("ToObjectID", nullptr, {OID}, OID, g);
  AddFunction("ToObjectID", &ToidCast::ClassInfo, {P}, OID, g);
  AddFunction("ToObjectID", &ToidCast::ClassInfo, {I}, OID, g);
  AddFunction("ToObjectID", &ToidCast::ClassInfo, {ANY}, OID, g);
  AddFunction("Field", &TfByName::ClassInfo, {IC, P}, REF, g);
  // The left operand selects the meaning of "::": a class yields its own field, while an
  // object-identifier field or a field reference is followed to another record. The result is
  // again a reference, so a::b::c can follow one identifier after another.
  AddWord("::", &TfByName::ClassInfo, kInfix, 255, {IC, TOK}, REF, g)->Hook = ReadFieldNameAsToken;
  AddWord("::", &TndFieldByObjectID::ClassInfo, kInfix, 255, {FieldTypeOf(OID), TOK}, REF, g)->Hook = ReadFieldNameAsToken;
  AddWord("::", &TndFieldByObjectID::ClassInfo, kInfix, 255, {REF, TOK}, REF, g)->Hook = ReadFieldNameAsToken;
  AddFunction("Ref", &TndFieldByObjectID::ClassInfo, {FieldTypeOf(OID), P}, REF, g);
  AddFunction("Ref", &TndFieldByObjectID::ClassInfo, {REF, P}, REF, g);
  // With a single argument Ref yields the class of the referenced record instead of one of its
  // fields.
  AddFunction("Ref", &TndItemClassByObjectID::ClassInfo, {FieldTypeOf(OID)}, IC, g);
  AddFunction("Ref", &TndItemClassByObjectID::ClassInfo, {REF}, IC, g);
  AddFunction("AsString", &TsClassName::ClassInfo, {IC}, P, g);
  struct Comparison {
    const char* name;
    std::uint8_t mask;
  };
  // Masks add up less 1, equal 2 and greater 4: "<=" is 1 + 2 = 3, ">=" is 4 + 2 = 6 and "<>" is 1
  // + 4 = 5.
  const Comparison comparisons[] = {{"=", 2}, {"<>", 5}, {"<=", 3}, {">=", 6}, {"<", 1}, {">", 4}};
  for (const Comparison& c : comparisons)
    for (std::uint16_t t : {I, D, DT, P, B, OID}) {
      fieldCompare(c.name, FieldTypeOf(t), t, c.mask);
      // A reference does not reveal its field's type until run time, so it is registered against
      // each value type. Six operators, six types and two words each give 72 words.
      fieldCompare(c.name, REF, t, c.mask);
    }
  AddWord("like", &TsfLike::ClassInfo, kInfix, 4, {FieldTypeOf(P), P}, B, g);
}

void TGScript::EnsureFromBook() {
  if (fromBook_) return;
  fromBook_ = std::make_unique<TScriptBook>(this);
  fromWords_ = fromBook_->AddGroup("FROM_FIELDS");
  SetExtraBook("FROM", fromBook_.get());
  // The ":" word belongs to the book itself and not to a class, so parameters also work in a
  // compile without a class.
  fromWords_->AddWord(":", std::make_unique<TParamWord>(fromWords_, params_));
}

void TGScript::Bind(TGdfItemClass* itemClass) {
  if (fromBook_ && bound_ == itemClass && itemClass) return;  // kept bound to it
  if (fromBook_ && bound_) {
    // Bound to another class: its words go first.
    const bool keep = KeepBound;
    // Unbind returns at once while KeepBound is set, which would leave the old class's words in
    // the book, so the flag is lowered for this call and then restored.
    KeepBound = false;
    Unbind();
    KeepBound = keep;
  }
  EnsureFromBook();
  bound_ = itemClass;
  if (!itemClass) return;
  AddObjectVar("This", fromWords_, &TndItemProvider::ClassInfo, IP, ProviderOf(itemClass));
  for (int i = 0; i < itemClass->FieldCount(); ++i)
    if (TGdfField* f = itemClass->Field(i)) fromWords_->AddWord(f->ObjectName(), std::make_unique<TGFieldWord>(fromWords_, f));
  fromWords_->AddWord(itemClass->ObjectName(), std::make_unique<TGItemClassWord>(fromWords_, itemClass));
  for (int i = 0; i < itemClass->ClassCount(); ++i) {
    TGdfItemClass* c = itemClass->ClassByIndex(i);
    // Skips empty slots, the class itself, other instances sharing its class object, and classes
    // that do not inherit from it, whose records are no part of this query.
    if (!c || c == itemClass || c->ClassObject() == itemClass->ClassObject() || !c->InheritsFrom(itemClass)) continue;
    fromWords_->AddWord(c->ObjectName(), std::make_unique<TGItemClassWord>(fromWords_, c));
  }
}

void TGScript::Unbind() {
  if (KeepBound) return;
  // Detach first, free later: the script must not keep a pointer to a dead book. fromWords_ points
  // into that book and so is cleared with it.
  SetExtraBook("FROM", nullptr);
  fromWords_ = nullptr;
  fromBook_.reset();
  queryNames_.clear();
  bound_ = nullptr;
}

TScriptParams TGScript::TakeParams() {
  TScriptParams taken = std::move(params_);
  // A moved-from object need not be empty, so it is cleared explicitly for the next compile.
  params_.clear();
  return taken;
}

std::unique_ptr<TvNode> TGScript::CompileFor(TGdfItemClass* itemClass, std::string_view text,
                                             std::uint16_t requested, std::uint16_t* resultType,
                                             TScriptParams* params) {
  // The mutex is recursive, so a caller already holding Lock() across several compiles can enter
  // here again. The reset object below is declared after the guard and thus cleans up before the
  // lock is released.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Unbound and without parameters again whatever happens.
  struct TReset {
    TGScript& script;
    ~TReset() {
      script.params_.clear();
      script.Unbind();
    }
  } reset{*this};
  // Drops parameters left behind by direct use of Bind and Params, which would otherwise mix with
  // those of this text.
  params_.clear();
  // With KeepBound, a compile without a class uses the class bound before.
  if (!(KeepBound && fromBook_ && !itemClass)) Bind(itemClass);
  Parse(text);
  const std::uint16_t type = Compile(nullptr, requested);
  std::unique_ptr<TvNode> node = TakeResult();
  // Both outputs are written after a successful compile; if Parse or Compile throws, the caller's
  // variables keep their old values.
  if (resultType) *resultType = type;
  if (params) *params = TakeParams();
  return node;
}

namespace database {

TGScript& GlobalScript() {
  // The null objects first: the script's nodes refer to them.
  NullField();
  NullItemClass();
  // A local static is initialised once even when several threads arrive together; the lock inside
  // CompileFor covers the use that follows.
  static TGScript script;
  return script;
}

std::unique_ptr<TvNode> CompileQuery(TGdfItemClass* itemClass, std::string_view text, std::uint16_t requested,
                                     std::uint16_t* resultType, TScriptParams* params) {
  return GlobalScript().CompileFor(itemClass, text, requested, resultType, params);
}

}  // namespace database

// ---- item lists ------------------------------------------------------------------------------

std::unique_ptr<TvNode> TGdfItemList::CompileExpression(std::string_view text, TGdfItemClass* itemClass,
                                                        std::uint16_t resultType, TScriptParams* params) {
  // Without an explicit class the text is compiled against the list's own item class.
  return CompileQuery(itemClass ? itemClass : ItemClass(), text, resultType, nullptr, params);
}

std::unique_ptr<TvNode> TGdfItemList::CompileFilter(std::string_view text, TGdfItemClass* itemClass,
                                                    TScriptParams* params) {
  std::unique_ptr<TvNode> node = CompileExpression(text, itemClass, rtBOOLEAN, params);
  // Requesting BOOLEAN is not relied on alone: the finished node's kind is checked too, and a null
  // node is refused, so callers get a node that yields a Boolean or an exception.
  if (!node || node->ResultKind() != nkBoolean) throw EParserException("Boolean expression expected");
  return node;
}
