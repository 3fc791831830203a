// The heartbeat against the stand-in database server: the keep-alive reaches
// the server over the client protocol, an idle transaction is committed
// instead, and a failing keep-alive is raised with the server's text.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "database/dataset/g_data_base.h"
#include "database/dataset/g_transaction.h"
#include "database/store/tcp_filer.h"
#include "database/transaction/transaction.h"
#include "sim/database_server/db_server.h"
#include "support/db_environment.h"
#include "tests/platform/data/test_support.h"

using namespace gdatatest;

namespace {

class GTransactionServerTest : public DbFixture {
protected:
  std::string store = env.File("served.gdb");
  std::string requests = env.File("requests.log");
  std::unique_ptr<dbserver::TDbServer> server;

  void SetUp() override {
    // The store with its tables, written directly.
    CreateAndConnect("Setup", "served.gdb",
                     "create TGdfItemClass TCalls (TGdfCharField Name); create table Calls on TCalls");
    trans->Commit();
    db.reset();
    trans.reset();
    ShutdownSystem();
  }
  void TearDown() override {
    DbFixture::TearDown();
    ShutdownSystem();
    if (server) server->Stop();
  }
  // "Main" read-only in the transaction "Remote": through the server.
  void ConnectRemote() {
    trans = component::MakeOwned<TGTransaction>();
    trans->SetName("Remote");
    db = component::MakeOwned<TGDataBase>();
    db->SetDatabaseName("Main");
    db->SetReadOnly(true);
    db->SetTransaction(trans.get());
    db->ConnectDatabase();
  }
  void Serve(int failCommand = -1) {
    dbserver::TServerOptions o;
    o.Aliases["Main"] = store;
    o.RequestLog = requests;
    o.FailCommand = failCommand;
    server = std::make_unique<dbserver::TDbServer>(o);
    server->Start();
    // The alias is not configured locally: the server list serves it.
    env.WriteIni("[INIT]\nTEMP_PATH=" + env.File("tmp") + "\nSERVER_PORT=" + std::to_string(server->Port()) +
                 "\n[SERVER]\nMAX_SERVER=1\nServer1=127.0.0.1\n");
  }
  // Keep-alive requests the server received so far.
  int KeepAlives() {
    std::ifstream in(requests);
    int n = 0;
    for (std::string line; std::getline(in, line);)
      if (line.rfind(std::to_string(database::cmdHeartBeat) + " ", 0) == 0) ++n;
    return n;
  }
};

TEST_F(GTransactionServerTest, KeepAlivesReachTheServerUnlessAnIdleTransactionIsCommitted) {
  Serve();
  ConnectRemote();
  ASSERT_NE(dynamic_cast<TGdfTCPFiler*>(db->Storage()->Filer().get()), nullptr);
  int commits = 0;
  trans->AfterCommit = [&](TGTransaction*) { ++commits; };
  ASSERT_EQ(KeepAlives(), 0);

  trans->HeartBeat();  // no AutoCommit: a keep-alive
  EXPECT_EQ(KeepAlives(), 1);
  EXPECT_EQ(commits, 0);

  trans->SetAutoCommit(true);
  auto people = component::MakeOwned<datatest::TVectorDataSet>(datatest::PeopleColumns(), datatest::PeopleRows());
  db->RegisterClient(people.get());
  people->Open();
  people->Edit();
  trans->HeartBeat();  // a data set is being edited: a keep-alive
  EXPECT_EQ(KeepAlives(), 2);
  EXPECT_EQ(commits, 0);
  EXPECT_EQ(people->State(), dsEdit);

  people->Cancel();
  trans->HeartBeat();  // idle: committed, no keep-alive needed
  EXPECT_EQ(KeepAlives(), 2);
  EXPECT_EQ(commits, 1);
  EXPECT_TRUE(trans->Active());
  db->UnRegisterClient(people.get());
}

TEST_F(GTransactionServerTest, AFailingKeepAliveIsRaisedAndTheTransactionContinues) {
  Serve(database::cmdHeartBeat);
  ConnectRemote();
  ASSERT_NE(dynamic_cast<TGdfTCPFiler*>(db->Storage()->Filer().get()), nullptr);
  try {
    trans->HeartBeat();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Executing: HeartBeat - Server indicated Exception: stand-in error for command 13");
  }
  EXPECT_TRUE(trans->Active());  // rolled back and started again
  EXPECT_TRUE(db->Connected());
}

}  // namespace
