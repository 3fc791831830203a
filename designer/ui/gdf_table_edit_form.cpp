/*
 * Edits the definition of one GDF table in a dialog whose lists depend on each other: the database
 * decides the table names, and database and table together decide the indexes and classes. Those
 * last two are read from probe_, which is the edited table itself while the names still match it,
 * or else a temporary TGTable owned by root_. Entries stay in the controls until
 * RunGdfTableEditForm collects them with Values after OK and applies them once the form is gone.
 */
#include "designer/ui/gdf_table_edit_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_table_query.h"
#include "designer/data/gdf_procs.h"
#include "designer/stream/dataset_fields.h"
#include "designer/stream/designer_routines.h"
#include "designer/ui/db_setup_fieldlist_form.h"
#include "designer/ui/form_routines.h"
#include "designer/ui/widget_language_target.h"
#include "platform/component/strings.h"
#include "platform/data/data_source.h"
#include "platform/data/index_defs.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/text.h"

namespace {
constexpr const char* kProbeName = "_BRDesign_Temp_Table_";

// Errors of probing and listing are not the user's business.
template <class F>
void Quiet(F&& f) {
  // Catches only exceptions derived from std::exception, and others pass through.
  try {
    f();
  } catch (const std::exception&) {
    // the lists stay as far as they got
  }
}

// Replaces a combo box's items, keeping what the user typed.
void SetItems(QComboBox* combo, const std::vector<std::string>& items, bool sorted) {
  // Must be read before clear, which also empties the edit line.
  const QString typed = combo->currentText();
  QStringList list;
  for (const std::string& s : items) list << text::Cp1252ToQString(s);
  if (sorted) list.sort(Qt::CaseInsensitive);
  combo->clear();
  combo->addItems(list);
  // Gives -1 when the typed text is not among the new items, which blanks the edit line. The next
  // step puts the text back, so in an editable combo a name missing from the list survives.
  combo->setCurrentIndex(combo->findText(typed, Qt::MatchExactly));
  if (combo->isEditable()) combo->setEditText(typed);
}

// A database is named by its alias (engine text) or by its file (a path):
// the name is kept as a definition keeps a path, which leaves an alias as it
// is, and shown as the system spells the file.
QString DatabaseNameToQString(const std::string& stored) { return text::Utf8ToQString(text::StoredPathToUtf8(stored)); }
std::string QStringToDatabaseName(const QString& shown) { return text::Utf8PathToStored(text::QStringToUtf8(shown)); }

std::vector<std::string> Lines(const TStrings& strings) {
  std::vector<std::string> out;
  for (int i = 0; i < strings.Count(); ++i) out.push_back(strings.Strings(i));
  return out;
}

// The buddy receives the focus when the caption's marked letter is pressed, as with Alt+F for
// "&Filter".
QLabel* Label(QWidget* parent, const char* name, const char* caption, QWidget* buddy) {
  auto* label = new QLabel(QString::fromUtf8(caption), parent);
  label->setObjectName(name);
  label->setBuddy(buddy);
  return label;
}

}  // namespace

TGDFTableEditForm::TGDFTableEditForm(const TGdfTableEditRequest& request, QWidget* parent)
    : QDialog(parent),
      request_(request),
      table_(request.Table),
      provider_(request.Provider),
      root_(component::MakeOwned<TComponent>()) {
  setObjectName("GDFTableEditForm");
  setProperty("helpContext", 90011);
  setWindowTitle(text::Cp1252ToQString(request.Caption));
  BuildControls();

  // A read-only form skips the list of databases, since its controls are disabled at the end
  // anyway.
  if (!request.ReadOnly) {
    const bool onlyDefault = provider_->DefaultDatabaseOnly;
    databaseCombo_->setEnabled(!onlyDefault);
    TStringList names;
    FillNameList(provider_->AvailableDatabaseNames, names, provider_->DatabaseName, onlyDefault);
    SetItems(databaseCombo_, Lines(names), false);
    // Has to follow SetItems, which restores the text the combo had before, here still empty.
    databaseCombo_->setEditText(DatabaseNameToQString(provider_->DatabaseName));
  }

  const TGdfTableEditValues v = GdfTableValues(*table_);
  filterEdit_->setText(text::Cp1252ToQString(v.Filter));
  queryEdit_->setText(text::Cp1252ToQString(v.QueryText));
  orderByEdit_->setText(text::Cp1252ToQString(v.OrderBy));
  sortUseLocale_->setChecked(v.SortUseLocale);
  nameEdit_->setText(text::Cp1252ToQString(v.Name));
  tableCombo_->setEditText(text::Cp1252ToQString(v.TableName));
  classCombo_->setEditText(text::Cp1252ToQString(v.ClassName));
  // The table's own database takes the place of the provider's default, but only if it has one.
  if (table_->Database()) databaseCombo_->setEditText(DatabaseNameToQString(v.DatabaseText));
  // Setting text from code does not emit editingFinished, so the dependent lists are filled by
  // this call. Table and class texts must already be set, because TableLeft compares and reads
  // them.
  DatabaseLeft();

  // The table's own data source is left out of the master list, so the table cannot be chosen as
  // its own master.
  TDataSource* own = FindDataSourceOf(table_);
  FillDatasetCombo(masterCombo_, request.DataSources, provider_->RuntimeText("None"), table_->MasterSource(), own);
  linkEdit_->setText(text::Cp1252ToQString(v.LinkText));

  LoadFormLanguage(this, "DBSetupForm2");
  if (request.ReadOnly) DisableFormControls(this);
}

// Leaves the edited table alone when probe_ points to it.
TGDFTableEditForm::~TGDFTableEditForm() { FreeTemporaryProbe(); }

void TGDFTableEditForm::BuildControls() {
  nameEdit_ = new QLineEdit(this);
  nameEdit_->setObjectName("NameEdit");
  indexCombo_ = new QComboBox(this);
  indexCombo_->setObjectName("IndexComboBox");
  databaseCombo_ = new QComboBox(this);
  databaseCombo_->setObjectName("DatabaseComboBox");
  databaseCombo_->setEditable(true);
  // Pressing Enter in the edit line would otherwise add the typed text to the list.
  databaseCombo_->setInsertPolicy(QComboBox::NoInsert);
  searchTable_ = new QPushButton(QString::fromUtf8("..."), this);
  searchTable_->setObjectName("SearchTableButton");
  tableCombo_ = new QComboBox(this);
  tableCombo_->setObjectName("TableNameComboBox");
  tableCombo_->setEditable(true);
  tableCombo_->setInsertPolicy(QComboBox::NoInsert);
  classCombo_ = new QComboBox(this);
  classCombo_->setObjectName("ClassNameComboBox");
  classCombo_->setEditable(true);
  classCombo_->setInsertPolicy(QComboBox::NoInsert);
  masterCombo_ = new QComboBox(this);
  masterCombo_->setObjectName("MasterComboBox");
  linkEdit_ = new QLineEdit(this);
  linkEdit_->setObjectName("LinkEdit");
  linkedFields_ = new QPushButton(QString::fromUtf8("..."), this);
  linkedFields_->setObjectName("LinkedFieldsButton");
  filterEdit_ = new QLineEdit(this);
  filterEdit_->setObjectName("D32FilterEdit");
  queryEdit_ = new QLineEdit(this);
  queryEdit_->setObjectName("QueryEdit");
  orderByEdit_ = new QLineEdit(this);
  orderByEdit_->setObjectName("OrderByEdit");
  orderByEdit_->setToolTip(QString::fromUtf8("Eingabe in der Form: Feld1;Feld2 oder Feld1;Feld2|Feld1 wenn nach Feld1 in umgekehrter "
                             "Reihenfolge sortiert werden soll."));
  sortUseLocale_ = new QCheckBox(QString::fromUtf8("lokalisierte Sort."), this);
  sortUseLocale_->setObjectName("SortUseLocale");
  sortUseLocale_->setToolTip(QString::fromUtf8("Sortierung nach lokalisierten Regeln"));
  const TOkCancelButtons buttons = MakeOkCancelButtons(this);

  auto* grid = new QGridLayout;
  int row = 0;
  // Puts label, field and optional button into one grid row. The row counter is captured by
  // reference, so each call moves one row down.
  auto add = [&](QLabel* label, QWidget* field, QWidget* button = nullptr) {
    grid->addWidget(label, row, 0);
    grid->addWidget(field, row, 1);
    if (button) grid->addWidget(button, row, 2);
    ++row;
  };
  add(Label(this, "NameLabel", "Name", nameEdit_), nameEdit_);
  add(Label(this, "DatabaseLabel", "Datenbank", databaseCombo_), databaseCombo_, searchTable_);
  add(Label(this, "TableNameLabel", "Tabelle", tableCombo_), tableCombo_);
  add(Label(this, "ClassNameLabel", "Tabellenklasse", classCombo_), classCombo_);
  add(Label(this, "IndexLabel", "Index &Sortierung", indexCombo_), indexCombo_);
  add(Label(this, "MasterLabel", "&Master-Tabelle", masterCombo_), masterCombo_);
  add(Label(this, "LinkLabel", "&Verbundene Felder", linkEdit_), linkEdit_, linkedFields_);
  add(Label(this, "FilterLabel", "&Filter", filterEdit_), filterEdit_);
  add(Label(this, "QueryLabel", "Tabellen &Abfrage", queryEdit_), queryEdit_);
  add(Label(this, "OrderByLabel", "&Sortierung nach", orderByEdit_), orderByEdit_);
  // Has no label and sits in the field column beneath the sort entry.
  grid->addWidget(sortUseLocale_, row++, 1);
  grid->setColumnMinimumWidth(1, 260);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons.row);

  // The line edit exists only because the combo was made editable above, as lineEdit returns null
  // otherwise.
  connect(databaseCombo_->lineEdit(), &QLineEdit::editingFinished, this, &TGDFTableEditForm::DatabaseLeft);
  connect(tableCombo_->lineEdit(), &QLineEdit::editingFinished, this, &TGDFTableEditForm::TableLeft);
  connect(classCombo_->lineEdit(), &QLineEdit::editingFinished, this, &TGDFTableEditForm::TableLeft);
  connect(searchTable_, &QPushButton::clicked, this, &TGDFTableEditForm::SearchTableClicked);
  connect(linkedFields_, &QPushButton::clicked, this, &TGDFTableEditForm::LinkedFieldsClicked);
}

void TGDFTableEditForm::DatabaseLeft() {
  const QString typed = databaseCombo_->currentText();
  // With no current item, typed text is matched without regard to case: "SALES" selects a listed
  // "Sales" and takes over its spelling. That is why the text is read again below.
  if (!typed.isEmpty() && databaseCombo_->currentIndex() < 0) {
    for (int i = databaseCombo_->count(); i-- > 0;)
      if (databaseCombo_->itemText(i).compare(typed, Qt::CaseInsensitive) == 0) {
        databaseCombo_->setCurrentIndex(i);
        break;
      }
  }
  const std::string name = text::Trim(QStringToDatabaseName(databaseCombo_->currentText()));
  // Without a database there are no tables or indexes to offer. A typed table name stays, as
  // SetItems keeps the text.
  if (name.empty()) {
    SetItems(tableCombo_, {}, true);
    indexCombo_->clear();
    return;
  }
  TStringList names;
  // If listing fails, the combo gets the names gathered so far and the form stays usable.
  Quiet([&] { ListGdfTableNames(name, names, true, table_->Owner()); });
  SetItems(tableCombo_, Lines(names), true);
  // The same table name can mean another table in the new database, so the probe, indexes and
  // classes are worked out again.
  TableLeft();
}

void TGDFTableEditForm::FreeTemporaryProbe() {
  // probe_ may point to the caller's table, which must not be freed here. Clearing the pointer
  // makes a second call harmless.
  if (probe_ && probe_ != table_) probe_->Free();
  probe_ = nullptr;
}

void TGDFTableEditForm::TableLeft() {
  // The old probe goes first because a new one takes the same component name under the same owner.
  FreeTemporaryProbe();
  const std::string tableName = text::QStringToCp1252(tableCombo_->currentText());
  const std::string database = text::Trim(QStringToDatabaseName(databaseCombo_->currentText()));
  const std::string className = text::QStringToCp1252(classCombo_->currentText());
  // The database counts as unchanged if the text names it or if FindGdfDatabase returns the very
  // same object. A table without a database matches only an empty entry.
  const bool sameDatabase = table_->Database() ? (component::SameText(table_->DatabaseName(), database) ||
                                                  FindGdfDatabase(database) == table_->Database())
                                               : database.empty();
  if (component::SameText(tableName, table_->TableName()) && sameDatabase) {
    probe_ = table_;
  } else {
    auto* probe = component::Create<TGTable>(root_.get());
    probe->SetName(kProbeName);
    // Stored before the setup that may throw, so that a half-prepared probe can still be used
    // below and freed later.
    probe_ = probe;
    Quiet([&] {
      probe->SetDatabase(FindGdfDatabase(database));
      probe->SetTableName(tableName);
      probe->SetStructureName(className);
      // The definitions must be updated before fields are made from them. With no table name there
      // is nothing to read.
      if (!tableName.empty()) {
        probe->FieldDefs().Update();
        CreateFieldsWithLabels(probe, &provider_->FieldDisplayLabels);
      }
    });
  }
  // Indexes and classes are fetched in separate guarded steps, so a failure in one does not keep
  // the other from being filled.
  Quiet([&] { FillIndexList(); });
  std::vector<std::string> classes;
  if (probe_->Database() && !probe_->TableName().empty()) Quiet([&] { probe_->GetStructureNames(classes); });
  SetItems(classCombo_, classes, true);
}

void TGDFTableEditForm::FillIndexList() {
  // Keeps the user's choice when the list is rebuilt. The probe's own index name is used only
  // while nothing is selected, as on the first fill.
  QString remembered = indexCombo_->currentText();
  if (remembered.isEmpty()) remembered = text::Cp1252ToQString(probe_->IndexName());
  indexCombo_->clear();
  if (probe_->TableName().empty()) return;
  // Each item shows the caption and holds the real index name as its data, which Values and
  // LinkedFieldsClicked read.
  for (const auto& [display, name] :
       GdfIndexChoices(*probe_, provider_->IndexDisplayLabels, provider_->RuntimeText("PRIMARY INDEX")))
    indexCombo_->addItem(text::Cp1252ToQString(display), text::Cp1252ToQString(name));
  // The remembered text may be a caption or a real name, so captions are tried first and then the
  // item data, ignoring case. An index ByName shown as "Nach Name" fails the first search and is
  // found by the second. If both fail, nothing is selected.
  int current = indexCombo_->findText(remembered, Qt::MatchExactly);
  if (current < 0) current = indexCombo_->findData(remembered, Qt::UserRole, Qt::MatchFixedString);
  indexCombo_->setCurrentIndex(current);
}

void TGDFTableEditForm::SearchTableClicked() {
  if (provider_->DefaultDatabaseOnly) return;
  gui::FileDialogRequest rq;
  rq.filter = "dbKorvalis Storage|*.gdf";
  rq.mustExist = true;
  rq.hideReadOnly = true;
  rq.parent = this;
  const std::string current = text::QStringToUtf8(databaseCombo_->currentText());
  // Only text containing a slash or backslash is taken as a path and preset in the file dialog, so
  // an alias is not offered as a file name.
  if (current.find('/') != std::string::npos || current.find('\\') != std::string::npos) rq.fileName = current;
  const gui::FileDialogResult chosen = gui::ExecuteFileDialog(rq);
  if (!chosen.ok) return;
  databaseCombo_->setEditText(text::Utf8ToQString(chosen.fileName));
  // Called directly because setEditText does not emit editingFinished.
  DatabaseLeft();
}

void TGDFTableEditForm::LinkedFieldsClicked() {
  TDataSource* master = SelectedDataSource(masterCombo_);
  // Pairing needs a master with a data set and a chosen index on this table, and without them the
  // click does nothing.
  if (!master || !master->DataSet() || indexCombo_->currentIndex() < 0) return;
  // probe_ is null until TableLeft has run.
  TGTable* fieldsOf = probe_ ? probe_ : table_;
  const std::string indexName = text::QStringToCp1252(indexCombo_->currentData().toString());
  // Stays empty if the index is not found or the lookup throws, and the pairing dialog opens all
  // the same.
  std::string detailLabels;
  Quiet([&] {
    if (TIndexDef* def = fieldsOf->IndexDefs()->Find(indexName)) detailLabels = FieldNamesToLabels(fieldsOf, def->Fields());
  });
  TDBSetupFieldlistForm pairing(detailLabels, master->DataSet(), text::QStringToCp1252(linkEdit_->text()), this);
  pairing.setWindowTitle(nameEdit_->text() + QStringLiteral(" -> ") + text::Cp1252ToQString(master->DataSet()->Name()));
  if (pairing.exec() == QDialog::Accepted) linkEdit_->setText(text::Cp1252ToQString(pairing.Result()));
}

TGdfTableEditValues TGDFTableEditForm::Values() const {
  TGdfTableEditValues v;
  v.Name = text::QStringToCp1252(nameEdit_->text());
  v.DatabaseText = QStringToDatabaseName(databaseCombo_->currentText());
  // Tells the code that applies the values whether the database could be edited, since the
  // constructor locks it when only the default is allowed.
  v.DatabaseEnabled = databaseCombo_->isEnabled();
  v.TableName = text::QStringToCp1252(tableCombo_->currentText());
  v.ClassName = text::QStringToCp1252(classCombo_->currentText());
  // Takes the real name from the item data, not the caption. With no index selected the field
  // keeps its initial value.
  if (indexCombo_->currentIndex() >= 0) v.IndexName = text::QStringToCp1252(indexCombo_->currentData().toString());
  v.Master = SelectedDataSource(masterCombo_);
  v.LinkText = text::QStringToCp1252(linkEdit_->text());
  v.Filter = text::QStringToCp1252(filterEdit_->text());
  v.QueryText = text::QStringToCp1252(queryEdit_->text());
  v.OrderBy = text::QStringToCp1252(orderByEdit_->text());
  v.SortUseLocale = sortUseLocale_->isChecked();
  return v;
}

bool RunGdfTableEditForm(const TGdfTableEditRequest& request) {
  // Runs before the form reads the table, and its effect remains even if the user cancels.
  PrepareGdfTable(*request.Table, *request.Provider);
  TGdfTableEditValues values;
  {
    // The inner block ends the form's life, and with it that of any temporary probe, before the
    // table is changed. The values are therefore copied out first.
    TGDFTableEditForm form(request);
    if (form.exec() != QDialog::Accepted) return false;
    values = form.Values();
  }
  ApplyGdfTableEdit(*request.Table, values, *request.Provider);
  return true;
}
