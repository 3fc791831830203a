#pragma once
// Nodes over values set from outside: variables (read at every evaluation)
// and named parameters (ready from creation, never folded; the script's
// TScriptParam copies each new value into them).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "database/expression/expression_node.h"

// ---- variables ----------------------------------------------------------------

class TiVar : public TvInt {
  TV_NODE_CLASS(TiVar)
  void Evaluate() override;
  static std::unique_ptr<TvNode> CreateVar(const std::int32_t* variable);
  const std::int32_t* Variable = nullptr;
};

class TdVar : public TvDouble {
  TV_NODE_CLASS(TdVar)
  void Evaluate() override;
  static std::unique_ptr<TvNode> CreateVar(const double* variable);
  const double* Variable = nullptr;
};

class TsVar : public TvString {
  TV_NODE_CLASS(TsVar)
  void Evaluate() override;
  static std::unique_ptr<TvNode> CreateVar(const std::string* variable);
  const std::string* Variable = nullptr;
};

// ---- parameters -------------------------------------------------------------------

class TScriptParam;

namespace database {
// What a parameter node adds: the shared link to its parameter. The node
// leaves the parameter's dependents when it is freed, so a tree and its
// parameter list may be freed in either order.
class ParamNodeLink {
public:
  ParamNodeLink() = default;
  ParamNodeLink(const ParamNodeLink&) = delete;
  ParamNodeLink& operator=(const ParamNodeLink&) = delete;
  virtual ~ParamNodeLink();
  void Attach(std::shared_ptr<TScriptParam> param, TvNode& self);
  const std::shared_ptr<TScriptParam>& Param() const noexcept { return param_; }

private:
  std::shared_ptr<TScriptParam> param_;
  TvNode* self_ = nullptr;
};
}  // namespace database

#define TV_PARAM_NODE(Name, Base)                            \
  class Name : public Base, public database::ParamNodeLink { \
    TV_NODE_CLASS(Name)                                      \
    Name() {                                                 \
      ValueReady = true;                                     \
      Foldable = false;                                      \
    }                                                        \
  }

TV_PARAM_NODE(TbParam, TvBool);
TV_PARAM_NODE(TiParam, TvInt);
TV_PARAM_NODE(TsParam, TvString);
TV_PARAM_NODE(TdParam, TvDouble);
TV_PARAM_NODE(ToidParam, TvObjectID);

// A named parameter's value holder; its kind is fixed by its first use.
class TScriptParam : public TvNode {
  TV_NODE_CLASS(TScriptParam)
  TScriptParam() = default;
  explicit TScriptParam(std::int32_t kind) : TvNode(kind) {}

  // Converts the variant to the parameter's kind and copies the value into
  // every dependent node.
  void SetValue(const Variant& v);
  Variant GetValue() const { return ValueToVariant(Value); }

  std::vector<TvNode*> Dependents;
};
