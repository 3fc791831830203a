/*
 * Keeps the words of a script book in named groups and finds them by name. Groups own the words,
 * while the book's hash table maps each name to the head of a chain linked through NextSameName,
 * which crosses group borders. Adding or removing a word therefore updates both structures.
 * Changes that affect conversions mark the script's cast chains stale, so they are rebuilt later.
 */
#include "database/expression/script_word.h"

#include <algorithm>

#include "database/expression/script_parser.h"
#include "platform/text.h"

using namespace database;

namespace {
bool IsCastName(std::string_view name) { return text::AsciiSameText(name, kCastWordName); }
}  // namespace

bool TScriptWord::IsEnabled() const noexcept {
  return Group && Group->Enabled() && Group->Book && Group->Book->Enabled();
}

// It must point at an element, not at the end of the list; null means it is the last one.
TParserResultRec* TPostfixCursor::Next() const {
  auto next = std::next(It);
  return next == List->end() ? nullptr : *next;
}

// ---- TScriptWords --------------------------------------------------------------

TScriptWord* TScriptWords::AddWord(const std::string& name, std::unique_ptr<TScriptWord> word) {
  if (!word) word = std::make_unique<TScriptWord>(this);
  word->Group = this;
  word->Name = name;
  word->Description.Word = word.get();
  if (word->Description.Text.empty()) word->Description.Text = name;
  TScriptWord* raw = word.get();
  Items.push_back(std::move(word));
  // The old head has to be read before SetChainHead replaces it, or the older words of this name
  // would be lost.
  raw->NextSameName = Book->ChainHead(name);
  Book->SetChainHead(name, raw);
  if (IsCastName(name) && Book->Script) Book->Script->InvalidateCasts();
  return raw;
}

void TScriptWords::RemoveWord(TScriptWord* word) {
  auto it = std::find_if(Items.begin(), Items.end(), [word](const auto& w) { return w.get() == word; });
  if (it == Items.end()) return;
  TScriptWord* head = Book->ChainHead(word->Name);
  if (head == word) {
    // With no next word this passes null, which drops the name from the table.
    Book->SetChainHead(word->Name, word->NextSameName);
  } else {
    for (TScriptWord* w = head; w; w = w->NextSameName)
      if (w->NextSameName == word) {
        w->NextSameName = word->NextSameName;
        break;
      }
  }
  // Tested before the erase, which destroys the word and its name. The cast chains store raw word
  // pointers, hence the invalidation afterwards.
  const bool isCast = IsCastName(word->Name);
  Items.erase(it);
  if (isCast && Book->Script) Book->Script->InvalidateCasts();
}

void TScriptWords::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  // The conversion table holds only conversions of enabled groups.
  if (Book && Book->Script) Book->Script->InvalidateCasts();
}

// ---- TScriptBook --------------------------------------------------------------------

TScriptBook::TScriptBook(TBasicScript* script) : Words(CaseInsensitiveTraits(), 1021), Script(script) {}

TScriptBook::~TScriptBook() { Words.Clear(); }

TScriptWords* TScriptBook::AddGroup(const std::string& name) {
  Groups.push_back(std::make_unique<TScriptWords>(this, name));
  return Groups.back().get();
}

TScriptWords* TScriptBook::FindGroup(std::string_view name) const {
  for (const auto& g : Groups)
    if (text::AsciiSameText(g->Name, name)) return g.get();
  return nullptr;
}

// Only the returned word is known to be enabled; those behind it in the chain may belong to
// disabled groups.
TScriptWord* TScriptBook::FindFirst(std::string_view name) const {
  if (!enabled_) return nullptr;
  for (TScriptWord* w = ChainHead(name); w; w = w->NextSameName)
    if (w->Group->Enabled()) return w;
  return nullptr;
}

// Ignores the enabled flags, so words can be linked and unlinked while a book is off.
TScriptWord* TScriptBook::ChainHead(std::string_view name) const {
  return static_cast<TScriptWord*>(Words.GetData(name));
}

void TScriptBook::SetChainHead(std::string_view name, TScriptWord* word) {
  if (word)
    Words.SetData(name, word);
  else if (Words.Exists(name))
    Words.Remove(name);
}

void TScriptBook::SetEnabled(bool value) {
  if (enabled_ == value) return;
  enabled_ = value;
  if (Script) Script->InvalidateCasts();
}

// ---- chain order -------------------------------------------------------------------------

namespace database {

// A list that is a prefix of another sorts first: {1} comes before {1, 2}.
bool ArgTypesLess(const TRTTypeArray& a, const TRTTypeArray& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

// Expects the rest of the chain to be sorted already. Adding {3} to {2}, {5} starts as {3}, {2},
// {5}; {2} becomes the head, the walk stops there because {5} is not less than {3}, and the result
// is {2}, {3}, {5}. Among equal lists the newest word stays in front.
void SortIntoChain(TScriptWord* word) {
  TScriptBook* book = word->Group->Book;
  // Find the link that points at the word (it was just put at the front).
  TScriptWord* head = book->ChainHead(word->Name);
  if (head != word) return;
  TScriptWord* next = word->NextSameName;
  if (!next || !ArgTypesLess(next->ArgTypes, word->ArgTypes)) return;
  // Unlink, walk to the last word whose argument list sorts before ours, and
  // insert behind it.
  book->SetChainHead(word->Name, next);
  TScriptWord* prev = next;
  while (prev->NextSameName && ArgTypesLess(prev->NextSameName->ArgTypes, word->ArgTypes)) prev = prev->NextSameName;
  word->NextSameName = prev->NextSameName;
  prev->NextSameName = word;
}

}  // namespace database
