#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "call_scenario_fixture.h"
#include "callserver_environment.h"
#include "callserver/call_dialogue.h"
#include "callserver/dialog_state.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/local_class.h"
#include "capi/alaw.h"
#include "callserver/ole_pluggin.h"
#include "platform/automation/registration.h"
#include "plugin/plugin_ids.h"
#include "capi/capi20_handler.h"
#include "capi/wave.h"
#include "texttable/file_data.h"
#include "platform/clock.h"
#include "platform/data/field.h"
#include "platform/datetime.h"
#include "texttable/txt_dataset.h"
#include "tests/support/signal_program.h"

namespace {

using namespace callserver;
using cstest::CallScenario;

void IsdnALawToLinearBlock(const std::vector<std::uint8_t>& in, std::vector<std::int16_t>& out) {
  capi::IsdnALawToLinear(in.data(), out.data(), in.size());
}

// The caller is greeted with the prompts in order, keys the PIN (as tones or
// through the DTMF facility), dials a number in international form, talks
// both ways and hangs up; one log line follows.
class CallThrough : public CallScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(CallThrough, PinDirectDialBridgeHangUpAndLog) {
  facilityKeys_ = GetParam();
  WriteSettings({{"INIT", "CAPI_DTMF", facilityKeys_ ? "1" : "0"},
                 {"INIT", "PRIVATE_LOG", "0"},
                 {"INIT", "LOCALE_COUNTRY", "0049"},
                 {"INIT", "LOCALE_CITY", "0"},
                 {"CallBack1", "CallBack", "0171555"},
                 {"CallBack1", "NAME", "Anna"},
                 {"CallBack1", "CallThrough", "1"}});
  Start();
  Ctl().Answer("0891234");
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  // Greeting and PIN request: the A-law of the prompt files, in order.
  const auto pause = PromptBytes("PAUSE"), jingle = PromptBytes("JINGLE"), password = PromptBytes("PASSWORD");
  std::vector<std::uint8_t> heard;
  ASSERT_TRUE(Until([&] {
    heard = Heard(c1);
    return heard.size() >= pause.size() + jingle.size() + password.size();
  }));
  const std::size_t p0 = Find(heard, pause);
  ASSERT_NE(p0, std::string::npos);
  const std::size_t p1 = Find(heard, jingle, p0 + pause.size());
  ASSERT_NE(p1, std::string::npos);
  EXPECT_NE(Find(heard, password, p1 + jingle.size()), std::string::npos);

  Keys(c1, "1234#");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "0049891234#");
  const std::string out = WaitEvent("outgoing * * 0891234");
  std::istringstream words(out);
  std::string ev, c2;
  words >> ev >> c2;
  WaitEvent("b3up " + c2);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
  // Audio injected on either leg comes out on the other.
  Ctl().Pattern(c1);
  WaitEvent("pattern " + c2 + " " + c1);
  Ctl().Pattern(c1, false);
  Ctl().Pattern(c2);
  WaitEvent("pattern " + c1 + " " + c2);
  Ctl().Pattern(c2, false);

  Ctl().Hangup(c1);
  WaitEvent("disconnected " + c2);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 1 && engine_->DialogState == dsIdle; }));
  ASSERT_TRUE(Until([&] { return engine_->CapiVerbindung2().GetCallState() == lsIdle; }));
  const auto lines = LogLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto& f = lines[0];
  ASSERT_GE(f.size(), 18u);
  EXPECT_EQ(f[0], "0171555");
  EXPECT_EQ(f[4], "100");
  EXPECT_EQ(f[5], "0891234");
  EXPECT_FALSE(f[6].empty());  // CalledToStart
  EXPECT_FALSE(f[7].empty());  // CalledToStop
  EXPECT_EQ(f[11], "1");
  EXPECT_EQ(f[12], "Anna");
  const int fromTime = std::stoi(f[9]), toTime = std::stoi(f[10]);
  EXPECT_GE(fromTime, toTime);
  EXPECT_LE(fromTime, 15);
  // The durations agree with the logged times (stored to the second).
  auto seconds = [](const std::string& t) {
    return std::stoi(t.substr(11, 2)) * 3600 + std::stoi(t.substr(14, 2)) * 60 + std::stoi(t.substr(17, 2));
  };
  EXPECT_NEAR(fromTime, seconds(f[2]) - seconds(f[1]), 1);
  EXPECT_NEAR(toTime, seconds(f[7]) - seconds(f[6]), 1);
  EXPECT_EQ(f[3], "0");  // the record closes at the B3 clearing, whose reason is 0
  // The trace: the call was accepted, the engine dropped the outgoing leg
  // itself, and the caller line listens again with the speech services.
  const std::string trace = sim::ExchangeFixture::Instance().Log();
  EXPECT_NE(trace.find("-> CONNECT_RESP"), std::string::npos);
  EXPECT_NE(trace.find("Reject=0x0 BProtocol B1protocol=0x1 B2protocol=0x1 B3protocol=0x0"), std::string::npos);
  EXPECT_NE(trace.find("-> DISCONNECT_REQ"), std::string::npos);
  const std::size_t hangup = trace.find("DISCONNECT_IND");
  ASSERT_NE(hangup, std::string::npos);
  EXPECT_NE(trace.find("LISTEN_REQ", hangup), std::string::npos);
  EXPECT_NE(trace.find("CIPmask=0x10012", hangup), std::string::npos);
  // Listening again: a second call is answered.
  const std::string c3 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; })) << int(engine_->DialogState) << sim::ExchangeFixture::Instance().Log();
  Ctl().Hangup(c3);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 2; }));
}

INSTANTIATE_TEST_SUITE_P(Keys, CallThrough, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Facility" : "Tones"; });

}  // namespace

namespace {

const cstest::SettingList kCallThroughUser = {{"INIT", "PRIVATE_LOG", "0"},
                                              {"CallBack1", "CallBack", "0171555"},
                                              {"CallBack1", "NAME", "Anna"},
                                              {"CallBack1", "CallThrough", "1"}};

cstest::SettingList With(cstest::SettingList base, const cstest::SettingList& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(CallScenario, ThreeWrongPinsHangUp) {
  WriteSettings(kCallThroughUser);
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  Keys(c1, "1111#2222#");
  ASSERT_TRUE(Until([&] { return engine_->WrongPinCount == 2; }));
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsB3Connected);
  // The third "#" hangs up before the far party has finished keying.
  Ctl().Keys(c1, "3333#", sim::KeyMode::InBand);
  WaitEvent("disconnected " + c1);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle && LogLines().size() == 1; }));
}

// A program folder "Büro": the prompts are read, the tables found and the
// call logged there (the real libcapi20 on the simulated exchange).
class CallInAFolderWithAnUmlaut : public CallScenario {
protected:
  CallInAFolderWithAnUmlaut() { folderName_ = "B\xC3\xBCro"; }
};

TEST_F(CallInAFolderWithAnUmlaut, IsGreetedWithThePromptsAndLogged) {
  ASSERT_NE(folder_.find("B\xC3\xBCro"), std::string::npos);
  WriteSettings(kCallThroughUser);
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  const auto pause = PromptBytes("PAUSE");
  ASSERT_FALSE(pause.empty());
  ASSERT_TRUE(Until([&] { return Heard(c1).size() >= pause.size(); }));
  EXPECT_NE(Find(Heard(c1), pause), std::string::npos);
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle && LogLines().size() == 1; }));
  EXPECT_EQ(LogLines()[0][0], "0171555");
}

// The caller line listens again as the first step of a clearing: a call
// placed the moment the last one ended finds a listener, whichever side
// hung up.
TEST_F(CallScenario, CallPlacedRightAfterAClearingIsOffered) {
  WriteSettings(kCallThroughUser);
  Start();
  for (bool farEnd : {true, false}) {
    SCOPED_TRACE(farEnd ? "far end hangs up" : "the server hangs up");
    const std::string c1 = CallIn("0171555");
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
    if (farEnd) {
      Ctl().Hangup(c1);
    } else {
      Ctl().Keys(c1, "1111#2222#3333#", sim::KeyMode::InBand);
    }
    WaitEvent("disconnected " + c1);
    // A caller who redials at once (within a few ms the exchange's clearing
    // and the listen request still cross on the wire; a busy machine
    // stretches that).
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string c2 = Ctl().Call("0172999", "100");
    const std::string offered = WaitEvent("* " + c2);
    EXPECT_EQ(offered.rfind("incoming ", 0), 0u) << offered;
    WaitEvent("disconnected " + c2);
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
  }
}

// The error log's data lines.
std::string ErrorLogText(const std::string& folder) {
  const std::string header = cstest::ReadFile(folder + "INITDATA/ErrorLog.tlk");
  const std::string log = cstest::ReadFile(folder + "DATA/ErrorLog.tlk");
  return log.size() > header.size() ? log.substr(header.size()) : std::string();
}

// A prompt the player cannot play (24-bit here) is refused with a record
// naming the file; the call goes on. A missing prompt is said once at start.
TEST_F(CallScenario, UnplayableAndMissingPromptsAreReportedAndTheCallGoesOn) {
  std::filesystem::remove(folder_ + "WAVE/BUSY.Wav");
  {
    // The greeting's first prompt, 24 bits per sample, six channels.
    std::FILE* f = std::fopen((folder_ + "WAVE/PAUSE.Wav").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const unsigned char header[44] = {'R', 'I', 'F', 'F', 36 + 36, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                      16, 0, 0, 0, 1, 0, 6, 0, 0x40, 0x1F, 0, 0, 0, 0, 0, 0, 18, 0, 24, 0,
                                      'd', 'a', 't', 'a', 36, 0, 0, 0};
    std::fwrite(header, 1, sizeof header, f);
    const unsigned char frames[36] = {};
    std::fwrite(frames, 1, sizeof frames, f);
    std::fclose(f);
  }
  WriteSettings(kCallThroughUser);
  Start();
  EXPECT_NE(ErrorLogText(folder_).find("1 Ansagen fehlen in WAVE: BUSY"), std::string::npos) << ErrorLogText(folder_);
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  ASSERT_TRUE(Until([&] { return Find(Heard(c1), PromptBytes("JINGLE")) != std::string::npos; }))
      << "the rest of the greeting plays";
  const std::string log = ErrorLogText(folder_);
  EXPECT_NE(log.find("WAVE/PAUSE.Wav kann nicht abgespielt werden"), std::string::npos) << log;
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle && LogLines().size() == 1; }));
}

// A PIN value that is there but cannot be descrambled opens nothing: not
// the factory PIN, not the real one; the error log and the window say so.
TEST_F(CallScenario, DamagedPinRefusesEveryPin) {
  WriteSettings(kCallThroughUser);
  {
    auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    TTlkIniFile plain(local);
    plain.WriteString("INIT", "PASSWORD", "4826");  // plain text where a scrambled value belongs
    plain.UpdateFile();
  }
  Start();
  // Said at start, once, before any caller keys a PIN.
  const auto pinRecords = [&] {
    const std::string log = ErrorLogText(folder_);
    std::size_t n = 0;
    for (std::size_t at = log.find("[INIT] PASSWORD"); at != std::string::npos; at = log.find("[INIT] PASSWORD", at + 1))
      ++n;
    return n;
  };
  EXPECT_EQ(pinRecords(), 1u) << ErrorLogText(folder_);
  EXPECT_NE(engine_->SettingsWarning().find("PASSWORD"), std::string::npos);
  for (int call = 0; call < 2; ++call) {
    const std::string c1 = CallIn("0171555");
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
    Keys(c1, "4826#");
    ASSERT_TRUE(Until([&] { return engine_->WrongPinCount == 1; }));
    Keys(c1, "1234#");
    ASSERT_TRUE(Until([&] { return engine_->WrongPinCount == 2; }));
    EXPECT_EQ(engine_->DialogState, dsPin);
    Ctl().Hangup(c1);
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
    ASSERT_TRUE(Until([&] { return Ctl().Status().find("listen 1:0x00010012") != std::string::npos; }));
  }
  const std::string log = ErrorLogText(folder_);
  EXPECT_NE(log.find("ESettingsError"), std::string::npos) << log;
  EXPECT_EQ(pinRecords(), 1u) << log;
}

// A phone-log append that fails (here the table's file is a folder) is
// shown, the call is served, and the record is written with the next one.
TEST_F(CallScenario, FailedLogAppendIsShownAndRetried) {
  WriteSettings(kCallThroughUser);
  Start();
  const std::string table = folder_ + "DATA/PhoneLog.tlk";
  std::filesystem::rename(table, table + ".away");
  std::filesystem::create_directory(table);
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] { return !engine_->AppendWarning().empty(); })) << "the failure is shown";
  EXPECT_NE(engine_->AppendWarning().find("PhoneLog.tlk"), std::string::npos) << engine_->AppendWarning();
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
  std::filesystem::remove(table);
  std::filesystem::rename(table + ".away", table);
  ASSERT_TRUE(Until([&] { return Ctl().Status().find("listen 1:0x00010012") != std::string::npos; }));
  const std::string c2 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  Ctl().Hangup(c2);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 2; })) << "the kept record comes with the next one";
  EXPECT_TRUE(engine_->AppendWarning().empty());
}

TEST_F(CallScenario, UnknownCallerIsIgnoredOverLimitAndSecondRingAreBusy) {
  WriteSettings(With(kCallThroughUser, {{"CallBack2", "CallBack", "0172666"},
                                        {"CallBack2", "CallThrough", "1"},
                                        {"CallBack2", "LIMIT", "60"},
                                        {"CallBack2", "USED", "60"}}));
  Start();
  const std::string unknown = Ctl().Call("0999999", "100");
  EXPECT_NE(WaitEvent("disconnected " + unknown).find("0x3492"), std::string::npos);  // ignored by all
  const std::string over = Ctl().Call("0172666", "100");
  WaitEvent("rejected " + over + " * 3");
  EXPECT_NE(WaitEvent("disconnected " + over).find("0x3491"), std::string::npos);
  // A second ring during a call. The line stops listening once the call is
  // up, so the exchange finds nobody to offer it to: the line stays free for
  // other devices. The exchange takes the listen request in its own time;
  // the ring is placed once it has.
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  ASSERT_TRUE(Until([&] { return Ctl().Status().find("listen 1:0x00000000") != std::string::npos; }))
      << Ctl().Status();
  const std::string unheard = Ctl().Call("0999999", "100");
  const std::string ignored = WaitEvent("disconnected " + unheard);
  EXPECT_NE(ignored.find("0x3492"), std::string::npos) << ignored;
  // Switched off and on during the call, the line listens again: a ring
  // now reaching it is refused as busy, unevaluated (this caller matches
  // nobody and would be ignored), and the running call keeps its numbers.
  engine_->EnableCallCenter();
  engine_->EnableCallCenter();
  ASSERT_TRUE(engine_->Active());
  ASSERT_TRUE(Until([&] { return Ctl().Status().find("listen 1:0x00010012") != std::string::npos; }))
      << Ctl().Status();
  const std::string second = Ctl().Call("0999999", "100");
  WaitEvent("rejected " + second + " * 3");
  const std::string cleared = WaitEvent("disconnected " + second);
  EXPECT_NE(cleared.find("0x3491"), std::string::npos) << cleared;
  EXPECT_EQ(engine_->CallerNumber, "0171555");
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsB3Connected);
  EXPECT_EQ(engine_->DialogState, dsPin);
}

TEST_F(CallScenario, BusyTargetTakesTheCallerBackToTheMenuAndSplitsTheLog) {
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}}));
  Start();
  Ctl().Busy("0301111");
  Ctl().Invalid("0302222");
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  const auto busy = PromptBytes("BUSY"), noConnection = PromptBytes("NOCONNECTION");
  Keys(c1, "0301111#");
  WaitEvent("outgoing * * 0301111");
  ASSERT_TRUE(Until([&] { return LogLines().size() == 1 && engine_->DialogState == dsMainMenu; }));
  ASSERT_TRUE(Until([&] { return Find(Heard(c1), busy) != std::string::npos; }));
  // A busy target is a dial that worked: "busy" only, no "no connection".
  EXPECT_EQ(Find(Heard(c1), noConnection), std::string::npos);
  EXPECT_EQ(LogLines()[0][5], "0301111");
  EXPECT_EQ(LogLines()[0][6], "");  // never connected
  Keys(c1, "0302222#");
  WaitEvent("outgoing * * 0302222");
  ASSERT_TRUE(Until([&] { return LogLines().size() == 2 && engine_->DialogState == dsMainMenu; }));
  ASSERT_TRUE(Until([&] { return Find(Heard(c1), noConnection) != std::string::npos; }));
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 3; }));
  for (const auto& line : LogLines()) EXPECT_EQ(line[0], "0171555");
}

TEST_F(CallScenario, OutsideLinePrefixBehindPrivateExchange) {
  // Without a router the number goes out as rewritten: outside line prefix
  // behind a private branch exchange, subaddress after ":", nothing after "@".
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"},
                                        {"INIT", "BETRIEB_ANLAGE", "1"},
                                        {"INIT", "AMT_NR", "0"},
                                        {"INIT", "LOCALE_COUNTRY", "0049"},
                                        {"INIT", "LOCALE_CITY", "0"}}));
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "0049301234#");
  const std::string out = WaitEvent("outgoing * * 00301234");
  EXPECT_FALSE(out.empty());
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
}

}  // namespace

namespace {

// ID, DialCode, MatchCode, Name, Telefon0..2, Wave, UserID, DirectDial
const char* const kPhoneBook =
    "ID0000000001,7246438,Schmidt,Schmidt,0301:77@Buero,,,,0,,\r\n"
    "ID0000000002,24747,Chris,Chris,0302,,,,0,,\r\n"
    "ID0000000003,78346,Stein,Stein,0303,,,,0,,\r\n"
    "ID0000000004,63437,Meier,Meier,0304,,,,0,7,\r\n";

class PhoneBookCall : public CallScenario {
protected:
  void SetUp() override {
    CallScenario::SetUp();
    std::filesystem::create_directories(folder_ + "DATA");
    cstest::WriteFile(folder_ + "DATA/Phonebook.tlk", cstest::ReadFile(folder_ + "INITDATA/Phonebook.tlk") + kPhoneBook);
    WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}}));
    Start();
  }
  std::string Outgoing(const std::string& number) {
    const std::string out = WaitEvent("outgoing * * " + number);
    std::istringstream words(out);
    std::string ev, call;
    words >> ev >> call;
    return call;
  }
};

TEST_F(PhoneBookCall, SpelledNameWithKeyOneDialsNumberAndSubaddress) {
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "#");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPhoneBook; }));
  // The caller hears the name until then; its five letters take a fraction
  // of this on an idle machine, and a busy one stretches the sending.
  Ctl().Answer("0301", std::chrono::milliseconds(4000));
  Keys(c1, "16438");  // "1" stands for SCH
  const std::string c2 = Outgoing("0301");
  WaitEvent("b3up " + c2);
  EXPECT_EQ(engine_->TargetNumber, "0301:77@Buero");
  EXPECT_NE(sim::ExchangeFixture::Instance().Log().find("CalledPartyNumber=<80>0301 CallingPartyNumber=<00 a0> "
                                                        "CalledPartySubaddress=<80>77"),
            std::string::npos);
  // The caller heard the name spelled: SCH, M, I, D, T.
  const auto sch = PromptBytes("SPEAK/SCH"), t = PromptBytes("SPEAK/T");
  const auto heard = Heard(c1);
  const std::size_t at = Find(heard, sch);
  ASSERT_NE(at, std::string::npos);
  EXPECT_NE(Find(heard, t, at + sch.size()), std::string::npos);
}

TEST_F(PhoneBookCall, KeyOneStandsForChAndStToo) {
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  for (const auto& [keys, number] : {std::pair<std::string, std::string>{"1747", "0302"}, {"1346", "0303"}}) {
    SCOPED_TRACE(keys);
    Keys(c1, "#");
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPhoneBook; }));
    Keys(c1, keys);
    const std::string c2 = Outgoing(number);
    WaitEvent("b3up " + c2);
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
    Ctl().Hangup(c2);
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  }
}

TEST_F(PhoneBookCall, DirectDialCodeAndRedial) {
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "7#");
  const std::string c2 = Outgoing("0304");
  WaitEvent("b3up " + c2);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
  // The target hangs up: back in the menu; "*" then "0" dials the last number again.
  Ctl().Hangup(c2);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu && LogLines().size() == 1; }));
  Keys(c1, "*");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsExtraMenu; }));
  Keys(c1, "0");
  const std::string c3 = Outgoing("0304");
  WaitEvent("b3up " + c3);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
}

}  // namespace

namespace {

const cstest::SettingList kCallbackUser = {{"INIT", "PRIVATE_LOG", "0"},
                                           {"CallBack1", "CallBack", "0171555;0171999"},
                                           {"CallBack1", "NAME", "Bea"}};

std::string CallOf(const std::string& event) {
  std::istringstream words(event);
  std::string ev, call;
  words >> ev >> call;
  return call;
}

TEST_F(CallScenario, QuickCallbackAfterTheCallerHangsUp) {
  WriteSettings(kCallbackUser);
  Start();
  const std::string c1 = Ctl().Call("0171555", "100");
  WaitEvent("alerting " + c1);  // held ringing
  EXPECT_EQ(engine_->DialogState, dsAwaitCallback);
  Ctl().Hangup(c1);
  const std::string back = CallOf(WaitEvent("outgoing * * 0171555"));
  WaitEvent("b3up " + back);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  Ctl().Hangup(back);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 1; }));
  const auto f = LogLines()[0];
  EXPECT_EQ(f[0], "0171555");
  EXPECT_EQ(f[13], "1");  // a callback leg
  EXPECT_EQ(f[11], "1");
}

TEST_F(CallScenario, HashWithinFiveSecondsTurnsTheCallIntoACallback) {
  WriteSettings(With(kCallbackUser, {{"INIT", "PW_ALLWAYS", "0"}, {"CallBack1", "CallThrough", "1"}}));
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "0891234#");
  const std::string c2 = CallOf(WaitEvent("outgoing * * 0891234"));
  WaitEvent("b3up " + c2);
  Ctl().Keys(c1, "#", sim::KeyMode::InBand);
  WaitEvent("disconnected " + c1);
  // The caller is called back on the user's extra number and bridged.
  const std::string back = CallOf(WaitEvent("outgoing * * 0171999"));
  WaitEvent("b3up " + back);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
  Ctl().Pattern(back);
  WaitEvent("pattern " + c2 + " " + back);
  Ctl().Pattern(back, false);
  Ctl().Hangup(back);
  WaitEvent("disconnected " + c2);
}

TEST_F(CallScenario, ExtraNumberIsChangedByKeys) {
  WriteSettings(With(kCallbackUser, {{"INIT", "PW_ALLWAYS", "0"}, {"CallBack1", "CallThrough", "1"}}));
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "*1");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsEnterExtraNumber; }));
  Keys(c1, "0175123#");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  EXPECT_EQ(dm_->NewSecIniFile()->ReadString("CallBack1", "CallTo", ""), "0175123");
  // The reload waits for the end of the call.
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] {
    return engine_->UserInfo().Locate("ID", Variant(1), {}) &&
           engine_->UserInfo().FieldByName("CallTo")->AsString() == "0175123";
  }));
}

}  // namespace

namespace {

// Scenarios that would wait seconds: the engine's deadlines run on a
// virtual clock that the test moves on.
// The manual clock whose sleeps also take their time: a wait that spins on
// the clock (a dial waiting for its confirmation) then leaves the exchange
// and the CAPI thread the real time it leaves them in the program. On the
// bare manual clock a loaded machine let the dial's 5 s pass in a few real
// milliseconds, before the confirmation was read.
class PacedManualClock final : public Clock {
public:
  explicit PacedManualClock(double now) : clock_(now) {}
  std::uint64_t TickMs() const override { return clock_.TickMs(); }
  double Now() const override { return clock_.Now(); }
  void SleepMs(std::uint32_t ms) override {
    clock_.Advance(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  }
  void Advance(std::uint64_t ms) { clock_.Advance(ms); }

private:
  ManualClock clock_;
};

class ClockedCall : public CallScenario {
protected:
  void SetUp() override {
    CallScenario::SetUp();
    clock_ = std::make_shared<PacedManualClock>(EncodeDateTime(2026, 12, 14, 12, 0, 0, 0));  // a Monday noon
    Clock::Install(clock_);
  }
  // Moves the clock on and lets the 500 ms checks see it.
  void Advance(std::uint64_t ms) {
    clock_->Advance(ms);
    cstest::WaitFor([] { return false; }, 700);
  }
  // The caller rings on the main number, is held for the callback and hangs up.
  void RingAndHangUp(const std::string& caller) {
    const std::string call = Ctl().Call(caller, "100");
    WaitEvent("alerting " + call);
    Ctl().Hangup(call);
  }
  std::size_t Count(const std::vector<std::uint8_t>& hay, const std::vector<std::uint8_t>& needle) {
    std::size_t n = 0;
    for (std::size_t at = Find(hay, needle); at != std::string::npos; at = Find(hay, needle, at + needle.size())) ++n;
    return n;
  }
  std::shared_ptr<PacedManualClock> clock_;
};

TEST_F(ClockedCall, DynamicCallbackAnswersACallerStillRingingAfterTenSeconds) {
  WriteSettings(kCallbackUser);
  Start();
  const std::string c1 = Ctl().Call("0171555", "100");
  WaitEvent("alerting " + c1);
  Advance(5000);
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsSetup);  // still ringing
  Advance(5500);
  WaitEvent("b3up " + c1);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
}

// The line takes the call only once the ring's answer is given; the
// deadline checks that run meanwhile find the caller's line taken, not free
// for a quick callback.
TEST_F(ClockedCall, DeadlineChecksWhileTheRingIsAnsweredLeaveTheCallerRinging) {
  WriteSettings(kCallbackUser);
  Start();
  TCapi20Handler& line = engine_->CapiVerbindung1();
  std::promise<void> answerGiven;
  std::shared_future<void> giveAnswer = answerGiven.get_future().share();
  std::atomic<bool> decided = false;
  line.OnRing = [ring = line.OnRing, giveAnswer, &decided](TCapi20Handler* sender, const TCallDaten& call) {
    const unsigned answer = ring(sender, call);
    decided = true;
    giveAnswer.wait();
    return answer;
  };
  const std::string c1 = Ctl().Call("0171555", "100");
  ASSERT_TRUE(Until([&] { return decided.load(); }));
  // The checks run while the answer is still being given (any message of
  // the engine wakes them so).
  engine_->Dialogue()->WakeTimer();
  Advance(0);
  answerGiven.set_value();
  WaitEvent("alerting " + c1);
  Advance(5000);
  EXPECT_EQ(line.GetCallState(), lsSetup);  // still ringing, not called back
  Advance(5500);
  WaitEvent("b3up " + c1);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  // Nothing was dialled since the ring (call names are not used again).
  const std::string log = sim::ExchangeFixture::Instance().Log();
  const std::size_t ring = log.find("EVENT incoming " + c1 + " ");
  ASSERT_NE(ring, std::string::npos) << log;
  EXPECT_EQ(log.find("EVENT outgoing", ring), std::string::npos) << "called back while ringing";
}

TEST_F(ClockedCall, StrictCallbackRejectsAtOnceAndCallsBackAfterTenSeconds) {
  WriteSettings(With(kCallbackUser, {{"INIT", "DYNAMIC_CALLBACK", "0"}}));
  Start();
  const std::string c1 = Ctl().Call("0171555", "100");
  WaitEvent("alerting " + c1);
  Advance(0);
  WaitEvent("disconnected " + c1);  // refused at the first check
  EXPECT_EQ(engine_->DialogState, dsAwaitCallback);
  Advance(10500);
  const std::string back = CallOf(WaitEvent("outgoing * * 0171555"));
  WaitEvent("b3up " + back);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
}

TEST_F(ClockedCall, UnansweredCallbackIsRetriedThreeTimes) {
  WriteSettings(kCallbackUser);
  Start();
  Ctl().NoAnswer("0171555", std::chrono::milliseconds(100));
  RingAndHangUp("0171555");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string back = CallOf(WaitEvent("outgoing * * 0171555"));
    WaitEvent("disconnected " + back);
    // The line thread arms the next attempt's deadline from the clock as it
    // handles the disconnect: the clock moves on only after that.
    ASSERT_TRUE(Until([&] { return engine_->CallbackDeadline != 0 || engine_->DialogState == dsIdle; }));
    Advance(5500);
  }
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
  Advance(5500);
  EXPECT_THROW(waiter_->Wait("outgoing * * 0171555", std::chrono::milliseconds(300)), sim::EExchangeError);
}

// A busy callee confirms the dial and clears at once: each attempt counts
// once, so three are made, each 5 s after the one before (quick callback
// only speeds up the first).
TEST_F(ClockedCall, BusyCallbackIsTriedThreeTimesFiveSecondsApart) {
  WriteSettings(kCallbackUser);
  Start();
  Ctl().Busy("0171555");
  RingAndHangUp("0171555");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    const std::string back = CallOf(WaitEvent("outgoing * * 0171555"));
    WaitEvent("disconnected " + back);
    if (attempt < 3) {
      ASSERT_TRUE(Until([&] { return engine_->CallbackDeadline != 0; }));
      Advance(4000);
      EXPECT_THROW(waiter_->Wait("outgoing * * 0171555", std::chrono::milliseconds(700)), sim::EExchangeError)
          << "the next attempt waits 5 s";
      Advance(1500);
    }
  }
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
  Advance(5500);
  EXPECT_THROW(waiter_->Wait("outgoing * * 0171555", std::chrono::milliseconds(300)), sim::EExchangeError);
}

// Every attempt rewrites the number chosen for the callback, not the one the
// attempt before dialled: with no country code and the city prefix 0 each
// attempt dials 0 and the identification, never 00 or 000.
TEST_F(ClockedCall, RepeatedCallbackDialsTheNumberRewrittenOnce) {
  WriteSettings({{"INIT", "PRIVATE_LOG", "0"},
                 {"INIT", "LOCALE_CITY", "0"},
                 {"CallBack1", "CallBack", "171555"},
                 {"CallBack1", "NAME", "Bea"}});
  Start();
  Ctl().Busy("0171555");
  RingAndHangUp("0171555");
  for (int attempt = 1; attempt <= 3; ++attempt) {
    SCOPED_TRACE(attempt);
    std::istringstream words(WaitEvent("outgoing * * *"));
    std::string ev, call, from, number;
    words >> ev >> call >> from >> number;
    EXPECT_EQ(number, "0171555");
    WaitEvent("disconnected " + call);
    if (attempt < 3) {
      ASSERT_TRUE(Until([&] { return engine_->CallbackDeadline != 0; }));
      Advance(5500);
    }
  }
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
  EXPECT_EQ(engine_->CallbackNumber, "0171555");
  EXPECT_EQ(dm_->LogData().Value(LogCallFrom).GetAsText(), "0171555");
}

TEST_F(ClockedCall, DigitIdleDeadlinesAndRepeatedAnnouncements) {
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}}));
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  const auto welcome = PromptBytes("WELCOME");
  Advance(1);  // the announcement is due once the clock has moved on
  ASSERT_TRUE(Until([&] { return Count(Heard(c1), welcome) == 1; }));
  Advance(20500);  // the menu is announced again
  ASSERT_TRUE(Until([&] { return Count(Heard(c1), welcome) == 2; }));
  // Direct dialling: five seconds after the last digit the number is dialled.
  Keys(c1, "0301");
  // Every digit handled before the clock moves: the deadline counts from the last.
  ASSERT_TRUE(Until([&] { return engine_->TargetNumber == "0301"; }));
  Advance(4000);
  EXPECT_EQ(engine_->DialogState, dsDirectDial);
  Advance(1500);
  const std::string c2 = CallOf(WaitEvent("outgoing * * 0301"));
  WaitEvent("b3up " + c2);
  Ctl().Hangup(c2);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  // A silent caller in the menu is hung up after 60 s.
  Advance(30000);
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsB3Connected);
  Advance(31000);
  WaitEvent("disconnected " + c1);
}

}  // namespace

namespace {

TEST_F(CallScenario, RecordingOverTheTelephoneWritesAWaveOfTheCapturedLength) {
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}}));
  Start();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  TCallDialogue& dialogue = *engine_->Dialogue();
  const std::string path = folder_ + "WAVE/recorded.wav";
  std::size_t captured = 0;
  dialogue.OnRecorded = [&](const std::vector<std::uint8_t>& alaw) {
    captured = alaw.size();
    std::vector<std::int16_t> pcm(alaw.size());
    IsdnALawToLinearBlock(alaw, pcm);
    TWave wave;
    wave.SetFormat(1, 8000, true);
    ASSERT_EQ(wave.OpenForWrite(path), wrOk);
    int bytes = 0;
    ASSERT_EQ(wave.WriteSamples(pcm.data(), static_cast<int>(pcm.size()), bytes), wrOk);
    wave.Close();
  };
  dialogue.RecordStart();
  ASSERT_EQ(engine_->DialogState, dsRecording);
  ASSERT_EQ(dialogue.RecordingState(), 1);
  std::vector<std::uint8_t> voice(4000);
  for (std::size_t i = 0; i < voice.size(); ++i) voice[i] = static_cast<std::uint8_t>(0x10 + (i * 37) % 200);
  Ctl().Send(c1, voice);
  ASSERT_TRUE(Until([&] { return Ctl().Queued(c1) == 0; }));
  cstest::WaitFor([] { return false; }, 200);
  dialogue.RecordStop();
  EXPECT_EQ(dialogue.RecordingState(), 0);
  ASSERT_GE(captured, voice.size());
  TWave check;
  ASSERT_EQ(check.OpenForRead(path), wrOk);
  EXPECT_EQ(check.SampleCount(), captured);
  // Stopping again without a capture changes nothing.
  captured = 0;
  dialogue.RecordStop();
  EXPECT_EQ(captured, 0u);
  // "*" leaves the recording state.
  Keys(c1, "*");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
}

}  // namespace

namespace {

// The least-cost router of the real plug-in program, started by the private
// session bus.
class RoutedCall : public CallScenario {
protected:
  static void SetUpTestSuite() {
    QProcess reg;
    reg.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/REGSERVER")});
    ASSERT_TRUE(reg.waitForFinished(cstest::Ms(20000)));
    ASSERT_EQ(reg.exitCode(), 0);
  }
  void SetUp() override {
    CallScenario::SetUp();
    std::filesystem::create_directories(folder_ + "DATA");
    cstest::WriteFile(folder_ + "DATA/SimpleRouter.tlk",
                      "Nummer:C:20:Sort:\r\nInformation:C:40::\r\nCallByCall:C:20::\r\nSperren:I:0::\r\n"
                      "PreisProMin:N:0::\r\nEinheitInSec:I:0::\r\n~\r\n"
                      "0049,Inland,01070,0,0.02,60,\r\n0190,Mehrwert,01099,1,1.5,10,\r\n");
    qDBusRegisterMetaType<QMap<QString, QString>>();
    QMap<QString, QString> env;
    env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), QString::fromStdString(folder_));
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    m << QVariant::fromValue(env);
    ASSERT_NE(QDBusConnection::sessionBus().call(m).type(), QDBusMessage::ErrorMessage);
  }
  void TearDown() override {
    CallScenario::TearDown();
    const QString router = QString::fromLatin1(kRouterProgId);
    auto* bus = QDBusConnection::sessionBus().interface();
    // The router may leave between the two questions: a pid of 0 would
    // signal the whole process group, the test runner with it.
    const uint pid = bus->isServiceRegistered(router).value() ? bus->servicePid(router).value() : 0;
    if (pid > 0) {
      testsupport::SignalProgram(pid, "tlkreport", SIGTERM);
      cstest::WaitFor([&] { return !bus->isServiceRegistered(router).value(); }, 5000);
    }
  }
};

TEST_F(RoutedCall, RouterDialStringIsDialledAndABlockedNumberIsNot) {
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}, {"INIT", "LCRPluggin", kRouterProgId}}));
  Start();
  ASSERT_TRUE(dm_->LcrPlugin().IsBound());
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  // Blocked: not dialled, "NOCONNECTION", back in the menu.
  Keys(c1, "01901#");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }, 15000));
  ASSERT_TRUE(Until([&] { return Find(Heard(c1), PromptBytes("NOCONNECTION")) != std::string::npos; }));
  EXPECT_EQ(sim::ExchangeFixture::Instance().Log().find("CONNECT_REQ"), std::string::npos);
  Keys(c1, "0049891234#");
  const std::string c2 = CallOf(WaitEvent("outgoing * * 010700049891234", 15000));
  WaitEvent("b3up " + c2);
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 1; }));
  const auto f = LogLines()[0];
  EXPECT_EQ(f[5], "010700049891234");
  EXPECT_EQ(f[16], "0.02");
  EXPECT_EQ(f[17], "60");
}

// The router started by the bus on a machine whose display is set but
// unreachable and whose bus knows no program folder: the activation file
// carries the registering program folder, and the router runs offscreen.
class RoutedCallWithoutDisplay : public RoutedCall {
protected:
  static void SetUpTestSuite() {}
  static void Register(const QString& programDir) {
    QProcess reg;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("TELVANTO_PROGRAM_DIR"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
    if (!programDir.isEmpty()) env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), programDir);
    reg.setProcessEnvironment(env);
    reg.start(QStringLiteral(TLKREPORT_PATH), {QStringLiteral("/REGSERVER")});
    ASSERT_TRUE(reg.waitForFinished(cstest::Ms(20000)));
    EXPECT_EQ(reg.exitStatus(), QProcess::NormalExit) << "no display must not abort the registration";
    ASSERT_EQ(reg.exitCode(), 0);
  }
  static void ActivationEnvironment(const QString& display, const QString& qpa, const QString& programDir) {
    QMap<QString, QString> env;
    env.insert(QStringLiteral("DISPLAY"), display);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), qpa);
    env.insert(QStringLiteral("TELVANTO_PROGRAM_DIR"), programDir);
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("UpdateActivationEnvironment"));
    m << QVariant::fromValue(env);
    ASSERT_NE(QDBusConnection::sessionBus().call(m).type(), QDBusMessage::ErrorMessage);
  }
  void SetUp() override {
    RoutedCall::SetUp();
    Register(QString::fromStdString(folder_));
    ActivationEnvironment(QStringLiteral(":97"), QString(), QString());
  }
  void TearDown() override {
    RoutedCall::TearDown();
    ActivationEnvironment(QString(), QStringLiteral("offscreen"), QString());
    Register(QString());
  }
};

TEST_F(RoutedCallWithoutDisplay, ActivatedRouterRoutesTheCall) {
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}, {"INIT", "LCRPluggin", kRouterProgId}}));
  Start();
  ASSERT_TRUE(dm_->LcrPlugin().IsBound()) << dm_->LcrPlugin().LastError();
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "0049891234#");
  const std::string c2 = CallOf(WaitEvent("outgoing * * 010700049891234", 15000));
  WaitEvent("b3up " + c2);
  Ctl().Hangup(c1);
  ASSERT_TRUE(Until([&] { return LogLines().size() == 1; }));
}

// A router that cannot be reached: the number goes out as keyed, and the
// error log says so.
TEST_F(RoutedCall, RouterThatFailsIsReportedInTheErrorLog) {
  WriteSettings(With(kCallThroughUser, {{"INIT", "PW_ALLWAYS", "0"}, {"INIT", "LCRPluggin", kRouterProgId}}));
  Start();
  ASSERT_TRUE(dm_->LcrPlugin().IsBound());
  // The router process goes away and the bus can no longer start it.
  const std::string service = automation::ServiceFilePath(kRouterProgId);
  const std::string saved = cstest::ReadFile(service);
  std::filesystem::remove(service);
  QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig")));
  auto* bus = QDBusConnection::sessionBus().interface();
  const QString router = QString::fromLatin1(kRouterProgId);
  ASSERT_TRUE(testsupport::SignalProgram(bus->servicePid(router).value(), "tlkreport", SIGKILL));
  cstest::WaitFor([&] { return !bus->isServiceRegistered(router).value(); }, 5000);
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Keys(c1, "0049891234#");
  const std::string c2 = CallOf(WaitEvent("outgoing * * 0049891234", 15000));
  cstest::WriteFile(service, saved);
  const std::string log = cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  EXPECT_NE(log.find("Router " + std::string(kRouterProgId)), std::string::npos) << log;
  Ctl().Hangup(c1);
}

}  // namespace

namespace {

// The extra number's direct call with the callback procedure: the held
// caller is refused, the destination is dialled, the caller is called back
// and the legs are bridged. The callback is placed 100 ms after the dial (at
// the next deadline check), whether or not the destination has answered:
// both orders are the procedure's, each tested with a margin.
class DirectCallWithCallback : public CallScenario {
protected:
  // The side that answers first keeps a margin of seconds over the other.
  void Run(bool targetFirst) {
    WriteSettings({{"INIT", "PRIVATE_LOG", "0"},
                   {"CallBack1", "CallBack", "0171555;0301777"},
                   {"CallBack1", "CB_MSN", "200"},
                   {"CallBack1", "CB_Mode", "2"},
                   {"CallBack1", "CB_Force", "1"}});
    Start();
    using std::chrono::milliseconds;
    Ctl().Answer("0301777", milliseconds(targetFirst ? 0 : 2500));
    Ctl().Answer("0171555", milliseconds(targetFirst ? 3000 : 0));
    const std::string c1 = Ctl().Call("0171555", "200");
    WaitEvent("disconnected " + c1);
    const std::string target = CallOf(WaitEvent("outgoing * * 0301777"));
    std::string back;
    if (targetFirst) {
      WaitEvent("b3up " + target);
      // Dialled 100 to 600 ms after the target: before or after its answer.
      auto callback = sim::ExchangeFixture::Instance().NewControl();
      back = CallOf(WaitEvent(*callback, "outgoing * * 0171555"));
      WaitEvent(*callback, "b3up " + back);
    } else {
      back = CallOf(WaitEvent("outgoing * * 0171555"));
      WaitEvent("b3up " + back);
      WaitEvent("b3up " + target);
    }
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
    if (targetFirst) {
      // The destination heard "CONNECT" while it waited and "BEEP" when the caller came.
      ASSERT_TRUE(Until([&] { return Find(Heard(target), PromptBytes("BEEP")) != std::string::npos; }));
      EXPECT_NE(Find(Heard(target), PromptBytes("CONNECT")), std::string::npos);
    } else {
      // The caller was there first: the destination is put through without
      // an announcement.
      EXPECT_EQ(Find(Heard(target), PromptBytes("CONNECT")), std::string::npos);
    }
    Ctl().Pattern(back);
    WaitEvent("pattern " + target + " " + back);
    Ctl().Pattern(back, false);
    Ctl().Hangup(target);
    WaitEvent("disconnected " + target);
    Ctl().Hangup(back);
    ASSERT_TRUE(Until([&] { return engine_->DialogState == dsIdle; }));
  }
};

TEST_F(DirectCallWithCallback, TargetAnswersBeforeTheCallerIsCalledBack) { Run(true); }

TEST_F(DirectCallWithCallback, CallerIsCalledBackBeforeTheTargetAnswers) { Run(false); }

}  // namespace

namespace {

TEST_F(RoutedCall, CallbackToABlockedNumberIsNotPlaced) {
  WriteSettings({{"INIT", "LCRPluggin", kRouterProgId}, {"CallBack1", "CallBack", "0190555"}});
  Start();
  ASSERT_TRUE(dm_->LcrPlugin().IsBound());
  const std::string c1 = Ctl().Call("0190555", "100");
  WaitEvent("alerting " + c1);
  Ctl().Hangup(c1);
  WaitEvent("disconnected " + c1);
  // The callback would come at once (quick callback); the router blocks it.
  cstest::WaitFor([] { return false; }, 1500);
  EXPECT_EQ(sim::ExchangeFixture::Instance().Log().find("CONNECT_REQ"), std::string::npos);
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsIdle);
  // The callback procedure ran (the open record is marked as a callback leg).
  EXPECT_EQ(dm_->LogData().Value(LogCallback).GetAsText(), "1");
}

}  // namespace

namespace {

// The extra number's direct call with the call-through procedure: the
// caller's call stays ringing while the destination is called; when the
// caller hangs up, the caller is called back and bridged.
TEST_F(CallScenario, DirectCallThroughProcedureCallsBackAfterTheCallerHangsUp) {
  WriteSettings({{"INIT", "PRIVATE_LOG", "0"},
                 {"CallBack1", "CallBack", "0171555;0301777"},
                 {"CallBack1", "CB_MSN", "200"},
                 {"CallBack1", "CB_Mode", "3"}});
  Start();
  const std::string c1 = Ctl().Call("0171555", "200");
  // The dial of the destination and the caller's alerting may come in either order.
  const std::string target = CallOf(WaitEvent("outgoing * * 0301777"));
  WaitEvent("b3up " + target);
  EXPECT_EQ(engine_->DialogState, dsCallThroughToTarget);
  EXPECT_EQ(engine_->CapiVerbindung1().GetCallState(), lsSetup);  // still ringing
  ASSERT_TRUE(Until([&] { return Find(Heard(target), PromptBytes("CONNECT")) != std::string::npos; }));
  Ctl().Hangup(c1);
  const std::string back = CallOf(WaitEvent("outgoing * * 0171555"));
  WaitEvent("b3up " + back);
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsConnected; }));
  Ctl().Pattern(target);
  WaitEvent("pattern " + back + " " + target);
  Ctl().Pattern(target, false);
  Ctl().Hangup(back);
  WaitEvent("disconnected " + target);
}

}  // namespace
