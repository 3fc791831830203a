// Transactions over real database files: the events a listener hears, the
// messages of misuse, snapshots of read-only transactions, the retained
// writer registration; the system object: "korvalis.ini" aliases, the
// shadow store and its file, the log.

#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "database/schema/data_list.h"
#include "database/store/local_filer.h"
#include "database/store/socket_error.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "platform/error_output.h"
#include "platform/ini_document.h"
#include "tests/database/support/store_session.h"
#include "tests/database/support/system_folder.h"
#include "tests/support/answer_in_child.h"
#include "tests/support/end_child.h"

using namespace database;
using namespace database_test;

namespace {

class SystemFixture : public ::testing::Test {
protected:
  void WriteIni(const std::string& text) { dir_.WriteIni(text); }
  std::vector<std::string> TempFiles() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path() / "tmp"))
      out.push_back(e.path().filename().string());
    return out;
  }

  TSystemFolder dir_;
};

// Records the event codes a storage's listeners hear.
struct TRecorder {
  std::vector<int> events;
  void Listen(TGdfInTransStorage* s) {
    s->AddEventLink(this, [this](void*, TGdfInTransStorage*, TGdfPersistentObject*, int e) { events.push_back(e); },
                    nullptr);
  }
  std::vector<int> Take() { return std::exchange(events, {}); }
};

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EGdfException& e) {
    return e.what();
  }
  return "(no error)";
}

// A data list with one record per text; returns the texts read back.
void AddRecord(TGdfInTransStorage* s, const std::string& text) {
  auto* list = dynamic_cast<TGdfDataList*>(s->ChildByName("Recs"));
  if (!list) list = static_cast<TGdfDataList*>(s->DefineObject("TGdfDataList", "Recs", true));
  GdfItemAddress a;
  GdfItem* item = list->AllocateItem(static_cast<int>(3 + text.size()), a);
  item[2] = 0;
  std::memcpy(item + 3, text.data(), text.size());
}

std::vector<std::string> Records(TGdfInTransStorage* s) {
  std::vector<std::string> out;
  auto* list = dynamic_cast<TGdfDataList*>(s->ChildByName("Recs"));
  if (!list) return out;
  GdfItemAddress a;
  for (GdfItem* item = list->FirstItem(a); item; item = list->NextItem(a))
    out.emplace_back(reinterpret_cast<const char*>(item + 3), ItemLength(item) - 3u);
  return out;
}

using TransactionTest = SystemFixture;

// The events of a start that reloads the schema: the reload, an "object
// closed" for each object the reload closes (the storage's own built-in
// lists among them), then the start.
bool IsReloadThenStart(const std::vector<int>& events) {
  if (events.size() < 2 || events.front() != 4 || events.back() != 1) return false;
  return std::all_of(events.begin() + 1, events.end() - 1, [](int e) { return e == 6; });
}

TEST_F(TransactionTest, EventCodesOfEveryScenario) {
  // The store exists and holds a first record before anybody listens.
  TGdfTransaction* setup = GetSystem().NewTransaction("setup");
  TGdfInTransStorage* s0 = setup->OpenStorage("Main", false);
  setup->Start(1);
  AddRecord(s0, "first");
  setup->Commit(true);

  struct Case {
    const char* name;
    std::function<void(TGdfTransaction*, TGdfInTransStorage*)> act;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {"start", [](TGdfTransaction* t, TGdfInTransStorage*) { t->Start(1); }, {1}},
      {"final commit", [](TGdfTransaction* t, TGdfInTransStorage*) { t->Commit(true); }, {2}},
      {"restart", [](TGdfTransaction* t, TGdfInTransStorage*) { t->SetActive(true); }, {1}},
      {"commit retaining", [](TGdfTransaction* t, TGdfInTransStorage*) { t->CommitRetaining(); }, {5}},
      {"rollback retaining", [](TGdfTransaction* t, TGdfInTransStorage*) { t->RollbackRetaining(); }, {5}},
      {"rollback", [](TGdfTransaction* t, TGdfInTransStorage*) { t->Rollback(true); }, {3}},
      {"schema changed by another transaction",
       [setup](TGdfTransaction* t, TGdfInTransStorage*) {
         setup->Start(1);
         setup->FindStorage("Main")->DefineObject("TGdfPageList", "Other", true);
         setup->Commit(true);
         t->Start(1);
       },
       {4, 1}},  // with an "object closed" for each object the reload closes
      {"object closed",
       [](TGdfTransaction*, TGdfInTransStorage* s) {
         TGdfPersistentObject* obj = s->OpenObject("Recs");
         s->Forget(obj);
       },
       {6}},
      {"active again does nothing", [](TGdfTransaction* t, TGdfInTransStorage*) { t->SetActive(true); }, {}},
      {"inactive", [](TGdfTransaction* t, TGdfInTransStorage*) { t->SetActive(false); }, {2}},
      {"inactive again does nothing", [](TGdfTransaction* t, TGdfInTransStorage*) { t->SetActive(false); }, {}},
  };
  TGdfTransaction* t = GetSystem().NewTransaction("work");
  TGdfInTransStorage* s = t->OpenStorage("Main", false);
  TRecorder rec;
  rec.Listen(s);
  for (const Case& c : cases) {
    c.act(t, s);
    const std::vector<int> events = rec.Take();
    if (std::string(c.name) == "schema changed by another transaction")
      EXPECT_TRUE(IsReloadThenStart(events)) << c.name;
    else
      EXPECT_EQ(events, c.expected) << c.name;
  }
  EXPECT_FALSE(t->Active());
  // Destroying the storage's transaction closes it: event 6.
  GetSystem().RemoveTransaction(t);
  EXPECT_EQ(rec.Take(), std::vector<int>{6});
}

TEST_F(TransactionTest, MessagesOfMisuse) {
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  EXPECT_EQ(Message([] { GetSystem().NewTransaction("t"); }), "Transaction: t already exists");
  t->OpenStorage("Main", false);
  EXPECT_EQ(Message([t] { t->OpenStorage("MAIN", true); }), "Duplicate Alias: MAIN in Transaction");
  EXPECT_EQ(Message([t] { t->Commit(true); }), "No Transaction running");
  t->Start(1);
  EXPECT_EQ(Message([t] { t->Start(1); }), "Transaction already running");
  t->Rollback(false);
  EXPECT_EQ(Message([t] { t->OpenStorage("Nowhere", false); }), "Cannot open Alias: Nowhere");
  EXPECT_EQ(GetSystem().FindTransaction("t"), t);
}

TEST_F(TransactionTest, SnapshotsAndRetainedWriter) {
  TGdfTransaction* w = GetSystem().NewTransaction("writer");
  TGdfInTransStorage* ws = w->OpenStorage("Main", false);
  w->Start(1);
  AddRecord(ws, "a");
  w->Commit(true);

  TGdfTransaction* r = GetSystem().NewTransaction("reader");
  TGdfInTransStorage* rs = r->OpenStorage("Main", true);
  r->Start(1);
  EXPECT_EQ(Records(rs), std::vector<std::string>{"a"});

  w->Start(1);
  AddRecord(ws, "b");
  w->CommitRetaining();
  EXPECT_TRUE(w->Active());
  // The retained writer still holds the file: a second writer cannot start,
  // and its failed start leaves it idle.
  TGdfTransaction* w2 = GetSystem().NewTransaction("writer2");
  TGdfInTransStorage* w2s = w2->OpenStorage("Main", false, dir_.File("main.gdb"));
  EXPECT_EQ(w2s->Filer().get(), ws->Filer().get());
  TRecorder rec2;
  rec2.Listen(w2s);
  EXPECT_EQ(Message([w2] { w2->Start(1); }), "Only one Write-Transaction allowed");
  EXPECT_FALSE(w2->Active());
  EXPECT_EQ(rec2.Take(), std::vector<int>{3});

  // The reader still sees its snapshot; after its next start, the new record.
  EXPECT_EQ(Records(rs), std::vector<std::string>{"a"});
  r->Commit(true);
  r->Start(1);
  EXPECT_EQ(Records(rs), (std::vector<std::string>{"a", "b"}));

  AddRecord(ws, "c");
  EXPECT_TRUE(w->HasChanges());
  w->Commit(true);
  EXPECT_FALSE(w->HasChanges());
  w2->Start(1);
  EXPECT_TRUE(w2->Active());
  EXPECT_EQ(Records(w2s), (std::vector<std::string>{"a", "b", "c"}));
  w2->Rollback(false);
  r->Commit(true);
  ShutdownSystem();  // before the listener goes
}

TEST_F(TransactionTest, RollbackDiscardsRecordsAndSchema) {
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Main", false);
  t->Start(1);
  AddRecord(s, "kept");
  t->Commit(true);
  t->Start(1);
  AddRecord(s, "lost");
  s->DefineObject("TGdfPageList", "Gone", true);
  t->Rollback(true);
  TRecorder rec;
  rec.Listen(s);
  t->Start(1);
  // The schema of the rolled-back transaction is reloaded from the file.
  EXPECT_TRUE(IsReloadThenStart(rec.Take()));
  EXPECT_EQ(s->ChildByName("Gone"), nullptr);
  EXPECT_EQ(Records(s), std::vector<std::string>{"kept"});
  t->Commit(true);
  ShutdownSystem();  // before the listener goes
}

// A reader reads a table's indexes and classes only when it first asks for
// the table, yet sees what it would have seen had it read them at its start:
// records the writer added since (data only), and a changed schema only
// after its next start.
TEST_F(TransactionTest, TablesReadOnDemandShowWhatTheReaderIsMeantToSee) {
  TGdfTransaction* w = GetSystem().NewTransaction("writer");
  TGdfInTransStorage* ws = w->OpenStorage("Main", false);
  w->Start(1);
  ws->ExecuteDDL(
      "create TGdfItemClass TA (TGdfIntegerField N);create table A on TA;create index IXA on A (N);"
      "create TGdfItemClass TB (TGdfIntegerField N);create table B on TB");
  w->Commit(true);

  TGdfTransaction* r = GetSystem().NewTransaction("reader");
  TGdfInTransStorage* rs = r->OpenStorage("Main", true);
  r->Start(1);
  const int waiting = rs->UnresolvedCount();
  EXPECT_GE(waiting, 4);  // A, TA, B, TB

  // Records only: the reader's next start keeps its schema.
  w->Start(1);
  auto* a = static_cast<TGdfTable*>(ws->OpenObject("A"));
  for (int i = 0; i < 3; ++i) {
    a->Insert(nullptr);
    a->FieldByName("N")->SetAsString(std::to_string(i));
    a->Post();
  }
  w->Commit(true);
  r->Commit(true);
  TRecorder rec;
  rec.Listen(rs);
  r->Start(1);
  EXPECT_EQ(rec.Take(), std::vector<int>{1});  // started, no schema reload
  EXPECT_EQ(rs->UnresolvedCount(), waiting);
  // Read now, the table and its index are as the file holds them now.
  auto* ra = static_cast<TGdfTable*>(rs->OpenObject("A"));
  EXPECT_EQ(ra->Count(), 3);
  ASSERT_EQ(ra->IndexCount(), 1);
  EXPECT_EQ(ra->GetIndex(0)->Count(), 3);
  std::vector<std::string> keys;
  ra->SetActiveIndex(ra->GetIndex(0));
  for (ra->First(); !ra->Eof(); ra->Next()) keys.push_back(ra->FieldByName("N")->GetAsString());
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2"}));
  rs->Forget(ra);

  // A schema change: not seen before the reader's next start, then seen.
  ws->ExecuteDDL("create index IXB on B (N);create table C on TA");
  w->Commit(true);
  auto* rb = dynamic_cast<TGdfTable*>(rs->ChildByName("B"));
  ASSERT_NE(rb, nullptr);
  EXPECT_EQ(rb->ChildByName("IXB"), nullptr);
  EXPECT_EQ(rs->ChildByName("C"), nullptr);
  r->Commit(true);
  rec.Take();  // the closed table and its class, the commit
  r->Start(1);
  EXPECT_TRUE(IsReloadThenStart(rec.Take()));
  rb = dynamic_cast<TGdfTable*>(rs->ChildByName("B"));
  ASSERT_NE(rb, nullptr);
  EXPECT_NE(rb->ChildByName("IXB"), nullptr);
  auto* rc = dynamic_cast<TGdfTable*>(rs->ChildByName("C"));
  ASSERT_NE(rc, nullptr);
  EXPECT_EQ(rc->BaseStructure(), rs->ChildByName("TA"));
  r->Commit(true);
  ShutdownSystem();  // before the listener goes
}

// Threads asking for the same tables for the first time at once: each table
// is read once, whole, and every thread gets that one.
TEST_F(TransactionTest, ThreadsAskingForTablesFirstAtOnceGetThemWhole) {
  constexpr int kTables = 8;
  constexpr int kThreads = 4;
  TGdfTransaction* w = GetSystem().NewTransaction("writer");
  TGdfInTransStorage* ws = w->OpenStorage("Main", false);
  w->Start(1);
  std::string ddl;
  for (int k = 0; k < kTables; ++k) {
    const std::string n = std::to_string(k);
    ddl += "create TGdfItemClass TC" + n + " (TGdfIntegerField A; TGdfCharField B);create table T" + n + " on TC" + n +
           ";create index IX" + n + " on T" + n + " (B);";
  }
  ws->ExecuteDDL(ddl);
  w->Commit(true);
  TGdfTransaction* r = GetSystem().NewTransaction("reader");
  TGdfInTransStorage* rs = r->OpenStorage("Main", true);
  r->Start(1);
  std::vector<std::vector<TGdfPersistentObject*>> seen(kThreads, std::vector<TGdfPersistentObject*>(kTables));
  std::vector<std::vector<int>> fields(kThreads, std::vector<int>(kTables, -1));
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kTables; ++k) {
        auto* table = dynamic_cast<TGdfTable*>(rs->ChildByName("T" + std::to_string(k)));
        seen[t][k] = table;
        if (table && table->BaseStructure() && table->ChildByName("IX" + std::to_string(k)))
          fields[t][k] = table->BaseStructure()->FieldCount();
      }
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (int k = 0; k < kTables; ++k) {
      EXPECT_EQ(fields[t][k], 2) << t << " " << k;
      EXPECT_EQ(seen[t][k], seen[0][k]) << t << " " << k;
      ASSERT_NE(seen[t][k], nullptr);
      EXPECT_EQ(seen[t][k]->ObjectsCount(), 2);  // the index and $SPARE, once
    }
  r->Commit(true);
}

// A filer whose connection breaks at the start of a transaction.
class TBrokenFiler : public TGdfLocalFiler {
public:
  using TGdfLocalFiler::TGdfLocalFiler;
  void StartTransaction(TGdfIndirectPageReader* reader, GdfRootBlock& root) override {
    if (broken) throw EGdfSocketError("connection lost");
    TGdfLocalFiler::StartTransaction(reader, root);
  }
  bool broken = false;
};

TEST_F(TransactionTest, LostConnectionDetachesTheStorageAndRollsBackTheOthers) {
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* first = t->OpenStorage("Main", false);
  auto broken = std::make_shared<TBrokenFiler>(dir_.File("far.gdb"), false, "Far");
  GetSystem().RegisterFiler("Far", broken);
  TGdfInTransStorage* second = t->OpenStorage("Far", false, dir_.File("far.gdb"));
  ASSERT_EQ(second->Filer().get(), broken.get());
  t->Start(1);
  AddRecord(first, "one");
  t->Commit(true);

  TRecorder rec1, rec2;
  rec1.Listen(first);
  rec2.Listen(second);
  broken->broken = true;
  EXPECT_EQ(Message([t] { t->Start(1); }), "connection lost");
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(rec1.Take(), std::vector<int>{3});
  // Rolled back, told about the lost connection, then closed with its storage.
  EXPECT_EQ(rec2.Take(), (std::vector<int>{3, 7, 6}));
  EXPECT_EQ(t->StorageCount(), 1);
  EXPECT_EQ(t->FindStorage("Far"), nullptr);
  EXPECT_EQ(GetSystem().FindFiler("Far"), nullptr);
  // The first store's writer registration ended with the rollback.
  EXPECT_EQ(static_cast<TGdfLocalFiler*>(first->Filer().get())->Writer(), nullptr);

  // The alias opens anew, on a new filer, and the transaction runs again.
  broken.reset();
  TGdfInTransStorage* again = t->OpenStorage("Far", false, dir_.File("far.gdb"));
  EXPECT_EQ(dynamic_cast<TBrokenFiler*>(again->Filer().get()), nullptr);
  t->Start(1);
  EXPECT_EQ(Records(first), std::vector<std::string>{"one"});
  t->Commit(true);
  ShutdownSystem();  // before the listeners go
}

TEST_F(TransactionTest, IniAliasesAreReadAgainWhenTheFileChanges) {
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  EXPECT_EQ(Message([t] { t->OpenStorage("Later", false); }), "Cannot open Alias: Later");
  WriteIni("[INIT]\nTEMP_PATH=" + dir_.File("tmp") + "\n[ALIAS]\nMain=" + dir_.File("main.gdb") +
           "\nLater=" + dir_.File("later.gdb") + "\n[SERVER]\nMAX_SERVER=0\n");
  TGdfInTransStorage* s = t->OpenStorage("Later", false);
  EXPECT_EQ(static_cast<TGdfLocalFiler*>(s->Filer().get())->FileName(), dir_.File("later.gdb"));
  EXPECT_TRUE(std::filesystem::exists(dir_.File("later.gdb")));
  // "$" aliases are looked up without the "$".
  TGdfInTransStorage* internal = t->OpenStorage("$Main", true);
  EXPECT_EQ(static_cast<TGdfLocalFiler*>(internal->Filer().get())->FileName(), dir_.File("main.gdb"));
  // A closed alias is forgotten by the system; its storage keeps a valid filer.
  GetSystem().CloseAlias("Later");
  EXPECT_EQ(GetSystem().FindFiler("Later"), nullptr);
  t->Start(1);
  AddRecord(s, "x");
  t->Commit(true);
  EXPECT_EQ(s->Filer()->Alias(), "Later");
}

// Paths in "korvalis.ini" are kept in its code page: written in cp1252 (as
// an editor of the original platform saves them) or in UTF-8 (a name cp1252
// lacks), they name the system's UTF-8 folders; a message names the file in
// its own code page.
TEST_F(TransactionTest, IniPathsInTheStoredCodePageNameTheSystemsFiles) {
  const std::string buero = dir_.File("B\xC3\xBCro");                   // "Büro"
  const std::string lodz = dir_.File("\xC5\x81\xC3\xB3" "d\xC5\xBA");  // "Łódź"
  std::filesystem::create_directories(buero + "/tmp");
  std::filesystem::create_directories(lodz);
  WriteIni("[INIT]\nTEMP_PATH=" + dir_.File("B\xFCro") + "/tmp\n[ALIAS]\nKunden=" + dir_.File("B\xFCro") +
           "/Kunden.gdb\nStadt=" + lodz + "/Stadt.gdb\nFehlt=" + dir_.File("Gr\xFC\xDF" "e") + "/x.gdb\n");
  TGdfSystem& system = GetSystem();
  EXPECT_EQ(system.ShadowFileName().rfind(buero + "/tmp/", 0), 0u) << system.ShadowFileName();
  TGdfTransaction* t = system.NewTransaction("T");
  for (const auto& [alias, file] : {std::pair<std::string, std::string>{"Kunden", buero + "/Kunden.gdb"},
                                    std::pair<std::string, std::string>{"Stadt", lodz + "/Stadt.gdb"}}) {
    SCOPED_TRACE(alias);
    TGdfInTransStorage* s = t->OpenStorage(alias, false);
    EXPECT_EQ(static_cast<TGdfLocalFiler*>(s->Filer().get())->FileName(), file);
    EXPECT_TRUE(std::filesystem::exists(file));
  }
  EXPECT_EQ(Message([t] { t->OpenStorage("Fehlt", false); }),
            "cannot open file: " + dir_.File("Gr\xFC\xDF" "e") + "/x.gdb");
}

TEST_F(TransactionTest, IniBooleansReadTrueAndFalse) {
  WriteIni("[INIT]\nTEMP_PATH=" + dir_.File("tmp") + "\nLogging=True\nClientSharedAccess=False\nSERVER_PORT=4711\n");
  TGdfSystem& system = GetSystem();
  EXPECT_TRUE(system.Logging());
  EXPECT_FALSE(system.ClientSharedAccess());
  EXPECT_EQ(system.ServerPort(), 4711);
  EXPECT_FALSE(system.ServerPresent());  // no SERVER key: no probe
  const std::string log = system.ShadowFileName() + ".log";
  ShutdownSystem();
  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_NE(text.str().find(" - shutdown system\r\n"), std::string::npos) << text.str();
}

// A korvalis.ini that is no regular file (a pipe without a writer, a
// device, a folder) or far too large: every key at its default, said once
// on the error output, under the program's name, with the file and the
// reason. In a child that may take 10 s, so that a reader that waits fails
// the test.
TEST_F(TransactionTest, ARefusedIniIsSaidOnceAndEveryKeyKeepsItsDefault) {
  const std::string ini = dir_.File("win/korvalis.ini");
  struct Case {
    const char* kind;
    std::function<void()> make;
    const char* reason;
  };
  const Case cases[] = {
      {"pipe", [&] { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); }, "eine Pipe"},
      {"zero", [&] { std::filesystem::create_symlink("/dev/zero", ini); }, "ein Ger\xC3\xA4t"},
      {"folder", [&] { std::filesystem::create_directory(ini); }, "einen Ordner"},
      {"huge", [&] {
         std::ofstream(ini) << "[INIT]\nSERVER_PORT=4711\n";
         std::filesystem::resize_file(ini, platform::kMaxIniFileSize + 1);
       }, "erlaubten 16777216 Bytes"},
  };
  for (const Case& c : cases) {
    ShutdownSystem();
    std::filesystem::remove_all(ini);
    c.make();
    const auto outcome = testsupport::AnswerInChild(10, [] {
      platform::SetProgramName("TlkReport");
      ::testing::internal::CaptureStderr();
      std::string read = GetSystem().Ini().ReadString("INIT", "SERVER_PORT", "default");
      read += "," + GetSystem().Ini().ReadString("ALIAS", "Main", "default");
      ShutdownSystem();
      return ::testing::internal::GetCapturedStderr() + read;
    });
    ASSERT_TRUE(outcome.has_value()) << c.kind << ": reading korvalis.ini did not end";
    const std::string message = "TlkReport: Die Datenbank-Einstellungen in " + ini + " werden nicht gelesen: ";
    EXPECT_TRUE(outcome->starts_with(message)) << *outcome;
    EXPECT_NE(outcome->find(c.reason), std::string::npos) << *outcome;
    EXPECT_EQ(outcome->find(message, 1), std::string::npos) << *outcome;  // once
    EXPECT_TRUE(outcome->ends_with("\ndefault,default")) << *outcome;
  }
  std::filesystem::remove_all(ini);
}

TEST_F(TransactionTest, ShadowFileIsPrivateAndRemovedAtShutdown) {
  // Two processes starting together get a shadow file each; both are gone
  // after exit.
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::string name;
    try {
      name = GetSystem().ShadowFileName();
    } catch (...) {
    }
    (void)!::write(toParent[1], name.data(), name.size());
    ::close(toParent[1]);
    pollfd pfd{toChild[0], POLLIN, 0};
    (void)::poll(&pfd, 1, 10000);  // never outlives a parent that gave up
    ShutdownSystem();
    testsupport::EndChild(0);
  }
  TGdfSystem& system = GetSystem();
  const std::string shadow = system.ShadowFileName();
  ASSERT_EQ(shadow.rfind(dir_.File("tmp/"), 0), 0u) << shadow;
  EXPECT_EQ(shadow.size(), dir_.File("tmp/").size() + 9 + 4);
  EXPECT_EQ(shadow.substr(shadow.size() - 4), ".GSR");
  struct stat st;
  ASSERT_EQ(::stat(shadow.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The shadow store is a real store, holding its built-in lists.
  ASSERT_NE(system.ShadowStorage(), nullptr);
  EXPECT_NE(system.ShadowStorage()->ChildByName("$FREE_LIST"), nullptr);
  EXPECT_NE(system.ShadowStorage()->ChildByName("$UPDATE_LIST"), nullptr);

  ::close(toParent[1]);
  ::close(toChild[0]);
  char buf[4096];
  const ssize_t n = ::read(toParent[0], buf, sizeof buf);
  ASSERT_GT(n, 0);
  const std::string childShadow(buf, static_cast<std::size_t>(n));
  EXPECT_NE(childShadow, shadow);
  EXPECT_TRUE(std::filesystem::exists(childShadow));
  (void)!::write(toChild[1], "x", 1);
  ::close(toChild[1]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(childShadow));
  ShutdownSystem();
  EXPECT_FALSE(std::filesystem::exists(shadow));
  EXPECT_TRUE(TempFiles().empty());
}

// A program that returns from main without ShutdownSystem ends cleanly:
// exit code 0 (the heap checked strictly), its committed record stored,
// the record of the transaction it left open not, its shadow file gone.
TEST_F(TransactionTest, ProgramEndingWithoutShutdownExitsCleanly) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("MALLOC_CHECK_=3");
  env.emplace_back("MALLOC_PERTURB_=165");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = TELVANTO_EXIT_WITHOUT_SHUTDOWN;
  char* argv[] = {program.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(TempFiles().empty());
  TGdfTransaction* t = GetSystem().NewTransaction("check");
  TGdfInTransStorage* s = t->OpenStorage("Main", true);
  t->Start(1);
  EXPECT_EQ(Records(s), std::vector<std::string>{"committed"});
  GetSystem().RemoveTransaction(t);
}

TEST_F(TransactionTest, ExclusiveStoreFileNeverFollowsOrReplacesAnExistingName) {
  const std::string folder = dir_.File("tmp/");
  std::ofstream(dir_.File("victim")) << "keep me";
  std::filesystem::create_symlink(dir_.File("victim"), folder + "taken.GSR");
  std::ofstream(folder + "busy.GSR") << "another process";
  int calls = 0;
  const std::vector<std::string> names = {"taken.GSR", "busy.GSR", "fresh.GSR"};
  const std::string made = CreateExclusiveStoreFile(folder, [&] { return names.at(static_cast<std::size_t>(calls++)); });
  EXPECT_EQ(made, folder + "fresh.GSR");
  EXPECT_EQ(calls, 3);
  std::ifstream victim(dir_.File("victim"));
  std::string content;
  std::getline(victim, content);
  EXPECT_EQ(content, "keep me");
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "taken.GSR"));
  EXPECT_EQ(std::filesystem::file_size(folder + "busy.GSR"), 15u);
  // The new file is an empty store that opens.
  TGdfLocalFiler filer(made, false, "X");
  EXPECT_TRUE(filer.IsEmpty());
}

// A store that takes no page writes, as one behind the database server.
class TShadowedFiler : public TGdfLocalFiler {
public:
  TShadowedFiler(const std::string& file, const std::string& alias) : TGdfLocalFiler(file, true, alias) {
    shadowed_ = true;
  }
  std::uint64_t AllocateData(std::int32_t) override { throw EGdfException("not implemented", kCodeOrdinary); }
  void WriteData(const std::uint8_t*, std::int32_t, std::uint64_t) override {
    throw EGdfException("not implemented", kCodeOrdinary);
  }
  void WriteRootBlock(const GdfRootBlock&, bool) override { throw EGdfException("not implemented", kCodeOrdinary); }
};

std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(TransactionTest, ShadowedReaderKeepsChangedPagesInTheShadowStoreAndReturnsItsSpace) {
  const std::string path = dir_.File("far.gdb");
  std::vector<std::uint32_t> pages;
  {
    auto local = std::make_shared<TGdfLocalFiler>(path, false, "Far");
    TStoreSession session(local);
    session.Start(false);
    pages.push_back(session.NewPage(PatternPage(1, true)));
    pages.push_back(session.NewPage(PatternPage(2, false)));
    session.Commit();
  }
  const std::string storeBefore = FileBytes(path);
  TGdfLocalFiler& shadow = *GetSystem().ShadowFiler();
  auto filer = std::make_shared<TShadowedFiler>(path, "Far");
  TStoreSession session(filer);

  session.Start(false);
  EXPECT_TRUE(session.Reader().Shadowed());
  EXPECT_EQ(session.Reader().Root().Stamp, 0xFFFFFFFFu);
  EXPECT_FALSE(session.Reader().ShadowKey(0).IsNil());
  EXPECT_FALSE(session.Reader().ShadowKey(1).IsNil());
  session.WritePage(pages[0], PatternPage(10, true));
  session.WritePage(pages[1], PatternPage(11, false));
  session.Reader().Flush(kFlushCommit);
  // Written to the shadow store and read back from there.
  session.Reader().Flush(kFlushDropAll);
  EXPECT_TRUE(SamePayload(session.ReadPage(pages[0]), PatternPage(10, true)));
  EXPECT_TRUE(SamePayload(session.ReadPage(pages[1]), PatternPage(11, false)));
  const std::uint64_t shadowEnd = shadow.EndPos();
  EXPECT_GT(shadowEnd, 512u);
  session.Rollback();
  EXPECT_TRUE(session.Reader().ShadowKey(0).IsNil());
  EXPECT_TRUE(session.Reader().ShadowKey(1).IsNil());

  // After the rollback the store's own pages are read again, and a second
  // transaction reuses the shadow space the first one gave back.
  session.Start(false);
  EXPECT_TRUE(SamePayload(session.ReadPage(pages[0]), PatternPage(1, true)));
  EXPECT_TRUE(SamePayload(session.ReadPage(pages[1]), PatternPage(2, false)));
  session.WritePage(pages[0], PatternPage(20, true));
  session.WritePage(pages[1], PatternPage(21, false));
  session.Reader().Flush(kFlushCommit);
  session.Reader().Flush(kFlushDropAll);
  EXPECT_TRUE(SamePayload(session.ReadPage(pages[1]), PatternPage(21, false)));
  EXPECT_EQ(shadow.EndPos(), shadowEnd);
  session.Commit();
  EXPECT_EQ(session.Reader().Root().Stamp, filer->GetRootBlock().Stamp);
  EXPECT_EQ(FileBytes(path), storeBefore);
}

TEST_F(TransactionTest, ShadowEntryInAnOrdinaryStoreIsDamage) {
  const std::string path = dir_.File("plain.gdb");
  std::uint32_t page;
  {
    auto local = std::make_shared<TGdfLocalFiler>(path, false, "Plain");
    TStoreSession session(local);
    session.Start(false);
    page = session.NewPage(PatternPage(3, false));
    session.Commit();
  }
  // Mark the page's stored version as a shadow version.
  {
    auto local = std::make_shared<TGdfLocalFiler>(path, false, "Plain");
    GdfRootBlock root = local->GetRootBlock();
    const TEntryLocation loc = LocateEntry(page);
    ASSERT_LT(loc.RootIndex, 0);
    TStoreSession session(local);
    session.Start(false);
    std::uint8_t* table = session.Reader().GetPageForUpdate(loc.TablePage);
    GdfPageEntry entry = GdfPageEntry::Load(table + kTableEntriesOffset + kPageEntrySize * loc.Slot);
    entry.PosLow |= kEntryShadow;
    entry.Store(table + kTableEntriesOffset + kPageEntrySize * loc.Slot);
    session.Commit();
    (void)root;
  }
  auto local = std::make_shared<TGdfLocalFiler>(path, true, "Plain");
  TStoreSession session(local);
  session.Start(true);
  EXPECT_EQ(Message([&] { session.ReadPage(page); }), "access to non valid file data");
  session.Rollback();
}

}  // namespace

namespace {

TEST_F(TransactionTest, AWriterHasChangesOnlyAfterItChangesSomething) {
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Main", false);
  t->Start(1);
  AddRecord(s, "first");
  EXPECT_TRUE(t->HasChanges());
  t->Commit(true);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    t->Start(1);
    EXPECT_FALSE(t->HasChanges());
    EXPECT_EQ(Records(s).size(), static_cast<std::size_t>(round + 1));  // reading changes nothing
    EXPECT_FALSE(t->HasChanges());
    AddRecord(s, "more");
    EXPECT_TRUE(t->HasChanges());
    t->Commit(true);
  }
}

}  // namespace
