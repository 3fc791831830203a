/*
 * Builds, folds, converts and frees the nodes that expressions consist of. CreateWithChildren
 * makes a node from its class record, evaluates it at once if its children are constant, and lets
 * Fold swap it for a simpler node. Later evaluation leaves each result in the node's own slot,
 * from which ValueToVariant makes the form used outside the tree. The constant factories fill the
 * slot and set ValueReady themselves, and that flag together with Foldable is what makes a node
 * count as constant.
 */
#include "database/expression/expression_node.h"

#include <algorithm>
#include <cmath>

#include "platform/exception.h"

using namespace database;

// Written out without the macro because the root has no parent; the null ends the walk in
// InheritsFrom.
const TvNodeClassInfo TvNode::ClassInfo{"TvNode", nullptr,
                                        []() -> std::unique_ptr<TvNode> { return std::make_unique<TvNode>(); }};
TV_DEFINE_NODE_CLASS(TvBool, TvNode);
TV_DEFINE_NODE_CLASS(TvInt, TvNode);
TV_DEFINE_NODE_CLASS(TvString, TvNode);
TV_DEFINE_NODE_CLASS(TvDouble, TvNode);
TV_DEFINE_NODE_CLASS(TvDateTime, TvDouble);
TV_DEFINE_NODE_CLASS(TvInt64, TvNode);
TV_DEFINE_NODE_CLASS(TvObjectID, TvNode);
TV_DEFINE_NODE_CLASS(TvVariant, TvNode);
TV_DEFINE_NODE_CLASS(TvNull, TvVariant);
TV_DEFINE_NODE_CLASS(TvObjectNode, TvNode);

TvNode::~TvNode() {
  if (!OwnsChildren) {
    // The children belong to someone else. Without the release, the unique_ptrs in the list would
    // delete them.
    for (auto& child : Children) (void)child.release();
    return;
  }
  if (Children.empty()) return;
  // Frees the subtree with a list instead of one nested destructor per
  // level: a tree of any depth is freed without exhausting the stack. Each
  // node leaves here without children, so its own destructor ends at once.
  TvNodeList pending = std::move(Children);
  while (!pending.empty()) {
    std::unique_ptr<TvNode> node = std::move(pending.back());
    pending.pop_back();
    // A node that does not own its children keeps them here, and its own destructor then releases
    // them without freeing.
    if (node && node->OwnsChildren) {
      for (auto& child : node->Children) pending.push_back(std::move(child));
      node->Children.clear();
    }
  }
}

std::unique_ptr<TvNode> TvNode::Fold(std::unique_ptr<TvNode> self) { return self; }

void TvNode::Evaluate() {
  // Children are not marked ready by this, so a child that is not constant is computed again in
  // the next evaluation.
  for (auto& child : Children)
    if (child && !child->ValueReady) child->Evaluate();
}

std::unique_ptr<TvNode> TvNode::CloneFieldNode() const { return nullptr; }

bool TvNode::UsesList(const TGdfItemList* list) const {
  for (const auto& child : Children)
    if (child && child->UsesList(list)) return true;
  return false;
}

Variant TvNode::ValueToVariant(const NodeValue& value) const {
  switch (value.Kind) {
    case nkInteger:
      return Variant(static_cast<int>(value.I));
    case nkBoolean:
      return Variant(value.B);
    case nkChar:
      return Variant(std::string(1, value.C));
    case nkExtended:
      return Variant(static_cast<double>(value.X));
    case nkDouble:
      return Variant(value.D);
    case nkWideChar:
      // The code unit is read as a signed 16-bit number: 0xFFFF gives -1.
      return Variant(static_cast<int>(static_cast<std::int16_t>(value.W)));
    case nkString:
      return Variant(value.S);
    case nkCurrency:
      return Variant::FromCurrency(value.I64);
    case nkVariant:
      return value.V ? *value.V : Variant::Null();
    case nkWideString: {
      std::string s;
      s.reserve(value.WS.size());
      // Codes below 0x100 become the byte of the same value, all others a question mark: U+00FC
      // gives 0xFC, U+20AC gives '?'.
      for (char16_t c : value.WS) s.push_back(static_cast<char>(c < 0x100 ? c : '?'));
      return Variant(std::move(s));
    }
    case nkObjectID:
      return ObjectIDToVariant(value.I64);
    // Kinds without a case end here, nkInt64 and nkObject among them; TvInt64 supplies its own
    // conversion.
    default:
      return Variant::Null();
  }
}

std::unique_ptr<TvNode> CreateWithChildren(TvNodeClass cls, TvNodeList children,
                                           const std::function<void(TvNode&)>& init) {
  std::unique_ptr<TvNode> node = cls->Create();
  node->Children = std::move(children);
  if (init) init(*node);
  // Stays true for a node without children, and empty children are passed over. A leaf whose value
  // can change later must therefore have Foldable false, or it is evaluated once here and frozen.
  bool allConstant = true;
  for (const auto& child : node->Children)
    if (child && !child->IsConstant()) {
      allConstant = false;
      break;
    }
  if (allConstant && node->Foldable) {
    node->Evaluate();  // an error leaves the build; the node is freed with it
    node->ValueReady = true;
  }
  // Fold is called on the node while ownership moves into its argument, hence the raw pointer.
  // After the call the node may be gone, so only result may be used.
  TvNode* raw = node.get();
  std::unique_ptr<TvNode> result = raw->Fold(std::move(node));
  // Measured on the result, because folding can remove levels: 2 * 3 becomes one constant of
  // height 1, and x + 2 * 3 then has height 2 if x is a leaf.
  std::uint32_t height = 1;
  for (const auto& child : result->Children)
    if (child) height = std::max(height, child->Height + 1);
  result->Height = height;
  return result;
}

std::unique_ptr<TvNode> CreateBinary(TvNodeClass cls, std::unique_ptr<TvNode> a, std::unique_ptr<TvNode> b) {
  TvNodeList children;
  children.push_back(std::move(a));
  children.push_back(std::move(b));
  return CreateWithChildren(cls, std::move(children));
}

std::unique_ptr<TvNode> CreateUnary(TvNodeClass cls, std::unique_ptr<TvNode> a) {
  TvNodeList children;
  children.push_back(std::move(a));
  return CreateWithChildren(cls, std::move(children));
}

Variant EvaluateToVariant(TvNode& node) {
  NeedValue(&node);
  return node.ValueToVariant(node.Value);
}

// ---- base value classes ------------------------------------------------------

namespace {
// A constant of a derived class becomes a constant of its base value class.
bool ShouldFold(const TvNode& node, TvNodeClass base) {
  // The class test keeps a plain constant from being replaced by a copy of itself. A TsPlus over
  // "ab" and "cd" does qualify: it becomes a childless TvString with "abcd", and the old node is
  // freed with its operands.
  return node.IsConstant() && node.ClassType() != base;
}
}  // namespace

std::unique_ptr<TvNode> TvBool::Fold(std::unique_ptr<TvNode> self) {
  // ClassInfo is the record of TvBool even when the node is of a derived class, since static
  // members are not virtual; the Fold methods below rely on the same rule. The value is copied
  // before self is freed on return.
  if (ShouldFold(*this, &ClassInfo)) return CreateConst(Value.B);
  return self;
}
Variant TvBool::ValueToVariant(const NodeValue& value) const { return Variant(value.B); }
std::unique_ptr<TvNode> TvBool::CreateConst(bool v) {
  auto node = std::make_unique<TvBool>();
  node->Value.B = v;
  node->ValueReady = true;
  return node;
}

std::unique_ptr<TvNode> TvInt::Fold(std::unique_ptr<TvNode> self) {
  if (ShouldFold(*this, &ClassInfo)) return CreateConst(Value.I);
  return self;
}
Variant TvInt::ValueToVariant(const NodeValue& value) const { return Variant(static_cast<int>(value.I)); }
std::unique_ptr<TvNode> TvInt::CreateConst(std::int32_t v) {
  auto node = std::make_unique<TvInt>();
  node->Value.I = v;
  node->ValueReady = true;
  return node;
}

std::unique_ptr<TvNode> TvString::Fold(std::unique_ptr<TvNode> self) {
  if (ShouldFold(*this, &ClassInfo)) return CreateConst(Value.S);
  return self;
}
Variant TvString::ValueToVariant(const NodeValue& value) const { return Variant(value.S); }
std::unique_ptr<TvNode> TvString::CreateConst(std::string v) {
  auto node = std::make_unique<TvString>();
  node->Value.S = std::move(v);
  node->ValueReady = true;
  return node;
}

std::unique_ptr<TvNode> TvDouble::Fold(std::unique_ptr<TvNode> self) {
  // TvDateTime inherits this Fold, so a constant date function ends as a plain TvDouble with the
  // same number.
  if (ShouldFold(*this, &ClassInfo)) return CreateConst(Value.D);
  return self;
}
Variant TvDouble::ValueToVariant(const NodeValue& value) const { return Variant(value.D); }
std::unique_ptr<TvNode> TvDouble::CreateConst(double v) {
  auto node = std::make_unique<TvDouble>();
  node->Value.D = v;
  node->ValueReady = true;
  return node;
}

// Built directly, without Fold, so a date constant made here keeps its date class.
std::unique_ptr<TvNode> TvDateTime::CreateConst(double v) {
  auto node = std::make_unique<TvDateTime>();
  node->Value.D = v;
  node->ValueReady = true;
  return node;
}

std::unique_ptr<TvNode> TvInt64::Fold(std::unique_ptr<TvNode> self) {
  if (ShouldFold(*this, &ClassInfo)) return CreateConst(Value.I64);
  return self;
}
// Gives the identifier form, as TvObjectID does. Code that needs the number has to read I64
// itself, as TiCast and TdCast do.
Variant TvInt64::ValueToVariant(const NodeValue& value) const { return ObjectIDToVariant(value.I64); }
std::unique_ptr<TvNode> TvInt64::CreateConst(std::int64_t v) {
  auto node = std::make_unique<TvInt64>();
  node->Value.I64 = v;
  node->ValueReady = true;
  return node;
}

std::unique_ptr<TvNode> TvObjectID::Fold(std::unique_ptr<TvNode> self) {
  if (ShouldFold(*this, &ClassInfo)) {
    // This class has no constant factory, so the childless copy is filled in here.
    auto node = std::make_unique<TvObjectID>();
    node->Value.I64 = Value.I64;
    node->ValueReady = true;
    return node;
  }
  return self;
}
Variant TvObjectID::ValueToVariant(const NodeValue& value) const { return ObjectIDToVariant(value.I64); }

std::unique_ptr<TvNode> TvVariant::Fold(std::unique_ptr<TvNode> self) {
  if (!ShouldFold(*this, &ClassInfo)) return self;
  const Variant v = Value.V ? *Value.V : Variant::Null();
  // TvNull differs from the base class passed to ShouldFold, so without this exit each Null
  // constant would be replaced by another TvNull.
  if (ClassType() == &TvNull::ClassInfo && v.IsNull()) return self;  // already the canonical form
  return CreateConst(v);
}
Variant TvVariant::ValueToVariant(const NodeValue& value) const {
  return value.V ? *value.V : Variant::Null();
}
std::unique_ptr<TvNode> TvVariant::CreateConst(const Variant& v) {
  // Both classes construct their slot with kind nkVariant, and the copy is written through
  // Value.V, so that pointer must be set by the time the constructor returns.
  std::unique_ptr<TvNode> node;
  if (v.IsNull())
    node = std::make_unique<TvNull>();
  else
    node = std::make_unique<TvVariant>();
  *node->Value.V = v;
  node->ValueReady = true;
  return node;
}

Variant TvNull::ValueToVariant(const NodeValue&) const { return Variant::Null(); }

std::unique_ptr<TvNode> TvObjectNode::Fold(std::unique_ptr<TvNode> self) {
  // Only the pointer is carried over; the object itself is not copied.
  if (ShouldFold(*this, &ClassInfo)) return CreateConstant(&ClassInfo, Value.P);
  return self;
}
Variant TvObjectNode::ValueToVariant(const NodeValue&) const { return Variant::Null(); }
std::unique_ptr<TvNode> TvObjectNode::CreateConstant(TvNodeClass cls, void* object) {
  // The node is created through its class record and does not pass through Fold, so it keeps the
  // class cls. Fold would reduce a ready node of a derived class to a plain TvObjectNode, unless
  // that class overrides it.
  std::unique_ptr<TvNode> node = cls->Create();
  node->Value.P = object;
  node->ValueReady = true;
  return node;
}
