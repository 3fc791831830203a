// The connection base: the order of its events and of its clients'
// notifications, the client lists, connecting from a component stream.

#include <gtest/gtest.h>

#include "platform/component/class_builder.h"
#include "platform/component/class_registry.h"
#include "platform/component/control.h"
#include "platform/component/converters.h"
#include "platform/component/filer.h"
#include "platform/component/stream.h"
#include "platform/data/custom_connection.h"
#include "test_support.h"
#include "tests/platform/component/text_form.h"

using namespace datatest;

namespace {

// A connection that only flips a flag and notes what the framework asks of it.
class TTestConnection : public TCustomConnection {
  TV_CLASS(TTestConnection)
public:
  explicit TTestConnection(TComponent* owner) : TCustomConnection(owner) {}
  // Disconnects here because the virtual calls still reach this class's DoDisconnect; once this
  // destructor has finished, the base could no longer call it.
  ~TTestConnection() override {
    Destroying();
    GuardedCall([this] { SetConnected(false); });
  }
  // Not owned, and must outlive the connection, which still logs while being destroyed. Null turns
  // logging off, as for a connection created from a stream.
  std::vector<std::string>* log = nullptr;
  bool failConnect = false;
  using TCustomConnection::SendConnectEvent;

protected:
  // The attempt is logged before it can fail, and the flag is set last, so a failed connect leaves
  // a log entry but no connected state.
  void DoConnect() override {
    if (log) log->push_back("DoConnect");
    if (failConnect) DatabaseError("keine Verbindung", this);
    connected_ = true;
  }
  void DoDisconnect() override {
    if (log) log->push_back("DoDisconnect");
    connected_ = false;
  }
  // Answers from the flag that DoConnect and DoDisconnect set; the base has to ask here for the
  // state.
  bool GetConnected() const override { return connected_; }

private:
  bool connected_ = false;
};

// Adds nothing to the data module; it serves as the root in the streaming test.
class TTestConnectionModule : public TDataModule {
  TV_CLASS(TTestConnectionModule)
public:
  explicit TTestConnectionModule(TComponent* owner) : TDataModule(owner) {}
};

}  // namespace

const TClassInfo& TTestConnection::StaticClass() {
  // Creatable is needed because the streaming test has this class constructed from its name in the
  // text.
  static const TClassInfo info =
      component::ClassBuilder<TTestConnection>("TTestConnection", &TCustomConnection::StaticClass()).Creatable().Build();
  return info;
}

const TClassInfo& TTestConnectionModule::StaticClass() {
  static const TClassInfo info =
      component::ClassBuilder<TTestConnectionModule>("TTestConnectionModule", &TDataModule::StaticClass())
          .Creatable()
          .Build();
  return info;
}

namespace {

// Gives each test a fresh connection whose four events write to one log. Client callbacks made by
// Note and the connection's own steps write there too, so a single comparison checks the order
// across all of them.
class ConnectionTest : public ::testing::Test {
protected:
  std::vector<std::string> log;  // outlives the connection, whose destructor disconnects
  component::Owned<TTestConnection> conn = component::MakeOwned<TTestConnection>();

  void SetUp() override {
    conn->log = &log;
    conn->BeforeConnect = [this](TCustomConnection*) { log.push_back("BeforeConnect"); };
    conn->AfterConnect = [this](TCustomConnection*) { log.push_back("AfterConnect"); };
    conn->BeforeDisconnect = [this](TCustomConnection*) { log.push_back("BeforeDisconnect"); };
    conn->AfterDisconnect = [this](TCustomConnection*) { log.push_back("AfterDisconnect"); };
  }
  // The name is captured by value because the callback runs long after the argument is gone.
  // Note("client") logs "client:connected" or "client:disconnecting", depending on the flag.
  TConnectChangeEvent Note(const std::string& who) {
    return [this, who](TCustomConnection* sender, bool connecting) {
      EXPECT_EQ(sender, conn.get());
      log.push_back(who + (connecting ? ":connected" : ":disconnecting"));
    };
  }
};

TEST_F(ConnectionTest, ConnectAndDisconnectRunInTheFrameworksOrder) {
  TObject client;
  conn->RegisterClient(&client, Note("client"));
  // Clients hear of the connect once DoConnect has succeeded, but before AfterConnect.
  conn->SetConnected(true);
  EXPECT_TRUE(conn->Connected());
  EXPECT_EQ(log, (Strings{"BeforeConnect", "DoConnect", "client:connected", "AfterConnect"}));
  log.clear();

  conn->SetConnected(true);  // already connected: nothing
  EXPECT_TRUE(log.empty());

  // Here the order is turned round: clients are told before DoDisconnect, while the connection is
  // still up and they can wind down their work.
  conn->SetConnected(false);
  EXPECT_FALSE(conn->Connected());
  EXPECT_EQ(log, (Strings{"BeforeDisconnect", "client:disconnecting", "DoDisconnect", "AfterDisconnect"}));
}

TEST_F(ConnectionTest, AFailedConnectTellsNoClientAndStaysDisconnected) {
  TObject client;
  conn->RegisterClient(&client, Note("client"));
  conn->failConnect = true;
  // The error leaves Open with its message unchanged. The log ends at DoConnect, so neither the
  // client nor AfterConnect was reached.
  EXPECT_EQ(DbError([&] { conn->Open(); }), "keine Verbindung");
  EXPECT_FALSE(conn->Connected());
  EXPECT_EQ(log, (Strings{"BeforeConnect", "DoConnect"}));
}

TEST_F(ConnectionTest, ClientsAreListedOnceAndDataSetsApart) {
  TObject plain;
  auto ds1 = component::MakeOwned<TVectorDataSet>(PeopleColumns(), PeopleRows());
  auto ds2 = component::MakeOwned<TVectorDataSet>(PeopleColumns(), PeopleRows());
  conn->RegisterClient(&plain);
  conn->RegisterClient(ds1.get(), Note("first"));
  conn->RegisterClient(ds2.get());
  conn->RegisterClient(ds1.get(), Note("again"));  // replaces the callback only
  // The plain object and two data sets make three clients; the second registration of ds1 added
  // none.
  EXPECT_EQ(conn->ClientCount(), 3);
  ASSERT_EQ(conn->DataSetCount(), 2);
  EXPECT_EQ(conn->DataSets(0), ds1.get());
  EXPECT_EQ(conn->DataSets(1), ds2.get());
  // Valid indexes are 0 and 1. Only the fact of an error is checked, not its wording.
  EXPECT_NE(DbError([&] { conn->DataSets(2); }), "");

  conn->Open();
  // One client entry appears because the plain object and ds2 registered without a callback, and
  // "again" took the place of "first".
  EXPECT_EQ(log, (Strings{"BeforeConnect", "DoConnect", "again:connected", "AfterConnect"}));

  conn->UnRegisterClient(ds1.get());
  conn->UnRegisterClient(&plain);
  conn->UnRegisterClient(&plain);  // not a client any more: nothing
  EXPECT_EQ(conn->ClientCount(), 1);
  ASSERT_EQ(conn->DataSetCount(), 1);
  EXPECT_EQ(conn->DataSets(0), ds2.get());
  EXPECT_FALSE(conn->IsClient(ds1.get()));
}

// Client a, registered first, removes b while the notification is still going through the clients.
// The sender therefore cannot rely on a list fixed at the start: b must be skipped although it was
// registered when the round began.
TEST_F(ConnectionTest, AClientThatLeavesDuringTheNotificationIsNotCalledAfterwards) {
  TObject a, b;
  conn->RegisterClient(&a, [&](TCustomConnection*, bool) {
    log.push_back("a");
    conn->UnRegisterClient(&b);
  });
  conn->RegisterClient(&b, Note("b"));
  // Sends the notice without connecting, so the log holds client entries alone.
  conn->SendConnectEvent(true);
  EXPECT_EQ(log, Strings{"a"});
}

TEST_F(ConnectionTest, ConnectedReadFromAStreamConnectsWhenLoaded) {
  // Conn1 is created by its class name while reading, so its class must be registered beforehand.
  RegisterClasses({&TTestConnection::StaticClass(), &TTestConnectionModule::StaticClass()});
  // The text is also the expected output at the end, so its indentation, property order and CR LF
  // line ends must match what the writer produces.
  const std::string text =
      "object Module1: TTestConnectionModule\r\n"
      "  object Conn1: TTestConnection\r\n"
      "    Connected = True\r\n"
      "  end\r\n"
      "end\r\n";
  // The root is made by hand and read into; only its child is created from the text.
  auto module = component::MakeOwned<TTestConnectionModule>();
  componenttest::ReadTextForm(text, module.get());
  auto* loaded = component::DynamicCast<TTestConnection>(module->FindComponent("Conn1"));
  // A fatal check, since the pointer is used right after it.
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->Connected());

  // Written back, the connection keeps its Connected.
  EXPECT_EQ(componenttest::TextForm(module.get()), text);
}

}  // namespace
