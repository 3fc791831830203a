// The data-set dialogs over a real object database imported from the call
// server's tables and its provider: new data sets, the main data set,
// deleting, read-only properties, the field dialog with its small dialogs,
// and the data window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>

#include "tests/designer/support/rep_designer_fixture.h"
#include "controls/mask_edit.h"
#include "controls/std_db_grid.h"
#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "designer/stream/designer_texts.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/ui/brd_listbox.h"
#include "designer/ui/db_setup_form.h"
#include "designer/ui/designer_ui.h"
#include "designer/ui/field_edit_forms.h"
#include "designer/ui/field_property_form.h"
#include "designer/ui/report_designer_dialog.h"
#include "designer/ui/report_expert.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "tests/database/dataset/support/tlk_import.h"
#include "tests/database/support/system_folder.h"
#include "ui_environment.h"

namespace {

template <class W>
W* Child(QWidget* parent, const char* name) {
  W* w = parent->findChild<W*>(name);
  EXPECT_NE(w, nullptr) << name;
  return w;
}

// Runs step on the modal dialog that opens next; closes it when the step
// left it open.
void OnNextModal(std::function<void(QDialog*)> step) {
  QTimer::singleShot(0, [step = std::move(step)] {
    auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!modal) {
      ADD_FAILURE() << "no modal dialog";
      return;
    }
    step(modal);
    if (modal->isVisible()) modal->reject();
  });
}

std::vector<std::string> ListTexts(QListWidget* list) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i) out.push_back(text::QStringToCp1252(list->item(i)->text()));
  return out;
}

std::vector<std::string> FieldNames(TDataSet* dataSet) {
  std::vector<std::string> out;
  for (TField* f : dataSet->Fields()) out.push_back(f->FieldName());
  return out;
}

class DatasetDialogs : public ::testing::Test, public designertest::EngineFixture {
protected:
  static void SetUpTestSuite() { InstallDesignerUi(); }

  DatasetDialogs() {
    AssignDesignerRuntimeTexts(*designer->RuntimeMessages());
    file_ = env_.File("report.gdf");
    gdatatest::ImportIntoNewDatabase(file_, env_.File("tlk") + "/", {"PhoneBook", "UserData"});
    module = designer->DatamoduleAt(0);
    auto* trans = component::Create<TGTransaction>(module);
    trans->SetName("MainTrans");
    db = component::Create<TGDataBase>(module);
    db->SetName("MainDb");
    db->SetDatabaseName("Report");
    db->SetLocalFileName(file_);
    db->SetTransaction(trans);
    db->ConnectDatabase();
    provider = component::Create<TBRDesignGDFTableInterface>(root.get());
    provider->SetName("GDFProvider");
    provider->SetMenuTitle("Objektdatenbank");
    provider->SetRuntimeEditor(designer);
    // The provider's own dialog has its tests; here it answers for the user.
    provider->OnDatasetEdit = [this](TComponent*, TDataSet* dataSet, bool readOnly, bool& result) {
      EditCalls.push_back(readOnly);
      result = AcceptEdit;
      if (!result || readOnly) return;
      auto* table = static_cast<TGTable*>(dataSet);
      if (table->Active()) return;
      table->SetDatabase(db);
      table->SetTableNameProp(NextTable);
      table->SetName(NextTable);
      table->Open();
    };
  }

  // The tables go before the database system of env_ does.
  ~DatasetDialogs() override { root.reset(); }

  // A new data set through "&Neu" of the form.
  void New(TDBSetupForm& form, const std::string& table) {
    NextTable = table;
    ASSERT_FALSE(form.NewMenu()->actions().isEmpty());
    form.NewMenu()->actions().front()->trigger();
  }

  database_test::TSystemFolder env_;
  std::string file_;
  TRuntimeDatamodule* module = nullptr;
  TGDataBase* db = nullptr;
  TBRDesignGDFTableInterface* provider = nullptr;
  std::vector<bool> EditCalls;
  bool AcceptEdit = true;
  std::string NextTable;
};

TEST_F(DatasetDialogs, NewDatasetsTheMainOneAndDeleting) {
  TDBSetupForm form(designer, report);
  EXPECT_EQ(form.windowTitle(), "Tabellen");
  EXPECT_EQ(form.MainCombo()->count(), 1);
  EXPECT_EQ(form.MainCombo()->itemText(0), "(KEINE)");
  EXPECT_TRUE(Child<QPushButton>(&form, "NewButton")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(&form, "FieldsButton")->isEnabled());
  // A cancelled dialog leaves nothing behind.
  const int components = module->ComponentCount();
  AcceptEdit = false;
  New(form, "PhoneBook");
  EXPECT_EQ(module->ComponentCount(), components);
  EXPECT_EQ(form.List()->count(), 0);
  AcceptEdit = true;
  // The first data set becomes the main one at once.
  designer->MarkModified(false);
  New(form, "PhoneBook");
  ASSERT_EQ(form.List()->count(), 1);
  EXPECT_TRUE(designer->Modified());
  EXPECT_NE(module->FindComponent("PhoneBookDatasource"), nullptr);
  EXPECT_EQ(form.MainCombo()->currentIndex(), 1);
  EXPECT_EQ(form.MainCombo()->currentText(), "PhoneBook");
  EXPECT_NE(ListTexts(form.List())[0].find("PhoneBook"), std::string::npos);
  EXPECT_TRUE(Child<QPushButton>(&form, "FieldsButton")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(&form, "DeleteButton")->isEnabled());
  // A second one: the main data set stays.
  New(form, "UserData");
  ASSERT_EQ(form.List()->count(), 2);
  EXPECT_EQ(form.MainCombo()->currentIndex(), 1);
  EXPECT_EQ(form.List()->ItemIndex(), 1);
  // Deleting the main data set is refused.
  form.List()->SetItemIndex(0);
  form.ListChanged();
  Messages.clear();
  form.DeleteClicked();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("Haupttabelle nicht l"), std::string::npos) << Messages[0];
  EXPECT_EQ(form.List()->count(), 2);
  // Another one asks; Cancel keeps it, Yes deletes it.
  form.List()->SetItemIndex(1);
  form.ListChanged();
  Messages.clear();
  Answer = mrCancel;
  form.DeleteClicked();
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_NE(Messages[0].find("Fortfahren?"), std::string::npos);
  EXPECT_EQ(form.List()->count(), 2);
  Answer = mrYes;
  form.DeleteClicked();
  EXPECT_EQ(form.List()->count(), 1);
  EXPECT_EQ(form.MainCombo()->count(), 2);
  EXPECT_EQ(module->FindComponent("UserData"), nullptr);
  EXPECT_EQ(module->FindComponent("UserDataDatasource"), nullptr);
  // The grab of the dialog.
  form.resize(575, 396);
  const QString png = QString::fromStdString(designeruitest::TempDir() + "/db_setup_form.png");
  EXPECT_TRUE(form.grab().save(png));
}

TEST_F(DatasetDialogs, EditReportDatasetsSetsTheMainDataSet) {
  NextTable = "PhoneBook";
  OnNextModal([&](QDialog* dlg) {
    auto* form = static_cast<TDBSetupForm*>(dlg);
    form->NewMenu()->actions().front()->trigger();
    QTest::mouseClick(Child<QPushButton>(dlg, "OKButton"), Qt::LeftButton);
  });
  EditReportDatasets(*designer, report);
  ASSERT_NE(report->DataSet(), nullptr);
  EXPECT_EQ(report->DataSet()->Name(), "PhoneBook");
  EXPECT_TRUE(provider->FieldDisplayLabels.Count() == designer->FieldDisplayLabels()->Count());
}

TEST_F(DatasetDialogs, TheHostDialogDecidesWhetherDataSetsMayBeEdited) {
  const char* const editButtons[] = {"DeleteButton", "FieldsButton", "PropertiesButton", "NewButton",
                                     "ShowDataButton"};
  // Which of the edit buttons the form shows, and the list's height.
  const auto shown = [&] {
    std::vector<std::string> names;
    int listHeight = 0;
    OnNextModal([&](QDialog* dlg) {
      for (const char* name : editButtons)
        if (Child<QPushButton>(dlg, name)->isVisible()) names.push_back(name);
      listHeight = Child<QListWidget>(dlg, "ListBox1")->height();
      QTest::mouseClick(Child<QPushButton>(dlg, "OKButton"), Qt::LeftButton);
    });
    EditReportDatasets(*designer, report);
    return std::pair{names, listHeight};
  };
  const std::vector<std::string> all(std::begin(editButtons), std::end(editButtons));
  // No host dialog: everything may be edited.
  EXPECT_EQ(shown().first, all);
  TReportDesignerDialog host(root.get());
  host.UserSettings = TBRDUserSettings{TBRDUserSetting::AllowDatasetEdit};
  designer->SetHostDialog(&host, nullptr, false);
  EXPECT_EQ(shown().first, all);
  // A designer dialog without the setting, and a printer dialog, hide them.
  host.UserSettings = TBRDUserSettings{TBRDUserSetting::AllowSQLEdit, TBRDUserSetting::AllowBlockEdit};
  const auto [hidden, listHeight] = shown();
  EXPECT_EQ(hidden, std::vector<std::string>{});
  EXPECT_FALSE(NewDatasetsAllowed(*designer));
  EXPECT_EQ(listHeight, 217);
  {
    TReportPrinterDialog printerHost(root.get());
    designer->SetHostDialog(&printerHost, nullptr, false);
    EXPECT_EQ(shown().first, std::vector<std::string>{});
  }
  // The freed printer dialog is forgotten: no host again.
  EXPECT_EQ(designer->HostDialog(), nullptr);
  EXPECT_EQ(shown().first, all);
}

TEST_F(DatasetDialogs, PropertiesOfAForeignDataModuleAreReadOnly) {
  auto foreign = component::MakeOwned<TDataModule>();
  foreign->SetName("FremdeDaten");
  auto* table = component::Create<TGTable>(foreign.get());
  table->SetName("Fremd");
  table->SetDatabase(db);
  table->SetTableNameProp("UserData");
  table->Open();
  auto* source = component::Create<TDataSource>(foreign.get());
  source->SetName("FremdSource");
  source->SetDataSet(table);
  designer->UseDatamodules = true;
  TDBSetupForm form(designer, report);
  int row = -1;
  for (int i = 0; i < static_cast<int>(form.DataSources().size()); ++i)
    if (form.DataSources()[i] == source) row = i;
  ASSERT_GE(row, 0);
  form.List()->SetItemIndex(row);
  form.ListChanged();
  EXPECT_FALSE(Child<QPushButton>(&form, "DeleteButton")->isEnabled());
  EXPECT_TRUE(Child<QPushButton>(&form, "PropertiesButton")->isEnabled());
  form.PropertiesClicked();
  EXPECT_EQ(EditCalls, std::vector<bool>{true});
}

class FieldDialogs : public DatasetDialogs {
protected:
  FieldDialogs() {
    TDBSetupForm form(designer, report);
    New(form, "PhoneBook");
    phoneBook = component::DynamicCast<TGTable>(module->FindComponent("PhoneBook"));
    New(form, "UserData");
    users = component::DynamicCast<TGTable>(module->FindComponent("UserData"));
  }
  TGTable* phoneBook = nullptr;
  TGTable* users = nullptr;
};

TEST_F(FieldDialogs, HideAddBackReorderAndConfirm) {
  ASSERT_NE(phoneBook, nullptr);
  TFieldPropertyForm form(designer, phoneBook, {users});
  EXPECT_EQ(form.windowTitle(), "PhoneBook");
  const std::vector<std::string> all = ListTexts(form.List());
  EXPECT_EQ(all, FieldNames(phoneBook));
  auto* add = Child<QPushButton>(&form, "AddButton");
  EXPECT_FALSE(add->isEnabled());  // every field is listed
  // Hide "Name" and add it back through the selection form.
  form.List()->SetItemIndex(2);
  form.DeleteClicked();
  EXPECT_FALSE(phoneBook->FieldByName("Name")->Visible());
  EXPECT_EQ(form.List()->count(), static_cast<int>(all.size()) - 1);
  EXPECT_EQ(form.List()->ItemIndex(), 2);
  EXPECT_TRUE(add->isEnabled());
  std::vector<std::string> offered;
  OnNextModal([&](QDialog* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Feldauswahl");
    auto* list = Child<QListWidget>(dlg, "ListBox1");
    offered = ListTexts(list);
    list->item(0)->setSelected(true);
    dlg->accept();
  });
  QTest::mouseClick(add, Qt::LeftButton);
  EXPECT_EQ(offered, std::vector<std::string>{"Name"});
  EXPECT_TRUE(phoneBook->FieldByName("Name")->Visible());
  EXPECT_EQ(ListTexts(form.List()).back(), "Name");
  EXPECT_FALSE(add->isEnabled());
  // The arrows: "Name" up twice.
  form.List()->SetItemIndex(form.List()->count() - 1);
  QTest::mouseClick(Child<QPushButton>(&form, "UpButton"), Qt::LeftButton);
  QTest::mouseClick(Child<QPushButton>(&form, "UpButton"), Qt::LeftButton);
  form.List()->SetItemIndex(0);
  QTest::mouseClick(Child<QPushButton>(&form, "DownButton"), Qt::LeftButton);
  const std::vector<std::string> order = ListTexts(form.List());
  EXPECT_EQ(order[0], "DialCode");
  EXPECT_EQ(order[1], "ID");
  EXPECT_EQ(order[order.size() - 3], "Name");
  // OK gives the data set the list's order.
  form.OkClicked();
  EXPECT_EQ(FieldNames(phoneBook), order);
  EXPECT_TRUE(phoneBook->Active());
}

// A data set that does not open when the field dialog needs it: the
// dialog says so, naming it and the reason, and lists what it has.
TEST_F(FieldDialogs, ADataSetThatDoesNotOpenIsSaid) {
  ASSERT_NE(phoneBook, nullptr);
  // Closed, the table has no fields left: the dialog makes them and opens it.
  phoneBook->Close();
  ASSERT_EQ(phoneBook->Fields().Count(), 0);
  phoneBook->SetTableNameProp("Fehlt");
  Messages.clear();
  TFieldPropertyForm form(designer, phoneBook, {users});
  ASSERT_EQ(Messages.size(), 1u);
  EXPECT_TRUE(Messages[0].starts_with("Die Datenmenge PhoneBook l\xE4sst sich nicht \xF6" "ffnen: ")) << Messages[0];
  EXPECT_TRUE(Messages[0].ends_with(" Die Feldliste zeigt nur die Felder, die sie schon hat; pr\xFC" "fen Sie die "
                                    "Einstellungen der Datenmenge."))
      << Messages[0];
  EXPECT_FALSE(phoneBook->Active());
}

TEST_F(FieldDialogs, CalculatedFieldsSizesAndDuplicates) {
  designer->AllowNewCalcFields = true;
  TFieldPropertyForm form(designer, phoneBook, {users});
  auto* newCalc = Child<QPushButton>(&form, "NewCalcButton");
  EXPECT_FALSE(newCalc->isHidden());
  struct Row {
    std::string name, size;
    int expected;
  };
  for (const Row& r : {Row{"Gross", "300", 255}, Row{"Leer", "", 255}, Row{"Klein", "12", 12}}) {
    OnNextModal([&](QDialog* dlg) {
      EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("Berechnetes Feld"));
      auto* kind = Child<QComboBox>(dlg, "FieldTypeComboBox");
      EXPECT_EQ(kind->currentText(), "StringField");
      EXPECT_TRUE(Child<TdcCustomMaskEdit>(dlg, "SizeEdit")->isEnabled());
      EXPECT_FALSE(Child<QLineEdit>(dlg, "FormatEdit")->isEnabled());
      Child<QLineEdit>(dlg, "NameEdit")->setText(QString::fromStdString(r.name));
      Child<TdcCustomMaskEdit>(dlg, "SizeEdit")->SetText(r.size);
      dlg->accept();
    });
    QTest::mouseClick(newCalc, Qt::LeftButton);
    TField* field = phoneBook->FindField(r.name);
    ASSERT_NE(field, nullptr) << r.name;
    EXPECT_TRUE(field->Calculated());
    EXPECT_EQ(field->Size(), r.expected) << r.name;
    EXPECT_EQ(ListTexts(form.List()).back(), r.name);
  }
  EXPECT_TRUE(phoneBook->Active());
  // A float field: format and precision, no size.
  OnNextModal([&](QDialog* dlg) {
    auto* kind = Child<QComboBox>(dlg, "FieldTypeComboBox");
    kind->setCurrentIndex(5);
    EXPECT_FALSE(Child<TdcCustomMaskEdit>(dlg, "SizeEdit")->isEnabled());
    EXPECT_TRUE(Child<QLineEdit>(dlg, "FormatEdit")->isEnabled());
    Child<QLineEdit>(dlg, "NameEdit")->setText("Betrag");
    Child<QLineEdit>(dlg, "FormatEdit")->setText("0.00");
    Child<TdcCustomMaskEdit>(dlg, "PrecisionEdit")->SetText("4");
    dlg->accept();
  });
  QTest::mouseClick(newCalc, Qt::LeftButton);
  auto* amount = component::DynamicCast<TFloatField>(phoneBook->FindField("Betrag"));
  ASSERT_NE(amount, nullptr);
  EXPECT_EQ(amount->DisplayFormat(), "0.00");
  EXPECT_EQ(amount->Precision(), 4);
  // A duplicate name is refused and changes nothing.
  const int listed = form.List()->count();
  Messages.clear();
  OnNextModal([&](QDialog* dlg) {
    Child<QLineEdit>(dlg, "NameEdit")->setText("Betrag");
    Child<QComboBox>(dlg, "FieldTypeComboBox")->setCurrentIndex(5);
    Child<QLineEdit>(dlg, "FormatEdit")->setText("#");
    dlg->accept();
  });
  QTest::mouseClick(newCalc, Qt::LeftButton);
  EXPECT_EQ(Messages, std::vector<std::string>{"Berechnetes Feld Betrag konnte nicht erzeugt werden!"});
  EXPECT_EQ(form.List()->count(), listed);
  EXPECT_EQ(amount->DisplayFormat(), "0.00");
  // "Felder" on a closed data set keeps the calculated fields.
  form.OkClicked();
  phoneBook->Close();
  TDBSetupForm setup(designer, report);
  setup.List()->SetItemIndex(0);
  std::vector<std::string> listedAgain;
  OnNextModal([&](QDialog* dlg) { listedAgain = ListTexts(Child<TbrdListbox>(dlg, "ListBox1")); });
  setup.FieldsClicked();
  EXPECT_NE(phoneBook->FindField("Betrag"), nullptr);
  EXPECT_NE(std::find(listedAgain.begin(), listedAgain.end(), "Gross"), listedAgain.end());
  EXPECT_TRUE(phoneBook->Active());
}

// Adding a calculated field closes the data set, which frees the fields it
// made itself (the new field may take the place of one of them): every
// entry then stands for the data set's field of its name, each once, and OK
// gives the data set the list's order.
TEST_F(FieldDialogs, AfterANewCalculatedFieldEachEntryIsTheDataSetsOwnField) {
  designer->AllowNewCalcFields = true;
  TFieldPropertyForm form(designer, phoneBook, {users});
  bool madeByTheDataSet = false;
  for (TField* field : phoneBook->Fields()) madeByTheDataSet = madeByTheDataSet || field->Owner() == phoneBook;
  ASSERT_TRUE(madeByTheDataSet) << "the case needs fields the data set frees when it closes";
  // The allocator would hand the freed fields' memory to the new fields of
  // the same names, so that stale entries pointed at them by chance: while
  // the data set is closed, that memory is held.
  std::vector<std::unique_ptr<char[]>> held;
  phoneBook->AfterClose = [&held](TDataSet*) {
    for (std::size_t size = 16; size <= 1024; size += 16)
      for (int i = 0; i < 8; ++i) held.push_back(std::make_unique<char[]>(size));
  };
  OnNextModal([&](QDialog* dlg) {
    Child<QLineEdit>(dlg, "NameEdit")->setText("Notiz");
    Child<TdcCustomMaskEdit>(dlg, "SizeEdit")->SetText("20");
    dlg->accept();
  });
  QTest::mouseClick(Child<QPushButton>(&form, "NewCalcButton"), Qt::LeftButton);
  phoneBook->AfterClose = nullptr;
  ASSERT_FALSE(held.empty());
  ASSERT_NE(phoneBook->FindField("Notiz"), nullptr);
  std::set<TObject*> objects;
  for (int i = 0; i < form.List()->count(); ++i) {
    TObject* listed = form.List()->ItemObject(i);
    EXPECT_EQ(listed, phoneBook->FindField(form.List()->ItemText(i))) << form.List()->ItemText(i);
    objects.insert(listed);
  }
  EXPECT_EQ(static_cast<int>(objects.size()), form.List()->count());
  // The new field first, then OK.
  form.List()->SetItemIndex(form.List()->count() - 1);
  while (form.List()->ItemIndex() > 0) QTest::mouseClick(Child<QPushButton>(&form, "UpButton"), Qt::LeftButton);
  const std::vector<std::string> order = ListTexts(form.List());
  ASSERT_EQ(order.front(), "Notiz");
  form.OkClicked();
  EXPECT_EQ(FieldNames(phoneBook), order);
}

TEST_F(FieldDialogs, LookupFieldsCheckTheirInputAndLookUp) {
  TFieldPropertyForm form(designer, phoneBook, {users});
  auto* newLookup = Child<QPushButton>(&form, "NewLookupButton");
  // Without name, then without data set: the error shows, the dialog stays.
  std::vector<bool> stayed;
  OnNextModal([&](QDialog* dlg) {
    EXPECT_EQ(dlg->windowTitle(), "Lookup Feld");
    auto* ok = Child<QPushButton>(dlg, "OKButton");
    QTest::mouseClick(ok, Qt::LeftButton);
    stayed.push_back(dlg->isVisible());
    Child<QLineEdit>(dlg, "NameEdit")->setText("Benutzer");
    QTest::mouseClick(ok, Qt::LeftButton);
    stayed.push_back(dlg->isVisible());
  });
  Messages.clear();
  QTest::mouseClick(newLookup, Qt::LeftButton);
  EXPECT_EQ(Messages, (std::vector<std::string>{"Invalid name", "Invalid dataset"}));
  EXPECT_EQ(stayed, (std::vector<bool>{true, true}));
  EXPECT_EQ(phoneBook->FindField("Benutzer"), nullptr);
  // A complete one: the user's name by the phone-book entry's user.
  OnNextModal([&](QDialog* dlg) {
    Child<QLineEdit>(dlg, "NameEdit")->setText("Benutzer");
    Child<QComboBox>(dlg, "KeyFieldsComboBox")->setEditText("UserID");
    auto* set = Child<QComboBox>(dlg, "LookupDatasetComboBox");
    set->setCurrentIndex(set->findText("UserData"));
    auto* keys = Child<QComboBox>(dlg, "LookupKeyComboBox");
    EXPECT_GE(keys->findText("ID"), 0);
    keys->setEditText("ID");
    Child<QComboBox>(dlg, "ResultFieldComboBox")->setEditText("Name");
    QTest::mouseClick(Child<QPushButton>(dlg, "OKButton"), Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
  });
  QTest::mouseClick(newLookup, Qt::LeftButton);
  TField* lookup = phoneBook->FindField("Benutzer");
  ASSERT_NE(lookup, nullptr);
  EXPECT_TRUE(lookup->Lookup());
  EXPECT_EQ(lookup->LookupDataSet(), users);
  EXPECT_EQ(lookup->Name(), "PhoneBookBenutzer");
  EXPECT_TRUE(phoneBook->Active());
  const auto listed = ListTexts(form.List());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "Benutzer"), listed.end());
  // Its value is the user's name.
  phoneBook->First();
  const int user = phoneBook->FieldByName("UserID")->AsInteger();
  ASSERT_TRUE(users->Locate("ID", Variant(user), {}));
  EXPECT_EQ(lookup->AsString(), users->FieldByName("Name")->AsString());
}

TEST_F(FieldDialogs, DataWindowShowsTheRowsAndRestoresTheRecord) {
  TDBSetupForm form(designer, report);
  form.List()->SetItemIndex(0);
  form.ListChanged();
  phoneBook->First();
  phoneBook->Next();
  phoneBook->Next();
  const std::string before = phoneBook->FieldByName("ID")->AsString();
  QSize size;
  int rows = 0;
  OnNextModal([&](QDialog* dlg) {
    auto* grid = Child<TDBGrid>(dlg, "DBGrid1");
    size = dlg->size();
    rows = phoneBook->RecordCount();
    EXPECT_TRUE(grid->ReadOnly());
    phoneBook->Last();
  });
  QTest::mouseClick(Child<QPushButton>(&form, "ShowDataButton"), Qt::LeftButton);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  EXPECT_EQ(size.width(), static_cast<int>(std::lround(screen.width() * 2.0 / 3)));
  EXPECT_EQ(size.height(), static_cast<int>(std::lround(screen.height() * 2.0 / 3)));
  EXPECT_GT(rows, 0);
  EXPECT_EQ(phoneBook->FieldByName("ID")->AsString(), before);
}

}  // namespace
