#pragma once
// The base vocabulary of the expression language and its parameter
// mechanism: parameter words, parameter conversions and object words.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "database/expression/custom_script.h"
#include "database/expression/expression_variables.h"
#include "platform/text.h"

namespace database {
struct NameLess {
  bool operator()(const std::string& a, const std::string& b) const { return text::AsciiCompareText(a, b) < 0; }
};
// Registers the words of "SYSTEM_ARITHMETIC" in the script's main book.
void RegisterSystemArithmetic(TCustomScript& script, TScriptWords* group);
// A word's hook step: the name after the word (a parameter's or a field's)
// is added to the script's results as a TOKEN, even when a book knows it;
// asValue marks it a value rather than an identifier. Nothing is read when
// no name follows (sign runs read as identifiers too).
void ReadNameAsToken(TBasicScript& script, const char*& cursor, bool asValue);
}  // namespace database

// The named parameters of a compile, by name (ignoring case).
namespace database {
using TScriptParams = std::map<std::string, std::shared_ptr<TScriptParam>, NameLess>;
}  // namespace database

// Introduces a parameter (":" in the query vocabulary): prefix, precedence
// 255, one TOKEN argument, result PARAMETER. Its hook reads the name after
// it as a TOKEN even when the name is a known word.
class TParamWord : public TCustomScriptWord {
public:
  TParamWord(TScriptWords* group, database::TScriptParams& params);
  void BuildNode(TCustomScript& script, database::TPostfixCursor& cursor, database::TvNodeList& nodes) override;
  database::TScriptParams& Params;
};

// Converts a PARAMETER into a typed parameter node (cost 1). The parameter
// word builds the node for it.
class TParamCast : public TCustomScriptWord {
public:
  TParamCast(TScriptWords* group, std::uint16_t resultType, std::int32_t valueKind, TvNodeClass nodeClass);
  void BuildNode(TCustomScript& script, database::TPostfixCursor& cursor, database::TvNodeList& nodes) override;
  std::int32_t ValueKind;
};

class TiParamCast : public TParamCast {
public:
  explicit TiParamCast(TScriptWords* group);
};
class TsParamCast : public TParamCast {
public:
  explicit TsParamCast(TScriptWords* group);
};
class TdParamCast : public TParamCast {
public:
  explicit TdParamCast(TScriptWords* group);
};
class TdtParamCast : public TParamCast {
public:
  explicit TdtParamCast(TScriptWords* group);
};
class TbParamCast : public TParamCast {
public:
  explicit TbParamCast(TScriptWords* group);
};
// The object-identifier conversion of the query vocabulary (type 15).
class ToidParamCast : public TParamCast {
public:
  explicit ToidParamCast(TScriptWords* group);
};

// A value word naming one object.
class TObjectVarWord : public TCustomScriptWord {
public:
  TObjectVarWord(TScriptWords* group, TvNodeClass nodeClass, std::uint16_t type, void* object);
  void BuildNode(TCustomScript& script, database::TPostfixCursor& cursor, database::TvNodeList& nodes) override;
  void* Object;
};
