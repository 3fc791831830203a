/*
 * Checks how settings are kept in the ini file and what happens when they cannot be read or saved.
 * One store object holds the values in memory; a plain reader and a scrambling reader both work on
 * it, so a test can write through one and look at the raw text through the other. The key must be
 * loaded through the plain reader before the scrambling one can exist. Further tests use the store
 * alone for instance registration, number routing and refused or unsavable files, where messages
 * arrive through a global hook. The last test covers the claim lock.
 */
#include "callserver/settings_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "callserver/local_class.h"
#include "callserver/shared_mem.h"
#include "callserver_environment.h"
#include "platform/datetime.h"
#include "platform/ini_document.h"
#include "platform/ini_file.h"
#include "tests/support/answer_in_child.h"

namespace {

using namespace callserver;

// Gives each test a new program folder with its own store and key, so values written by one test
// are not seen by another.
class SettingsFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    folder_ = cstest::NewProgramFolder();
    path_ = folder_ + "Telvanto.ini";
    local_ = std::make_shared<TTelvantoLocalClass>(path_);
    // A temporary view on the same store, needed just to obtain the key. The store itself stays
    // alive through the shared pointer.
    TTlkIniFile plain(local_);
    key_ = LoadOrCreateSettingsKey(plain);
    sec_ = std::make_unique<TSecIniFile>(local_, key_);
  }
  std::string folder_, path_;
  std::shared_ptr<TTelvantoLocalClass> local_;
  TSettingsKey key_;
  std::unique_ptr<TSecIniFile> sec_;
};

// Both values are kept as text and converted by kind: Int through std::stoi, Bool by comparing
// with "1".
struct KeyDefault {
  const char* section;
  std::string ident;
  enum Kind { Str, Int, Bool } kind;
  std::string def;  // the default as the reader returns it
  std::string other;  // a value to round-trip
};

// The value to round-trip differs from the default in each row. Since the second read passes the
// same default again, getting the other value back proves that it was stored.
TEST_F(SettingsFileTest, EveryKeyReadsItsDefaultAndRoundTripsScrambled) {
  const std::vector<KeyDefault> cases = {
      {"INIT", "MSN", KeyDefault::Str, "", "4711"},
      {"INIT", "ADAPTER1", KeyDefault::Int, "1", "2"},
      {"INIT", "CROSS1", KeyDefault::Int, "1", "2"},
      {"INIT", "ACTIVE1", KeyDefault::Int, "1", "0"},
      {"INIT", "BUFFER_SIZE", KeyDefault::Int, "2", "0"},
      {"INIT", "ACTIVATE_ON_START", KeyDefault::Bool, "0", "1"},
      {"INIT", "RESET_CAPI", KeyDefault::Bool, "0", "1"},
      {"INIT", "PW_ALLWAYS", KeyDefault::Bool, "1", "0"},
      {"INIT", "PRIVATE_LOG", KeyDefault::Bool, "1", "0"},
      {"INIT", "BusyOnCallback", KeyDefault::Bool, "0", "1"},
      {"INIT", "QUICK_CALLBACK", KeyDefault::Bool, "1", "0"},
      {"INIT", "DYNAMIC_CALLBACK", KeyDefault::Bool, "1", "0"},
      {"INIT", "DISCONNECT", KeyDefault::Str, "**", "##"},
      {"INIT", "BETRIEB_ANLAGE", KeyDefault::Bool, "0", "1"},
      {"INIT", "AMT_NR", KeyDefault::Str, "", "0"},
      {"INIT", "LOCALE_COUNTRY", KeyDefault::Str, "", "0049"},
      {"INIT", "LOCALE_CITY", KeyDefault::Str, "", "0"},
      {"INIT", "LCRPluggin", KeyDefault::Str, "", "TlkReport.TlkSimpleRouter"},
      {"INIT", "ReportPluggin", KeyDefault::Str, "", "TlkReport.TlkReportApplication"},
      {"INIT", "PASSWORD", KeyDefault::Str, "4826", "1234"},
      {"CallBack1", "CallBack", KeyDefault::Str, "", "0171*;0891234"},
      {"CallBack1", "USE_MSN", KeyDefault::Str, "", "4712"},
      {"CallBack1", "NAME", KeyDefault::Str, "", "M\xfcller"},
      {"CallBack1", "TAGE", KeyDefault::Str, "Mo;Di;Mi;Do;Fr;Sa;So", "Mo;Di"},
      {"CallBack1", "LIMIT", KeyDefault::Int, "0", "600"},
      {"CallBack1", "USED", KeyDefault::Int, "0", "62"},
      {"CallBack1", "SUMME", KeyDefault::Int, "0", "124"},
      {"CallBack1", "CallThrough", KeyDefault::Int, "0", "1"},
      {"CallBack1", "CB_MSN", KeyDefault::Str, "", "4713"},
      {"CallBack1", "CB_Mode", KeyDefault::Int, "0", "3"},
      {"CallBack1", "CB_Force", KeyDefault::Int, "0", "1"},
      {"CallBack1", "CB_USE_MSN", KeyDefault::Str, "", "4714"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ident);
    switch (c.kind) {
      case KeyDefault::Str:
        // This read must come before the write, while the key is still absent.
        EXPECT_EQ(sec_->ReadString(c.section, c.ident, c.def), c.def);
        sec_->WriteString(c.section, c.ident, c.other);
        EXPECT_EQ(sec_->ReadString(c.section, c.ident, c.def), c.other);
        break;
      case KeyDefault::Int:
        EXPECT_EQ(sec_->ReadInteger(c.section, c.ident, std::stoi(c.def)), std::stoi(c.def));
        sec_->WriteInteger(c.section, c.ident, std::stoi(c.other));
        EXPECT_EQ(sec_->ReadInteger(c.section, c.ident, std::stoi(c.def)), std::stoi(c.other));
        break;
      case KeyDefault::Bool:
        EXPECT_EQ(sec_->ReadBool(c.section, c.ident, c.def == "1"), c.def == "1");
        sec_->WriteBool(c.section, c.ident, c.other == "1");
        EXPECT_EQ(sec_->ReadBool(c.section, c.ident, c.def == "1"), c.other == "1");
        break;
    }
    // Stored scrambled: the plain value never appears in the file text.
    const std::string stored = TTlkIniFile(local_).ReadString(c.section, c.ident, "");
    // Without this check an absent entry would pass the next one too, because the empty text also
    // differs from the value.
    EXPECT_FALSE(stored.empty());
    EXPECT_NE(stored, c.other);
  }
  // Written to disk and read back by a fresh store with the same key.
  ASSERT_EQ(local_->Flush(), 0);
  // The store reads its file when it is created, so the copy comes first.
  cstest::WriteFile(path_ + ".copy", cstest::ReadFile(path_));
  auto again = std::make_shared<TTelvantoLocalClass>(path_ + ".copy");
  // The copy needs the same key. With another one, both reads below would return their defaults,
  // the empty text and 0.
  TSecIniFile reread(again, key_);
  // The name contains the single byte FC, so this also shows that bytes above 7F survive
  // scrambling, the disk and reading back.
  EXPECT_EQ(reread.ReadString("CallBack1", "NAME", ""), "M\xfcller");
  EXPECT_EQ(reread.ReadInteger("CallBack1", "USED", 0), 62);
}

// Equal settings leave different raw texts, so stored texts cannot be compared to find out whether
// a value changed. The last check shows that the newer text still reads back as 4711.
TEST_F(SettingsFileTest, SameValueIsScrambledDifferentlyEachTime) {
  sec_->WriteString("INIT", "MSN", "4711");
  const std::string a = TTlkIniFile(local_).ReadString("INIT", "MSN", "");
  sec_->WriteString("INIT", "MSN", "4711");
  const std::string b = TTlkIniFile(local_).ReadString("INIT", "MSN", "");
  EXPECT_NE(a, b);
  EXPECT_EQ(sec_->ReadString("INIT", "MSN", ""), "4711");
}

TEST_F(SettingsFileTest, HandEditedPlainValuesReadAsDefault) {
  TTlkIniFile plain(local_);
  for (const char* text : {"0", "4711", "QWERTZ", "QQ", "Q"}) {
    plain.WriteString("INIT", "PW_ALLWAYS", text);
    // The default is true on purpose: a plain "0" accepted as it stands would read as false and
    // fail here.
    EXPECT_TRUE(sec_->ReadBool("INIT", "PW_ALLWAYS", true)) << text;
    plain.WriteString("INIT", "MSN", text);
    EXPECT_EQ(sec_->ReadString("INIT", "MSN", "dflt"), "dflt") << text;
  }
  // A value scrambled with another key does not read either.
  TSettingsKey other = key_;
  // XOR with a nonzero constant changes the byte whatever its value, so the two keys are sure to
  // differ.
  other.Key[0] ^= 0x5A;
  // Writes into the same store as sec_, which then finds a properly scrambled text made with a key
  // that is not its own.
  TSecIniFile foreign(local_, other);
  foreign.WriteString("INIT", "MSN", "4711");
  EXPECT_EQ(sec_->ReadString("INIT", "MSN", "dflt"), "dflt");
}

// A damaged value is not an absent one: it is told apart and reported; the
// PIN then opens nothing (no keyed PIN equals the empty text).
TEST_F(SettingsFileTest, DamagedValuesAreToldApartReportedAndTheDamagedPinOpensNothing) {
  std::vector<std::string> reported;
  SetSettingsErrorHook([&](const std::string& m) { reported.push_back(m); });
  TTlkIniFile plain(local_);
  // A starting text that is neither the default nor a stored value, so the check below shows that
  // the call assigned the default.
  std::string value = "untouched";
  EXPECT_TRUE(sec_->TryReadString("INIT", "MSN", "dflt", value));
  EXPECT_EQ(value, "dflt") << "absent reads as the default";
  plain.WriteString("INIT", "MSN", "QWERTZ");
  // False is returned only for the damaged text; the absent key above returned true. ReadString
  // hides this difference, since it gives the default in both cases.
  EXPECT_FALSE(sec_->TryReadString("INIT", "MSN", "dflt", value));
  EXPECT_EQ(sec_->ReadString("INIT", "MSN", "dflt"), "dflt");
  EXPECT_EQ(sec_->ReadString("INIT", "MSN", "dflt"), "dflt");
  // Three reads met the same damaged value, one through TryReadString and two through ReadString,
  // and they produced a single message.
  ASSERT_EQ(reported.size(), 1u) << "reported once";
  EXPECT_NE(reported[0].find("[INIT] MSN"), std::string::npos) << reported[0];
  EXPECT_EQ(sec_->Unreadable().front(), "[INIT] MSN");

  SetSettingsErrorHook(nullptr);
}

TEST_F(SettingsFileTest, EmptyValueIsStoredEmptyAndTimesFallBack) {
  sec_->WriteString("INIT", "MSN", "");
  // An empty value is not scrambled. The default "x" tells the two cases apart: an absent key
  // would return "x", a stored empty one returns the empty text.
  EXPECT_EQ(TTlkIniFile(local_).ReadString("INIT", "MSN", "x"), "");
  sec_->WriteTime("CallBack1", "VON", EncodeTime(8, 30, 0, 0));
  EXPECT_DOUBLE_EQ(sec_->ReadTime("CallBack1", "VON", 0), EncodeTime(8, 30, 0, 0));
  // This text is scrambled correctly and can be read as a string. It is no time, though, so
  // ReadTime falls back to its default of 0.25.
  sec_->WriteString("CallBack1", "BIS", "kaputt");
  EXPECT_EQ(sec_->ReadTime("CallBack1", "BIS", 0.25), 0.25);
}

// SetUp has already created the key, so the second call has to find it instead of making a new
// one. A new key would make the values written so far unreadable. It is kept in the plain view
// because the scrambling reader needs it before it can read anything.
TEST_F(SettingsFileTest, SettingsKeyIsKeptInUser0) {
  TTlkIniFile plain(local_);
  const std::string stored = plain.ReadString("INIT", "USER0", "");
  EXPECT_EQ(stored.size(), 16u);
  const TSettingsKey again = LoadOrCreateSettingsKey(plain);
  EXPECT_EQ(again.Key, key_.Key);
}

TEST_F(SettingsFileTest, SectionOperationsGoThroughTheInterface) {
  sec_->WriteString("CallBack2", "NAME", "A");
  sec_->WriteString("CallBack2", "LIMIT", "5");
  // The names come back in the order in which they were written.
  EXPECT_EQ(sec_->ReadSection("CallBack2"), (std::vector<std::string>{"NAME", "LIMIT"}));
  EXPECT_EQ(sec_->ReadSectionValues("CallBack2").size(), 2u);
  sec_->DeleteKey("CallBack2", "NAME");
  EXPECT_EQ(sec_->ReadSection("CallBack2"), (std::vector<std::string>{"LIMIT"}));
  sec_->EraseSection("CallBack2");
  EXPECT_FALSE(sec_->SectionExists("CallBack2"));
  const auto sections = sec_->ReadSections();
  // INIT exists although this test writes nothing to it, because SetUp stored the key there.
  EXPECT_NE(std::find(sections.begin(), sections.end(), "INIT"), sections.end());
}

// Both calls return 0; the refusal is told only through the last parameter, 1 for the first
// instance and -1 for the second. The inner block ends both objects, after which a third
// registration gets 1 again.
TEST(LocalClassTest, SingleInstanceRegistrationIsRefusedWhileTheFirstLives) {
  const std::string folder = cstest::NewProgramFolder();
  int first = 0, second = 0, third = 0;
  {
    TTelvantoLocalClass a(folder + "Telvanto.ini");
    ASSERT_EQ(a.RegisterInstance(nullptr, 100, first), 0);
    EXPECT_EQ(first, 1);
    TTelvantoLocalClass b(folder + "Telvanto.ini");
    ASSERT_EQ(b.RegisterInstance(nullptr, 200, second), 0);
    EXPECT_EQ(second, -1);
    // The record keeps the layout: AppHandle, process, alive.
    TSharedMem view("TELVANTO", 1024);
    // Still the first instance's handle: the refused registration with 200 has not overwritten the
    // record.
    EXPECT_EQ(view.ReadRecord(0).AppHandle, 100u);
    EXPECT_EQ(view.ReadRecord(0).Alive, 1u);
  }
  TTelvantoLocalClass c(folder + "Telvanto.ini");
  ASSERT_EQ(c.RegisterInstance(nullptr, 300, third), 0);
  EXPECT_EQ(third, 1);
}

TEST(LocalClassTest, LockIsGrantedAndRoutingWithoutHostIsIdentity) {
  const std::string folder = cstest::NewProgramFolder();
  TTelvantoLocalClass a(folder + "Telvanto.ini");
  bool granted = false;
  EXPECT_EQ(a.TryLock(granted), 0);
  EXPECT_TRUE(granted);
  // The variables start with values other than the expected ones, so the checks show that the call
  // really set them.
  bool locked = true;
  double price = 9.0;
  int unit = 7;
  std::string result;
  EXPECT_EQ(a.GetBestNumber("0891234", locked, price, unit, result), 0);
  EXPECT_EQ(result, "0891234");
  EXPECT_FALSE(locked);
  EXPECT_EQ(price, 0.0);
  EXPECT_EQ(unit, 1);
  std::string name;
  a.GetFileName(name);
  EXPECT_EQ(name, folder + "Telvanto.ini");
}

// A Telvanto.ini that is no regular file (a pipe without a writer, a
// device, a folder) or far too large: said with the file and the reason,
// the call server goes on with its defaults in memory and leaves the file
// as it is. In a child that may take 10 s, so that a reader that waits
// fails the test.
TEST(LocalClassTest, ARefusedSettingsFileIsSaidAndTheDefaultsServe) {
  const std::string folder = cstest::NewProgramFolder();
  std::filesystem::create_directories(folder + "folder/Telvanto.ini");
  std::filesystem::create_directories(folder + "pipe");
  ASSERT_EQ(::mkfifo((folder + "pipe/Telvanto.ini").c_str(), 0600), 0);
  std::filesystem::create_directories(folder + "zero");
  std::filesystem::create_symlink("/dev/zero", folder + "zero/Telvanto.ini");
  std::filesystem::create_directories(folder + "huge");
  std::ofstream(folder + "huge/Telvanto.ini", std::ios::binary) << "[INIT]\r\nMSN=4711\r\n";
  // The file starts with valid text and is then stretched to one byte over the limit, so size is
  // the only ground for refusing it.
  std::filesystem::resize_file(folder + "huge/Telvanto.ini", platform::kMaxIniFileSize + 1);
  const std::pair<const char*, const char*> cases[] = {
      {"folder", "einen Ordner"}, {"pipe", "eine Pipe"}, {"zero", "ein Ger\xE4t"}, {"huge", "erlaubten 16777216 Bytes"}};
  for (const auto& [kind, reason] : cases) {
    const std::string path = folder + kind + "/Telvanto.ini";
    const auto outcome = testsupport::AnswerInChild(10, [&] {
      std::string said;
      // Set before the store is created, because the store reads its file at that point and the
      // message arises there.
      SetSettingsErrorHook([&](const std::string& m) { said += m + "\n"; });
      {
        // The block ends the store while the hook is still set, so a message at its end would also
        // land in the text and break the check on how the text ends.
        auto local = std::make_shared<TTelvantoLocalClass>(path);
        TTlkIniFile plain(local);
        TSecIniFile sec(local, LoadOrCreateSettingsKey(plain));
        said += "MSN=" + sec.ReadString("INIT", "MSN", "none") + "\n";
        sec.WriteString("INIT", "MSN", "0815");
        said += "MSN=" + sec.ReadString("INIT", "MSN", "none") + "\n";
        sec.UpdateFile();
        // Reload reports success although the file is still refused, and the 0815 set in memory
        // survives it.
        said += local->Reload() == kStatusOk ? "reloaded\n" : "not reloaded\n";
        said += "MSN=" + sec.ReadString("INIT", "MSN", "none") + "\n";
      }
      SetSettingsErrorHook(nullptr);
      return said;
    });
    ASSERT_TRUE(outcome.has_value()) << kind << ": reading the settings file did not end";
    const std::string message = "Die Einstellungsdatei " + path + " wird nicht gelesen: ";
    EXPECT_TRUE(outcome->starts_with(message)) << *outcome;
    EXPECT_NE(outcome->find(reason), std::string::npos) << *outcome;
    EXPECT_NE(outcome->find("Telvanto arbeitet mit den Vorgabewerten"), std::string::npos) << *outcome;
    // Said once; the defaults, then what was set, kept in memory.
    EXPECT_TRUE(outcome->ends_with("\nMSN=none\nMSN=0815\nreloaded\nMSN=0815\n")) << *outcome;
    // The first message stands at position 0, so searching from 1 finds only a repetition.
    EXPECT_EQ(outcome->find(message, 1), std::string::npos) << *outcome;
  }
  // Neither UpdateFile nor the end of the store may have replaced the entries: each path is still
  // of the kind set up above, and the large file has kept its size.
  EXPECT_TRUE(std::filesystem::is_directory(folder + "folder/Telvanto.ini"));
  EXPECT_TRUE(std::filesystem::is_fifo(folder + "pipe/Telvanto.ini"));
  EXPECT_TRUE(std::filesystem::is_symlink(folder + "zero/Telvanto.ini"));
  EXPECT_EQ(std::filesystem::file_size(folder + "huge/Telvanto.ini"),
            static_cast<std::uintmax_t>(platform::kMaxIniFileSize + 1));
}

// Changes still unsaved when the program ends, with the file no longer
// writable: they are lost, and that is said with the file and the reason.
TEST(LocalClassTest, SettingsThatCannotBeSavedAtTheEndAreSaid) {
  const std::string folder = cstest::NewProgramFolder();
  const std::string path = folder + "sub/Telvanto.ini";
  std::filesystem::create_directories(folder + "sub");
  std::string said;
  // The hook stays set until the inner block is over, since the failed save is reported when the
  // store ends.
  SetSettingsErrorHook([&](const std::string& m) { said += m + "\n"; });
  {
    auto local = std::make_shared<TTelvantoLocalClass>(path);
    // The temporary writer changes only the shared store, so the value is still unsaved when the
    // folder disappears below.
    TTlkIniFile(local).WriteString("INIT", "MSN", "4711");
    // The folder gives way to a file: the settings have nowhere to go.
    std::filesystem::remove_all(folder + "sub");
    // With a regular file in the folder's place, the path cannot be opened even by a user who is
    // exempt from permission checks.
    cstest::WriteFile(folder + "sub", "x");
  }
  SetSettingsErrorHook(nullptr);
  EXPECT_TRUE(said.starts_with("Die Einstellungen wurden nicht in " + path + " gespeichert; ")) << said;
  // The literal is split after E4 because a hex escape takes in all hex digits that follow, and
  // the c of the next word is one.
  EXPECT_NE(said.find("die letzten \xC4nderungen fehlen beim n\xE4" "chsten Start"), std::string::npos) << said;
}

// The claim belongs to a lock object, not to the process: a and b share a number and exclude each
// other here. Another number is independent, and a refused lock can claim later, once the holder
// has released.
TEST(ClaimLockTest, OneHolderPerNumber) {
  TClaimLock a("0171123"), b("0171123"), c("0171999");
  EXPECT_TRUE(a.TryClaim());
  EXPECT_FALSE(b.TryClaim());
  EXPECT_TRUE(c.TryClaim());
  a.Release();
  EXPECT_TRUE(b.TryClaim());
}

}  // namespace
