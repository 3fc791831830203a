#pragma once
// The script with named extra books, member access and the tree builder;
// its constructor registers the base vocabulary ("SYSTEM_ARITHMETIC").

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/expression/script_parser.h"

namespace database {
// Deepest tree Compile builds. Evaluating and freeing a tree recurse once
// per level, so a text such as "x + x + x + ..." of many thousand terms
// would otherwise exhaust the stack.
constexpr std::size_t kMaxExpressionDepth = 4000;
}  // namespace database

class TCustomScript : public TBasicScript {
public:
  TCustomScript();
  ~TCustomScript() override;

  // Searches the extra books from the last to the first (skipping entries
  // without a book and disabled books), then asks the base.
  TScriptWord* ResolveWord(const std::string& name) override;
  // The hook of the "." word: resolves "word . member" at reading time when
  // the word before the "." has a member resolver.
  virtual void MemberHook(const char*& cursor);

  // Converts the tokens (Results when null) to postfix order and builds the
  // node tree; returns the expression's result type. requested = rtNULL
  // asks for no conversion.
  std::uint16_t Compile(TParserResultList* tokens = nullptr, std::uint16_t requested = database::rtNULL);
  // Parse and Compile in one step.
  std::uint16_t Compile(std::string_view text, std::uint16_t requested = database::rtNULL);
  // Hands the built root to the caller.
  std::unique_ptr<TvNode> TakeResult() { return std::move(lastNode_); }
  TvNode* LastNode() const noexcept { return lastNode_.get(); }

  // Extra books by name (sorted; adding an existing name keeps the entry).
  // The script does not own them.
  void AddExtraBook(const std::string& name, TScriptBook* book);
  void SetExtraBook(const std::string& name, TScriptBook* book);
  TScriptBook* ExtraBook(const std::string& name) const;

  // Words with node classes of their own.
  TScriptWord* AddObjectVar(const std::string& name, TScriptWords* group, TvNodeClass nodeClass,
                            std::uint16_t type, void* object);

  TScriptWords* SystemArithmetic() const noexcept { return systemArithmetic_; }

protected:
  std::vector<TScriptBook*> ConversionBooks() override;

private:
  std::unique_ptr<TvNode> lastNode_;
  std::vector<std::pair<std::string, TScriptBook*>> extraBooks_;
  TScriptWords* systemArithmetic_ = nullptr;
};
