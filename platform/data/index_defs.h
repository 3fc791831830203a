#pragma once
// Index definitions: the orders a data set offers, as a collection so that
// a data set that keeps its definitions (StoreDefs) streams them with the
// component. A data set fills them in UpdateIndexDefs.

#include <string>
#include <string_view>

#include "platform/component/collection.h"
#include "platform/data/db.h"

class TDataSet;

enum TIndexOption { ixPrimary, ixUnique, ixDescending, ixCaseInsensitive, ixExpression, ixNonMaintained };
using TIndexOptions = TEnumSet<TIndexOption>;

namespace data {
const TEnumInfo& IndexOptionInfo();
}

class TIndexDefs;

class TIndexDef : public TCollectionItem {
  TV_CLASS(TIndexDef)
public:
  TIndexDef() = default;

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name);
  // The key fields, ";"-separated.
  const std::string& Fields() const { return fields_; }
  void SetFields(const std::string& fields);
  // Those key fields that sort descending, ";"-separated.
  const std::string& DescFields() const { return descFields_; }
  void SetDescFields(const std::string& fields);
  TIndexOptions Options() const { return options_; }
  void SetOptions(TIndexOptions options);
  // True when field (ignoring case) is one of the descending fields, or
  // every field is descending (ixDescending).
  bool IsDescending(std::string_view field) const;

  std::string GetDisplayName() const override { return name_.empty() ? ClassName() : name_; }
  void Assign(const TPersistent* source) override;

private:
  std::string name_;
  std::string fields_;
  std::string descFields_;
  TIndexOptions options_;
};

class TIndexDefs : public TCollection {
  TV_CLASS(TIndexDefs)
public:
  explicit TIndexDefs(TDataSet* dataSet);

  TDataSet* DataSet() const { return dataSet_; }
  TIndexDef* Items(int index) const { return static_cast<TIndexDef*>(TCollection::Items(index)); }
  TIndexDef* AddIndexDef() { return static_cast<TIndexDef*>(Add()); }
  // A new definition with the given values; a duplicate name raises.
  TIndexDef& Add(const std::string& name, const std::string& fields, TIndexOptions options = {},
                 const std::string& descFields = {});
  using TCollection::Add;
  int IndexOf(std::string_view name) const;     // ignoring case; -1 when missing
  TIndexDef* Find(std::string_view name) const;  // nullptr when missing
  // The first definition whose leading key fields are exactly fields
  // (";"-separated, ignoring case); nullptr when none.
  TIndexDef* FindIndexForFields(std::string_view fields) const;

  // Asks the data set for its current definitions unless they are up to date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool value) { updated_ = value; }

protected:
  void Update(TCollectionItem* item) override;

private:
  TDataSet* dataSet_;
  bool updated_ = false;
  bool updating_ = false;
};
