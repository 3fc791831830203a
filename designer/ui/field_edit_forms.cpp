/*
 * Builds the dialogs that pick fields and edit display, calculated and lookup fields, and moves
 * values between their controls and the fields. Field text is CP1252 and Qt text is Unicode, so it
 * is converted on the way in and on the way out. The simple forms change a field only when their
 * Apply is called, while the lookup form writes the field itself on OK and closes only after that
 * succeeded. A field kind is a position in FieldKinds(), which is also the row in the kind combos.
 */
#include "designer/ui/field_edit_forms.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <charconv>

#include "controls/mask_edit.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/form_routines.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/text.h"

namespace {
// The captions contain umlauts, as in "Größe:", so the literals have to be UTF-8 bytes for this
// conversion.
QLabel* Caption(QWidget* parent, const char* name, const char* utf8) {
  auto* label = new QLabel(QString::fromUtf8(utf8), parent);
  label->setObjectName(name);
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  return edit;
}

QComboBox* Combo(QWidget* parent, const char* name, bool editable = false) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(name);
  combo->setEditable(editable);
  return combo;
}

// Adds the kinds in table order and stores no extra data in the items, so the current row can
// index FieldKinds() directly.
QComboBox* KindCombo(QWidget* parent) {
  QComboBox* combo = Combo(parent, "FieldTypeComboBox");
  for (const TFieldKindEntry& kind : FieldKinds()) combo->addItem(kind.Caption);
  combo->setCurrentIndex(0);
  return combo;
}

// Lists the field definitions of dataSet. A null data set just leaves the combo empty. In an
// editable combo the first item added to the empty list also becomes the edit text, so callers
// that want a blank edit must clear it afterwards.
void FillFieldDefNames(QComboBox* combo, TDataSet* dataSet) {
  combo->clear();
  if (!dataSet) return;
  try {
    dataSet->FieldDefs().Update();
  } catch (const Exception&) {
    // The definitions it has are listed.
  }
  for (TFieldDef* def : dataSet->FieldDefs()) combo->addItem(text::Cp1252ToQString(def->Name()));
}

}  // namespace

const std::vector<TFieldKindEntry>& FieldKinds() {
  // The first entry must stay the string kind, because TCalcFieldEditForm::KindChanged takes row 0
  // for strings. The class is held as a function and asked for only when it is needed.
  static const std::vector<TFieldKindEntry> kinds = {
      {"StringField", &TStringField::StaticClass, ftString},
      {"SmallintField", &TSmallintField::StaticClass, ftSmallint},
      {"IntegerField", &TIntegerField::StaticClass, ftInteger},
      {"WordField", &TWordField::StaticClass, ftWord},
      {"BooleanField", &TBooleanField::StaticClass, ftBoolean},
      {"FloatField", &TFloatField::StaticClass, ftFloat},
      {"CurrencyField", &TCurrencyField::StaticClass, ftCurrency},
      {"DateField", &TDateField::StaticClass, ftDate},
      {"TimeField", &TTimeField::StaticClass, ftTime},
      {"BlobField", &TBlobField::StaticClass, ftBlob},
  };
  return kinds;
}

int FieldKindOfField(const TField* field) {
  if (!field) return -1;
  const auto& kinds = FieldKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (field->InheritsFrom(kinds[i].Class())) return static_cast<int>(i);
  return -1;
}

int FieldKindOfType(TFieldType type) {
  const auto& kinds = FieldKinds();
  for (std::size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].Type == type) return static_cast<int>(i);
  return -1;
}

TdcCustomMaskEdit* MakeDigitEdit(QWidget* parent, const char* name) {
  auto* edit = new TdcCustomMaskEdit(parent);
  edit->setObjectName(name);
  edit->OnKeyPress = [](TdcCustomMaskEdit*, char& key) {
    // Without the unsigned cast, characters above 127 could be negative where char is signed, and
    // would pass as control characters: 0xE4 would be -28 instead of 228. Real control characters
    // such as backspace (8) pass, so editing keys keep working.
    const auto c = static_cast<unsigned char>(key);
    if (c >= ' ' && !(key >= '0' && key <= '9')) key = 0;
  };
  return edit;
}

// The whole trimmed text must be one number that fits an int. "12" gives 12, while "12a" stops
// before the end and "99999999999" is out of range, so both give fallback. A leading minus is
// accepted, so callers check the range themselves.
int EditNumber(const TdcCustomMaskEdit* edit, int fallback) {
  const std::string s = text::Trim(edit->Text());
  int value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (s.empty() || error != std::errc() || end != s.data() + s.size()) return fallback;
  return value;
}

// ---------------------------------------------------------------- TFieldSelectForm

TFieldSelectForm::TFieldSelectForm(const std::vector<std::string>& names, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8("Feldauswahl"));
  setProperty("HelpContext", 90001);
  auto* layout = new QVBoxLayout(this);
  list_ = new QListWidget(this);
  list_->setObjectName("ListBox1");
  // Several rows can be selected at once with Ctrl or Shift.
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  for (const std::string& name : names) list_->addItem(text::Cp1252ToQString(name));
  layout->addWidget(list_);
  layout->addLayout(MakeOkCancelButtons(this).row);
  connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(260, 300);
}

std::vector<std::string> TFieldSelectForm::Selected() const {
  std::vector<std::string> names;
  // Goes through the rows rather than the selection, so the order in which the user clicked has no
  // influence on the result.
  for (int i = 0; i < list_->count(); ++i)
    if (list_->item(i)->isSelected()) names.push_back(text::QStringToCp1252(list_->item(i)->text()));
  return names;
}

// ---------------------------------------------------------------- display properties

void ShowFieldDisplayProps(const TField* field, QLineEdit* label, QLineEdit* format, QLabel* formatCaption,
                           TdcCustomMaskEdit* precision, QLabel* precisionCaption) {
  label->setText(text::Cp1252ToQString(field->DisplayLabel()));
  // Not every field class has these properties, so each is looked up by name before it is read.
  // The captions may be null; the edits and the field may not.
  const bool hasFormat = HasPublishedProp(field, "DisplayFormat");
  format->setText(hasFormat ? text::Cp1252ToQString(GetStrPropByName(field, "DisplayFormat")) : QString());
  format->setEnabled(hasFormat);
  if (formatCaption) formatCaption->setEnabled(hasFormat);
  const bool hasPrecision = HasPublishedProp(field, "Precision");
  precision->SetText(hasPrecision ? std::to_string(GetIntPropByName(field, "Precision")) : std::string());
  precision->setEnabled(hasPrecision);
  if (precisionCaption) precisionCaption->setEnabled(hasPrecision);
}

void ApplyFieldDisplayProps(TField* field, const QLineEdit* label, const QLineEdit* format,
                            const TdcCustomMaskEdit* precision) {
  try {
    field->SetDisplayLabel(text::QStringToCp1252(label->text()));
    if (HasPublishedProp(field, "DisplayFormat")) SetStrPropByName(field, "DisplayFormat", text::QStringToCp1252(format->text()));
    // An empty edit means "leave the precision alone", not zero.
    if (!text::Trim(precision->Text()).empty() && HasPublishedProp(field, "Precision")) {
      // The fallback -1 marks text that is not a number, and the test below also turns away a
      // negative number such as -3.
      const int value = EditNumber(precision, -1);
      // A number that does not convert keeps the old precision.
      if (value >= 0) SetIntPropByName(field, "Precision", value);
    }
  } catch (const Exception&) {
    // What was written stays; the rest keeps its value.
  }
}

// ---------------------------------------------------------------- TFieldEditForm

TFieldEditForm::TFieldEditForm(TField* field, QWidget* parent) : QDialog(parent), field_(field) {
  // The field is needed from here on and must outlive the form, which keeps only the pointer. OK
  // just closes the dialog; the caller then runs Apply to write the edits back.
  setWindowTitle(text::Cp1252ToQString(field->FieldName()));
  setProperty("HelpContext", 90011);
  auto* form = new QFormLayout;
  label_ = Edit(this, "DisplayLabelEdit");
  format_ = Edit(this, "FormatEdit");
  precision_ = MakeDigitEdit(this, "PrecisionEdit");
  QLabel* formatCaption = Caption(this, "FormatLabel", "Format:");
  QLabel* precisionCaption = Caption(this, "PrecisionLabel", "Genauigkeit:");
  form->addRow(Caption(this, "DisplayLabelLabel", "Bezeichnung:"), label_);
  form->addRow(formatCaption, format_);
  form->addRow(precisionCaption, precision_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(MakeOkCancelButtons(this).row);
  ShowFieldDisplayProps(field, label_, format_, formatCaption, precision_, precisionCaption);
}

void TFieldEditForm::Apply() { ApplyFieldDisplayProps(field_, label_, format_, precision_); }

// ---------------------------------------------------------------- TCalcFieldEditForm

TCalcFieldEditForm::TCalcFieldEditForm(TField* field, QWidget* parent) : QDialog(parent), field_(field) {
  setWindowTitle(QString::fromUtf8("Berechnetes Feld"));
  setProperty("HelpContext", 90011);
  name_ = Edit(this, "NameEdit");
  label_ = Edit(this, "DisplayLabelEdit");
  kind_ = KindCombo(this);
  size_ = MakeDigitEdit(this, "SizeEdit");
  format_ = Edit(this, "FormatEdit");
  formatCaption_ = Caption(this, "FormatLabel", "Format:");
  precision_ = MakeDigitEdit(this, "PrecisionEdit");
  precisionCaption_ = Caption(this, "PrecisionLabel", "Genauigkeit:");
  auto* form = new QFormLayout;
  form->addRow(Caption(this, "NameLabel", "Name:"), name_);
  form->addRow(Caption(this, "DisplayLabelLabel", "Bezeichnung:"), label_);
  form->addRow(Caption(this, "FieldTypeLabel", "Feldtyp:"), kind_);
  form->addRow(Caption(this, "SizeLabel", "Größe:"), size_);
  form->addRow(formatCaption_, format_);
  form->addRow(precisionCaption_, precision_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addLayout(MakeOkCancelButtons(this).row);
  // The combo was filled before this connection, so no signal has reported its first row. The
  // direct call below sets the edits up for it.
  connect(kind_, &QComboBox::currentIndexChanged, this, &TCalcFieldEditForm::KindChanged);
  KindChanged();
  if (field_) {
    name_->setText(text::Cp1252ToQString(field_->FieldName()));
    // A data type that is not in the table gives -1 and is shown as row 0. Changing the row can
    // run KindChanged, so the enabled states are set after it, here and in ShowFieldDisplayProps,
    // which has the last word on format and precision.
    kind_->setCurrentIndex(std::max(0, FieldKindOfType(field_->DataType())));
    size_->SetText(std::to_string(field_->Size()));
    name_->setEnabled(false);
    kind_->setEnabled(false);
    size_->setEnabled(false);
    ShowFieldDisplayProps(field_, label_, format_, formatCaption_, precision_, precisionCaption_);
  }
}

void TCalcFieldEditForm::KindChanged() {
  // Row 0 is the string kind: it has a size but neither format nor precision. The size of an
  // existing field stays locked whatever its kind.
  const bool isString = kind_->currentIndex() == 0;
  size_->setEnabled(isString && !field_);
  format_->setEnabled(!isString);
  precision_->setEnabled(!isString);
}

std::string TCalcFieldEditForm::FieldName() const { return text::Trim(text::QStringToCp1252(name_->text())); }
std::string TCalcFieldEditForm::DisplayLabel() const { return text::QStringToCp1252(label_->text()); }
std::string TCalcFieldEditForm::DisplayFormat() const { return text::QStringToCp1252(format_->text()); }
std::string TCalcFieldEditForm::PrecisionText() const { return text::Trim(precision_->Text()); }
// With no current row the combo reports -1; that becomes 0, so the result is a usable index into
// FieldKinds().
int TCalcFieldEditForm::Kind() const { return std::max(0, kind_->currentIndex()); }

int TCalcFieldEditForm::StringSize() const {
  const int size = EditNumber(size_, 255);
  // Anything outside 1 to 255 becomes 255: "40" gives 40, while "0" and "300" both give 255.
  return size <= 0 || size > 255 ? 255 : size;
}

void TCalcFieldEditForm::Apply() {
  // For a new field there is nothing to write to; the caller reads the values through the
  // functions above instead.
  if (field_) ApplyFieldDisplayProps(field_, label_, format_, precision_);
}

// ---------------------------------------------------------------- TLookupFieldEditForm

TLookupFieldEditForm::TLookupFieldEditForm(TDataSet* dataSet, std::vector<TDataSet*> lookupSets, TField* field,
                                           QWidget* parent)
    : QDialog(parent), dataSet_(dataSet), lookupSets_(std::move(lookupSets)), field_(field) {
  setWindowTitle(QString::fromUtf8("Lookup Feld"));
  setProperty("HelpContext", 90011);
  name_ = Edit(this, "NameEdit");
  label_ = Edit(this, "DisplayLabelEdit");
  kind_ = KindCombo(this);
  size_ = MakeDigitEdit(this, "SizeEdit");
  format_ = Edit(this, "FormatEdit");
  precision_ = MakeDigitEdit(this, "PrecisionEdit");
  // The three field combos are editable: their lists only offer names, and Store takes the edit
  // text as it stands.
  keys_ = Combo(this, "KeyFieldsComboBox", true);
  lookupSet_ = Combo(this, "LookupDatasetComboBox");
  lookupKeys_ = Combo(this, "LookupKeyComboBox", true);
  result_ = Combo(this, "ResultFieldComboBox", true);
  auto* form = new QFormLayout;
  form->addRow(Caption(this, "NameLabel", "Name:"), name_);
  form->addRow(Caption(this, "DisplayLabelLabel", "Label:"), label_);
  form->addRow(Caption(this, "FieldTypeLabel", "Feldtyp:"), kind_);
  form->addRow(Caption(this, "SizeLabel", "Größe:"), size_);
  form->addRow(Caption(this, "FormatLabel", "Format:"), format_);
  form->addRow(Caption(this, "PrecisionLabel", "Genauigkeit:"), precision_);
  form->addRow(Caption(this, "KeyFieldsLabel", "Schlüssel:"), keys_);
  form->addRow(Caption(this, "LookupDatasetLabel", "Tabelle:"), lookupSet_);
  form->addRow(Caption(this, "LookupKeyLabel", "Lookup Key:"), lookupKeys_);
  form->addRow(Caption(this, "ResultFieldLabel", "Ergebnisfeld:"), result_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  const TOkCancelButtons buttons = MakeOkCancelButtons(this);
  layout->addLayout(buttons.row);
  // OK checks and stores first; the dialog closes only when that worked.
  disconnect(buttons.ok, nullptr, this, nullptr);
  connect(buttons.ok, &QPushButton::clicked, this, &TLookupFieldEditForm::OkClicked);

  FillFieldDefNames(keys_, dataSet_);
  // The blank first row stands for "no data set" and shifts the others by one: lookupSets_[2] is
  // in row 3. LookupSetChanged and Store subtract 1 to get back. The rows are added before the
  // signal is connected, so filling the list does not trigger it.
  lookupSet_->addItem(QString());
  for (TDataSet* set : lookupSets_) lookupSet_->addItem(text::Cp1252ToQString(set->Name()));
  connect(lookupSet_, &QComboBox::currentIndexChanged, this, &TLookupFieldEditForm::LookupSetChanged);
  if (!field_) {
    kind_->setCurrentIndex(0);
    // Filling the list has put the first field name into the edit; a new field starts with no key
    // chosen.
    keys_->setEditText({});
    return;
  }
  name_->setText(text::Cp1252ToQString(field_->FieldName()));
  name_->setEnabled(false);
  label_->setText(text::Cp1252ToQString(field_->DisplayLabel()));
  size_->SetText(std::to_string(field_->Size()));
  if (HasPublishedProp(field_, "DisplayFormat")) format_->setText(text::Cp1252ToQString(GetStrPropByName(field_, "DisplayFormat")));
  if (HasPublishedProp(field_, "Precision"))
    precision_->SetText(std::to_string(GetIntPropByName(field_, "Precision")));
  kind_->setCurrentIndex(std::max(0, FieldKindOfField(field_)));
  kind_->setEnabled(false);
  keys_->setEditText(text::Cp1252ToQString(field_->KeyFields()));
  if (TDataSet* set = field_->LookupDataSet()) {
    // The data set is found again by its name. If it is not in the list, the blank row stays
    // current and Store will ask for a data set.
    const int index = lookupSet_->findText(text::Cp1252ToQString(set->Name()));
    if (index >= 0) lookupSet_->setCurrentIndex(index);
  }
  // These two must come after the data set is chosen, because changing the row runs
  // LookupSetChanged, which empties both edits.
  lookupKeys_->setEditText(text::Cp1252ToQString(field_->LookupKeyFields()));
  result_->setEditText(text::Cp1252ToQString(field_->LookupResultField()));
}

// The name edit is disabled for an existing field and could not take the focus, so the label edit
// gets it then.
void TLookupFieldEditForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  (name_->isEnabled() ? name_ : label_)->setFocus();
}

void TLookupFieldEditForm::LookupSetChanged() {
  // The blank row gives -1 and therefore a null set, which empties both lists.
  const int index = lookupSet_->currentIndex() - 1;
  TDataSet* set = index >= 0 && index < static_cast<int>(lookupSets_.size()) ? lookupSets_[index] : nullptr;
  FillFieldDefNames(lookupKeys_, set);
  FillFieldDefNames(result_, set);
  // Names from the previous data set, and the first name that filling puts in, must not pass for a
  // choice of the user.
  lookupKeys_->setEditText({});
  result_->setEditText({});
}

void TLookupFieldEditForm::OkClicked() {
  try {
    Store();
    accept();
  } catch (const Exception& e) {
    ShowRuntimeError(ExceptionText(e));
  }
}

// Checks the input first, so an empty name or a missing data set throws before anything is
// touched. Then it closes the data set, sets the field up, puts the saved field properties back
// and opens the data set again. Any later failure is passed on to OkClicked after the clean-up
// below.
void TLookupFieldEditForm::Store() {
  const std::string name = text::Trim(text::QStringToCp1252(name_->text()));
  if (name.empty()) throw Exception("Invalid name");
  const int setIndex = lookupSet_->currentIndex() - 1;
  if (setIndex < 0 || setIndex >= static_cast<int>(lookupSets_.size())) throw Exception("Invalid dataset");
  TDataSet* lookupSet = lookupSets_[setIndex];
  const bool isNew = field_ == nullptr;
  TField* field = field_;
  // The new field belongs to the owner of the data set, not to this dialog, so it lives on when
  // the dialog is gone. It is not yet attached to the data set.
  if (isNew) field = static_cast<TField*>(FieldKinds()[std::max(0, kind_->currentIndex())].Class().CreateInstance(dataSet_->Owner()));
  std::vector<TFieldPropClass> saved;
  // Taken before anything is changed, and put back on both ways out: before Open on success, and
  // in the handler after a failure.
  SaveFieldProps(dataSet_, saved);
  try {
    dataSet_->Close();
    if (field->FieldName() != name) field->SetFieldName(name);
    field->SetDisplayLabel(text::QStringToCp1252(label_->text()));
    if (HasPublishedProp(field, "DisplayFormat")) SetStrPropByName(field, "DisplayFormat", text::QStringToCp1252(format_->text()));
    try {
      // An empty precision edit is skipped, while text that does not convert is written as 0. The
      // size is set only on a new string field, and text that is no number keeps the size the
      // field already has. The inner try lets the rest of the work go on if one of these is
      // refused.
      if (HasPublishedProp(field, "Precision") && !text::Trim(precision_->Text()).empty())
        SetIntPropByName(field, "Precision", EditNumber(precision_, 0));
      if (field->InheritsFrom(TStringField::StaticClass()) && isNew) field->SetSize(EditNumber(size_, field->Size()));
    } catch (const Exception&) {
      // Precision and size keep their values.
    }
    field->SetFieldKind(fkLookup);
    field->SetLookupDataSet(lookupSet);
    field->SetKeyFields(text::QStringToCp1252(keys_->currentText()));
    field->SetLookupKeyFields(text::QStringToCp1252(lookupKeys_->currentText()));
    field->SetLookupResultField(text::QStringToCp1252(result_->currentText()));
    // The component name joins both names: data set "Orders" and field "City" give "OrdersCity".
    field->SetName(dataSet_->Name() + name);
    // A new field is attached only after it is fully set up, so an error in the steps above never
    // leaves a half-made field in the data set.
    if (isNew) field->SetDataSet(dataSet_);
    RestoreFieldProps(dataSet_, saved);
    dataSet_->Open();
    field->SetVisible(true);
  } catch (...) {
    // Only a field made in this call is freed. field_ is still null then, so the next OK starts
    // again with a new one; an existing field stays, with the values already written to it.
    if (isNew) field->Free();
    try {
      RestoreFieldProps(dataSet_, saved);
    } catch (const Exception&) {
      // The first failure is the one the user is told (rethrown below).
    }
    throw;
  }
  // Set only after everything worked, so Field() never returns a field that was freed above.
  field_ = field;
}
