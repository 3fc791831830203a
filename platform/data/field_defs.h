#pragma once
// Field definitions: the columns a data set offers before fields exist. A
// collection, so that a data set that keeps its definitions (StoreDefs)
// streams them with the component.

#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/collection.h"
#include "platform/data/db.h"

class TDataSet;
class TField;
class TComponent;

namespace data {
// "ftUnknown", "ftString", ... in ordinal order (streamed DataType values).
const TEnumInfo& FieldTypeInfo();
}

class TFieldDef : public TCollectionItem {
  TV_CLASS(TFieldDef)
public:
  TFieldDef() = default;
  TFieldDef(std::string name, TFieldType type, int size, bool required, int fieldNo)
      : name_(std::move(name)), dataType_(type), size_(size), required_(required), fieldNo_(fieldNo) {}

  const std::string& Name() const { return name_; }
  void SetName(const std::string& name) { name_ = name; Changed(); }
  TFieldType DataType() const { return dataType_; }
  void SetDataType(TFieldType type) { dataType_ = type; Changed(); }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; Changed(); }
  bool Required() const { return required_; }
  void SetRequired(bool r) { required_ = r; Changed(); }
  // The column number: as given when added, else the position plus one.
  int FieldNo() const { return fieldNo_ > 0 ? fieldNo_ : Index() + 1; }
  int Precision() const { return precision_; }
  void SetPrecision(int p) { precision_ = p; Changed(); }
  // A hidden definition gets no default field unless the data set shows hidden ones.
  bool Hidden() const { return hidden_; }
  void SetHidden(bool h) { hidden_ = h; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r) { readOnly_ = r; }
  // A column the data set computes and stores itself (the field kind of a
  // default field made from it is fkInternalCalc).
  bool InternalCalcField() const { return internalCalcField_; }
  void SetInternalCalcField(bool v) { internalCalcField_ = v; Changed(); }

  // Creates the field of this definition's type for dataSet, owned by owner.
  // EDatabaseError for a type without a field class.
  TField* CreateField(TComponent* owner, TDataSet* dataSet, const std::string& fieldName = {}) const;

  std::string GetDisplayName() const override { return name_.empty() ? ClassName() : name_; }
  void Assign(const TPersistent* source) override;

private:
  friend class TFieldDefs;
  std::string name_;
  TFieldType dataType_ = ftUnknown;
  int size_ = 0;
  bool required_ = false;
  int fieldNo_ = 0;
  int precision_ = 0;
  bool hidden_ = false;
  bool readOnly_ = false;
  bool internalCalcField_ = false;
};

class TFieldDefs : public TCollection {
  TV_CLASS(TFieldDefs)
public:
  explicit TFieldDefs(TDataSet* dataSet);

  // Adds a definition with the next field number; a duplicate name raises.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  using TCollection::Add;
  TFieldDef& operator[](int index) const;  // EDatabaseError outside the range
  TFieldDef& Items(int index) const { return (*this)[index]; }
  int IndexOf(std::string_view name) const;  // case-insensitive, -1 when missing
  TFieldDef* Find(std::string_view name) const;  // null when missing
  // Reads the definitions from the data set unless they are up to date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }
  bool HiddenFields() const { return hiddenFields_; }
  void SetHiddenFields(bool v) { hiddenFields_ = v; }
  TDataSet* DataSet() const { return dataSet_; }

  // Iteration yields TFieldDef pointers.
  class Iterator {
  public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = TFieldDef*;
    using difference_type = std::ptrdiff_t;
    using pointer = TFieldDef* const*;
    using reference = TFieldDef*;
    Iterator(const TFieldDefs* defs, int index) : defs_(defs), index_(index) {}
    TFieldDef* operator*() const { return &(*defs_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator old = *this;
      ++index_;
      return old;
    }
    bool operator==(const Iterator& o) const { return index_ == o.index_ && defs_ == o.defs_; }

  private:
    const TFieldDefs* defs_;
    int index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, Count()); }

protected:
  std::unique_ptr<TCollectionItem> CreateItem() override { return std::make_unique<TFieldDef>(); }
  void Update(TCollectionItem* item) override;

private:
  TDataSet* dataSet_;
  bool updated_ = false;
  bool hiddenFields_ = false;
};
