#pragma once
// Components that older report definitions hold and that have no
// counterpart on Linux: the database engine's table and query (their
// settings read back and save again; opening one fails, since the engine
// does not exist here), the designer's two query classes and the old rich
// edit control. They are registered so that such definitions read.

#include <memory>
#include <string>

#include "platform/component/collection.h"
#include "platform/component/control.h"
#include "platform/component/strings.h"
#include "platform/data/list_dataset.h"

// One query parameter; Bound marks a parameter that has its value.
class TParam : public TCollectionItem {
  TV_CLASS(TParam)
public:
  TParam() = default;
  std::string Name;
  std::string Value;
  bool Bound = false;
  std::string GetDisplayName() const override { return Name; }
};

// The database engine's data sets: settings only. Opening raises an
// EDatabaseError that names the missing engine.
class TBDEDataSet : public TListDataSet {
  TV_CLASS(TBDEDataSet)
public:
  using TListDataSet::TListDataSet;
  std::string DatabaseName;

protected:
  void InternalOpen() override;
};

class TTable : public TBDEDataSet {
  TV_CLASS(TTable)
public:
  using TBDEDataSet::TBDEDataSet;
  std::string TableName;
  std::string IndexName;
  std::string IndexFieldNames;
};

class TQuery : public TBDEDataSet {
  TV_CLASS(TQuery)
public:
  explicit TQuery(TComponent* owner);
  ~TQuery() override;
  TStringList& SQL() { return sql_; }
  void SetSQL(const TStrings* lines) { sql_.Assign(lines); }
  TCollection& Params() { return *params_; }
  // The parameter of that name (ignoring case), or null.
  TParam* FindParam(std::string_view name) const;

private:
  TStringList sql_;
  std::unique_ptr<TCollection> params_;
};

// The designer's query: OriginalSQL is the query text before its in-line
// expressions were replaced.
class TBRDWQuery : public TQuery {
  TV_CLASS(TBRDWQuery)
public:
  using TQuery::TQuery;
  TStringList& OriginalSQL() { return originalSql_; }
  void SetOriginalSQL(const TStrings* lines) { originalSql_.Assign(lines); }

private:
  TStringList originalSql_;
};

// The report wizard's query of older definitions.
class TWizQuery : public TQuery {
  TV_CLASS(TWizQuery)
public:
  using TQuery::TQuery;
};

// The rich edit control older report forms may hold; kept as a plain
// windowed control.
class TBRRichEdit : public TWinControl {
  TV_CLASS(TBRRichEdit)
public:
  using TWinControl::TWinControl;
};
