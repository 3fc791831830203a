#pragma once
// Nodes of the query language that are bound to records: field nodes (the
// value is the TGdfField object, read from the current record when a parent
// evaluates), item-class and provider nodes, dereferencing through object
// identifiers, and the field comparisons that the table scans also turn
// into index ranges (TbIndexFilter).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/expression/expression_functions.h"
#include "database/expression/expression_operators.h"
#include "database/table/index_filter.h"

class TGdfField;
class TGdfItemClass;
class TGdfItemProvider;
class TGdfItemList;
class TGdfTable;
class TGdfStorage;

namespace database {
// Private instances of the tables opened to read records that object
// identifiers refer to, so that dereferencing moves no cursor of the
// caller. They stay in the storage's opened list and go with it.
struct TReferencedTables {
  std::vector<TGdfTable*> Tables;
};
}  // namespace database

// ---- fields ------------------------------------------------------------------------

// A record field; its value (kind 7) is the TGdfField object. Never folded:
// the field's value changes with the record under the cursor.
class TndField : public TvNode {
  TV_NODE_CLASS(TndField)
  TndField();
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override { return self; }
  std::unique_ptr<TvNode> CloneFieldNode() const override;
  bool UsesList(const TGdfItemList* list) const override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkObject; }
  // A ready node over the field.
  static std::unique_ptr<TvNode> CreateForField(TGdfField* field);
  // The field the node stands for (after evaluation for computed ones).
  TGdfField* Field() const noexcept { return static_cast<TGdfField*>(Value.P); }
};

// The global null field: an empty field object that is null in every record.
class TndNullField : public TndField {
  TV_NODE_CLASS(TndNullField)
  TndNullField();
};

// The field of a name of an item class (children: item class, name).
class TfByName : public TndField {
  TV_NODE_CLASS(TfByName)
  void Evaluate() override;
  bool UsesList(const TGdfItemList* list) const override;
};

// The field of a name in the class of the record an object identifier
// refers to (children: object-identifier field or field reference, name);
// the null field when the record, its class or the field is missing.
class TndFieldByObjectID : public TndField {
  TV_NODE_CLASS(TndFieldByObjectID)
  void Evaluate() override;
  bool UsesList(const TGdfItemList* list) const override;
  TGdfItemClass* CachedClass = nullptr;
  TGdfField* CachedField = nullptr;
  std::unique_ptr<database::TReferencedTables> Referenced;
};

// ---- item classes and the provider -----------------------------------------

class TndItemClass : public TvObjectNode {
  TV_NODE_CLASS(TndItemClass)
  TndItemClass() { Foldable = false; }
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override { return self; }
  TGdfItemClass* ItemClass() const noexcept { return static_cast<TGdfItemClass*>(Value.P); }
};

// The global null item class: an empty class nothing inherits from.
class TndNullItemClass : public TndItemClass {
  TV_NODE_CLASS(TndNullItemClass)
  TndNullItemClass();
};

// The item provider (cursor) of the bound class: "This".
class TndItemProvider : public TvObjectNode {
  TV_NODE_CLASS(TndItemProvider)
  TndItemProvider() { Foldable = false; }
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override { return self; }
  bool UsesList(const TGdfItemList* list) const override;
  TGdfItemProvider* Provider() const noexcept { return static_cast<TGdfItemProvider*>(Value.P); }
};

// The class of the record an object-identifier field refers to, else the
// null item class.
class TndItemClassByObjectID : public TndItemClass {
  TV_NODE_CLASS(TndItemClassByObjectID)
  void Evaluate() override;
  std::unique_ptr<database::TReferencedTables> Referenced;
};

// The class of the provider's current record.
class TndItemClassOfProvider : public TndItemClass {
  TV_NODE_CLASS(TndItemClassOfProvider)
  void Evaluate() override;
};

TV_SIMPLE_NODE(TbClassIs, TvBool);  // class a inherits from class b

// Class a inherits from the class named b in a's class tree.
class TbClassIsToken : public TvBool {
  TV_NODE_CLASS(TbClassIsToken)
  void Evaluate() override;
  TGdfItemClass* CachedRoot = nullptr;
  TGdfItemClass* CachedClass = nullptr;
};

TV_SIMPLE_NODE(TsClassName, TvString);      // the class's object name
TV_SIMPLE_NODE(TsFieldAsString, TvString);  // the field's text (GetAsString)
TV_SIMPLE_NODE(TsField, TvString);          // the text of a string field

// ---- field comparisons -------------------------------------------------------------

// A field (child 0) compared with a value (child 1) by a compare mask
// (1 less, 2 equal, 4 greater; "greater" means the field is greater).
class TfComp : public TvBool {
  TV_NODE_CLASS(TfComp)
  void Evaluate() override;

  // The typed comparison for the field's class, built through
  // CreateWithChildren with the field first; the mask is set afterwards.
  static std::unique_ptr<TvNode> CreateCompare(std::unique_ptr<TvNode> fieldNode, std::unique_ptr<TvNode> value,
                                               std::uint8_t mask);
  static std::unique_ptr<TvNode> CreateCompare(TGdfField* field, std::unique_ptr<TvNode> value, std::uint8_t mask);
  // Replaces the field node by a new one over another field.
  void SetField(TGdfField* field);

  // The operands: the field node (left) and the value node (right).
  TvNode* FieldNode() const noexcept { return Children.empty() ? nullptr : Children[0].get(); }
  TvNode* ValueNode() const noexcept { return Children.size() < 2 ? nullptr : Children[1].get(); }
  // The compared field when the field node is ready, else null.
  TGdfField* Field() const noexcept;
  // Gives the value node up (the comparison keeps an empty slot).
  std::unique_ptr<TvNode> ReleaseValue() { return std::move(Children[1]); }

  // The value as a variant (evaluated when not ready).
  Variant ValueAsVariant() const;
  // Whether the value gives a key value for the field's index entries:
  // false for Null, an object identifier 0 and an empty text (a null field
  // stores nothing, so such values can only be checked per record).
  bool GivesKeyValue() const;
  // Whether the comparison may bound an index range on the field: integer,
  // float and date-time fields by any mask other than 5; string and
  // object-identifier fields only by equality, since index keys compare by
  // bytes while these comparisons follow the locale (strings) or compare
  // as signed numbers (identifiers).
  bool CanBoundRange() const;

  std::uint8_t CompareMask = 0;
  // Set on the lower bound that a LIKE with a literal prefix becomes: its
  // LIKE partner keeps the row set exact, so it may bound a string range.
  bool FromLike = false;
};

class TifComp : public TfComp {  // integer field
  TV_NODE_CLASS(TifComp)
  void Evaluate() override;
};
class TsfComp : public TfComp {  // string field, in the user's locale
  TV_NODE_CLASS(TsfComp)
  void Evaluate() override;
};
class TdfComp : public TfComp {  // float and date-time field
  TV_NODE_CLASS(TdfComp)
  void Evaluate() override;
};
class ToidfComp : public TfComp {  // object-identifier field
  TV_NODE_CLASS(ToidfComp)
  void Evaluate() override;
};

// Several TifComp over one integer field: all hold. The field is read once.
class TifMultiComp : public TvBool {
  TV_NODE_CLASS(TifMultiComp)
  void Evaluate() override;
};

// The conjunction of field comparisons that a table scan turns into an
// index range; its comparisons read the index entry's key fields.
class TbIndexFilter : public TbAnd, public database::IGdfIndexFilter {
  TV_NODE_CLASS(TbIndexFilter)
  // Appends the comparison rebound to the field (the node is no longer ready).
  TfComp* AppendCompare(std::unique_ptr<TfComp> comparison, TGdfField* field);
  // The comparison at a position; null outside the children or for another node.
  TfComp* CompareAt(int i) const;
  int CompareCount() const noexcept { return static_cast<int>(Children.size()); }
  // database::IGdfIndexFilter.
  int KeyCompareCount() const override { return CompareCount(); }
  TvNode* KeyValueNode(int i) const override;
};

// LIKE of a string field's text against a pattern; a constant pattern folds
// to an equality or to a lower bound plus TsfLikeNoOpt.
class TsfLike : public TvBool {
  TV_NODE_CLASS(TsfLike)
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  void Evaluate() override;
};
class TsfLikeNoOpt : public TsfLike {
  TV_NODE_CLASS(TsfLikeNoOpt)
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
};

namespace database {

// The global null field and null item class (created with the global script).
TGdfField* NullField();
TGdfItemClass* NullItemClass();

// Evaluates the node unless its value is ready and reads it as a Boolean
// (false for a node of another kind).
bool EvaluateToBoolean(TvNode& node);

// The comparison when the node is one (TfComp or a descendant), else null.
TfComp* AsFieldCompare(TvNode* node) noexcept;

// Builders of index filters and conjunctions:
// appends the comparison, rebound to the field, to the conjunction (which
// is no longer ready afterwards);
TfComp* AppendCompare(TvNode& conjunction, std::unique_ptr<TfComp> comparison, TGdfField* field);
// the comparison at a position of a conjunction (null outside or when the
// child is no comparison);
TfComp* CompareAt(const TvNode& conjunction, int i);
// a node of the class (TbAnd, TbIndexFilter, TifMultiComp ...) with the
// comparison, rebound to the field, as its only child;
std::unique_ptr<TvNode> CreateWithCompare(TvNodeClass cls, std::unique_ptr<TfComp> comparison, TGdfField* field);
// appends a child (the node is no longer ready).
void AppendChild(TvNode& node, std::unique_ptr<TvNode> child);
// Takes the child at a position out of the node (the slot is removed).
std::unique_ptr<TvNode> ExtractChild(TvNode& node, int i);

// The item class of the record an object identifier refers to, found
// through the storage's "$ID" index, with its fields positioned on that
// record (a private instance of the record's table serves the reading, so
// no cursor of the caller moves); null when the record or its class is
// missing.
TGdfItemClass* ItemClassOfObjectID(TGdfStorage* storage, std::int64_t id, TReferencedTables& tables);

}  // namespace database
