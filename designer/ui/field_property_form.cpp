/*
 * Lets the user pick, order, edit and create the fields of one data set through a list whose rows
 * carry the TField objects. Construction first makes a field for definitions that have none, then
 * lists the visible ones. The button handlers change the data set at once, and only the order
 * waits for OkClicked. Creating a calculated field or deleting a calculated or lookup one closes
 * the data set, which can free listed fields, so RelinkListedFields must run before the rows are
 * used again. A failed reopen in those handlers stays silent because OkClicked opens the data set
 * again and shows the error.
 */
#include "designer/ui/field_property_form.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "designer/engine/rep_designer.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/property_access.h"
#include "designer/stream/runtime_messages.h"
#include "designer/ui/brd_listbox.h"
#include "designer/ui/field_edit_forms.h"
#include "designer/ui/widget_language_target.h"
#include "platform/data/dataset.h"
#include "platform/data/field.h"
#include "platform/data/field_defs.h"
#include "platform/text.h"

namespace {

QPushButton* Button(QWidget* parent, const char* name, const char* utf8) {
  auto* b = new QPushButton(QString::fromUtf8(utf8), parent);
  b->setObjectName(name);
  // In a dialog a push button is auto-default, so a focused one would take the Enter key away from
  // OK.
  b->setAutoDefault(false);
  return b;
}

// FillList uses this to tell fields that still stand for a column from leftovers. IndexOf gives a
// negative number when no definition has the name.
bool HasDefinition(TDataSet* dataSet, const TField* field) {
  return dataSet->FieldDefs().IndexOf(field->FieldName()) >= 0;
}

bool SameFieldName(const std::string& a, const std::string& b) { return text::AsciiSameText(a, b); }

}  // namespace

TFieldPropertyForm::TFieldPropertyForm(TBRepDesigner* designer, TDataSet* dataSet, std::vector<TDataSet*> otherSets,
                                       QWidget* parent)
    : QDialog(parent), designer_(designer), dataSet_(dataSet), otherSets_(std::move(otherSets)) {
  setObjectName("FieldPropertyForm");
  setWindowTitle(text::Cp1252ToQString(dataSet->Name()));
  setProperty("HelpContext", 90011);
  resize(385, 255);
  list_ = new TbrdListbox(this);
  list_->setObjectName("ListBox1");
  // Dragging changes only the row order, which OkClicked later turns into field indexes.
  list_->setDragDropMode(QAbstractItemView::InternalMove);
  list_->setDefaultDropAction(Qt::MoveAction);
  up_ = Button(this, "UpButton", "▲");
  down_ = Button(this, "DownButton", "▼");
  ok_ = Button(this, "OKButton", "OK");
  ok_->setDefault(true);
  delete_ = Button(this, "DeleteButton", "Löschen");
  add_ = Button(this, "AddButton", "Hinzufügen");
  change_ = Button(this, "ChangeButton", "Ändern");
  newLookup_ = Button(this, "NewLookupButton", "Neues Lookup-Feld");
  newCalc_ = Button(this, "NewCalcButton", "Neues berechn. Feld");
  auto* arrows = new QVBoxLayout;
  arrows->addStretch();
  arrows->addWidget(up_);
  arrows->addWidget(down_);
  arrows->addStretch();
  auto* buttons = new QVBoxLayout;
  for (QPushButton* b : {ok_, delete_, add_, change_, newLookup_, newCalc_}) buttons->addWidget(b);
  buttons->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(list_, 1);
  layout->addLayout(arrows);
  layout->addLayout(buttons);
  connect(up_, &QPushButton::clicked, this, &TFieldPropertyForm::UpClicked);
  connect(down_, &QPushButton::clicked, this, &TFieldPropertyForm::DownClicked);
  connect(ok_, &QPushButton::clicked, this, &TFieldPropertyForm::OkClicked);
  connect(delete_, &QPushButton::clicked, this, &TFieldPropertyForm::DeleteClicked);
  connect(add_, &QPushButton::clicked, this, &TFieldPropertyForm::AddClicked);
  connect(change_, &QPushButton::clicked, this, &TFieldPropertyForm::ChangeClicked);
  connect(newLookup_, &QPushButton::clicked, this, &TFieldPropertyForm::NewLookupFieldClicked);
  connect(newCalc_, &QPushButton::clicked, this, &TFieldPropertyForm::NewCalcFieldClicked);
  // The double-click signal arrives whatever state the button is in, so the enabled test is what
  // keeps a read-only form from opening an editor.
  connect(list_, &QListWidget::itemDoubleClicked, this, [this] {
    if (change_->isEnabled()) ChangeClicked();
  });
  newCalc_->setVisible(designer_ && designer_->AllowNewCalcFields);
  // The order matters: FillList shows only fields that exist, and PrepareFields may close and
  // reopen the data set, which would leave rows filled earlier with freed fields.
  PrepareFields();
  FillList();
}

std::string TFieldPropertyForm::Message(const char* key, const std::string& arg) const {
  // Without a designer the text is looked up in this empty list.
  static const TStringList none;
  const TStrings& messages = designer_ ? static_cast<const TStrings&>(*designer_->RuntimeMessages()) : none;
  return RuntimeMessageText(messages, key, arg);
}

void TFieldPropertyForm::SetFieldsReadOnly() {
  // The flag is kept because UpdateButtons runs again after later changes and would otherwise
  // enable the buttons.
  readOnly_ = true;
  UpdateButtons();
}

// A row object that is not a TField gives null, so callers test the result before they use it.
TField* TFieldPropertyForm::FieldAt(int index) const { return component::DynamicCast<TField>(list_->ItemObject(index)); }

// Returns without touching the data set when each definition has its field. Otherwise it creates
// the absent ones hidden, so that AddClicked can offer them: with definitions ID, Name and City
// and fields for ID and Name, only City is made.
void TFieldPropertyForm::PrepareFields() {
  bool missing = false;
  for (TFieldDef* def : dataSet_->FieldDefs())
    if (!dataSet_->FindField(def->Name())) missing = true;
  if (!missing) return;
  dataSet_->Close();
  try {
    for (TFieldDef* def : dataSet_->FieldDefs()) {
      // Asked again after Close, since closing can free fields that the first loop still found.
      if (dataSet_->FindField(def->Name())) continue;
      TField* field = def->CreateField(dataSet_->Owner(), dataSet_);
      field->SetVisible(false);
    }
  } catch (const Exception&) {
    // The data set opens with the fields it got.
  }
  try {
    // Runs even if the data set was closed on entry or a field could not be created.
    dataSet_->Open();
  } catch (const Exception& e) {
    ReportDataSetNotOpened(*dataSet_, e);
  }
}

void ReportDataSetNotOpened(const TDataSet& dataSet, const Exception& e) {
  // Made in UTF-8: a file the exception names keeps its name.
  ShowRuntimeError(TMessageText::FromUtf8("Die Datenmenge " + text::Cp1252ToUtf8(dataSet.Name()) +
                                          " lässt sich nicht öffnen: " + ExceptionTextUtf8(e) +
                                          " Die Feldliste zeigt nur die Felder, die sie schon hat; prüfen Sie die "
                                          "Einstellungen der Datenmenge."));
}

void TFieldPropertyForm::FillList() {
  list_->clear();
  // A copy is walked because Free below can change the data set's own field collection.
  const std::vector<TField*> fields(dataSet_->Fields().begin(), dataSet_->Fields().end());
  std::vector<TField*> shown;
  // Going backwards and inserting at the front keeps the data set's order: A, B, C is visited as
  // C, B, A and shown ends as A, B, C.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    TField* field = *it;
    // A field that is neither calculated nor lookup and has no definition left is freed, not
    // merely left out of the list.
    if (field->Calculated() || field->Lookup() || HasDefinition(dataSet_, field)) {
      bool show = field->Visible();
      // The callback is asked only about visible fields. One it keeps off the list is still
      // Visible, so AddClicked, which gathers hidden fields, does not offer it.
      if (show && designer_ && designer_->OnShowDatafield) designer_->OnShowDatafield(field, show);
      if (show) shown.insert(shown.begin(), field);
    } else {
      field->Free();
    }
  }
  for (TField* field : shown) list_->AddItem(field->FieldName(), field);
  if (list_->count() > 0) list_->SetItemIndex(0);
  UpdateButtons();
}

// Closing the data set frees the fields it made itself: the list's entries
// are found again by name, and those whose field is gone are dropped.
void TFieldPropertyForm::RelinkListedFields() {
  // Only the row texts are read here, because the field objects behind the rows may already be
  // gone.
  std::vector<std::string> names;
  for (int i = 0; i < list_->count(); ++i) names.push_back(list_->ItemText(i));
  const int current = list_->ItemIndex();
  list_->clear();
  for (const std::string& name : names)
    if (TField* field = dataSet_->FindField(name)) list_->AddItem(name, field);
  // Keeps the selection near its old place: old row 4 with 3 rows left becomes row 2, and -1
  // becomes row 0. The count test is needed because clamp requires an upper bound not below the
  // lower one.
  if (list_->count() > 0) list_->SetItemIndex(std::clamp(current, 0, list_->count() - 1));
}

void TFieldPropertyForm::UpdateButtons() {
  // Adding makes sense only while some field is off the list: 3 rows for 5 fields enables the
  // button, 5 rows disable it.
  add_->setEnabled(!readOnly_ && list_->count() < dataSet_->Fields().Count());
  delete_->setEnabled(!readOnly_ && list_->count() > 0);
  for (QPushButton* b : {change_, newLookup_, newCalc_, up_, down_}) b->setEnabled(!readOnly_);
}

void TFieldPropertyForm::AddClicked() {
  std::vector<std::string> hidden;
  for (TField* field : dataSet_->Fields())
    if (!field->Visible()) hidden.push_back(field->FieldName());
  TFieldSelectForm select(hidden, this);
  LoadFormLanguage(&select, "FieldSelectForm");
  if (select.exec() != QDialog::Accepted) return;
  // Chosen names are matched to fields again without regard to ASCII case. Only fields still
  // hidden are taken, so a name that comes twice adds one row. New rows go to the end.
  for (const std::string& name : select.Selected())
    for (TField* field : std::vector<TField*>(dataSet_->Fields().begin(), dataSet_->Fields().end()))
      if (!field->Visible() && SameFieldName(field->FieldName(), name)) {
        field->SetVisible(true);
        list_->AddItem(field->FieldName(), field);
      }
  UpdateButtons();
}

// Calculated and lookup fields are destroyed, while a plain data field is only hidden and can be
// added back.
void TFieldPropertyForm::DeleteClicked() {
  const int index = list_->ItemIndex();
  TField* field = FieldAt(index);
  if (!field) return;
  // takeItem hands the row over to the caller, who must delete it. The field itself is dealt with
  // below.
  delete list_->takeItem(index);
  if (field->Calculated() || field->Lookup()) {
    const bool wasActive = dataSet_->Active();
    dataSet_->Close();
    field->Free();
    try {
      if (wasActive) dataSet_->Open();
    } catch (const Exception&) {
      // It stays closed; OK will say why.
    }
    RelinkListedFields();
  } else {
    field->SetVisible(false);
  }
  // Selects the row that moved up, or the new last one: deleting row 4 of rows 0 to 4 leaves four
  // rows and selects 3. Deleting the only row gives -1.
  list_->SetItemIndex(std::min(index, list_->count() - 1));
  UpdateButtons();
}

void TFieldPropertyForm::UpClicked() { list_->MoveSelectionUp(); }
void TFieldPropertyForm::DownClicked() { list_->MoveSelectionDown(); }

void TFieldPropertyForm::ChangeClicked() {
  TField* field = FieldAt(list_->ItemIndex());
  if (!field) return;
  // Lookup is tested first, so a field that reports both kinds gets the lookup editor.
  if (field->Lookup()) {
    TLookupFieldEditForm form(dataSet_, otherSets_, field, this);
    LoadFormLanguage(&form, "LookupFieldEditForm");
    if (form.exec() == QDialog::Accepted) FillList();
  } else if (field->Calculated()) {
    TCalcFieldEditForm form(field, this);
    LoadFormLanguage(&form, "CalcFieldEditForm");
    if (form.exec() == QDialog::Accepted) form.Apply();
  } else {
    TFieldEditForm form(field, this);
    LoadFormLanguage(&form, "FieldEditForm");
    if (form.exec() == QDialog::Accepted) form.Apply();
  }
}

void TFieldPropertyForm::NewCalcFieldClicked() {
  TCalcFieldEditForm form(nullptr, this);
  LoadFormLanguage(&form, "CalcFieldEditForm");
  if (form.exec() != QDialog::Accepted) return;
  const std::string name = form.FieldName();
  // A field of that name already there would be handed back and changed:
  // refused, nothing changes.
  if (name.empty() || dataSet_->FindField(name)) {
    ShowRuntimeError(Message("Error creating calcfield", name));
    return;
  }
  // The field is made while the data set is closed. The properties of the existing fields are
  // saved first and put back before it opens again.
  dataSet_->Close();
  std::vector<TFieldPropClass> saved;
  SaveFieldProps(dataSet_, saved);
  const TFieldKindEntry& kind = FieldKinds()[form.Kind()];
  // A size is passed on only for string fields, and the other kinds get 0.
  const int size = kind.Type == ftString ? form.StringSize() : 0;
  const std::string precisionText = form.PrecisionText();
  int precision = 0;
  if (!precisionText.empty()) {
    try {
      // stoi reads leading digits, so "12x" gives 12. Text without a number, or one too large,
      // throws and gives 0.
      precision = std::stoi(precisionText);
    } catch (const std::exception&) {
      precision = 0;
    }
  }
  TField* field = CreateCalculatedField(dataSet_->Owner(), dataSet_, name, precision, form.DisplayFormat(),
                                        form.DisplayLabel(), size, &kind.Class());
  if (field) {
    try {
      // Not each field class publishes these properties, so each is checked before it is set.
      if (HasPublishedProp(field, "DisplayFormat")) SetStrPropByName(field, "DisplayFormat", form.DisplayFormat());
      if (!precisionText.empty() && HasPublishedProp(field, "Precision"))
        SetIntPropByName(field, "Precision", precision);
    } catch (const Exception&) {
      // A field class that refuses a format or precision keeps its own; the
      // field itself is made and listed.
    }
    // The row must be added before RelinkListedFields runs, since that works from the names in the
    // list.
    list_->AddItem(field->FieldName(), field);
  } else {
    ShowRuntimeError(Message("Error creating calcfield", name));
  }
  try {
    RestoreFieldProps(dataSet_, saved);
    dataSet_->Open();
  } catch (const Exception&) {
    // It stays closed; OK will say why.
  }
  RelinkListedFields();
  UpdateButtons();
}

void TFieldPropertyForm::NewLookupFieldClicked() {
  TLookupFieldEditForm form(dataSet_, otherSets_, nullptr, this);
  LoadFormLanguage(&form, "LookupFieldEditForm");
  if (form.exec() == QDialog::Accepted) FillList();
}

void TFieldPropertyForm::OkClicked() {
  // Rows are handled from last to first, so three rows give indexes 2, 1, 0. An empty list skips
  // the loop.
  for (int i = list_->count(); i-- > 0;) {
    try {
      if (TField* field = FieldAt(i)) field->SetIndex(i);
    } catch (const Exception&) {
      // A field that refuses its place keeps the one it has; the others
      // still take theirs.
    }
  }
  // An earlier handler may have left the data set closed. A failure here is shown, yet the dialog
  // still closes as accepted.
  if (!dataSet_->Active()) {
    try {
      dataSet_->Open();
    } catch (const Exception& e) {
      ShowRuntimeError(ExceptionText(e));
    }
  }
  accept();
}

void RunFieldPropertyForm(TBRepDesigner* designer, TDataSet* dataSet, std::vector<TDataSet*> otherSets,
                          bool readOnly, QWidget* parent) {
  TFieldPropertyForm form(designer, dataSet, std::move(otherSets), parent);
  // Loaded after construction, when the controls and their built-in German captions exist. The
  // dialog's result is not passed on, as the changes are made in the data set itself.
  LoadFormLanguage(&form, "FieldPropertyForm");
  if (readOnly) form.SetFieldsReadOnly();
  form.exec();
}
