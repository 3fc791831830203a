/*
 * Checks that a registry kept in ini files behaves as its callers expect: key paths, typed values,
 * access modes, deletion and use by several processes. Each test works on hive files in its own
 * folder, which the fixture names through an environment variable. Values are usually written
 * through one TRegistry and read through another or after a reopen, so the answers have to come
 * from the stored hive and not from the writer's memory. Expected messages are spelled as
 * single-byte text, with \xFC for the umlaut.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "temp_dir.h"

using namespace platform;

class Registry : public TempDirTest {
protected:
  void SetUp() override {
    // The base part goes first because dir_ is inherited from it and read on the next line;
    // TearDown undoes both steps in reverse order.
    TempDirTest::SetUp();
    env_.emplace("TELVANTO_REGISTRY_DIR", dir_.c_str());
  }
  void TearDown() override {
    env_.reset();
    TempDirTest::TearDown();
  }
  // Optional because the variable can be set only once dir_ is known, and has to be dropped at a
  // fixed point before the base teardown.
  std::optional<ScopedEnv> env_;
};

TEST_F(Registry, HiveFilesAndFolderRules) {
  EXPECT_EQ(RegistryHivePath(HKEY_CURRENT_USER), dir_ + "/hkcu.ini");
  EXPECT_EQ(RegistryHivePath(HKEY_LOCAL_MACHINE), dir_ + "/hklm.ini");
  {
    // Overrides the fixture's folder for this block, which lets the next source of the path show:
    // XDG_CONFIG_HOME first, then HOME with /.config.
    ScopedEnv a("TELVANTO_REGISTRY_DIR", nullptr), b("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(RegistryFolder(), "/cfg/telvanto/");
  }
  {
    ScopedEnv a("TELVANTO_REGISTRY_DIR", nullptr), b("XDG_CONFIG_HOME", nullptr), c("HOME", "/home/u");
    EXPECT_EQ(RegistryFolder(), "/home/u/.config/telvanto/");
  }
  struct Case { const char* name; std::optional<TRegRoot> root; };
  // Full names match in either case; the short form HKLM and an ordinary key name give nullopt.
  const Case cases[] = {{"HKEY_LOCAL_MACHINE", TRegRoot::LocalMachine}, {"hkey_current_user", TRegRoot::CurrentUser},
                        {"HKEY_USERS", TRegRoot::Users}, {"HKEY_DYN_DATA", TRegRoot::DynData},
                        {"HKLM", std::nullopt}, {"Software", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(RegRootFromName(c.name), c.root) << c.name;
}

TEST_F(Registry, ValuesRoundTripWithTheirTypes) {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Telvanto\\LCRPluggin", true));
  struct Case { const char* name; std::string value; };
  // Strings that an ini line could distort: text that looks like a typed entry, outer blanks, an
  // equals sign, and an empty name for the default value. The Umlaut literal is split because a
  // hex escape would otherwise take the following e as another digit.
  const Case strings[] = {
      {"Name", "TlkReport.TlkSimpleRouter"},
      {"Path", "C:\\Programme\\Telvanto\\"},
      {"Umlaut", "Gr\xFC\xDF" "e"},
      {"LooksTyped", "dword:00000001"},
      {"LooksSz", "sz:abc"},
      {"Padded", "  two blanks  "},
      {"WithEquals", "a=b"},
      {"Empty", ""},
      {"", "default value"},
  };
  for (const auto& c : strings) reg.WriteString(c.name, c.value);
  reg.WriteInteger("Count", 7);
  reg.WriteInteger("Negative", -1);
  reg.WriteBool("Flag", true);
  TRegistry other(HKEY_CURRENT_USER);
  // Opened in different letter case than it was created, so key lookup has to ignore case, as the
  // value names COUNT and negative do below.
  ASSERT_TRUE(other.OpenKeyReadOnly("software\\TELVANTO\\lcrpluggin"));
  for (const auto& c : strings) {
    EXPECT_EQ(other.ReadString(c.name), c.value) << c.name;
    EXPECT_EQ(other.GetDataType(c.name), TRegDataType::rdString) << c.name;
  }
  EXPECT_EQ(other.ReadInteger("COUNT"), 7);
  EXPECT_EQ(other.ReadInteger("negative"), -1);
  EXPECT_TRUE(other.ReadBool("Flag"));
  EXPECT_EQ(other.GetDataType("Count"), TRegDataType::rdInteger);
  // A missing string reads as empty, but a missing integer throws, since no number could stand for
  // "not there".
  EXPECT_EQ(other.ReadString("Missing"), "");
  EXPECT_THROW(other.ReadInteger("Missing"), ERegistryException);
  try {
    other.ReadString("Count");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Ung\xFCltiger Datentyp f\xFCr 'Count'");
  }
  EXPECT_THROW(other.ReadInteger("Name"), ERegistryException);
  // Names come back in the order of their first writing, with their original case and with the
  // empty default name included.
  EXPECT_EQ(other.GetValueNames(),
            (std::vector<std::string>{"Name", "Path", "Umlaut", "LooksTyped", "LooksSz", "Padded", "WithEquals",
                                      "Empty", "", "Count", "Negative", "Flag"}));
  // The hive is a readable ini file.
  const std::string file = ReadFile("hkcu.ini");
  EXPECT_NE(file.find("[SOFTWARE\\Telvanto\\LCRPluggin]"), std::string::npos);
  EXPECT_NE(file.find("Count=dword:00000007"), std::string::npos);
  EXPECT_NE(file.find("Name=TlkReport.TlkSimpleRouter"), std::string::npos);
}

TEST_F(Registry, ReadOnlyAccessAndBadWrites) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Missing"));
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Missing", false));
  EXPECT_FALSE(FileExists(dir_ + "/hklm.ini"));  // reading never creates the hive
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\X", true));
  reg.WriteString("a", "1");
  // The leading backslash starts at the root. Without it the path would be taken relative to the
  // open key SOFTWARE\X.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\X"));
  try {
    reg.WriteString("a", "2");
    FAIL();
  } catch (const ERegistryException& e) {
    EXPECT_EQ(e.Message(), "Fehler beim Setzen der Daten f\xFCr 'a'");
  }
  // Under read-only access a write throws, while a deletion just answers false.
  EXPECT_FALSE(reg.DeleteValue("a"));
  // Writable again, so the refusals that follow are due to the names and values themselves and not
  // to the access mode.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\X", false));
  // Each of these would be misread in an ini line: a second equals sign, a line break, a leading
  // blank, or a bracket that looks like a section header.
  for (const char* badName : {"a=b", "line\nbreak", " padded", "[x"})
    EXPECT_THROW(reg.WriteString(badName, "v"), ERegistryException) << badName;
  EXPECT_THROW(reg.WriteString("v", "two\r\nlines"), ERegistryException);
  EXPECT_FALSE(reg.OpenKey("SOFTWARE\\Bad]Key", true));
  reg.CloseKey();
  EXPECT_THROW(reg.WriteString("a", "1"), ERegistryException);  // no key open
  TRegistry check(HKEY_LOCAL_MACHINE);
  // A fresh object confirms that no refused write left a trace: the value is still 1 and a is the
  // only name.
  ASSERT_TRUE(check.OpenKeyReadOnly("SOFTWARE\\X"));
  EXPECT_EQ(check.ReadString("a"), "1");
  EXPECT_EQ(check.GetValueNames(), std::vector<std::string>{"a"});
}

TEST_F(Registry, KeysSubkeysAndDeletion) {
  TRegistry reg(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(reg.OpenKey("SOFTWARE\\Telvanto\\Plugins\\LCR", true));
  reg.WriteString("ProgID", "TlkReport.TlkSimpleRouter");
  // The object still has LCR open, so the path needs its leading backslash to create Report beside
  // LCR and not below it.
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Telvanto\\Plugins\\Report", true));
  reg.WriteString("ProgID", "TlkReport.TlkReportApplication");
  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\Telvanto", false));  // exists through its subkeys
  EXPECT_TRUE(reg.HasSubKeys());
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{"Plugins"});
  ASSERT_TRUE(reg.OpenKey("Plugins", false));                // relative to the current key
  EXPECT_EQ(reg.CurrentPath(), "SOFTWARE\\Telvanto\\Plugins");
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"LCR", "Report"}));
  EXPECT_TRUE(reg.KeyExists("\\software\\telvanto\\plugins\\lcr"));
  EXPECT_TRUE(reg.DeleteValue("ProgID") == false);           // no value at this key
  ASSERT_TRUE(reg.OpenKey("LCR", false));
  EXPECT_TRUE(reg.DeleteValue("progid"));
  EXPECT_FALSE(reg.ValueExists("ProgID"));
  EXPECT_TRUE(reg.KeyExists("\\SOFTWARE\\Telvanto\\Plugins\\LCR"));  // an empty key stays
  // Deletes the whole branch, including Plugins, LCR and Report; a second deletion finds nothing
  // and answers false.
  EXPECT_TRUE(reg.DeleteKey("\\SOFTWARE\\Telvanto"));
  EXPECT_FALSE(reg.HasCurrentKey());                          // the open key went with it
  EXPECT_FALSE(reg.KeyExists("\\SOFTWARE\\Telvanto\\Plugins\\Report"));
  EXPECT_FALSE(reg.DeleteKey("\\SOFTWARE\\Telvanto"));
}

TEST_F(Registry, UserPrefixValueAndOtherProcesses) {
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "SOFTWARE\\BRANMOR", "UNIQUEUSER#"), std::nullopt);
  // Another process writes; this one sees it without reopening.
  TRegistry reader(HKEY_CURRENT_USER);
  // The lambda's result becomes the child's exit code: 1 if the key could not be opened, 0 after
  // both writes.
  EXPECT_EQ(RunInChild([] {
              TRegistry reg(HKEY_CURRENT_USER);
              if (!reg.OpenKey("SOFTWARE\\BRANMOR", true)) return 1;
              reg.WriteString("UNIQUEUSER#", "AB7");
              reg.WriteInteger("Number", 3);
              return 0;
            }),
            0);
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "Software\\Branmor", "uniqueuser#"), "AB7");
  // This helper answers nullopt for a value of another type, where ReadString on an open key
  // throws.
  EXPECT_EQ(ReadRegistryString(HKEY_CURRENT_USER, "Software\\Branmor", "Number"), std::nullopt);
  ASSERT_TRUE(reader.OpenKeyReadOnly("SOFTWARE\\BRANMOR"));
  EXPECT_EQ(reader.ReadInteger("Number"), 3);
  // Both processes add values at once; none is lost.
  const pid_t pid = ::fork();
  // Runs in parent and child with different prefixes, so no two writes share a name. Each write
  // has to keep what the other process has stored meanwhile, or values would vanish.
  auto writeMany = [](const char* prefix) {
    TRegistry reg(HKEY_CURRENT_USER);
    if (!reg.OpenKey("SOFTWARE\\Race", true)) return 1;
    for (int i = 0; i < 30; ++i) reg.WriteInteger(std::string(prefix) + std::to_string(i), i);
    return 0;
  };
  // The child leaves through _exit, which skips destructors and exit handlers; returning would let
  // it run the rest of the tests and the fixture's teardown as a second process.
  if (pid == 0) ::_exit(writeMany("c"));
  EXPECT_EQ(writeMany("p"), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(reader.OpenKeyReadOnly("\\SOFTWARE\\Race"));
  // 30 names with prefix c and 30 with prefix p.
  EXPECT_EQ(reader.GetValueNames().size(), 60u);
}
