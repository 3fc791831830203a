// The network client against the stand-in database server on 127.0.0.1:
// the alias resolution of "korvalis.ini" reaching it, reads with and
// without direct file access, the request layouts of transactions, a
// server that dies mid-transaction, and replies that are garbage.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "database/schema/data_list.h"
#include "database/store/local_filer.h"
#include "database/store/lzw.h"
#include "database/store/tcp_filer.h"
#include "database/table/field_types.h"
#include "database/table/table.h"
#include "database/transaction/gdf_system.h"
#include "database/transaction/transaction.h"
#include "sim/database_server/db_server.h"
#include "tests/database/support/store_session.h"
#include "tests/database/support/system_folder.h"

using namespace database;
using namespace database_test;

namespace {

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The server's request log, left out what can land in it at any point: a
// client closes its connection without waiting, so the server may log an
// earlier connection's close ("12 0 0 0 0 0") among later requests; page reads
// ("4 ...") are left out too where the caller asks.
std::vector<std::string> RequestLines(const std::string& path, bool withReads = true) {
  std::vector<std::string> out;
  for (std::string& line : Lines(path))
    if (line != "12 0 0 0 0 0" && (withReads || line.rfind("4 ", 0) != 0)) out.push_back(std::move(line));
  return out;
}

bool HasLineStarting(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const auto& l : lines)
    if (l.rfind(prefix, 0) == 0) return true;
  return false;
}

std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// Runs a step that must fail with the message and code given.
void ExpectGdfError(const std::function<void()>& step, const std::string& message, int code) {
  try {
    step();
    ADD_FAILURE() << "no error";
  } catch (const EGdfException& e) {
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(e.Code(), code);
  }
}

struct TRecorder {
  std::vector<int> events;
  void Listen(TGdfInTransStorage* s) {
    s->AddEventLink(this, [this](void*, TGdfInTransStorage*, TGdfPersistentObject*, int e) { events.push_back(e); },
                    nullptr);
  }
};

std::vector<std::string> Records(TGdfInTransStorage* s) {
  std::vector<std::string> out;
  auto* list = dynamic_cast<TGdfDataList*>(s->ChildByName("Recs"));
  if (!list) return out;
  GdfItemAddress a;
  for (GdfItem* item = list->FirstItem(a); item; item = list->NextItem(a))
    out.emplace_back(reinterpret_cast<const char*>(item + 3), ItemLength(item) - 3u);
  return out;
}

// Compressed size of a page of zeros.
int Packed8192Zeros() {
  std::vector<std::uint8_t> zeros(kPageSize, 0), out(kPageSize);
  return LzwCompress(out.data(), zeros.data(), static_cast<std::int32_t>(kPageSize));
}

class NetworkTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetNetTimeoutMs(5000);
    store_ = dir_.File("main.gdb");
    log_ = dir_.File("requests.log");
    // The store with two records, written directly.
    WriteIni("");
    TGdfTransaction* t = GetSystem().NewTransaction("setup");
    TGdfInTransStorage* s = t->OpenStorage("Direct", false, store_);
    t->Start(1);
    auto* list = static_cast<TGdfDataList*>(s->DefineObject("TGdfDataList", "Recs", true));
    for (const char* text : {"alpha", "beta"}) {
      GdfItemAddress a;
      GdfItem* item = list->AllocateItem(static_cast<int>(3 + std::strlen(text)), a);
      item[2] = 0;
      std::memcpy(item + 3, text, std::strlen(text));
    }
    t->Commit(true);
    ShutdownSystem();
  }
  void TearDown() override {
    ShutdownSystem();
    if (server_) server_->Stop();
    SetNetTimeoutMs(120000);
  }
  void StartServer(int port = 0, std::int64_t version = 257, int failCommand = -1) {
    dbserver::TServerOptions o;
    o.FailCommand = failCommand;
    o.Port = port;
    o.Aliases["Main"] = store_;
    o.Aliases["Remote"] = store_;
    o.Version = version;
    o.RequestLog = log_;
    server_ = std::make_unique<dbserver::TDbServer>(o);
    server_->Start();
  }
  void WriteIni(const std::string& extra, bool shared = true) {
    dir_.WriteIni("[INIT]\nTEMP_PATH=" + dir_.File("tmp") + "\nClientSharedAccess=" + (shared ? "True" : "False") +
                  "\n" + extra);
  }
  // "Main" through the server at a port on this machine.
  void UseServerAt(int port, bool shared = true) {
    WriteIni("SERVER=localhost\nSERVER_PORT=" + std::to_string(port) + "\n[ALIAS]\nMain=" + store_ + "\n", shared);
  }
  void UseServer(bool shared = true) { UseServerAt(server_->Port(), shared); }
  // A server for "Main" and a transaction "T" on it, started, that may write.
  std::pair<TGdfTransaction*, TGdfInTransStorage*> StartOnServer() {
    StartServer();
    UseServer();
    TGdfTransaction* t = GetSystem().NewTransaction("T");
    TGdfInTransStorage* s = t->OpenStorage("Main", false);
    t->Start(1);
    return {t, s};
  }

  TSystemFolder dir_;
  std::string store_, log_;
  std::unique_ptr<dbserver::TDbServer> server_;
};

TEST_F(NetworkTest, ReadsThroughTheServerWithAndWithoutDirectFileAccess) {
  StartServer();
  for (bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared access" : "over the connection");
    ShutdownSystem();
    std::filesystem::remove(log_);
    UseServer(shared);
    ASSERT_TRUE(GetSystem().ServerPresent());
    TGdfTransaction* t = GetSystem().NewTransaction("T");
    TGdfInTransStorage* s = t->OpenStorage("Main", true);
    auto* tcp = dynamic_cast<TGdfTCPFiler*>(s->Filer().get());
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->SharedOpen(), shared);
    EXPECT_EQ(tcp->SharedPath(), std::filesystem::absolute(store_).string());
    t->Start(1);
    EXPECT_EQ(Records(s), (std::vector<std::string>{"alpha", "beta"}));
    t->Commit(true);
    // The probe's close may land anywhere, even in the next round's log.
    const std::vector<std::string> lines = RequestLines(log_);
    ASSERT_GE(lines.size(), 3u);
    // The start-up probe, then OpenServer with the client version and the alias.
    EXPECT_EQ(lines[0], "13 0 0 0 0 0");
    EXPECT_EQ(lines[1], "0 9 0 257 0 0 010009004D61696E00");
    EXPECT_EQ(lines[2], "3 0 0 0 0 0");
    EXPECT_EQ(HasLineStarting(lines, "4 "), !shared);
  }
}

TEST_F(NetworkTest, RetainedAndEndedTransactionsAndAClearedNumberAfterRollback) {
  auto [t, s] = StartOnServer();
  const std::uint32_t first = s->Reader()->Root().TransactionId;
  EXPECT_GE(first, 1000u);
  t->CommitRetaining();
  EXPECT_EQ(s->Reader()->Root().TransactionId, first);
  t->RollbackRetaining();
  t->Rollback(false);
  EXPECT_EQ(s->Reader()->Root().TransactionId, 0u);
  EXPECT_EQ(s->Filer()->GetRootBlock().TransactionId, 0u);
  t->Start(1);
  const std::uint32_t second = s->Reader()->Root().TransactionId;
  t->Commit(true);
  const std::string f = std::to_string(first), n = std::to_string(second);
  std::vector<std::string> lines = RequestLines(log_);
  ASSERT_GE(lines.size(), 2u);
  lines.erase(lines.begin(), lines.begin() + 2);  // probe and OpenServer
  const std::string r = std::to_string(first + 1);
  const std::vector<std::string> expected = {
      "3 0 0 0 0 0",          "1 0 " + f + " 1 0 0",  // commit retaining: continue
      "14 0 " + f + " 0 0 0", "1 0 " + f + " 0 0 0",  // rollback retaining: ended,
      "3 0 0 0 0 0",          "1 0 " + r + " 0 0 0",  // so its restart is a new one
      "3 0 0 0 0 0",          "1 0 " + n + " 0 0 0",  // never the dead number again
  };
  std::vector<std::string> got;
  for (const auto& l : lines)
    if (l.rfind("4 ", 0) != 0) got.push_back(l);
  EXPECT_EQ(got, expected);
}

TEST_F(NetworkTest, UpdatesToAServerStoreAreRefusedNotLost) {
  auto [t, s] = StartOnServer();
  auto* list = static_cast<TGdfDataList*>(s->ChildByName("Recs"));
  GdfItemAddress a;
  GdfItem* item = list->AllocateItem(8, a);
  item[2] = 0;
  EXPECT_EQ(Message([t] { t->Commit(true); }), "not implemented");
  EXPECT_FALSE(t->Active());
  t->Start(1);
  EXPECT_EQ(Records(s), (std::vector<std::string>{"alpha", "beta"}));
  t->Commit(true);
}

TEST_F(NetworkTest, KilledServerGivesEventSevenAndTheNextOpenReconnects) {
  StartServer();
  UseServer();
  const int port = server_->Port();
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Main", true);
  TRecorder rec;
  rec.Listen(s);
  t->Start(1);
  rec.events.clear();
  server_->Stop();
  EXPECT_THROW(t->Commit(true), EGdfSocketError);
  EXPECT_EQ(rec.events, (std::vector<int>{3, 7, 6}));
  EXPECT_FALSE(t->Active());
  EXPECT_EQ(t->StorageCount(), 0);
  EXPECT_EQ(GetSystem().FindFiler("Main"), nullptr);

  StartServer(port);
  TGdfInTransStorage* again = t->OpenStorage("Main", true);
  t->Start(1);
  EXPECT_EQ(Records(again), (std::vector<std::string>{"alpha", "beta"}));
  t->Commit(true);
}

TEST_F(NetworkTest, AliasResolutionReachesTheServer) {
  StartServer();
  const std::string port = std::to_string(server_->Port());
  struct Case {
    const char* name;
    std::string ini;
    std::string alias;
    const char* expect;  // "tcp", "local" or an error message
  };
  const std::vector<Case> cases = {
      {"ServerN for an alias not in ALIAS",
       "SERVER_PORT=" + port + "\n[SERVER]\nMAX_SERVER=2\nServer1=\nServer2=127.0.0.1\n", "Remote", "tcp"},
      {"MAX_SERVER 0", "SERVER_PORT=" + port + "\n[SERVER]\nMAX_SERVER=0\nServer1=127.0.0.1\n", "Remote",
       "Cannot open Alias: Remote"},
      {"an alias in ALIAS without a local server", "SERVER_PORT=" + port + "\n[ALIAS]\nMain=" + store_ + "\n",
       "Main", "local"},
      {"an alias in ALIAS with a local server",
       "SERVER=yes\nSERVER_PORT=" + port + "\n[ALIAS]\nMain=" + store_ + "\n", "Main", "tcp"},
      {"a $ alias never goes to a server", "SERVER=yes\nSERVER_PORT=" + port + "\n[ALIAS]\nMain=" + store_ + "\n",
       "$Main", "local"},
      {"a $ alias not in ALIAS",
       "SERVER_PORT=" + port + "\n[SERVER]\nMAX_SERVER=1\nServer1=127.0.0.1\n", "$Remote", "Cannot open Alias: $Remote"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShutdownSystem();
    WriteIni(c.ini);
    TGdfTransaction* t = GetSystem().NewTransaction("T");
    std::string got;
    try {
      TGdfInTransStorage* s = t->OpenStorage(c.alias, true);
      got = dynamic_cast<TGdfTCPFiler*>(s->Filer().get()) ? "tcp" : "local";
      t->Start(1);
      EXPECT_EQ(Records(s), (std::vector<std::string>{"alpha", "beta"}));
      t->Commit(true);
    } catch (const EGdfException& e) {
      got = e.what();
    }
    EXPECT_EQ(got, c.expect);
  }
}

TEST_F(NetworkTest, ServerTooOldIsRefusedThroughTheNotifier) {
  StartServer(0, 256);
  UseServer();
  std::vector<std::string> shown;
  SetServerVersionNotifier([&](const std::string& caption, const std::string& text) { shown.push_back(caption + "|" + text); });
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  EXPECT_EQ(Message([t] { t->OpenStorage("Main", true); }), "Cannot open Alias: Main");
  SetServerVersionNotifier(nullptr);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0],
            "dbKorvalis Version Error|Your dbKorvalis-Server uses version 0.1.0, which is no longer supported by this "
            "application.");
}

TEST_F(NetworkTest, ServerErrorOnHeartBeatRollsBackRetainingAndReportsTheServersText) {
  StartServer(0, 257, cmdHeartBeat);
  WriteIni("SERVER_PORT=" + std::to_string(server_->Port()) + "\n[SERVER]\nMAX_SERVER=1\nServer1=127.0.0.1\n");
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Remote", true);
  t->Start(1);
  // A storage opened while the transaction runs starts at once.
  TGdfInTransStorage* late = t->OpenStorage("Local", true, store_);
  EXPECT_EQ(Records(late), (std::vector<std::string>{"alpha", "beta"}));
  TRecorder rec;
  rec.Listen(s);
  ExpectGdfError([&] { s->HeartBeat(); },
                 "Executing: HeartBeat - Server indicated Exception: stand-in error for command 13",
                 77);
  EXPECT_EQ(rec.events, std::vector<int>{5});
  EXPECT_TRUE(t->Active());
  EXPECT_EQ(Records(s), (std::vector<std::string>{"alpha", "beta"}));
  t->Commit(true);
  ShutdownSystem();  // before the listener goes
}

// Starts args[0] with args as its argv, the file actions applied in the
// child; the child's id, or 0 when it could not start.
pid_t Spawn(std::vector<std::string> args, const posix_spawn_file_actions_t& actions) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  return ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0 ? pid : 0;
}

// The server program in a process of its own.
class TServerProcess {
public:
  TServerProcess(int port, const std::string& alias, const std::string& log) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    pid_ = Spawn({TELVANTO_DB_SERVER, "--port", std::to_string(port), "--alias", alias, "--request-log", log},
                 actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (pid_ == 0) {
      ::close(out[0]);
      throw std::runtime_error("spawn");
    }
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    const std::size_t colon = line.rfind(':');
    port_ = colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
  }
  ~TServerProcess() { Kill(SIGTERM); }
  void Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }
  int Port() const { return port_; }

private:
  pid_t pid_ = 0;
  int port_ = 0;
};

TEST_F(NetworkTest, ServerProgramKilledMidTransactionGivesEventSeven) {
  auto server = std::make_unique<TServerProcess>(0, "Main=" + store_, log_);
  const int port = server->Port();
  ASSERT_GT(port, 0);
  UseServerAt(port, false);
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Main", true);
  ASSERT_NE(dynamic_cast<TGdfTCPFiler*>(s->Filer().get()), nullptr);
  t->Start(1);
  EXPECT_EQ(Records(s), (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_TRUE(HasLineStarting(Lines(log_), "4 "));  // read over the connection
  TRecorder rec;
  rec.Listen(s);
  server->Kill(SIGKILL);
  EXPECT_THROW(t->CommitRetaining(), EGdfSocketError);
  EXPECT_EQ(rec.events, (std::vector<int>{3, 7, 6}));
  EXPECT_EQ(t->StorageCount(), 0);

  server = std::make_unique<TServerProcess>(port, "Main=" + store_, log_);
  ASSERT_EQ(server->Port(), port);
  TGdfInTransStorage* again = t->OpenStorage("Main", true);
  t->Start(1);
  EXPECT_EQ(Records(again), (std::vector<std::string>{"alpha", "beta"}));
  t->Commit(true);
}

TEST_F(NetworkTest, OfferedClientPathThatDoesNotExistFallsBackToTheServersPathOnOneMachine) {
  dbserver::TServerOptions o;
  o.Aliases["Main"] = store_;
  o.ClientPath = dir_.File("elsewhere/main.gdb");
  dbserver::TDbServer server(o);
  server.Start();
  TGdfTCPFiler filer("Main");
  ASSERT_TRUE(filer.OpenServer("127.0.0.1", server.Port(), true));
  EXPECT_EQ(filer.SharedPath(), std::filesystem::absolute(store_).string());
  EXPECT_TRUE(filer.SharedOpen());
  // Reads below the header are refused, others come from the file.
  std::uint8_t buffer[512];
  EXPECT_EQ(Message([&] { filer.ReadData(buffer, 512, 0); }), "access to non valid file data");
  TGdfTCPFiler unknown("Nobody");
  EXPECT_FALSE(unknown.OpenServer("127.0.0.1", server.Port(), true));
  EXPECT_FALSE(unknown.OpenServer("", server.Port(), true));
}

TEST_F(NetworkTest, StreamLayoutsOfAByteStreamAndAPageStream) {
  StartServer();
  TGdfTCPFiler filer("Main");
  ASSERT_TRUE(filer.OpenServer("127.0.0.1", server_->Port(), false));
  const std::int32_t id = filer.ConnectionId();
  // A definition script of 20000 bytes with its terminating zero: three
  // pieces and the end marker; the server runs it.
  std::string text = "create TGdfItemClass TPhone (TGdfCharField Name;\r\nTGdfIntegerField Line;\r\n);"
                     "create table Phones on TPhone;\r\n";
  for (int i = 0; text.size() < 19999; ++i) text += "// line " + std::to_string(i) + " of the phone plan\r\n";
  text.resize(19999);
  text.push_back('\0');
  filer.StreamStream("DDL", text);
  // One page of random bytes (sent raw) and one of zeros (compressed): no
  // update list, so the server refuses it whole.
  std::vector<std::uint8_t> noise(kPageSize), zeros(kPageSize, 0);
  std::mt19937 rng(3);
  for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
  ExpectGdfError([&] { filer.StreamPages("SUL", {noise.data(), zeros.data()}); },
                 "Executing: StreamPages - Server indicated Exception: Update list page 0 damaged",
                 dbserver::kErrorUpdate);
  // A broken definition is refused with the server's text and code, and
  // what it created before the fault is rolled back.
  const std::string broken = std::string("create TGdfItemClass TLost (TGdfCharField Name;);frobnicate;") + '\0';
  ExpectGdfError([&] { filer.StreamStream("DDL", broken); },
                 "Executing: StreamStream Finish DDL - Server indicated Exception: Unknown DDL Command: frobnicate",
                 dbserver::kErrorDefinition);
  filer.CloseConnection();
  // The script's table is in the store.
  ShutdownSystem();
  WriteIni("");
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Direct", true, store_);
  t->Start(1);
  EXPECT_NE(dynamic_cast<TGdfTable*>(s->ChildByName("Phones")), nullptr);
  EXPECT_EQ(s->ChildByName("TLost"), nullptr);
  t->Commit(true);

  std::vector<std::string> got;
  for (const std::string& l : Lines(log_)) {
    if (l.rfind("11 ", 0) != 0) continue;
    std::istringstream in(l);
    std::string cmd, length, conn, p1, p2, p3;
    in >> cmd >> length >> conn >> p1 >> p2 >> p3;
    EXPECT_EQ(conn, std::to_string(id));
    got.push_back(p1 + " " + p2 + " " + p3 + (p1 == "1" && p2 == "0" ? " len " + length : ""));
  }
  const std::vector<std::string> expected = {
      "0 0 0",          // byte stream "DDL"
      "1 8192 0",       // piece lengths in Param2:Param3
      "1 8192 0", "1 3616 0",
      "-1 0 0",         // end marker
      "1 0 0 len 8",    // page stream "SUL": the name
      "1 0 0 len 8192", // incompressible page: raw
      "1 0 0 len " + std::to_string(Packed8192Zeros()),
      "-1 0 0",
      "0 0 0", "1 " + std::to_string(broken.size()) + " 0", "-1 0 0",  // the broken definition
  };
  EXPECT_EQ(got, expected);
}

TEST_F(NetworkTest, DefinitionScriptOfAServerStoreRunsOnTheServerBetweenTwoTransactions) {
  auto [t, s] = StartOnServer();
  const std::uint32_t before = s->Reader()->Root().TransactionId;
  TRecorder rec;
  rec.Listen(s);
  s->ExecuteDDL("create TGdfItemClass TPhone (TGdfCharField Name;\r\nTGdfIntegerField Line;\r\n);"
                "create table Phones on TPhone;");
  // Committed, streamed, started again: the new schema is the store's.
  EXPECT_TRUE(t->Active());
  EXPECT_NE(dynamic_cast<TGdfTable*>(s->ChildByName("Phones")), nullptr);
  ASSERT_GE(rec.events.size(), 3u);
  EXPECT_EQ(rec.events.front(), 2);
  EXPECT_EQ(rec.events[1], 4);  // the schema changed under the storage
  EXPECT_EQ(rec.events.back(), 1);
  const std::vector<std::string> lines = RequestLines(log_, false);
  const std::string b = std::to_string(before);
  const auto end = std::find(lines.begin(), lines.end(), "1 0 " + b + " 0 0 0");
  ASSERT_NE(end, lines.end());
  ASSERT_GE(lines.end() - end, 5);
  auto* tcp = dynamic_cast<TGdfTCPFiler*>(s->Filer().get());
  ASSERT_NE(tcp, nullptr);
  const std::string c = std::to_string(tcp->ConnectionId());
  EXPECT_EQ(end[1], "11 8 " + c + " 0 0 0 0100080044444C00");  // a byte stream named "DDL"
  EXPECT_TRUE(end[2].rfind("11 ", 0) == 0 && end[2].find(" " + c + " 1 ") != std::string::npos);  // one piece
  EXPECT_EQ(end[3], "11 0 " + c + " -1 0 0");                                                     // end marker
  EXPECT_EQ(end[4], "3 0 0 0 0 0");
  t->Commit(true);
  // A server store refuses a definition the server cannot run; the
  // transaction keeps running.
  t->Start(1);
  ExpectGdfError([&] { s->ExecuteDDL("drop $ID;"); },
                 "Executing: StreamStream Finish DDL - Server indicated Exception: Cannot drop $ID: the storage uses it",
                 dbserver::kErrorDefinition);
  EXPECT_TRUE(t->Active());
  t->Commit(true);
  s->RemoveEventLinks(&rec);
}

// A client in a second process: this test program again, running only the
// disabled helper test below, with its orders in the environment.
struct TChildResult {
  int status = -1;
  std::vector<std::string> lines;
};

TChildResult RunChildClient(const std::string& mode, const std::string& outFile, const std::string& name = {}) {
  ::setenv("TELVANTO_NET_CHILD", mode.c_str(), 1);
  ::setenv("TELVANTO_NET_CHILD_OUT", outFile.c_str(), 1);
  ::setenv("TELVANTO_NET_CHILD_NAME", name.c_str(), 1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  TChildResult result;
  std::filesystem::remove(outFile);
  if (const pid_t pid = Spawn({"/proc/self/exe", "--gtest_filter=NetworkChild.DISABLED_Client",
                               "--gtest_also_run_disabled_tests"},
                              actions)) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  ::unsetenv("TELVANTO_NET_CHILD");
  result.lines = Lines(outFile);
  return result;
}

// "Name;Line" of every record of the table, sorted.
std::vector<std::string> Phones(TGdfTable* table) {
  std::vector<std::string> out;
  for (table->First(); !table->Eof(); table->Next())
    out.push_back(table->FieldByName("Name")->GetAsString() + ";" + table->FieldByName("Line")->GetAsString());
  std::sort(out.begin(), out.end());
  return out;
}

TGdfTable* PhoneTable(TGdfInTransStorage* s) { return dynamic_cast<TGdfTable*>(s->OpenObject("Phones")); }

void AddPhone(TGdfTable* t, const std::string& name, int line, const std::string& blob = {}) {
  t->Insert(nullptr);
  t->FieldByName("Name")->SetAsString(name);
  t->FieldByName("Line")->SetAsString(std::to_string(line));
  if (!blob.empty()) static_cast<TGdfByteArrayField*>(t->FieldByName("Data"))->SetBytes(blob);
  t->Post();
}

const char* const kPhoneScript =
    "create TGdfItemClass TPhone (TGdfCharField Name;\r\nTGdfIntegerField Line;\r\nTGdfByteArrayField Data;\r\n);"
    "create table Phones on TPhone;";

TEST(NetworkChild, DISABLED_Client) {
  const std::string mode = std::getenv("TELVANTO_NET_CHILD") ? std::getenv("TELVANTO_NET_CHILD") : "";
  ASSERT_FALSE(mode.empty()) << "run by the network tests only";
  SetNetTimeoutMs(5000);
  std::ofstream out(std::getenv("TELVANTO_NET_CHILD_OUT"));
  try {
    TGdfTransaction* t = GetSystem().NewTransaction("child");
    TGdfInTransStorage* s = t->OpenStorage("Main", mode == "read");
    auto* tcp = dynamic_cast<TGdfTCPFiler*>(s->Filer().get());
    out << (tcp ? (tcp->SharedOpen() ? "tcp shared" : "tcp") : "local") << "\n";
    t->Start(1);
    TGdfTable* table = PhoneTable(s);
    if (mode == "update") {
      table->First();
      table->Edit();
      table->FieldByName("Name")->SetAsString(std::getenv("TELVANTO_NET_CHILD_NAME"));
      table->Post();
      t->Commit(true);
      t->Start(1);
      table = PhoneTable(s);
    }
    for (const std::string& line : Phones(table)) out << line << "\n";
    t->Commit(true);
  } catch (const std::exception& e) {
    out << "error: " << e.what() << "\n";
  }
  ShutdownSystem();
}

TEST_F(NetworkTest, TableByScriptInsertedThroughTheServerIsReadBackByASecondProcess) {
  TServerProcess server(0, "Main=" + store_, log_);
  ASSERT_GT(server.Port(), 0);
  const std::string childOut = dir_.File("child.txt");
  std::mt19937 rng(11);
  std::string noise(6000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  std::vector<std::string> expected;
  for (bool shared : {true, false}) {
    SCOPED_TRACE(shared ? "shared access" : "over the connection");
    ShutdownSystem();
    UseServerAt(server.Port(), shared);
    TGdfTransaction* t = GetSystem().NewTransaction("T");
    TGdfInTransStorage* s = t->OpenStorage("Main", false);
    ASSERT_NE(dynamic_cast<TGdfTCPFiler*>(s->Filer().get()), nullptr);
    t->Start(1);
    if (!s->ChildByName("Phones")) s->ExecuteDDL(kPhoneScript);
    TGdfTable* table = PhoneTable(s);
    ASSERT_NE(table, nullptr);
    const std::string tag = shared ? "S" : "N";
    AddPhone(table, "Anna" + tag, 11);
    AddPhone(table, "Bert" + tag, 12, noise);  // its update-list page does not compress
    AddPhone(table, "Cleo" + tag, 13);
    expected.insert(expected.end(), {"Anna" + tag + ";11", "Bert" + tag + ";12", "Cleo" + tag + ";13"});
    std::sort(expected.begin(), expected.end());
    std::filesystem::remove(log_);
    t->Commit(true);
    // The update stream of the commit: a page stream "SUL" whose page with
    // the random bytes goes raw, then the end marker.
    // The shared round's connections may close late, inside this log.
    const std::vector<std::string> lines = RequestLines(log_, false);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines.front().substr(0, 5), "11 8 ");
    EXPECT_NE(lines.front().find(" 1 0 0 0100080053554C00"), std::string::npos);  // page stream "SUL"
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("11 8192 ", 0) == 0; }));
    const std::string& last = lines[lines.size() - 2];
    EXPECT_EQ(last.substr(0, 5), "11 0 ");
    EXPECT_EQ(last.substr(last.size() - 7), " -1 0 0");  // the end marker, then the transaction ends
    EXPECT_EQ(lines.back().substr(0, 2), "1 ");
    // This process sees its records after a new start.
    t->Start(1);
    EXPECT_EQ(Phones(PhoneTable(s)), expected);
    t->Commit(true);
    ShutdownSystem();
    // A fresh connection in a second process reads them back.
    std::filesystem::remove(log_);
    const TChildResult child = RunChildClient("read", childOut);
    EXPECT_EQ(child.status, 0);
    std::vector<std::string> want = {shared ? "tcp shared" : "tcp"};
    want.insert(want.end(), expected.begin(), expected.end());
    EXPECT_EQ(child.lines, want);
    // With shared access the child read the file itself, never over the connection.
    EXPECT_EQ(HasLineStarting(Lines(log_), "4 "), !shared);
    EXPECT_TRUE(HasLineStarting(Lines(log_), "0 9 0 257 0 0 "));  // its own OpenServer
  }
}

TEST_F(NetworkTest, SecondCommitOfOneRecordFailsWithTheServersConflict) {
  TServerProcess server(0, "Main=" + store_, log_);
  ASSERT_GT(server.Port(), 0);
  UseServerAt(server.Port());
  TGdfTransaction* t = GetSystem().NewTransaction("T");
  TGdfInTransStorage* s = t->OpenStorage("Main", false);
  t->Start(1);
  s->ExecuteDDL(kPhoneScript);
  AddPhone(PhoneTable(s), "Anna", 11);
  t->Commit(true);

  // This client adds a record (replayed first, then rolled back with the
  // rest), reads and changes the record ...
  t->Start(1);
  TGdfTable* table = PhoneTable(s);
  AddPhone(table, "Extra", 12);
  table->First();
  while (!table->Eof() && table->FieldByName("Name")->GetAsString() != "Anna") table->Next();
  ASSERT_FALSE(table->Eof());
  const std::string address = AddressToText(table->CurrentAddress());
  table->Edit();
  table->FieldByName("Name")->SetAsString("Mine");
  table->Post();
  // ... while another client changes it and commits first.
  const TChildResult child = RunChildClient("update", dir_.File("child.txt"), "Theirs");
  EXPECT_EQ(child.status, 0);
  EXPECT_EQ(child.lines, (std::vector<std::string>{"tcp shared", "Theirs;11"}));
  ExpectGdfError([&] { t->Commit(true); },
                 "Executing: StreamPages - Server indicated Exception: Phones- Record: " + address + " updated by another transaction",
                 dbserver::kErrorUpdate);
  EXPECT_FALSE(t->Active());
  // Nothing of the refused commit reached the store.
  t->Start(1);
  EXPECT_EQ(Phones(PhoneTable(s)), std::vector<std::string>{"Theirs;11"});
  t->Commit(true);
}

TEST_F(NetworkTest, ReferenceToARecordInsertedInTheSameCommitFollowsItOnTheServer) {
  auto [t, s] = StartOnServer();
  s->ExecuteDDL("create TGdfItemClass TNode (TGdfCharField Name;\r\nTGdfReferenceField Next;\r\n);"
                "create table Nodes on TNode;");
  auto* nodes = dynamic_cast<TGdfTable*>(s->OpenObject("Nodes"));
  ASSERT_NE(nodes, nullptr);
  auto add = [&](const std::string& name, const GdfItemAddress* next) {
    nodes->Insert(nullptr);
    nodes->FieldByName("Name")->SetAsString(name);
    if (next) static_cast<TGdfReferenceField*>(nodes->FieldByName("Next"))->SetReference(*next);
    nodes->Post();
    return nodes->CurrentAddress();
  };
  // A record inserted and deleted again keeps its slot here but never
  // reaches the server, where the target thus gets another address.
  add("First", nullptr);
  const GdfItemAddress gone = add("Gone", nullptr);
  const GdfItemAddress logged = add("Target", nullptr);
  add("Pointer", &logged);
  for (nodes->First(); !nodes->Eof() && !(nodes->CurrentAddress() == gone);) nodes->Next();
  ASSERT_FALSE(nodes->Eof());
  nodes->DeleteCurrent(false);
  nodes->First();
  while (!nodes->Eof() && nodes->FieldByName("Name")->GetAsString() != "Pointer") nodes->Next();
  ASSERT_FALSE(nodes->Eof());
  EXPECT_EQ(static_cast<TGdfReferenceField*>(nodes->FieldByName("Next"))->PendingFlag() & 1, 1);
  t->Commit(true);

  t->Start(1);
  nodes = dynamic_cast<TGdfTable*>(s->OpenObject("Nodes"));
  GdfItemAddress target = NilItemAddress, pointer = NilItemAddress;
  std::uint8_t flag = 0xFF;
  for (nodes->First(); !nodes->Eof(); nodes->Next()) {
    const std::string name = nodes->FieldByName("Name")->GetAsString();
    if (name == "Target") target = nodes->CurrentAddress();
    if (name == "Pointer") {
      auto* next = static_cast<TGdfReferenceField*>(nodes->FieldByName("Next"));
      pointer = next->GetAddress();
      flag = next->PendingFlag();
    }
  }
  ASSERT_FALSE(target.IsNil());
  EXPECT_FALSE(target == logged) << "the replay stored the target where it was logged: nothing to redirect";
  EXPECT_EQ(AddressToText(pointer), AddressToText(target));
  EXPECT_EQ(flag, 0);  // a plain reference once stored
  t->Commit(true);
}

TEST_F(NetworkTest, IndexCreatedOnATableOfAServerStoreIsDefinedOnTheServer) {
  auto [t, s] = StartOnServer();
  s->ExecuteDDL(kPhoneScript);
  AddPhone(PhoneTable(s), "Anna", 11);
  t->Commit(true);
  t->Start(1);
  // The definition goes to the server and the schema is loaded anew, which
  // closes the table it was asked on: the new index comes from the new schema.
  TGdfIndex* index = PhoneTable(s)->CreateIndex("ByName", "Name", true, nullptr, false, "");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->ObjectName(), "ByName");
  TGdfTable* table = PhoneTable(s);
  ASSERT_EQ(table->IndexCount(), 1);
  table->SetActiveIndex(table->GetIndex(0));
  EXPECT_EQ(table->Count(), 1);  // rebuilt on the server
  t->Commit(true);
}

TEST_F(NetworkTest, FlushOfAServerStoreSendsItsUpdatesAtOnce) {
  auto [t, s] = StartOnServer();
  s->ExecuteDDL(kPhoneScript);
  AddPhone(PhoneTable(s), "Early", 1);
  s->Flush();
  // On the server before this transaction ends.
  {
    TGdfTransaction* direct = GetSystem().NewTransaction("Direct");
    TGdfInTransStorage* d = direct->OpenStorage("Direct", true, store_);
    direct->Start(1);
    EXPECT_EQ(Phones(PhoneTable(d)), std::vector<std::string>{"Early;1"});
    direct->Commit(true);
    GetSystem().RemoveTransaction(direct);
  }
  t->Commit(true);
  t->Start(1);
  EXPECT_EQ(Phones(PhoneTable(s)), std::vector<std::string>{"Early;1"});
  t->Commit(true);
}

TEST_F(NetworkTest, InsertDeletedAgainInOneTransactionCommitsNothing) {
  auto [t, s] = StartOnServer();
  s->ExecuteDDL(kPhoneScript);
  TGdfTable* table = PhoneTable(s);
  AddPhone(table, "Brief", 1);
  table->DeleteCurrent(false);
  std::filesystem::remove(log_);
  t->Commit(true);
  EXPECT_FALSE(HasLineStarting(Lines(log_), "11 "));  // no update stream
  t->Start(1);
  EXPECT_TRUE(Phones(PhoneTable(s)).empty());
  t->Commit(true);
}

// A raw client connection: requests as written, replies as read.
class TRawClient {
public:
  explicit TRawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~TRawClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  void Send(GdfNetHeader h, const std::vector<std::uint8_t>& payload = {}) {
    h.Length = static_cast<std::uint16_t>(payload.size());
    std::vector<std::uint8_t> bytes(kNetHeaderSize);
    h.Store(bytes.data());
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // The next reply and its payload as text; Command -2 when none came.
  GdfNetHeader Receive(std::string& text) {
    std::uint8_t raw[kNetHeaderSize];
    GdfNetHeader h;
    h.Command = -2;
    pollfd pfd{fd_, POLLIN, 0};
    if (::poll(&pfd, 1, 2000) <= 0 || ::recv(fd_, raw, sizeof raw, MSG_WAITALL) != kNetHeaderSize) return h;
    h = GdfNetHeader::Load(raw);
    text.assign(h.Length, '\0');
    if (h.Length) (void)::recv(fd_, text.data(), h.Length, MSG_WAITALL);
    return h;
  }
  bool Quiet() {
    pollfd pfd{fd_, POLLIN, 0};
    return ::poll(&pfd, 1, 100) == 0;
  }

private:
  int fd_ = -1;
  bool connected_ = false;
};

GdfNetHeader Header(std::int16_t command, std::int32_t connection, std::int32_t p1, std::int64_t value = 0) {
  GdfNetHeader h;
  h.Command = command;
  h.ConnectionId = connection;
  h.Param1 = p1;
  h.SetValue64(value);
  return h;
}

std::vector<std::uint8_t> NameRecord(const std::string& name) {
  // One field: count 1, the field's end offset, the text and its zero.
  std::vector<std::uint8_t> r(4 + name.size() + 1, 0);
  r[0] = 1;
  r[2] = static_cast<std::uint8_t>(r.size());
  std::copy(name.begin(), name.end(), r.begin() + 4);
  return r;
}

// The paths of the open reply travel in the protocol's code page: a store
// in "Büro" is named in cp1252 on the wire, one in "Łódź" (beyond cp1252) in
// UTF-8; the client reads either directly under the system's name.
TEST_F(NetworkTest, StorePathsTravelInTheProtocolsCodePage) {
  struct Case {
    const char* folder;  // UTF-8
    const char* wire;
  };
  const Case cases[] = {{"B\xC3\xBCro", "B\xFCro"},
                        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "\xC5\x81\xC3\xB3" "d\xC5\xBA"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.wire);
    const std::string store = dir_.File(c.folder) + "/main.gdb";
    std::filesystem::create_directories(dir_.File(c.folder));
    std::filesystem::copy_file(store_, store);
    dbserver::TServerOptions o;
    o.Aliases["Main"] = store;
    dbserver::TDbServer server(o);
    server.Start();
    {
      TRawClient raw(server.Port());
      ASSERT_TRUE(raw.Connected());
      raw.Send(Header(cmdOpenServer, 0, kClientProtocolVersion), NameRecord("Main"));
      std::string reply;
      ASSERT_EQ(raw.Receive(reply).Command, cmdOpenServer);
      const auto* record = reinterpret_cast<const GdfPackedRecord*>(reply.data());
      EXPECT_EQ(PackedFieldText(record, 0), dir_.File(c.wire) + "/main.gdb");
      EXPECT_EQ(PackedFieldText(record, 1), dir_.File(c.wire) + "/main.gdb");
    }
    TGdfTCPFiler filer("Main");
    ASSERT_TRUE(filer.OpenServer("127.0.0.1", server.Port(), true));
    EXPECT_EQ(filer.SharedPath(), store);
    EXPECT_TRUE(filer.SharedOpen());
    filer.CloseConnection();
    server.Stop();
  }
}

TEST_F(NetworkTest, DamagedStreamPiecesAreRefusedAndTheConnectionGoesOn) {
  StartServer();
  TRawClient raw(server_->Port());
  ASSERT_TRUE(raw.Connected());
  std::string text;
  raw.Send(Header(cmdOpenServer, 0, 257), NameRecord("Main"));
  const GdfNetHeader opened = raw.Receive(text);
  ASSERT_EQ(opened.Command, cmdOpenServer);
  const std::int32_t c = opened.ConnectionId;

  // A byte-stream piece that claims to be compressed but is not: refused at
  // once (the client stops sending on an error reply).
  raw.Send(Header(cmdStream, c, 0), NameRecord("DDL"));
  EXPECT_EQ(raw.Receive(text).Length, 0);
  raw.Send(Header(cmdStream, c, 1, 1000), std::vector<std::uint8_t>(600, 0x41));
  GdfNetHeader r = raw.Receive(text);
  EXPECT_EQ(r.Command, -1);
  EXPECT_EQ(r.Param1, dbserver::kErrorStream);
  EXPECT_EQ(text, "Stream DDL: damaged stream piece");

  // A page-stream piece of the wrong size: no reply per piece, the fault
  // comes with the end marker and nothing is replayed.
  raw.Send(Header(cmdStream, c, 1), NameRecord("SUL"));
  raw.Send(Header(cmdStream, c, 1), std::vector<std::uint8_t>(100, 0x42));
  EXPECT_TRUE(raw.Quiet());
  raw.Send(Header(cmdStream, c, -1));
  r = raw.Receive(text);
  EXPECT_EQ(r.Command, -1);
  EXPECT_EQ(r.Param1, dbserver::kErrorStream);
  EXPECT_EQ(text, "Stream SUL: damaged stream piece");

  // An unknown stream name, then a definition that works.
  raw.Send(Header(cmdStream, c, 0), NameRecord("XYZ"));
  EXPECT_EQ(raw.Receive(text).Length, 0);
  raw.Send(Header(cmdStream, c, -1));
  r = raw.Receive(text);
  EXPECT_EQ(r.Param1, dbserver::kErrorStream);
  EXPECT_EQ(text, "Unknown stream XYZ");
  const std::string ddl = std::string("create TGdfItemClass TRaw (TGdfCharField Name;);") + '\0';
  raw.Send(Header(cmdStream, c, 0), NameRecord("DDL"));
  EXPECT_EQ(raw.Receive(text).Command, cmdStream);
  raw.Send(Header(cmdStream, c, 1, static_cast<std::int64_t>(ddl.size())), std::vector<std::uint8_t>(ddl.begin(), ddl.end()));
  r = raw.Receive(text);
  EXPECT_EQ(r.Command, cmdStream);
  EXPECT_EQ(r.Length, 0);
  raw.Send(Header(cmdStream, c, -1));
  r = raw.Receive(text);
  EXPECT_EQ(r.Command, cmdStream);
  EXPECT_EQ(r.Param1, -1);
  raw.Send(Header(cmdHeartBeat, 0, 0));
  EXPECT_EQ(raw.Receive(text).Command, cmdHeartBeat);
}

// A server that answers every request with bytes from a generator, then
// hangs up: the client must fail cleanly, never crash or read out of bounds.
TEST_F(NetworkTest, RandomAndTruncatedRepliesNeverCrashTheClient) {
  SetNetTimeoutMs(50);
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  const int port = ntohs(addr.sin_port);
  const int rounds = std::getenv("TELVANTO_FUZZ_ROUNDS") ? std::atoi(std::getenv("TELVANTO_FUZZ_ROUNDS")) : 200;

  std::thread server([&] {
    std::mt19937 rng(7);
    for (int round = 0; round < rounds; ++round) {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      // Answer OpenServer well (so the next request is reached) in half of
      // the rounds, then garbage: random headers, wrong lengths, short bodies.
      std::uint8_t req[20 + 65536];
      int step = 0;
      while (::recv(fd, req, 20, MSG_WAITALL) == 20) {
        const GdfNetHeader h = GdfNetHeader::Load(req);
        if (h.Length) (void)::recv(fd, req + 20, h.Length, MSG_WAITALL);
        std::vector<std::uint8_t> reply;
        if (step++ == 0 && round % 2 == 0) {
          GdfNetHeader r;
          r.Command = cmdOpenServer;
          r.ConnectionId = 1;
          r.SetValue64(257);
          reply.resize(20);
          r.Store(reply.data());
        } else {
          reply.resize(rng() % 120);
          for (auto& b : reply) b = static_cast<std::uint8_t>(rng());
          if (reply.size() >= 20 && rng() % 2) {
            GdfNetHeader r = GdfNetHeader::Load(reply.data());
            const std::int16_t plausible[] = {-1, 0, 3, 4, 13, 14};
            r.Command = plausible[rng() % 6];
            r.Length = static_cast<std::uint16_t>(rng() % 2 ? reply.size() - 20 : rng() % 200);
            r.Store(reply.data());
          }
        }
        (void)!::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
        if (rng() % 3 == 0) break;
      }
      ::close(fd);
    }
  });
  int opened = 0, failed = 0;
  for (int round = 0; round < rounds; ++round) {
    TGdfTCPFiler filer("Main");
    if (!filer.OpenServer("127.0.0.1", port, false)) {
      ++failed;
      continue;
    }
    ++opened;
    GdfRootBlock root;
    std::uint8_t page[kPageSize];
    try {
      filer.StartTransaction(nullptr, root);
      filer.ReadData(page, 512, 512);
      filer.HeartBeat();
    } catch (const EGdfException&) {
      // Every malformed reply is an error, never a crash.
    }
  }
  server.join();
  ::close(listener);
  EXPECT_GT(opened, 0);
  EXPECT_GT(failed, 0);
}

}  // namespace
