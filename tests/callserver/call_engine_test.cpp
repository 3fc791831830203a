/*
 * Tests the call engine on two levels: tables for the free functions that normalise user
 * identifications, choose buffer layouts and round durations, and fixture tests that run a
 * complete engine against the simulated exchange. A fixture test gets a fresh program folder,
 * writes its settings, then calls Start, which builds the data module and the engine on top of it.
 * Settings written after that reach the user table through a reload message, which waits while a
 * line has a call. Results are read from the engine's state, the user table, the settings and the
 * log files on disk.
 */
#include "callserver/call_engine.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <algorithm>

#include "callserver/dm_call_center.h"
#include "callserver/engine_messages.h"
#include "callserver/local_class.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/ui_services.h"
#include "callserver_environment.h"
#include "settings_writer.h"
#include "capi/capi20_handler.h"
#include "platform/clock.h"
#include "platform/data/field.h"
#include "platform/datetime.h"
#include "sim/exchange_fixture.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;

// Only the part before the first semicolon counts, and of that the digits are kept. A star moves
// to the front and ends the number, so "0171*99;089" gives "*0171" and the 99 is dropped. An empty
// part stays empty, which later means no row in the user table.
TEST(EngineRules, UserIdentificationTable) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0171 / 123-45;089", "017112345"}, {"0171*;089", "*0171"}, {"0171*99;089", "*0171"},
      {"*;089", "*"},                      {"*", "*"},             {"0049*171", "*0049"},
      {";0891234", ""},                    {"", ""},               {"+49 171 1;x", "491711"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(UserIdentification(in), out) << in;
}

// The layouts trade block count against block size at a constant 2048 bytes: 16 x 128, 8 x 256, 4
// x 512. Values outside the known range, here 7 and -1, get the same layout as 1.
TEST(EngineRules, BufferLayoutTable) {
  const std::vector<std::tuple<int, unsigned, unsigned>> cases = {
      {0, 16, 128}, {2, 4, 512}, {1, 8, 256}, {7, 8, 256}, {-1, 8, 256}};
  for (const auto& [size, blocks, block] : cases) {
    unsigned b = 0, s = 0;
    BufferLayout(size, b, s);
    EXPECT_EQ(b, blocks) << size;
    EXPECT_EQ(s, block) << size;
  }
}

// Exact halves go to the even neighbour, so 61.5 and 62.5 both give 62 and 0.5 gives 0. Times are
// in days, and a double near 46003 resolves only about 0.6 microseconds, so the difference of two
// times may miss the half slightly. The rounding has to tolerate that.
TEST(EngineRules, RoundSecondsHalfToEven) {
  const double t0 = 46003.4;  // not a binary fraction on purpose
  const std::vector<std::pair<double, int>> cases = {
      {61.5, 62}, {62.5, 62}, {0.5, 0}, {1.5, 2}, {2.4, 2}, {2.6, 3}, {3600.0, 3600}, {0.0, 0}};
  for (const auto& [seconds, expected] : cases)
    EXPECT_EQ(RoundSeconds(t0, t0 + seconds / 86400.0), expected) << seconds;
}

// A program folder with settings written through the real scrambled classes.
class EngineTest : public ::testing::Test {
protected:
  // The exchange is one instance shared by the tests, so it is reset first. The folder must exist
  // before the program globals are initialised for it.
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto", "/H"});
    SetUi(&ui_);
  }
  // The engine is built on a reference to the data module and still writes its open log record
  // while shutting down, so it goes first. The user interface and the clock are detached only when
  // neither object is left to use them.
  void TearDown() override {
    engine_.reset();
    dm_.reset();
    SetUi(nullptr);
    Clock::Install(nullptr);
  }
  // Writes [INIT] and user sections before the first start.
  void WriteSettings(const cstest::SettingList& values) { cstest::WriteScrambledSettings(values); }
  // Kept apart from SetUp so that a test can write settings or install a clock beforehand. The
  // terminate request is checked after each constructor, which shows the stage that asked for the
  // end.
  void Start() {
    dm_ = std::make_unique<TDMCallCenter>();
    ASSERT_FALSE(dm_->TerminateRequested());
    engine_ = std::make_unique<TfMain>(*dm_);
    ASSERT_FALSE(dm_->TerminateRequested());
  }
  // Gives a new settings object from the data module, so it can be used only between Start and the
  // reset of dm_.
  std::unique_ptr<TSecIniFile> Settings() { return dm_->NewSecIniFile(); }

  THeadlessUi ui_;
  std::string folder_;
  // Declared before engine_, so that plain member destruction also removes the engine first.
  std::unique_ptr<TDMCallCenter> dm_;
  std::unique_ptr<TfMain> engine_;
};

TEST_F(EngineTest, ActivationFromSettingsListensWithServiceMask14) {
  WriteSettings({{"INIT", "MSN", "4711"}, {"INIT", "ACTIVATE_ON_START", "1"}});
  Start();
  EXPECT_TRUE(engine_->Active());
  EXPECT_EQ(engine_->Msn, "4711");
  // The icon bit follows the armed state, while the caption names what the toggle would do next,
  // here deactivate.
  EXPECT_EQ(ui_.IconBits(), 1u);
  EXPECT_EQ(engine_->EnableCaption(), "Telvanto deaktivieren");
  EXPECT_TRUE(engine_->CapiVerbindung1().Registered());
  EXPECT_TRUE(engine_->CapiVerbindung2().Registered());
  // The toggle disarms and arms again.
  engine_->EnableCallCenter();
  EXPECT_FALSE(engine_->Active());
  EXPECT_EQ(ui_.IconBits(), 0u);
  engine_->EnableCallCenter();
  EXPECT_TRUE(engine_->Active());
}

// Each case lacks one condition for listening: the first has ACTIVE1 set to 0, which outweighs
// ACTIVATE_ON_START, the second has no start flag and the third no MSN.
TEST_F(EngineTest, ActiveZeroOrNoActivateOnStartStaysInactive) {
  for (const auto& settings : std::vector<std::vector<std::tuple<std::string, std::string, std::string>>>{
           {{"INIT", "MSN", "4711"}, {"INIT", "ACTIVATE_ON_START", "1"}, {"INIT", "ACTIVE1", "0"}},
           {{"INIT", "MSN", "4711"}},
           {{"INIT", "ACTIVATE_ON_START", "1"}}}) {  // no MSN: no setup here, so inactive
    // Same order as in TearDown. The new folder keeps one case's settings from reaching the next.
    engine_.reset();
    dm_.reset();
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto", "/H"});
    WriteSettings(settings);
    Start();
    EXPECT_FALSE(engine_->Active());
  }
}

TEST_F(EngineTest, SettingsLoadMirrorsKeysAndLines) {
  WriteSettings({{"INIT", "MSN", "4711"},
                 {"INIT", "BUFFER_SIZE", "0"},
                 {"INIT", "PW_ALLWAYS", "0"},
                 {"INIT", "PRIVATE_LOG", "0"},
                 {"INIT", "DISCONNECT", "##"},
                 {"INIT", "BETRIEB_ANLAGE", "1"},
                 {"INIT", "AMT_NR", "0"},
                 {"INIT", "LOCALE_COUNTRY", "0049"},
                 {"INIT", "LOCALE_CITY", "0"},
                 {"INIT", "ADAPTER1", "2"},
                 {"INIT", "CROSS1", "1"}});
  Start();
  EXPECT_FALSE(engine_->PinAlways);
  EXPECT_FALSE(engine_->PrivateLog);
  // No key in the list above sets this, so true is the default.
  EXPECT_TRUE(engine_->QuickCallback);
  EXPECT_EQ(engine_->DisconnectCode, "##");
  EXPECT_EQ(engine_->LocaleCountry, "0049");
  // BUFFER_SIZE 0 selects 16 blocks of 128 bytes, the first row of the layout table, and it
  // applies to both lines.
  EXPECT_EQ(engine_->CapiVerbindung1().BDataBlocks(), 16u);
  EXPECT_EQ(engine_->CapiVerbindung2().BDataBlockSize(), 128u);
  EXPECT_TRUE(engine_->CapiVerbindung2().NebenStelle());
  EXPECT_EQ(engine_->CapiVerbindung1().AmtNr(), "0");
  // With ADAPTER1 at 2 and CROSS1 set, the two lines end up on different controllers.
  EXPECT_EQ(engine_->CapiVerbindung1().Controller(), 2u);
  EXPECT_EQ(engine_->CapiVerbindung2().Controller(), 1u);
}

// The row's ID is the section number, so gaps stay: CallBack2 has nothing before its semicolon and
// gets no row, yet 3 to 5 keep their numbers. The target comes from the text after the semicolon,
// reduced to digits, unless a CallTo key replaces it: section 3 gives 0049895, not 0. Without TAGE
// all seven days are allowed.
TEST_F(EngineTest, UserTableIsRebuiltFromTheSections) {
  WriteSettings({{"INIT", "MSN", "4711"},
                 {"CallBack1", "CallBack", "0171*123;089 / 1234"},
                 {"CallBack1", "NAME", "Anna"},
                 {"CallBack1", "TAGE", "mo;di"},
                 {"CallBack1", "LIMIT", "600"},
                 {"CallBack2", "CallBack", ";0891"},
                 {"CallBack3", "CallBack", "*;0"},
                 {"CallBack3", "CallTo", "0049 89-5"},
                 {"CallBack4", "CallBack", "0049*171"},
                 {"CallBack4", "USE_MSN", "123456789012"},
                 {"CallBack4", "VON", "08:30:00"},
                 {"CallBack5", "CallBack", "0172 555"}});
  Start();
  TtxtDataset& users = engine_->UserInfo();
  struct Row {
    int id;
    const char* callback;
    const char* callTo;
    const char* tage;
  };
  const std::vector<Row> rows = {{1, "*0171", "0891234", "MO;DI"},
                                 {3, "*", "0049895", "MO;DI;MI;DO;FR;SA;SO"},
                                 {4, "*0049", "", "MO;DI;MI;DO;FR;SA;SO"},
                                 {5, "0172555", "", "MO;DI;MI;DO;FR;SA;SO"}};
  // Fatal on purpose: the walk below moves on row by row and relies on the count being right.
  ASSERT_EQ(users.RecordCount(), static_cast<int>(rows.size()));
  users.First();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(users.FieldByName("ID")->AsInteger(), r.id);
    EXPECT_EQ(users.FieldByName("Callback")->AsString(), r.callback);
    EXPECT_EQ(users.FieldByName("CallTo")->AsString(), r.callTo);
    EXPECT_EQ(users.FieldByName("Tage")->AsString(), r.tage);
    users.Next();
  }
  ASSERT_TRUE(users.Locate("ID", Variant(4), {}));
  // The twelve digits written are cut to ten.
  EXPECT_EQ(users.FieldByName("USE_MSN")->AsString(), "1234567890");
  // A time of day is held as a fraction of a day: 08:30 is 8.5 / 24, about 0.354.
  EXPECT_DOUBLE_EQ(users.FieldByName("Von")->AsDateTime(), EncodeTime(8, 30, 0, 0));
  ASSERT_TRUE(users.Locate("ID", Variant(1), {}));
  EXPECT_EQ(users.FieldByName("Name")->AsString(), "Anna");
  EXPECT_EQ(users.FieldByName("Limit")->AsInteger(), 600);
  EXPECT_TRUE(users.FieldByName("Bis")->IsNull() || users.FieldByName("Bis")->AsDateTime() == 0);
}

// Compares one finished record with the exact bytes expected in the file. The manual clock fixes
// each time stamp, and USED starts at 100 to show that the call is added to the old total.
TEST_F(EngineTest, PhoneLogRecordIsAppendedByteForByte) {
  WriteSettings({{"INIT", "MSN", "4711"}, {"CallBack2", "CallBack", "0171555;089"}, {"CallBack2", "USED", "100"}});
  auto clock = std::make_shared<ManualClock>(EncodeDateTime(2026, 12, 12, 9, 0, 0, 0));
  Clock::Install(clock);
  Start();
  const double t0 = EncodeDateTime(2026, 12, 12, 9, 0, 0, 0);
  engine_->CallerNumber = "0171555";
  engine_->CurrentUserId = 2;
  engine_->CurrentUserName = "Bernd";
  engine_->CalledMsn = "4711";
  engine_->StartCallerLog();
  EXPECT_TRUE(engine_->LogOpen());
  engine_->TargetNumber = "0891234567";
  engine_->SetLogText(LogCalledTo, engine_->LoggedNumber());
  engine_->SetLogDateTime(LogCalledToStart, t0 + 10.0 / 86400);
  engine_->SetLogDateTime(LogCalledToStop, t0 + 71.5 / 86400);  // 61.5 s: rounds to 62
  // Written to the log in decimal: 0x3490 appears as 13456.
  engine_->SetLogInt(LogCalledToStopReason, 0x3490);
  engine_->LcrToPricePerMin = 0.25;
  engine_->LcrToUnitsInSec = 60;
  // Closing takes the end of the caller's leg from the clock. Stamps drop the half second, so 80.5
  // s is logged as 09:01:20 and the outgoing stop at 71.5 s as 09:01:11, whereas durations are
  // rounded half to even.
  clock->SetNow(t0 + 80.5 / 86400);  // 80.5 s: rounds to 80
  engine_->CloseCallLog();
  EXPECT_FALSE(engine_->LogOpen());
  EXPECT_EQ(cstest::ReadFile(folder_ + "DATA/PhoneLog.tlk"),
            cstest::ReadFile(folder_ + "INITDATA/PhoneLog.tlk") +
                "0171555,2026-12-12 09:00:00,2026-12-12 09:01:20,,4711,0891234xxx,2026-12-12 09:00:10,"
                "2026-12-12 09:01:11,13456,80,62,2,Bernd,,0,0,0.25,60,\r\n");
  auto settings = Settings();
  // Only the outgoing leg is charged to the user: 100 + 62 = 162. The caller's 80 seconds are
  // logged but not added.
  EXPECT_EQ(settings->ReadInteger("CallBack2", "USED", 0), 162);
  EXPECT_EQ(settings->ReadInteger("CallBack2", "SUMME", 0), 62);
  EXPECT_EQ(engine_->LcrToUnitsInSec, 0);  // the outgoing leg's values are zeroed
}

// BeginLogRecord, unlike StartCallerLog, leaves the caller's start time unset, and without it
// CloseCallLog keeps the record open. Once both start times are there the record closes, but user
// 3 has no row, so no usage may be written for it.
TEST_F(EngineTest, RecordWithoutCallerStartStaysOpenAndUnknownUserIsNotCounted) {
  WriteSettings({{"INIT", "MSN", "4711"}});
  Start();
  engine_->CallerNumber = "0171";
  engine_->CurrentUserId = 3;  // no such user row
  engine_->BeginLogRecord();
  engine_->CloseCallLog();
  EXPECT_TRUE(engine_->LogOpen());  // no CallFromStart yet
  engine_->SetLogDateTime(LogCallFromStart, Now() - 1.0 / 86400);
  engine_->SetLogDateTime(LogCalledToStart, Now() - 0.5 / 86400);
  engine_->CloseCallLog();
  EXPECT_FALSE(engine_->LogOpen());
  // Getting the default back proves that the key was not created, not merely that it is zero.
  EXPECT_EQ(Settings()->ReadString("CallBack3", "USED", "none"), "none");
}

// Private logging replaces the last three characters. Numbers of three or fewer, even an empty
// one, become "xxx", so their length does not show. Without it the number is logged as it is, cut
// to 35 characters.
TEST_F(EngineTest, LoggedNumberMasksWithPrivateLog) {
  WriteSettings({{"INIT", "MSN", "4711"}});
  Start();
  const std::vector<std::tuple<bool, std::string, std::string>> cases = {
      {true, "12345", "12xxx"}, {true, "12", "xxx"},       {true, "123", "xxx"},
      {true, "", "xxx"},        {false, "12345", "12345"}, {false, std::string(40, '9'), std::string(35, '9')}};
  for (const auto& [priv, number, logged] : cases) {
    engine_->PrivateLog = priv;
    engine_->TargetNumber = number;
    EXPECT_EQ(engine_->LoggedNumber(), logged) << number;
  }
}

TEST_F(EngineTest, ExceptionHookHangsUpAndWritesTheErrorLog) {
  // With its prompts: missing ones would be reported in the error log too.
  std::filesystem::copy(std::string(INITDATA_DIR) + "/../WAVE", folder_ + "WAVE", std::filesystem::copy_options::recursive);
  WriteSettings({{"INIT", "MSN", "4711"}});
  Start();
  // A call in progress on the outgoing line, which the hook must hang up.
  auto& exchange = sim::ExchangeFixture::Instance().Control();
  ASSERT_TRUE(engine_->CapiVerbindung2().Dial("0891234", "", 1));
  const std::string connected = exchange.Wait("connected", std::chrono::milliseconds(cstest::Ms(10000)));
  // "connected " is ten characters long, so the id starts at 10 and runs to the next space:
  // "connected 7 ..." gives "7".
  const std::string call = connected.substr(10, connected.find(' ', 10) - 10);
  // The exchange reports the connection before the engine has necessarily handled it, so the test
  // waits for the line to leave its setup state.
  ASSERT_TRUE(cstest::WaitFor([&] { return engine_->CapiVerbindung2().GetCallState() != lsSetup; }, 5000));
  ASSERT_NE(engine_->CapiVerbindung2().GetCallState(), lsIdle);
  // GuardedCall keeps the exception from the test and passes it to the engine's hook, which ends
  // the calls and writes the record.
  GuardedCall([] { throw EConvertError("'x' ist kein gültiger Integerwert"); });
  EXPECT_NO_THROW(exchange.Wait("disconnected " + call, std::chrono::milliseconds(cstest::Ms(5000))));
  GuardedCall([] { throw EAbort("still"); });  // silent: no record
  const std::string log = cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  const std::string header = cstest::ReadFile(folder_ + "INITDATA/ErrorLog.tlk");
  ASSERT_EQ(log.substr(0, header.size()), header);
  const std::string line = log.substr(header.size());
  // 19 is the length of a stamp such as "2026-12-12 09:00:00". Since the size must match one
  // record exactly, this also shows that the EAbort above added nothing.
  EXPECT_EQ(line.size(), 19 + std::string(",EConvertError,'x' ist kein gültiger Integerwert,\r\n").size());
  EXPECT_NE(line.find(",EConvertError,'x' ist kein g"), std::string::npos);
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsIdle);
  EXPECT_EQ(engine_->CapiVerbindung2().GetCallState(), lsIdle);
}

TEST_F(EngineTest, MessagesArePostedAndReloadRebuildsTheUsers) {
  WriteSettings({{"INIT", "MSN", "4711"}});
  Start();
  EXPECT_EQ(engine_->UserInfo().RecordCount(), 0);
  Settings()->WriteString("CallBack1", "CallBack", "0171;089");
  // The call only queues the message, so the count is still 0 on the next line. The table changes
  // once WaitFor lets events run.
  ASSERT_EQ(dm_->GetLocalClass()->SettingsChanged(), 0);  // posts the reload
  EXPECT_EQ(engine_->UserInfo().RecordCount(), 0);
  EXPECT_TRUE(cstest::WaitFor([&] { return engine_->UserInfo().RecordCount() == 1; }, 2000));
}

// With /P a reload reads the settings over the bus and serves it meanwhile,
// so the next reload can be asked for in the middle of one (here: from the
// report of a damaged value, read while the first user's row is being
// filled). It runs after the first: every user once, the newest settings.
TEST_F(EngineTest, ReloadAskedForDuringAReloadRunsAfterIt) {
  WriteSettings({{"INIT", "MSN", "4711"}, {"CallBack1", "CallBack", "0171;089"}});
  Start();
  ASSERT_EQ(engine_->UserInfo().RecordCount(), 1);
  // Written through the plain class, which skips the scrambling that Settings() applies, so the
  // reload finds a value it cannot read.
  TTlkIniFile(dm_->GetLocalClass()).WriteString("CallBack1", "NAME", "!!");  // cannot be descrambled
  int asked = 0;
  // Runs in the middle of the outer reload. The message sent from here must not start rebuilding
  // the half-filled table; it has to be remembered until the outer pass is done.
  SetSettingsErrorHook([&](const std::string&) {
    ++asked;
    Settings()->WriteString("CallBack2", "CallBack", "0172;089");
    engine_->SendMessage(WM_RELOAD_SETTINGS, 0, 0);
  });
  // SendMessage is synchronous, and the table is checked below without running events, so the
  // reload requested by the hook must also be finished on return.
  engine_->SendMessage(WM_RELOAD_SETTINGS, 0, 0);
  SetSettingsErrorHook(nullptr);
  EXPECT_EQ(asked, 1);
  auto& users = engine_->UserInfo();
  std::vector<int> ids;
  for (users.First(); !users.Eof(); users.Next()) ids.push_back(users.FieldByName("ID")->AsInteger());
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  // Browse state means that no row was left in the middle of an insert or edit.
  EXPECT_EQ(users.State(), dsBrowse);
}

TEST_F(EngineTest, ShutdownWritesTheOpenRecordBeforeTheDataModuleGoes) {
  WriteSettings({{"INIT", "MSN", "4711"}, {"CallBack1", "CallBack", "0171555;089"}});
  // Virtual time: the two seconds talked stay two however slowly the shutdown runs.
  Clock::Install(std::make_shared<ManualClock>(EncodeDateTime(2026, 12, 12, 9, 0, 0, 0)));
  Start();
  engine_->CallerNumber = "0171555";
  engine_->CurrentUserId = 1;
  engine_->CalledMsn = "4711";
  engine_->StartCallerLog();
  // Only the start is set, two seconds back. The shutdown has to supply the end itself, from the
  // clock that stands still, which makes the leg exactly two seconds long.
  engine_->SetLogDateTime(LogCalledToStart, Now() - 2.0 / 86400);
  engine_->SetLogText(LogCalledTo, "089xxx");
  engine_.reset();  // the program ends while the call is logged
  const std::string header = cstest::ReadFile(folder_ + "INITDATA/PhoneLog.tlk");
  const std::string log = cstest::ReadFile(folder_ + "DATA/PhoneLog.tlk");
  ASSERT_EQ(log.substr(0, header.size()), header);
  const std::string line = log.substr(header.size());
  EXPECT_EQ(line.rfind("0171555,", 0), 0u) << line;
  EXPECT_NE(line.find(",4711,089xxx,"), std::string::npos) << line;
  // One line break means that the record was written once, not repeated as the engine was taken
  // down.
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  // The outgoing leg was closed and counted before the settings were written.
  dm_.reset();
  // With the data module gone, the file is opened again from its path, so the check sees what was
  // really saved. The key is loaded through the plain file first, because the scrambled values
  // cannot be read without it.
  auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
  TTlkIniFile plain(local);
  TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
  EXPECT_EQ(sec.ReadInteger("CallBack1", "USED", 0), 2);
}

// A reload that arrives during a call only sets ReloadPending and leaves the user table alone. The
// call here is on the outgoing line, so one busy line is enough to hold it back.
TEST_F(EngineTest, ReloadWaitsWhileALineHasACall) {
  WriteSettings({{"INIT", "MSN", "4711"}});
  Start();
  auto& exchange = sim::ExchangeFixture::Instance().Control();
  ASSERT_TRUE(engine_->CapiVerbindung2().Dial("0891234", "", 1));
  // Waits scale as the test's other waits do: the sanitizer build is slow.
  exchange.Wait("connected", std::chrono::milliseconds(cstest::Ms(10000)));
  ASSERT_TRUE(cstest::WaitFor([&] { return engine_->CapiVerbindung2().GetCallState() != lsSetup; }, 5000));
  Settings()->WriteString("CallBack1", "CallBack", "0171;089");
  ASSERT_EQ(dm_->GetLocalClass()->SettingsChanged(), 0);
  // Waits for the flag rather than for a fixed time, which proves the message was handled; the
  // unchanged count below then means deferred, not merely still queued.
  EXPECT_TRUE(cstest::WaitFor([&] { return engine_->ReloadPending; }, 2000));
  EXPECT_EQ(engine_->UserInfo().RecordCount(), 0);  // not during the call
  // With the lines idle the same message reloads at once.
  engine_->CapiVerbindung2().HangUp();
  ASSERT_EQ(engine_->CapiVerbindung2().GetCallState(), lsIdle);
  engine_->SendMessage(WM_RELOAD_SETTINGS, 0, 0);
  EXPECT_FALSE(engine_->ReloadPending);
  EXPECT_EQ(engine_->UserInfo().RecordCount(), 1);
}

}  // namespace
