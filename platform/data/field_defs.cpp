#include "platform/data/field_defs.h"

#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/text.h"

TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataSet, const std::string& fieldName) const {
  const std::string name = fieldName.empty() ? name_ : fieldName;
  data::FieldFactory factory = dataSet ? dataSet->GetFieldClass(dataType_) : data::DefaultFieldClass(dataType_);
  if (dataType_ == ftUnknown || !factory) DatabaseErrorFmt(data::msg::UnknownFieldType, {name}, dataSet);
  TField* field = factory(owner);
  try {
    // Sizes only matter for types that carry one (strings, blobs).
    if (dataType_ == ftString || dataType_ == ftFixedChar || dataType_ == ftWideString ||
        field->IsBlob())
      field->SetSize(size_);
    field->SetFieldName(name);
    field->SetRequired(required_);
    if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
    if (readOnly_) field->SetReadOnly(true);
    if (precision_ > 0)
      if (auto* f = dynamic_cast<TFloatField*>(field)) f->SetPrecision(precision_);
    if (dataSet && dataSet->State() == dsOpening)
      dataSet->AddField(field);  // default fields made while the data set opens
    else
      field->SetDataSet(dataSet);
  } catch (...) {
    field->Free();
    throw;
  }
  return field;
}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(data::msg::DuplicateFieldName, {name}, dataSet_);
  items_.push_back(std::make_unique<TFieldDef>(name, type, size, required, Count() + 1));
  updated_ = false;
  return *items_.back();
}

void TFieldDefs::Clear() {
  items_.clear();
  updated_ = false;
}

TFieldDef& TFieldDefs::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError(data::msg::FieldIndexError, dataSet_);
  return *items_[static_cast<std::size_t>(index)];
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (text::AnsiSameText(items_[static_cast<std::size_t>(i)]->Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : items_[static_cast<std::size_t>(i)].get();
}

void TFieldDefs::Update() {
  if (updated_ || !dataSet_) return;
  dataSet_->InitFieldDefs();
}
