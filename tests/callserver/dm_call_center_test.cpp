#include "callserver/dm_call_center.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>

#include "callserver/program_globals.h"
#include "callserver/settings_file.h"
#include "callserver/ui_services.h"
#include "callserver_environment.h"
#include "platform/text.h"
#include "tests/support/answer_in_child.h"
#include "texttable/file_data.h"
#include "texttable/scrambler.h"
#include "texttable/txt_dataset.h"
#include "tests/support/file_size_limit.h"

namespace {

using namespace callserver;

THeadlessUi& Headless() {
  static THeadlessUi ui;
  return ui;
}

using testsupport::FileSizeLimit;

class DataModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto"});
    SetUi(&Headless());
    Headless().ClearMessages();
  }
  void TearDown() override { SetUi(nullptr); }
  std::string folder_;
};

TEST_F(DataModuleTest, FirstStartCreatesDataFolderAndWritesVersionAndKey) {
  {
    TDMCallCenter dm;
    ASSERT_EQ(dm.CreateResult(), TDMCallCenter::TCreateResult::Registered);
    EXPECT_EQ(InstanceNumber, 1);
    dm.StartUp();
    EXPECT_FALSE(dm.TerminateRequested());
    EXPECT_TRUE(dm.TablesOpen());
    for (const char* name : {"FieldInfo.tlk", "PhoneLog.tlk", "Phonebook.tlk", "ErrorLog.tlk"})
      EXPECT_EQ(cstest::ReadFile(folder_ + "DATA/" + name), cstest::ReadFile(folder_ + "INITDATA/" + name)) << name;
    EXPECT_EQ(dm.Log().FieldDefs().Count(), 18);
  }
  // Written to the settings file at once: the version (not scrambled) and the key.
  TMemIniFile ini(folder_ + "Telvanto.ini");
  EXPECT_EQ(ByteArrayToString(RadixTextToBytes(ini.ReadString("INIT", "UPDATE", ""), RadixAlphabet())), "124");
  EXPECT_EQ(ini.ReadString("INIT", "USER0", "").size(), 16u);
  // Once at 124 the migration does not run again: a changed FieldInfo stays.
  cstest::WriteFile(folder_ + "DATA/FieldInfo.tlk", cstest::ReadFile(folder_ + "INITDATA/FieldInfo.tlk") + "X,x,1,,,\r\n");
  {
    TDMCallCenter dm;
    dm.StartUp();
    EXPECT_FALSE(dm.TerminateRequested());
  }
  EXPECT_NE(cstest::ReadFile(folder_ + "DATA/FieldInfo.tlk").find("X,x"), std::string::npos);
}

TEST_F(DataModuleTest, MigrationMovesOldUsersIntoTheirSections) {
  {
    TMemIniFile ini(folder_ + "Telvanto.ini");
    ini.WriteString("INIT", "CallBack2", "SCRAMBLEDTEXT");
    ini.UpdateFile();
  }
  {
    TDMCallCenter dm;
    dm.StartUp();
  }
  TMemIniFile ini(folder_ + "Telvanto.ini");
  EXPECT_EQ(ini.ReadString("CallBack2", "CallBack", ""), "SCRAMBLEDTEXT");
  EXPECT_EQ(ini.ReadString("INIT", "CallBack2", "x"), "");
}

TEST_F(DataModuleTest, SecondDataModuleIsRefusedWithTheTimedMessage) {
  TDMCallCenter first;
  ASSERT_EQ(first.CreateResult(), TDMCallCenter::TCreateResult::Registered);
  TDMCallCenter second;
  EXPECT_EQ(second.CreateResult(), TDMCallCenter::TCreateResult::Refused);
  EXPECT_TRUE(second.TerminateRequested());
  // Headless there is no tray icon to point at: the running process is named.
  const auto messages = Headless().Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], text::Utf8ToCp1252("Telvanto Startup: Telvanto kann auf Ihrem PC nur einmal gestartet werden.\r\n"
                                            "Telvanto läuft bereits als Prozess ") +
                             std::to_string(getpid()) +
                             text::Utf8ToCp1252("; beenden Sie diesen Prozess, bevor Sie Telvanto erneut starten."));
}

// With windows, the tray icon is where the running server is found.
TEST_F(DataModuleTest, SecondDataModuleWithWindowsPointsAtTheTrayIcon) {
  struct TWindowsUi : THeadlessUi {
    bool Headless() const override { return false; }
  } ui;
  SetUi(&ui);
  TDMCallCenter first;
  ASSERT_EQ(first.CreateResult(), TDMCallCenter::TCreateResult::Registered);
  TDMCallCenter second;
  EXPECT_EQ(second.CreateResult(), TDMCallCenter::TCreateResult::Refused);
  const auto messages = ui.Messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], text::Utf8ToCp1252("Telvanto Startup: Telvanto kann auf Ihrem PC nur einmal gestartet werden.\r\n"
                                            "Bitte aktivieren Sie Telvanto über das Tray-Icon."));
}

// Only a missing template set is an incomplete installation (and says
// where the templates belong); a table that does not open is named with
// what is wrong with it, and nobody is sent to a setup program.
TEST_F(DataModuleTest, BrokenInstallationAndDamagedTablesAreReported) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> beforeFirstStart;  // empty: no first start
    std::function<void(const std::string&)> afterFirstStart;
    std::function<std::string(const std::string&)> message;
  };
  const auto incomplete = [](const std::string& missing) {
    return [missing](const std::string& f) {
      return "Unvollständige Installation: Ihre Telvanto Installation ist nicht komplett: im Ordner " + f +
             "INITDATA/ fehlen die Vorlagen " + missing;
    };
  };
  const auto damaged = [](const std::string& table, const std::string& what) {
    return [table, what](const std::string& f) {
      return "Telvanto Startup: Eine Tabelle kann nicht geöffnet werden: " + f + "DATA/" + table + ": " + what;
    };
  };
  const std::vector<Case> cases = {
      {"template missing", [](const std::string& f) { std::filesystem::remove(f + "INITDATA/FieldInfo.tlk"); }, {},
       incomplete("FieldInfo.tlk")},
      {"no templates, no data, settings of a migrated folder", [](const std::string&) {},
       [](const std::string& f) {
         std::filesystem::remove_all(f + "INITDATA");
         std::filesystem::remove_all(f + "DATA");
       },
       incomplete("FieldInfo.tlk, PhoneLog.tlk, Phonebook.tlk, ErrorLog.tlk")},
      {"log column of the wrong type",
       [](const std::string& f) {
         std::string t = cstest::ReadFile(f + "INITDATA/PhoneLog.tlk");
         t.replace(t.find("CallFromTime:I"), 14, "CallFromTime:C");
         cstest::WriteFile(f + "INITDATA/PhoneLog.tlk", t);
       },
       {}, damaged("PhoneLog.tlk", "Feld CallFromTime hat den falschen Typ")},
      {"error log too short",
       [](const std::string& f) { cstest::WriteFile(f + "INITDATA/ErrorLog.tlk", "ExceptionTime:D:0::\r\n~\r\n"); }, {},
       damaged("ErrorLog.tlk", "zu wenige Felder")},
      {"garbage phone log", [](const std::string&) {},
       [](const std::string& f) { cstest::WriteFile(f + "DATA/PhoneLog.tlk", "CallFrom:C:40::\r\n:C:5::\r\n\x01\x02\r\n~\r\n"); },
       damaged("PhoneLog.tlk", "Kopfzeile 2: Feldname fehlt")},
      {"phone log with a field twice", [](const std::string&) {},
       [](const std::string& f) {
         cstest::WriteFile(f + "DATA/PhoneLog.tlk", "CallFrom:C:40::\r\ncallfrom:C:40::\r\n~\r\n");
       },
       damaged("PhoneLog.tlk", "Kopfzeile 2: Doppelter Feldname 'callfrom'")},
      {"phone book cut inside its header", [](const std::string&) {},
       [](const std::string& f) {
         const std::string t = cstest::ReadFile(f + "DATA/Phonebook.tlk");
         cstest::WriteFile(f + "DATA/Phonebook.tlk", t.substr(0, t.find("MatchCode") + 9));
       },
       damaged("Phonebook.tlk", "Kopfzeile 3: Feld 'MatchCode' ist von einem unbekannten Typ")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto"});
    Headless().ClearMessages();
    c.beforeFirstStart(folder_);
    if (c.afterFirstStart) {
      {
        TDMCallCenter first;
        first.StartUp();
        ASSERT_FALSE(first.TerminateRequested());
      }
      c.afterFirstStart(folder_);
    }
    TDMCallCenter dm;
    dm.StartUp();
    EXPECT_TRUE(dm.TerminateRequested());
    const auto messages = Headless().Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(text::Cp1252ToUtf8(messages.back()), c.message(folder_));
  }
}

TEST_F(DataModuleTest, MergeTextTableBringsHeadersUpToTheTemplate) {
  struct Case {
    const char* templ;
    const char* data;  // nullptr: missing
    const char* expected;
  };
  const std::vector<Case> cases = {
      // Missing and empty data files become the template.
      {"A:C:5::\r\n~\r\n", nullptr, "A:C:5::\r\n~\r\n"},
      {"A:C:5::\r\n~\r\n", "", "A:C:5::\r\n~\r\n"},
      // Same header: replaced by the template's definitions, records kept.
      {"Name:C:40::\r\n~\r\n", "name:C:20::\r\n~\r\nx,\r\n", "Name:C:40::\r\n~\r\nx,\r\n"},
      // A new field is inserted at its place.
      {"A:C:5::\r\nB:I:0::\r\n~\r\n", "A:C:5::\r\n~\r\nx,\r\n", "A:C:5::\r\nB:I:0::\r\n~\r\nx,\r\n"},
      // Lone LF line ends are read; the result is CR LF.
      {"A:C:5::\r\n~\r\n", "A:C:9::\n~\ny,\n", "A:C:5::\r\n~\r\ny,\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string t = folder_ + "t" + std::to_string(n) + ".tlk";
    const std::string d = folder_ + "d" + std::to_string(n++) + ".tlk";
    cstest::WriteFile(t, c.templ);
    if (c.data) cstest::WriteFile(d, c.data);
    MergeTextTable(t, d);
    EXPECT_EQ(cstest::ReadFile(d), c.expected);
  }
}

// A data table that is there but cannot be read holds the user's records:
// it is never replaced by the template, and the failure names it.
TEST_F(DataModuleTest, MergeTextTableKeepsADataTableItCannotRead) {
  const std::string t = folder_ + "t.tlk";
  const std::string d = folder_ + "d.tlk";
  cstest::WriteFile(t, "A:C:5::\r\n~\r\n");
  std::filesystem::create_directories(d);
  try {
    MergeTextTable(t, d);
    ADD_FAILURE() << "no failure raised";
  } catch (const EFOpenError& e) {
    EXPECT_NE(std::string(e.what()).find(d), std::string::npos) << e.what();
  }
  EXPECT_TRUE(std::filesystem::is_directory(d));
}

// A template or data table that is a pipe without a writer, or larger than
// the merge reads, is refused at once naming the file and why; the data
// table is left as it is.
TEST_F(DataModuleTest, MergeTextTableRefusesAPipeOrAnOversizeFile) {
  const std::string pipe = folder_ + "pipe.tlk";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string bigTemplate = folder_ + "big-template.tlk";
  const std::string bigData = folder_ + "big-data.tlk";
  for (const auto& [path, size] : {std::pair{bigTemplate, (std::int64_t{1} << 20) + 1},
                                   std::pair{bigData, (std::int64_t{256} << 20) + 1}}) {
    cstest::WriteFile(path, "A:C:5::\r\n~\r\n");
    std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));  // sparse
  }
  const std::string templ = folder_ + "t.tlk";
  const std::string data = folder_ + "d.tlk";
  cstest::WriteFile(templ, "A:C:5::\r\nB:I:0::\r\n~\r\n");
  const std::string dataText = "A:C:5::\r\n~\r\nx,\r\n";
  cstest::WriteFile(data, dataText);
  const std::string pipeReason = "Der Pfad bezeichnet eine Pipe, keine gew\xF6hnliche Datei.";
  struct Case {
    std::string templ, data, refused, reason;
  } cases[] = {
      {pipe, data, pipe, pipeReason},
      {bigTemplate, data, bigTemplate, "Die Datei ist mit 1048577 Bytes gr\xF6\xDF" "er als die erlaubten 1048576 Bytes."},
      {templ, pipe, pipe, pipeReason},
      {templ, bigData, bigData,
       "Die Datei ist mit 268435457 Bytes gr\xF6\xDF" "er als die erlaubten 268435456 Bytes."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.templ + " -> " + c.data);
    const std::optional<std::string> answer = testsupport::AnswerInChild(30, [&] {
      try {
        MergeTextTable(c.templ, c.data);
        return std::string("merged");
      } catch (const EFOpenError& e) {
        return std::string(e.what());
      }
    });
    ASSERT_TRUE(answer.has_value()) << "the merge did not end";
    EXPECT_EQ(*answer, "Datei " + c.refused + " kann nicht gelesen werden. " + c.reason);
  }
  EXPECT_TRUE(std::filesystem::is_fifo(pipe));
  EXPECT_EQ(std::filesystem::file_size(bigData), (std::uintmax_t{256} << 20) + 1);
  EXPECT_EQ(cstest::ReadFile(data), dataText);
}

TEST_F(DataModuleTest, PasswordsAndHelpPages) {
  TDMCallCenter dm;
  dm.StartUp();
  EXPECT_EQ(dm.GetPassword(), "4826");
  EXPECT_EQ(dm.GetFirstStartPassword(), "4826");
  dm.SetPassword("NEW");
  EXPECT_EQ(dm.GetFirstStartPassword(), "4826");
  dm.SetPassword("1234");
  EXPECT_EQ(dm.GetPassword(), "1234");
  EXPECT_EQ(dm.GetFirstStartPassword(), "");
  EXPECT_EQ(TDMCallCenter::HelpPage(0), folder_ + "Hilfe.htm");
  EXPECT_EQ(TDMCallCenter::HelpPage(7), folder_ + "Hilfe.htm");
  EXPECT_EQ(TDMCallCenter::HelpPage(3), folder_ + "HILFE/setupa.htm");
}

TEST_F(DataModuleTest, AppendLogRecordWritesOneLineAndKeepsReadOnly) {
  TDMCallCenter dm;
  dm.StartUp();
  TFileData& rec = dm.ErrorLogData();
  rec.ClearValues();
  rec.Value(ErrorLogExceptionTime).SetAsText("2026-12-12 08:30:05");
  rec.Value(ErrorLogExceptionClass).SetAsText("EConvertError");
  rec.Value(ErrorLogMessage).SetAsText("a,b\\c");
  dm.AppendLogRecord(dm.ErrorLog(), rec);
  EXPECT_TRUE(dm.ErrorLog().ReadOnly());
  EXPECT_EQ(cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk"),
            cstest::ReadFile(folder_ + "INITDATA/ErrorLog.tlk") + "2026-12-12 08:30:05,EConvertError,a\\,b\\\\c,\r\n");
}

// Under the file-size limit a phone-log record is refused and announced as
// written with the next one. When no next one comes, the end of the program
// writes it; when even that fails, standard error names the record as
// dropped (it used to vanish without a word).
TEST_F(DataModuleTest, RecordKeptFromARefusedAppendIsWrittenAtTheEndOrNamedAsDropped) {
  const std::string log = folder_ + "DATA/PhoneLog.tlk";
  for (const bool roomAtTheEnd : {true, false}) {
    SCOPED_TRACE(roomAtTheEnd ? "room at the end" : "still full at the end");
    std::optional<TDMCallCenter> dm(std::in_place);
    dm->StartUp();
    ASSERT_TRUE(dm->TablesOpen());
    TFileData& rec = dm->LogData();
    // The size limit holds for the captured error output too: records of
    // earlier calls leave it room for the messages.
    while (cstest::ReadFile(log).size() < 4096) {
      rec.ClearValues();
      rec.Value(LogCallFrom).SetAsText("0891234");
      dm->AppendLogRecord(dm->Log(), rec);
    }
    const std::string before = cstest::ReadFile(log);
    rec.ClearValues();
    rec.Value(LogCallFrom).SetAsText("0171555");
    rec.Value(LogCalledTo).SetAsText("0301111");
    const std::string line = rec.ToLine();
    std::optional<FileSizeLimit> full(std::in_place, before.size());
    testing::internal::CaptureStderr();
    EXPECT_THROW(dm->AppendLogRecord(dm->Log(), rec), Exception);
    EXPECT_EQ(cstest::ReadFile(log), before);
    if (roomAtTheEnd) full.reset();
    // The data module goes last when the program ends.
    dm.reset();
    full.reset();
    const std::string err = testing::internal::GetCapturedStderr();
    if (roomAtTheEnd) {
      EXPECT_EQ(cstest::ReadFile(log), before + line + "\r\n");
      EXPECT_EQ(err.find("verworfen"), std::string::npos) << err;
    } else {
      EXPECT_EQ(cstest::ReadFile(log), before);
      EXPECT_NE(err.find("telvanto: Datensatz verworfen, nicht in PhoneLog.tlk geschrieben ("), std::string::npos) << err;
      // The dropped record is named by its line (the caller's number leads it).
      EXPECT_NE(err.find("): 0171555,"), std::string::npos) << err;
    }
    cstest::WriteFile(log, before);
  }
}

}  // namespace
