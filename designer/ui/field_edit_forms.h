#pragma once
// The small dialogs of the field dialog: choosing hidden fields
// ("Feldauswahl"), the display properties of a field, a new calculated
// field and a lookup field. Each is a Qt dialog with its controls named;
// the field dialog fills them and reads them back.

#include <QDialog>
#include <string>
#include <vector>

#include "platform/data/db.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class TClassInfo;
class TDataSet;
class TField;
class TdcCustomMaskEdit;

// The field kinds of the "Feldtyp:" lists, in their order.
struct TFieldKindEntry {
  const char* Caption;
  const TClassInfo& (*Class)();
  TFieldType Type;
};
const std::vector<TFieldKindEntry>& FieldKinds();
// The first kind whose class the field belongs to; -1 for none.
int FieldKindOfField(const TField* field);
// The kind of a data type; -1 for none.
int FieldKindOfType(TFieldType type);

// An edit that takes only control characters and digits.
TdcCustomMaskEdit* MakeDigitEdit(QWidget* parent, const char* name);
// The number an edit holds; fallback when it is empty or not a number.
int EditNumber(const TdcCustomMaskEdit* edit, int fallback);

class TFieldSelectForm : public QDialog {
  Q_OBJECT
public:
  TFieldSelectForm(const std::vector<std::string>& names, QWidget* parent = nullptr);
  // The chosen names, in list order.
  std::vector<std::string> Selected() const;
  QListWidget* List() const { return list_; }

private:
  QListWidget* list_;
};

// Display label, display format and precision of a field. An edit whose
// property the field does not publish is disabled and empty.
class TFieldEditForm : public QDialog {
  Q_OBJECT
public:
  explicit TFieldEditForm(TField* field, QWidget* parent = nullptr);
  // Writes the edits back (errors ignored).
  void Apply();

private:
  TField* field_;
  QLineEdit* label_;
  QLineEdit* format_;
  TdcCustomMaskEdit* precision_;
};

// Shows label, format and precision of field in the edits (format and
// precision disabled with their captions when the field lacks them), and
// writes them back.
void ShowFieldDisplayProps(const TField* field, QLineEdit* label, QLineEdit* format, QLabel* formatCaption,
                           TdcCustomMaskEdit* precision, QLabel* precisionCaption);
void ApplyFieldDisplayProps(TField* field, const QLineEdit* label, const QLineEdit* format,
                            const TdcCustomMaskEdit* precision);

class TCalcFieldEditForm : public QDialog {
  Q_OBJECT
public:
  // With a field: it is shown, name, kind and size disabled.
  explicit TCalcFieldEditForm(TField* field = nullptr, QWidget* parent = nullptr);
  std::string FieldName() const;
  std::string DisplayLabel() const;
  std::string DisplayFormat() const;
  std::string PrecisionText() const;
  int Kind() const;
  // For strings: the size typed (255 when empty or not a number), at most 255.
  int StringSize() const;
  // Writes label, format and precision back to the shown field.
  void Apply();

public Q_SLOTS:
  void KindChanged();

private:
  TField* field_;
  QLineEdit* name_;
  QLineEdit* label_;
  QComboBox* kind_;
  TdcCustomMaskEdit* size_;
  QLineEdit* format_;
  QLabel* formatCaption_;
  TdcCustomMaskEdit* precision_;
  QLabel* precisionCaption_;
};

class TLookupFieldEditForm : public QDialog {
  Q_OBJECT
public:
  // dataSet: the edited data set; lookupSets: the other data sets of the
  // data-set list; field: the lookup field to change, or null for a new one.
  TLookupFieldEditForm(TDataSet* dataSet, std::vector<TDataSet*> lookupSets, TField* field,
                       QWidget* parent = nullptr);
  // The field after OK (the new one when one was made).
  TField* Field() const { return field_; }

public Q_SLOTS:
  void LookupSetChanged();
  // Creates or changes the field; an error is shown and the dialog stays.
  void OkClicked();

protected:
  void showEvent(QShowEvent* event) override;

private:
  void Store();
  TDataSet* dataSet_;
  std::vector<TDataSet*> lookupSets_;
  TField* field_;
  QLineEdit* name_;
  QLineEdit* label_;
  QComboBox* kind_;
  TdcCustomMaskEdit* size_;
  QLineEdit* format_;
  TdcCustomMaskEdit* precision_;
  QComboBox* keys_;
  QComboBox* lookupSet_;
  QComboBox* lookupKeys_;
  QComboBox* result_;
};
