// Class information and behaviour of the stand-ins for the database
// engine's components.

#include "designer/data/legacy_datasets.h"

#include "platform/component/class_builder.h"
#include "platform/data/db.h"
#include "platform/text.h"

// The class information is built once, on the first call, and shared afterwards. The accessors
// copy plain fields, so setting Value does not change Bound; the two are stored independently.
const TClassInfo& TParam::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TParam>("TParam", &TCollectionItem::StaticClass())
                                     .Creatable()
                                     .Str("Name", [](const TParam& p) { return p.Name; },
                                          [](TParam& p, const std::string& v) { p.Name = v; })
                                     .Str("Value", [](const TParam& p) { return p.Value; },
                                          [](TParam& p, const std::string& v) { p.Value = v; })
                                     .Bool("Bound", [](const TParam& p) { return p.Bound; },
                                           [](TParam& p, bool v) { p.Bound = v; }, false)
                                     .Build();
  return info;
}

// The base is not marked Creatable, unlike TTable and TQuery. They name this information as their
// parent, so DatabaseName is declared here once for both.
const TClassInfo& TBDEDataSet::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBDEDataSet>("TBDEDataSet", &TListDataSet::StaticClass())
          .Str("DatabaseName", [](const TBDEDataSet& d) { return d.DatabaseName; },
               [](TBDEDataSet& d, const std::string& v) { d.DatabaseName = v; })
          .Build();
  return info;
}

// Because the override sits in the common base, TTable, TQuery and the classes derived from TQuery
// fail to open in the same way without an override of their own. The message is converted from
// UTF-8 to code page 1252 before it is raised.
void TBDEDataSet::InternalOpen() {
  // Linux has no such engine: the data set stays closed, like any data set
  // whose database cannot be reached.
  DatabaseError(
      text::Utf8ToCp1252("Die Datenbank-Engine (IDAPI32.DLL) ist unter Linux nicht verfügbar"), this);
}

// The three settings are stored as read, without checks against each other: setting IndexName does
// not clear IndexFieldNames, so a definition holding both keeps both.
const TClassInfo& TTable::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TTable>("TTable", &TBDEDataSet::StaticClass())
          .Creatable()
          .Str("TableName", [](const TTable& t) { return t.TableName; },
               [](TTable& t, const std::string& v) { t.TableName = v; })
          .Str("IndexName", [](const TTable& t) { return t.IndexName; },
               [](TTable& t, const std::string& v) { t.IndexName = v; })
          .Str("IndexFieldNames", [](const TTable& t) { return t.IndexFieldNames; },
               [](TTable& t, const std::string& v) { t.IndexFieldNames = v; })
          .Build();
  return info;
}

// The collection is created with TParam as its item class, which is what makes the static_cast in
// FindParam valid.
TQuery::TQuery(TComponent* owner)
    : TBDEDataSet(owner), params_(std::make_unique<TCollection>(TParam::StaticClass(), this)) {}

TQuery::~TQuery() = default;

// The search runs in collection order, so the first of two parameters with the same name is found.
// The pointer belongs to the collection and must not be deleted by the caller.
TParam* TQuery::FindParam(std::string_view name) const {
  for (int i = 0; i < params_->Count(); ++i) {
    auto* param = static_cast<TParam*>(params_->Items(i));
    if (text::AsciiSameText(param->Name, name)) return param;
  }
  return nullptr;
}

// The SQL getter receives a const query but has to hand out a changeable list, hence the
// const_cast. The setter copies the lines into the query's own list. Params has no setter, so the
// query keeps the collection it made in its constructor.
const TClassInfo& TQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TQuery>("TQuery", &TBDEDataSet::StaticClass())
          .Creatable()
          .Object<TStrings>("SQL", [](const TQuery& q) { return &const_cast<TQuery&>(q).sql_; },
                            [](TQuery& q, TStrings* v) { q.SetSQL(v); })
          .Object<TCollection>("Params", [](const TQuery& q) { return q.params_.get(); }, nullptr)
          .Build();
  return info;
}

// OriginalSQL is kept beside the inherited SQL, and assigning one leaves the other unchanged.
const TClassInfo& TBRDWQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRDWQuery>("TBRDWQuery", &TQuery::StaticClass())
          .Creatable()
          .Object<TStrings>("OriginalSQL",
                            [](const TBRDWQuery& q) { return &const_cast<TBRDWQuery&>(q).originalSql_; },
                            [](TBRDWQuery& q, TStrings* v) { q.SetOriginalSQL(v); })
          .Build();
  return info;
}

// The class adds no properties; it exists so that its own class name can be created and keeps
// everything TQuery stores.
const TClassInfo& TWizQuery::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TWizQuery>("TWizQuery", &TQuery::StaticClass()).Creatable().Build();
  return info;
}

// Only the class name is new here; the declared properties are those inherited from TWinControl.
const TClassInfo& TBRRichEdit::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TBRRichEdit>("TBRRichEdit", &TWinControl::StaticClass()).Creatable().Build();
  return info;
}
