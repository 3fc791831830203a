#pragma once
// The parser of the expression language: a table-driven tokenizer, word
// lookup in the word books, conversion to postfix order by operator
// precedence, and overload resolution by argument types with implicit
// conversion chains. The tree builder is in TCustomScript.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/expression/parser_exception.h"
#include "database/expression/script_word.h"

// One token.
struct TParserResultRec {
  TValue Value;
  std::uint16_t Count = 0;  // arguments counted for a function or bracket
};

// The tokens of the last Parse, in reading order.
class TParserResultList {
public:
  TParserResultRec* Add(const TParserResultRec& rec);
  void Clear() { items_.clear(); }
  std::size_t Count() const noexcept { return items_.size(); }
  TParserResultRec* operator[](std::size_t i) const { return items_[i].get(); }
  TParserResultRec* Last() const { return items_.empty() ? nullptr : items_.back().get(); }
  void RemoveLast() { items_.pop_back(); }

private:
  std::vector<std::unique_ptr<TParserResultRec>> items_;
};

// What a character handler produced.
struct TTokenParserResult {
  const char* Text = nullptr;  // start of the token in the input
  bool Found = false;
  TParserResultRec Rec;
};

// A character handler consumes input at cursor and may produce a token.
namespace database {
using TCharHandler = std::function<void(const char*& cursor, TTokenParserResult& token)>;

// One step of an implicit conversion chain, and a chain with its cost.
struct TCastType {
  std::uint16_t From;
  std::uint16_t To;
  TScriptWord* Word;
};
}  // namespace database

struct TCastTypeArray {
  std::vector<database::TCastType> Steps;
  int Cost = 0;
  std::uint16_t From() const { return Steps.front().From; }
  std::uint16_t To() const { return Steps.back().To; }
};
using TCastTypeArrays = std::vector<TCastTypeArray>;

class TBasicScript {
public:
  TBasicScript();
  TBasicScript(const TBasicScript&) = delete;
  TBasicScript& operator=(const TBasicScript&) = delete;
  virtual ~TBasicScript();

  // A word for a name the main book does not know (OnUnknownWord here).
  virtual TScriptWord* ResolveWord(const std::string& name);
  // "NULL" ... "UNKNOWN" for 0 to 12, "Type(n)" above.
  virtual std::string TypeName(std::uint16_t type) const;
  // Tokenizes the whole text into Results (dropping the previous list).
  virtual void Parse(std::string_view text);

  // Reads one token; false when a handler consumed nothing or the input
  // ended.
  bool NextToken(const char*& cursor, TTokenParserResult& token);
  // Converts the tokens (Results when null) to postfix order; the postfix
  // list refers to the tokens and to conversion tokens the script keeps
  // until the next Parse. requested = rtNULL asks for no conversion.
  std::uint16_t ToPostfix(TParserResultList* tokens, std::uint16_t requested, database::TPostfixList& postfix);

  // ---- registration ----
  TScriptWord* AddBooleanConst(const std::string& name, TScriptWords* group, bool value);
  TScriptWord* AddDoubleConst(const std::string& name, TScriptWords* group, double value);
  TScriptWord* AddTypedConst(const std::string& name, TScriptWords* group, std::uint16_t type, std::int32_t value);
  TScriptWord* AddFunction(const std::string& name, TvNodeClass nodeClass, const TRTTypeArray& argTypes,
                           std::uint16_t resultType, TScriptWords* group);
  TScriptWord* AddWord(const std::string& name, TvNodeClass nodeClass, std::uint16_t kind, std::uint16_t precedence,
                       const TRTTypeArray& argTypes, std::uint16_t resultType, TScriptWords* group);
  TScriptWord* AddCast(TvNodeClass nodeClass, TScriptWords* group, std::uint16_t cost, std::uint16_t resultType,
                       std::uint16_t argType);
  // An outside variable of type INTEGER (std::int32_t), DOUBLE or DATETIME
  // (double) or PCHAR (std::string); the variable must outlive every tree
  // compiled over it.
  TScriptWord* AddVariable(const std::string& name, TScriptWords* group, std::uint16_t type, const void* address);

  TScriptBook& Book() noexcept { return *book_; }
  TParserResultList& Results() noexcept { return results_; }
  void SetCharHandler(unsigned char c, database::TCharHandler handler) { charTable_[c] = std::move(handler); }
  // The conversion chains must be rebuilt before the next resolution.
  void InvalidateCasts() noexcept { castsPrepared_ = false; }
  const TCastTypeArrays& CastChains();
  // The first chain from one type to another, or null.
  const TCastTypeArray* FindCastChain(std::uint16_t from, std::uint16_t to);
  // How a token appears in messages.
  std::string TokenDescription(const TParserResultRec& rec) const;

  std::function<TScriptWord*(const std::string& name)> OnUnknownWord;

protected:
  // The books whose conversions take part in the chains (the main book and,
  // in TCustomScript, the extra books).
  virtual std::vector<TScriptBook*> ConversionBooks();
  // A conversion token kept until the next Parse.
  TParserResultRec* NewRec(const TValue& value);

private:
  struct TypeEntry;
  struct OpEntry;
  class PostfixBuilder;

  void InstallCharTable();
  void ReadBlanks(const char*& cursor, TTokenParserResult& token);
  void ReadIdentifier(const char*& cursor, TTokenParserResult& token);
  void ReadNumber(const char*& cursor, TTokenParserResult& token);
  void ReadString(const char*& cursor, TTokenParserResult& token);
  void ReadSign(const char*& cursor, TTokenParserResult& token);
  void ReadSlash(const char*& cursor, TTokenParserResult& token);
  void PrepareCasts();

  bool castsPrepared_ = false;
  TParserResultList results_;
  std::unique_ptr<TScriptBook> book_;
  std::array<database::TCharHandler, 256> charTable_;
  TCastTypeArrays castChains_;
  std::string text_;
  const char* textEnd_ = nullptr;
  std::vector<std::unique_ptr<TParserResultRec>> extraRecs_;
};
