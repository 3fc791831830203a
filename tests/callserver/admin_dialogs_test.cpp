// The administration dialogs on real widgets, offscreen: PIN, about box,
// log viewer, through the GUI's services and the real engine.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <tuple>

#include "callserver/call_engine.h"
#include "callserver/dm_call_center.h"
#include "callserver/gui_ui.h"
#include "callserver/local_class.h"
#include "callserver/main_window.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/tf_about.h"
#include "callserver/tf_password.h"
#include "callserver/file_dialog_service.h"
#include "callserver/tf_show_log.h"
#include "callserver/tf_speach_rec.h"
#include "capi/alaw.h"
#include "capi/wave.h"
#include "callserver_environment.h"
#include "controls/std_db_grid.h"
#include "platform/gui/dialogs.h"
#include "platform/text.h"
#include "sim/exchange_fixture.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;
// Pictures of the dialogs for a look by eye, when TELVANTO_SHOTS_DIR names a folder.
void Shot(QWidget* w, const char* name) {
  if (const char* dir = std::getenv("TELVANTO_SHOTS_DIR"))
    w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QString::fromLatin1(name));
}

// One message box as the user would have seen it. Both the timed messages and the system boxes are
// kept in this form.
struct Shown {
  std::string text, captions;
};

// The GUI services with the timed message box recorded instead of shown.
class RecordingUi : public TGuiUi {
public:
  // Answers OK without showing anything, as a real box would wait for a user inside the test.
  int ShowTimedMessage(const std::string& text, const std::string& captions, int, int, int, int) override {
    timed.push_back({text, captions});
    return mrOk;
  }
  std::vector<Shown> timed;
};

// SetUp() prepares a fresh program folder and catches the system's message boxes. The data module,
// GUI and engine come into being only in Start(), which each test calls first. Dialogs are then
// driven either through WhenOpen(), for those that block in a modal loop, or directly on a form
// the test has built itself.
class AdminDialogTest : public ::testing::Test {
protected:
  void SetUp() override {
    sim::ExchangeFixture::Instance().Reset();
    folder_ = cstest::NewProgramFolder();
    // Records the box and answers OK. The hook refers to this fixture, so TearDown() gives it up
    // before the fixture goes.
    boxes_ = std::make_unique<gui::ScopedMessageBoxHook>([this](const gui::MessageBoxRequest& r) {
      system_.push_back({r.text.Cp1252(), r.caption});
      return gui::IDOK;
    });
  }
  void Start(const std::string& msn = "4711") {
    InitProgramGlobals({"telvanto", "/h"});
    if (!msn.empty()) {
      // Both views share this one object. The key is fetched through the plain view first, because
      // the secured one cannot be built without it.
      auto local = std::make_shared<TTelvantoLocalClass>(SettingsPath);
      TTlkIniFile plain(local);
      TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
      sec.WriteString("INIT", "MSN", msn);
      // Writes the MSN out before the data module and the engine are created below, so it is in
      // the file when they start.
      sec.UpdateFile();
    }
    gui_ = std::make_unique<RecordingUi>();
    SetUi(gui_.get());
    // The engine is built on the data module and the GUI is attached to the engine, which fixes
    // the order of these lines.
    dm_ = std::make_unique<TDMCallCenter>();
    engine_ = std::make_unique<TfMain>(*dm_);
    gui_->AttachEngine(*engine_);
  }
  void TearDown() override {
    // Takes everything down in reverse: the engine goes before the data module it refers to, and
    // the global UI pointer is cleared before the GUI is freed. gui_ is still null if the test
    // stopped before Start() made it.
    if (gui_) gui_->DetachEngine();
    engine_.reset();
    dm_.reset();
    SetUi(nullptr);
    gui_.reset();
    boxes_.reset();
  }
  // Runs drive on the dialog once it is up in its modal loop.
  void WhenOpen(std::function<void(QDialog*)> drive) {
    // The handler keeps its own copy of drive, since the caller's temporary is gone when a dialog
    // opens. It stays in place for every later dialog until WhenOpen() is called again.
    gui_->OnDialogOpen = [drive](QDialog* d) {
      // Delayed by a timer so that drive runs inside the modal loop and not before it. Whatever
      // drive leaves open is rejected, or the call that opened the dialog would never return.
      QTimer::singleShot(0, d, [d, drive] {
        drive(d);
        if (d->isVisible()) d->reject();
      });
    };
  }
  static void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    // Lets the focus change take effect before the keys arrive: the PIN dialog checks the current
    // PIN when a new-PIN field is entered.
    QApplication::processEvents();
    QTest::keyClicks(edit, text);
  }

  std::string folder_;
  std::vector<Shown> system_;
  std::unique_ptr<gui::ScopedMessageBoxHook> boxes_;
  std::unique_ptr<RecordingUi> gui_;
  std::unique_ptr<TDMCallCenter> dm_;
  std::unique_ptr<TfMain> engine_;
};

// ---- PIN dialog ------------------------------------------------------------------

TEST_F(AdminDialogTest, FirstStartTellsTheFactoryPinAndOkEndsTheFirstStart) {
  Start();
  ASSERT_EQ(dm_->GetFirstStartPassword(), "4826");
  // Drops messages from the start itself, so that entry 0 below is the one the PIN dialog causes.
  gui_->timed.clear();
  bool passed = false;
  WhenOpen([&](QDialog* d) {
    auto* pw = qobject_cast<TfPassword*>(d);
    // Once the PIN is accepted, setup may open a further dialog. That one is left to WhenOpen(),
    // which rejects it.
    if (!pw) return;
    EXPECT_EQ(pw->windowTitle(), QStringLiteral("Passwort"));
    EXPECT_EQ(pw->EditPW()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->EditPW()->toolTip(),
              QStringLiteral("Beim ersten Aufruf von Telvanto lautet Ihr Passwort: 4826"));
    EXPECT_FALSE(pw->EditNewPW2()->isEnabled());
    EXPECT_FALSE(pw->BtChange()->isEnabled());
    EXPECT_TRUE(pw->BtOk()->isDefault());
    Type(pw->EditPW(), QStringLiteral("4826"));
    pw->BtOk()->click();
    // Read while the dialog still exists. passed starts as false, so a dialog that never came up
    // fails the test too.
    passed = pw->result() == QDialog::Accepted;
  });
  gui_->RunSetup();
  EXPECT_TRUE(passed);
  ASSERT_FALSE(gui_->timed.empty());
  EXPECT_EQ(gui_->timed[0].text, text::Utf8ToCp1252("Beim ersten Aufruf von Telvanto lautet Ihr Passwort: 4826\r\n"
                                   "Bitte ändern Sie zu Ihrer eigen Sicherheit das Passwort"));
  EXPECT_EQ(gui_->timed[0].captions, "Voreingestelltes Passwort");
  // The first start has ended; the PIN stays the factory one.
  EXPECT_EQ(dm_->GetFirstStartPassword(), "");
  EXPECT_EQ(dm_->GetPassword(), "4826");
  // Next time the hint is the ordinary one and no message shows.
  gui_->timed.clear();
  // A second dialog on the same data module stands for the next start. show() does not block, so
  // its state can be read at once.
  TfPassword again(*dm_);
  again.show();
  EXPECT_EQ(again.EditPW()->toolTip(), QStringLiteral("Hier geben Sie Ihr Passwort ein."));
  EXPECT_TRUE(gui_->timed.empty());
}

TEST_F(AdminDialogTest, WrongPinStopsTheSetup) {
  Start();
  // With 1234 stored, the factory PIN typed below is a wrong one.
  dm_->SetPassword("1234");
  gui_->timed.clear();
  WhenOpen([&](QDialog* d) {
    if (auto* pw = qobject_cast<TfPassword*>(d)) {
      Type(pw->EditPW(), QStringLiteral("4826"));
      pw->BtOk()->click();
    } else {
      // After a wrong PIN no further dialog may open, so anything but the PIN dialog is a failure.
      ADD_FAILURE() << "a dialog after a wrong PIN";
    }
  });
  EXPECT_FALSE(gui_->RunSetup());
  ASSERT_EQ(gui_->timed.size(), 1u);
  EXPECT_EQ(gui_->timed[0].text, "Falsches Passwort eingegeben");
  EXPECT_EQ(gui_->timed[0].captions, "Falsches Passwort");
  EXPECT_EQ(dm_->GetPassword(), "1234");
}

TEST_F(AdminDialogTest, ChangingThePin) {
  Start();
  dm_->SetPassword("1234");
  // new PIN, repetition, closes with OK, system message, stored PIN after
  const std::vector<std::tuple<QString, QString, bool, std::string, std::string>> cases = {
      {"5678", "5678", true, "", "5678"},
      {"5678", "5679", false, text::Utf8ToCp1252("Passwörter stimmen nicht überein"), "1234"},
      {"5678", "567a", false, text::Utf8ToCp1252("Passwörter stimmen nicht überein"), "1234"},
      // An empty PIN would read back as the factory PIN: refused.
      {"", "", false, "Das neue Passwort darf nicht leer sein", "1234"},
  };
  for (const auto& [pin1, pin2, ok, message, stored] : cases) {
    SCOPED_TRACE(pin1.toStdString() + "/" + pin2.toStdString());
    // Rows that succeed change the stored PIN, so each one starts again from 1234 with a new
    // dialog and no old messages.
    dm_->SetPassword("1234");
    system_.clear();
    TfPassword pw(*dm_);
    pw.show();
    Type(pw.EditPW(), QStringLiteral("1234"));
    // Entering this field is what makes the dialog check the current PIN. Only then do the
    // repetition field and the change button open, and Enter moves from OK to the change button.
    pw.EditNewPW1()->setFocus();
    QApplication::processEvents();
    EXPECT_TRUE(pw.EditNewPW2()->isEnabled());
    EXPECT_TRUE(pw.BtChange()->isEnabled());
    EXPECT_TRUE(pw.BtChange()->isDefault());
    EXPECT_FALSE(pw.BtOk()->isDefault());
    QTest::keyClicks(pw.EditNewPW1(), pin1);
    Type(pw.EditNewPW2(), pin2);
    pw.BtChange()->click();
    QApplication::processEvents();
    // A dialog that was never accepted has the result Rejected, so the comparison also holds for
    // rows where it stays open.
    EXPECT_EQ(pw.result() == QDialog::Accepted, ok);
    EXPECT_EQ(pw.isVisible(), !ok);
    if (message.empty()) {
      EXPECT_TRUE(system_.empty());
    } else {
      // The third row types a letter into the repetition field. The mismatch is still the one
      // message expected, with none about the key.
      ASSERT_EQ(system_.size(), 1u);
      EXPECT_EQ(system_[0].text, message);
      EXPECT_EQ(system_[0].captions, "Falsches Passwort");
      EXPECT_TRUE(pw.EditNewPW1()->text().isEmpty());
      EXPECT_TRUE(pw.EditNewPW2()->text().isEmpty());
      EXPECT_TRUE(pw.EditNewPW1()->hasFocus());
    }
    EXPECT_EQ(dm_->GetPassword(), stored);
    // Empty in the refused rows as well, because setting 1234 at the top of the row has already
    // ended the first start.
    EXPECT_EQ(dm_->GetFirstStartPassword(), "");
  }
}

TEST_F(AdminDialogTest, NewPinTakesDigitsOnlyAndNeedsTheCurrentPin) {
  Start();
  dm_->SetPassword("1234");
  TfPassword pw(*dm_);
  pw.show();
  // A wrong PIN: entering the new-PIN field is refused.
  Type(pw.EditPW(), QStringLiteral("99"));
  // The move is undone by the dialog: the wrong PIN is wiped and the focus put back, so the
  // new-PIN field never opens.
  pw.EditNewPW1()->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(system_.size(), 1u);
  EXPECT_EQ(system_[0].text, "Falsches Passwort eingegeben");
  EXPECT_EQ(system_[0].captions, "Falsches Passwort");
  EXPECT_TRUE(pw.EditPW()->text().isEmpty());
  EXPECT_TRUE(pw.EditPW()->hasFocus());
  EXPECT_FALSE(pw.EditNewPW2()->isEnabled());
  EXPECT_FALSE(pw.BtChange()->isEnabled());
  // The right PIN: digits pass, a letter clears the field and is dropped.
  system_.clear();
  Type(pw.EditPW(), QStringLiteral("1234"));
  Type(pw.EditNewPW1(), QStringLiteral("12"));
  EXPECT_EQ(pw.EditNewPW1()->text(), QStringLiteral("12"));
  // The letter costs the digits before it as well: "12" is in the field, and afterwards it is
  // empty.
  QTest::keyClicks(pw.EditNewPW1(), QStringLiteral("x"));
  ASSERT_EQ(system_.size(), 1u);
  EXPECT_EQ(system_[0].text, "Ein Passwort darf nur aus den Zahlen 0 bis 9 bestehen!");
  EXPECT_EQ(system_[0].captions, "Falsche Taste");
  EXPECT_TRUE(pw.EditNewPW1()->text().isEmpty());
  QTest::keyClicks(pw.EditNewPW1(), QStringLiteral("7"));
  QTest::keyClick(pw.EditNewPW1(), Qt::Key_Backspace);
  EXPECT_TRUE(pw.EditNewPW1()->text().isEmpty());
  // Back in the PIN field the change controls close again.
  QTest::keyClicks(pw.EditNewPW1(), QStringLiteral("55"));
  // Going back takes away what the correct PIN had opened, including the "55" just typed, so the
  // PIN has to be checked again.
  pw.EditPW()->setFocus();
  QApplication::processEvents();
  EXPECT_FALSE(pw.EditNewPW2()->isEnabled());
  EXPECT_FALSE(pw.BtChange()->isEnabled());
  EXPECT_TRUE(pw.EditNewPW1()->text().isEmpty());
  Shot(&pw, "password.png");
}

// ---- about box ---------------------------------------------------------------------

TEST(AboutBox, VersionLineAndLogoColours) {
  TfAbout about;
  EXPECT_EQ(about.windowTitle(), QString::fromUtf8("Über Telvanto"));
  const std::string line = text::QStringToCp1252(about.LabelVersion()->text());
  EXPECT_EQ(line.rfind("Version 1.2.4 - ", 0), 0u) << line;
  // The line is a fixed start followed by the file version, which has four parts divided by dots.
  // With an empty file version the fixed start stays as it is.
  EXPECT_EQ(line, "Version 1.2.4 - " + TfAbout::FileVersion());
  EXPECT_EQ(QString::fromStdString(TfAbout::FileVersion()).split('.').size(), 4);
  EXPECT_EQ(TfAbout::VersionLine(""), "Version 1.2.4 - ");
  // The digits run blue, green, red: "$ff1010" is blue ff, green 10, red 10. HTML writes the same
  // colour the other way round, which is the "#1010ff" looked for in the logo.
  EXPECT_EQ(ColorFromBgr("$ff1010"), QColor(0x10, 0x10, 0xff));
  EXPECT_EQ(ColorFromBgr("$3366ff"), QColor(0xff, 0x66, 0x33));
  EXPECT_TRUE(about.LogoLabel()->text().contains(QStringLiteral("#1010ff")));
  EXPECT_TRUE(about.BtnOK()->isDefault());
  about.show();
  Shot(&about, "about.png");
  // Queued before exec() and run inside its loop. Without it exec() would wait for a click that
  // never comes.
  QTimer::singleShot(0, &about, [&] { about.BtnOK()->click(); });
  EXPECT_EQ(about.exec(), QDialog::Accepted);
}

TEST_F(AdminDialogTest, LogoClickOpensTheAboutBox) {
  Start();
  QString title;
  WhenOpen([&](QDialog* d) {
    title = d->windowTitle();
    d->accept();
  });
  auto* logo = gui_->Window()->findChild<QLabel*>(QStringLiteral("LogoLabel"));
  ASSERT_NE(logo, nullptr);
  // The click runs the whole modal dialog before it returns, so title is already set on the next
  // line.
  QTest::mouseClick(logo, Qt::LeftButton);
  EXPECT_EQ(title, QString::fromUtf8("Über Telvanto"));
}

// ---- log viewer ----------------------------------------------------------------------

TEST(LogViewerRules, WidthAndSortOrder) {
  // 40 characters of 8 pixels and 32 more make 352, well under the limit of 1536 for this screen.
  // In the next case 900 * 8 + 32 = 7232 is cut to 800.
  EXPECT_EQ(TfShowLog::WindowWidth(40, 8, 1920), 40 * 8 + 32);
  // Many fields never make it wider than four fifths of the screen.
  EXPECT_EQ(TfShowLog::WindowWidth(900, 8, 1000), 800);
  // The clicked field goes first and just the first field of the old order follows. A second click
  // on the same title therefore gives "B;B", and without an old order the field stands alone.
  EXPECT_EQ(TitleClickSortOrder("B", "A"), "B;A");
  EXPECT_EQ(TitleClickSortOrder("B", "B;A"), "B;B");
  EXPECT_EQ(TitleClickSortOrder("B", ""), "B");
}

TEST_F(AdminDialogTest, PhoneLogViewerReloadsSortsAndClosesAgain) {
  Start();
  TtxtDataset& log = dm_->Log();
  // The viewer may open the table for itself, so the state from before is kept to check that it is
  // put back.
  const bool wasActive = log.Active();
  // A record appended behind the table's back (another instance).
  engine_->BeginLogRecord();
  engine_->SetLogText(0, "x");
  engine_->FlushLogRecord();
  int records = 0, lastRecNo = 0;
  std::string shownOrder;
  QString title;
  QRect geometry;
  int frameX = 0;
  WhenOpen([&](QDialog* d) {
    auto* v = qobject_cast<TfShowLog*>(d);
    ASSERT_NE(v, nullptr);
    title = v->windowTitle();
    geometry = v->geometry();
    frameX = v->frameGeometry().x();
    // Taken while the viewer is open, since closing it may close the table again.
    records = log.RecordCount();
    lastRecNo = log.RecNo();
    auto* grid = v->DBGrid1();
    // A title click sorts by that field, then by the old first field.
    const std::string before = log.IndexFieldNames();
    TField* second = log.Fields()[1];
    // Row 0 holds the titles, and column 2 belongs to Fields()[1], so grid columns run one ahead
    // of the field index.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->CellRect(2, 0).center());
    shownOrder = log.IndexFieldNames();
    // The old order is read before the click, as the expected result is worked out from it.
    EXPECT_EQ(shownOrder, TitleClickSortOrder(second->FieldName(), before));
    Shot(v, "phonelog.png");
  });
  EXPECT_TRUE(gui_->ShowLogViewer(false));
  EXPECT_EQ(title, QString::fromUtf8("Verbindungsübersicht"));
  EXPECT_GE(records, 1);
  // The viewer opens on the last record. The check above for at least one record keeps this from
  // passing as 0 == 0.
  EXPECT_EQ(lastRecNo, records);
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The window ends exactly at the right edge of the screen.
  EXPECT_EQ(frameX + geometry.width(), screen.width());
  EXPECT_LE(geometry.width(), screen.width() * 4 / 5);
  EXPECT_FALSE(shownOrder.empty());
  EXPECT_EQ(log.Active(), wasActive);
}

TEST_F(AdminDialogTest, ErrorLogViewerTakesItsCaption) {
  Start();
  engine_->LogError("ETest", "Fehler eins");
  QString title;
  int records = 0;
  WhenOpen([&](QDialog* d) {
    title = d->windowTitle();
    records = dm_->ErrorLog().RecordCount();
  });
  // The argument chooses the log: true opens the error report, false the list of connections in
  // the test above.
  EXPECT_TRUE(gui_->ShowLogViewer(true));
  EXPECT_EQ(title, QStringLiteral("Fehlerbericht"));
  EXPECT_GE(records, 1);
}

TEST_F(AdminDialogTest, SecondPhoneBookRequestWhileOpenIsIgnored) {
  Start();
  int opened = 0;
  bool secondReturned = false;
  WhenOpen([&](QDialog* d) {
    ++opened;
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Telefonverzeichnis bearbeiten"));
    // Called from within the first editor's modal loop. Were a second editor to open, the same
    // handler would run again and raise opened beyond 1. The request still reports success.
    secondReturned = gui_->ShowPhoneBookEditor();
    Shot(d, "phonebook.png");
    d->accept();
  });
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
  EXPECT_TRUE(secondReturned);
  EXPECT_EQ(opened, 1);
  // Closed again: the next request opens it.
  WhenOpen([&](QDialog* d) {
    ++opened;
    d->accept();
  });
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
  EXPECT_EQ(opened, 2);
}

// ---- prompt recording form ---------------------------------------------------------------

void WriteWaveFile(const std::string& path, int channels, int rate, const std::vector<std::int16_t>& frames) {
  TWave w;
  w.SetFormat(channels, rate, true);
  ASSERT_EQ(w.OpenForWrite(path), wrOk);
  int bytes = 0;
  // frames holds interleaved values, so the number passed on is per channel: 1000 values are 500
  // stereo frames.
  ASSERT_EQ(w.WriteSamples(frames.data(), static_cast<int>(frames.size()) / channels, bytes), wrOk);
  ASSERT_EQ(w.Close(), wrOk);
}

TEST_F(AdminDialogTest, RecordingFormFilesAndTheirFaults) {
  Start();
  int dialogs = 0;
  std::string nextPath;
  SetFileDialogHook([&](const TFileDialogRequest&, std::string& path) {
    ++dialogs;
    path = nextPath;
    return true;
  });
  // Takes the hook away even when an ASSERT leaves the test early. It is declared after the locals
  // the hook refers to and so runs before they are destroyed.
  struct Restore {
    ~Restore() { SetFileDialogHook(nullptr); }
  } restore;
  // Built on its own and never shown. The test calls its buttons and handlers directly, with no
  // modal loop.
  TfSpeachRec form(*engine_, nullptr, nullptr, nullptr);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Sprachmeldungen aufnehmen"));
  EXPECT_EQ(form.BtSave()->toolTip(), QStringLiteral("Aufnahme abspeichern"));
  // Nothing recorded: saving does nothing, not even ask for a name.
  form.btSaveClick();
  EXPECT_EQ(dialogs, 0);
  // Two seconds recorded: 16000 samples, 32000 data bytes.
  form.TakeRecording(std::vector<std::uint8_t>(16000, LinearToIsdnALaw(1000)));
  EXPECT_TRUE(form.BtSave()->isEnabled());
  nextPath = folder_ + "two.wav";
  form.BtSave()->click();
  EXPECT_EQ(dialogs, 1);
  {
    TWave w;
    ASSERT_EQ(w.OpenForRead(nextPath), wrOk);
    EXPECT_EQ(w.DataSize(), 32000u);
    EXPECT_EQ(w.Channels(), 1);
    EXPECT_EQ(w.SampleRate(), 8000);
    w.Close();
  }
  // file, what the form shows, frames loaded (-1: refused, recording kept)
  std::vector<std::int16_t> frames(1000);
  // A rising ramp from 0 to 19980 in which no value occurs twice, so a lost or shifted frame would
  // show.
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 20);
  WriteWaveFile(folder_ + "mono16k.wav", 1, 16000, frames);
  WriteWaveFile(folder_ + "stereo.wav", 2, 8000, frames);
  cstest::WriteFile(folder_ + "noriff.wav", "this is not a wave file");
  // The messages are matched by a fragment. The last row is loaded although it also brings a
  // message: its 16000 Hz are not converted, so 1000 frames stay 1000.
  const std::vector<std::tuple<std::string, std::string, int>> loads = {
      {"stereo.wav", "16 Bit mono", -1},
      {"noriff.wav", "nicht ge", -1},
      {"missing.wav", "nicht ge", -1},
      {"mono16k.wav", "8000 Hz", 1000},
  };
  for (const auto& [file, message, loaded] : loads) {
    SCOPED_TRACE(file);
    gui_->timed.clear();
    // A copy, because the form's own buffer is what a wrongly accepted file would replace.
    const auto before = form.LinearStream();
    nextPath = folder_ + file;
    form.BtnOpenPlay()->click();
    ASSERT_EQ(gui_->timed.size(), 1u);
    EXPECT_NE(gui_->timed[0].text.find(text::Utf8ToCp1252(message.c_str())), std::string::npos) << gui_->timed[0].text;
    if (loaded < 0) {
      EXPECT_EQ(form.LinearStream(), before);
    } else {
      EXPECT_EQ(form.LinearStream(), frames);
      // The size has to be right before element 500 is read. Its sample is 500 * 20 = 10000.
      ASSERT_EQ(form.ALawStream().size(), frames.size());
      EXPECT_EQ(form.ALawStream()[500], LinearToIsdnALaw(frames[500]));
    }
  }
  // Writing into a folder that does not exist: a message, nothing lost.
  gui_->timed.clear();
  nextPath = folder_ + "no/such/folder/x.wav";
  form.BtSave()->click();
  ASSERT_EQ(gui_->timed.size(), 1u);
  EXPECT_NE(gui_->timed[0].text.find("angelegt"), std::string::npos) << gui_->timed[0].text;
  // What the last row loaded, the 16 kHz file, is still in the form after the failed save.
  EXPECT_EQ(form.LinearStream(), frames);
}

// The recording form in a folder "Grüße": the file is written under its
// UTF-8 name and loaded back; each message names the file in the messages'
// code page, whole and exact.
TEST_F(AdminDialogTest, RecordingFormMessagesNameTheFileInTheirCodePage) {
  Start();
  // The literal is split before the "e" because a hex escape takes in every hex digit that
  // follows. The same letter takes two bytes here and one in the messages' code page: C3 BC
  // against FC.
  const std::string folder = folder_ + "Gr\xC3\xBC\xC3\x9F" "e/";  // "Grüße", as the system names it
  const std::string shown = folder_ + "Gr\xFC\xDF" "e/";
  std::filesystem::create_directories(folder);
  std::string nextPath;
  SetFileDialogHook([&](const TFileDialogRequest&, std::string& path) {
    path = nextPath;
    return true;
  });
  struct Restore {
    ~Restore() { SetFileDialogHook(nullptr); }
  } restore;
  TfSpeachRec form(*engine_, nullptr, nullptr, nullptr);
  form.TakeRecording(std::vector<std::uint8_t>(800, LinearToIsdnALaw(1000)));
  nextPath = folder + "Ansage.wav";
  form.BtSave()->click();
  // No message means that the save went through, umlauts in the path included.
  EXPECT_TRUE(gui_->timed.empty());
  ASSERT_TRUE(std::filesystem::exists(folder + "Ansage.wav"));
  std::vector<std::int16_t> frames(400, 1000);
  WriteWaveFile(folder + "stereo.wav", 2, 8000, frames);
  WriteWaveFile(folder + "mono16k.wav", 1, 16000, frames);
  const std::vector<std::pair<std::string, std::string>> loads = {
      {"Ansage.wav", ""},
      {"fehlt.wav", "Die WAVE-Datei kann nicht ge\xF6" "ffnet werden: " + shown + "fehlt.wav"},
      {"stereo.wav", "Nur WAVE-Dateien mit 16 Bit mono (PCM) k\xF6nnen geladen werden: " + shown + "stereo.wav"},
      {"mono16k.wav", "Die WAVE-Datei hat nicht 8000 Hz und wird verzerrt wiedergegeben: " + shown + "mono16k.wav"},
  };
  for (const auto& [file, message] : loads) {
    SCOPED_TRACE(file);
    gui_->timed.clear();
    nextPath = folder + file;
    form.BtnOpenPlay()->click();
    if (message.empty()) {
      EXPECT_TRUE(gui_->timed.empty());
      // The 800 A-law bytes saved above come back as 800 samples, one for each byte.
      EXPECT_EQ(form.LinearStream().size(), 800u);
    } else {
      ASSERT_EQ(gui_->timed.size(), 1u);
      // Compared as a whole, so a path cut short or left in UTF-8 would fail.
      EXPECT_EQ(gui_->timed[0].text, message);
    }
  }
  gui_->timed.clear();
  // The folder "fehlt" was never created, so the file cannot be opened for writing, and the
  // message names its full path.
  nextPath = folder + "fehlt/x.wav";
  form.BtSave()->click();
  ASSERT_EQ(gui_->timed.size(), 1u);
  EXPECT_EQ(gui_->timed[0].text, "Die WAVE-Datei kann nicht angelegt werden: " + shown + "fehlt/x.wav");
}

}  // namespace
