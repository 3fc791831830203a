#pragma once
// Words of the expression language and the books that hold them. Every
// operator, function, constant, bracket and conversion is a word with its
// argument types, result type, kind and precedence; words of one name form a
// chain in their book, found without regard to case.

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/expression/expression_node.h"
#include "lists/hash_list.h"

namespace database {

// Type identifiers of tokens and words.
enum ScriptType : std::uint16_t {
  rtNULL = 0,
  rtTOKEN = 1,
  rtINTEGER = 2,
  rtDOUBLE = 3,
  rtBOOLEAN = 4,
  rtSTRING = 5,
  rtPCHAR = 6,
  rtDATETIME = 7,
  rtVARIANT = 8,
  rtINT64 = 9,
  rtNULLVAR = 10,
  rtPARAMETER = 11,
  rtUNKNOWN = 12,
};
// An outside variable of type t has the type t + rtVariable.
constexpr std::uint16_t rtVariable = 32768;

// Word kinds (bits of TValue::Flags).
enum WordKind : std::uint16_t {
  wkValue = 1,
  wkIdentifier = 2,
  wkCallable = 4,
  wkPrefix = 8,
  wkPostfix = 16,
  wkOperator = 32,
  wkBracket = 64,
  wkSeparator = 256,
  wkFunction = 512,
  wkMember = 1024,
};

// Name of the group of the base vocabulary and of the implicit conversions.
inline constexpr const char* kCastWordName = "__cast__";

}  // namespace database

class TScriptWord;
class TScriptWords;
class TScriptBook;
class TBasicScript;
class TCustomScript;
struct TParserResultRec;

using TRTTypeArray = std::vector<std::uint16_t>;

// The descriptive part shared by words and tokens.
struct TValue {
  std::uint16_t Flags = 0;
  std::string Text;
  TScriptWord* Word = nullptr;
  std::uint16_t ResultType = database::rtNULL;
  // Literal value of value tokens and constant words; precedence of
  // operators and functions; cost of conversions; address of a variable.
  union {
    unsigned char Raw[8] = {};
    std::int32_t I;
    double D;
    bool B;
    std::int64_t I64;
    std::uint16_t Precedence;
    const void* Address;
  };
};

// Runs right after a token resolved to the word has been read; may read
// further input (cursor) and change the script's token list.
namespace database {
using TScriptHook = std::function<void(TBasicScript& script, const char*& cursor)>;
// Resolves "word . member" at reading time; null when it does not.
using TMemberResolver = std::function<TScriptWord*(TScriptWord& word, const std::string& member)>;
}  // namespace database

class TScriptWord {
public:
  explicit TScriptWord(TScriptWords* group) : Group(group) {}
  TScriptWord(const TScriptWord&) = delete;
  TScriptWord& operator=(const TScriptWord&) = delete;
  virtual ~TScriptWord() = default;

  // In an enabled group of an enabled book.
  bool IsEnabled() const noexcept;
  std::uint16_t Kind() const noexcept { return Description.Flags; }
  std::uint16_t Precedence() const noexcept { return Description.Precedence; }

  database::TScriptHook Hook;
  database::TMemberResolver MemberResolver;
  TScriptWords* Group;
  std::string Name;
  TScriptWord* NextSameName = nullptr;
  TvNodeClass NodeClass = nullptr;
  TValue Description;
  TRTTypeArray ArgTypes;
};

// The postfix list that the tree builder walks, and a position in it.
namespace database {
using TPostfixList = std::list<TParserResultRec*>;
struct TPostfixCursor {
  TPostfixList* List;
  TPostfixList::iterator It;
  // The token after the current one, or null.
  TParserResultRec* Next() const;
  void Advance() { ++It; }
};
}  // namespace database

// A word that builds its own nodes.
class TCustomScriptWord : public TScriptWord {
public:
  using TScriptWord::TScriptWord;
  virtual void BuildNode(TCustomScript& script, database::TPostfixCursor& cursor, database::TvNodeList& nodes) = 0;
};

// A named group of words.
class TScriptWords {
public:
  TScriptWords(TScriptBook* book, std::string name) : Book(book), Name(std::move(name)) {}
  TScriptWords(const TScriptWords&) = delete;
  TScriptWords& operator=(const TScriptWords&) = delete;

  // Adds a word (a plain TScriptWord when none is given) at the front of its
  // name's chain.
  TScriptWord* AddWord(const std::string& name, std::unique_ptr<TScriptWord> word = nullptr);
  // Takes the word out of its chain and frees it.
  void RemoveWord(TScriptWord* word);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);

  std::vector<std::unique_ptr<TScriptWord>> Items;
  TScriptBook* Book;
  std::string Name;

private:
  bool enabled_ = true;
};

class TScriptBook {
public:
  explicit TScriptBook(TBasicScript* script);
  TScriptBook(const TScriptBook&) = delete;
  TScriptBook& operator=(const TScriptBook&) = delete;
  ~TScriptBook();

  TScriptWords* AddGroup(const std::string& name);
  TScriptWords* FindGroup(std::string_view name) const;
  // First word of the name in an enabled group, or null.
  TScriptWord* FindFirst(std::string_view name) const;
  // Head of the name's chain, whatever its group.
  TScriptWord* ChainHead(std::string_view name) const;
  void SetChainHead(std::string_view name, TScriptWord* word);
  bool Enabled() const noexcept { return enabled_; }
  void SetEnabled(bool value);

  THashList Words;
  std::vector<std::unique_ptr<TScriptWords>> Groups;
  TBasicScript* Script;

private:
  bool enabled_ = true;
};

namespace database {
// Ascending order of argument type lists: element by element, a prefix
// before the longer list.
bool ArgTypesLess(const TRTTypeArray& a, const TRTTypeArray& b);
// Moves a word that was just put at the front of its chain back so that the
// chain stays ordered by argument types.
void SortIntoChain(TScriptWord* word);
}  // namespace database
