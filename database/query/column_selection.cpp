/*
 * Compiles the column texts of a query into expressions, each with a name, a parser type and the
 * field class for its results. A text passes from the column's constructor to Compile, which sets
 * the expression only after type and field class have both been accepted; the selection then keeps
 * just the columns that have one. "*" skips the parser and takes the fields of the item class
 * directly. Adding columns marks the name tables as stale, and EnsureNames rebuilds them before a
 * lookup.
 */
#include "database/query/column_selection.h"

#include <algorithm>

#include "database/query/field_filter_nodes.h"
#include "database/query/query_script.h"
#include "database/table/field_types.h"
#include "database/table/item_class.h"
#include "platform/text.h"

using namespace database;

TGdfField* database::FieldOfNode(TvNode* node) {
  if (!node || !node->InheritsFrom(&TndField::ClassInfo)) return nullptr;
  // Lookup nodes such as TfByName know their field only after evaluation; nodes from
  // CreateForField are ready at once.
  if (!node->ValueReady) node->Evaluate();
  return static_cast<TndField*>(node)->Field();
}

namespace {
// Words are separated by space and control characters.
std::vector<std::pair<std::size_t, std::size_t>> Words(const std::string& text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && static_cast<unsigned char>(text[i]) <= 32) ++i;
    const std::size_t start = i;
    while (i < text.size() && static_cast<unsigned char>(text[i]) > 32) ++i;
    // Trailing blanks leave start at the end of the text, so the test keeps an empty word out. "a
    // AS b" gives the offset and length pairs (0,1), (2,2) and (5,1).
    if (i > start) out.emplace_back(start, i - start);
  }
  return out;
}
}  // namespace

// ---- TGdfColumn ----

TGdfColumn::TGdfColumn(const std::string& text, const std::string& defaultName, TGdfItemClass* itemClass)
    : itemClass_(itemClass) {
  const auto words = Words(text);
  if (words.empty()) return;
  // Only the last but one word can be the AS, so "Price AS Cost" is split, while the two words "AS
  // Cost" are compiled whole.
  if (words.size() >= 3) {
    const auto& as = words[words.size() - 2];
    if (text::AsciiSameText(std::string_view(text).substr(as.first, as.second), "AS")) {
      Name = text.substr(words.back().first, words.back().second);
      // No default name is needed, because Compile keeps a Name that is already set.
      Compile(text.substr(0, as.first), std::string());
      if (!expression_) Name.clear();
      return;
    }
  }
  Compile(text, defaultName);
}

TGdfColumn::~TGdfColumn() = default;

// The node must outlive the column. Name, ResultType and FieldClass stay as they were.
void TGdfColumn::SetSharedExpression(TvNode* node) {
  owned_.reset();
  expression_ = node;
  shared_ = node != nullptr;
}

// The second row of identifiers is the first one plus 64.
bool TGdfColumn::UsableType(std::uint16_t t) {
  switch (t) {
    case 2: case 3: case 4: case 6: case 7: case 15:
    case 66: case 67: case 68: case 70: case 71: case 79:
      return true;
    default:
      return false;
  }
}

std::string TGdfColumn::FieldClassFor(const TvNode& node, std::uint16_t resultType) {
  switch (node.Value.Kind) {
    case nkInteger:
      return "TGdfIntegerField";
    case nkBoolean:
      return "TGdfBooleanField";
    case nkChar:
    case nkString:
      return "TGdfCharField";
    case nkObject:
      if (node.InheritsFrom(&TndField::ClassInfo)) {
        // The cast drops const because FieldOfNode may have to evaluate the node.
        if (TGdfField* f = FieldOfNode(const_cast<TvNode*>(&node))) return f->ClassName();
      }
      return std::string();
    case nkDouble:
    case nkExtended:
    case nkCurrency:
      // Date-times have the same value kinds as plain numbers, so only the node class or the
      // result type tells them apart.
      if (node.InheritsFrom(&TvDateTime::ClassInfo) || resultType == 7 || resultType == 71) return "TGdfDateTimeField";
      return "TGdfFloatField";
    case nkObjectID:
      return "TGdfObjectIDField";
    case nkItemAddress:
      return "TGdfReferenceField";
    default:
      return std::string();
  }
}

void TGdfColumn::Compile(const std::string& expressionText, const std::string& defaultName) {
  std::uint16_t type = 0;
  std::unique_ptr<TvNode> node = CompileQuery(itemClass_, expressionText, rtNULL, &type);
  // Stored before the checks, so a rejected column still shows the type the parser found.
  ResultType = type;
  if (!node || !UsableType(type)) return;
  FieldClass = FieldClassFor(*node, type);
  if (FieldClass.empty()) return;
  if (Name.empty()) {
    // The exact class is compared, not InheritsFrom: a node of a derived class such as TfByName
    // gets the default name.
    TGdfField* f = node->ClassType() == &TndField::ClassInfo ? FieldOfNode(node.get()) : nullptr;
    Name = f ? f->ObjectName() : defaultName;
  }
  owned_ = std::move(node);
  expression_ = owned_.get();
}

void TGdfColumn::SetField(TGdfField* field) {
  owned_ = TndField::CreateForField(field);
  expression_ = owned_.get();
  shared_ = false;
  Name = field->ObjectName();
  ResultType = static_cast<std::uint16_t>(field->TypeId());
  FieldClass = field->ClassName();
}

// ---- TGdfColumnSelection ----

TGdfColumnSelection::TGdfColumnSelection(TGdfItemClass* itemClass, int highIndex,
                                         const std::vector<std::string>& names)
    : itemClass_(itemClass) {
  if (highIndex >= 0) SetClass(itemClass, names, highIndex);
}

void TGdfColumnSelection::SetClass(TGdfItemClass* itemClass, const std::vector<std::string>& names, int highIndex) {
  itemClass_ = itemClass;
  AddColumns(names, highIndex);
}

void TGdfColumnSelection::AddColumns(const std::vector<std::string>& names, int highIndex) {
  namesBuilt_ = false;
  if (highIndex == 0 && !names.empty() && text::Trim(names[0]) == "*") {
    if (!itemClass_) return;
    std::vector<TGdfField*> fields;
    for (int i = 0; i < itemClass_->FieldCount(); ++i)
      if (TGdfField* f = itemClass_->Field(i)) fields.push_back(f);
    // Fields with equal FieldIndex keep the order in which the class lists them.
    std::stable_sort(fields.begin(), fields.end(),
                     [](TGdfField* a, TGdfField* b) { return a->FieldIndex() < b->FieldIndex(); });
    for (TGdfField* f : fields) {
      auto c = std::make_unique<TGdfColumn>();
      c->SetField(f);
      columns_.push_back(std::move(c));
    }
    return;
  }
  // The columns share one binding of the class's words instead of binding
  // them again for each column.
  TGScript& script = GlobalScript();
  // Held for the whole loop, since KeepBound and the bound words belong to the shared script.
  std::lock_guard guard(script.Lock());
  struct TBindingScope {
    TGScript& script;
    bool saved;
    // Runs even when a column's compilation throws. The scope is declared after the guard, so it
    // is destroyed first and the words are unbound while the lock is still held.
    ~TBindingScope() {
      script.KeepBound = saved;
      script.Unbind();
    }
  } binding{script, script.KeepBound};
  script.KeepBound = true;
  for (int i = 0; i <= highIndex && i < static_cast<int>(names.size()); ++i) {
    auto c = std::make_unique<TGdfColumn>(names[static_cast<std::size_t>(i)], "_Field", itemClass_);
    // A text without a usable expression is dropped, so later columns can have a lower index than
    // their text.
    if (c->Expression()) columns_.push_back(std::move(c));
  }
}

void TGdfColumnSelection::EnsureNames() {
  if (!namesBuilt_) BuildNames();
}

void TGdfColumnSelection::BuildNames() {
  names_.clear();
  sorted_.clear();
  auto less = [](const std::pair<std::string, int>& a, const std::string& b) {
    return text::AsciiCompareText(a.first, b) < 0;
  };
  for (int i = 0; i < Count(); ++i) {
    std::string name = Column(i)->Name;
    auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name, less);
    if (it != sorted_.end() && text::AsciiSameText(it->first, name)) {
      // The suffix is the column's position counted from 1: columns "Name" and "name" become
      // "Name" and "name_2". The column's own Name is not changed.
      name += "_" + std::to_string(i + 1);
      // The longer name may sort elsewhere, so its place is searched again to keep sorted_ in
      // order.
      it = std::lower_bound(sorted_.begin(), sorted_.end(), name, less);
    }
    sorted_.insert(it, {name, i});
    names_.push_back(name);
  }
  namesBuilt_ = true;
}

int TGdfColumnSelection::IndexOfName(const std::string& name) {
  EnsureNames();
  // The search must use the same case-insensitive order in which BuildNames filled sorted_.
  auto it = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                             [](const std::pair<std::string, int>& a, const std::string& b) {
                               return text::AsciiCompareText(a.first, b) < 0;
                             });
  return it != sorted_.end() && text::AsciiSameText(it->first, name) ? it->second : -1;
}
