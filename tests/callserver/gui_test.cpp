// The windows on real widgets, offscreen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/gui_ui.h"
#include "callserver/icon_main.h"
#include "callserver/local_class.h"
#include "callserver/main_window.h"
#include "callserver/message_box.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver_environment.h"
#include "platform/text.h"
#include "sim/exchange_fixture.h"

namespace {

using namespace callserver;

// The box is shown with bkOK alone yet must return mrCancel when nobody presses the button. The
// modal call keeps the event loop running, which lets the 100 ms shot read the title before the
// box closes at 300 ms.
TEST(TimedMessageBox, TimesOutWithCancel) {
  // Through the GUI's services, as the call sites show it.
  TGuiUi gui;
  IUiServices* old = SetUi(&gui);
  QString shownTitle;  // read while the box is up: it is freed afterwards
  QTimer::singleShot(100, [&] {
    if (auto* box = qobject_cast<TfMessageBox*>(QApplication::activeModalWidget())) shownTitle = box->windowTitle();
  });
  QElapsedTimer t;
  t.start();
  const int result = ShowTimedMessage("Telvanto kann auf Ihrem PC nur einmal gestartet werden.\r\nZweite Zeile",
                                      "Telvanto Startup", bkOK, 300);
  const qint64 elapsed = t.elapsed();
  SetUi(old);
  EXPECT_EQ(result, mrCancel);
  EXPECT_GE(elapsed, 250);
  EXPECT_EQ(shownTitle, QStringLiteral("Telvanto Startup"));
}

// The caption string splits at semicolons into title, first and second button. The click at 50 ms
// comes long before the 5000 ms time-out, so the result must be that of Btn2, mrNo, and not the
// mrCancel of a time-out.
TEST(TimedMessageBox, ButtonPressBeatsTheTimeoutAndCaptionsApply) {
  auto box = CreateMessageBox("Frage?", "Titel;Weiter;Stopp", bkYes, 2, bkNo);
  EXPECT_EQ(box->windowTitle(), QStringLiteral("Titel"));
  EXPECT_EQ(box->Btn1()->text(), QStringLiteral("Weiter"));
  EXPECT_EQ(box->Btn2()->text(), QStringLiteral("Stopp"));
  EXPECT_TRUE(box->Btn2()->isDefault());
  box->SetTimeout(5000);
  QTimer::singleShot(50, box.get(), [&] { box->Btn2()->click(); });
  EXPECT_EQ(box->ShowMessageModal(), mrNo);
}

TEST(TimedMessageBox, LayoutRules) {
  // One field of captions keeps the kinds' captions; kind 0 hides Btn2.
  auto single = CreateMessageBox("kurz", "Nur Titel", bkOK, 1, bkCustom);
  EXPECT_EQ(single->Btn1()->text(), QStringLiteral("OK"));
  EXPECT_TRUE(single->Btn2()->isHidden());
  EXPECT_EQ(single->MemoMessage()->width(), single->MemoDesignWidth());
  // A long line of a multi-line text widens the memo to at most 140 %.
  auto wide = CreateMessageBox(std::string(400, 'W') + "\r\nzwei", "T", bkOK, 1, bkCustom);
  // 400 wide characters far exceed the design width, so this checks the cap and not the measured
  // text width.
  EXPECT_EQ(wide->MemoMessage()->width(), wide->MemoDesignWidth() * 140 / 100);
  // No time-out: the timer stays off.
  auto open = CreateMessageBox("x", "T", bkOK, 1, bkCustom);
  open->SetTimeout(-1);
  EXPECT_FALSE(open->Timer1()->isActive());
  open->SetTimeout(0);
  EXPECT_FALSE(open->Timer1()->isActive());
}

TEST(IconState, ImageIndexFollowsTheBits) {
  // Each row holds the bits passed to Set, the bits kept and the image. Bit 1 is the base: 6 and 2
  // lack it, so nothing is kept and the image is 0. With it, bit 2 adds one to the image and bit 4
  // adds two, so 7 gives 1 + 1 + 2 = 4.
  const std::vector<std::tuple<unsigned, unsigned, int>> cases = {
      {0, 0, 0}, {1, 1, 1}, {3, 3, 2}, {5, 5, 3}, {7, 7, 4}, {6, 0, 0}, {2, 0, 0}};
  for (const auto& [bits, stored, image] : cases) {
    TIconState s;
    s.Set(bits);
    EXPECT_EQ(s.IconBits, stored) << bits;
    EXPECT_EQ(s.CurrentImage, image) << bits;
  }
  TIconState s;
  s.Set(1);
  s.SetBits(4);
  EXPECT_EQ(s.CurrentImage, 3);
  // The state is 5 here; clearing 6 removes bit 4, passes over bit 2, which was not set, and
  // leaves 1.
  s.ClearBits(6);
  EXPECT_EQ(s.CurrentImage, 1);
}

class WindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    cstest::NewProgramFolder();
  }
  // Called by each test itself, because the command line differs. The globals come first, as the
  // switches are read from args; the own number is written and the settings object released before
  // the engine is built. The GUI is registered before the engine exists and attached to it
  // afterwards.
  void Start(std::vector<std::string> args) {
    InitProgramGlobals(args);
    auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
    {
      TTlkIniFile plain(local);
      TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
      sec.WriteString("INIT", "MSN", "4711");
      sec.UpdateFile();
    }
    local.reset();
    gui_ = std::make_unique<TGuiUi>();
    SetUi(gui_.get());
    dm_ = std::make_unique<TDMCallCenter>();
    engine_ = std::make_unique<TfMain>(*dm_);
    gui_->AttachEngine(*engine_);
  }
  // Runs against the order of Start: the GUI lets go of the engine before it is destroyed, the
  // engine goes before the dm_ it was built on, and SetUi(nullptr) drops the registered pointer
  // before the GUI is freed. gui_ is null if Start never got that far.
  void TearDown() override {
    if (gui_) gui_->DetachEngine();
    engine_.reset();
    dm_.reset();
    SetUi(nullptr);
    gui_.reset();
  }
  std::unique_ptr<TGuiUi> gui_;
  std::unique_ptr<TDMCallCenter> dm_;
  std::unique_ptr<TfMain> engine_;
};

TEST_F(WindowTest, LabelsFollowTheEngine) {
  Start({"telvanto"});
  TfMainWindow* w = gui_->Window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());  // shown without /H
  TDisplayState d;
  d.Caller = "0171555";
  d.Msn = "4711";
  d.Remote = "0891234xxx";
  d.Dtmf = "5 / 12";
  d.Handy = true;
  engine_->SetDisplay(d);
  EXPECT_EQ(w->LabelCaller()->text(), QStringLiteral("0171555"));
  EXPECT_EQ(w->LabelMSN()->text(), QStringLiteral("4711"));
  EXPECT_EQ(w->LabelRemote()->text(), QStringLiteral("0891234xxx"));
  EXPECT_EQ(w->LabelDTMF()->text(), QStringLiteral("5 / 12"));
  EXPECT_FALSE(w->findChild<QLabel*>(QStringLiteral("ImageHandy"))->isHidden());
  EXPECT_TRUE(w->findChild<QLabel*>(QStringLiteral("ImageRemote"))->isHidden());
  // The activation button is down while inactive; its hint tells the state.
  EXPECT_FALSE(engine_->Active());
  EXPECT_TRUE(w->BtnEnable()->isChecked());
  EXPECT_EQ(w->BtnEnable()->toolTip(), QStringLiteral("Telvanto ist inaktiv"));
  // A checked button means inactive, so this click unchecks it and activates the server.
  w->BtnEnable()->click();
  EXPECT_TRUE(engine_->Active());
  EXPECT_FALSE(w->BtnEnable()->isChecked());
  EXPECT_EQ(w->BtnEnable()->toolTip(), QString::fromUtf8("Telvanto läuft"));
  EXPECT_EQ(gui_->IconMain().CurrentImage(), 1);
  // Without plug-ins the plug-in menus are hidden.
  EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("MenReport"))->isVisible());
  EXPECT_FALSE(w->findChild<QAction*>(QStringLiteral("MenLCR"))->isVisible());
}

TEST_F(WindowTest, SlashHStartsHidden) {
  Start({"telvanto", "/help"});
  EXPECT_TRUE(StartHidden);
  ASSERT_NE(gui_->Window(), nullptr);
  EXPECT_FALSE(gui_->Window()->isVisible());
  // The tray menu's display command shows it.
  QAction* display = nullptr;
  for (QAction* a : gui_->IconMain().PopupMenTI()->actions())
    if (a->objectName() == QStringLiteral("MenTIDisplay")) display = a;
  ASSERT_NE(display, nullptr);
  display->trigger();
  EXPECT_TRUE(gui_->Window()->isVisible());
}

TEST(CommandLine, SwitchesByPrefixIgnoringCase) {
  // Each row gives the arguments, then the expected StartHidden and MultiInstance. The first
  // argument is the program name, so /H there has no effect, and -P lacks the slash. The row after
  // /p1 expects false again, so InitProgramGlobals must also clear switches left from an earlier
  // call.
  const std::vector<std::tuple<std::vector<std::string>, bool, bool>> cases = {
      {{"telvanto"}, false, false},         {{"telvanto", "/h"}, true, false},
      {{"telvanto", "/help"}, true, false}, {{"telvanto", "/p1"}, false, true},
      {{"telvanto", "-P"}, false, false},   {{"/H", "x"}, false, false},
      {{"telvanto", "/H", "/P"}, true, true}};
  for (const auto& [args, hidden, multi] : cases) {
    InitProgramGlobals(args);
    EXPECT_EQ(StartHidden, hidden) << args.back();
    EXPECT_EQ(MultiInstance, multi) << args.back();
  }
  // The last row leaves both global switches on; without this reset they would carry over into
  // whatever runs next in the process.
  InitProgramGlobals({"telvanto"});
}

}  // namespace
