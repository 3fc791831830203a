// The administration forms during real calls: the phone-book editor and
// the prompt recording form with the engine window's actions, on the
// simulated exchange.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "call_scenario_fixture.h"
#include "callserver/call_dialogue.h"
#include "callserver/file_dialog_service.h"
#include "callserver/gui_ui.h"
#include "callserver/main_window.h"
#include "callserver/tf_edit_verzeichnis.h"
#include "callserver/tf_speach_rec.h"
#include "callserver_environment.h"
#include "capi/alaw.h"
#include "capi/wave.h"
#include "platform/text.h"
#include "controls/db_navigator.h"
#include "platform/data/field.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;

// Keeps each timed message as "text | captions" and answers OK at once, so that no box holds up
// the modal loop and a test can check afterwards what was said.
class RecordingUi : public TGuiUi {
public:
  int ShowTimedMessage(const std::string& text, const std::string& captions, int, int, int, int) override {
    timed.push_back(text + " | " + captions);
    return mrOk;
  }
  std::vector<std::string> timed;
};

// Runs a test step inside the modal loop: a failure is reported and the
// dialog closed, never left to hang the loop.
void InDialog(QDialog* d, const std::function<void()>& f) {
  // The timer fires once an event loop runs, which is the dialog's own loop after it has opened. f
  // is copied because InDialog() has returned by then. With d as the context object, the step is
  // dropped if the dialog is destroyed first.
  QTimer::singleShot(0, d, [d, f] {
    // Qt does not support exceptions passing through its event dispatch, so one is turned into a
    // test failure here.
    try {
      f();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "exception: " << e.what();
    }
    // Reached also after a failed ASSERT in f, which merely returns from f. A step that has closed
    // the dialog itself keeps its result.
    if (d->isVisible()) d->reject();
  });
}

// Adds the GUI to the call scenario. Tests put their steps into OnDialogOpen and then make the
// call that opens the dialog. That call blocks until the dialog is closed, so the steps may
// capture the test's locals by reference, and results are checked after it.
class AdminCall : public cstest::CallScenario {
protected:
  void SetUp() override {
    CallScenario::SetUp();
    gui_ = std::make_unique<RecordingUi>();
    SetUi(gui_.get());
    // The number 0171555 belongs to Anna, user 1: the tests call in from it, and the editor lists
    // her directory after the shared one.
    WriteSettings({{"CallBack1", "CallBack", "0171555"}, {"CallBack1", "NAME", "Anna"}, {"CallBack1", "CallThrough", "1"}});
    Start();
    gui_->AttachEngine(*engine_);
  }
  void TearDown() override {
    // The hook goes first, since it refers to locals of a test that has ended. The GUI is detached
    // while the engine is still there and freed last, after the base class has torn down what was
    // given a pointer to it.
    SetFileDialogHook(nullptr);
    gui_->DetachEngine();
    CallScenario::TearDown();
    gui_.reset();
  }
  QAction* Action(const char* name) { return gui_->Window()->findChild<QAction*>(QString::fromLatin1(name)); }
  // Waits up to 3 seconds because actions are enabled while events are processed, not at the
  // moment the call's state changes. A failed ASSERT leaves only this function, so the calling
  // test runs on.
  void Trigger(const char* name) {
    QAction* a = Action(name);
    ASSERT_NE(a, nullptr) << name;
    ASSERT_TRUE(Until([&] { return a->isEnabled(); }, 3000)) << name << " stays disabled";
    a->trigger();
  }
  // Data lines of the phone book's file.
  std::vector<std::string> PhoneBookLines() {
    std::string path;
    for (const auto& e : std::filesystem::directory_iterator(folder_ + "DATA"))
      if (text::AnsiSameText(e.path().filename().string(), "PhoneBook.tlk")) path = e.path().string();
    std::istringstream in(cstest::ReadFile(path));
    std::vector<std::string> lines;
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
      // getline() cuts at the line feed only. A carriage return left on the line would spoil the
      // last cell and keep "~" from matching.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (data && !line.empty()) lines.push_back(line);
      // Checked after the push, so the marker itself is not taken as data: the lines "a", "~", "b"
      // give just "b".
      if (line == "~") data = true;
    }
    return lines;
  }

  std::unique_ptr<RecordingUi> gui_;
};

// Cuts at every comma, with no regard to quotes. getline() yields nothing after a final comma, so
// the empty last cell is added by hand: "a,b," gives "a", "b" and "". Without it the check for ten
// cells would depend on whether the last one is filled.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::string cell;
  std::istringstream in(line);
  while (std::getline(in, cell, ',')) out.push_back(cell);
  if (!line.empty() && line.back() == ',') out.push_back("");
  return out;
}

TEST_F(AdminCall, PhoneBookEntryAddedInTheEditorDialsByItsCode) {
  ASSERT_TRUE(engine_->Active());
  // Starts as true so that the check for false below also fails when the dialog step never ran.
  bool listeningWhileOpen = true;
  QStringList users;
  gui_->OnDialogOpen = [&](QDialog* d) {
    InDialog(d, [&, d] {
      auto* editor = qobject_cast<TfEditVerzeichnis*>(d);
      ASSERT_NE(editor, nullptr);
      listeningWhileOpen = engine_->Active();
      // Copied out as text, because the editor is gone when the list is compared.
      for (int i = 0; i < editor->CBUser()->count(); ++i) users << editor->CBUser()->itemText(i);
      TtxtDataset& phone = dm_->Phone();
      editor->Navigator()->BtnClick(nbInsert);
      phone.FieldByName("MatchCode")->SetText("Meier");
      phone.FieldByName("DirectDial")->SetText("42");
      phone.FieldByName("Telefon0")->SetText("0304");
      editor->SpeedButton1()->click();  // the pending entry is posted on the way out
      // A visible editor here means that the pending entry was not posted. It is rejected so that
      // the test fails instead of hanging.
      if (editor->isVisible()) {
        ADD_FAILURE() << "editor stayed open";
        editor->reject();
      }
    });
  };
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
  EXPECT_FALSE(listeningWhileOpen);
  EXPECT_EQ(users, (QStringList{QStringLiteral("<Gemeinsames Verzeichnis>"), QStringLiteral("1: Anna")}));
  // Listening resumes, also after the reload the close posted.
  ASSERT_TRUE(Until([&] { return engine_->Active() && !engine_->ReloadPending; }));
  // Keeps events running for another 200 ms, so that a late reload which switched the line off
  // again would be noticed.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(engine_->Active());
  // The file: the new entry, sorted by user and vanity code.
  const auto lines = PhoneBookLines();
  // An empty list would count as sorted, so it has to be ruled out first.
  ASSERT_FALSE(lines.empty());
  bool found = false;
  std::vector<std::pair<int, std::string>> keys;
  for (const auto& l : lines) {
    const auto cells = Split(l);
    ASSERT_GE(cells.size(), 10u) << l;
    if (cells[2] == "Meier") found = true;
    // The pair compares the user as a number first and the vanity code as text second, so (1, "9")
    // sorts before (2, "1"). atoi() makes 0 of an empty user cell.
    keys.emplace_back(std::atoi(cells[8].c_str()), cells[1]);
  }
  EXPECT_TRUE(found);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // A call keys the PIN, the code and "#": the exchange dials the number.
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  Keys(c1, "1234#");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  // Code 42 was typed into DirectDial next to the number 0304, so the outgoing call expected below
  // shows that the engine uses the new entry.
  Keys(c1, "42#");
  EXPECT_NE(WaitEvent("outgoing * * 0304"), "");
}

// A name recorded over the editor's call to the administrator's phone is
// stored as the entry's BLOB in DATA and played back over the same call.
TEST_F(AdminCall, EntryNameRecordedOverTheCallAndPlayedBack) {
  Ctl().Answer("0171999");
  std::vector<std::uint8_t> said;
  // A sawtooth between -7200 and 7191 that repeats after 1600 samples. Such a run does not occur
  // in silence, so finding it proves that these very bytes arrived.
  for (int i = 0; i < 3000; ++i) said.push_back(LinearToIsdnALaw(static_cast<std::int16_t>((i * 53 % 1600 - 800) * 9)));
  std::string wave;
  gui_->OnDialogOpen = [&](QDialog* d) {
    InDialog(d, [&, d] {
      auto* editor = qobject_cast<TfEditVerzeichnis*>(d);
      ASSERT_NE(editor, nullptr);
      TtxtDataset& phone = dm_->Phone();
      // Posted before the call is made, so that the recording has a current entry whose Wave field
      // it can fill.
      phone.Append();
      phone.FieldByName("MatchCode")->SetText("Weber");
      phone.FieldByName("Telefon0")->SetText("0305");
      phone.Post();
      // Typed with a space, yet the call is expected to go out to 0171999.
      editor->EditCallNr()->setText(QStringLiteral("0171 999"));
      ASSERT_TRUE(Until([&] { return editor->AcCallRec()->isEnabled(); }, 3000));
      editor->AcCallRec()->trigger();
      EXPECT_EQ(engine_->DialogState, dsRecording);
      const std::string out = WaitEvent("outgoing * * 0171999");
      // The second word of the event line names the call. Send, Queued, Heard and Hangup need it
      // to address the administrator's phone.
      std::istringstream words(out);
      std::string ev, call;
      words >> ev >> call;
      WaitEvent("b3up " + call);
      Trigger("acRecStart");
      std::vector<std::uint8_t> burst = said;
      // 2000 codes of silence, a quarter of a second at 8000 per second, push the end of the name
      // through the exchange before the recording stops.
      burst.insert(burst.end(), 2000, LinearToIsdnALaw(0));
      Ctl().Send(call, burst);
      // An empty queue says only that the far party has sent everything. The second of event
      // processing below lets the last blocks reach the recording.
      ASSERT_TRUE(Until([&] { return Ctl().Queued(call) == 0; }));
      QElapsedTimer t;
      t.start();
      while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      Trigger("acRecStop");
      // Holds the file's name relative to DATA, not the sound. It is read here while the entry is
      // still the current one.
      wave = phone.FieldByName("Wave")->AsString();
      // Played back: the stored name reaches the administrator's phone.
      Trigger("acRecPlay");
      EXPECT_TRUE(Until([&] { return Find(Heard(call), said) != std::string::npos; }));
      Ctl().Hangup(call);
      d->accept();
    });
  };
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
  // The name's last five characters are cut out below, which needs a name to be there.
  ASSERT_FALSE(wave.empty());
  // rfind() from position 0 can match at the very start only, so this checks the prefix.
  EXPECT_EQ(wave.rfind("WAVE", 0), 0u) << wave;
  EXPECT_EQ(wave.substr(wave.size() - 5), ".BLOB") << wave;
  const std::string bytes = cstest::ReadFile(folder_ + "DATA/" + wave);
  const std::string saidText(said.begin(), said.end());
  // The file may hold more around the name, such as the silence sent after it, so the bytes are
  // searched for and not compared as a whole.
  EXPECT_NE(bytes.find(saidText), std::string::npos);
}

// Switched off before the editor opened: the reload the close posts applies
// "activate on start" again, yet the line stays off.
TEST_F(AdminCall, EditorLeavesAnInactiveLineInactive) {
  // The line is active after SetUp(), and this call switches it off, as the next line makes sure.
  engine_->EnableCallCenter();
  ASSERT_FALSE(engine_->Active());
  gui_->OnDialogOpen = [&](QDialog* d) { InDialog(d, [d] { d->accept(); }); };
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  // Shows that the posted reload has run within the 300 ms. Otherwise the line could be off merely
  // because the reload was still to come.
  EXPECT_FALSE(engine_->ReloadPending);
  EXPECT_FALSE(engine_->Active());
}

// An entry with a name but no number cannot be posted, so the first click leaves the editor open.
// Cancel() drops the entry, and the second click then closes the editor.
TEST_F(AdminCall, InvalidPendingEntryKeepsTheEditorOpenAndTheLineListening) {
  bool stayedOpen = false;
  gui_->OnDialogOpen = [&](QDialog* d) {
    InDialog(d, [&, d] {
      auto* editor = qobject_cast<TfEditVerzeichnis*>(d);
      ASSERT_NE(editor, nullptr);
      editor->Navigator()->BtnClick(nbInsert);
      dm_->Phone().FieldByName("Name")->SetText("ohne Nummer");
      // Emptied right before the click, so that the count of one below belongs to this attempt.
      gui_->timed.clear();
      editor->SpeedButton1()->click();
      stayedOpen = editor->isVisible();
      // The data module said what is missing.
      EXPECT_EQ(gui_->timed.size(), 1u);
      dm_->Phone().Cancel();
      editor->SpeedButton1()->click();
    });
  };
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
  EXPECT_TRUE(stayedOpen);
  EXPECT_TRUE(Until([&] { return engine_->Active(); }));
}

// A code outside 0 to 99, or one already taken in any directory, is dropped while the entry itself
// is still posted. The adds below build on each other: "Dg" loses 0 because "Pt" has it.
TEST_F(AdminCall, DirectDialCodesStayUniqueAndInRange) {
  gui_->OnDialogOpen = [&](QDialog* d) {
    InDialog(d, [&, d] {
      auto* editor = qobject_cast<TfEditVerzeichnis*>(d);
      ASSERT_NE(editor, nullptr);
      TtxtDataset& phone = dm_->Phone();
      // User 0 is the shared directory and 1 is Anna. CBUserChange() is called by hand to apply
      // the choice before the entry is added. The result tells an empty code from the code 0 by
      // the word "null".
      auto add = [&](const char* name, const char* code, int user) {
        editor->CBUser()->setCurrentIndex(user);
        editor->CBUserChange();
        phone.Append();
        phone.FieldByName("MatchCode")->SetText(name);
        phone.FieldByName("Telefon0")->SetText("0301");
        phone.FieldByName("DirectDial")->SetText(code);
        phone.Post();
        return phone.FieldByName("DirectDial")->IsNull() ? std::string("null") : phone.FieldByName("DirectDial")->AsString();
      };
      // code typed, user, code kept
      EXPECT_EQ(add("Ad", "100", 0), "null");
      EXPECT_EQ(add("Gm", "-1", 0), "null");
      EXPECT_EQ(add("Pt", "0", 0), "0");
      EXPECT_EQ(add("Wa", "", 0), "null");
      EXPECT_EQ(add("Dg", "0", 1), "null");   // another user: still taken
      EXPECT_EQ(add("Jp", "99", 1), "99");
      // Without a code an entry takes nothing away: "Pt" keeps 0.
      editor->CBUser()->setCurrentIndex(0);
      editor->CBUserChange();
      EXPECT_TRUE(phone.Locate("MatchCode", Variant(std::string("PT")), {}) ||
                  phone.Locate("MatchCode", Variant(std::string("Pt")), {}));
      EXPECT_EQ(phone.FieldByName("DirectDial")->AsString(), "0");
      // The filter shows the chosen directory only.
      editor->CBUser()->setCurrentIndex(1);
      editor->CBUserChange();
      int shown = 0;
      for (phone.First(); !phone.Eof(); phone.Next()) {
        EXPECT_EQ(phone.FieldByName("UserID")->AsInteger(), 1);
        ++shown;
      }
      // "Dg" and "Jp" were added for user 1. The count also keeps the loop from passing on an
      // empty table.
      EXPECT_EQ(shown, 2);
      // The call action needs two digits and an idle line.
      editor->EditCallNr()->setText(QStringLiteral("0"));
      // Called directly, so that the action's state is fresh without a turn of the event loop.
      editor->acCallRecUpdate();
      EXPECT_FALSE(editor->AcCallRec()->isEnabled());
      editor->EditCallNr()->setText(QStringLiteral("01"));
      editor->acCallRecUpdate();
      EXPECT_TRUE(editor->AcCallRec()->isEnabled());
      editor->accept();
    });
  };
  EXPECT_TRUE(gui_->ShowPhoneBookEditor());
}

void WriteWave(const std::string& path, int channels, const std::vector<std::int16_t>& samples) {
  TWave w;
  w.SetFormat(channels, 8000, true);
  ASSERT_EQ(w.OpenForWrite(path), wrOk);
  int bytes = 0;
  // The samples are interleaved and the length is given in frames: 1200 values are 1200 mono or
  // 600 stereo frames.
  ASSERT_EQ(w.WriteSamples(samples.data(), static_cast<int>(samples.size()) / channels, bytes), wrOk);
  ASSERT_EQ(w.Close(), wrOk);
}

std::vector<std::int16_t> ReadWave(const std::string& path, int& channels, int& rate, int& bits) {
  TWave w;
  // EXPECT instead of ASSERT, as ASSERT can be used only in functions that return void.
  EXPECT_EQ(w.OpenForRead(path), wrOk);
  channels = w.Channels();
  rate = w.SampleRate();
  bits = w.BitsPerSample();
  std::vector<std::int16_t> out(w.SampleCount());
  int frames = 0;
  if (!out.empty()) w.ReadSamples(out.data(), static_cast<int>(out.size()), frames);
  // Cut to the frames really read, so a short read shows up as a shorter vector and not as
  // trailing zeros.
  out.resize(static_cast<std::size_t>(frames));
  w.Close();
  return out;
}

TEST_F(AdminCall, RecordingFormRecordsSavesLoadsAndPlays) {
  const std::string c1 = CallIn("0171555");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsPin; }));
  Keys(c1, "1234#");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsMainMenu; }));
  Trigger("acRecord");
  ASSERT_TRUE(Until([&] { return engine_->DialogState == dsRecording; }));
  // What the far party says: a recognisable run of A-law bytes.
  std::vector<std::uint8_t> said;
  for (int i = 0; i < 4000; ++i) said.push_back(LinearToIsdnALaw(static_cast<std::int16_t>((i * 37 % 2000 - 1000) * 8)));
  const std::string saved = folder_ + "rec.wav", loaded = folder_ + "load.wav", stereo = folder_ + "stereo.wav";
  std::vector<std::int16_t> toPlay;
  for (int i = 0; i < 1200; ++i) toPlay.push_back(static_cast<std::int16_t>((i % 100 - 50) * 300));
  WriteWave(loaded, 1, toPlay);
  WriteWave(stereo, 2, toPlay);
  std::string nextPath;
  // Reads nextPath anew at each click, so a step sets the path first and then presses the button.
  SetFileDialogHook([&](const TFileDialogRequest& r, std::string& path) {
    EXPECT_EQ(r.defaultExtension, "wav");
    path = nextPath;
    return true;
  });
  std::vector<std::uint8_t> recorded;
  bool opened = false;
  gui_->OnDialogOpen = [&](QDialog* d) {
    InDialog(d, [&, d] {
      auto* form = qobject_cast<TfSpeachRec*>(d);
      ASSERT_NE(form, nullptr);
      opened = true;
      EXPECT_FALSE(form->BtSave()->isEnabled());
      EXPECT_EQ(form->SaveFileName(), folder_ + "WAVE/recorded.wav");
      Trigger("acRecStart");
      ASSERT_EQ(engine_->Dialogue()->RecordingState(), 1);
      // Followed by silence: the exchange hands audio on block by block,
      // the last block of a burst follows with the next.
      std::vector<std::uint8_t> burst = said;
      burst.insert(burst.end(), 2000, LinearToIsdnALaw(0));
      Ctl().Send(c1, burst);
      ASSERT_TRUE(Until([&] { return Ctl().Queued(c1) == 0; }));
      QElapsedTimer t;
      t.start();
      // The last blocks are still on their way through the exchange.
      while (t.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      Trigger("acRecStop");
      ASSERT_TRUE(form->BtSave()->isEnabled());
      // A copy, as the form no longer exists when the saved file is compared with it.
      recorded = form->ALawStream();
      nextPath = saved;
      form->BtSave()->click();
      // A stereo file is refused and the recording stays.
      gui_->timed.clear();
      nextPath = stereo;
      form->BtnOpenPlay()->click();
      ASSERT_EQ(gui_->timed.size(), 1u);
      EXPECT_NE(gui_->timed[0].find("16 Bit mono"), std::string::npos) << gui_->timed[0];
      // Compared with the copy taken before the stereo file was tried, so even a partly replaced
      // recording would show.
      EXPECT_EQ(form->ALawStream(), recorded);
      // A mono file loads and plays to the caller as A-law.
      nextPath = loaded;
      form->BtnOpenPlay()->click();
      EXPECT_EQ(form->LinearStream(), toPlay);
      Trigger("acRecPlay");
      std::vector<std::uint8_t> expected;
      // The form holds linear samples but the caller hears A-law, so the file's samples are
      // encoded the same way before the search.
      for (auto s : toPlay) expected.push_back(LinearToIsdnALaw(s));
      EXPECT_TRUE(Until([&] { return Find(Heard(c1), expected) != std::string::npos; }));
      form->reject();
    });
  };
  // Returns only when the form has closed, so opened and the engine's hooks can be checked
  // straight after it.
  Trigger("acRecord");
  EXPECT_TRUE(opened);
  // The form unhooked itself.
  EXPECT_FALSE(engine_->Dialogue()->OnRecorded);
  EXPECT_FALSE(engine_->Dialogue()->OnPlay);
  // The saved file: mono, 8000 Hz, 16 bit, the decoded A-law of the call.
  ASSERT_FALSE(recorded.empty());
  EXPECT_NE(Find(recorded, said), std::string::npos);
  int channels = 0, rate = 0, bits = 0;
  const auto samples = ReadWave(saved, channels, rate, bits);
  EXPECT_EQ(channels, 1);
  EXPECT_EQ(rate, 8000);
  EXPECT_EQ(bits, 16);
  // The comparison is made with the decoded A-law and not with the samples first sent, since the
  // encoding has already rounded those.
  EXPECT_EQ(samples, AlawToPcm16(recorded));
}

}  // namespace
