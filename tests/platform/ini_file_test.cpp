/*
 * Writes small ini files into a temporary folder, reads and changes them through TMemIniFile and
 * TIniFile, and compares the results byte for byte. TMemIniFile works on a copy in memory: its
 * changes reach the file only with UpdateFile, and changes made to the file by others reach it
 * only with Reload. TIniFile puts each write into the file at once and reads what other writers
 * left there. The tests therefore call UpdateFile before looking at a file written by the first
 * kind, and look directly after a write by the second.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "platform/exception.h"
#include "platform/files.h"
#include "temp_dir.h"

namespace {

// Shared by the lookup and the round-trip test, so a changed line must also be changed in the
// expected lists of the lookup test. The section CallBack1 stands twice in different case, with a
// comment and a line without "=" between its entries.
const std::string kSample =
    "; Telvanto settings\r\n"
    "[INIT]\r\n"
    "Port = 5 \r\n"
    "Path=C:\\Telvanto\\DATA\\\r\n"
    "Formula=a=b\r\n"
    "Quoted=\"x\"\r\n"
    "Gru\xDF=\xE4\xF6\xFC\r\n"
    "Empty=\r\n"
    "\r\n"
    "[CallBack1]\r\n"
    "Name=Anna\r\n"
    "not an entry\r\n"
    "; comment\r\n"
    "\r\n"
    "[callback1]\r\n"
    "Extra=1\r\n";

}  // namespace

class IniFile : public TempDirTest {};

TEST_F(IniFile, ReadsCaseInsensitivelyWithoutEscaping) {
  WriteFile("Telvanto.ini", kSample);
  TMemIniFile ini(Path("Telvanto.ini"));
  struct Case { const char* section; const char* key; const char* expected; };
  const Case cases[] = {
      {"INIT", "Port", "5"},                         // blanks around "=" and at the end dropped
      {"init", "PORT", "5"},
      {"Init", "Path", "C:\\Telvanto\\DATA\\"},      // backslashes as written
      {"INIT", "Formula", "a=b"},                    // the first "=" separates
      {"INIT", "Quoted", "\"x\""},                   // quotes kept
      {"INIT", "GRU\xDF", "\xE4\xF6\xFC"},           // cp1252 bytes unchanged
      {"INIT", "Empty", ""},                         // present but empty: not the default
      {"INIT", "Missing", "<def>"},
      {"CALLBACK1", "name", "Anna"},
      {"CallBack1", "Extra", "1"},                   // a repeated header continues the section
      {"CallBack1", "not an entry", "<def>"},
      {"Nope", "Port", "<def>"},
  };
  // The default is a text that the sample does not contain, so getting it back proves that no
  // entry was found. An entry that is present but empty gives "" instead.
  for (const auto& c : cases) EXPECT_EQ(ini.ReadString(c.section, c.key, "<def>"), c.expected) << c.section << "/" << c.key;
  // The repeated header adds no second name, and the spelling of its first appearance is the one
  // listed.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"INIT", "CallBack1"}));
  EXPECT_EQ(ini.ReadSection("init"),
            (std::vector<std::string>{"Port", "Path", "Formula", "Quoted", "Gru\xDF", "Empty"}));
  // Entries of both blocks are joined in file order; the comment and the line without "=" are left
  // out.
  EXPECT_EQ(ini.ReadSectionValues("callback1"), (std::vector<std::string>{"Name=Anna", "Extra=1"}));
  EXPECT_TRUE(ini.ValueExists("INIT", "empty"));
  EXPECT_FALSE(ini.ValueExists("INIT", "nope"));
  EXPECT_TRUE(ini.SectionExists("callBACK1"));
  EXPECT_FALSE(ini.SectionExists("Nope"));
}

TEST_F(IniFile, UntouchedFileRoundTripsByteForByte) {
  const std::string lfFile = "top comment\n[A]\n  key =  value  \n;c\n\n[B]\nx=1\n";
  // One text has CR LF line ends, the other LF alone with blanks around a key and its value.
  // Lookups drop such blanks, but saving has to keep them.
  for (const std::string& text : {std::string(kSample), lfFile}) {
    WriteFile("r.ini", text);
    TMemIniFile ini(Path("r.ini"));
    ini.UpdateFile();
    EXPECT_EQ(ReadFile("r.ini"), text);
  }
}

TEST_F(IniFile, ChangesKeepTheFileOrder) {
  WriteFile("o.ini", "[A]\nk1=1\nk2=2\n; trailing comment\n\n[B]\nb=1\n");
  TMemIniFile ini(Path("o.ini"));
  ini.WriteString("a", "K1", "one");   // changed in place, spelling of the key kept
  ini.WriteString("A", "k3", "3");     // after the last entry of A
  ini.WriteString("C", "c", "x");      // a new section at the end
  // This was the only key of B. Its header stays, and so does the blank line that was put before
  // C.
  ini.DeleteKey("B", "B");
  ini.UpdateFile();
  // k3 lands before the trailing comment because it follows the last entry, not the last line, of
  // A. The new lines end in LF like the rest of the file.
  EXPECT_EQ(ReadFile("o.ini"), "[A]\nk1=one\nk2=2\nk3=3\n; trailing comment\n\n[B]\n\n[C]\nc=x\n");
  // The section goes with everything up to the next header, including its comment and blank line.
  ini.EraseSection("a");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile("o.ini"), "[B]\n\n[C]\nc=x\n");
  EXPECT_FALSE(ini.SectionExists("B"));  // a section without keys does not count
  // ReadSections goes by headers, so it still lists the B that SectionExists denies.
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"B", "C"}));
}

// A line end in a value, key or section would end the entry there and
// write the rest as lines of their own (here a section of its own): both
// kinds of ini file refuse it and keep the file as it was.
TEST_F(IniFile, ALineEndIsRefusedAndWritesNoLinesOfItsOwn) {
  const std::string before = "[History]\r\nHistory1=/r/a.2Tl\r\n";
  const struct {
    const char* section;
    const char* key;
    const char* value;
  } cases[] = {
      {"History", "History2", "/r/b.2Tl\r\n[Printer]\r\nPrinterName=Fremd"},
      {"History", "History2", "/r/b.2Tl\n[Printer]"},
      {"History", "History2", "/r/b\r.2Tl"},
      {"History", "History2\r\n[Printer]\r\nx", "1"},
      {"History]\r\n[Printer", "History2", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    WriteFile("mem.ini", before);
    TMemIniFile mem(Path("mem.ini"));
    EXPECT_THROW(mem.WriteString(c.section, c.key, c.value), EWriteError);
    mem.WriteString("History", "History3", "/r/c.2Tl");  // the document stays usable
    mem.UpdateFile();
    // History3 follows History1 directly, which shows that the refused write left nothing behind
    // in memory either.
    EXPECT_EQ(ReadFile("mem.ini"), before + "History3=/r/c.2Tl\r\n");
    WriteFile("through.ini", before);
    TIniFile through(Path("through.ini"));
    EXPECT_THROW(through.WriteString(c.section, c.key, c.value), EWriteError);
    // No update step is needed here: a write that got through would already stand in the file.
    EXPECT_EQ(ReadFile("through.ini"), before);
  }
}

TEST_F(IniFile, NewFileUsesCrLfAndBlankLinesBetweenSections) {
  TMemIniFile ini(Path("new.ini"));
  EXPECT_TRUE(ini.ReadSections().empty());
  ini.WriteString("S1", "a", "1");
  ini.WriteString("S2", "b", "2");
  // The later key joins the existing S1 above its blank line, instead of opening a second S1 at
  // the end.
  ini.WriteString("S1", "c", "3");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile("new.ini"), "[S1]\r\na=1\r\nc=3\r\n\r\n[S2]\r\nb=2\r\n");
}

TEST_F(IniFile, TypedValues) {
  WriteFile("t.ini",
            "[T]\ndec=12\nhex=0x1F\ndollar=$10\nneg=-7\nbad=12x\nempty=\nbool0=0\nboolm=-1\nfloat=1,5\n"
            "pointfloat=1.5\ndate=29.02.2024 13:05:09\n");
  TMemIniFile ini(Path("t.ini"));
  struct IntCase { const char* key; int def; int expected; };
  const IntCase ints[] = {{"dec", 0, 12}, {"hex", 0, 31}, {"dollar", 0, 16}, {"neg", 0, -7},
                          {"bad", 99, 99}, {"empty", 5, 5}, {"missing", 3, 3}};
  // A value must be a number as a whole: "12x" gives the default 99, not 12.
  for (const auto& c : ints) EXPECT_EQ(ini.ReadInteger("T", c.key, c.def), c.expected) << c.key;
  struct BoolCase { const char* key; bool def; bool expected; };
  // "bad" is read with both defaults, which shows that the default comes back and not a fixed
  // answer. Both -1 and 12 count as true.
  const BoolCase bools[] = {{"bool0", true, false}, {"boolm", false, true}, {"dec", false, true},
                            {"bad", true, true}, {"bad", false, false}, {"missing", true, true}};
  for (const auto& c : bools) EXPECT_EQ(ini.ReadBool("T", c.key, c.def), c.expected) << c.key;
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "float", 0), 1.5);
  EXPECT_DOUBLE_EQ(ini.ReadFloat("T", "empty", 2.5), 2.5);
  // The decimal sign is a comma. Unlike ReadInteger, which falls back to its default on "12x",
  // ReadFloat raises on text it cannot convert; only the empty value gave the default.
  EXPECT_THROW(ini.ReadFloat("T", "pointfloat", 0), EConvertError);
  EXPECT_DOUBLE_EQ(ini.ReadDateTime("T", "date", 0), EncodeDateTime(2024, 2, 29, 13, 5, 9, 0));
  ini.WriteInteger("W", "i", -42);
  ini.WriteBool("W", "b", true);
  ini.WriteFloat("W", "f", 0.25);
  ini.WriteDateTime("W", "d", EncodeDate(2024, 2, 29));
  // Values are written in the same form as they are read: a comma in the float, 1 for true, and a
  // date at midnight without a time.
  EXPECT_EQ(ini.ReadSectionValues("W"), (std::vector<std::string>{"i=-42", "b=1", "f=0,25", "d=29.02.2024"}));
}

TEST_F(IniFile, UpdateFileFailureKeepsOldFileAndRaises) {
  TMemIniFile ini(Path("missing/folder/x.ini"));
  ini.WriteString("A", "b", "c");
  EXPECT_THROW(ini.UpdateFile(), EFCreateError);
  EXPECT_TRUE(ini.Modified());  // the change is still there to retry
  WriteFile("held.ini", "[A]\nb=old\n");
  TMemIniFile held(Path("held.ini"));
  held.WriteString("A", "b", "new");
  {
    // The open handle keeps UpdateFile from opening the file. It is released at the end of this
    // block, before the retry below.
    platform::TFileHandle lock(Path("held.ini"), platform::FileMode::ReadWrite);
    EXPECT_THROW(held.UpdateFile(), EFOpenError);
  }
  EXPECT_EQ(ReadFile("held.ini"), "[A]\nb=old\n");
  // The same object saves the change it still holds, with no second WriteString.
  held.UpdateFile();
  EXPECT_EQ(ReadFile("held.ini"), "[A]\nb=new\n");
}

TEST_F(IniFile, TextAccessAndReload) {
  TMemIniFile ini(Path("m.ini"));
  ini.SetText("[X]\r\na=1\r\n");
  EXPECT_EQ(ini.ReadString("x", "A", ""), "1");
  EXPECT_EQ(ini.GetText(), "[X]\r\na=1\r\n");
  // Saves a=1 first, so that the overwrite below makes the file and the memory differ.
  ini.UpdateFile();
  WriteFile("m.ini", "[X]\r\na=2\r\n");
  EXPECT_EQ(ini.ReadString("X", "a", ""), "1");  // in memory until reloaded
  ini.Reload();
  EXPECT_EQ(ini.ReadString("X", "a", ""), "2");
  ini.Clear();
  EXPECT_TRUE(ini.ReadSections().empty());
}

TEST_F(IniFile, WriteThroughFileSeesOtherWriters) {
  TIniFile a(Path("shared.ini"));
  // Made before the first write and under a name in different case, b still has to reach the file
  // that a writes.
  TIniFile b(Path("SHARED.ini"));
  a.WriteString("S", "k", "1");
  EXPECT_EQ(ReadFile("shared.ini"), "[S]\r\nk=1\r\n");
  EXPECT_EQ(b.ReadString("s", "K", ""), "1");
  b.WriteString("S", "k2", "2");
  EXPECT_EQ(a.ReadSectionValues("S"), (std::vector<std::string>{"k=1", "k2=2"}));
  WriteFile("shared.ini", "[S]\nk=changed by hand\n");
  EXPECT_EQ(a.ReadString("S", "k", ""), "changed by hand");
  a.DeleteKey("S", "k");
  EXPECT_FALSE(b.ValueExists("S", "k"));
  b.EraseSection("S");
  EXPECT_TRUE(a.ReadSections().empty());
}

TEST_F(IniFile, TwoProcessesWritingLoseNothing) {
  // Both processes write 40 keys each into the same file at the same time;
  // the folder lock makes every read-change-save cycle whole.
  const std::string path = Path("race.ini");
  auto writer = [&](const char* prefix) {
    TIniFile ini(path);
    for (int i = 0; i < 40; ++i) ini.WriteInteger("Race", std::string(prefix) + std::to_string(i), i);
    return 0;
  };
  const pid_t pid = ::fork();
  // The child leaves by _exit, so it neither runs on into the remaining tests nor cleans up the
  // temporary folder the parent still uses.
  if (pid == 0) ::_exit(writer("child"));
  writer("parent");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_EQ(WEXITSTATUS(status), 0);
  TMemIniFile check(path);
  // The prefixes keep the keys apart, so 2 x 40 = 80 must remain. If one process saved over a
  // state it had not read, keys of the other would be missing.
  EXPECT_EQ(check.ReadSection("Race").size(), 80u);
  EXPECT_EQ(check.ReadInteger("Race", "child39", -1), 39);
  EXPECT_EQ(check.ReadInteger("Race", "parent39", -1), 39);
}
