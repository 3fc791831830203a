// The database and transaction components over real database files: the
// connection and its messages, definition texts with their version
// statement, table names, new database files (and the refusal to replace a
// file that is in use), committing with pending edits, the storage events
// passed on to data sets, the heartbeat on a real timer, and streaming.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <regex>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/store/local_filer.h"
#include "database/table/table.h"
#include "database/transaction/transaction.h"
#include "lists/number_utils.h"
#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/control.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/component/typinfo.h"
#include "platform/files.h"
#include "support/db_environment.h"
#include "tests/platform/component/text_form.h"
#include "tests/platform/data/test_support.h"
#include "tests/support/end_child.h"

using namespace gdatatest;
using datatest::Strings;

namespace {

// The people data set as a client of a database: it notes the storage
// events the database passes on.
class TClientPeople : public datatest::TVectorDataSet, public TGDataBaseClient {
public:
  explicit TClientPeople(TComponent* owner)
      : TVectorDataSet(owner, datatest::PeopleColumns(), datatest::PeopleRows()) {}
  ~TClientPeople() override {
    if (database) database->UnRegisterClient(this);
  }
  std::vector<std::string> notes;
  TGDataBase* database = nullptr;
  void Attach(TGDataBase* db) {
    database = db;
    db->RegisterClient(this, [this](TCustomConnection*, bool connecting) {
      notes.push_back(connecting ? "connected" : "disconnected");
    });
  }
  void StorageReloading() override { notes.push_back("reloading"); }
  void StorageRetained() override { notes.push_back("retained"); }
  void StorageObjectClosed(TGdfPersistentObject*) override { notes.push_back("closed"); }
  void DatabaseFreed(TGDataBase*) override {
    notes.push_back("freed");
    database = nullptr;
  }
};

std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return {};
}

class GDataBaseTest : public DbFixture {
protected:
  void SetUp() override {
    trans->SetName("Trans1");
    db->SetName("Db1");
  }
  // A database over a file of its own (its alias is not configured).
  void UseFile(const std::string& name = "own.gdb") {
    db->SetDatabaseName("Own");
    db->SetTransaction(trans.get());
    db->CreateDatabase(env.File(name), false);
  }
  static const char* Schema() {
    return "create TGdfItemClass TCalls (TGdfCharField Name; TGdfIntegerField Count);"
           "create table Calls on TCalls;"
           "create TGdfItemClass TLog (TGdfDateTimeField At);"
           "create table Log on TLog";
  }
};

TEST_F(GDataBaseTest, ConnectingNeedsATransactionAndADatabaseName) {
  EXPECT_EQ(Error([&] { db->ConnectDatabase(); }), "Db1: TGDatabase is not linked to a valid TGTransaction");
  EXPECT_FALSE(db->Connected());
  db->SetTransaction(trans.get());
  EXPECT_EQ(Error([&] { db->ConnectDatabase(); }), "Db1: TGDatabase is not linked to a valid TGTransaction");
  EXPECT_EQ(db->VersionDatabase(), "not connected");
  EXPECT_FALSE(db->VersionNeedsUpdate());
}

TEST_F(GDataBaseTest, AnUnnamedTransactionIsNamedAfterItsComponent) {
  trans->SetActive(true);
  EXPECT_TRUE(trans->Active());
  std::smatch m;
  const std::string name = trans->TransactionName();
  ASSERT_TRUE(std::regex_match(name, m, std::regex("Trans1_([0-9]{1,3})"))) << name;
  EXPECT_LT(std::stoi(m[1]), 1000);
  EXPECT_NE(GetSystem().FindTransaction(name), nullptr);
  trans->SetActive(false);
  EXPECT_FALSE(trans->Active());
}

TEST_F(GDataBaseTest, AConfiguredAliasOpensItsFileAndDisconnectingEndsTheTransaction) {
  db->SetDatabaseName("Main");
  db->SetLocalFileName(env.File("ignored.gdb"));  // the alias's own file wins
  db->SetTransaction(trans.get());
  db->ConnectDatabase();
  EXPECT_TRUE(db->Connected());
  EXPECT_TRUE(trans->Active());
  EXPECT_TRUE(platform::FileExists(env.File("main.gdb")));
  EXPECT_FALSE(platform::FileExists(env.File("ignored.gdb")));
  EXPECT_EQ(db->VersionDatabase(), "0.0.0.0");
  auto people = component::MakeOwned<TClientPeople>();
  people->Attach(db.get());
  people->Open();

  db->SetConnected(false);
  EXPECT_FALSE(people->Active());  // the database's data sets close first
  EXPECT_FALSE(trans->Active());   // its only storage went
  EXPECT_EQ(GetSystem().FindFiler("Main"), nullptr);  // nobody else used the file
  EXPECT_FALSE(gdataset::DatabaseFileInUse(env.File("main.gdb")));
}

TEST_F(GDataBaseTest, DefinitionTextsRunWithTheVersionStatementInFront) {
  UseFile();
  db->ExecuteDDL(Schema());  // disconnected: nothing, no error
  EXPECT_FALSE(db->Connected());

  db->SetVersionDDLText("1.2.0.0");
  db->ConnectDatabase();
  EXPECT_TRUE(db->VersionNeedsUpdate());
  db->ExecuteDDL(Schema());
  EXPECT_EQ(db->VersionDatabase(), "1.2.0.0");
  EXPECT_FALSE(db->VersionNeedsUpdate());

  datatest::Strings before;
  TStrings names;
  db->GetTableNames(names);
  for (int i = 0; i < names.Count(); ++i) before.push_back(names.Strings(i));
  EXPECT_EQ(before, (Strings{"Calls", "Log"}));

  // An application with older definitions is refused and changes nothing.
  db->SetVersionDDLText("1.0.0.0");
  EXPECT_EQ(Error([&] { db->ExecuteDDL("create TGdfItemClass TOther (TGdfIntegerField X)"); }),
            "Storage Schema has higher Version: 1.2.0.0 than 1.0.0.0");
  EXPECT_EQ(db->VersionDatabase(), "1.2.0.0");
}

TEST_F(GDataBaseTest, TableNamesLeaveOutInternalTablesAndTheConnectionAsItWas) {
  UseFile();
  db->ConnectDatabase();
  db->ExecuteDDL(Schema());
  // The store's own tables are children too ("$BLOB"): they stay out.
  bool internalTable = false;
  for (int i = 0; i < db->Storage()->ObjectsCount(); ++i) {
    const std::string& n = db->Storage()->Child(i)->ObjectName();
    if (!n.empty() && n[0] == '$' && dynamic_cast<TGdfTable*>(db->Storage()->Child(i))) internalTable = true;
  }
  EXPECT_TRUE(internalTable);
  trans->Commit();
  db->SetConnected(false);

  TStrings names;
  db->GetTableNames(names);
  EXPECT_FALSE(db->Connected());
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Strings(0), "Calls");
  EXPECT_EQ(names.Strings(1), "Log");
}

TEST_F(GDataBaseTest, CommitPostsPendingEditsAndCommitsTheChanges) {
  UseFile();
  auto people = component::MakeOwned<TClientPeople>();
  people->Attach(db.get());
  db->ConnectDatabase();
  people->Open();
  people->Edit();
  people->FieldByName("Name")->SetAsString("Anja");
  db->ExecuteDDL(Schema());

  // A second, read-only view of the same file sees what was committed.
  auto viewTrans = component::MakeOwned<TGTransaction>();
  viewTrans->SetName("View");
  auto view = component::MakeOwned<TGDataBase>();
  view->SetDatabaseName("OwnView");
  view->SetLocalFileName(db->LocalFileName());
  view->SetReadOnly(true);
  view->SetTransaction(viewTrans.get());
  auto tables = [&] {
    TStrings names;
    view->GetTableNames(names);
    Strings out;
    for (int i = 0; i < names.Count(); ++i) out.push_back(names.Strings(i));
    return out;
  };
  EXPECT_EQ(tables(), Strings{});

  int afterCommit = 0;
  trans->AfterCommit = [&](TGTransaction*) { ++afterCommit; };
  trans->Commit();
  EXPECT_EQ(people->State(), dsBrowse);
  EXPECT_EQ(people->Posts(), 1);
  EXPECT_EQ(people->Snapshot()[0][1].AsString(), "Anja");
  EXPECT_EQ(tables(), (Strings{"Calls", "Log"}));
  EXPECT_TRUE(trans->Active());  // committed and continued
  EXPECT_EQ(afterCommit, 1);

  // A refusing BeforeCommit stops the commit; its error goes no further.
  trans->BeforeCommit = [](TGTransaction*) { throw Exception("nicht jetzt"); };
  db->ExecuteDDL("create table More on TLog");
  EXPECT_NO_THROW(trans->Commit());
  EXPECT_EQ(tables(), (Strings{"Calls", "Log"}));
  EXPECT_EQ(afterCommit, 1);
  trans->BeforeCommit = nullptr;
  trans->Commit();
  EXPECT_EQ(tables(), (Strings{"Calls", "Log", "More"}));
  EXPECT_EQ(afterCommit, 2);
}

TEST_F(GDataBaseTest, StorageEventsReachTheDataSets) {
  UseFile();
  // A new store gets its built-in lists on the first start (and commits
  // them at once): that is done before anybody listens.
  db->ConnectDatabase();
  db->SetConnected(false);
  auto people = component::MakeOwned<TClientPeople>();
  people->Attach(db.get());
  std::vector<int> seen;
  db->BeforeStorageEvent = [&](TGDataBase* d) { seen.push_back(d->StorageEvent()); };
  db->AfterStorageEvent = [&](TGDataBase* d) { seen.push_back(-d->StorageEvent()); };
  db->ConnectDatabase();
  // Once for the connection itself, once for the transaction's start.
  EXPECT_EQ(people->notes, (Strings{"connected", "connected"}));
  EXPECT_EQ(seen, (std::vector<int>{1, -1}));
  EXPECT_EQ(db->StorageEvent(), 0);

  // A commit that continues: the open data sets catch up.
  people->notes.clear();
  trans->Commit();
  EXPECT_TRUE(people->notes.empty());  // closed data sets are left alone
  people->Open();
  trans->Commit();
  EXPECT_EQ(people->notes, (Strings{"retained"}));

  // Ending the transaction: the clients hear that the connection goes.
  people->notes.clear();
  trans->SetActive(false);
  EXPECT_EQ(people->notes, (Strings{"disconnected"}));
}

TEST_F(GDataBaseTest, DestroyingTheComponentsLetsTheOthersGo) {
  UseFile();
  auto people = component::MakeOwned<TClientPeople>();
  people->Attach(db.get());
  db->ConnectDatabase();
  people->Open();
  trans.reset();  // the database loses its transaction and its storage
  EXPECT_EQ(db->Transaction(), nullptr);
  EXPECT_FALSE(db->Connected());
  EXPECT_FALSE(people->Active());
  db.reset();
  EXPECT_EQ(people->notes.back(), "freed");
  EXPECT_EQ(people->database, nullptr);
}

TEST_F(GDataBaseTest, TheSystemGoingFirstLeavesTheComponentsDisconnected) {
  UseFile();
  db->ConnectDatabase();
  ShutdownSystem();
  EXPECT_FALSE(db->Connected());
  EXPECT_FALSE(trans->Active());
  EXPECT_EQ(db->VersionDatabase(), "not connected");
  EXPECT_FALSE(gdataset::DatabaseFileInUse(env.File("own.gdb")));
  db.reset();
  trans.reset();
}

// ---------------------------------------------------------------- new files

TEST_F(GDataBaseTest, CreateDatabaseWritesANewFileOrKeepsTheOldOne) {
  const std::string file = env.File("new.gdb");
  db->CreateDatabase(file, false);
  EXPECT_EQ(db->LocalFileName(), file);
  EXPECT_FALSE(db->Connected());
  ASSERT_TRUE(platform::FileExists(file));
  { TGdfLocalFiler check(file, true, "check"); }  // a valid database file

  UseFile("new.gdb");
  db->ConnectDatabase();
  db->ExecuteDDL(Schema());
  trans->Commit();
  db->SetConnected(false);

  db->CreateDatabase(file, true);  // kept: the tables are still there
  TStrings names;
  db->GetTableNames(names);
  EXPECT_EQ(names.Count(), 2);

  db->CreateDatabase(file, false);  // replaced: empty
  TStrings none;
  db->GetTableNames(none);
  EXPECT_EQ(none.Count(), 0);

  // A folder that does not exist: the filer's own error.
  const std::string nowhere = env.File("missing/new.gdb");
  EXPECT_EQ(Error([&] { db->CreateDatabase(nowhere, false); }), "cannot open file: " + nowhere);
  EXPECT_FALSE(db->Connected());
}

TEST_F(GDataBaseTest, AFileOpenInThisProcessIsNotReplaced) {
  UseFile("busy.gdb");
  db->ConnectDatabase();
  db->ExecuteDDL(Schema());
  trans->Commit();
  const std::string file = env.File("busy.gdb");
  const std::string expected = "cannot create new database: " + file;

  // Another database component of the process, and a read-only view.
  auto other = component::MakeOwned<TGDataBase>();
  EXPECT_EQ(Error([&] { other->CreateDatabase(file, false); }), expected);
  db->SetConnected(false);
  {
    TGdfLocalFiler view(file, true, "view");
    EXPECT_EQ(Error([&] { other->CreateDatabase(file, false); }), expected);
  }
  // The file is whole: the first database still finds its tables.
  TStrings names;
  db->GetTableNames(names);
  EXPECT_EQ(names.Count(), 2);
  // Nobody has it any more: it is replaced.
  EXPECT_EQ(Error([&] { other->CreateDatabase(file, false); }), "");
  TStrings none;
  db->GetTableNames(none);
  EXPECT_EQ(none.Count(), 0);
}

TEST_F(GDataBaseTest, AFileAnotherProcessWritesIsNotReplaced) {
  const std::string file = env.File("shared.gdb");
  db->CreateDatabase(file, false);
  int toChild[2], fromChild[2];
  ASSERT_EQ(::pipe(toChild), 0);
  ASSERT_EQ(::pipe(fromChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The writer: holds the file's write lock until told to go.
    int rc = 0;
    try {
      TGdfLocalFiler writer(file, false, "writer");
      char c = 'r';
      if (::write(fromChild[1], &c, 1) != 1) rc = 2;
      if (::read(toChild[0], &c, 1) != 1) rc = 3;
    } catch (...) {
      rc = 1;
    }
    testsupport::EndChild(rc);
  }
  char c = 0;
  ASSERT_EQ(::read(fromChild[0], &c, 1), 1);
  EXPECT_TRUE(gdataset::DatabaseFileInUse(file));
  EXPECT_EQ(Error([&] { db->CreateDatabase(file, false); }), "cannot create new database: " + file);
  EXPECT_TRUE(platform::FileExists(file));

  ASSERT_EQ(::write(toChild[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) ::close(fd);
  EXPECT_FALSE(gdataset::DatabaseFileInUse(file));
  EXPECT_EQ(Error([&] { db->CreateDatabase(file, false); }), "");
}

// ---------------------------------------------------------------- heartbeat

TEST_F(GDataBaseTest, HeartBeatTimeSetsTheTimerInSeconds) {
  EnsureCoreApplication();
  EXPECT_EQ(trans->HeartBeatTimer(), nullptr);
  trans->SetHeartBeatTime(30);
  ASSERT_NE(trans->HeartBeatTimer(), nullptr);
  EXPECT_EQ(trans->HeartBeatTimer()->interval(), 30000);
  EXPECT_TRUE(trans->HeartBeatTimer()->isActive());
  trans->SetHeartBeatTime(0);
  EXPECT_EQ(trans->HeartBeatTimer(), nullptr);
  EXPECT_EQ(trans->HeartBeatTime(), 0);
  trans->SetHeartBeatTime(-5);
  EXPECT_EQ(trans->HeartBeatTime(), 0);
  EXPECT_EQ(trans->HeartBeatTimer(), nullptr);
}

TEST_F(GDataBaseTest, AutoCommitCommitsOnlyAnIdleTransaction) {
  UseFile();
  db->ConnectDatabase();
  db->ExecuteDDL(Schema());
  trans->Commit();
  db->SetConnected(false);
  // A read-only view holds no changes of its own: idle unless a data set
  // is being edited.
  db->SetReadOnly(true);
  auto people = component::MakeOwned<TClientPeople>();
  people->Attach(db.get());
  db->ConnectDatabase();
  trans->SetAutoCommit(true);
  int commits = 0;
  trans->AfterCommit = [&](TGTransaction*) { ++commits; };

  EXPECT_FALSE(trans->GetTransaction()->HasChanges());
  trans->HeartBeat();  // idle: committed
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(trans->Active());

  people->Open();
  people->Edit();  // a data set being edited: only a keep-alive
  trans->HeartBeat();
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(people->State(), dsEdit);
  people->Cancel();

  trans->SetAutoCommit(false);  // never commits by itself
  trans->HeartBeat();
  EXPECT_EQ(commits, 1);
  trans->SetAutoCommit(true);

  // A writable storage with unsaved changes: only a keep-alive.
  db->SetReadOnly(false);
  db->ConnectDatabase();
  db->ExecuteDDL("create TGdfItemClass TMore (TGdfIntegerField X)");
  ASSERT_TRUE(trans->GetTransaction()->HasChanges());
  trans->HeartBeat();
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(trans->GetTransaction()->HasChanges());

  int handler = 0;  // an own handler replaces everything else
  trans->SetAutoCommit(true);
  trans->OnHeartBeat = [&](TGTransaction*) { ++handler; };
  trans->HeartBeat();
  EXPECT_EQ(handler, 1);
  EXPECT_EQ(commits, 1);

  trans->SetActive(false);  // only while the transaction runs
  trans->HeartBeat();
  EXPECT_EQ(handler, 1);
}

TEST_F(GDataBaseTest, TheTimerTicksAndATicksErrorGoesToTheApplicationHook) {
  EnsureCoreApplication();
  UseFile();
  db->ConnectDatabase();
  std::vector<std::string> hooked;
  const ExceptionHook old = SetApplicationExceptionHook([&](const std::exception& e) { hooked.push_back(e.what()); });
  int ticks = 0;
  trans->OnHeartBeat = [&](TGTransaction* t) {
    ++ticks;
    EXPECT_FALSE(t->HeartBeatTimer()->isActive());  // stopped during the tick
    throw Exception("Herzschlag fehlgeschlagen");
  };
  trans->SetHeartBeatTime(1);
  QElapsedTimer clock;
  clock.start();
  while (ticks < 2 && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  SetApplicationExceptionHook(old);
  EXPECT_EQ(ticks, 2);
  EXPECT_GE(clock.elapsed(), 1800);  // about one second apart (a coarse timer may fire a little early)
  EXPECT_EQ(hooked, (Strings{"Herzschlag fehlgeschlagen", "Herzschlag fehlgeschlagen"}));
  EXPECT_TRUE(trans->HeartBeatTimer()->isActive());  // started again after the error
}

// ---------------------------------------------------------------- streaming

class TDbModule : public TDataModule {
  TV_CLASS(TDbModule)
public:
  explicit TDbModule(TComponent* owner) : TDataModule(owner) {}
};

}  // namespace

const TClassInfo& TDbModule::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TDbModule>("TDbModule", &TDataModule::StaticClass()).Creatable().Build();
  return info;
}

namespace {

TEST_F(GDataBaseTest, ComponentsStreamAndConnectWhenLoaded) {
  RegisterClasses({&TDbModule::StaticClass(), &TGDataBase::StaticClass(), &TGTransaction::StaticClass()});
  db->CreateDatabase(env.File("streamed.gdb"), false);
  const std::string text =
      "object DbModule1: TDbModule\r\n"
      "  object Trans: TGTransaction\r\n"
      "    AutoCommit = True\r\n"
      "    HeartBeatTime = 30\r\n"
      "    TransactionName = 'Report'\r\n"
      "  end\r\n"
      "  object Db: TGDataBase\r\n"
      "    Connected = True\r\n"
      "    DatabaseName = 'Streamed'\r\n"
      "    LocalFileName = '" + env.File("streamed.gdb") + "'\r\n"
      "    Transaction = Trans\r\n"
      "    UserMetaData.Strings = (\r\n"
      "      'Kunde=1')\r\n"
      "    VersionDDL = '1.2.0.0'\r\n"
      "  end\r\n"
      "end\r\n";
  EnsureCoreApplication();
  auto module = component::MakeOwned<TDbModule>();
  componenttest::ReadTextForm(text, module.get());
  auto* t = component::DynamicCast<TGTransaction>(module->FindComponent("Trans"));
  auto* d = component::DynamicCast<TGDataBase>(module->FindComponent("Db"));
  ASSERT_TRUE(t && d);
  EXPECT_EQ(d->Transaction(), t);
  EXPECT_TRUE(d->Connected());
  EXPECT_NE(GetSystem().FindTransaction("Report"), nullptr);
  EXPECT_EQ(d->VersionDDL(), VersionStrToInt("1.2.0.0"));
  EXPECT_EQ(d->UserMetaData()->Strings(0), "Kunde=1");
  EXPECT_EQ(t->HeartBeatTimer()->interval(), 30000);

  EXPECT_EQ(componenttest::TextForm(module.get()), text);
}

// The file name is the system's UTF-8 in memory and the stored code page in
// a definition: cp1252 where it fits, UTF-8 for a name cp1252 lacks. Both
// come back as the file the system names.
TEST_F(GDataBaseTest, AFileNameTravelsInTheDefinitionsCodePage) {
  RegisterClasses({&TDbModule::StaticClass(), &TGDataBase::StaticClass(), &TGTransaction::StaticClass()});
  EnsureCoreApplication();
  struct Case {
    const char* alias;
    const char* folder;  // UTF-8
    const char* stored;  // in the definition
  };
  const Case cases[] = {
      {"Buero", "B\xC3\xBCro", "B\xFCro"},                                     // "Büro"
      {"Lodz", "\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\xB3" "d\xC5\xBA"},  // "Łódź"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    const std::string folder = env.File(c.folder);
    std::filesystem::create_directories(folder);
    db->CreateDatabase(folder + "/Kunden.gdb", false);
    ASSERT_TRUE(std::filesystem::exists(folder + "/Kunden.gdb"));
    const std::string stored = env.File(c.stored) + "/Kunden.gdb";
    EXPECT_EQ(GetStrProp(db.get(), "LocalFileName"), stored);
    const std::string text =
        "object DbModule1: TDbModule\r\n"
        "  object Trans: TGTransaction\r\n"
        "    TransactionName = '" + std::string(c.alias) + "'\r\n"
        "  end\r\n"
        "  object Db: TGDataBase\r\n"
        "    Connected = True\r\n"
        "    DatabaseName = '" + std::string(c.alias) + "'\r\n"
        "    LocalFileName = '" + stored + "'\r\n"
        "    Transaction = Trans\r\n"
        "  end\r\n"
        "end\r\n";
    auto module = component::MakeOwned<TDbModule>();
    componenttest::ReadTextForm(text, module.get());
    auto* d = component::DynamicCast<TGDataBase>(module->FindComponent("Db"));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->LocalFileName(), folder + "/Kunden.gdb");
    EXPECT_TRUE(d->Connected());
    EXPECT_EQ(componenttest::TextForm(module.get()), text);
  }
}

}  // namespace
