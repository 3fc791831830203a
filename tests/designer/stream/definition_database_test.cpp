// A definition over a real object-database file: the data module with its
// database, transaction and table (its source, persistent fields, prompts
// and expression SQL), a report with group, footer, sub-detail, child band,
// labels and data-field texts, and add-ons; saved, reloaded into a fresh
// host, saved again to the same bytes, and printed with the table's values.
#include <gtest/gtest.h>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "designer/stream/dataset_fields.h"
#include "platform/component/converters.h"
#include "platform/data/data_source.h"
#include "platform/data/field.h"
#include "report/br_bands.h"
#include "tests/database/support/system_folder.h"
#include "tests/designer/support/designer_host.h"
#include "tests/report/band_rep_fixture.h"

namespace {

using designertest::THost;

// These names are in row order. SetUp appends them in this order, and ExpectPrintsTheTable looks
// for them on the page in the same order.
const char* const kNames[] = {"Anja", "Bernd", "Carla"};

// GoogleTest makes a new fixture for each test, so SetUp writes the file anew and no test sees
// rows that another one changed. SetUp's own connection is closed again; the tests reach the file
// through Database and Table. BuildReport and ExpectPrintsTheTable belong together: a caption or
// value changed in one must be changed in the other.
class DefinitionDatabase : public ::testing::Test {
protected:
  void SetUp() override {
    designertest::RegisterDesignDoubles();
    file_ = env_.File("calls.gdb");
    // The file: a table "Calls" with three rows, committed.
    auto trans = component::MakeOwned<TGTransaction>();
    trans->SetName("Setup");
    auto db = component::MakeOwned<TGDataBase>();
    db->SetName("SetupDb");
    db->SetDatabaseName("Setup");
    db->SetTransaction(trans.get());
    // The file has to be created before the connection can open it, and the DDL and the rows below
    // need that connection.
    db->CreateDatabase(file_, false);
    db->ConnectDatabase();
    // The item class comes first in the script because the table is created on it.
    db->ExecuteDDL("create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count);"
                   "create table Calls on TCalls");
    auto table = component::MakeOwned<TGTable>();
    table->SetDatabase(db.get());
    table->SetTableNameProp("Calls");
    table->Open();
    // The counter rises by one per row, so Anja gets 10, Bernd 11 and Carla 12. The print check
    // later looks for Bernd's 11.
    int count = 10;
    for (const char* name : kNames) {
      table->Append();
      table->FieldByName("Name")->SetAsString(name);
      table->FieldByName("Count")->SetAsInteger(count++);
      table->Post();
    }
    // The rows must be committed here, since the tests read them through other transactions.
    trans->Commit();
    // The table goes before its database is disconnected, so the connection closes with no open
    // table on it.
    table.reset();
    db->SetConnected(false);
  }

  // A transaction and a database over the file, owned by owner.
  TGDataBase* Database(TComponent* owner, const std::string& prefix) {
    // Both components belong to the passed owner and live as long as it does. Their names come
    // from the prefix: "First" gives FirstTransaction and FirstDataBase, and a stored definition
    // refers to the database by that component name.
    auto* trans = component::Create<TGTransaction>(owner);
    trans->SetName(prefix + "Transaction");
    auto* db = component::Create<TGDataBase>(owner);
    db->SetName(prefix + "DataBase");
    db->SetDatabaseName(prefix);
    db->SetLocalFileName(file_);
    db->SetTransaction(trans);
    db->ConnectDatabase();
    return db;
  }

  // The table with persistent fields named after it, opened.
  TGTable* Table(TComponent* owner, TGDataBase* db) {
    auto* table = component::Create<TGTable>(owner);
    table->SetName("GTable1");
    table->SetDatabase(db);
    table->SetTableNameProp("Calls");
    // The definitions are updated and the fields made, named and labelled while the table is still
    // closed, so that Open works with these persistent fields.
    table->FieldDefs().Update();
    CreateFieldsWithLabels(table, nullptr);
    // A field's component name is the table's name followed by the field's, for example GTable1
    // and Name give GTable1Name. The round-trip test searches the saved text for exactly that
    // name.
    for (int i = 0; i < table->Fields().Count(); ++i)
      table->Fields()[i]->SetName(table->Name() + table->Fields()[i]->FieldName());
    // The label differs from the field name, so finding it after a reload shows that it came from
    // the stored definition.
    table->Fields().FindField("Name")->SetDisplayLabel("Anrufer");
    table->Open();
    auto* source = component::Create<TDataSource>(owner);
    source->SetName("DataSource1");
    source->SetDataSet(table);
    return table;
  }

  // The table may use a database in the editor's module or in a host's own module; the layout is
  // the same for both. Bands that others refer to are created first, so that each link is set to
  // an existing object.
  void BuildReport(THost& h, TDataSet* table) {
    TRuntimeDatamodule* module = h.editor->DatamoduleAt(0);
    // The query is created as TBRDWQuery, but the saved text is expected to show it as TQuery.
    auto* query = component::Create<TBRDWQuery>(module);
    query->SetName("Query1");
    module->AddParamPrompt(query, "Kunde");
    TStringList sql;
    // In the definition this SQL becomes a single line: the inner line break is stored as \~n and
    // the closing one is dropped.
    sql.SetText("select * from Calls\r\nwhere Count > %%Grenze%%\r\n");
    module->StoreExpressionSQL(query, sql);
    h.report->SetDataSet(table);
    h.report->ReportTitle = "Anrufe";
    auto* title = h.Band<TBRBand>("Title", 100);
    title->SetBandType(TBRBandType::rbTitle);
    h.Element<TBRLabel>(title, "TitleLabel", 10, 10)->SetCaption("Anrufliste");
    auto* footer = h.Band<TBRBand>("GroupFooter1", 80);
    footer->SetBandType(TBRBandType::rbGroupFooter);
    h.Element<TBRLabel>(footer, "FooterLabel", 10, 10)->SetCaption("Ende der Gruppe");
    auto* group = h.Band<TBRGroup>("Group1", 80);
    // The expression is a quoted constant, so its value is the same for all three rows and they
    // fall into one group.
    group->Expression = "'alle'";
    group->SetFooterBand(footer);
    group->SetMaster(h.report);
    auto* detail = h.Band<TBRBand>("Detail", 80);
    auto* name = h.Element<TBRDBText>(detail, "NameText", 10, 10, 400);
    name->SetDataSet(table);
    name->SetDataField("Name");
    name->Font()->SetStyle(TFontStyles{TFontStyle::fsBold});
    auto* count = h.Element<TBRDBText>(detail, "CountText", 500, 10, 200);
    count->SetDataSet(table);
    count->SetDataField("Count");
    auto* child = h.Band<TBRChildBand>("Child1", 60);
    child->SetParentBand(detail);
    h.Element<TBRLabel>(child, "ChildLabel", 10, 10)->SetCaption("--");
    auto* sub = h.Band<TBRSubDetail>("SubDetail1", 60);
    sub->SetDataSet(query);
    sub->SetMaster(h.report);
    sub->SetPrintIfEmpty(false);
    auto* subHeader = h.Band<TBRBand>("SubHeader", 60);
    subHeader->SetBandType(TBRBandType::rbGroupHeader);
    sub->SetHeaderBand(subHeader);
    // Both texts share group number 1. The reload test reads it back from CountText.
    h.editor->Addons()->SetIntValue(name, "GroupID", 1);
    h.editor->Addons()->SetIntValue(count, "GroupID", 1);
    h.editor->Addons()->SetBoolValue(h.form->FindComponent("TitleLabel"), "BlockMove", true);
    // The header keeps its own title beside the report's, so it is set here for the reload test to
    // find.
    h.editor->Header()->ReportTitle = h.report->ReportTitle;
    // The handler runs during Save and supplies three control characters, which check that user
    // data survives as raw bytes.
    h.editor->OnSaveUserData = [](TStream& s) { s.WriteString("\x07\x08\x09"); };
  }

  // This is used both on a freshly built report and on loaded ones, so it relies on nothing but
  // the host. A missing page sink ends the helper early, before it is dereferenced.
  static void ExpectPrintsTheTable(THost& h) {
    h.report->PrepareReport();
    ASSERT_NE(h.report->PageSink(), nullptr);
    const std::string page = reporttest::PageText(*h.report->PageSink(), 1, "|");
    EXPECT_NE(page.find("Anrufliste"), std::string::npos) << page;
    int at = 0;
    for (const char* name : kNames) {
      // The search starts where the previous name was found, so the names must appear in row
      // order. When a name is missing, the position stays put and the remaining names are still
      // checked.
      const auto found = page.find(name, static_cast<std::size_t>(at));
      EXPECT_NE(found, std::string::npos) << name << " in " << page;
      at = found == std::string::npos ? at : static_cast<int>(found);
    }
    EXPECT_NE(page.find("11"), std::string::npos) << page;
    EXPECT_NE(page.find("Ende der Gruppe"), std::string::npos) << page;
  }

  database_test::TSystemFolder env_;
  // SetUp fills in this path, and each database made by a test is pointed at it as its local file.
  std::string file_;
};

// The saving host is destroyed at the end of its block, before the next one loads. Two living
// modules of the same name would make the loader rename the second, and the saved bytes could then
// differ.
TEST_F(DefinitionDatabase, SavedReloadedSavedAgainIsTheSameAndPrintsTheTable) {
  std::string saved;
  {
    THost h;
    TRuntimeDatamodule* module = h.editor->DatamoduleAt(0);
    TGTable* table = Table(module, Database(module, "Report"));
    BuildReport(h, table);
    ExpectPrintsTheTable(h);
    saved = h.Save();
  }
  EXPECT_NE(saved.find("object GTable1Name: TGStringField"), std::string::npos) << saved;
  EXPECT_NE(saved.find("'Query1.Kunde'"), std::string::npos) << saved;
  EXPECT_NE(saved.find("'Query1=select * from Calls\\~nwhere Count > %%Grenze%%'"), std::string::npos) << saved;
  EXPECT_NE(saved.find("object Query1: TQuery"), std::string::npos);

  {
    std::string userData;
    THost h;
    // The handler must be in place before Load, which calls it.
    h.editor->OnLoadUserData = [&](TStream& s) { userData = s.ReadString(s.Size()); };
    h.Load(saved);
    EXPECT_EQ(userData, "\x07\x08\x09");
    EXPECT_EQ(h.editor->Header()->ReportTitle, "Anrufe");
    TRuntimeDatamodule* module = h.editor->DatamoduleAt(0);
    auto* table = component::DynamicCast<TGTable>(module->FindComponent("GTable1"));
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->Active());
    EXPECT_EQ(table->Fields().FindField("Name")->DisplayLabel(), "Anrufer");
    EXPECT_EQ(module->ParamPromptList()->Text(), "Query1.Kunde\r\n");
    EXPECT_EQ(module->ExpressionSQL()->Values("Query1"), "select * from Calls\\~nwhere Count > %%Grenze%%");
    auto* sub = static_cast<TBRSubDetail*>(h.form->FindComponent("SubDetail1"));
    EXPECT_EQ(sub->HeaderBand(), h.form->FindComponent("SubHeader"));
    EXPECT_EQ(sub->DataSet(), module->FindComponent("Query1"));
    EXPECT_EQ(h.editor->Addons()->GetIntValue(h.form->FindComponent("CountText"), "GroupID"), 1);
    // This host has no OnSaveUserData handler, so equal bytes also mean that the loaded user data
    // was kept and written back.
    EXPECT_EQ(h.Save(), saved);
    ExpectPrintsTheTable(h);
  }
  // The header root in binary form: the same definition.
  TMemoryStream in(saved), mixed;
  // The conversion consumes one root and leaves the input at the start of the next, so the
  // position marks where the untouched text continues.
  ObjectTextToResource(in, mixed);
  mixed.WriteString(saved.substr(static_cast<std::size_t>(in.Position())));
  THost binaryHeader;
  binaryHeader.Load(mixed.DataString());
  EXPECT_EQ(binaryHeader.Save(), saved);
}

// The database lives outside the editor's module here, so the definition may name its owner by
// role alone. A loading host can then supply its own module.
TEST_F(DefinitionDatabase, TheDatabaseOwnerOfTheLoadingHostServesTheReport) {
  std::string saved;
  {
    auto hostData = component::MakeOwned<TDataModule>();
    hostData->SetName("FirstHostData");
    TGDataBase* db = Database(hostData.get(), "First");
    // The host is declared after the data module and so destroyed before it, which keeps the
    // database alive while the report's table uses it.
    THost h("FirstDesigner");
    h.editor->SetDatabaseOwner(hostData.get());
    TGTable* table = Table(h.editor->DatamoduleAt(0), db);
    BuildReport(h, table);
    saved = h.Save();
  }
  EXPECT_NE(saved.find("Database = DatabaseOwner.FirstDataBase"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("FirstHostData"), std::string::npos) << saved;

  // Another host with a database of the same name in its own module.
  auto otherData = component::MakeOwned<TDataModule>();
  otherData->SetName("SecondHostData");
  auto* trans = component::Create<TGTransaction>(otherData.get());
  trans->SetName("FirstTransaction");
  auto* db = component::Create<TGDataBase>(otherData.get());
  // The component name matches the stored reference while the database name, "Second", does not.
  // The binding therefore has to go by the component's name.
  db->SetName("FirstDataBase");
  db->SetDatabaseName("Second");
  db->SetLocalFileName(file_);
  db->SetTransaction(trans);
  db->ConnectDatabase();
  THost h("SecondDesigner");
  // The owner is set before Load because the stored references are bound during the load.
  h.editor->SetDatabaseOwner(otherData.get());
  h.Load(saved);
  auto* table = component::DynamicCast<TGTable>(h.editor->DatamoduleAt(0)->FindComponent("GTable1"));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->Database(), db);
  // The add-ons follow the loading host.
  EXPECT_TRUE(h.editor->IsAddonFlagSet(h.form->FindComponent("TitleLabel"), "BlockMove"));
  ExpectPrintsTheTable(h);
}

// One reopen covers three cases: an existing table, a calculated field that must survive, and a
// table that cannot be opened.
TEST_F(DefinitionDatabase, ClosedTablesReopenWithFreshFields) {
  THost h;
  TRuntimeDatamodule* module = h.editor->DatamoduleAt(0);
  TGDataBase* db = Database(module, "Report");
  TGTable* table = Table(module, db);
  table->Close();
  // A calculated field stays; the data fields are made anew.
  auto* calc = CreateCalculatedField(module, table, "Doubled", 0, "", "Doppelt", 0, &TIntegerField::StaticClass());
  ASSERT_NE(calc, nullptr);
  // This table names nothing that exists in the file. It must stay closed without an exception
  // leaving ReopenDatasets or keeping the other table from opening.
  auto* missing = component::Create<TGTable>(module);
  missing->SetName("Missing");
  missing->SetDatabase(db);
  missing->SetTableNameProp("NoSuchTable");
  TStringList labels;
  labels.SetText("Name=Wer\r\n");
  h.editor->ReopenDatasets(&labels);
  EXPECT_TRUE(table->Active());
  EXPECT_FALSE(missing->Active());
  EXPECT_NE(table->Fields().FindField("Doubled"), nullptr);
  // Comparing the pointers shows that the calculated field is the same object and not a new one of
  // the same name.
  EXPECT_EQ(table->Fields().FindField("Doubled"), calc);
  ASSERT_NE(table->Fields().FindField("Name"), nullptr);
  // The label "Anrufer" given in Table is gone too, which shows that the data field was made anew.
  EXPECT_EQ(table->Fields().FindField("Name")->DisplayLabel(), "Name");  // opened: no labels given
  table->First();
  EXPECT_EQ(table->FieldByName("Name")->AsString(), "Anja");
}

}  // namespace
