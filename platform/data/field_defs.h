#pragma once
// Field definitions: the columns a data set offers before fields exist.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/db.h"

class TDataSet;
class TField;
class TComponent;

class TFieldDef {
public:
  TFieldDef(std::string name, TFieldType type, int size, bool required, int fieldNo)
      : name_(std::move(name)), dataType_(type), size_(size), required_(required), fieldNo_(fieldNo) {}

  const std::string& Name() const { return name_; }
  TFieldType DataType() const { return dataType_; }
  int Size() const { return size_; }
  void SetSize(int size) { size_ = size; }
  bool Required() const { return required_; }
  int FieldNo() const { return fieldNo_; }
  int Precision() const { return precision_; }
  void SetPrecision(int p) { precision_ = p; }
  // A hidden definition gets no default field unless the data set shows hidden ones.
  bool Hidden() const { return hidden_; }
  void SetHidden(bool h) { hidden_ = h; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool r) { readOnly_ = r; }
  // A column the data set computes and stores itself (the field kind of a
  // default field made from it is fkInternalCalc).
  bool InternalCalcField() const { return internalCalcField_; }
  void SetInternalCalcField(bool v) { internalCalcField_ = v; }

  // Creates the field of this definition's type for dataSet, owned by owner.
  // EDatabaseError for a type without a field class.
  TField* CreateField(TComponent* owner, TDataSet* dataSet, const std::string& fieldName = {}) const;

private:
  std::string name_;
  TFieldType dataType_;
  int size_;
  bool required_;
  int fieldNo_;
  int precision_ = 0;
  bool hidden_ = false;
  bool readOnly_ = false;
  bool internalCalcField_ = false;
};

class TFieldDefs {
public:
  explicit TFieldDefs(TDataSet* dataSet) : dataSet_(dataSet) {}

  // Adds a definition with the next field number; a duplicate name raises.
  TFieldDef& Add(const std::string& name, TFieldType type, int size = 0, bool required = false);
  void Clear();
  int Count() const { return static_cast<int>(items_.size()); }
  TFieldDef& operator[](int index) const;
  TFieldDef& Items(int index) const { return (*this)[index]; }
  int IndexOf(std::string_view name) const;  // case-insensitive, -1 when missing
  TFieldDef* Find(std::string_view name) const;  // null when missing
  // Reads the definitions from the data set unless they are up to date.
  void Update();
  bool Updated() const { return updated_; }
  void SetUpdated(bool v) { updated_ = v; }
  bool HiddenFields() const { return hiddenFields_; }
  void SetHiddenFields(bool v) { hiddenFields_ = v; }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  TDataSet* dataSet_;
  std::vector<std::unique_ptr<TFieldDef>> items_;
  bool updated_ = false;
  bool hiddenFields_ = false;
};
