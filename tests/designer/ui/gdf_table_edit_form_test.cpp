// The object database's table dialog, driven like a user over a real
// database imported from the call server's text tables: the tables of a
// typed path, table, item class, a two-field index, a master with paired
// fields, filter, query and sort order; OK stores them, Cancel nothing; a
// read-only dialog only closes. Also the routines behind it: temporary
// databases and the databases of forms.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/designer/support/designer_host.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_table_query.h"
#include "database/dataset/g_transaction.h"
#include "designer/data/gdf_procs.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/ui/db_setup_fieldlist_form.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/gdf_table_edit_form.h"
#include "platform/data/data_source.h"
#include "platform/text.h"
#include "tests/database/dataset/support/tlk_import.h"
#include "tests/database/support/system_folder.h"
#include "tests/platform/component/text_form.h"
#include "ui_environment.h"

namespace {

using designertest::THost;

// Finds a descendant by its Qt object name and type, so the object names used here are a contract
// with the dialogs. A missing widget is recorded as a failure but null is still returned, because
// the fatal ASSERT macros do not work in a function that returns a value. Callers use the pointer
// at once, so a renamed widget shows its name in the log before the test breaks.
template <class W>
W* Child(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Copies the texts in list order, so they can still be compared after the dialog and its combo box
// are gone.
std::vector<std::string> Items(QComboBox* combo) {
  std::vector<std::string> out;
  for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i).toStdString());
  return out;
}

// Runs step on the modal dialog that opens next.
void OnNextModal(std::function<void(QWidget*)> step) {
  // The timer fires once an event loop runs, and that is the loop of the modal dialog itself.
  // OnNextModal therefore has to be called before the statement that opens the dialog. The step is
  // moved into the timer's closure, but whatever it captured by reference must live until the
  // dialog has closed.
  QTimer::singleShot(0, [step = std::move(step)] {
    QWidget* modal = QApplication::activeModalWidget();
    // Without a dialog the step would be handed null, so this ends in a recorded failure instead.
    if (!modal) {
      ADD_FAILURE() << "no modal dialog";
      return;
    }
    step(modal);
    // A step that leaves its dialog open gets it cancelled here. Otherwise the call that opened it
    // would not return and the test would hang. Steps that only look, such as the read-only one,
    // rely on this.
    if (modal->isVisible()) static_cast<QDialog*>(modal)->reject();
  });
}

// Types text into a line edit and leaves it with Tab.
void TypeAndTab(QWidget* dialog, QLineEdit* edit, const QString& text) {
  // Keyboard focus belongs to the active window. The dialog has to be active for the field to gain
  // focus and for Tab to take it away again, which is what makes the line edit emit
  // editingFinished.
  QApplication::setActiveWindow(dialog);
  edit->setFocus();
  // Key clicks insert at the cursor, so old text left in place would be mixed with the new.
  edit->clear();
  QTest::keyClicks(edit, text);
  QTest::keyClick(edit, Qt::Key_Tab);
}

// Gives each test its own freshly imported file, a designer host and the provider under test. The
// database, master table and its source stay null until a test calls AddMainDatabase, because some
// tests need a module that has no database yet.
class GdfTableDialog : public ::testing::Test {
protected:
  static void SetUpTestSuite() { InstallDesignerUi(); }

  void SetUp() override {
    file_ = env_.File("report.gdf");
    // The import order PhoneBook, UserData, ErrorLog matters later: ListGdfTableNames is expected
    // to return it unchanged, while the dialog's combo box shows the names sorted. The index spans
    // two fields so that pairing takes two steps.
    gdatatest::ImportIntoNewDatabase(file_, env_.File("tlk") + "/", {"PhoneBook", "UserData", "ErrorLog"},
                                     "create index IX_UserName on PhoneBook (UserID, Name)");
    provider = component::Create<TBRDesignGDFTableInterface>(host.form.get());
    provider->SetName("GDFProvider");
    provider->SetRuntimeEditor(host.editor);
    // Maps an index name to a display label. The dialog has to show the label and store the real
    // name, so choosing "Nach Benutzer" must end as IX_UserName.
    provider->IndexDisplayLabels.Add("IX_UserName=Nach Benutzer");
    // This data module owns the tables and sources the tests edit. It is also the owner passed to
    // ListGdfTableNames, so temporary databases appear in it.
    module = host.editor->DatamoduleAt(0);
  }

  // The module's database over the file, with the user table as a master.
  void AddMainDatabase() {
    // The steps build on each other: the database needs its file and transaction before it
    // connects, and the table needs its database and table name before it opens.
    auto* trans = component::Create<TGTransaction>(module);
    trans->SetName("MainTrans");
    mainDb = component::Create<TGDataBase>(module);
    mainDb->SetName("MainDb");
    mainDb->SetDatabaseName("Report");
    mainDb->SetLocalFileName(file_);
    mainDb->SetTransaction(trans);
    mainDb->ConnectDatabase();
    users = component::Create<TGTable>(module);
    users->SetName("Users");
    users->SetDatabase(mainDb);
    users->SetTableNameProp("UserData");
    users->Open();
    // The dialog lists a master by its dataset, "Users", but the edited table refers to this
    // source. Both names turn up in the expectations for that reason.
    usersSource = component::Create<TDataSource>(module);
    usersSource->SetName("UsersSource");
    usersSource->SetDataSet(users);
  }

  // Makes a closed table with no database, plus a data source of its own. That source must not be
  // offered as a master, since a table cannot be its own master; the expected master list holds
  // just "(KEINE)" and "Users".
  TGTable* EditedTable() {
    auto* t = component::Create<TGTable>(module);
    t->SetName("GTable1");
    auto* source = component::Create<TDataSource>(module);
    source->SetName("GTable1Source");
    source->SetDataSet(t);
    return t;
  }

  // Walks the cursor from the first row to the end, so the result reflects the table's current
  // filter and order. The table must be open, and its cursor is left at the end.
  std::vector<std::string> Names(TGTable* t) {
    std::vector<std::string> out;
    for (t->First(); !t->Eof(); t->Next()) out.push_back(t->FieldByName("Name")->AsString());
    return out;
  }

  // Members are destroyed in reverse order, so the host declared below goes before this folder,
  // which holds the database file.
  database_test::TSystemFolder env_;
  std::string file_;
  THost host;
  TBRDesignGDFTableInterface* provider = nullptr;
  TRuntimeDatamodule* module = nullptr;
  TGDataBase* mainDb = nullptr;
  TGTable* users = nullptr;
  TDataSource* usersSource = nullptr;
};

TEST_F(GdfTableDialog, EverySettingOfTheDialogReachesTheTableAndItsStream) {
  AddMainDatabase();
  TGTable* t = EditedTable();
  // The step runs inside EditDataset and fills these by reference; they are compared once the
  // dialog has closed.
  std::vector<std::string> tablesFirst, tablesAgain, indexes, classes, masters, pairLines;
  std::string pairingCaption, detailShown, linkText;
  OnNextModal([&](QWidget* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "GTable1");
    auto* database = Child<QComboBox>(dlg, "DatabaseComboBox");
    auto* table = Child<QComboBox>(dlg, "TableNameComboBox");
    // The typed path is the file MainDb already has open. The table must therefore end up on
    // MainDb rather than on a temporary database for the same file.
    TypeAndTab(dlg, database->lineEdit(), QString::fromStdString(file_));
    tablesFirst = Items(table);
    // Leaving the field again lists each table once.
    TypeAndTab(dlg, database->lineEdit(), QString::fromStdString(file_));
    tablesAgain = Items(table);
    // The table is entered before the index and class lists are read, because both are expected to
    // belong to PhoneBook.
    TypeAndTab(dlg, table->lineEdit(), "PhoneBook");
    auto* index = Child<QComboBox>(dlg, "IndexComboBox");
    indexes = Items(index);
    index->setCurrentIndex(index->findText("Nach Benutzer"));
    auto* cls = Child<QComboBox>(dlg, "ClassNameComboBox");
    classes = Items(cls);
    cls->setEditText("TPhoneBook");
    auto* master = Child<QComboBox>(dlg, "MasterComboBox");
    masters = Items(master);
    master->setCurrentIndex(master->findText("Users"));
    // Set before the pairing dialog opens, because its caption must show the name as edited:
    // "Telefonbuch -> Users", not GTable1.
    Child<QLineEdit>(dlg, "NameEdit")->setText("Telefonbuch");
    // Armed inside the outer step and before the button is clicked. The click below blocks in the
    // pairing dialog's own event loop, where this inner step runs.
    OnNextModal([&](QWidget* pairing) {
      pairingCaption = pairing->windowTitle().toStdString();
      auto* detail = Child<QLineEdit>(pairing, "DetailFieldEdit");
      auto* masterField = Child<QComboBox>(pairing, "MasterFieldComboBox");
      auto* add = Child<QPushButton>(pairing, "AddButton");
      // The detail side is not chosen by the user: the dialog offers the fields of the selected
      // index one after another. Here it shows UserID first, and Name once UserID has been paired,
      // which gives "UserID,Name".
      detailShown = detail->text().toStdString();
      masterField->setCurrentIndex(masterField->findText("ID"));
      QTest::mouseClick(add, Qt::LeftButton);
      detailShown += "," + detail->text().toStdString();
      masterField->setCurrentIndex(masterField->findText("Name"));
      QTest::mouseClick(add, Qt::LeftButton);
      // Both fields of the index are paired by now, so nothing is left to offer and no further
      // pair can be added.
      EXPECT_FALSE(add->isEnabled());
      EXPECT_TRUE(detail->text().isEmpty());
      auto* joined = Child<QListWidget>(pairing, "JoinedFieldsListBox");
      for (int i = 0; i < joined->count(); ++i) pairLines.push_back(joined->item(i)->text().toStdString());
      QTest::mouseClick(Child<QPushButton>(pairing, "OKButton"), Qt::LeftButton);
    });
    QTest::mouseClick(Child<QPushButton>(dlg, "LinkedFieldsButton"), Qt::LeftButton);
    // The click returned after the pairing dialog closed, so its result is in place. From "UserID
    // -> ID" and "Name -> Name" just the master side is kept, "ID;Name"; the detail side follows
    // from the index.
    linkText = Child<QLineEdit>(dlg, "LinkEdit")->text().toStdString();
    Child<QLineEdit>(dlg, "D32FilterEdit")->setText("UserID >= 2");
    // The blanks around the query are deliberate: the stored text is expected without them.
    Child<QLineEdit>(dlg, "QueryEdit")->setText("  UserID <= 5  ");
    Child<QLineEdit>(dlg, "OrderByEdit")->setText("Name|Name");
    Child<QCheckBox>(dlg, "SortUseLocale")->setChecked(true);
    QTest::mouseClick(Child<QPushButton>(dlg, "OKButton"), Qt::LeftButton);
  });
  // Cleared right before the edit, so that a modified editor afterwards can be put down to OK.
  host.editor->MarkModified(false);
  // Blocks until the dialog is closed and returns true for OK. It is fatal on failure because
  // everything below reads what OK stored.
  ASSERT_TRUE(provider->EditDataset(host.form.get(), t, false));

  const std::vector<std::string> expectedTables{"ErrorLog", "PhoneBook", "UserData"};
  EXPECT_EQ(tablesFirst, expectedTables);
  EXPECT_EQ(tablesAgain, expectedTables);
  // Checked for presence alone, so further entries in the index list do no harm.
  EXPECT_NE(std::find(indexes.begin(), indexes.end(), "Nach Benutzer"), indexes.end());
  EXPECT_EQ(classes, std::vector<std::string>{"TPhoneBook"});
  EXPECT_EQ(masters, (std::vector<std::string>{"(KEINE)", "Users"}));
  EXPECT_EQ(pairingCaption, "Telefonbuch -> Users");
  EXPECT_EQ(detailShown, "UserID,Name");
  EXPECT_EQ(pairLines, (std::vector<std::string>{"UserID -> ID", "Name -> Name"}));
  EXPECT_EQ(linkText, "ID;Name");

  EXPECT_TRUE(host.editor->Modified());
  EXPECT_EQ(t->Name(), "Telefonbuch");
  EXPECT_EQ(t->Database(), mainDb);
  EXPECT_EQ(t->TableName(), "PhoneBook");
  EXPECT_EQ(t->StructureName(), "TPhoneBook");
  // The label chosen in the combo box has been turned back into the name of the index.
  EXPECT_EQ(t->IndexName(), "IX_UserName");
  EXPECT_EQ(t->MasterSource(), usersSource);
  EXPECT_EQ(t->MasterFields(), "ID;Name");
  EXPECT_EQ(t->Filter(), "UserID >= 2");
  // The test sets no switch for this: entering a filter text is enough to have it applied.
  EXPECT_TRUE(t->Filtered());
  EXPECT_EQ(t->TableQuery()->QueryText(), "UserID <= 5");
  EXPECT_TRUE(t->TableQuery()->UseLocale());
  // The test ticks a single box, SortUseLocale, and expects both flags to be set.
  EXPECT_TRUE(t->TableQuery()->UseAllwaysForSort());
  EXPECT_EQ(t->OrderBy(), "Name|Name");
  EXPECT_TRUE(t->Active());
  // A helper table left behind under this name would belong to the module and be written out with
  // it.
  EXPECT_EQ(module->FindComponent("_BRDesign_Temp_Table_"), nullptr);

  // Repeats the checks on the saved text, since a property can be right in memory and still be
  // missing from the stream.
  const std::string stream = componenttest::TextForm(module);
  for (const char* line : {"object Telefonbuch: TGTable", "TableName = 'PhoneBook'", "StructureName = 'TPhoneBook'",
                           "IndexName = 'IX_UserName'", "MasterSource = UsersSource", "MasterFields = 'ID;Name'",
                           "Filter = 'UserID >= 2'", "Filtered = True", "QueryText = 'UserID <= 5'",
                           "OrderBy = 'Name|Name'", "UseLocale = True"})
    EXPECT_NE(stream.find(line), std::string::npos) << line << "\n" << stream;
  // The database's name is shown, never stored with the table.
  const std::size_t start = stream.find("object Telefonbuch: TGTable");
  // Cuts out the table's own block. An "end" indented by exactly two blanks closes a component
  // directly under the module; deeper ones have more blanks and do not match. The cut is needed
  // because MainDb rightly writes a DatabaseName elsewhere in the same stream.
  const std::string block = stream.substr(start, stream.find("\r\n  end", start) - start);
  EXPECT_EQ(block.find("DatabaseName"), std::string::npos) << block;
}

TEST_F(GdfTableDialog, OkOpensTheFilteredOrderedRowsAndCancelChangesNothing) {
  AddMainDatabase();
  TGTable* t = EditedTable();
  t->SetDatabase(mainDb);
  t->SetTableNameProp("PhoneBook");
  t->SetFilter("UserID >= 2");
  t->SetFiltered(true);
  t->SetMasterSource(usersSource);
  t->SetMasterFields("ID");
  // The dialog opens a closed table before it shows (Cancel keeps that).
  t->Open();
  const std::string before = componenttest::TextForm(module);

  // Cancel after changing everything: not one byte differs.
  OnNextModal([&](QWidget* dlg) {
    EXPECT_EQ(Child<QLineEdit>(dlg, "D32FilterEdit")->text(), "UserID >= 2");
    EXPECT_EQ(Child<QComboBox>(dlg, "MasterComboBox")->currentText(), "Users");
    EXPECT_EQ(Child<QComboBox>(dlg, "TableNameComboBox")->currentText(), "PhoneBook");
    // The database is shown by its DatabaseName, not by its component name MainDb or its path.
    EXPECT_EQ(Child<QComboBox>(dlg, "DatabaseComboBox")->currentText(), "Report");
    Child<QLineEdit>(dlg, "NameEdit")->setText("Other");
    // Goes through leaving the field rather than just setting text, so the dialog has already
    // dealt with the other table when Cancel comes.
    TypeAndTab(dlg, Child<QComboBox>(dlg, "TableNameComboBox")->lineEdit(), "UserData");
    Child<QLineEdit>(dlg, "D32FilterEdit")->setText("ID = 1");
    Child<QLineEdit>(dlg, "OrderByEdit")->setText("Name");
    QTest::mouseClick(Child<QPushButton>(dlg, "CancelButton"), Qt::LeftButton);
  });
  EXPECT_FALSE(provider->EditDataset(host.form.get(), t, false));
  EXPECT_EQ(componenttest::TextForm(module), before);

  // No master, another filter, a descending order: the rows as the fixture
  // holds them.
  OnNextModal([&](QWidget* dlg) {
    auto* master = Child<QComboBox>(dlg, "MasterComboBox");
    // Entry 0 is "(KEINE)". Choosing it must clear the master source, otherwise the rows would
    // still be limited to the current user.
    master->setCurrentIndex(0);
    Child<QLineEdit>(dlg, "D32FilterEdit")->setText("UserID = 3");
    Child<QLineEdit>(dlg, "OrderByEdit")->setText("Name|Name");
    QTest::mouseClick(Child<QPushButton>(dlg, "OKButton"), Qt::LeftButton);
  });
  ASSERT_TRUE(provider->EditDataset(host.form.get(), t, false));
  EXPECT_EQ(t->MasterSource(), nullptr);
  EXPECT_EQ(t->Database(), mainDb);
  // Built from the fixture's cells without asking the database. The two columns used have to be
  // the ones the filter and Names() read, that is UserID and Name.
  std::vector<std::string> expected;
  for (int r = 0; r < gdatatest::RowCount("PhoneBook"); ++r)
    if (gdatatest::CellValue("PhoneBook", r, gdatatest::kPhoneBook[4]).AsInteger() == 3)
      expected.push_back(gdatatest::CellValue("PhoneBook", r, gdatatest::kPhoneBook[2]).AsString());
  // Sorting through reverse iterators gives descending order: A, C, B becomes C, B, A.
  std::sort(expected.rbegin(), expected.rend());
  // Names() moves the cursor, which needs an open table, so a closed one stops the test here.
  ASSERT_TRUE(t->Active());
  EXPECT_EQ(Names(t), expected);
}

TEST_F(GdfTableDialog, ReadOnlyLeavesOnlyCancel) {
  AddMainDatabase();
  // A table without a data source of its own is edited all the same.
  auto* t = component::Create<TGTable>(module);
  t->SetName("GTable1");
  t->SetDatabase(mainDb);
  t->SetTableNameProp("PhoneBook");
  std::vector<std::string> enabled;
  // Nothing is clicked in this step, so OnNextModal cancels the dialog and EditDataset returns
  // false.
  OnNextModal([&](QWidget* dlg) {
    // Collects the named buttons, edits, combo boxes and check boxes that still react. isEnabled
    // also takes disabled parents into account, so it does not matter whether the dialog disables
    // a control or the group around it.
    for (QWidget* w : dlg->findChildren<QWidget*>())
      if (w->isEnabled() && !w->objectName().isEmpty() &&
          (qobject_cast<QPushButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) ||
           qobject_cast<QCheckBox*>(w)))
        enabled.push_back(w->objectName().toStdString());
    EXPECT_EQ(Child<QPushButton>(dlg, "CancelButton")->text(), "Abbrechen");
    dlg->resize(dlg->sizeHint());
    // The picture is there to be looked at; no check reads it.
    dlg->grab().save(QString::fromStdString(designeruitest::TempDir() + "/gdf_table_dialog.png"));
  });
  EXPECT_FALSE(provider->EditDataset(host.form.get(), t, true));
  EXPECT_EQ(enabled, std::vector<std::string>{"CancelButton"});
}

TEST_F(GdfTableDialog, ATypedPathOpensATemporaryDatabaseAndLeavesOneInUseAlone) {
  // Another file, read by a table of the module through "_GDF_TEMP_DB".
  const std::string other = env_.File("other.gdf");
  {
    // Declared before the database, so it is destroyed after the database that points to it.
    auto trans = component::MakeOwned<TGTransaction>();
    auto db = component::MakeOwned<TGDataBase>();
    db->SetDatabaseName("Other");
    db->SetTransaction(trans.get());
    db->CreateDatabase(other, false);
    db->ConnectDatabase();
    // Two statements in one call: the item class has to exist before a table can be based on it.
    // The commit and disconnect that follow make the table visible to the next connection and let
    // go of the file.
    db->ExecuteDDL("create TGdfItemClass TNotes (TGdfCharField Text);create table Notes on TNotes");
    trans->Commit();
    db->SetConnected(false);
  }
  TStringList names;
  // No database is known for this path, so listing its tables has to create one in the module,
  // together with its own transaction.
  ListGdfTableNames(other, names, true, module);
  EXPECT_EQ(names.Text(), "Notes\r\n");
  auto* first = dynamic_cast<TGDataBase*>(module->FindComponent("_GDF_TEMP_DB"));
  ASSERT_NE(first, nullptr);
  // Looking into a file by its path must not be able to change it.
  EXPECT_TRUE(first->ReadOnly());
  EXPECT_EQ(first->LocalFileName(), other);
  ASSERT_NE(first->Transaction(), nullptr);
  EXPECT_EQ(first->Transaction()->Name(), "_GDF_TEMP_TA");
  EXPECT_EQ(first->Transaction()->Owner(), module);
  EXPECT_EQ(FindGdfDatabase(other), first);
  // The open table is what makes the first temporary database count as in use. Without such a user
  // it could be taken over for another path, as happens to _GDF_TEMP_DB1 further down.
  auto* notes = component::Create<TGTable>(module);
  notes->SetName("Notes");
  notes->SetDatabase(first);
  notes->SetTableNameProp("Notes");
  notes->Open();

  // The report's file: a second temporary database, the first untouched.
  names.Clear();
  ListGdfTableNames(file_, names, true, module);
  // This is the order of the import; sorting is left to the dialog.
  EXPECT_EQ(names.Text(), "PhoneBook\r\nUserData\r\nErrorLog\r\n");
  // With the plain name taken, the new database and its transaction both get the suffix 1.
  auto* second = dynamic_cast<TGDataBase*>(module->FindComponent("_GDF_TEMP_DB1"));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->LocalFileName(), file_);
  EXPECT_EQ(second->Transaction()->Name(), "_GDF_TEMP_TA1");
  EXPECT_EQ(first->LocalFileName(), other);
  EXPECT_EQ(notes->Database(), first);
  EXPECT_TRUE(notes->Active());

  // A name nobody knows and no file opens: nothing listed; the free
  // temporary database was tried and is gone, the one in use stays.
  names.Clear();
  ListGdfTableNames("NoSuchAlias", names, true, module);
  EXPECT_EQ(names.Count(), 0);
  // Database and transaction go together; a transaction left alone would stay in the module and be
  // saved with it.
  EXPECT_EQ(module->FindComponent("_GDF_TEMP_DB1"), nullptr);
  EXPECT_EQ(module->FindComponent("_GDF_TEMP_TA1"), nullptr);
  // Still the same object, on its own file and connected, so the table reading through it has
  // noticed nothing.
  EXPECT_EQ(module->FindComponent("_GDF_TEMP_DB"), first);
  EXPECT_EQ(first->LocalFileName(), other);
  EXPECT_TRUE(first->Connected());
  EXPECT_TRUE(notes->Active());
  // Outside a data module nothing temporary is made.
  ListGdfTableNames(env_.File("third.gdf"), names, true, host.form.get());
  EXPECT_EQ(names.Count(), 0);
}

// Database files named beyond ASCII and beyond cp1252: typed into the
// dialog they list their tables; kept as a definition keeps a path, the
// name finds the database over the system's file.
TEST_F(GdfTableDialog, DatabaseFilesNamedBeyondAsciiOpenUnderTheirOwnNames) {
  // The names are spelled as UTF-8 bytes to be independent of the source encoding. The d in the
  // second name is written \x64 because a hex escape takes in every hex digit that follows: a
  // plain d after \xB3 would become part of that escape.
  const std::string cases[] = {env_.File("B\xC3\xBCro.gdf"), env_.File("\xC5\x81\xC3\xB3\x64\xC5\xBA.gdf")};  // Łódź
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    // A copy per name has the same three tables, but no database is known for its path yet.
    std::filesystem::copy_file(file_, path);
    auto* t = component::Create<TGTable>(module);
    // The component gets a plain ASCII name. Comparing addresses works because the loop variable
    // is a reference into the array.
    t->SetName(&path == &cases[0] ? "Buero" : "Lodz");
    std::vector<std::string> tables;
    OnNextModal([&](QWidget* dlg) {
      // Typed as a user with such a keyboard would (key clicks carry ASCII only).
      QLineEdit* database = Child<QComboBox>(dlg, "DatabaseComboBox")->lineEdit();
      database->setText(text::Utf8ToQString(path));
      // setText does not emit this signal, and the dialog lists the tables when it comes.
      Q_EMIT database->editingFinished();
      tables = Items(Child<QComboBox>(dlg, "TableNameComboBox"));
    });
    // The step clicks nothing, so the dialog is cancelled and the result is of no interest. The
    // database opened for the path has to be there afterwards all the same.
    provider->EditDataset(host.form.get(), t, false);
    EXPECT_EQ(tables, (std::vector<std::string>{"ErrorLog", "PhoneBook", "UserData"}));
    // Looks up the path in the form a definition stores, while LocalFileName is expected to give
    // back the UTF-8 path.
    TGDataBase* db = FindGdfDatabase(text::Utf8PathToStored(path));
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(db->LocalFileName(), path);
    t->Free();
  }
}

TEST_F(GdfTableDialog, TheReportWindowsOwnDatabaseIsFound) {
  // The report window keeps its database on its form, not in a data module.
  auto window = component::MakeOwned<TForm>();
  window->SetName("ReportWindow");
  auto* trans = component::Create<TGTransaction>(window.get());
  trans->SetName("ReportTrans");
  auto* db = component::Create<TGDataBase>(window.get());
  db->SetName("DBReport");
  db->SetDatabaseName("PrivateTlkReport");
  db->SetLocalFileName(file_);
  db->SetTransaction(trans);
  // One database answers to three keys: its DatabaseName, its component name and its file path.
  // Upper and lower case make no difference for the names. It has not been connected at this
  // point, so the search cannot depend on an open connection.
  EXPECT_EQ(FindGdfDatabase("privatetlkreport"), db);
  EXPECT_EQ(FindGdfDatabase("DBREPORT"), db);
  EXPECT_EQ(FindGdfDatabase(file_), db);
  TStringList names;
  ListGdfTableNames("PrivateTlkReport", names, true, module);
  EXPECT_EQ(names.Count(), 3);
  // The form's database was used for the listing, so no temporary one was needed.
  EXPECT_EQ(module->FindComponent("_GDF_TEMP_DB"), nullptr);
  // A data module's database of the same name comes first.
  AddMainDatabase();
  // Now two databases carry the same name, and the result shows which is searched first.
  mainDb->SetDatabaseName("PrivateTlkReport");
  EXPECT_EQ(FindGdfDatabase("PrivateTlkReport"), mainDb);
}

TEST(FieldLinkPairing, SplitsEverySemicolonAndPairsInOrder) {
  std::string longList;
  // The separator precedes each entry but the first, so there is no trailing one. The text is 829
  // characters long: ten names of 12, fifty of 13 and 59 semicolons. That is well past 255, where
  // a length kept in one byte would cut it off.
  for (int i = 0; i < 60; ++i) longList += (i ? ";" : "") + std::string("DetailField") + std::to_string(i);
  ASSERT_GT(longList.size(), 255u);
  const std::vector<std::string> parts = SplitSemicolonList(longList);
  ASSERT_EQ(parts.size(), 60u);
  EXPECT_EQ(parts.back(), "DetailField59");
  // An empty list has no fields, not one empty field. An empty part between two semicolons is
  // kept, so later fields do not move up and pair with the wrong partner.
  EXPECT_TRUE(SplitSemicolonList("").empty());
  EXPECT_EQ(SplitSemicolonList("a;;b"), (std::vector<std::string>{"a", "", "b"}));
}

}  // namespace
