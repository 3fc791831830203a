/*
 * Describes the columns of a data set before its fields exist and turns a definition into a live
 * field. Update asks the data set to read its definitions when the list is not marked as read, Add
 * appends one with the next column number, and CreateField builds the matching field and attaches
 * it to the data set. A change to the list clears updated_, so the next Update reads again. The
 * StaticClass tables name the properties that go into component streams.
 */
#include "platform/data/field_defs.h"

#include "platform/component/class_builder.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/format.h"
#include "platform/text.h"

TField* TFieldDef::CreateField(TComponent* owner, TDataSet* dataSet, const std::string& fieldName) const {
  // An empty fieldName falls back to the definition's own name, which the error below also
  // reports.
  const std::string name = fieldName.empty() ? name_ : fieldName;
  // With a data set, its GetFieldClass picks the class, so a data set can supply its own field
  // classes; without one the default table decides.
  data::FieldFactory factory = dataSet ? dataSet->GetFieldClass(dataType_) : data::DefaultFieldClass(dataType_);
  if (dataType_ == ftUnknown || !factory) DatabaseErrorFmt(data::msg::UnknownFieldType, {name}, dataSet);
  TField* field = factory(owner);
  // From here the new field exists, so a failure in any setter or in attaching it must free it
  // before the exception goes on.
  try {
    // Sizes only matter for types that carry one (strings, blobs).
    if (dataType_ == ftString || dataType_ == ftFixedChar || dataType_ == ftWideString ||
        field->IsBlob())
      field->SetSize(size_);
    field->SetFieldName(name);
    field->SetRequired(required_);
    if (internalCalcField_) field->SetFieldKind(fkInternalCalc);
    if (readOnly_) field->SetReadOnly(true);
    // Precision 0 means not given and leaves the field's own default, 15 for TFloatField. The cast
    // also accepts TCurrencyField, which derives from it.
    if (precision_ > 0)
      if (auto* f = dynamic_cast<TFloatField*>(field)) f->SetPrecision(precision_);
    // SetDataSet works only while the data set is closed, so a field made during opening has to go
    // in through AddField.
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

const TEnumInfo& data::FieldTypeInfo() {
  static const TEnumInfo info{
      "TFieldType",
      {"ftUnknown", "ftString", "ftSmallint", "ftInteger", "ftWord", "ftBoolean", "ftFloat", "ftCurrency", "ftBCD",
       "ftDate", "ftTime", "ftDateTime", "ftBytes", "ftVarBytes", "ftAutoInc", "ftBlob", "ftMemo", "ftGraphic",
       "ftFmtMemo", "ftParadoxOle", "ftDBaseOle", "ftTypedBinary", "ftCursor", "ftFixedChar", "ftWideString",
       "ftLargeint", "ftADT", "ftArray", "ftReference", "ftDataSet", "ftOraBlob", "ftOraClob", "ftVariant",
       "ftInterface", "ftIDispatch", "ftGuid"}};
  return info;
}

// Hidden, ReadOnly and the field number are not listed and so are not streamed. The defaults given
// here match the member initialisers and must stay in step with them.
const TClassInfo& TFieldDef::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TFieldDef>("TFieldDef", &TCollectionItem::StaticClass())
          .Creatable()
          .Str("Name", &TFieldDef::Name, &TFieldDef::SetName)
          .Enum("DataType", &TFieldDef::DataType, &TFieldDef::SetDataType, data::FieldTypeInfo(), ftUnknown)
          .Bool("InternalCalcField", &TFieldDef::InternalCalcField, &TFieldDef::SetInternalCalcField, false)
          .Int("Precision", &TFieldDef::Precision, &TFieldDef::SetPrecision, 0)
          .Bool("Required", &TFieldDef::Required, &TFieldDef::SetRequired, false)
          .Int("Size", &TFieldDef::Size, &TFieldDef::SetSize, 0)
          .Build();
  return info;
}

void TFieldDef::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TFieldDef*>(source);
  if (!other) {
    TCollectionItem::Assign(source);
    return;
  }
  // fieldNo_ is not copied: the target keeps its own column number. Writing the members directly
  // leaves a single Changed call at the end.
  name_ = other->name_;
  dataType_ = other->dataType_;
  size_ = other->size_;
  required_ = other->required_;
  precision_ = other->precision_;
  hidden_ = other->hidden_;
  readOnly_ = other->readOnly_;
  internalCalcField_ = other->internalCalcField_;
  Changed();
}

const TClassInfo& TFieldDefs::StaticClass() {
  static const TClassInfo info = component::ClassBuilder<TFieldDefs>("TFieldDefs", &TCollection::StaticClass()).Build();
  return info;
}

TFieldDefs::TFieldDefs(TDataSet* dataSet) : TCollection(TFieldDef::StaticClass(), dataSet), dataSet_(dataSet) {}

TFieldDef& TFieldDefs::Add(const std::string& name, TFieldType type, int size, bool required) {
  if (IndexOf(name) >= 0) DatabaseErrorFmt(data::msg::DuplicateFieldName, {name}, dataSet_);
  BeginUpdate();
  auto* def = static_cast<TFieldDef*>(TCollection::Add());
  def->name_ = name;
  def->dataType_ = type;
  def->size_ = size;
  def->required_ = required;
  // Count already includes the new item, so numbers start at 1: the third definition added gets 3.
  def->fieldNo_ = Count();
  EndUpdate();
  return *def;
}

TFieldDef& TFieldDefs::operator[](int index) const {
  if (index < 0 || index >= Count()) DatabaseError(data::msg::FieldIndexError, dataSet_);
  // The cast holds because CreateItem makes only TFieldDef items.
  return static_cast<TFieldDef&>(*TCollection::Items(index));
}

int TFieldDefs::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i)
    if (text::AnsiSameText((*this)[i].Name(), name)) return i;
  return -1;
}

TFieldDef* TFieldDefs::Find(std::string_view name) const {
  const int i = IndexOf(name);
  return i < 0 ? nullptr : &(*this)[i];
}

void TFieldDefs::Update() {
  if (updated_ || !dataSet_) return;
  dataSet_->InitFieldDefs();
}

// Any change makes the list one the data set has not read yet (InitFieldDefs
// marks it read afterwards).
void TFieldDefs::Update(TCollectionItem*) { updated_ = false; }
