// The data-set providers: the registry, the descriptions and suggested
// names of data sets, renaming, creating, editing and opening them, over the
// object database's table provider and a real database file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "designer/data/dataset_interface.h"
#include "designer/stream/designer_texts.h"
#include "designer/data/gdf_procs.h"
#include "designer/data/gdf_table_interface.h"
#include "designer/stream/runtime_messages.h"
#include "tests/designer/support/designer_host.h"
#include "tests/designer/support/shown_messages.h"
#include "platform/component/class_registry.h"
#include "platform/data/data_source.h"
#include "platform/data/db.h"
#include "platform/exception.h"
#include "tests/database/support/system_folder.h"

namespace {

using designertest::THost;
using ::testing::ElementsAre;

// Gives each test a fresh database file holding an empty table Calls, and a designer host with one
// provider on its form. SetUp builds the file through temporary components, then creates a second
// transaction and database in the editor's data module that point at the same file. That second
// pair is left unconnected, so most checks run on closed tables, and a test that needs data opens
// its table itself.
class DatasetInterface : public ::testing::Test {
protected:
  void SetUp() override {
    file_ = env_.File("calls.gdb");
    // Declared before db, so that db, which refers to this transaction, is destroyed first when
    // SetUp returns.
    auto trans = component::MakeOwned<TGTransaction>();
    auto db = component::MakeOwned<TGDataBase>();
    db->SetDatabaseName("Setup");
    db->SetTransaction(trans.get());
    db->CreateDatabase(file_, false);
    db->ConnectDatabase();
    db->ExecuteDDL("create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count);"
                   "create table Calls on TCalls");
    // The commit comes before the disconnect, so that the new table is in the file when db_ opens
    // it later.
    trans->Commit();
    db->SetConnected(false);

    provider = component::Create<TBRDesignGDFTableInterface>(host.form.get());
    provider->SetName("GDFProvider");
    provider->SetRuntimeEditor(host.editor);
    module = host.editor->DatamoduleAt(0);
    trans_ = component::Create<TGTransaction>(module);
    trans_->SetName("Trans");
    db_ = component::Create<TGDataBase>(module);
    db_->SetName("CallsDb");
    // The database name and the file path are set apart: the name is what descriptions show, so a
    // test can change it without moving the file.
    db_->SetDatabaseName("Calls");
    db_->SetLocalFileName(file_);
    db_->SetTransaction(trans_);
  }

  // Makes a closed table owned by the data module, so tests don't free it. The table name is not
  // checked here; a test may pass one that the database lacks and meet the error on opening.
  TGTable* Table(const std::string& name, const std::string& tableName = "Calls") {
    auto* t = component::Create<TGTable>(module);
    t->SetName(name);
    t->SetDatabase(db_);
    t->SetTableNameProp(tableName);
    return t;
  }

  // Declared ahead of host, and so destroyed after it: the components go while the folder with
  // their database file still exists.
  database_test::TSystemFolder env_;
  std::string file_;
  THost host;
  // The pointers from here on don't own what they point at; the form and the data module do. A
  // test that frees one of these objects early has to clear its pointer.
  TBRDesignGDFTableInterface* provider = nullptr;
  TRuntimeDatamodule* module = nullptr;
  TGTransaction* trans_ = nullptr;
  TGDataBase* db_ = nullptr;
};

TEST_F(DatasetInterface, ProvidersAreListedInCreationOrderAndTheFirstAnswers) {
  // Creating the provider is enough to list it, behind the one from SetUp. Both can serve a
  // TGTable, so the order of the list decides which one answers.
  auto* second = component::Create<TBRDesignGDFTableInterface>(host.form.get());
  EXPECT_THAT(DatasetInterfaceList(), ElementsAre(provider, second));
  EXPECT_EQ(provider->MenuTitle(), "Table");
  TGTable* t = Table("Calls1");
  EXPECT_EQ(FindDatasetInterface(t), provider);
  EXPECT_EQ(FindDatasetInterface(db_), nullptr);
  EXPECT_EQ(FindDatasetInterfaceOfKind(t), nullptr);
  // Registering again lists nobody twice.
  RegisterDatasetInterface(second);
  EXPECT_THAT(DatasetInterfaceList(), ElementsAre(provider, second));
  // Freeing a provider has to take it off the list as well; otherwise the lookup below would still
  // return the dead first entry instead of second.
  provider->Free();
  provider = nullptr;
  EXPECT_THAT(DatasetInterfaceList(), ElementsAre(second));
  EXPECT_EQ(FindDatasetInterface(t), second);
  second->Free();
  EXPECT_TRUE(DatasetInterfaceList().empty());
  // Without a provider a data set is shown by its name.
  EXPECT_EQ(DatasetDisplayName(t), "Calls1");
}

// The body registers nothing itself: the class names have to be known by the time SetUp has
// created its provider.
TEST_F(DatasetInterface, RegisteringMakesTheDataClassesStreamable) {
  // Persistent fields of a stored data module are created by class name.
  for (const char* name : {"TGTable", "TDataSource", "TIntegerField", "TFloatField", "TBooleanField", "TDateTimeField",
                           "TMemoField", "TBlobField", "TGraphicField", "TStringField"})
    EXPECT_NE(GetClass(name), nullptr) << name;
}

// A description is the data set's name, a tab, the database, a separator, the table name and,
// while the table is not open, " (closed)". The separator is ":" after a plain database name, and
// after a path it is the slash or backslash which that path uses.
TEST_F(DatasetInterface, DescribeDatasetShowsDatabaseTableAndState) {
  TGTable* t = Table("Calls1");
  struct Case {
    const char* database;
    const char* expected;
  } cases[] = {
      {"Calls", "Calls1\tCalls:Calls (closed)"},
      // 30 characters: the first 3 and the last 12 around "...".
      {"C:\\Reports\\Data\\korvalis01.gdf", "Calls1\tC:\\...rvalis01.gdf\\Calls (closed)"},
      {"/srv/reports/data/korvalis1.gdf", "Calls1\t/sr...orvalis1.gdf/Calls (closed)"},
      // 18 characters stay whole; cp1252 counts one byte per letter.
      {"/data/\xE4rger/x.gdf", "Calls1\t/data/\xE4rger/x.gdf/Calls (closed)"},
      {"/data/\xE4rger/xyz.gdf", "Calls1\t/da...rger/xyz.gdf/Calls (closed)"},
  };
  // The lengths are the point of the last two paths: the one with 17 bytes stays whole, while the
  // one with 19 becomes 3 + 3 + 12 = 18. In an encoding with two bytes for the umlaut the counts
  // would shift.
  for (const Case& c : cases) {
    db_->SetDatabaseName(c.database);
    EXPECT_EQ(provider->DescribeDataset(t), c.expected) << c.database;
    EXPECT_EQ(DatasetDisplayName(t), c.expected);
  }
  // The loop leaves its last path as the database name, so the plain name is put back before the
  // table is opened.
  db_->SetDatabaseName("Calls");
  t->Open();
  EXPECT_EQ(provider->DescribeDataset(t), "Calls1\tCalls:Calls");
  // Without a database the name still has its place.
  t->Close();
  t->SetDatabase(nullptr);
  EXPECT_EQ(provider->DescribeDataset(t), "Calls1\t:Calls (closed)");
}

// The suggestion comes from the table name, not from the component's name. "My Calls.dat" loses
// its extension first and then gets "_" for the blank; sanitizing alone would drop just the dot
// and give "My_Callsdat".
TEST_F(DatasetInterface, SuggestedNamesAndSanitizing) {
  TGTable* t = Table("Calls1", "My Calls.dat");
  EXPECT_EQ(provider->SuggestDatasetName(t), "My_Calls");
  t->SetTableNameProp("Anrufe 2024-01");
  EXPECT_EQ(provider->SuggestDatasetName(t), "Anrufe_202401");
  // Blanks become "_", while other characters outside letters, digits and "_" are dropped, among
  // them the umlaut. Its literal is split because a "1" directly after \xE4 would be read as part
  // of the hex escape.
  const std::pair<const char*, const char*> cases[] = {
      {"a b-c_\xE4" "1", "a_bc_1"}, {"", ""}, {"  ", "__"}, {"Z9_z", "Z9_z"}, {"(x)[y]{z}.", "xyz"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(SanitizeComponentName(in), out) << in;
}

TEST_F(DatasetInterface, RenameDataset) {
  TGTable* t = Table("Calls1");
  TStringList sql;
  sql.Add("select * from Calls");
  // The SQL is filed under the data set's name, so a rename has to move this entry along; the
  // IndexOfName check below looks for it under the new name.
  module->StoreExpressionSQL(t, sql);

  auto shown = designertest::MessagesShownBy([&] { provider->RenameDataset(t, "Anrufe"); });
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(t->Name(), "Anrufe");
  EXPECT_EQ(module->ExpressionSQL()->IndexOfName("Anrufe"), 0) << module->ExpressionSQL()->Text();

  // Blank: the next free default table name.
  Table("Tabelle1");
  // "Tabelle" is the designer's text for DefaultTableName. Number 1 was just taken by another
  // table in the same module, so the blank name ends as Tabelle2.
  shown = designertest::MessagesShownBy([&] { provider->RenameDataset(t, "   "); });
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(t->Name(), "Tabelle2");

  // Leading "_" are dropped.
  provider->RenameDataset(t, "__Calls");
  EXPECT_EQ(t->Name(), "Calls");

  // A name the component refuses: the message, the old name kept.
  shown = designertest::MessagesShownBy([&] { provider->RenameDataset(t, "1 bad"); });
  EXPECT_THAT(shown, ElementsAre("Umbenennen nach 1 bad fehlgeschlagen!"));
  EXPECT_EQ(t->Name(), "Calls");
  // This name is well formed but belongs to another component of the same owner, so it fails like
  // the malformed one, with the same message.
  shown = designertest::MessagesShownBy([&] { provider->RenameDataset(t, "Tabelle1"); });
  EXPECT_THAT(shown, ElementsAre("Umbenennen nach Tabelle1 fehlgeschlagen!"));
  EXPECT_EQ(t->Name(), "Calls");

  // The engine's own text wins over the designer's.
  host.editor->RuntimeMessages()->SetValues("RenameError", "cannot rename to %s");
  shown = designertest::MessagesShownBy([&] { provider->RenameDataset(t, "a.b"); });
  EXPECT_THAT(shown, ElementsAre("cannot rename to a.b"));
}

TEST_F(DatasetInterface, WithoutRuntimeEditorEditAndCreateRaise) {
  TGTable* t = Table("Calls1");
  provider->SetRuntimeEditor(nullptr);
  // Caught by hand rather than with EXPECT_THROW, because the message text is checked too.
  try {
    provider->EditDataset(host.form.get(), t, false);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "RuntimeEditor not assigned!");
  }
  EXPECT_THROW(provider->CreateDataset(module), Exception);
  // The engine dies after every showing; the provider forgets it.
  provider->SetRuntimeEditor(host.editor);
  host.editor->Free();
  // Cleared so that host keeps no pointer to the freed editor. The provider gets no such help from
  // the test and has to drop its own reference.
  host.editor = nullptr;
  EXPECT_EQ(provider->RuntimeEditor(), nullptr);
}

// The table starts without a name. EditDataset must give it one before calling the handler, return
// the handler's result, and mark the editor modified when that result is true.
TEST_F(DatasetInterface, EditDatasetNamesMarksAndRenamesPrompts) {
  auto* t = component::Create<TGTable>(module);
  module->AddParamPrompt(t, "Ignored");  // named after the data set once it has a name
  std::vector<std::string> seen;
  provider->OnDatasetEdit = [&](TComponent*, TDataSet* ds, bool readOnly, bool& result) {
    seen.push_back(ds->Name() + (readOnly ? " ro" : " rw"));
    result = true;
  };
  host.editor->MarkModified(false);
  EXPECT_TRUE(provider->EditDataset(host.form.get(), t, true));
  EXPECT_THAT(seen, ElementsAre("Dataset1 ro"));
  EXPECT_TRUE(host.editor->Modified());

  // Starts over with a single prompt, now filed under the name Dataset1, so that index 0 below is
  // surely this one.
  module->ParamPromptList()->Clear();
  module->AddParamPrompt(t, "From");
  provider->OnDatasetEdit = [&](TComponent*, TDataSet* ds, bool, bool& result) {
    ds->SetName("Renamed");
    result = false;
  };
  host.editor->MarkModified(false);
  EXPECT_FALSE(provider->EditDataset(host.form.get(), t, false));
  EXPECT_FALSE(host.editor->Modified());
  // The prompt follows the new name although the handler returned false: a rename made inside the
  // handler is carried over whatever the result, while the modified mark stays off.
  EXPECT_EQ(module->ParamPromptList()->Strings(0), "Renamed.From");

  // A handler that leaves the data set unnamed: named again.
  provider->OnDatasetEdit = [&](TComponent*, TDataSet* ds, bool, bool& result) {
    ds->SetName("");
    result = false;
  };
  provider->EditDataset(host.form.get(), t, false);
  // Dataset1 is free again since the table was renamed, so the numbering starts from 1 once more.
  EXPECT_EQ(t->Name(), "Dataset1");
}

TEST_F(DatasetInterface, CreateDatasetAndDataSource) {
  std::vector<std::string> events;
  provider->AfterDatasetCreated = [&](TDataSet* ds) { events.push_back("set " + ds->ClassName()); };
  provider->AfterDatasourceCreated = [&](TObject* sender) { events.push_back("source " + sender->ClassName()); };
  // Passed on to each table at its creation; the last check switches it off and expects the next
  // table to be writable.
  provider->ReadOnly = true;
  TDataSet* ds = provider->CreateDataset(module);
  ASSERT_NE(dynamic_cast<TGTable*>(ds), nullptr);
  EXPECT_EQ(ds->Owner(), module);
  EXPECT_TRUE(dynamic_cast<TGTable*>(ds)->ReadOnly());
  TDataSource* source = provider->CreateDataSource(ds);
  // The source belongs to the data set's owner, not to the data set it is linked to.
  EXPECT_EQ(source->Owner(), module);
  EXPECT_EQ(source->DataSet(), ds);
  EXPECT_THAT(events, ElementsAre("set TGTable", "source TDataSource"));
  provider->ReadOnly = false;
  EXPECT_FALSE(dynamic_cast<TGTable*>(provider->CreateDataset(module))->ReadOnly());
}

TEST_F(DatasetInterface, OpenDatasetReportsBothKindsOfFailure) {
  TGTable* t = Table("Calls1", "NoSuchTable");
  std::vector<std::string> handled;
  const ExceptionHook old = SetApplicationExceptionHook([&](const std::exception& e) { handled.push_back(e.what()); });
  // A database error: its own text, once.
  auto shown = designertest::MessagesShownBy([&] { EXPECT_FALSE(provider->OpenDataset(t)); });
  // Fatal on a mismatch, since the next line indexes the first message.
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0], ::testing::HasSubstr("NoSuchTable"));
  EXPECT_TRUE(handled.empty());
  EXPECT_FALSE(t->Active());

  // Any other error: the application's handling, then the designer's text.
  t->SetTableNameProp("Calls");
  // Stands for a failure outside the database: a plain std::runtime_error raised while the table,
  // which now exists, is being opened.
  t->BeforeOpen = [](TDataSet*) { throw std::runtime_error("hook failed"); };
  shown = designertest::MessagesShownBy([&] { EXPECT_FALSE(provider->OpenDataset(t)); });
  EXPECT_THAT(handled, ElementsAre("hook failed"));
  EXPECT_THAT(shown, ElementsAre("Fehler beim Aktivierten der Abfrage!"));
  EXPECT_FALSE(t->Active());

  t->BeforeOpen = nullptr;
  shown = designertest::MessagesShownBy([&] { EXPECT_TRUE(provider->OpenDataset(t)); });
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(t->Active());
  // The hook refers to the local vector handled, so the previous one is put back before that
  // vector goes out of scope.
  SetApplicationExceptionHook(old);
}

// The output list is emptied, then gets the current name, then the whole source with its
// duplicates: 1 + 3 = 4 lines here. With the flag set it holds the current name alone, and with an
// empty current name just the 3 source lines.
TEST_F(DatasetInterface, FillNameList) {
  TStringList source;
  source.Add("Main");
  source.Add("Calls");
  source.Add("Main");
  TStringList out;
  out.Add("stale");
  EXPECT_EQ(FillNameList(source, out, "Calls", false), "Calls");
  EXPECT_EQ(out.Text(), "Calls\r\nMain\r\nCalls\r\nMain\r\n");
  FillNameList(source, out, "Calls", true);
  EXPECT_EQ(out.Text(), "Calls\r\n");
  FillNameList(source, out, "", false);
  EXPECT_EQ(out.Count(), 3);
}

// One table of "key=text" lines serves two users: its first kPrintFormTextCount lines are the
// print form's share, and the designer uses the full length. Inserting or moving a line near that
// limit changes what the print form receives, which the checks on both ends and on the last shared
// line would show.
TEST(DesignerTexts, TheTableAndThePrintFormsShare) {
  const std::vector<std::string>& lines = DesignerRuntimeTexts();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kDesignerTextCount));
  EXPECT_EQ(lines.front(), "Calcfield needs database=Calcfield needs database");
  EXPECT_EQ(lines[kPrintFormTextCount - 1], "PopupMenuUngroup=Aus Gruppe entfernen");
  EXPECT_EQ(lines.back(), " ");
  EXPECT_EQ(DesignerRuntimeText("PRIMARY INDEX"), "HAUPTSCHL\xDCSSEL");
  EXPECT_EQ(DesignerRuntimeText("None"), "(KEINE)");
  EXPECT_EQ(DesignerRuntimeText("DefaultTableName"), "Tabelle");
  TStringList printForm;
  AssignDesignerRuntimeTexts(printForm, kPrintFormTextCount);
  EXPECT_EQ(printForm.Count(), kPrintFormTextCount);
  // A key that occurs twice: the first line counts.
  EXPECT_EQ(printForm.Values("Error opening database"), "Fehler beim \xD6" "ffnen der Tabelle %s");
}

}  // namespace
