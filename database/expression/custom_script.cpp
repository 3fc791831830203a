/*
 * Compiles script text into a tree of typed nodes. The base parser fills the result list,
 * ToPostfix puts it in postfix order, and Compile walks that order with a stack of finished nodes
 * until one root is left in lastNode_, from where TakeResult moves it out. While the text is read,
 * names are looked up in the extra books before the script's own book. Changes to the list of
 * extra books are followed by InvalidateCasts, because ConversionBooks hands out the same list.
 */
#include "database/expression/custom_script.h"

#include <algorithm>

#include "database/expression/arithmetic_vocabulary.h"
#include "database/expression/expression_variables.h"
#include "platform/text.h"

using namespace database;

namespace {

// The node of a value token, by its type; null for types that build none.
std::unique_ptr<TvNode> ValueNode(const TValue& v) {
  // The variable cases pass on the address instead of a value, so the type tag must match what the
  // address points to: rtINTEGER + rtVariable needs a std::int32_t there, and the date variable
  // shares the double node.
  switch (v.ResultType) {
    case rtTOKEN:
    case rtPCHAR:
      return TvString::CreateConst(v.Text);
    case rtINTEGER:
      return TvInt::CreateConst(v.I);
    case rtDOUBLE:
      return TvDouble::CreateConst(v.D);
    case rtBOOLEAN:
      return TvBool::CreateConst(v.B);
    case rtDATETIME:
      return TvDateTime::CreateConst(v.D);
    case rtINT64:
      return TvInt64::CreateConst(v.I64);
    case rtNULLVAR:
      return TvVariant::CreateConst(Variant::Null());
    case rtINTEGER + rtVariable:
      return TiVar::CreateVar(static_cast<const std::int32_t*>(v.Address));
    case rtDOUBLE + rtVariable:
    case rtDATETIME + rtVariable:
      return TdVar::CreateVar(static_cast<const double*>(v.Address));
    case rtPCHAR + rtVariable:
      return TsVar::CreateVar(static_cast<const std::string*>(v.Address));
    default:
      return nullptr;
  }
}

}  // namespace

TCustomScript::TCustomScript() {
  systemArithmetic_ = Book().AddGroup("SYSTEM_ARITHMETIC");
  RegisterSystemArithmetic(*this, systemArithmetic_);
}

TCustomScript::~TCustomScript() = default;

TScriptWord* TCustomScript::ResolveWord(const std::string& name) {
  // The list is sorted by name, so precedence follows the name and not the order of adding: when
  // books "A" and "B" both hold the word, the one in "B" is found.
  for (auto it = extraBooks_.rbegin(); it != extraBooks_.rend(); ++it) {
    if (!it->second || !it->second->Enabled()) continue;
    if (TScriptWord* w = it->second->FindFirst(name)) return w;
  }
  return TBasicScript::ResolveWord(name);
}

void TCustomScript::MemberHook(const char*& cursor) {
  TParserResultList& results = Results();
  // The last result is the "." itself and the one before it is the word, hence the minimum of two
  // and the index Count() - 2.
  if (results.Count() < 2) return;
  TParserResultRec* before = results[results.Count() - 2];
  TScriptWord* word = before->Value.Word;
  if (!word || !word->MemberResolver) return;
  const char* saved = cursor;
  TTokenParserResult member;
  // NextToken moves the cursor, so each way out without a member puts it back and the token is
  // read again as ordinary text.
  if (!NextToken(cursor, member) || member.Rec.Value.Flags != wkIdentifier) {
    cursor = saved;
    return;
  }
  TScriptWord* resolved = word->MemberResolver(*word, member.Rec.Value.Text);
  if (!resolved) {
    cursor = saved;  // the member stays for the parser
    return;
  }
  // The word's entry takes over the member's description and the "." is dropped, so the list for
  // "x.y" shrinks from x and "." to a single entry. The cursor stays behind y, which is therefore
  // not read again.
  before->Value = resolved->Description;
  results.RemoveLast();  // the "."
}

std::uint16_t TCustomScript::Compile(std::string_view text, std::uint16_t requested) {
  Parse(text);
  return Compile(nullptr, requested);
}

std::uint16_t TCustomScript::Compile(TParserResultList* tokens, std::uint16_t requested) {
  // The old root goes first, so a compile that throws leaves no tree of an earlier text behind.
  lastNode_.reset();
  TPostfixList postfix;
  const std::uint16_t type = ToPostfix(tokens, requested, postfix);
  TvNodeList nodes;
  for (TPostfixCursor cursor{&postfix, postfix.begin()}; cursor.It != postfix.end(); cursor.Advance()) {
    const TValue& v = (*cursor.It)->Value;
    TScriptWord* word = v.Word;
    // Custom words are tested before the bracket and operator flags and work on the node stack
    // themselves.
    if (auto* custom = dynamic_cast<TCustomScriptWord*>(word)) {
      custom->BuildNode(*this, cursor, nodes);
      continue;
    }
    if (v.Flags & wkBracket) continue;
    if (word && (word->Kind() & wkOperator)) {
      if (!word->NodeClass) continue;  // the argument's node stands for the result
      // An operator takes as many nodes as it has non-zero argument types, from the top of the
      // stack and in their written order. For "a + b * c" the stack holds a, b, c; "*" replaces b
      // and c by one node, then "+" takes a and that node.
      const auto k = static_cast<std::size_t>(
          std::count_if(word->ArgTypes.begin(), word->ArgTypes.end(), [](std::uint16_t t) { return t != 0; }));
      if (nodes.size() < k) throw EParserException("Value expected");
      TvNodeList children(std::make_move_iterator(nodes.end() - static_cast<std::ptrdiff_t>(k)),
                          std::make_move_iterator(nodes.end()));
      // Removes the k emptied pointers that the move left at the end of the stack.
      nodes.resize(nodes.size() - k);
      nodes.push_back(CreateWithChildren(word->NodeClass, std::move(children)));
      // Checked after each operator, so a long chain is refused at the first node of height 4001
      // and not after the whole tree has been built.
      if (nodes.back()->Height > kMaxExpressionDepth) throw EParserException("expression nested too deeply");
      continue;
    }
    if (auto node = ValueNode(v)) nodes.push_back(std::move(node));
  }
  // Too few and too many values both end here: no node at all, or two values that no operator
  // joined.
  if (nodes.size() != 1) throw EParserException("Value expected");
  lastNode_ = std::move(nodes.back());
  return type;
}

void TCustomScript::AddExtraBook(const std::string& name, TScriptBook* book) {
  // The insertion keeps the order, ignoring case, that ResolveWord relies on for its precedence.
  auto it = std::lower_bound(extraBooks_.begin(), extraBooks_.end(), name, [](const auto& entry, const std::string& n) {
    return text::AsciiCompareText(entry.first, n) < 0;
  });
  if (it != extraBooks_.end() && text::AsciiSameText(it->first, name)) return;
  extraBooks_.insert(it, {name, book});
  InvalidateCasts();
}

void TCustomScript::SetExtraBook(const std::string& name, TScriptBook* book) {
  for (auto& entry : extraBooks_)
    if (text::AsciiSameText(entry.first, name)) {
      // The entry keeps its place and spelling. A null book leaves the name in the list, but
      // ResolveWord and ConversionBooks then pass over it.
      entry.second = book;
      InvalidateCasts();
      return;
    }
  AddExtraBook(name, book);
}

TScriptBook* TCustomScript::ExtraBook(const std::string& name) const {
  for (const auto& entry : extraBooks_)
    if (text::AsciiSameText(entry.first, name)) return entry.second;
  return nullptr;
}

TScriptWord* TCustomScript::AddObjectVar(const std::string& name, TScriptWords* group, TvNodeClass nodeClass,
                                         std::uint16_t type, void* object) {
  return group->AddWord(name, std::make_unique<TObjectVarWord>(group, nodeClass ? nodeClass : &TvObjectNode::ClassInfo,
                                                              type, object));
}

std::vector<TScriptBook*> TCustomScript::ConversionBooks() {
  // The script's own book comes first, then the extra books in name order. Unlike ResolveWord,
  // this does not ask whether a book is enabled.
  std::vector<TScriptBook*> books{&Book()};
  for (const auto& entry : extraBooks_)
    if (entry.second) books.push_back(entry.second);
  return books;
}
