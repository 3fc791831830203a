// The GUI platform layer: beep counter, message-box and input hooks, the
// event guard with "focus stays", the virtual-key table, and work handed
// to the GUI thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/exception.h"
#include "platform/gui/beep.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/event_guard.h"
#include "platform/gui/help_file.h"
#include "platform/gui/keys.h"
#include "platform/gui/rich_dialogs.h"
#include "platform/gui/run_on_gui_thread.h"
#include "platform/text.h"
#include "qt_test_app.h"

namespace {

// Drives the Qt layer without a user: message boxes, input queries, beeps and help requests are
// answered by lambdas that record what they were given. The hooks outlive a single call and often
// capture locals of a test, so a test puts the former hook back, by a scoped object or by hand,
// before those locals go. The thread tests turn on whether the GUI thread pumps events: pumping
// lets handed-over work run, while a plain join holds it back. The font dialog is the real one,
// steered by a timer that fires inside its modal loop.
testsupport::QtAppEnvironment& g_environment = testsupport::AddQtAppEnvironment("test_platform_gui");

QApplication& App() { return g_environment.App(); }

// Swaps the exception hook for the length of a scope. The constructor keeps the hook it displaced
// and the destructor puts it back, so an ASSERT that leaves the test early restores it too.
class HookGuard {
public:
  explicit HookGuard(ExceptionHook h) : old_(SetApplicationExceptionHook(std::move(h))) {}
  ~HookGuard() { SetApplicationExceptionHook(std::move(old_)); }

private:
  ExceptionHook old_;
};

TEST(GuiBeep, CountsEveryBeepAndCallsTheHook) {
  App();
  gui::ResetMessageBeepCount();
  std::vector<unsigned> heard;
  auto old = gui::SetMessageBeepHook([&](unsigned t) { heard.push_back(t); });
  gui::MessageBeep();
  gui::MessageBeep(0x30);
  // Put back before the checks, because the test's own hook refers to the local vector.
  gui::SetMessageBeepHook(old);
  EXPECT_EQ(gui::MessageBeepCount(), 2);
  // A beep without an argument reaches the hook as type 0.
  EXPECT_EQ(heard, (std::vector<unsigned>{0, 0x30}));
  gui::ResetMessageBeepCount();
  EXPECT_EQ(gui::MessageBeepCount(), 0);
}

TEST(GuiDialogs, MessageBoxHookGetsTextAndGivesTheAnswer) {
  App();
  gui::MessageBoxRequest seen;
  gui::ScopedMessageBoxHook hook([&](const gui::MessageBoxRequest& r) {
    // Copied, since the reference need not stay valid once the hook has returned.
    seen = r;
    return gui::IDNO;
  });
  // The hook's return value becomes the answer of the box.
  EXPECT_EQ(gui::MessageBox("Ist \xE4 ok?", "Frage", gui::MB_YESNO | gui::MB_ICONQUESTION), gui::IDNO);
  EXPECT_EQ(seen.text.Cp1252(), "Ist \xE4 ok?");
  EXPECT_EQ(seen.caption, "Frage");
  EXPECT_EQ(seen.flags, unsigned(gui::MB_YESNO | gui::MB_ICONQUESTION));
}

TEST(GuiDialogs, InputQueryKeepsTheValueOnCancel) {
  App();
  std::string prompt;
  bool answerOk = false;
  gui::ScopedInputQueryHook hook([&](const gui::InputQueryRequest& r, std::string& value) {
    prompt = r.prompt;
    EXPECT_EQ(value, r.value);
    // Written even when the answer is a cancel. The first call therefore shows that InputQuery
    // passes on a change only after OK: "1999" survives although the hook has set "2007".
    value = "2007";
    return answerOk;
  });
  std::string value = "1999";
  EXPECT_FALSE(gui::InputQuery("Jahr", "Enter New Year:", value));
  EXPECT_EQ(value, "1999");
  answerOk = true;
  EXPECT_TRUE(gui::InputQuery("Jahr", "Enter New Year:", value));
  EXPECT_EQ(value, "2007");
  EXPECT_EQ(prompt, "Enter New Year:");
}

TEST(GuiDialogs, ExceptionHookShowsAnErrorBox) {
  App();
  std::string shown, caption;
  unsigned flags = 0;
  gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
    shown = r.text.Cp1252();
    caption = r.caption;
    flags = r.flags;
    return gui::IDOK;
  });
  // Takes out the hook in force and keeps it for the end of the test, since the install call below
  // hands nothing back here.
  auto old = SetApplicationExceptionHook(nullptr);
  gui::InstallMessageBoxExceptionHook();
  // The guard must swallow the exception after reporting it; if it escaped, the checks below would
  // not be reached.
  GuardedCall([] { throw EConvertError("kaputt"); });
  EXPECT_EQ(shown, "kaputt");
  // The mask keeps only the icon bits, so the check does not depend on which buttons the box has.
  EXPECT_EQ(flags & 0xF0, unsigned(gui::MB_ICONERROR));
  // An error, captioned as every error box is.
  EXPECT_EQ(caption, "Fehler");
  // Engine text as it is; a library's message (UTF-8) becomes engine text.
  GuardedCall([] { throw EConvertError("Gr\xF6\xDF" "e"); });
  // The literal is split because a hex escape takes in every hex digit that follows, and "e" is
  // one.
  EXPECT_EQ(shown, "Gr\xF6\xDF" "e");
  GuardedCall([] { throw std::runtime_error("/tmp/B\xC3\xBCro: Datei fehlt"); });
  // The two UTF-8 bytes C3 BC have become the single code page byte FC. The exception's type
  // decides: EConvertError text passes unchanged, while the text of a std::runtime_error is
  // converted.
  EXPECT_EQ(shown, "/tmp/B\xFCro: Datei fehlt");
  SetApplicationExceptionHook(old);
}

// One caption rule for every box shown without a caption of its own: the
// kind of its message, by its icon; a plain box names the application.
TEST(GuiDialogs, ABoxIsCaptionedByTheKindOfItsMessage) {
  App();
  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook box([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return gui::IDOK;
  });
  const std::string title = text::QStringToCp1252(QCoreApplication::applicationName());
  // With an empty application name, the plain-box case could not tell a caption from a missing
  // one.
  ASSERT_FALSE(title.empty());
  struct Case {
    unsigned flags;
    std::string caption;
  };
  // The button flags vary along with the icons, yet only the icon picks the caption. MB_OKCANCEL
  // carries no icon and so falls back to the application's name.
  const Case cases[] = {{gui::MB_OK | gui::MB_ICONERROR, "Fehler"},
                        {gui::MB_OK | gui::MB_ICONWARNING, "Warnung"},
                        {gui::MB_OK | gui::MB_ICONINFORMATION, "Information"},
                        {gui::MB_YESNO | gui::MB_ICONQUESTION, "Best\xE4tigen"},
                        {gui::MB_OKCANCEL, title}};
  for (const Case& c : cases) {
    boxes.clear();
    gui::MessageBox("Text", c.flags);
    // The same flags with a text holding letters that code page 1252 lacks. The caption must come
    // out the same, so both ways of passing a text have to follow one rule.
    gui::MessageBox(TMessageText::FromUtf8("Datei \xC5\x81\xC3\xB3" "d\xC5\xBA.tlk"), c.flags);
    ASSERT_EQ(boxes.size(), 2u);
    for (const gui::MessageBoxRequest& r : boxes) {
      EXPECT_EQ(r.caption, c.caption) << c.flags;
      EXPECT_EQ(r.flags, c.flags);
    }
  }
  boxes.clear();
  // Takes no flags at all and must be captioned like a box without an icon.
  gui::ShowMessage("Hallo");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, title);
}

TEST(GuiEventGuard, FocusStaysOnTheControlAndTheHookGetsTheError) {
  App();
  QWidget form;
  auto* layout = new QVBoxLayout(&form);
  auto* edit = new QLineEdit(&form);
  auto* other = new QLineEdit(&form);
  layout->addWidget(edit);
  layout->addWidget(other);
  form.show();
  // A widget reports hasFocus only inside the active window, so the form is activated before the
  // focus is set.
  QApplication::setActiveWindow(&form);
  edit->setFocus();
  edit->setText("12");
  QApplication::processEvents();

  std::string error;
  // Declared after the string it writes to, so it is destroyed first and the hook never outlives
  // its target.
  HookGuard hook([&](const std::exception& e) {
    error = e.what();
  });
  // Without this move the edit would have kept the focus anyway and the final check would prove
  // nothing.
  other->setFocus();  // a focus move under way
  bool restored = false;
  const bool ok = gui::GuardedCallFocusStays(
      edit, [] { throw EInvalidOperation("ung\xFCltig"); },
      [&] {
        // Runs as the restore step after the failure; the selected text checked below shows that
        // its effect lasts.
        edit->selectAll();
        restored = true;
      });
  // Lets queued focus changes take effect before the focus is checked.
  QApplication::processEvents();
  EXPECT_FALSE(ok);
  EXPECT_TRUE(restored);
  EXPECT_EQ(error, "ung\xFCltig");
  EXPECT_TRUE(edit->hasFocus());
  EXPECT_EQ(edit->selectedText(), QStringLiteral("12"));

  EXPECT_TRUE(gui::GuardedCall([] {}));
  EXPECT_FALSE(gui::GuardedCall([] { throw 42; }));
  EXPECT_EQ(error, "Unbekannte Exception");
}

TEST(GuiKeys, TableMapsQtKeysToVirtualKeys) {
  struct Case {
    int qt;
    Qt::KeyboardModifiers mods;
    int vk;
  };
  // The keypad modifier separates keys that share one Qt code: Key_Minus gives 0xBD on the main
  // block and 0x6D on the keypad, and Key_7 with the modifier gives 0x60 + 7 = 0x67. Shift does
  // not alter a letter's code.
  const Case cases[] = {
      {Qt::Key_A, Qt::NoModifier, 0x41},        {Qt::Key_Z, Qt::ShiftModifier, 0x5A},
      {Qt::Key_0, Qt::NoModifier, 0x30},        {Qt::Key_7, Qt::KeypadModifier, gui::VK_NUMPAD0 + 7},
      {Qt::Key_Backspace, Qt::NoModifier, 0x08}, {Qt::Key_Return, Qt::NoModifier, 0x0D},
      {Qt::Key_Enter, Qt::KeypadModifier, 0x0D}, {Qt::Key_Escape, Qt::NoModifier, 0x1B},
      {Qt::Key_Space, Qt::NoModifier, 0x20},    {Qt::Key_Delete, Qt::NoModifier, 0x2E},
      {Qt::Key_F2, Qt::NoModifier, 0x71},       {Qt::Key_Down, Qt::AltModifier, 0x28},
      {Qt::Key_Adiaeresis, Qt::NoModifier, 0xDE}, {Qt::Key_Minus, Qt::NoModifier, 0xBD},
      {Qt::Key_Minus, Qt::KeypadModifier, 0x6D}, {Qt::Key_Shift, Qt::ShiftModifier, 0x10},
  };
  for (const auto& c : cases) EXPECT_EQ(gui::VirtualKeyOf(c.qt, c.mods), c.vk) << std::hex << c.qt;
  // Goes from virtual key to Qt key and back. Qt uses the same key codes for both sets of digits,
  // so the way back needs the keypad modifier for 0x60 to 0x69; here that concerns 0x65.
  for (int vk : {0x08, 0x0D, 0x1B, 0x20, 0x25, 0x2E, 0x30, 0x39, 0x41, 0x5A, 0x71, 0x65})
    EXPECT_EQ(gui::VirtualKeyOf(gui::QtKeyOf(vk), vk >= 0x60 && vk <= 0x69 ? Qt::KeypadModifier : Qt::NoModifier),
              vk)
        << std::hex << vk;
}

TEST(GuiKeys, TypingKeys) {
  // Keys that alter text, Backspace and Delete among them. Several values sit at the edge of a
  // range: 0x6F is the last before the function keys, and 0x92 follows the excluded 0x91.
  for (int vk : {0x08, 0x20, 0x2E, 0x30, 0x41, 0x5A, 0x60, 0x6F, 0x92, 0xBA, 0xFE})
    EXPECT_TRUE(gui::IsTypingKey(vk)) << std::hex << vk;
  // Tab, Enter, Escape, cursor keys, Insert, function keys and lock keys do not count. 0x2D and
  // 0x2F enclose Delete (0x2E), which does, so a simple range over this block would be wrong.
  for (int vk : {0x09, 0x0D, 0x1B, 0x21, 0x25, 0x28, 0x2D, 0x2F, 0x70, 0x7B, 0x90, 0x91})
    EXPECT_FALSE(gui::IsTypingKey(vk)) << std::hex << vk;
}

// Notes key events in order of arrival. The values are copied because Qt deletes a posted event
// after delivery, and the handlers leave out the base class, which would ignore the event and let
// it travel on to a parent.
class KeyRecorder : public QWidget {
public:
  struct Seen {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers mods;
  };
  std::vector<Seen> seen;

protected:
  void keyPressEvent(QKeyEvent* e) override { seen.push_back({e->type(), e->key(), e->modifiers()}); }
  void keyReleaseEvent(QKeyEvent* e) override { seen.push_back({e->type(), e->key(), e->modifiers()}); }
};

TEST(GuiKeys, PostKeyWithShiftCarriesTheModifierInTheEvent) {
  App();
  KeyRecorder w;
  w.show();
  gui::PostKeyWithShift(&w, gui::VK_DOWN, gui::VK_MENU);
  // The keys are only posted, so nothing has been recorded until the queue is processed.
  QApplication::processEvents();
  // Exactly two events, so Alt itself gets no press or release of its own. The indexing below
  // relies on this count.
  ASSERT_EQ(w.seen.size(), 2u);
  EXPECT_EQ(w.seen[0].type, QEvent::KeyPress);
  EXPECT_EQ(w.seen[1].type, QEvent::KeyRelease);
  for (const auto& s : w.seen) {
    EXPECT_EQ(s.key, Qt::Key_Down);
    // The release has to carry the modifier as well as the press.
    EXPECT_EQ(s.mods, Qt::AltModifier);
  }
}

// --- work handed to the GUI thread ----------------------------------------------

TEST(GuiThread, RunsAtOnceOnTheGuiThread) {
  App();
  EXPECT_TRUE(gui::IsGuiThread());
  int ran = 0;
  // The cancel test answers true from the start, and the work still runs: on the GUI thread there
  // is no wait to cancel.
  EXPECT_TRUE(gui::RunOnGuiThread([&] { ++ran; }, [] { return true; }));
  EXPECT_EQ(ran, 1);
}

TEST(GuiThread, WorkFromAWorkerRunsOnTheGuiThreadAndIsAwaited) {
  App();
  // Atomic because the GUI thread polls it while the worker is running; the plain results are
  // checked only after the join.
  std::atomic<bool> finished = false;
  bool answer = false, workerSawGuiThread = true;
  QThread* ranOn = nullptr;
  int value = 0;
  std::thread worker([&] {
    workerSawGuiThread = gui::IsGuiThread();
    answer = gui::RunOnGuiThread(
        [&] {
          ranOn = QThread::currentThread();
          value = 42;
        },
        [] { return false; });
    // The work is done by the time the call returns.
    if (value != 42) answer = false;
    finished = true;
  });
  // Waiting this way pumps events, which lets the handed-over work run. A bare join would block
  // for good here, as the worker waits for the GUI thread and its cancel test never says yes.
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
  worker.join();
  EXPECT_FALSE(workerSawGuiThread);
  EXPECT_TRUE(answer);
  EXPECT_EQ(ranOn, App().thread());
}

TEST(GuiThread, AnExceptionOfTheWorkReachesTheWorker) {
  App();
  std::atomic<bool> finished = false;
  std::string caught;
  std::thread worker([&] {
    try {
      // Thrown on the GUI thread, the exception must be carried across and rethrown from this call
      // instead of escaping into the event loop.
      gui::RunOnGuiThread([] { throw EConvertError("kaputt"); }, [] { return false; });
    } catch (const Exception& e) {
      // Caught through the Exception base, whose Message must still hold the original text.
      caught = e.Message();
    }
    finished = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
  worker.join();
  EXPECT_EQ(caught, "kaputt");
}

TEST(GuiThread, ACancelledWaitEndsWithoutEventsAndTheWorkNeverRuns) {
  App();
  std::atomic<bool> cancelled = false;
  std::atomic<int> ran = 0;
  // Starts at -1 so that a call that never returned an answer differs from both false (0) and true
  // (1).
  std::atomic<int> answer = -1;
  std::thread worker([&] { answer = gui::RunOnGuiThread([&] { ++ran; }, [&] { return cancelled.load(); }) ? 1 : 0; });
  // The GUI thread joins the worker without pumping events, as a threaded
  // preview's end does: only the cancellation ends the wait.
  cancelled = true;
  // The flag may be set before or after the worker begins to wait; either way the answer has to be
  // 0.
  worker.join();
  EXPECT_EQ(answer, 0);
  // Pumps only now, to show that the abandoned work does not run late, when the worker's stack and
  // the lambdas on it are gone.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(ran, 0);
}

TEST(GuiThread, WorkThatHasStartedIsAwaitedEvenWhenCancelledMeanwhile) {
  App();
  std::atomic<bool> cancelled = false, finished = false;
  std::atomic<int> answer = -1;
  bool completed = false;
  std::thread worker([&] {
    answer = gui::RunOnGuiThread(
                 [&] {
                   // Set from within the work itself, so the cancellation is certain to come after
                   // the start.
                   cancelled = true;
                   // Long enough for the waiting thread to look at the flag.
                   std::this_thread::sleep_for(std::chrono::milliseconds(50));
                   completed = true;
                 },
                 [&] { return cancelled.load(); })
                 ? 1
                 : 0;
    finished = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 5000));
  worker.join();
  // The flag is true by now, but work once begun counts as done: returning early would leave it
  // running on captures whose owner had moved on.
  EXPECT_EQ(answer, 1);
  EXPECT_TRUE(completed);
}

}  // namespace

namespace {

// F1 in a window that names a help topic asks for that topic; where no help
// can be shown the user is told so instead of nothing happening.
TEST(HelpKey, F1AsksForTheWindowsTopicAndSaysSoWhenNoHelpIsThere) {
  App();
  gui::InstallHelpKey();
  gui::InstallHelpKey();  // once per application, however often asked
  QWidget dialog;
  // The topic sits on the dialog while the key goes to the line edit inside it, so the search has
  // to climb from the focused widget to its parents.
  dialog.setProperty("HelpContext", 90011);
  auto* edit = new QLineEdit(&dialog);
  QWidget plain;  // names no topic: F1 is left to the widget
  auto* plainEdit = new QLineEdit(&plain);

  std::vector<gui::MessageBoxRequest> boxes;
  gui::ScopedMessageBoxHook boxHook([&](const gui::MessageBoxRequest& r) {
    boxes.push_back(r);
    return gui::IDOK;
  });
  // An empty help file name stands for having no help to show.
  gui::SetApplicationHelpFile("");
  QTest::keyClick(edit, Qt::Key_F1);
  // One box for one key press, although the help key was installed twice.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Information");
  EXPECT_EQ(boxes[0].text.Cp1252(), gui::kNoHelpText);
  EXPECT_EQ(boxes[0].flags, gui::MB_OK | gui::MB_ICONINFORMATION);

  std::vector<std::pair<std::string, int>> asked;
  gui::SetApplicationHelpFile("app.hlp");
  auto old = gui::SetHelpRequestHook([&](const std::string& file, int context) {
    asked.emplace_back(file, context);
    // Reports the request as served, so no further "no help" box may appear; the box count at the
    // end is still 1.
    return true;
  });
  QTest::keyClick(edit, Qt::Key_F1);
  QTest::keyClick(plainEdit, Qt::Key_F1);
  // The hook refers to the local list and must not stay installed beyond this test.
  gui::SetHelpRequestHook(old);
  gui::SetApplicationHelpFile("");
  // A single entry: the second key press, in the window without a topic, asked for nothing.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, int>>{{"app.hlp", 90011}}));
  EXPECT_EQ(boxes.size(), 1u);
}

}  // namespace

namespace {

// The font dialog on a real QFontDialog: it opens on the element's font and
// keeps the stored name when the family is left as it was.
// Runs `inside` on the dialog once it is up, then closes it with OK.
gui::FontDialogResult RunDialog(const gui::FontChoice& font, const std::function<void(QFontDialog&)>& inside) {
  App();
  bool seen = false;
  // Has to be armed before the dialog is executed, because that call returns only after the dialog
  // has closed. The timer then fires inside the modal loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    seen = true;
    // Runs before accept, so a font picked here is part of the result.
    inside(*dialog);
    dialog->accept();
  });
  gui::FontDialogRequest request;
  request.font = font;
  const gui::FontDialogResult result = gui::ExecuteFontDialog(request);
  // Fails when the callback found no font dialog, in which case the result would say nothing about
  // it.
  EXPECT_TRUE(seen);
  return result;
}

TEST(FontDialog, OpensOnTheElementsFontAndKeepsItsStoredName) {
  gui::FontChoice arial;
  arial.name = "Arial";
  arial.size = 14;
  arial.bold = true;
  QFont shown;
  // Only reads the selection, so OK is pressed with the family untouched.
  const gui::FontDialogResult kept = RunDialog(arial, [&](QFontDialog& d) { shown = d.currentFont(); });
  // Whatever family draws "Arial" on this machine is the one selected, not
  // the dialog's first family.
  EXPECT_EQ(shown.family(), QFontInfo(QFont("Arial")).family());
  EXPECT_EQ(shown.pointSize(), 14);
  EXPECT_TRUE(shown.bold());
  ASSERT_TRUE(kept.ok);
  // The stored name stays "Arial" even where another installed family is drawn and selected in its
  // place.
  EXPECT_EQ(kept.font.name, "Arial");
  EXPECT_EQ(kept.font.size, 14);
  EXPECT_TRUE(kept.font.bold);
}

TEST(FontDialog, AnotherFamilyChosenIsStored) {
  const QStringList families = QFontDatabase::families();
  ASSERT_FALSE(families.isEmpty());
  gui::FontChoice arial;
  arial.name = "Arial";
  // The family that really stands in for "Arial" here. Choosing this one would not count as a
  // change.
  const QString drawn = QFontInfo(QFont("Arial")).family();
  QString other;
  // Looks for a family that differs from the drawn one and resolves to itself; a name that Qt
  // replaces by another could come back changed and spoil the comparison.
  for (const QString& f : families)
    if (f != drawn && QFontInfo(QFont(f)).family() == f) {
      other = f;
      break;
    }
  if (other.isEmpty()) GTEST_SKIP() << "only one font family installed";
  const gui::FontDialogResult changed = RunDialog(arial, [&](QFontDialog& d) { d.setCurrentFont(QFont(other, 12)); });
  ASSERT_TRUE(changed.ok);
  EXPECT_EQ(changed.font.name, other.toStdString());
}

}  // namespace
