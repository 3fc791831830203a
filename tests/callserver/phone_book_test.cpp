#include <gtest/gtest.h>

#include <filesystem>

#include "callserver/dm_call_center.h"
#include "callserver/program_globals.h"
#include "callserver/ui_services.h"
#include "callserver_environment.h"
#include "platform/data/field.h"
#include "platform/text.h"
#include "texttable/txt_dataset.h"

namespace {

using namespace callserver;

THeadlessUi& Headless() {
  static THeadlessUi ui;
  return ui;
}

// ID, DialCode, MatchCode, Name, Telefon0..2, Wave, UserID, DirectDial
const char* const kRecords =
    "ID0000000001,7246438,Schmidt,Schmidt,0891,,,,0,,\r\n"
    "ID0000000002,24747,Chris,Chris,0892,,,,0,,\r\n"
    "ID0000000003,78346,Stein,Stein,0893,,,,0,,\r\n"
    "ID0000000004,63437,Meier,Meier,0894,,,,0,7,\r\n"
    "ID0000000005,63937,Meyer,Meyer,0895,,,,0,,\r\n"
    "ID0000000006,6266,Mann,Mann,1,,,,0,,\r\n"
    "ID0000000007,6269,Manz,Manz,2,,,,0,,\r\n"
    "ID0000000008,626835,Mantel,Mantel,3,,,,0,,\r\n"
    "ID0000000009,6263733,Manfred,Manfred,4,,,,0,,\r\n"
    "ID0000000010,6264653,Mangold,Mangold,5,,,,0,,\r\n"
    "ID0000000011,724859,Schulz,Schulz,0896,,,,1,5,\r\n"
    "ID0000000012,48237,Huber,Huber,0897,,,,1,,\r\n"
    "ID0000000013,2662,Anna,Anna,0898,,,,,,\r\n";

class PhoneBookTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = cstest::NewProgramFolder();
    InitProgramGlobals({"telvanto"});
    SetUi(&Headless());
    Headless().ClearMessages();
    std::filesystem::create_directories(folder_ + "DATA");
    cstest::WriteFile(folder_ + "DATA/Phonebook.tlk", cstest::ReadFile(folder_ + "INITDATA/Phonebook.tlk") + kRecords);
    dm_ = std::make_unique<TDMCallCenter>();
    dm_->StartUp();
    ASSERT_FALSE(dm_->TerminateRequested());
  }
  void TearDown() override {
    dm_.reset();
    SetUi(nullptr);
  }
  std::string Name() { return dm_->Phone().FieldByName("Name")->AsString(); }
  std::string folder_;
  std::unique_ptr<TDMCallCenter> dm_;
};

TEST_F(PhoneBookTest, NullUserIdsBecomeZeroAndAreSaved) {
  EXPECT_NE(cstest::ReadFile(folder_ + "DATA/Phonebook.tlk").find("ID0000000013,2662,Anna,Anna,0898,,,,0,,"),
            std::string::npos);
  EXPECT_TRUE(dm_->Phone().ReadOnly());
}

TEST_F(PhoneBookTest, VanitySearchTable) {
  struct Case {
    int user;
    const char* code;
    bool exact;
    int count;
    const char* name;  // the entry the table is on ("" when none)
  };
  const std::vector<Case> cases = {
      {0, "7246438", true, 1, "Schmidt"},
      {0, "16438", true, 1, "Schmidt"},    // 1 keyed for SCH
      {0, "1", false, 1, "Schmidt"},       // 724, 24 and 78 each find one: the first stays
      {0, "1747", true, 1, "Chris"},       // CH gives the exact entry
      {0, "174", false, 1, "Chris"},       // SCH finds nothing, CH does: CH wins
      {0, "1346", true, 1, "Stein"},       // 1 keyed for ST
      {0, "13", false, 1, "Stein"},        // only the ST meaning has hits
      {0, "634", false, 1, "Meier"},
      {0, "63", false, 2, "Meier"},
      {0, "626", false, 4, "Manfred"},     // five hits count 4; the first in code order
      {0, "9999", false, 0, ""},
      {1, "1", false, 1, "Schulz"},        // the user's own entry first
      {1, "24", false, 1, "Chris"},        // none of the user's own: the shared directory
      {2, "48", false, 0, ""},             // another user's entries are not searched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " user " + std::to_string(c.user));
    bool exact = !c.exact;
    int count = -1;
    dm_->SearchPhoneBook(c.user, c.code, exact, count);
    EXPECT_EQ(exact, c.exact);
    EXPECT_EQ(count, c.count);
    if (*c.name) {
      EXPECT_EQ(Name(), c.name);
    }
  }
}

TEST_F(PhoneBookTest, KeyOneExpandsInOrderSchChSt) {
  // Three candidates each followed by 2: 7242, 242, 782.
  cstest::WriteFile(folder_ + "DATA/Phonebook.tlk", cstest::ReadFile(folder_ + "INITDATA/Phonebook.tlk") +
                                                       "A01234567890,2424,Chia,Chia,1,,,,0,,\r\n"
                                                       "A01234567891,7822,Stab,Stab,1,,,,0,,\r\n"
                                                       "A01234567892,78244,Stahl,Stahl,1,,,,0,,\r\n");
  dm_->OpenTables();
  auto c = dm_->SearchVanityCode(0, "12");
  EXPECT_EQ(c.Code, "242");  // 7242 finds nothing; 242 one hit; 782 two hits (more, not chosen)
  EXPECT_EQ(c.Count, 1);
  EXPECT_EQ(Name(), "Chia");
}

TEST_F(PhoneBookTest, LongInputIsBoundedAndFindsNothing) {
  bool exact = true;
  int count = -1;
  dm_->SearchPhoneBook(0, std::string(40, '1'), exact, count);
  EXPECT_FALSE(exact);
  EXPECT_EQ(count, 0);
}

TEST_F(PhoneBookTest, DirectDialTable) {
  struct Case {
    int user, code;
    bool found;
    const char* name;
  };
  const std::vector<Case> cases = {
      {1, 5, true, "Schulz"}, {1, 0, true, "Huber"},  // no code reads as 0
      {1, 7, true, "Meier"},                          // the shared directory
      {1, 42, false, ""},     {0, 7, true, "Meier"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.user) + "/" + std::to_string(c.code));
    EXPECT_EQ(dm_->LocateDirectDial(c.user, c.code), c.found);
    if (c.found) {
      EXPECT_EQ(Name(), c.name);
    }
  }
}

TEST_F(PhoneBookTest, PostSetsCodesAndEnforcesTheRules) {
  TtxtDataset& phone = dm_->Phone();
  phone.SetReadOnly(false);
  dm_->SetPhoneBookUser(1);
  const int before = phone.RecordCount();
  // A valid entry: match and dial code derived, ID and user set.
  phone.Append();
  phone.FieldByName("MatchCode")->SetAsString(text::Utf8ToCp1252("Müller-Lüdenscheid"));
  phone.FieldByName("Name")->SetAsString("M");
  phone.FieldByName("Telefon1")->SetAsString("0171 / 55 66");
  phone.Post();
  EXPECT_EQ(phone.RecordCount(), before + 1);
  EXPECT_EQ(phone.FieldByName("MatchCode")->AsString(), "MuellerLuedenscheid");
  EXPECT_EQ(phone.FieldByName("DialCode")->AsString(), "6835537583336724343");
  EXPECT_EQ(phone.FieldByName("UserID")->AsInteger(), 1);
  EXPECT_EQ(phone.FieldByName("ID")->AsString().size(), 12u);
  EXPECT_TRUE(Headless().Messages().empty());

  // The same code for the same user is refused with the message.
  phone.Append();
  phone.FieldByName("MatchCode")->SetAsString("Schulz");
  phone.FieldByName("Telefon0")->SetAsString("1");
  EXPECT_THROW(phone.Post(), EAbort);
  phone.Cancel();
  ASSERT_EQ(Headless().Messages().size(), 1u);
  EXPECT_EQ(Headless().Messages()[0],
            text::Utf8ToCp1252("Datensatz unvollständig: Das Feld Vanity-Code muss eindeutig sein!\r\nDer Wert: 724859 "
                               "stimmt aber mit dem Wert zu dem Datensatz: Schulz überein."));
  // The same code as a shared entry is allowed for this user.
  phone.Append();
  phone.FieldByName("MatchCode")->SetAsString("Chris");
  phone.FieldByName("Telefon0")->SetAsString("2");
  phone.Post();
  EXPECT_EQ(phone.RecordCount(), before + 2);
  // Editing an entry keeps its own code.
  ASSERT_TRUE(dm_->LocateDirectDial(1, 5));
  phone.Edit();
  phone.FieldByName("Telefon2")->SetAsString("3");
  phone.Post();

  // No number or no name: the second message.
  Headless().ClearMessages();
  phone.Append();
  phone.FieldByName("MatchCode")->SetAsString("Neu");
  phone.FieldByName("Telefon0")->SetAsString("abc");
  EXPECT_THROW(phone.Post(), EAbort);
  phone.Cancel();
  ASSERT_EQ(Headless().Messages().size(), 1u);
  EXPECT_EQ(Headless().Messages()[0],
            text::Utf8ToCp1252("Datensatz unvollständig: In dem Feld Suchcode sowie in einem der "
                               "Telefonnummern-Felder  müssen gültige Werte eingetragen sein."));
  EXPECT_EQ(phone.RecordCount(), before + 2);
}

// A name whose match code grows past the field (umlauts and sharp s are
// spelled out): the codes are those the entry keeps, and a second entry of
// the same name is refused like any other.
TEST_F(PhoneBookTest, LongMatchCodeGetsTheCodesItKeepsAndStaysUnique) {
  TtxtDataset& phone = dm_->Phone();
  phone.SetReadOnly(false);
  dm_->SetPhoneBookUser(1);
  const std::string name = text::Utf8ToCp1252("Jürgen Müller-Lüdeß");
  const int before = phone.RecordCount();
  phone.Append();
  phone.FieldByName("MatchCode")->SetAsString(name);
  phone.FieldByName("Telefon0")->SetAsString("0301");
  phone.Post();
  EXPECT_EQ(phone.FieldByName("MatchCode")->AsString(), "Juergen MuellerLuede");
  EXPECT_EQ(phone.FieldByName("DialCode")->AsString(), "5837436683553758333");
  EXPECT_TRUE(Headless().Messages().empty());

  phone.Append();
  phone.FieldByName("MatchCode")->SetAsString(name);
  phone.FieldByName("Telefon0")->SetAsString("0302");
  EXPECT_THROW(phone.Post(), EAbort);
  phone.Cancel();
  EXPECT_EQ(phone.RecordCount(), before + 1);
  ASSERT_EQ(Headless().Messages().size(), 1u);
  EXPECT_NE(Headless().Messages()[0].find("Der Wert: 5837436683553758333 stimmt aber mit dem Wert zu dem Datensatz: "
                                          "Juergen MuellerLuede "),
            std::string::npos)
      << Headless().Messages()[0];
  // The caller keys the code and reaches the one entry.
  bool exact = false;
  int count = 0;
  dm_->SearchPhoneBook(1, "5837436683553758333", exact, count);
  EXPECT_TRUE(exact);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(phone.FieldByName("Telefon0")->AsString(), "0301");
}

TEST_F(PhoneBookTest, DeleteRemovesTheNameRecording) {
  TtxtDataset& phone = dm_->Phone();
  phone.SetReadOnly(false);
  ASSERT_TRUE(dm_->LocateDirectDial(1, 5));
  TMemoryStream audio(std::string(800, '\xD5'));
  dm_->SaveNameWave(audio);
  const std::string wave = phone.FieldByName("Wave")->AsString();
  ASSERT_EQ(wave.substr(0, 4), "WAVE");
  EXPECT_EQ(cstest::ReadFile(folder_ + "DATA/" + wave), std::string(800, '\xD5'));
  auto stream = dm_->NameWaveStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Size(), 800);
  phone.Delete();
  EXPECT_FALSE(std::filesystem::exists(folder_ + "DATA/" + wave));
}

// A recording that cannot be saved or read: the call goes on (spelled name,
// no recording) and the error log says which and why.
TEST_F(PhoneBookTest, ARecordingThatCannotBeSavedOrReadIsLogged) {
  TtxtDataset& phone = dm_->Phone();
  phone.SetReadOnly(false);
  ASSERT_TRUE(dm_->LocateDirectDial(1, 5));
  phone.Edit();
  phone.FieldByName("Wave")->SetAsString("WAVE1.BLOB");
  phone.Post();
  // A folder where the recording should be: neither written nor read.
  std::filesystem::create_directories(folder_ + "DATA/WAVE1.BLOB");
  TMemoryStream audio(std::string(80, '\xD5'));
  dm_->SaveNameWave(audio);
  EXPECT_EQ(dm_->NameWaveStream(), nullptr);
  const std::string log = cstest::ReadFile(folder_ + "DATA/ErrorLog.tlk");
  EXPECT_NE(log.find("Namensaufnahme nicht gespeichert: "), std::string::npos) << log;
  EXPECT_NE(log.find("Namensaufnahme nicht gelesen: "), std::string::npos) << log;
  EXPECT_NE(log.find("WAVE1.BLOB"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::is_directory(folder_ + "DATA/WAVE1.BLOB"));
}

// A recording's name is kept in the phone book's code page: "Grüße.BLOB"
// stored in cp1252 is the file the system names in UTF-8, read, written and
// deleted under that name.
TEST_F(PhoneBookTest, RecordingNameInTheTablesCodePageIsTheSystemsFile) {
  TtxtDataset& phone = dm_->Phone();
  phone.SetReadOnly(false);
  ASSERT_TRUE(dm_->LocateDirectDial(1, 5));
  const std::string file = folder_ + "DATA/Gr\xC3\xBC\xC3\x9F" "e.BLOB";
  cstest::WriteFile(file, std::string(80, '\xD5'));
  phone.Edit();
  phone.FieldByName("Wave")->SetAsString("Gr\xFC\xDF" "e.BLOB");
  phone.Post();
  auto stream = dm_->NameWaveStream();
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->Size(), 80);
  TMemoryStream audio(std::string(400, '\x55'));
  dm_->SaveNameWave(audio);
  EXPECT_EQ(phone.FieldByName("Wave")->AsString(), "Gr\xFC\xDF" "e.BLOB");
  EXPECT_EQ(cstest::ReadFile(file), std::string(400, '\x55'));
  phone.Delete();
  EXPECT_FALSE(std::filesystem::exists(file));
}

// A recording name that leads out of the data folder (a damaged or foreign
// phone book) is no recording: nothing outside the folder is read,
// overwritten or deleted through it.
TEST_F(PhoneBookTest, RecordingNameOutsideTheDataFolderIsNotUsed) {
  TtxtDataset& phone = dm_->Phone();
  phone.SetReadOnly(false);
  dm_->SetPhoneBookUser(1);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Alpha", "..\\keep.txt"}, {"Bravo", "../keep.txt"}, {"Delta", "SUB\\..\\..\\keep.txt"}};
  for (const auto& [entry, name] : cases) {
    SCOPED_TRACE(name);
    cstest::WriteFile(folder_ + "keep.txt", "precious");
    phone.Append();
    phone.FieldByName("MatchCode")->SetAsString(entry);
    phone.FieldByName("Telefon0")->SetAsString("0301");
    phone.FieldByName("Wave")->SetAsString(name);
    phone.Post();
    ASSERT_EQ(phone.FieldByName("MatchCode")->AsString(), entry);
    EXPECT_EQ(dm_->NameWaveStream(), nullptr);
    // A new recording goes into the data folder under a name of its own.
    TMemoryStream audio(std::string(80, '\xD5'));
    dm_->SaveNameWave(audio);
    EXPECT_EQ(cstest::ReadFile(folder_ + "keep.txt"), "precious");
    const std::string wave = phone.FieldByName("Wave")->AsString();
    EXPECT_EQ(wave.substr(0, 4), "WAVE");
    EXPECT_EQ(cstest::ReadFile(folder_ + "DATA/" + wave), std::string(80, '\xD5'));
    // Deleting the entry deletes only the entry.
    phone.Edit();
    phone.FieldByName("Wave")->SetAsString(name);
    phone.Post();
    phone.Delete();
    EXPECT_TRUE(std::filesystem::exists(folder_ + "keep.txt"));
  }
}

}  // namespace
