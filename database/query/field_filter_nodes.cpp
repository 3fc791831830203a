/*
 * Implements the expression nodes that read fields, item classes and referenced records, and the
 * comparisons that filter on them. Field nodes yield a field pointer, and the comparison nodes
 * read the bytes or the variant of the current record through it. CreateCompare picks a comparison
 * class by the type of a field that is already resolved, so that evaluation can skip variants;
 * unresolved fields use the general TfComp. Shared null objects stand in for a missing field or
 * class. GivesKeyValue, CanBoundRange and KeyValueNode tell which comparisons can supply key
 * values or range bounds.
 */
#include "database/query/field_filter_nodes.h"

#include <algorithm>
#include <cstring>

#include "database/schema/storage.h"
#include "database/store/byte_order.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "lists/match_like.h"
#include "platform/text.h"

using namespace database;

TV_DEFINE_NODE_CLASS(TndField, TvNode);
TV_DEFINE_NODE_CLASS(TndNullField, TndField);
TV_DEFINE_NODE_CLASS(TfByName, TndField);
TV_DEFINE_NODE_CLASS(TndFieldByObjectID, TndField);
TV_DEFINE_NODE_CLASS(TndItemClass, TvObjectNode);
TV_DEFINE_NODE_CLASS(TndNullItemClass, TndItemClass);
TV_DEFINE_NODE_CLASS(TndItemProvider, TvObjectNode);
TV_DEFINE_NODE_CLASS(TndItemClassByObjectID, TndItemClass);
TV_DEFINE_NODE_CLASS(TndItemClassOfProvider, TndItemClass);
TV_DEFINE_NODE_CLASS(TbClassIs, TvBool);
TV_DEFINE_NODE_CLASS(TbClassIsToken, TvBool);
TV_DEFINE_NODE_CLASS(TsClassName, TvString);
TV_DEFINE_NODE_CLASS(TsFieldAsString, TvString);
TV_DEFINE_NODE_CLASS(TsField, TvString);
TV_DEFINE_NODE_CLASS(TfComp, TvBool);
TV_DEFINE_NODE_CLASS(TifComp, TfComp);
TV_DEFINE_NODE_CLASS(TsfComp, TfComp);
TV_DEFINE_NODE_CLASS(TdfComp, TfComp);
TV_DEFINE_NODE_CLASS(ToidfComp, TfComp);
TV_DEFINE_NODE_CLASS(TifMultiComp, TvBool);
TV_DEFINE_NODE_CLASS(TbIndexFilter, TbAnd);
TV_DEFINE_NODE_CLASS(TsfLike, TvBool);
TV_DEFINE_NODE_CLASS(TsfLikeNoOpt, TsfLike);

namespace {

// Asks for the child's value before handing it out, so callers can read Value at once.
TvNode* Arg(const TvNode& n, std::size_t i) {
  TvNode* c = n.Child(i);
  NeedValue(c);
  return c;
}

// The field a field node stands for after its evaluation; the null field
// for an empty slot.
TGdfField* FieldOf(const TvNode& n, std::size_t i) {
  if (n.Children.size() <= i || !n.Children[i]) return NullField();
  TvNode* c = Arg(n, i);
  auto* f = static_cast<TGdfField*>(c->Value.P);
  // Callers use the result without a null test, so a null pointer is replaced here too.
  return f ? f : NullField();
}

TGdfItemClass* ClassOf(const TvNode& n, std::size_t i) {
  TvNode* c = Arg(n, i);
  return static_cast<TGdfItemClass*>(c->Value.P);
}

// A class can be missing in two ways, as a null pointer or as the shared null class; both are
// ruled out here.
bool IsRealClass(const TGdfItemClass* c) { return c && c != NullItemClass(); }

// The item class of the record the object identifier in the node's first
// argument (an object-identifier field) refers to, its fields positioned on
// that record; null for another field, identifier 0 or a missing record.
TGdfItemClass* ClassOfReferencedRecord(const TvNode& n, std::unique_ptr<TReferencedTables>& referenced) {
  // The cast also gives null for a null pointer, so a missing field and a field of another type
  // leave by the same return.
  auto* idField = dynamic_cast<TGdfObjectIDField*>(static_cast<TGdfField*>(Arg(n, 0)->Value.P));
  if (!idField) return nullptr;
  const std::int64_t id = idField->GetValue();
  if (id == 0) return nullptr;
  // Created for the first identifier other than 0 and kept by the calling node, so that later
  // records reuse the tables already opened.
  if (!referenced) referenced = std::make_unique<TReferencedTables>();
  return ItemClassOfObjectID(idField->Storage(), id, *referenced);
}

// Turns the sign of a three-way comparison into one mask bit; a comparison holds when its mask
// contains that bit. For 3 against 5 the sign is -1 and the bit cmLess, so a mask of cmLess |
// cmEqual accepts it.
std::uint8_t RelationBit(int r) { return r < 0 ? cmLess : (r == 0 ? cmEqual : cmGreater); }

// The stored text of a string field: up to its terminating zero.
bool StoredText(const TGdfField* f, std::string_view& text) {
  const std::uint8_t* p;
  int n;
  // On failure the caller's view is left untouched, so a caller that ignores the result must start
  // with an empty one.
  if (!f->GetData(p, n) || n <= 0) return false;
  // A text that fills the field has no terminator and takes all n bytes; the bytes "ab", zero, "x"
  // give "ab". The view borrows the field's bytes and copies nothing.
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, static_cast<std::size_t>(n)));
  text = std::string_view(reinterpret_cast<const char*>(p), end ? static_cast<std::size_t>(end - p)
                                                                : static_cast<std::size_t>(n));
  return true;
}

double StoredDouble(const std::uint8_t* p) {
  std::uint64_t bits = GetU64(p);
  double v;
  // Copies the bit pattern as it is; a cast of the integer would convert its numeric value
  // instead.
  std::memcpy(&v, &bits, 8);
  return v;
}

// The global null objects, created on first use and alive for the process.
struct TNullObjects {
  TGdfField Field;
  TGdfItemClass ItemClass;
};
TNullObjects& Nulls() {
  // One instance serves the whole process, which lets IsRealClass recognise the null class by its
  // address.
  static TNullObjects nulls;
  return nulls;
}

}  // namespace

namespace database {

TGdfField* NullField() { return &Nulls().Field; }
TGdfItemClass* NullItemClass() { return &Nulls().ItemClass; }

bool EvaluateToBoolean(TvNode& node) {
  if (!node.ValueReady) node.Evaluate();
  // A value of another kind counts as false and is not converted.
  return node.Value.Kind == nkBoolean && node.Value.B;
}

TfComp* AsFieldCompare(TvNode* node) noexcept {
  return node && node->InheritsFrom(&TfComp::ClassInfo) ? static_cast<TfComp*>(node) : nullptr;
}

TfComp* AppendCompare(TvNode& conjunction, std::unique_ptr<TfComp> comparison, TGdfField* field) {
  // Without a field the comparison keeps the field node it came with.
  if (field) comparison->SetField(field);
  // Taken before the move; the conjunction owns the comparison afterwards, so the returned pointer
  // is only borrowed.
  TfComp* raw = comparison.get();
  AppendChild(conjunction, std::move(comparison));
  return raw;
}

TfComp* CompareAt(const TvNode& conjunction, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= conjunction.Children.size()) return nullptr;
  return AsFieldCompare(conjunction.Children[static_cast<std::size_t>(i)].get());
}

std::unique_ptr<TvNode> CreateWithCompare(TvNodeClass cls, std::unique_ptr<TfComp> comparison, TGdfField* field) {
  std::unique_ptr<TvNode> node = cls->Create();
  AppendCompare(*node, std::move(comparison), field);
  return node;
}

void AppendChild(TvNode& node, std::unique_ptr<TvNode> child) {
  // Keeps the node higher than its tallest child: a child of height 2 raises it to at least 3, and
  // a null child counts as height 0.
  node.Height = std::max(node.Height, child ? child->Height + 1 : 1u);
  node.Children.push_back(std::move(child));
  // The old value was computed without this child, so it must be computed again.
  node.ValueReady = false;
}

std::unique_ptr<TvNode> ExtractChild(TvNode& node, int i) {
  if (i < 0 || static_cast<std::size_t>(i) >= node.Children.size()) return nullptr;
  std::unique_ptr<TvNode> child = std::move(node.Children[static_cast<std::size_t>(i)]);
  // Later children move down by one, so a loop that extracts must look at the same index again.
  node.Children.erase(node.Children.begin() + i);
  node.ValueReady = false;
  return child;
}

// Goes from the identifier to the record address, from there to the table that owns the page, and
// then positions a separate instance of that table on the record. The instances are collected in
// tables, so repeated lookups into one table open it once.
TGdfItemClass* ItemClassOfObjectID(TGdfStorage* storage, std::int64_t id, TReferencedTables& tables) {
  if (!storage || id == 0) return nullptr;
  std::string key(8, '\0');
  PutU64(key.data(), static_cast<std::uint64_t>(id));
  GdfItemAddress rec;
  if (!storage->LookupObjectID(key, rec) || rec.IsNil()) return nullptr;
  // The table that owns the record's page (its template when none is open).
  TGdfTable* known = storage->OpenedTableOfItem(rec);
  if (!known) return nullptr;
  TGdfPersistentObject* tmpl = known->ClassObject();
  const GdfItemAddress owner = tmpl->OwnAddress();
  // A private instance of that table: a cached one that the storage still
  // holds, else a new one.
  const std::vector<TGdfPersistentObject*> opened = storage->OpenedObjects();
  // Only addresses are compared, because a table the storage has closed must not be dereferenced.
  // This has to come before the loop below, which calls OwnAddress on each remaining entry.
  std::erase_if(tables.Tables, [&opened](TGdfTable* t) {
    return std::find(opened.begin(), opened.end(), static_cast<TGdfPersistentObject*>(t)) == opened.end();
  });
  TGdfTable* table = nullptr;
  for (TGdfTable* t : tables.Tables)
    if (t->OwnAddress() == owner) table = t;
  if (!table) {
    table = dynamic_cast<TGdfTable*>(storage->OpenObject(tmpl->ObjectName()));
    if (table) tables.Tables.push_back(table);
  }
  if (!table || !table->Provider()) return nullptr;
  // Moves the cached instance. A class or field obtained from an earlier lookup with the same
  // tables and owner now reads this record, so its values must be used before the next lookup.
  table->Provider()->SetAddress(rec);
  TGdfItemClass* cls = table->CurrentClass();
  // The record must carry the identity it was found by.
  if (!cls || !cls->ThisIDField() || cls->ThisIDField()->GetValue() != id) return nullptr;
  return cls;
}

}  // namespace database

// ---- fields ------------------------------------------------------------------------

TndField::TndField() : TvNode(nkObject) { Foldable = false; }

std::unique_ptr<TvNode> TndField::CreateForField(TGdfField* field) {
  auto node = std::make_unique<TndField>();
  // The node only refers to the field and does not own it. Its value is ready from the start,
  // which is what CreateCompare needs to choose a typed comparison.
  node->Value.P = field;
  node->ValueReady = true;
  return node;
}

std::unique_ptr<TvNode> TndField::CloneFieldNode() const {
  // Only a resolved node can be cloned. The clone is a plain TndField, so a lookup node is copied
  // as the field it found and not as a lookup.
  if (!ValueReady || !Field()) return nullptr;
  return CreateForField(Field());
}

bool TndField::UsesList(const TGdfItemList* list) const {
  // An unresolved node has no field to ask yet, so its answer comes from its children alone.
  if (ValueReady && Field() && Field()->Provider() && Field()->Provider()->List() == list) return true;
  return TvNode::UsesList(list);
}

Variant TndField::ValueToVariant(const NodeValue& value) const {
  auto* f = static_cast<TGdfField*>(value.P);
  if (!f || f->IsNull()) return Variant::Null();
  return f->GetAsVariant();
}

TndNullField::TndNullField() {
  Value.P = NullField();
  ValueReady = true;
}

void TfByName::Evaluate() {
  TGdfItemClass* cls = ClassOf(*this, 0);
  const std::string& name = Arg(*this, 1)->Value.S;
  TGdfField* f = IsRealClass(cls) ? cls->FieldByName(name) : nullptr;
  Value.P = f ? f : NullField();
}

// The field is known only after evaluation, so the node reports a dependency on whatever list it
// is asked about, except null.
bool TfByName::UsesList(const TGdfItemList* list) const { return TvNode::UsesList(list) || list != nullptr; }

void TndFieldByObjectID::Evaluate() {
  // Set first, so that each early return and each failed lookup leaves the null field as the
  // value.
  Value.P = NullField();
  TGdfItemClass* cls = ClassOfReferencedRecord(*this, Referenced);
  if (!cls) return;
  // A constant name is looked up once per class; any other (a parameter,
  // a computed text) each time.
  TvNode* nameNode = Child(1);
  if (nameNode->IsConstant()) {
    // The cache is keyed by the class pointer, and a name that was not found is cached as well:
    // CachedField is then null and the null field stays.
    if (cls != CachedClass) {
      CachedClass = cls;
      CachedField = cls->FieldByName(nameNode->Value.S);
    }
    if (CachedField) Value.P = CachedField;
    return;
  }
  if (TGdfField* f = cls->FieldByName(Arg(*this, 1)->Value.S)) Value.P = f;
}

// The record read depends on the source field's record.
bool TndFieldByObjectID::UsesList(const TGdfItemList* list) const { return TvNode::UsesList(list); }

// ---- item classes and the provider -----------------------------------------------

TndNullItemClass::TndNullItemClass() {
  Value.P = NullItemClass();
  ValueReady = true;
}

bool TndItemProvider::UsesList(const TGdfItemList* list) const {
  return (Provider() && Provider()->List() == list) || TvNode::UsesList(list);
}

void TndItemClassByObjectID::Evaluate() {
  // Set before the lookup, so that identifier 0 or a missing record gives the null class.
  Value.P = NullItemClass();
  if (TGdfItemClass* cls = ClassOfReferencedRecord(*this, Referenced)) Value.P = cls;
}

void TndItemClassOfProvider::Evaluate() {
  auto* provider = static_cast<TGdfItemProvider*>(Arg(*this, 0)->Value.P);
  TGdfItemClass* cls = provider ? provider->ItemClass : nullptr;
  Value.P = cls ? cls : NullItemClass();
}

void TbClassIs::Evaluate() {
  TGdfItemClass* a = ClassOf(*this, 0);
  TGdfItemClass* b = ClassOf(*this, 1);
  // False as soon as either side is missing, so two missing classes do not count as related.
  Value.B = IsRealClass(a) && IsRealClass(b) && a->InheritsFrom(b);
}

void TbClassIsToken::Evaluate() {
  TGdfItemClass* a = ClassOf(*this, 0);
  TvNode* nameNode = Arg(*this, 1);
  if (!IsRealClass(a)) {
    Value.B = false;
    return;
  }
  // The name is looked up from the root class, so it can denote a class in another branch;
  // InheritsFrom then decides.
  TGdfItemClass* root = a->RootClass();
  TGdfItemClass* named;
  if (nameNode->IsConstant()) {
    // The root is the cache key because the lookup depends only on root and name. Records of
    // different classes under one root share the entry, and a name that was not found is
    // remembered as null.
    if (root != CachedRoot) {
      CachedRoot = root;
      CachedClass = root->ClassByName(nameNode->Value.S);
    }
    named = CachedClass;
  } else {
    named = root->ClassByName(nameNode->Value.S);
  }
  Value.B = named && a->InheritsFrom(named);
}

void TsClassName::Evaluate() {
  TGdfItemClass* c = ClassOf(*this, 0);
  Value.S = IsRealClass(c) ? c->ObjectName() : std::string();
}

// FieldOf gives the null field in place of a null pointer, so the call needs no test.
void TsFieldAsString::Evaluate() { Value.S = FieldOf(*this, 0)->GetAsString(); }

// Takes the stored bytes directly instead of the field's own text conversion; a null field gives
// the empty text.
void TsField::Evaluate() {
  std::string_view text;
  if (StoredText(FieldOf(*this, 0), text))
    Value.S.assign(text.data(), text.size());
  else
    Value.S.clear();
}

// ---- field comparisons -------------------------------------------------------------

std::unique_ptr<TvNode> TfComp::CreateCompare(std::unique_ptr<TvNode> fieldNode, std::unique_ptr<TvNode> value,
                                              std::uint8_t mask) {
  // The general comparison stays in place for a null literal, an unresolved field or a field type
  // without a class of its own.
  TvNodeClass cls = &TfComp::ClassInfo;
  // A lookup node that has not been evaluated has no known field type yet, so it counts as no
  // field here.
  TGdfField* field = fieldNode && fieldNode->ValueReady && fieldNode->InheritsFrom(&TndField::ClassInfo)
                         ? static_cast<TndField*>(fieldNode.get())->Field()
                         : nullptr;
  if (value && !value->InheritsFrom(&TvNull::ClassInfo) && field) {
    if (dynamic_cast<TGdfIntegerField*>(field)) {
      cls = &TifComp::ClassInfo;
      // TifComp reads Value.I without looking at the kind, so any other value is wrapped in a cast
      // first. The branches below do the same for the member their comparison reads.
      if (!value->InheritsFrom(&TvInt::ClassInfo)) value = CreateUnary(&TiCast::ClassInfo, std::move(value));
    } else if (dynamic_cast<TGdfCharField*>(field)) {
      cls = &TsfComp::ClassInfo;
      // A second character field is read through TsField, as stored text. TsField is a TvString,
      // so the cast after it is then skipped.
      if (value->InheritsFrom(&TndField::ClassInfo) && value->ValueReady &&
          dynamic_cast<TGdfCharField*>(static_cast<TndField*>(value.get())->Field()))
        value = CreateUnary(&TsField::ClassInfo, std::move(value));
      if (!value->InheritsFrom(&TvString::ClassInfo)) value = CreateUnary(&TsCast::ClassInfo, std::move(value));
    } else if (dynamic_cast<TGdfFloatField*>(field)) {
      cls = &TdfComp::ClassInfo;
      if (!value->InheritsFrom(&TvDouble::ClassInfo)) value = CreateUnary(&TdCast::ClassInfo, std::move(value));
    } else if (dynamic_cast<TGdfObjectIDField*>(field)) {
      cls = &ToidfComp::ClassInfo;
      if (!value->InheritsFrom(&TvObjectID::ClassInfo)) value = CreateUnary(&ToidCast::ClassInfo, std::move(value));
    }
  }
  TvNodeList children;
  // The order is fixed: the evaluations read child 0 as the field and child 1 as the value.
  children.push_back(std::move(fieldNode));
  children.push_back(std::move(value));
  return CreateWithChildren(cls, std::move(children),
                            [mask](TvNode& n) { static_cast<TfComp&>(n).CompareMask = mask; });
}

std::unique_ptr<TvNode> TfComp::CreateCompare(TGdfField* field, std::unique_ptr<TvNode> value, std::uint8_t mask) {
  return CreateCompare(TndField::CreateForField(field), std::move(value), mask);
}

void TfComp::SetField(TGdfField* field) {
  // Makes room for both the field and the value slot; the value stays null until it is set.
  if (Children.empty()) Children.resize(2);
  // Only the field node is exchanged. The comparison class stays, so the new field must store the
  // type that class reads.
  Children[0] = TndField::CreateForField(field);
  ValueReady = false;
}

TGdfField* TfComp::Field() const noexcept {
  TvNode* f = FieldNode();
  if (!f || !f->ValueReady || !f->InheritsFrom(&TndField::ClassInfo)) return nullptr;
  return static_cast<TndField*>(f)->Field();
}

Variant TfComp::ValueAsVariant() const {
  TvNode* v = ValueNode();
  if (!v) return Variant::Null();
  return EvaluateToVariant(*v);
}

// Tells whether the value can serve in an index key. Null, empty text and object identifier 0
// cannot; numbers can, zero included.
bool TfComp::GivesKeyValue() const {
  TvNode* v = ValueNode();
  if (!v || v->InheritsFrom(&TvNull::ClassInfo)) return false;
  NeedValue(v);
  switch (v->Value.Kind) {
    case nkVariant:
      return v->Value.V && !v->Value.V->IsNullOrEmpty() && !(v->Value.V->IsText() && v->Value.V->AsString().empty());
    case nkString:
      return !v->Value.S.empty();
    case nkObjectID:
      return v->Value.I64 != 0;
    case nkInt64:
      // An integer 0 is an ordinary key value, except when compared with an object identifier
      // field, where 0 refers to no record.
      return !ClassType()->InheritsFrom(&ToidfComp::ClassInfo) || v->Value.I64 != 0;
    case nkObject:
    case nkNone:
      return false;
    default:
      return true;
  }
}

bool TfComp::CanBoundRange() const {
  if (!Field() || CompareMask == 0 || CompareMask == 5 || CompareMask == 7) return false;
  if (!ValueNode() || ValueNode()->InheritsFrom(&TvNull::ClassInfo)) return false;
  const TvNodeClass c = ClassType();
  // Exact classes are compared from here on, so a class derived from one of these falls through to
  // the last line and bounds a range only by equality.
  if (c == &TifComp::ClassInfo || c == &TdfComp::ClassInfo) return true;
  // Text bounds a range by equality, or by the "at least the prefix" comparison that TsfLike::Fold
  // marks with FromLike.
  if (c == &TsfComp::ClassInfo) return CompareMask == cmEqual || (FromLike && CompareMask == (cmEqual | cmGreater));
  return CompareMask == cmEqual;
}

void TfComp::Evaluate() {
  TGdfField* f = FieldOf(*this, 0);
  TvNode* v = Arg(*this, 1);
  const Variant value = v->ValueToVariant(v->Value);
  // A null field equals null and the empty text, and sorts before any other text: against "abc" it
  // holds when the mask contains cmLess. Against a value that is not text it never holds.
  if (f->IsNull()) {
    if (value.IsNull()) {
      Value.B = CompareMask == cmEqual;
    } else if (value.IsText()) {
      Value.B = value.AsString().empty() ? CompareMask == cmEqual : (CompareMask & cmLess) != 0;
    } else {
      Value.B = false;
    }
    return;
  }
  if (value.IsNull()) {
    // A field with content counts as greater than null; only the plain "greater" mask accepts
    // that.
    Value.B = CompareMask == cmGreater;
    return;
  }
  switch (VarCompareValue(f->GetAsVariant(), value)) {
    case TVariantRelationship::vrEqual:
      Value.B = (CompareMask & cmEqual) != 0;
      break;
    case TVariantRelationship::vrLessThan:
      Value.B = (CompareMask & cmLess) != 0;
      break;
    case TVariantRelationship::vrGreaterThan:
      Value.B = (CompareMask & cmGreater) != 0;
      break;
    default:
      // Values without an order between them satisfy no mask, not even "not equal".
      Value.B = false;
  }
}

void TifComp::Evaluate() {
  TGdfField* f = FieldOf(*this, 0);
  const std::int32_t b = Arg(*this, 1)->Value.I;
  const std::uint8_t* p;
  int n;
  // A null or too short field fails every mask, "not equal" included.
  if (!f->GetData(p, n) || n < 4) {
    Value.B = false;
    return;
  }
  // Stored as unsigned bits and read back as signed, so FFFFFFFF hex is -1. The values are
  // compared and not subtracted, which could overflow.
  const auto a = static_cast<std::int32_t>(GetU32(p));
  Value.B = (CompareMask & RelationBit(a < b ? -1 : (a > b ? 1 : 0))) != 0;
}

void TsfComp::Evaluate() {
  TGdfField* f = FieldOf(*this, 0);
  const std::string& b = Arg(*this, 1)->Value.S;
  std::string_view a;
  StoredText(f, a);  // a null field compares as the empty text
  // The collation is a total order (texts of equal weight fall back to
  // byte order), so equal means byte-equal: "=" and "<>" need no weights.
  if (CompareMask == cmEqual || CompareMask == (cmLess | cmGreater)) {
    // For "not equal" with "x" and "y" both sides of the outer comparison are false, so the result
    // is true.
    Value.B = (a == b) == (CompareMask == cmEqual);
    return;
  }
  Value.B = (CompareMask & RelationBit(text::AnsiCompareStr(a, b))) != 0;
}

void TdfComp::Evaluate() {
  // An exception from the field or the value makes the comparison false for this record and goes
  // no further.
  try {
    TGdfField* f = FieldOf(*this, 0);
    const double b = Arg(*this, 1)->Value.D;
    const std::uint8_t* p;
    int n;
    if (!f->GetData(p, n) || n < 8) {
      Value.B = false;
      return;
    }
    const double a = StoredDouble(p);
    const std::uint8_t bit = a < b ? cmLess : (a > b ? cmGreater : cmEqual);
    Value.B = (CompareMask & bit) != 0;
  } catch (const std::exception&) {
    Value.B = false;
  }
}

void ToidfComp::Evaluate() {
  try {
    TGdfField* f = FieldOf(*this, 0);
    const std::int64_t b = Arg(*this, 1)->Value.I64;
    const std::uint8_t* p;
    int n;
    const bool has = f->GetData(p, n) && n >= 8;
    // A null field reads as identifier 0, so it equals 0.
    const std::int64_t a = has ? static_cast<std::int64_t>(GetU64(p)) : 0;
    if (a == b) {
      Value.B = (CompareMask & cmEqual) != 0;
      return;
    }
    // Order needs a stored identifier. A null field against 5 is neither equal nor ordered, so
    // "not equal" is false there too.
    Value.B = has && (CompareMask & (a < b ? cmLess : cmGreater)) != 0;
  } catch (const std::exception&) {
    Value.B = false;
  }
}

void TifMultiComp::Evaluate() {
  // The early returns below rely on this: a missing field, a short value or a failed comparison
  // leaves the result false.
  Value.B = false;
  auto* first = Children.empty() ? nullptr : AsFieldCompare(Children[0].get());
  if (!first) return;
  // The field is read once, from the first comparison, and tested against the value of each child.
  // All children must therefore compare the same integer field.
  TGdfField* f = first->Field();
  const std::uint8_t* p;
  int n;
  if (!f || !f->GetData(p, n) || n < 4) return;
  const auto a = static_cast<std::int32_t>(GetU32(p));
  for (const auto& child : Children) {
    TfComp* c = AsFieldCompare(child.get());
    if (!c || !c->ValueNode()) return;
    TvNode* v = c->ValueNode();
    NeedValue(v);
    const std::int32_t b = v->Value.I;
    // All comparisons must hold: with 10 stored, "at least 5" and "less than 20" both pass, while
    // "less than 8" ends the loop with false.
    if ((c->CompareMask & RelationBit(a < b ? -1 : (a > b ? 1 : 0))) == 0) return;
  }
  Value.B = true;
}

TfComp* TbIndexFilter::AppendCompare(std::unique_ptr<TfComp> comparison, TGdfField* field) {
  // The qualifier is needed because the member of the same name hides the free function.
  return database::AppendCompare(*this, std::move(comparison), field);
}

TfComp* TbIndexFilter::CompareAt(int i) const { return database::CompareAt(*this, i); }
TvNode* TbIndexFilter::KeyValueNode(int i) const {
  TfComp* c = CompareAt(i);
  // Null both for a position without a field comparison and for a value that cannot be part of a
  // key.
  return c && c->GivesKeyValue() ? c->ValueNode() : nullptr;
}

// ---- LIKE over a field ------------------------------------------------------------

std::unique_ptr<TvNode> TsfLike::Fold(std::unique_ptr<TvNode> self) {
  std::unique_ptr<TvNode> folded = TvBool::Fold(std::move(self));
  // The pointer is compared first: if the base fold returned another node, this one may already be
  // freed and its children must not be touched.
  if (folded.get() != this || Children.size() < 2 || !Children[1] || !Children[1]->IsConstant()) return folded;
  // A copy, so that the pointers into it do not depend on the pattern node, which is moved below.
  const std::string pattern = Children[1]->Value.S;
  const char* start = pattern.c_str();
  const char* cursor = start;
  const char wildcard = NextLikeWildcard(cursor);
  if (wildcard == '\0') {
    if (cursor != start + pattern.size()) return folded;  // a zero inside the pattern: keep the matcher
    // A pattern without wildcards matches just its own text, so it becomes an equality, which can
    // also bound a range.
    return TfComp::CreateCompare(std::move(Children[0]), std::move(Children[1]), cmEqual);
  }
  // The cursor stands one past the wildcard: for "ab%" it is at 3, which gives a prefix of 2
  // characters.
  const std::size_t prefix = static_cast<std::size_t>(cursor - start) - 1;
  TGdfField* field = Children[0] && Children[0]->ValueReady && Children[0]->InheritsFrom(&TndField::ClassInfo)
                         ? static_cast<TndField*>(Children[0].get())->Field()
                         : nullptr;
  // "%ab" has no fixed start and so gives no lower bound; the node stays a plain matcher, as it
  // does for other wildcards or an unresolved field.
  if ((wildcard != '%' && wildcard != '_') || prefix == 0 || !field) return folded;
  // "ab%" turns into field >= "ab" AND field LIKE "ab%". The bound only narrows the range, since
  // it also lets "b" through, so the match must stay beside it.
  std::unique_ptr<TvNode> bound =
      TfComp::CreateCompare(std::move(Children[0]), TvString::CreateConst(pattern.substr(0, prefix)),
                            cmEqual | cmGreater);
  // Without this mark CanBoundRange would refuse a "greater or equal" on text.
  if (TfComp* c = AsFieldCompare(bound.get())) c->FromLike = true;
  TvNodeList likeChildren;
  // The original field node now belongs to the bound, so the matcher gets its own node for the
  // same field.
  likeChildren.push_back(TndField::CreateForField(field));
  likeChildren.push_back(std::move(Children[1]));
  std::unique_ptr<TvNode> like = CreateWithChildren(&TsfLikeNoOpt::ClassInfo, std::move(likeChildren));
  TvNodeList both;
  both.push_back(std::move(bound));
  both.push_back(std::move(like));
  return CreateWithChildren(&TbAnd::ClassInfo, std::move(both));
}

void TsfLike::Evaluate() {
  TGdfField* f = FieldOf(*this, 0);
  const std::string& pattern = Arg(*this, 1)->Value.S;
  std::string_view text;
  if (!StoredText(f, text)) {
    // A null field is handed to the matcher as a null text, distinct from an empty stored one.
    Value.B = MatchLike(nullptr, pattern.c_str());
    return;
  }
  Value.B = MatchLike(text, std::string_view(pattern));
}

// Returns the node unchanged. With the inherited Fold, the matcher half of a split LIKE would be
// split again each time it is folded.
std::unique_ptr<TvNode> TsfLikeNoOpt::Fold(std::unique_ptr<TvNode> self) { return self; }
