/*
 * Keeps a data set's field objects in step with its field definitions and translates between field
 * names and display labels. Fields are freed and made again from the definitions, with labels
 * taken from a string list; their display properties can be saved before such a rebuild and put
 * back after it. Calculated fields have no part in the rebuild from definitions and are made one
 * at a time.
 */
#include "designer/stream/dataset_fields.h"

#include "designer/stream/property_access.h"
#include "platform/component/strings.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"

namespace {

// Applies fn to each part between semicolons and keeps the separators. For "ID;Name" the first
// separator is at 2, so fn gets "ID", then start becomes 3 and fn gets "Name". Empty parts are
// passed on too, and an empty list calls fn once with an empty part.
template <class Fn>
std::string MapParts(std::string_view list, Fn fn) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const std::size_t sep = list.find(';', start);
    const std::string_view part = list.substr(start, sep == std::string_view::npos ? std::string_view::npos : sep - start);
    if (start > 0) out += ';';
    out += fn(part);
    if (sep == std::string_view::npos) break;
    start = sep + 1;
  }
  return out;
}

// Runs from the last field to the first, so that a freed field leaving the list does not shift
// those still to be visited. With both flags set, only data fields whose definition is gone are
// freed.
void FreeFields(TDataSet* dataSet, bool dataFieldsOnly, bool withoutDefinitionOnly) {
  for (int i = dataSet->Fields().Count(); i-- > 0;) {
    // Guards the index in case the list has shrunk by more than one entry since the last pass.
    if (i >= dataSet->Fields().Count()) continue;
    TField* field = dataSet->Fields()[i];
    if (dataFieldsOnly && field->FieldKind() != fkData) continue;
    if (withoutDefinitionOnly && dataSet->FieldDefs().IndexOf(field->FieldName()) >= 0) continue;
    field->Free();
  }
}

}  // namespace

// The first field with exactly this label wins. Without a match, or without a data set, the label
// itself comes back, so text that is already a field name passes through.
std::string FieldNameOfLabel(const TDataSet* dataSet, std::string_view label) {
  if (dataSet)
    for (int i = 0; i < dataSet->Fields().Count(); ++i) {
      const TField* field = dataSet->Fields()[i];
      if (field->DisplayLabel() == label) return field->FieldName();
    }
  return std::string(label);
}

std::string LabelOfFieldName(const TDataSet* dataSet, std::string_view name) {
  const TField* field = dataSet ? dataSet->Fields().FindField(name) : nullptr;
  return field ? field->DisplayLabel() : std::string(name);
}

std::string FieldNamesToLabels(const TDataSet* dataSet, std::string_view names) {
  return MapParts(names, [&](std::string_view part) { return LabelOfFieldName(dataSet, part); });
}

std::string LabelsToFieldNames(const TDataSet* dataSet, std::string_view labels) {
  return MapParts(labels, [&](std::string_view part) { return FieldNameOfLabel(dataSet, part); });
}

// Fields that exist are kept and only relabelled; a definition without an entry in labels leaves
// its field's label alone.
void CreateFieldsWithLabels(TDataSet* dataSet, const TStrings* labels) {
  if (!dataSet) return;
  const std::string tableName = GetStrPropByName(dataSet, "TableName");
  TFieldDefs& defs = dataSet->FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs.Items(i);
    TField* field = dataSet->Fields().FindField(def.Name());
    if (!field) field = def.CreateField(dataSet->Owner(), dataSet);
    if (!labels) continue;
    std::string label = labels->Values(def.Name());
    // The plain field name is tried first, then the qualified one: for table ORDERS and field ID
    // the second key is "ORDERS".ID, with the quotes.
    if (label.empty() && !tableName.empty()) label = labels->Values("\"" + tableName + "\"." + def.Name());
    if (!label.empty()) field->SetDisplayLabel(label);
  }
}

void RecreateDatasetFields(TDataSet* dataSet, const TStrings* labels) {
  if (!dataSet) return;
  try {
    // Calculated and lookup fields go as well, and only fields with a definition are made again
    // below.
    FreeFields(dataSet, false, false);
    CreateFieldsWithLabels(dataSet, labels);
  } catch (const Exception&) {
    // The data set keeps what could be made; its dialog shows the rest.
  }
}

void RefreshDatasetFields(TDataSet* dataSet, const TStrings* labels) {
  if (!dataSet) return;
  try {
    // The definitions must be current before the next step, which decides by them which data
    // fields are obsolete.
    dataSet->FieldDefs().Update();
    FreeFields(dataSet, true, true);
    CreateFieldsWithLabels(dataSet, labels);
  } catch (const Exception&) {
    // The gentle refresh failed, so every field is dropped and rebuilt from whatever definitions
    // there are.
    RecreateDatasetFields(dataSet, labels);
  }
}

// Appends without clearing, so one list can hold the fields of several data sets; the stored
// pointer tells them apart on restoring.
void SaveFieldProps(const TDataSet* dataSet, std::vector<TFieldPropClass>& list) {
  if (!dataSet) return;
  for (int i = 0; i < dataSet->Fields().Count(); ++i) {
    const TField* field = dataSet->Fields()[i];
    TFieldPropClass props;
    props.DataSet = const_cast<TDataSet*>(dataSet);
    props.Calculated = field->Calculated();
    props.Visible = field->Visible();
    props.Precision = static_cast<int>(GetIntPropByName(field, "Precision"));
    props.DisplayLabel = field->DisplayLabel();
    props.DisplayFormat = GetStrPropByName(field, "DisplayFormat");
    props.FieldName = field->FieldName();
    list.push_back(std::move(props));
  }
}

// Walks the definitions, not the saved list: a saved field whose definition is gone is passed
// over, and a defined field that is missing is created even if nothing was saved for it.
void RestoreFieldProps(TDataSet* dataSet, const std::vector<TFieldPropClass>& list) {
  if (!dataSet) return;
  TFieldDefs& defs = dataSet->FieldDefs();
  for (int i = 0; i < defs.Count(); ++i) {
    const TFieldDef& def = defs.Items(i);
    TField* field = dataSet->Fields().FindField(def.Name());
    if (!field) field = def.CreateField(dataSet->Owner(), dataSet);
    for (const TFieldPropClass& saved : list) {
      if (saved.DataSet != dataSet || saved.FieldName != def.Name()) continue;
      field->SetDisplayLabel(saved.DisplayLabel);
      field->SetVisible(saved.Visible);
      // Not every field class publishes these two properties, so each is set only where it exists.
      if (HasPublishedProp(field, "DisplayFormat")) SetStrPropByName(field, "DisplayFormat", saved.DisplayFormat);
      if (HasPublishedProp(field, "Precision")) SetIntPropByName(field, "Precision", saved.Precision);
      break;
    }
  }
}

// Returns a field already present under this name unchanged, ignoring the other arguments. Null
// means there was no data set, the class was unsuitable or the setup failed.
TField* CreateCalculatedField(TComponent* owner, TDataSet* dataSet, const std::string& fieldName, int precision,
                              const std::string& displayFormat, const std::string& displayLabel, int size,
                              const TClassInfo* fieldClass) {
  if (!dataSet) return nullptr;
  if (TField* existing = dataSet->Fields().FindField(fieldName)) return existing;
  // This check is what makes the static_cast below valid.
  if (!fieldClass || !fieldClass->InheritsFrom(TField::StaticClass()) || !fieldClass->CanCreate()) return nullptr;
  TField* field = nullptr;
  try {
    field = static_cast<TField*>(fieldClass->CreateInstance(owner));
    field->SetFieldName(fieldName);
    field->SetSize(size);
    field->SetFieldKind(fkCalculated);
    field->SetDataSet(dataSet);
    // The component name joins both names, so data set Query1 and field Total give Query1Total. If
    // the name is refused with an exception, the handler below discards the field.
    field->SetName(dataSet->Name() + fieldName);
    field->SetDisplayLabel(displayLabel);
    if (HasPublishedProp(field, "DisplayFormat")) SetStrPropByName(field, "DisplayFormat", displayFormat);
    if (HasPublishedProp(field, "Precision")) SetIntPropByName(field, "Precision", precision);
    return field;
  } catch (const Exception&) {
    if (field) field->Free();
    return nullptr;
  }
}
