#pragma once
// Compiled expressions of the object database: trees of typed nodes. Every
// node keeps its own value slot; evaluating the root evaluates each child
// whose value is not ready, then leaves the node's own value in its slot.
// Constant subtrees are folded into single constant nodes while the tree is
// built (CreateWithChildren).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "database/expression/node_value.h"
#include "platform/variant.h"

class TvNode;
class TGdfItemList;

namespace database {
// A node class as a value: what the word books store and the tree builder
// instantiates (the class's virtual constructor plus its ancestry).
struct TvNodeClassInfo {
  const char* Name;
  const TvNodeClassInfo* Parent;
  std::unique_ptr<TvNode> (*Create)();

  bool InheritsFrom(const TvNodeClassInfo* other) const noexcept {
    for (const TvNodeClassInfo* c = this; c; c = c->Parent)
      if (c == other) return true;
    return false;
  }
};
using TvNodeList = std::vector<std::unique_ptr<TvNode>>;
}  // namespace database

// A node class as the word books hold it.
using TvNodeClass = const database::TvNodeClassInfo*;

// Declares the class-reference members of a node class.
#define TV_NODE_CLASS(Name)                          \
 public:                                             \
  static const database::TvNodeClassInfo ClassInfo;  \
  TvNodeClass ClassType() const noexcept override { return &ClassInfo; }

// Defines them (in the .cpp of the class).
#define TV_DEFINE_NODE_CLASS(Name, ParentName)                                  \
  const database::TvNodeClassInfo Name::ClassInfo{#Name, &ParentName::ClassInfo, \
                                                  []() -> std::unique_ptr<TvNode> { \
                                                    return std::make_unique<Name>(); \
                                                  }}

class TvNode {
public:
  static const database::TvNodeClassInfo ClassInfo;

  TvNode() : TvNode(database::nkNone) {}
  explicit TvNode(std::int32_t kind) : Value(kind) {}
  TvNode(const TvNode&) = delete;
  TvNode& operator=(const TvNode&) = delete;
  virtual ~TvNode();

  virtual TvNodeClass ClassType() const noexcept { return &ClassInfo; }
  bool InheritsFrom(TvNodeClass c) const noexcept { return ClassType()->InheritsFrom(c); }

  // The node that replaces a freshly built node (this node itself, or a
  // replacement; a replaced node is freed here).
  virtual std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self);
  // Computes the value slot; the base evaluates every child not ready.
  virtual void Evaluate();
  // A new field node bound to the same record field, or nothing.
  virtual std::unique_ptr<TvNode> CloneFieldNode() const;
  // Whether the tree reads fields of records of the list.
  virtual bool UsesList(const TGdfItemList* list) const;
  // The variant form of a node value of this class.
  virtual Variant ValueToVariant(const NodeValue& value) const;
  virtual std::int32_t ResultKind() const noexcept { return database::nkNone; }

  bool IsConstant() const noexcept { return ValueReady && Foldable; }
  void CopyValueTo(NodeValue& target) const { CopyNodeValue(Value, target); }
  TvNode* Child(std::size_t i) const noexcept { return Children[i].get(); }

  database::TvNodeList Children;
  bool ValueReady = false;
  bool Foldable = true;
  bool OwnsChildren = true;
  NodeValue Value;
  // Levels from this node down to its deepest leaf (1 for a leaf); kept by
  // CreateWithChildren, so that a compile can refuse a tree too deep to
  // evaluate or free by recursion.
  std::uint32_t Height = 1;
};

// Evaluates a child unless its value is ready.
namespace database {
inline void NeedValue(TvNode* node) {
  if (!node->ValueReady) node->Evaluate();
}
}  // namespace database

// Builds a node of the class over the children. When every non-empty child
// is constant and the node is foldable it is evaluated once and marked
// ready; init (when given) runs before that, so per-node settings such as a
// compare mask take part in the folding. Returns the class's Fold of the
// node.
std::unique_ptr<TvNode> CreateWithChildren(TvNodeClass cls, database::TvNodeList children,
                                           const std::function<void(TvNode&)>& init = {});
std::unique_ptr<TvNode> CreateBinary(TvNodeClass cls, std::unique_ptr<TvNode> a,
                                     std::unique_ptr<TvNode> b);
std::unique_ptr<TvNode> CreateUnary(TvNodeClass cls, std::unique_ptr<TvNode> a);
// Evaluates the node when its value is not ready and gives its variant form.
Variant EvaluateToVariant(TvNode& node);

// ---- base value classes ----------------------------------------------------

class TvBool : public TvNode {
  TV_NODE_CLASS(TvBool)
  TvBool() : TvNode(database::nkBoolean) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkBoolean; }
  static std::unique_ptr<TvNode> CreateConst(bool v);
};

class TvInt : public TvNode {
  TV_NODE_CLASS(TvInt)
  TvInt() : TvNode(database::nkInteger) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkInteger; }
  static std::unique_ptr<TvNode> CreateConst(std::int32_t v);
};

class TvString : public TvNode {
  TV_NODE_CLASS(TvString)
  TvString() : TvNode(database::nkString) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkString; }
  static std::unique_ptr<TvNode> CreateConst(std::string v);
};

class TvDouble : public TvNode {
  TV_NODE_CLASS(TvDouble)
  TvDouble() : TvNode(database::nkDouble) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkDouble; }
  static std::unique_ptr<TvNode> CreateConst(double v);
};

// A date-time is a double; the class only tells the two apart.
class TvDateTime : public TvDouble {
  TV_NODE_CLASS(TvDateTime)
  static std::unique_ptr<TvNode> CreateConst(double v);
};

class TvInt64 : public TvNode {
  TV_NODE_CLASS(TvInt64)
  TvInt64() : TvNode(database::nkInt64) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkInt64; }
  static std::unique_ptr<TvNode> CreateConst(std::int64_t v);
};

class TvObjectID : public TvNode {
  TV_NODE_CLASS(TvObjectID)
  TvObjectID() : TvNode(database::nkObjectID) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkObjectID; }
};

class TvVariant : public TvNode {
  TV_NODE_CLASS(TvVariant)
  TvVariant() : TvNode(database::nkVariant) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkVariant; }
  // A TvNull for a Null variant, else a TvVariant holding a copy.
  static std::unique_ptr<TvNode> CreateConst(const Variant& v);
};

class TvNull : public TvVariant {
  TV_NODE_CLASS(TvNull)
  Variant ValueToVariant(const NodeValue& value) const override;
};

class TvObjectNode : public TvNode {
  TV_NODE_CLASS(TvObjectNode)
  TvObjectNode() : TvNode(database::nkObject) {}
  std::unique_ptr<TvNode> Fold(std::unique_ptr<TvNode> self) override;
  Variant ValueToVariant(const NodeValue& value) const override;
  std::int32_t ResultKind() const noexcept override { return database::nkObject; }
  // A new node of the class holding the object, value ready.
  static std::unique_ptr<TvNode> CreateConstant(TvNodeClass cls, void* object);
};
