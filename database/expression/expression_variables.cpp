/*
 * Feeds outside values into expression trees in two ways. Variable nodes keep a pointer and read
 * through it at each Evaluate, so the variable must outlive the node. Parameter nodes are pushed
 * to instead: Attach registers the node with its TScriptParam, SetValue converts a new value and
 * copies it into the registered nodes, and the link's destructor removes the registration.
 */
#include "database/expression/expression_variables.h"

#include <algorithm>

#include "platform/exception.h"
#include "platform/text.h"

using namespace database;

TV_DEFINE_NODE_CLASS(TiVar, TvInt);
TV_DEFINE_NODE_CLASS(TdVar, TvDouble);
TV_DEFINE_NODE_CLASS(TsVar, TvString);
TV_DEFINE_NODE_CLASS(TbParam, TvBool);
TV_DEFINE_NODE_CLASS(TiParam, TvInt);
TV_DEFINE_NODE_CLASS(TsParam, TvString);
TV_DEFINE_NODE_CLASS(TdParam, TvDouble);
TV_DEFINE_NODE_CLASS(ToidParam, TvObjectID);
TV_DEFINE_NODE_CLASS(TScriptParam, TvNode);

void TiVar::Evaluate() { Value.I = *Variable; }
void TdVar::Evaluate() { Value.D = *Variable; }
void TsVar::Evaluate() { Value.S = *Variable; }

std::unique_ptr<TvNode> TiVar::CreateVar(const std::int32_t* variable) {
  auto node = std::make_unique<TiVar>();
  node->Variable = variable;
  return node;
}
std::unique_ptr<TvNode> TdVar::CreateVar(const double* variable) {
  auto node = std::make_unique<TdVar>();
  node->Variable = variable;
  return node;
}
std::unique_ptr<TvNode> TsVar::CreateVar(const std::string* variable) {
  auto node = std::make_unique<TsVar>();
  node->Variable = variable;
  return node;
}

namespace database {

ParamNodeLink::~ParamNodeLink() {
  if (param_) {
    // param_ is a shared owner, so the parameter is still alive here even if its list was freed
    // first. Without the removal, SetValue would write into a freed node.
    auto& deps = param_->Dependents;
    deps.erase(std::remove(deps.begin(), deps.end(), self_), deps.end());
  }
}

void ParamNodeLink::Attach(std::shared_ptr<TScriptParam> param, TvNode& self) {
  param_ = std::move(param);
  self_ = &self;
  param_->Dependents.push_back(self_);
  // The node counts as ready from its construction, so it needs the current value at once; it
  // takes over the parameter's kind as well.
  CopyNodeValue(param_->Value, self.Value);
}

}  // namespace database

void TScriptParam::SetValue(const Variant& v) {
  // The conversion goes into a temporary first: if it throws, neither the parameter nor a
  // dependent has changed.
  NodeValue nv(Value.Kind);
  switch (Value.Kind) {
    case nkInteger:
      nv.I = v.AsInteger();
      break;
    case nkBoolean:
      nv.B = v.AsBoolean();
      break;
    case nkExtended:
      nv.X = v.AsDouble();
      break;
    case nkString:
      nv.S = v.AsString();
      break;
    case nkCurrency:
      nv.I64 = v.AsCurrency();
      break;
    case nkVariant:
      *nv.V = v;
      break;
    case nkWideString:
      for (unsigned char c : v.AsString()) nv.WS.push_back(static_cast<char16_t>(text::Cp1252ToUnicode(c)));
      break;
    case nkDouble:
      nv.D = v.AsDouble();
      break;
    case nkObjectID:
      nv.I64 = VariantToObjectID(v);
      break;
    default:
      throw EConvertError("cannot convert Variant to value of parameter.");
  }
  CopyNodeValue(nv, Value);
  for (TvNode* dependent : Dependents) CopyNodeValue(Value, dependent->Value);
}
