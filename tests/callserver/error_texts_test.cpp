// The data module's and the settings' messages are engine text: Windows-1252
// bytes, so that the conversion at the screen shows them as written; a path
// (the system's UTF-8) appears converted. What reaches standard error is
// UTF-8, and the error log keeps its code page.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "callserver/dm_call_center.h"
#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/ui_services.h"
#include "callserver_environment.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "texttable/file_data.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;

// One object serves all tests of the program and collects their messages, so they have to be
// cleared before each step whose message is checked.
THeadlessUi& Headless() {
  static THeadlessUi ui;
  return ui;
}

// The program folder "Büro<n>/" as the system names it, and as the messages do.
struct Folder {
  // The two differ only in the umlaut: path has the bytes C3 BC, for file calls, and shown has the
  // single byte FC, for expected texts.
  std::string path, shown;
};

Folder NewUmlautFolder() {
  Folder f;
  f.path = cstest::NewProgramFolder("B\xC3\xBCro");
  f.shown = f.path;
  // The 5 counts bytes, not letters: "ü" takes two in UTF-8. The replacement is one byte shorter.
  f.shown.replace(f.shown.find("B\xC3\xBCro"), 5, "B\xFCro");
  InitProgramGlobals({"telvanto"});
  Headless().ClearMessages();
  return f;
}

// The message a step raises, or else the last one it shows (a step that
// shows its message and aborts raises the silent EAbort).
std::string MessageOf(const std::function<void()>& step) {
  // Handlers are tried in order, so the one for EAbort stands first: its text has already been
  // shown and is fetched below, while another Exception carries the text itself.
  try {
    step();
  } catch (const EAbort&) {
    // The message was shown.
  } catch (const Exception& e) {
    return e.Message();
  }
  // Also reached when the step ends normally, as StartUp does after reporting a failure. The
  // placeholder makes a step that says nothing fail the comparison, where back() on an empty list
  // would be undefined.
  const auto shown = Headless().Messages();
  return shown.empty() ? "(no message)" : shown.back();
}

class CallServerErrorTexts : public ::testing::Test {
protected:
  void SetUp() override { SetUi(&Headless()); }
  void TearDown() override {
    // The hook set by a test refers to a local vector of that test, which is gone by now, so it
    // must not stay installed.
    SetSettingsErrorHook(nullptr);
    SetUi(nullptr);
  }
};

TEST_F(CallServerErrorTexts, DataModuleMessagesAreWindows1252) {
  struct Case {
    const char* what;
    std::function<void(const Folder&)> step;
    std::function<std::string(const Folder&)> expected;
  };
  // Builds a step that damages the folder before its first start. The damage goes into the
  // templates in INITDATA, yet a bad table is reported under DATA, because the first start makes
  // the data tables from the templates. The function is captured by value since the step runs
  // after this call has returned.
  const auto startUp = [](const std::function<void(const std::string&)>& damage) {
    return [damage](const Folder& f) {
      damage(f.path);
      TDMCallCenter dm;
      dm.StartUp();
      EXPECT_TRUE(dm.TerminateRequested());
    };
  };
  // Builds a step that damages DATA, which exists only after a good first start.
  const auto firstStartThen = [](const std::function<void(const std::string&)>& damage) {
    return [damage](const Folder& f) {
      {
        // The inner block destroys this data module before the next one is made; while one exists,
        // a second is refused and would report that instead of the damage.
        TDMCallCenter first;
        first.StartUp();
        ASSERT_FALSE(first.TerminateRequested());
      }
      damage(f.path);
      TDMCallCenter dm;
      dm.StartUp();
      EXPECT_TRUE(dm.TerminateRequested());
    };
  };
  const Case cases[] = {
      {"template missing",
       startUp([](const std::string& p) { std::filesystem::remove(p + "INITDATA/FieldInfo.tlk"); }),
       [](const Folder& f) {
         return "Unvollst\xE4ndige Installation: Ihre Telvanto Installation ist nicht komplett: im Ordner " + f.shown +
                "INITDATA/ fehlen die Vorlagen FieldInfo.tlk";
       }},
      {"error log too short",
       startUp([](const std::string& p) { cstest::WriteFile(p + "INITDATA/ErrorLog.tlk", "ExceptionTime:D:0::\r\n~\r\n"); }),
       [](const Folder& f) {
         // The literal is split after \xF6 because a hex escape takes every hex digit that
         // follows, and the "ff" of "ffnet" would become part of it. In \xE4ndige no split is
         // needed, as "n" is not a hex digit.
         return "Telvanto Startup: Eine Tabelle kann nicht ge\xF6" "ffnet werden: " + f.shown +
                "DATA/ErrorLog.tlk: zu wenige Felder";
       }},
      {"log column of the wrong type",
       firstStartThen([](const std::string& p) {
         std::string t = cstest::ReadFile(p + "DATA/PhoneLog.tlk");
         // 14 is the length of "CallFromTime:I"; only the type letter changes, and the rest of the
         // header stays valid.
         t.replace(t.find("CallFromTime:I"), 14, "CallFromTime:C");
         cstest::WriteFile(p + "DATA/PhoneLog.tlk", t);
       }),
       [](const Folder& f) {
         return "Telvanto Startup: Eine Tabelle kann nicht ge\xF6" "ffnet werden: " + f.shown +
                "DATA/PhoneLog.tlk: Feld CallFromTime hat den falschen Typ";
       }},
      {"damaged phone book header",
       firstStartThen([](const std::string& p) {
         // The second header line has an empty name before its first colon, hence "Kopfzeile 2" in
         // the message.
         cstest::WriteFile(p + "DATA/Phonebook.tlk", "ID:C:12::\r\n:C:5::\r\n~\r\n");
       }),
       [](const Folder& f) {
         return "Telvanto Startup: Eine Tabelle kann nicht ge\xF6" "ffnet werden: " + f.shown +
                "DATA/Phonebook.tlk: Kopfzeile 2: Feldname fehlt";
       }},
      {"template of a merge missing",
       [](const Folder& f) { MergeTextTable(f.path + "INITDATA/Fehlt.tlk", f.path + "Daten.tlk"); },
       [](const Folder& f) { return "Cannot Open " + f.shown + "INITDATA/Fehlt.tlk"; }},
      {"merged table cannot be created",
       [](const Folder& f) { MergeTextTable(f.path + "INITDATA/ErrorLog.tlk", f.path + "fehlt/Daten.tlk"); },
       [](const Folder& f) { return "Cannot Create " + f.shown + "fehlt/Daten.tlk"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so that the damage done by one does not reach the next.
    const Folder f = NewUmlautFolder();
    EXPECT_EQ(MessageOf([&] { c.step(f); }), c.expected(f));
  }
}

TEST_F(CallServerErrorTexts, PhoneBookAndSettingsMessagesAreWindows1252) {
  const Folder f = NewUmlautFolder();
  std::filesystem::create_directories(f.path + "DATA");
  // Written before StartUp so that the table is opened with this entry in it. Its code 2662 is
  // what the second case below collides with.
  cstest::WriteFile(f.path + "DATA/Phonebook.tlk",
                    cstest::ReadFile(f.path + "INITDATA/Phonebook.tlk") + "ID0000000013,2662,Anna,Anna,0898,,,,0,,\r\n");
  TDMCallCenter dm;
  dm.StartUp();
  ASSERT_FALSE(dm.TerminateRequested());
  std::vector<std::string> reported;
  SetSettingsErrorHook([&](const std::string& m) { reported.push_back(m); });
  TTlkIniFile plain(dm.GetLocalClass());
  TtxtDataset& phone = dm.Phone();
  // The entries below are appended and posted, which a read-only table would refuse; the flag is
  // set again at the end.
  phone.SetReadOnly(false);

  struct Case {
    const char* what;
    std::function<std::string()> step;
    std::string expected;
  };
  const Case cases[] = {
      {"entry without a number",
       [&] {
         phone.Append();
         phone.FieldByName("MatchCode")->SetAsString("Bernd");
         phone.FieldByName("Name")->SetAsString("Bernd");
         const std::string m = MessageOf([&] { phone.Post(); });
         // The refused record is still being edited; Cancel drops it so that the next case starts
         // from a table without it.
         phone.Cancel();
         return m;
       },
       "Datensatz unvollst\xE4ndig: In dem Feld Suchcode sowie in einem der Telefonnummern-Felder  m\xFCssen "
       "g\xFCltige Werte eingetragen sein."},
      {"dial code taken",
       [&] {
         phone.Append();
         // No code is set here: it is derived from the MatchCode, and "Anna" on the phone keys
         // gives 2-6-6-2, the code of the entry already stored.
         phone.FieldByName("MatchCode")->SetAsString("Anna");
         phone.FieldByName("Telefon0")->SetAsString("0899");
         const std::string m = MessageOf([&] { phone.Post(); });
         phone.Cancel();
         return m;
       },
       "Datensatz unvollst\xE4ndig: Das Feld Vanity-Code muss eindeutig sein!\r\nDer Wert: 2662 stimmt aber mit dem "
       "Wert zu dem Datensatz: Anna \xFC" "berein."},
      {"damaged setting",
       [&] {
         // Written through plain and read back through NewSecIniFile, which cannot make sense of
         // the text. The report comes through the hook and not through the Ui, so the step looks
         // into reported.
         plain.WriteString("INIT", "MSN", "QWERTZ");
         (void)dm.NewSecIniFile()->ReadString("INIT", "MSN", "");
         return reported.empty() ? std::string("(none)") : reported.back();
       },
       "Einstellung [INIT] MSN in Telvanto.ini ist besch\xE4" "digt und kann nicht gelesen werden; es gilt der "
       "Vorgabewert"},
      {"damaged PIN",
       [&] {
         plain.WriteString("INIT", "PASSWORD", "QWERTZ");
         // A PIN that cannot be read comes back empty and not as the default.
         EXPECT_EQ(dm.GetPassword(), "");
         return reported.empty() ? std::string("(none)") : reported.back();
       },
       "Die PIN (Einstellung [INIT] PASSWORD) in Telvanto.ini ist besch\xE4" "digt und kann nicht gelesen werden: "
       "jede PIN wird abgewiesen, bis sie neu gesetzt ist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Headless().ClearMessages();
    EXPECT_EQ(c.step(), c.expected);
  }
  phone.SetReadOnly(true);
}

// An error naming a path in "Büro" is written to standard error in UTF-8
// and into the error log table in its code page.
TEST_F(CallServerErrorTexts, ErrorLogLineGoesToStandardErrorInUtf8AndToTheTableInItsCodePage) {
  const Folder f = NewUmlautFolder();
  TDMCallCenter dm;
  dm.StartUp();
  ASSERT_TRUE(dm.TablesOpen());
  // Kept so that the new record can be cut out as whatever follows the old content.
  const std::string before = cstest::ReadFile(f.path + "DATA/ErrorLog.tlk");
  testing::internal::CaptureStderr();
  dm.WriteErrorLog("EWaveError", text::Utf8ToCp1252("Ordner WAVE mit den Ansagen fehlt in " + f.path));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(text::IsValidUtf8(err)) << err;
  // The path is back in UTF-8, and the class name is missing: it goes only into the table.
  EXPECT_EQ(err, "telvanto: Ordner WAVE mit den Ansagen fehlt in " + f.path + "\n");
  const std::string after = cstest::ReadFile(f.path + "DATA/ErrorLog.tlk");
  ASSERT_EQ(after.substr(0, before.size()), before);
  const std::string record = after.substr(before.size());
  // The search starts at the comma after the first field, whose content is not known in advance.
  // The last field ends with a comma too.
  EXPECT_NE(record.find(",EWaveError,Ordner WAVE mit den Ansagen fehlt in " + f.shown + ",\r\n"), std::string::npos)
      << record;

  // A log that cannot take the record (a folder in its place): the reason,
  // which names the file, goes to standard error in UTF-8 as well.
  std::filesystem::remove(f.path + "DATA/ErrorLog.tlk");
  // A folder under the file's name makes opening it for writing fail even for root, which removed
  // write permission would not.
  std::filesystem::create_directory(f.path + "DATA/ErrorLog.tlk");
  testing::internal::CaptureStderr();
  dm.WriteErrorLog("EWaveError", "Ansage fehlt");
  const std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(text::IsValidUtf8(refused)) << refused;
  // The leading line break shows that the reason stands on a line of its own, after the line with
  // the message itself.
  EXPECT_NE(refused.find("\ntelvanto: Fehlerbericht nicht geschrieben: "), std::string::npos) << refused;
}

}  // namespace
