/*
 * Keeps the list of a data set's indexes and answers which of them can serve a given set of
 * fields. Update has the data set fill the list, with updating_ set meanwhile so that the fill
 * neither starts itself again nor counts as an outside change. Add and the property setters change
 * single definitions, and a change from outside clears updated_, which makes the next Update ask
 * the data set again.
 */
#include "platform/data/index_defs.h"

#include <vector>

#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"
#include "platform/text.h"

const TEnumInfo& data::IndexOptionInfo() {
  static const TEnumInfo info{"TIndexOption", {"ixPrimary", "ixUnique", "ixDescending", "ixCaseInsensitive",
                                               "ixExpression", "ixNonMaintained"}};
  return info;
}

// ---------------------------------------------------------------- TIndexDef

const TClassInfo& TIndexDef::StaticClass() {
  // The default of 0 for Options is the empty set, an index without any option.
  static const TClassInfo info =
      component::ClassBuilder<TIndexDef>("TIndexDef", &TCollectionItem::StaticClass())
          .Creatable()
          .Str("Name", &TIndexDef::Name, &TIndexDef::SetName)
          .Str("DescFields", &TIndexDef::DescFields, &TIndexDef::SetDescFields)
          .Str("Fields", &TIndexDef::Fields, &TIndexDef::SetFields)
          .Set("Options", &TIndexDef::Options, &TIndexDef::SetOptions, data::IndexOptionInfo(), 0)
          .Build();
  return info;
}

void TIndexDef::SetName(const std::string& name) {
  // Setting an unchanged value returns before Changed, so it does not mark the list as out of
  // date. This also lets Add pass an empty name to a new, still unnamed definition without a
  // duplicate check.
  if (name == name_) return;
  if (auto* defs = dynamic_cast<TIndexDefs*>(Collection())) {
    const TIndexDef* other = defs->Find(name);
    // Finding itself is allowed, since the search ignores case: "byname" can be renamed to
    // "ByName".
    if (other && other != this) DatabaseErrorFmt("Doppelter Indexname '%s'", {name}, defs->DataSet());
  }
  name_ = name;
  Changed();
}

void TIndexDef::SetFields(const std::string& fields) {
  if (fields == fields_) return;
  fields_ = fields;
  Changed();
}

void TIndexDef::SetDescFields(const std::string& fields) {
  if (fields == descFields_) return;
  descFields_ = fields;
  Changed();
}

void TIndexDef::SetOptions(TIndexOptions options) {
  if (options == options_) return;
  options_ = options;
  Changed();
}

// ixDescending turns the whole index around, whatever the field; otherwise only the fields listed
// in DescFields run downwards.
bool TIndexDef::IsDescending(std::string_view field) const {
  if (options_.Contains(ixDescending)) return true;
  for (const std::string& name : SplitFieldNames(descFields_))
    if (text::AnsiSameText(name, field)) return true;
  return false;
}

void TIndexDef::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TIndexDef*>(source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  name_ = other->name_;
  fields_ = other->fields_;
  descFields_ = other->descFields_;
  options_ = other->options_;
  Changed();
}

// ---------------------------------------------------------------- TIndexDefs

const TClassInfo& TIndexDefs::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TIndexDefs>("TIndexDefs", &TCollection::StaticClass()).Build();
  return info;
}

TIndexDefs::TIndexDefs(TDataSet* dataSet) : TCollection(TIndexDef::StaticClass(), dataSet), dataSet_(dataSet) {}

TIndexDef& TIndexDefs::Add(const std::string& name, const std::string& fields, TIndexOptions options,
                           const std::string& descFields) {
  // Only named indexes must be unique; several definitions may have an empty name.
  if (!name.empty() && IndexOf(name) >= 0) DatabaseErrorFmt("Doppelter Indexname '%s'", {name}, dataSet_);
  BeginUpdate();
  TIndexDef* def = nullptr;
  try {
    def = AddIndexDef();
    def->SetName(name);
    def->SetFields(fields);
    def->SetDescFields(descFields);
    def->SetOptions(options);
  } catch (...) {
    // EndUpdate has to match BeginUpdate on the error path too, or the collection would stay in
    // its update state.
    EndUpdate();
    throw;
  }
  EndUpdate();
  return *def;
}

int TIndexDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (text::AnsiSameText(Items(i)->Name(), name)) return i;
  return -1;
}

TIndexDef* TIndexDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : Items(i);
}

// Returns the first index whose leading keys are the wanted fields in the same order, ignoring
// case. An index on A, B, C serves A or A, B, but not B, A or B alone. An empty field list gives
// null.
TIndexDef* TIndexDefs::FindIndexForFields(std::string_view fields) const {
  const std::vector<std::string> wanted = SplitFieldNames(fields);
  if (wanted.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    const std::vector<std::string> keys = SplitFieldNames(Items(i)->Fields());
    // An index with fewer keys than wanted cannot match, and skipping it keeps keys[k] below
    // within bounds.
    if (keys.size() < wanted.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < wanted.size() && match; ++k) match = text::AnsiSameText(keys[k], wanted[k]);
    if (match) return Items(i);
  }
  return nullptr;
}

void TIndexDefs::Update() {
  // The updating_ test stops a nested call when the data set asks for its indexes while filling
  // them.
  if (updated_ || !dataSet_ || updating_) return;
  updating_ = true;
  // The destructor resets updating_ even if UpdateIndexDefs throws; updated_ then stays false and
  // a later call tries again.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{updating_};
  dataSet_->UpdateIndexDefs();
  updated_ = true;
}

void TIndexDefs::Update(TCollectionItem*) {
  // A change made from outside (a stream, the designer) makes the list one
  // the data set has not confirmed yet; the data set's own fill does not.
  if (!updating_) updated_ = false;
}
