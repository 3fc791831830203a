// The settings dialog on real widgets, offscreen, over the real settings
// file; the first start end to end with the engine on the simulated exchange.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <future>
#include <map>
#include <tuple>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/gui_ui.h"
#include "callserver/local_class.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/tf_password.h"
#include "callserver/tf_setup.h"
#include "callserver_environment.h"
#include "controls/combo_box.h"
#include "controls/db_check_box.h"
#include "controls/db_edit.h"
#include "platform/data/field.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "settings_writer.h"
#include "sim/exchange_fixture.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;
using KeyMap = std::map<std::string, std::string>;  // "section/key" -> value


// One recorded message; the four integers passed along with it are not kept.
struct Shown {
  std::string text, captions;
};

// Stands in for the real UI so that a timed message is recorded and answered with OK at once. The
// test goes on without a message box that somebody has to close, and can check afterwards what was
// shown.
class RecordingUi : public TGuiUi {
public:
  int ShowTimedMessage(const std::string& text, const std::string& captions, int, int, int, int) override {
    timed.push_back({text, captions});
    return mrOk;
  }
  std::vector<Shown> timed;
};

// Reads the settings file anew through objects of its own, so it shows what has reached the file
// and not what the engine or the dialog still holds. The result is a plain map, which lets a test
// compare two states of the whole file with ==.
KeyMap DecodedSettings() {
  auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
  TTlkIniFile plain(local);
  TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
  KeyMap map;
  for (const std::string& section : sec.ReadSections())
    for (const std::string& key : sec.ReadSection(section)) map[section + "/" + key] = sec.ReadString(section, key, "");
  return map;
}

// Types as a user would: focus, select all, delete, then the keys one by one. The events are
// processed after setFocus so that the control has dealt with the focus change before the first
// key arrives. The function leaves the focus in the control, so a test that wants the value taken
// over has to move the focus or press OK.
void TypeInto(TdcDBEdit* edit, const QString& text) {
  QWidget* s = edit->Surface();
  s->setFocus();
  QApplication::processEvents();
  QTest::keyClick(s, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(s, Qt::Key_Delete);
  QTest::keyClicks(s, text);
}

class SetupTest : public ::testing::Test {
protected:
  // Starts no engine, so that a test can write its settings file first. The UI is set here already
  // because starting the engine may open dialogs and show messages.
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto", "/h"});
    gui_ = std::make_unique<RecordingUi>();
    SetUi(gui_.get());
  }
  // The engine goes first, while the UI it is attached to still exists; the global UI pointer is
  // cleared before its object is deleted.
  void TearDown() override {
    StopEngine();
    SetUi(nullptr);
    gui_.reset();
  }
  // The engine keeps to the data module it is given, so the module is made first. Dialogs of a
  // first start have been opened and closed by the time this returns.
  void StartEngine() {
    dm_ = std::make_unique<TDMCallCenter>();
    engine_ = std::make_unique<TfMain>(*dm_);
    gui_->AttachEngine(*engine_);
  }
  // Takes things down in the reverse order of StartEngine. It may be called with no engine
  // running, as the first round of ValuesACallWroteMeanwhileSurvive does; resetting an empty
  // pointer does nothing.
  void StopEngine() {
    if (gui_) gui_->DetachEngine();
    engine_.reset();
    dm_.reset();
  }
  // The data module after the engine's start-up (which knows the file's key).
  TDMCallCenter& Dm() {
    // Starts the engine on the first call only, so the settings a test wants the engine to find
    // must be written before that.
    if (!dm_) StartEngine();
    return *dm_;
  }
  // Waits while keeping the Qt event loop running, since what is waited for may depend on timers
  // and events of this thread. The condition is tested first, so one that already holds costs no
  // time; false means that it did not come true within ms milliseconds.
  bool Until(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
      if (t.elapsed() > ms) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }
  // Wait blocks its caller, so it runs on a second thread while this one keeps processing the
  // events the engine needs to answer the call. The captured references stay valid because the
  // function does not return before the result is there.
  std::string WaitEvent(sim::ControlClient& c, const std::string& event) {
    auto result = std::async(std::launch::async, [&] { return c.Wait(event, std::chrono::seconds(10)); });
    while (result.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
  }

  // Tests append file names straight to this path, as in folder_ + "DATA/Routing.tlk".
  std::string folder_;
  // The order of these members matters: they are destroyed from the last to the first, so the
  // engine goes before the data module it refers to, and both before the UI.
  std::unique_ptr<RecordingUi> gui_;
  std::unique_ptr<TDMCallCenter> dm_;
  std::unique_ptr<TfMain> engine_;
};

TEST(SetupConversions, ClockTexts) {
  // Zero is shown as an empty text, and minutes are not carried into hours: 3600 seconds give
  // "60:00".
  const std::vector<std::tuple<int, std::string>> shown = {{0, ""}, {90, "1:30"}, {125, "2:05"}, {59, "0:59"}, {3600, "60:00"}};
  for (const auto& [seconds, text] : shown) EXPECT_EQ(SecondsToClockText(seconds), text) << seconds;
  // The way back is more lenient than the display. A number without a colon means minutes (5 gives
  // 300), one digit after the colon means seconds (2:5 gives 2 * 60 + 5 = 125), and a part that is
  // not a number counts as 0.
  const std::vector<std::tuple<std::string, int>> typed = {{"2:5", 125}, {"5", 300}, {"", 0}, {"x:30", 30}, {"1:xx", 60}, {"1:30", 90}};
  for (const auto& [text, seconds] : typed) EXPECT_EQ(ClockTextToSeconds(text), seconds) << text;
}

// The first start: message, factory PIN, settings typed, the line armed on
// the exchange, a call from the new user answered, no first start again.
TEST_F(SetupTest, FirstStartEndToEnd) {
  // A control client of its own listens for the events, while the shared one places the call and
  // hangs up.
  auto waiter = sim::ExchangeFixture::Instance().NewControl();
  int dialogs = 0;
  // Runs for each dialog that opens, here first the password and then the setup. The work is put
  // off by a zero timer so that it runs from the dialog's own event loop; with d as the context,
  // the timer is dropped if the dialog is gone before it fires.
  gui_->OnDialogOpen = [&](QDialog* d) {
    ++dialogs;
    QTimer::singleShot(0, d, [this, d] {
      if (auto* pw = qobject_cast<TfPassword*>(d)) {
        pw->EditPW()->setFocus();
        QTest::keyClicks(pw->EditPW(), QStringLiteral("4826"));
        pw->BtOk()->click();
        return;
      }
      auto* setup = qobject_cast<TfSetup*>(d);
      ASSERT_NE(setup, nullptr);
      TypeInto(setup->Control<TdcDBEdit>("EditMSN1"), QStringLiteral("100"));
      setup->Control<QCheckBox>("CBActivate")->click();
      // A control on a hidden page cannot take the focus, so the page with the users has to be in
      // front before anything is typed into it.
      setup->PageControl()->setCurrentIndex(2);
      TypeInto(setup->Control<TdcDBEdit>("EditCallBack"), QStringLiteral("0171555"));
      TypeInto(setup->Control<TdcDBEdit>("EditName"), QStringLiteral("Anna"));
      auto* callback = setup->Control<TDBCheckBox>("EditCallthrough");
      EXPECT_TRUE(callback->isChecked());  // CallThrough 0 reads as callback on
      // A mouse click near the left edge, at half the height, hits the box itself. The box shows
      // the opposite of CallThrough, so unchecking it is what stores the 1 checked below.
      QTest::mouseClick(callback, Qt::LeftButton, {}, QPoint(8, callback->height() / 2));
      EXPECT_FALSE(callback->isChecked());
      setup->findChild<QPushButton*>(QStringLiteral("btOk"))->click();
      // If OK was refused, the dialog is closed by hand; otherwise its event loop would keep
      // StartEngine from returning and the test would hang instead of failing.
      if (setup->isVisible()) {
        ADD_FAILURE() << "setup stayed open";
        setup->reject();
      }
    });
  };
  StartEngine();
  EXPECT_EQ(dialogs, 2);
  ASSERT_FALSE(gui_->timed.empty());
  EXPECT_EQ(gui_->timed[0].captions, "Voreingestelltes Passwort");
  for (const Shown& s : gui_->timed) EXPECT_EQ(s.text.find("MSN"), std::string::npos) << s.text;
  EXPECT_EQ(engine_->Msn, "100");
  EXPECT_TRUE(Until([&] { return engine_->Active(); }));
  // LISTEN_REQ is the CAPI message with which an application asks for incoming calls, so the line
  // was really armed on the exchange.
  EXPECT_NE(sim::ExchangeFixture::Instance().Log().find("LISTEN_REQ"), std::string::npos);
  const KeyMap keys = DecodedSettings();
  EXPECT_EQ(keys.at("INIT/MSN"), "100");
  EXPECT_EQ(keys.at("INIT/ACTIVATE_ON_START"), "1");
  EXPECT_EQ(keys.at("CallBack1/CallBack"), "0171555");
  EXPECT_EQ(keys.at("CallBack1/NAME"), "Anna");
  EXPECT_EQ(keys.at("CallBack1/CallThrough"), "1");
  EXPECT_EQ(keys.at("INIT/PASSWORD"), "4826");
  // The new user's call is answered.
  const std::string call = sim::ExchangeFixture::Instance().Control().Call("0171555", "100");
  // The comparison with the empty text tells an event that came from one that did not.
  EXPECT_NE(WaitEvent(*waiter, "connected " + call), "");
  sim::ExchangeFixture::Instance().Control().Hangup(call);
  // A restart: no first-start message, no setup.
  StopEngine();
  // The dialog handler is still installed, so a setup that opened again would be counted here.
  gui_->timed.clear();
  dialogs = 0;
  StartEngine();
  EXPECT_EQ(dialogs, 0);
  EXPECT_TRUE(gui_->timed.empty());
  EXPECT_TRUE(Until([&] { return engine_->Active(); }));
}

// A fixture file with every key the dialog edits.
cstest::SettingList FullFixture() {
  // Several values differ from the defaults seen in PrivateLogDefaultsToTheEnginesOn, such as
  // adapter 2 instead of 1, buffer 1 instead of 2 and "#*" instead of "**". A dialog that wrote
  // its defaults over them would be noticed.
  return {{"INIT", "MSN", "4711"},          {"INIT", "PW_ALLWAYS", "0"},       {"INIT", "ACTIVATE_ON_START", "1"},
          {"INIT", "BETRIEB_ANLAGE", "1"},  {"INIT", "AMT_NR", "0"},           {"INIT", "CAPI_DTMF", "1"},
          {"INIT", "QUICK_CALLBACK", "0"},  {"INIT", "BUFFER_SIZE", "1"},      {"INIT", "DYNAMIC_CALLBACK", "0"},
          {"INIT", "DISCONNECT", "#*"},     {"INIT", "ADAPTER1", "2"},         {"INIT", "CROSS1", "2"},
          {"INIT", "PRIVATE_LOG", "1"},     {"INIT", "RESET_CAPI", "0"},       {"INIT", "BusyOnCallback", "1"},
          {"INIT", "LCRPluggin", ""},       {"INIT", "ReportPluggin", ""},     {"INIT", "LOCALE_COUNTRY", "0049"},
          {"INIT", "LOCALE_CITY", "0"},     {"INIT", "PASSWORD", "1234"},
          {"CallBack1", "CallBack", "0171;0301"}, {"CallBack1", "USE_MSN", "4711"}, {"CallBack1", "NAME", "Anna"},
          {"CallBack1", "TAGE", "Mo;Di"},   {"CallBack1", "VON", "18:00"},     {"CallBack1", "BIS", "07:30"},
          {"CallBack1", "LIMIT", "600"},    {"CallBack1", "USED", "90"},       {"CallBack1", "SUMME", "1200"},
          {"CallBack1", "CallThrough", "0"}, {"CallBack1", "CB_MSN", "4712"},  {"CallBack1", "CB_Mode", "2"},
          {"CallBack1", "CB_Force", "0"},   {"CallBack1", "CB_USE_MSN", "4713"}};
}

TEST_F(SetupTest, UntouchedOkKeepsTheKeyMap) {
  cstest::WriteScrambledSettings(FullFixture());
  // Times as the settings file itself writes them.
  {
    // The maps are compared as text further down. Reading and rewriting both times here gives them
    // the form WriteTime uses, so that a mere change of notation does not count as a changed
    // value.
    auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    TTlkIniFile plain(local);
    TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
    sec.WriteTime("CallBack1", "VON", sec.ReadTime("CallBack1", "VON", 0));
    sec.WriteTime("CallBack1", "BIS", sec.ReadTime("CallBack1", "BIS", 0));
    sec.UpdateFile();
  }
  // The engine is started before the first reading, so that whatever its start writes is part of
  // the state compared against.
  Dm();
  const KeyMap before = DecodedSettings();
  {
    TfSetup setup(Dm());
    setup.show();
    // The stored "0171;0301" is split at the semicolon: the first number is the one called back,
    // the second goes to its own field. LIMIT and USED are seconds in the file and clock texts
    // here, so 600 shows as 10:00 and 90 as 1:30.
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditCallBack")->Text(), "0171");
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditCallTo")->Text(), "0301");
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditLimit")->Text(), "10:00");
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditUsed")->Text(), "1:30");
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditVon")->Text(), "18:00");
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditID")->Text(), "#1");
    EXPECT_EQ(setup.Control<TdcDBComboBox>("CBBuffer")->ItemIndex(), 1);
    EXPECT_TRUE(setup.Control<TdcDBEdit>("EditAmt")->isEnabled());
    EXPECT_TRUE(setup.PageControl()->findChild<QWidget*>(QStringLiteral("TSPro"))->isHidden());
    setup.findChild<QPushButton*>(QStringLiteral("btOk"))->click();
    EXPECT_EQ(setup.result(), QDialog::Accepted);
  }
  const KeyMap after = DecodedSettings();
  // Every key keeps its value but the split CallBack; CallTo is filled in;
  // the other users' sections are written with their defaults.
  for (const auto& [key, value] : before) {
    if (key == "CallBack1/CallBack") continue;
    ASSERT_TRUE(after.count(key)) << key;
    EXPECT_EQ(after.at(key), value) << key;
  }
  EXPECT_EQ(after.at("CallBack1/CallBack"), "0171");
  EXPECT_EQ(after.at("CallBack1/CallTo"), "0301");
  for (const auto& [key, value] : after)
    if (!before.count(key) && key != "CallBack1/CallTo") {
      // New keys may turn up only in the sections of other users. The slash in "CallBack1/"
      // matters: without it CallBack10 would be taken for the first user.
      EXPECT_TRUE(key.rfind("CallBack", 0) == 0 && key.rfind("CallBack1/", 0) != 0) << key;
    }
}

TEST_F(SetupTest, PrivateLogDefaultsToTheEnginesOn) {
  // With only the MSN in the file, the values checked next are the dialog's defaults. The prefix
  // field is disabled because the exchange operation is not switched on.
  cstest::WriteScrambledSettings({{"INIT", "MSN", "4711"}});
  TfSetup setup(Dm());
  EXPECT_TRUE(setup.Control<QCheckBox>("CBPrivateLog")->isChecked());
  EXPECT_TRUE(setup.Control<QCheckBox>("CBPassWord")->isChecked());
  EXPECT_EQ(setup.Control<TdcDBEdit>("EditDisconnect")->Text(), "**");
  EXPECT_EQ(setup.Control<TdcDBEdit>("EditAdapter")->Text(), "1");
  EXPECT_EQ(setup.Control<TdcDBComboBox>("CBBuffer")->ItemIndex(), 2);
  EXPECT_FALSE(setup.Control<TdcDBEdit>("EditAmt")->isEnabled());
  setup.btOkClick();
  const KeyMap keys = DecodedSettings();
  EXPECT_EQ(keys.at("INIT/PRIVATE_LOG"), "1");
  // Without /P the adapter is also the outgoing adapter.
  EXPECT_EQ(keys.at("INIT/ADAPTER1"), "1");
  EXPECT_EQ(keys.at("INIT/CROSS1"), "1");
  // The key must be there though its value is empty, since at() throws for a key that is missing.
  EXPECT_EQ(keys.at("INIT/LCRPluggin"), "");
}

// USED, SUMME and CallTo written by a call while the dialog is open survive
// an OK that did not touch them; a value the user typed wins.
TEST_F(SetupTest, ValuesACallWroteMeanwhileSurvive) {
  struct Case {
    bool userResetsUsed;
    std::string usedAfter, summeAfter;
  };
  for (const Case& c : {Case{false, "150", "1260"}, Case{true, "0", "1260"}}) {
    SCOPED_TRACE(c.userResetsUsed);
    // Each round needs a fresh engine on a fresh file; Dm() below starts it after the file has
    // been written.
    StopEngine();
    cstest::WriteScrambledSettings(FullFixture());
    // The dialog loads USED 90 and SUMME 1200 here, before the call changes the file to 150 and
    // 1260. If it wrote back all it had loaded, the minute just booked would be lost. In the
    // second round only USED is typed over, so 0 wins there while SUMME still has to be 1260.
    TfSetup setup(Dm());
    setup.show();
    // A call ends meanwhile and books its minutes as the engine does.
    engine_->SettingsFile().WriteInteger("CallBack1", "USED", 150);
    engine_->SettingsFile().WriteInteger("CallBack1", "SUMME", 1260);
    engine_->SettingsFile().UpdateFile();
    if (c.userResetsUsed) {
      setup.PageControl()->setCurrentIndex(2);
      TypeInto(setup.Control<TdcDBEdit>("EditUsed"), QStringLiteral("0"));
    }
    setup.btOkClick();
    const KeyMap keys = DecodedSettings();
    EXPECT_EQ(keys.at("CallBack1/USED"), c.usedAfter);
    EXPECT_EQ(keys.at("CallBack1/SUMME"), c.summeAfter);
  }
}

TEST_F(SetupTest, TypedClockTextAndEnablingRules) {
  cstest::WriteScrambledSettings(FullFixture());
  TfSetup setup(Dm());
  setup.show();
  setup.PageControl()->setCurrentIndex(2);
  auto* limit = setup.Control<TdcDBEdit>("EditLimit");
  TypeInto(limit, QStringLiteral("2:5"));
  // The typed text is taken over when the focus leaves the field: 2:5 becomes 125 seconds and is
  // shown again as 2:05.
  setup.Control<TdcDBEdit>("EditName")->Surface()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(setup.UserInfo().FieldByName("Limit")->AsInteger(), 125);
  EXPECT_EQ(limit->Text(), "2:05");
  // CallThrough, CB_Mode, CB_Force -> Tage/Von/Bis enabled, callback MSN enabled
  const std::vector<std::tuple<int, int, int, bool, bool>> rules = {
      {1, 0, 0, false, false}, {1, 2, 0, true, true}, {1, 2, 1, false, true}, {0, 0, 0, true, true},
      {0, 0, 1, false, true},  {1, 1, 0, false, true}, {1, 3, 0, false, false}};
  TtxtDataset& users = setup.UserInfo();
  // The rows follow two rules. The callback MSN is enabled if CallThrough is 0 or CB_Mode is 1 or
  // 2. Days and times are enabled if CB_Force is 0 and either CallThrough is 0 or CB_Mode is 2; so
  // 1/2/0 enables both groups, and 1/2/1 leaves only the MSN.
  for (const auto& [through, mode, force, days, msn] : rules) {
    SCOPED_TRACE(std::to_string(through) + "/" + std::to_string(mode) + "/" + std::to_string(force));
    // Nothing is posted: the controls have to follow the field changes while the record is still
    // being edited, and the Cancel after the loop drops the values.
    users.Edit();
    users.FieldByName("CallThrough")->SetText(std::to_string(through));
    users.FieldByName("CB_Force")->SetText(std::to_string(force));
    users.FieldByName("CB_Mode")->SetText(std::to_string(mode));
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditTage")->isEnabled(), days);
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditVon")->isEnabled(), days);
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditBis")->isEnabled(), days);
    EXPECT_EQ(setup.Control<TdcDBEdit>("EditCB_USE_MSN")->isEnabled(), msn);
    EXPECT_EQ(setup.Control<TDBCheckBox>("EditCallthrough")->isChecked(), through == 0);
  }
  users.Cancel();
  // Unchecking the exchange operation empties and disables the prefix.
  setup.PageControl()->setCurrentIndex(0);
  setup.Control<QCheckBox>("CBAnlage")->click();
  EXPECT_FALSE(setup.Control<TdcDBEdit>("EditAmt")->isEnabled());
  EXPECT_EQ(setup.Control<TdcDBEdit>("EditAmt")->Text(), "");
  // A hint shows in the status bar when its control takes the focus.
  setup.Control<TdcDBEdit>("EditMSN1")->Surface()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(setup.StatusBar()->currentMessage(),
            QString::fromUtf8("Hier geben Sie die Telefonnummer ein auf die Telvanto reagieren soll (Ohne Vorwahl)"));
  // Pictures of the pages are saved only if the variable names a folder, as setup0.png, setup1.png
  // and so on; no check depends on them.
  if (const char* dir = std::getenv("TELVANTO_SHOTS_DIR")) {
    for (int i = 0; i < setup.PageControl()->count(); ++i) {
      setup.PageControl()->setCurrentIndex(i);
      QApplication::processEvents();
      setup.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/setup%1.png").arg(i));
    }
  }
}

// The plug-in lists come from the registry; a stored plug-in that is no
// longer registered shows no selection and is written back empty.
TEST_F(SetupTest, PluginCombosListTheRegisteredPlugins) {
  const std::string reg = folder_ + "registry";
  std::filesystem::create_directories(reg);
  setenv("TELVANTO_REGISTRY_DIR", reg.c_str(), 1);
  // Clears the variable on every way out, also when an ASSERT leaves the test early, so that later
  // tests do not see this registry.
  struct Restore {
    ~Restore() { unsetenv("TELVANTO_REGISTRY_DIR"); }
  } restore;
  {
    platform::TRegistry r(platform::TRegRoot::LocalMachine);
    // The names of the values under this key are what the combo box lists; their content "1" is
    // not shown. The second argument creates the key, which a new folder does not have yet.
    ASSERT_TRUE(r.OpenKey("\\SOFTWARE\\Telvanto\\LCRPluggin", true));
    r.WriteString("TlkReport.LCR", "1");
    r.WriteString("Other.LCR", "1");
  }
  cstest::WriteScrambledSettings({{"INIT", "MSN", "4711"}});
  Dm();
  // The names are stored before the dialog is made, because its constructor is what reads them
  // into the combo boxes.
  engine_->SettingsFile().WriteString("INIT", "LCRPluggin", "Other.LCR");
  engine_->SettingsFile().WriteString("INIT", "ReportPluggin", "Gone.Report");
  engine_->SettingsFile().UpdateFile();
  TfSetup setup(*dm_);
  auto* lcr = setup.Control<TdcDBComboBox>("CBLCRPluggin");
  auto* report = setup.Control<TdcDBComboBox>("CBReportPluggin");
  std::vector<std::string> items = lcr->Items();
  // Sorted because the order in which the registry returns the names is not part of what is
  // tested.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<std::string>{"Other.LCR", "TlkReport.LCR"}));
  // Stops the test here if nothing is selected: -1 cast to size_t would be an index far beyond the
  // list.
  ASSERT_GE(lcr->ItemIndex(), 0);
  EXPECT_EQ(lcr->Items()[static_cast<std::size_t>(lcr->ItemIndex())], "Other.LCR");
  EXPECT_TRUE(report->Items().empty());
  EXPECT_EQ(report->ItemIndex(), -1);
  setup.btOkClick();
  const KeyMap keys = DecodedSettings();
  EXPECT_EQ(keys.at("INIT/LCRPluggin"), "Other.LCR");
  EXPECT_EQ(keys.at("INIT/ReportPluggin"), "");
}

// With /P the routing table is edited in place: Cancel throws the edits
// away, OK saves them; either way the table is read-only again.
TEST_F(SetupTest, RoutingEditsAreDroppedOnCancelAndSavedOnOk) {
  cstest::WriteScrambledSettings({{"INIT", "MSN", "4711"}});
  Dm();
  // Set by hand instead of by /P, and only after the engine has started. It is a global, so
  // Restore puts it back for the tests that follow.
  MultiInstance = true;
  struct Restore {
    ~Restore() { MultiInstance = false; }
  } restore;
  // One line for each column, a line with ~, then the records. The single record reads adapter 2,
  // outside number 4711, inside number 21.
  cstest::WriteFile(folder_ + "DATA/Routing.tlk",
                    "Adapter:I:0::\r\nMSN_extern:I:0::\r\nMSN_intern:I:0::\r\n~\r\n2,4711,21,\r\n");
  TtxtDataset& routing = dm_->Routing();
  routing.Open();
  const int before = routing.RecordCount();
  // Cancel comes first: its round must leave the one record there was, and only the OK round may
  // make it two.
  for (bool ok : {false, true}) {
    SCOPED_TRACE(ok);
    {
      TfSetup setup(*dm_);
      EXPECT_FALSE(routing.ReadOnly());
      EXPECT_EQ(setup.PageControl()->count(), 4);
      EXPECT_EQ(setup.InstanceInfo().RecordCount(), dm_->InstanceCount());
      routing.Append();
      routing.FieldByName("Adapter")->SetAsInteger(1);
      routing.FieldByName("MSN_extern")->SetAsInteger(4711);
      routing.FieldByName("MSN_intern")->SetAsInteger(11);
      // The record is posted into the table before the dialog is closed, so Cancel has to undo a
      // finished change and not just an open edit.
      routing.Post();
      if (ok)
        setup.findChild<QPushButton*>(QStringLiteral("btOk"))->click();
      else
        setup.reject();
    }
    EXPECT_TRUE(routing.ReadOnly());
    // Opening the table again counts the records that were saved, not those left in memory.
    routing.Close();
    routing.Open();
    EXPECT_EQ(routing.RecordCount(), ok ? before + 1 : before);
  }
  const KeyMap keys = DecodedSettings();
  EXPECT_EQ(keys.at("INIT/MSN1"), "4711");
  EXPECT_EQ(keys.at("INIT/ACTIVE1"), "1");
}

// A time that does not exist is the user's typing mistake: a message, the
// dialog stays, nothing is written, no call is dropped, no error-log record.
TEST_F(SetupTest, BadValueShowsAMessageAndKeepsTheFile) {
  // The second write changes the MSN alone; the other keys stay, among them the password 1234 that
  // is typed below.
  cstest::WriteScrambledSettings(FullFixture());
  cstest::WriteScrambledSettings({{"INIT", "MSN", "100"}});
  StartEngine();
  gui_->timed.clear();
  const KeyMap before = DecodedSettings();
  bool stayedOpen = false;
  gui_->OnDialogOpen = [&](QDialog* d) {
    // The dialog pointer is captured by value because the handler's parameter no longer exists
    // when the timer fires. The other references are good, as RunSetup does not return before the
    // dialog is closed.
    QTimer::singleShot(0, d, [&, d] {
      if (auto* pw = qobject_cast<TfPassword*>(d)) {
        pw->EditPW()->setFocus();
        QTest::keyClicks(pw->EditPW(), QStringLiteral("1234"));
        pw->BtOk()->click();
        return;
      }
      auto* setup = qobject_cast<TfSetup*>(d);
      setup->PageControl()->setCurrentIndex(2);
      TypeInto(setup->Control<TdcDBEdit>("EditVon"), QStringLiteral("24:30"));
      setup->findChild<QPushButton*>(QStringLiteral("btOk"))->click();
      QApplication::processEvents();
      // Noted before reject, which closes the dialog in any case and makes RunSetup return false.
      stayedOpen = setup->isVisible();
      setup->reject();
    });
  };
  EXPECT_FALSE(gui_->RunSetup());
  EXPECT_TRUE(stayedOpen);
  ASSERT_FALSE(gui_->timed.empty());
  EXPECT_NE(gui_->timed.back().text.find("24:30"), std::string::npos) << gui_->timed.back().text;
  EXPECT_EQ(DecodedSettings(), before);
  // Reopened so that the loop below also sees records written since the log was last read.
  dm_->ErrorLog().Close();
  dm_->ErrorLog().Open();
  EXPECT_TRUE(engine_->Active());  // nothing was hung up
  for (dm_->ErrorLog().First(); !dm_->ErrorLog().Eof(); dm_->ErrorLog().Next())
    EXPECT_EQ(dm_->ErrorLog().Fields()[2]->AsString().find("Uhrzeit"), std::string::npos);
}

}  // namespace
