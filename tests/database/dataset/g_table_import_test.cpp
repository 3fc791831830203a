// The call server's tables written as text tables, imported into a new
// database the way the report window does (a new file, the definition text
// through the database component, records through the store's table, a
// commit) and read back through TGTable: every value, master-detail over
// the imported tables, edits seen by a second process, the table names.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_table.h"
#include "database/dataset/g_transaction.h"
#include "database/expression/expression_variables.h"
#include "database/query/table_op.h"
#include "database/schema/storage.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/transaction.h"
#include "lists/text_utils.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/control.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/component/strings.h"
#include "platform/datetime.h"
#include "support/db_environment.h"
#include "support/tlk_import.h"
#include "tests/platform/component/text_form.h"
#include "texttable/txt_dataset.h"

using namespace gdatatest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A data module holding the components of a report's database bridge.
class TGTableModule : public TDataModule {
  TV_CLASS(TGTableModule)
public:
  explicit TGTableModule(TComponent* owner) : TDataModule(owner) {}
};

// The class info is a function-local static, built on the first call and shared from then on. The
// parent's info is fetched as an argument, so TDataModule's info exists before this one is built.
const TClassInfo& TGTableModule::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TGTableModule>("TGTableModule", &TDataModule::StaticClass()).Creatable().Build();
  return info;
}

namespace {

// Each test starts from its own freshly imported and committed report.gdb, connected through db,
// so a test may edit rows, drop the connection or change the schema without touching the others.
class GTableImportTest : public DbFixture {
protected:
  // Owns the data sets handed out by Table(). They refer to db, so they have to go before it does.
  std::vector<component::Owned<TGTable>> tables;

  // The order matters: the text tables must be on disk and the database connected before the
  // import reads one and fills the other. The commit at the end is what lets a second connection
  // or process see the rows.
  void SetUp() override {
    trans->SetName("Import");
    db->SetName("ReportDb");
    folder_ = env.File("data") + "/";
    std::filesystem::create_directories(folder_);
    for (const std::string& t : kTables) WriteTextTable(folder_, t);
    CreateAndConnect("Report", "report.gdb");
    for (const std::string& t : kTables) ImportTable(*db, folder_, t + ".tlk");
    trans->Commit();
  }
  // The data sets are destroyed while the database they are attached to still exists; the base
  // fixture then takes down the rest.
  void TearDown() override {
    tables.clear();
    DbFixture::TearDown();
  }
  // Returns a closed table already attached to db; the caller decides when to open it. The pointer
  // stays good until tables is cleared, and a second call with the same name gives a second,
  // independent data set.
  TGTable* Table(const std::string& name) {
    tables.push_back(component::MakeOwned<TGTable>());
    tables.back()->SetDatabase(db.get());
    tables.back()->SetTableNameProp(name);
    return tables.back().get();
  }
  std::string folder_;
};

TEST_F(GTableImportTest, EveryValueEqualsTheTextTable) {
  for (const std::string& name : kTables) {
    SCOPED_TRACE(name);
    TtxtDataset text(nullptr);
    text.SetDatabaseName(folder_);
    text.SetTableName(name + ".tlk");
    text.SetReadOnly(true);
    text.Open();
    TGTable* t = Table(name);
    t->Open();
    // Row and field counts are compared with ASSERT, because the walk below steps both data sets
    // together and looks fields up by the text table's names.
    ASSERT_EQ(t->RecordCount(), text.RecordCount());
    ASSERT_EQ(t->FieldCount(), text.FieldCount());
    int rows = 0;
    // Both cursors move in lockstep but the imported table alone ends the loop. The Eof check
    // inside catches a text table that is too short, the one after the loop a text table that is
    // too long.
    for (t->First(), text.First(); !t->Eof(); t->Next(), text.Next(), ++rows) {
      ASSERT_FALSE(text.Eof());
      for (TField* f : text.Fields()) {
        TField* g = t->FieldByName(f->FieldName());
        // The null flags must agree before any value is read. A pair of nulls is then skipped,
        // since a typed read would not tell a null from an ordinary empty or zero value.
        ASSERT_EQ(g->IsNull(), f->IsNull()) << f->FieldName() << " row " << rows;
        if (f->IsNull()) continue;
        switch (f->DataType()) {
          case ftDateTime:
            // To the millisecond: both hold the same double.
            EXPECT_EQ(g->AsDateTime(), f->AsDateTime()) << f->FieldName();
            break;
          case ftFloat:
            EXPECT_EQ(g->AsFloat(), f->AsFloat()) << f->FieldName();
            break;
          case ftInteger:
            EXPECT_EQ(g->AsInteger(), f->AsInteger()) << f->FieldName();
            break;
          case ftBoolean:
            EXPECT_EQ(g->AsBoolean(), f->AsBoolean()) << f->FieldName();
            break;
          default:
            // All remaining field types, long notes included, are compared in their string form.
            EXPECT_EQ(g->AsString(), f->AsString()) << f->FieldName();
        }
      }
    }
    // Checked against the generator's own count as well, so two data sets that are both empty or
    // both cut short do not pass as equal.
    EXPECT_EQ(rows, RowCount(name));
    EXPECT_TRUE(text.Eof());
  }
  // The 300-character note comes back uncut.
  TGTable* users = Table("UserData");
  users->Open();
  ASSERT_TRUE(users->Locate("ID", Variant(1), {}));
  EXPECT_EQ(users->FieldByName("Notes")->AsString(), kLongNote);
}

TEST_F(GTableImportTest, TableNamesOmitInternalOnes) {
  TStringList names;
  db->GetTableNames(names);
  std::vector<std::string> list;
  for (int i = 0; i < names.Count(); ++i) list.push_back(names.Strings(i));
  // Sorted so the test does not depend on the order in which the database lists its tables.
  // ElementsAre wants exactly these four, so an internal name slipping through fails it.
  std::sort(list.begin(), list.end());
  EXPECT_THAT(list, ElementsAre("ErrorLog", "PhoneBook", "PhoneLog", "UserData"));
}

TEST_F(GTableImportTest, UserDataOverPhoneLog) {
  TGTable* users = Table("UserData");
  TGTable* calls = Table("PhoneLog");
  // The link runs users, src, calls: src reports the master's moves, and calls narrows itself to
  // the rows whose CallUser equals the master's ID.
  auto src = component::MakeOwned<TDataSource>();
  src->SetDataSet(users);
  users->Open();
  calls->SetMasterSource(src.get());
  calls->SetMasterFields("ID");
  calls->SetDetailFields("CallUser");
  calls->Open();
  // The detail field alone is enough for the table to pick the existing index on CallUser; no
  // index is named here.
  EXPECT_EQ(calls->DetailIndex()->ObjectName(), "IX_CallUser");
  int total = 0;
  for (users->First(); !users->Eof(); users->Next()) {
    const int user = users->FieldByName("ID")->AsInteger();
    // The expected callers come from the generator's cells, not from the database, so a wrong
    // range cannot confirm itself.
    std::vector<std::string> expected;
    for (int r = 0; r < kLogRows; ++r)
      if (CellValue("PhoneLog", r, kPhoneLog[5]).AsInteger() == user)
        expected.push_back(CellValue("PhoneLog", r, kPhoneLog[0]).AsString());
    std::vector<std::string> got;
    // Nothing refreshes calls after the master moves: users->Next() has already put the detail on
    // the new user's range.
    for (calls->First(); !calls->Eof(); calls->Next()) {
      EXPECT_EQ(calls->FieldByName("CallUser")->AsInteger(), user);
      got.push_back(calls->FieldByName("CallFrom")->AsString());
    }
    // Order within a range is not under test here, so both lists are sorted and compared as
    // collections in which duplicates still count.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "user " << user;
    total += static_cast<int>(got.size());
    // The last user has no calls at all, which covers a master record with an empty detail range.
    if (user == kUsers - 1) {
      EXPECT_TRUE(calls->IsEmpty());
    }
  }
  // Every log row must turn up under some user; a row outside all the ranges would leave the sum
  // short.
  EXPECT_EQ(total, kLogRows);
  // Ordered within the range by a temporary index.
  users->First();
  // With this order text the rows come latest first. The master was put back on its first record,
  // ID 0, and the new order must keep that range.
  calls->SetOrderBy("CallFromStart|CallFromStart");
  ASSERT_NE(calls->TemporaryIndex(), nullptr);
  // Starts above any date in the log, so the first comparison holds and each later one checks for
  // a descending order.
  TDateTime last = 1e9;
  int n = 0;
  for (calls->First(); !calls->Eof(); calls->Next(), ++n) {
    const TDateTime at = calls->FieldByName("CallFromStart")->AsDateTime();
    EXPECT_LE(at, last);
    last = at;
    EXPECT_EQ(calls->FieldByName("CallUser")->AsInteger(), 0);
  }
  // Calls are dealt in turn to all users but the last, so user 0 gets the row count divided by
  // kUsers - 1, rounded up. With 5 users and 10 rows, say, that is (10 + 5 - 2) / 4 = 3: rows 0, 4
  // and 8.
  EXPECT_EQ(n, (kLogRows + kUsers - 2) / (kUsers - 1));
  // src is a local and dies at the end of this body, while calls lives on in tables until
  // TearDown, so the link is cut first.
  calls->SetMasterSource(nullptr);
}

// Run as a child process: reads the database file on its own and reports
// the name of user 3 through the exit code (0 when it is "Changed").
TEST(GTableImportChild, ReadsThePostedChange) {
  const char* file = std::getenv("GTABLE_CHILD_DB");
  // In an ordinary run the variable is not set and the test skips itself.
  if (!file) GTEST_SKIP() << "runs as the second process of PostedChangesReachASecondProcess";
  DbEnvironment env;
  auto trans = component::MakeOwned<TGTransaction>();
  auto db = component::MakeOwned<TGDataBase>();
  db->SetDatabaseName("Other");
  db->SetLocalFileName(file);
  // The parent still has the same file open while this process reads it, and nothing is written
  // here.
  db->SetReadOnly(true);
  db->SetTransaction(trans.get());
  auto t = component::MakeOwned<TGTable>();
  t->SetDatabase(db.get());
  t->SetTableNameProp("UserData");
  t->Open();
  ASSERT_TRUE(t->Locate("ID", Variant(3), {}));
  const std::string name = t->FieldByName("Name")->AsString();
  t.reset();
  db.reset();
  // Leaves at once, without gtest's own exit code or the remaining destructors, which is why the
  // table and database are released by hand above. The 3 for a wrong name differs from the 127 the
  // parent's fork uses when exec fails.
  std::_Exit(name == "Changed" ? 0 : 3);
}

TEST_F(GTableImportTest, PostedChangesReachASecondProcess) {
  TGTable* users = Table("UserData");
  users->Open();
  ASSERT_TRUE(users->Locate("ID", Variant(3), {}));
  users->Edit();
  users->FieldByName("Name")->SetAsString("Changed");
  // The commit posts the pending edit first.
  trans->Commit();
  // Back in browse state: the edit was posted by the commit, with no call to Post here.
  EXPECT_EQ(users->State(), dsBrowse);
  EXPECT_EQ(users->FieldByName("Name")->AsString(), "Changed");
  const std::string file = env.File("report.gdb");
  // The child must be a fresh program, not a mere copy of this one, so that it reads the change
  // from the file and not from inherited memory.
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv("GTABLE_CHILD_DB", file.c_str(), 1);
    // On Linux this path names the running test program itself. The variable and the filter must
    // match what the child test reads and is called, since a run that skips its test also exits
    // with 0.
    const std::string self = "/proc/self/exe";
    ::execl(self.c_str(), self.c_str(), "--gtest_filter=GTableImportChild.ReadsThePostedChange", nullptr);
    // Reached when execl fails. Leaving directly keeps the forked copy from running the fixture's
    // teardown on the parent's files.
    std::_Exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // The exit code has a meaning only after a normal exit, not when a signal ended the child.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(GTableImportTest, TableSavedAndLoadedInTheTextStreamForm) {
  RegisterGdfDataSetClasses();
  // Another test of this process may have registered the database classes
  // alone (the registration then stops early): the rest goes in here.
  for (const TClassInfo* c : {&TGTableModule::StaticClass(), &TDataSource::StaticClass(), &TDateTimeField::StaticClass(),
                              &TIntegerField::StaticClass(),
                              &TGTable::StaticClass(), &TGStringField::StaticClass(), &TGObjectIDField::StaticClass(),
                              &TGDataBase::StaticClass(), &TGTransaction::StaticClass()})
    if (!GetClass(c->Name())) RegisterClass(*c);
  const std::string file = env.File("report.gdb");
  std::string text;
  {
    // The module owns every component created below, so the plain pointers end with this block and
    // the text is all that is carried over to the loading half.
    auto module = component::MakeOwned<TGTableModule>();
    module->SetName("Bridge");
    auto* tr = component::Create<TGTransaction>(module.get());
    tr->SetName("Trans");
    tr->SetTransactionName("Designer");
    auto* d = component::Create<TGDataBase>(module.get());
    d->SetName("Db");
    d->SetDatabaseName("Designer");
    d->SetLocalFileName(file);
    d->SetTransaction(tr);
    auto* users = component::Create<TGTable>(module.get());
    users->SetName("Users");
    users->SetDatabase(d);
    users->SetTableNameProp("UserData");
    auto* src = component::Create<TDataSource>(module.get());
    src->SetName("UsersSource");
    src->SetDataSet(users);
    auto* calls = component::Create<TGTable>(module.get());
    calls->SetName("Calls");
    calls->SetDatabase(d);
    calls->SetTableNameProp("PhoneLog");
    calls->SetMasterSource(src);
    calls->SetMasterFields("ID");
    calls->SetDetailFields("CallUser");
    calls->SetOrderBy("CallFromStart|CallFromStart");
    calls->SetStoreDefs(true);
    calls->FieldDefs().Add("CallFrom", ftString, 40);
    calls->IndexDefs()->Add("IX_CallUser", "CallUser");
    // The query is given a text but not made active, so it is saved and restored without filtering
    // the rows counted at the end.
    calls->TableQuery()->SetQueryText("LCRfromPricePerMin >= 0.125");
    calls->TableQuery()->SetUseLocale(true);
    // The three field components are owned by the module but attached to calls, in the order in
    // which they are expected back after loading.
    auto* from = component::Create<TGStringField>(module.get());
    from->SetName("CallsCallFrom");
    from->SetFieldName("CallFrom");
    from->SetSize(40);
    from->SetDataSet(calls);
    auto* start = component::Create<TDateTimeField>(module.get());
    start->SetName("CallsCallFromStart");
    start->SetFieldName("CallFromStart");
    start->SetDataSet(calls);
    auto* user = component::Create<TIntegerField>(module.get());
    user->SetName("CallsCallUser");
    user->SetFieldName("CallUser");
    user->SetDataSet(calls);
    text = componenttest::TextForm(module.get());
  }
  EXPECT_THAT(text, HasSubstr("object Calls: TGTable"));
  EXPECT_THAT(text, HasSubstr("OrderBy = 'CallFromStart|CallFromStart'"));
  EXPECT_THAT(text, HasSubstr("MasterSource = UsersSource"));
  EXPECT_THAT(text, HasSubstr("TableQuery.QueryText = 'LCRfromPricePerMin >= 0.125'"));
  EXPECT_THAT(text, HasSubstr("object CallsCallFrom: TGStringField"));
  EXPECT_THAT(text, HasSubstr("FieldDefs = <"));
  EXPECT_THAT(text, HasSubstr("IndexDefs = <"));
  // The fields are written inside their table.
  EXPECT_LT(text.find("object Calls: TGTable"), text.find("object CallsCallFrom"));

  // The importer's connection goes; the loaded module opens the file itself.
  tables.clear();
  // The tables went first because they refer to this database.
  db.reset();
  auto loaded = component::MakeOwned<TGTableModule>();
  componenttest::ReadTextForm(text, loaded.get());
  auto* calls = component::DynamicCast<TGTable>(loaded->FindComponent("Calls"));
  auto* users = component::DynamicCast<TGTable>(loaded->FindComponent("Users"));
  ASSERT_TRUE(calls && users);
  // The reference must lead to the loaded module's own data source, found by name, as the saved
  // one no longer exists.
  EXPECT_EQ(calls->MasterSource(), loaded->FindComponent("UsersSource"));
  EXPECT_EQ(calls->MasterFields(), "ID");
  EXPECT_EQ(calls->DetailFields(), "CallUser");
  EXPECT_EQ(calls->OrderBy(), "CallFromStart|CallFromStart");
  EXPECT_EQ(calls->TableQuery()->QueryText(), "LCRfromPricePerMin >= 0.125");
  EXPECT_TRUE(calls->TableQuery()->UseLocale());
  EXPECT_TRUE(calls->StoreDefs());
  ASSERT_EQ(calls->IndexDefs()->Count(), 1);
  EXPECT_EQ(calls->IndexDefs()->Items(0)->Fields(), "CallUser");
  // The table is still closed, so these are the three stored field components and not the columns
  // of PhoneLog.
  ASSERT_EQ(calls->FieldCount(), 3);
  EXPECT_EQ(calls->Fields()[0]->ClassName(), "TGStringField");
  EXPECT_EQ(calls->Fields()[0]->Owner(), loaded.get());
  // Saving the loaded module again must give the same text, which also covers properties not
  // checked one by one above.
  EXPECT_EQ(componenttest::TextForm(loaded.get()), text);

  // And it works: the detail follows its master in the saved order.
  users->Open();
  calls->Open();
  // The saved order text is enough for Open to build the temporary index, and that index is the
  // one in use although IX_CallUser also fits the detail field.
  EXPECT_NE(calls->TemporaryIndex(), nullptr);
  EXPECT_EQ(calls->Index(), calls->TemporaryIndex());
  EXPECT_EQ(calls->OrderBy(), "CallFromStart|CallFromStart");
  TDateTime last = 1e9;
  int n = 0;
  for (calls->First(); !calls->Eof(); calls->Next(), ++n) {
    EXPECT_EQ(calls->FieldByName("CallUser")->AsInteger(), 0);
    EXPECT_LE(calls->FieldByName("CallFromStart")->AsDateTime(), last);
    last = calls->FieldByName("CallFromStart")->AsDateTime();
  }
  EXPECT_EQ(n, (kLogRows + kUsers - 2) / (kUsers - 1));
}

TEST_F(GTableImportTest, SchemaReloadClosesAndReopensWithTheQueryParameters) {
  TGTable* calls = Table("PhoneLog");
  calls->Open();
  TGTableQuery* q = calls->TableQuery();
  q->SetQueryText("CallUser = :User");
  q->SetActive(true);
  // The parameter has to hold its value before the records are collected, because the query
  // compares CallUser with it.
  q->Operation()->ParamByName("User")->SetValue(Variant(2));
  q->CollectRecords(false);
  const int rows = calls->RecordCount();
  // User 2 first appears in row 2, so the remaining kLogRows - 2 rows are divided by kUsers - 1,
  // rounded up. With 5 users and 10 rows, say, that is (10 - 2 + 5 - 2) / 4 = 2: rows 2 and 6.
  EXPECT_EQ(rows, (kLogRows - 2 + kUsers - 2) / (kUsers - 1));
  // Our transaction pauses; another connection changes the schema and commits.
  std::vector<int> events;
  db->BeforeStorageEvent = [&events](TGDataBase* d) { events.push_back(d->StorageEvent()); };
  trans->SetActive(false);
  {
    // A second transaction and database object on the same file, within this process. Both end
    // with the block, before our transaction resumes.
    auto trans2 = component::MakeOwned<TGTransaction>();
    trans2->SetName("Other");
    auto db2 = component::MakeOwned<TGDataBase>();
    db2->SetDatabaseName("Report");
    db2->SetLocalFileName(env.File("report.gdb"));
    db2->SetTransaction(trans2.get());
    db2->ConnectDatabase();
    db2->ExecuteDDL("create TGdfItemClass TExtra (TGdfIntegerField A); create table Extra on TExtra");
    trans2->Commit();
  }
  // Drops the events of the pause, so that the first one recorded is the first of the restart.
  events.clear();
  trans->SetActive(true);  // the new transaction sees the new schema: reload (4), then start (1)
  ASSERT_GE(events.size(), 2u);
  // Just the two ends are pinned down; other events may come between them.
  EXPECT_EQ(events.front(), 4);
  EXPECT_EQ(events.back(), 1);
  // Nobody calls Open or collects again: the reload itself must bring back the table, its active
  // query and the parameter value.
  EXPECT_TRUE(calls->Active());
  EXPECT_TRUE(q->Active());
  EXPECT_EQ(calls->RecordCount(), rows);
  EXPECT_EQ(q->Operation()->ParamByName("User")->GetValue().AsInteger(), 2);
  for (calls->First(); !calls->Eof(); calls->Next()) EXPECT_EQ(calls->FieldByName("CallUser")->AsInteger(), 2);
  // The handler refers to the local events, and db outlives this body, so it is removed before
  // events goes away.
  db->BeforeStorageEvent = nullptr;
}

TEST_F(GTableImportTest, ConnectingThroughTheDatabase) {
  auto lone = component::MakeOwned<TGTable>();
  lone->SetTableName("UserData");
  try {
    lone->Open();
    // Reached if Open wrongly succeeds. Any other type of exception passes the handler and is
    // reported by gtest.
    FAIL() << "no error";
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "TGDataSet is not linked to a valid TGDatabase");
  }
  // Disconnected: the table opens by connecting its database.
  db->Close();
  EXPECT_FALSE(db->Connected());
  TGTable* users = Table("UserData");
  // A table has no list until it is opened, yet its database name can be read while disconnected.
  EXPECT_EQ(users->List(), nullptr);
  EXPECT_EQ(users->DatabaseName(), "Report");
  users->Open();
  EXPECT_TRUE(db->Connected());
  EXPECT_EQ(users->RecordCount(), kUsers);
  std::vector<std::string> structures;
  users->GetStructureNames(structures);
  EXPECT_THAT(structures, ElementsAre("TUserData"));
  // A disconnect closes the table and lets its list go; it opens again.
  db->Close();
  EXPECT_FALSE(users->Active());
  EXPECT_EQ(users->List(), nullptr);
  users->Open();
  EXPECT_EQ(users->RecordCount(), kUsers);
  // Listing the structures connects for the call only.
  users->Close();
  db->Close();
  users->GetStructureNames(structures);
  // The vector still held the earlier result, so a single entry shows that the call replaces the
  // contents and does not append.
  EXPECT_THAT(structures, ElementsAre("TUserData"));
  EXPECT_FALSE(db->Connected());
}

}  // namespace

// A module stored with its transaction active and its table open comes back
// the same: the transaction starts when loaded, and resolving the table's
// database reference while reading does not forget that it was open.
TEST_F(GTableImportTest, ATableStoredOpenReopensWhenLoaded) {
  RegisterGdfDataSetClasses();
  for (const TClassInfo* c : {&TGTableModule::StaticClass(), &TGTable::StaticClass(), &TGStringField::StaticClass(),
                              &TGDataBase::StaticClass(), &TGTransaction::StaticClass()})
    if (!GetClass(c->Name())) RegisterClass(*c);
  // The importer's connection goes; the module opens the file itself.
  tables.clear();
  // Releases the fixture's hold on report.gdb, after the tables that refer to this database.
  db.reset();
  std::string text;
  {
    auto module = component::MakeOwned<TGTableModule>();
    module->SetName("Stored");
    auto* tr = component::Create<TGTransaction>(module.get());
    tr->SetName("Trans");
    auto* d = component::Create<TGDataBase>(module.get());
    d->SetName("Db");
    d->SetDatabaseName("StoredOpen");
    d->SetLocalFileName(env.File("report.gdb"));
    d->SetTransaction(tr);
    auto* users = component::Create<TGTable>(module.get());
    users->SetName("Users");
    users->SetDatabase(d);
    users->SetTableNameProp("UserData");
    // Opening the table is the one explicit step: it connects the database and starts the
    // transaction, as the next check shows.
    users->Open();
    ASSERT_TRUE(tr->Active());
    // Taken while everything is open, so the active states are part of the text.
    text = componenttest::TextForm(module.get());
  }
  // The indent and the TransactionName that follows tie this Active line to the transaction, not
  // to the table, which has an Active line of its own.
  EXPECT_THAT(text, HasSubstr("    Active = True\r\n    TransactionName"));
  auto loaded = component::MakeOwned<TGTableModule>();
  componenttest::ReadTextForm(text, loaded.get());
  auto* users = component::DynamicCast<TGTable>(loaded->FindComponent("Users"));
  ASSERT_NE(users, nullptr);
  EXPECT_TRUE(component::DynamicCast<TGTransaction>(loaded->FindComponent("Trans"))->Active());
  // No Open is called after loading; reading the text must have opened the table by itself.
  EXPECT_TRUE(users->Active());
  EXPECT_GT(users->RecordCount(), 0);
  EXPECT_EQ(componenttest::TextForm(loaded.get()), text);
}
