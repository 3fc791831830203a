#pragma once
// Fields and their display labels: the routines the designer's data-set
// dialogs and the loader share to (re)create a data set's fields from its
// field definitions, label them, and translate between field names and the
// labels a user sees.

#include <string>
#include <string_view>
#include <vector>

class TClassInfo;
class TComponent;
class TDataSet;
class TField;
class TStrings;

// The saved display properties of one field.
struct TFieldPropClass {
  TDataSet* DataSet = nullptr;
  std::string FieldName;
  std::string DisplayFormat;
  std::string DisplayLabel;
  int Precision = 0;
  bool Visible = true;
  bool Calculated = false;
};

// The name of the first field (field order) whose display label is label
// exactly; label itself when there is none.
std::string FieldNameOfLabel(const TDataSet* dataSet, std::string_view label);
// The display label of the field name; name itself when there is no such field.
std::string LabelOfFieldName(const TDataSet* dataSet, std::string_view name);
// ";"-separated lists translated part by part, joined with ";".
std::string FieldNamesToLabels(const TDataSet* dataSet, std::string_view names);
std::string LabelsToFieldNames(const TDataSet* dataSet, std::string_view labels);

// For each field definition: its field (created from the definition, owned
// by the data set's owner, when missing), labelled from labels' value of the
// field name, else of "\"TableName\".FieldName"; no value keeps the label.
void CreateFieldsWithLabels(TDataSet* dataSet, const TStrings* labels);
// Frees all fields (last first) and creates them with labels; errors are
// swallowed.
void RecreateDatasetFields(TDataSet* dataSet, const TStrings* labels);
// Updates the definitions, frees the data fields without a definition and
// creates the missing ones; any error falls back to RecreateDatasetFields.
void RefreshDatasetFields(TDataSet* dataSet, const TStrings* labels);

void SaveFieldProps(const TDataSet* dataSet, std::vector<TFieldPropClass>& list);
// Gives each definition its field (created when missing) and the saved
// label, visibility, display format and precision of the same data set and
// field name. Calculated fields are not re-created.
void RestoreFieldProps(TDataSet* dataSet, const std::vector<TFieldPropClass>& list);

// A new calculated field of fieldClass (owned by owner, named after the data
// set and the field), or the existing field of that name; null without a
// class or when a step fails.
TField* CreateCalculatedField(TComponent* owner, TDataSet* dataSet, const std::string& fieldName, int precision,
                              const std::string& displayFormat, const std::string& displayLabel, int size,
                              const TClassInfo* fieldClass);
