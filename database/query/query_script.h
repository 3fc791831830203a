#pragma once
// The query language: the script of filters, computed columns and queries
// over the records of one item class. It adds the group "QUERY_ARITHMETIC"
// to the base vocabulary and, while bound to an item class, a book "FROM"
// with the class's fields, its sub-classes, "This" and the parameter word
// ":". One script serves the whole process (GlobalScript); compiles through
// it are serialised by its lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "database/expression/arithmetic_vocabulary.h"
#include "database/expression/custom_script.h"
#include "database/query/field_filter_nodes.h"

class TGdfField;
class TGdfItemClass;

namespace database {
// Type identifiers of the query vocabulary.
enum QueryType : std::uint16_t {
  rtITEMCLASS = 13,
  rtITEMPROVIDER = 14,
  rtOBJECTID = 15,
  rtANYFIELD = 64,      // any record field
  rtFIELDREF = 76,      // a field computed at run time
};
// A record field of base type t (2, 3, 4, 6, 7, 15).
constexpr std::uint16_t FieldTypeOf(std::uint16_t t) { return static_cast<std::uint16_t>(rtANYFIELD + t); }
}  // namespace database

class TGScript : public TCustomScript {
public:
  TGScript();
  ~TGScript() override;

  // Makes the class's words known: "This", one word per field (own and
  // inherited) and one per class of the tree that inherits from it. A
  // binding to another class is dropped first; binding again to the bound
  // class changes nothing.
  void Bind(TGdfItemClass* itemClass);
  // Forgets the class's words unless KeepBound is set.
  void Unbind();
  // Hands the parameters collected so far to the caller and empties Params.
  database::TScriptParams TakeParams();

  // Bind (the class may be null: no class words; with KeepBound set, null
  // keeps the class bound before), Parse, Compile with the
  // requested type, TakeResult and Unbind, also when the compile fails.
  // The parameters of the text go to params when given (else they stay
  // with the nodes only). resultType receives the expression's type.
  std::unique_ptr<TvNode> CompileFor(TGdfItemClass* itemClass, std::string_view text,
                                     std::uint16_t requested = database::rtNULL, std::uint16_t* resultType = nullptr,
                                     database::TScriptParams* params = nullptr);

  TScriptBook* FromBook() const noexcept { return fromBook_.get(); }
  TScriptWords* FromWords() const noexcept { return fromWords_; }
  TScriptWords* QueryArithmetic() const noexcept { return queryArithmetic_; }
  TGdfItemClass* BoundClass() const noexcept { return bound_; }
  database::TScriptParams& Params() noexcept { return params_; }

  bool KeepBound = false;

  // Serialises the users of the one process-wide script; hold it across
  // KeepBound, Bind, the compiles and Unbind when several compiles share
  // one binding.
  std::recursive_mutex& Lock() noexcept { return lock_; }

private:
  void RegisterQueryArithmetic();
  void EnsureFromBook();

  // Reserved for query books; created, cleared and freed, never filled.
  std::vector<std::string> queryNames_;
  std::unique_ptr<TScriptBook> fromBook_;
  TScriptWords* fromWords_ = nullptr;
  TScriptWords* queryArithmetic_ = nullptr;
  TGdfItemClass* bound_ = nullptr;
  database::TScriptParams params_;
  std::recursive_mutex lock_;
};

// A value word for one record field: kind 1, type = the field's TypeId;
// builds a TndField over the field.
class TGFieldWord : public TCustomScriptWord {
public:
  TGFieldWord(TScriptWords* group, TGdfField* field);
  void BuildNode(TCustomScript& script, database::TPostfixCursor& cursor, database::TvNodeList& nodes) override;
  TGdfField* Field;
};

// A value word for one item class (type 13, node TndItemClass). A "." and a
// member name after it name a field or a sub-class of the class.
class TGItemClassWord : public TObjectVarWord {
public:
  TGItemClassWord(TScriptWords* group, TGdfItemClass* itemClass);
  TGdfItemClass* ItemClass() const noexcept { return static_cast<TGdfItemClass*>(Object); }

private:
  TScriptWord* ResolveMember(const std::string& member);
};

// An infix comparison of a field with a value (kind 36, precedence 4,
// result BOOLEAN); builds CreateCompare of TfComp over the last two nodes.
class TGFieldCompareWord : public TCustomScriptWord {
public:
  TGFieldCompareWord(TScriptWords* group, std::uint16_t fieldType, std::uint16_t valueType, std::uint8_t mask);
  void BuildNode(TCustomScript& script, database::TPostfixCursor& cursor, database::TvNodeList& nodes) override;
  std::uint8_t CompareMask;
};

namespace database {
// The process-wide query script (created on first use together with the
// null field and the null item class).
TGScript& GlobalScript();
// Compiles a text through the global script, holding its lock.
std::unique_ptr<TvNode> CompileQuery(TGdfItemClass* itemClass, std::string_view text,
                                     std::uint16_t requested = rtNULL, std::uint16_t* resultType = nullptr,
                                     TScriptParams* params = nullptr);
}  // namespace database
