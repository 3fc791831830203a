// The ini document's index (sections and keys found without a scan, also
// after changes that move lines), and ini files and the registry stand-in
// refusing what the bounded whole-file reader refuses.
#include "platform/ini_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/ini_file.h"
#include "platform/read_whole_file.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "temp_dir.h"
#include "tests/support/answer_in_child.h"

using platform::IniDocument;

TEST(IniDocumentIndex, LookupsFollowEveryKindOfChange) {
  IniDocument d;
  d.Parse(
      "top\n[A]\nk=1\n;c\nK=dup\nx=2\n\n[B]\nb=1\n[a]\nk=late\ny=3\n; tail\n\n");
  // The first entry of a key wins, over all sections of one name.
  EXPECT_EQ(*d.Find("a", "K"), "1");
  EXPECT_EQ(*d.Find("A", "y"), "3");
  EXPECT_EQ(d.Keys("A"), (std::vector<std::string>{"k", "x", "y"}));
  EXPECT_EQ(d.Sections(), (std::vector<std::string>{"A", "B"}));

  // Deleting removes every entry of the key; the lines after them moved, and
  // the keys behind them are still found.
  EXPECT_TRUE(d.DeleteKey("A", "k"));
  EXPECT_FALSE(d.DeleteKey("A", "k"));
  EXPECT_EQ(d.Find("A", "k"), nullptr);
  EXPECT_EQ(*d.Find("A", "x"), "2");
  EXPECT_EQ(*d.Find("A", "Y"), "3");

  // A new key goes after the first section's last entry, before its blank
  // line; then it is found, and written in place when set again.
  d.Set("A", "k", "new");
  d.Set("a", "z", "4");
  d.Set("A", "K", "newer");
  EXPECT_EQ(*d.Find("A", "k"), "newer");
  EXPECT_EQ(*d.Find("A", "z"), "4");
  EXPECT_EQ(d.Keys("A"), (std::vector<std::string>{"x", "k", "z", "y"}));

  // Erasing a section moves the ones after it: their keys are still found,
  // and a section made anew is found as well.
  EXPECT_TRUE(d.EraseSection("b"));
  EXPECT_EQ(*d.Find("A", "y"), "3");
  EXPECT_EQ(d.Find("B", "b"), nullptr);
  d.Set("B", "b", "again");
  d.Set("C", "c", "1");
  EXPECT_EQ(*d.Find("b", "B"), "again");
  EXPECT_EQ(d.Sections(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(d.Serialize(), "top\n[A]\n;c\nx=2\nk=newer\nz=4\n\n[a]\ny=3\n; tail\n\n[B]\nb=again\n\n[C]\nc=1\n");
}

TEST(IniDocumentIndex, KeysAndSectionsIgnoreTheCaseOfCp1252Letters) {
  IniDocument d;
  d.Parse("[\xC4rger]\r\nGr\xF6\xDF" "e=1\r\n");
  EXPECT_TRUE(d.HasSection("\xE4RGER"));
  ASSERT_NE(d.Find("\xE4rger", "GR\xD6\xDF" "E"), nullptr);
  d.Set("\xE4rger", "gr\xF6\xDF" "e", "2");
  EXPECT_EQ(d.Serialize(), "[\xC4rger]\r\nGr\xF6\xDF" "e=2\r\n");  // the file's spelling of the key kept
}

TEST(IniDocumentIndex, SectionsWithoutEntriesTakeNewKeysBeforeTheirTrailingBlanks) {
  IniDocument d;
  d.Parse("[E]\n; only a comment\n\n\n[F]\n");
  d.Set("E", "a", "1");
  d.Set("E", "b", "2");
  d.Set("F", "c", "3");
  EXPECT_EQ(d.Serialize(), "[E]\n; only a comment\na=1\nb=2\n\n\n[F]\nc=3\n");
}

// A hang guard, not a speed target (bench/designer/settings_bench.cpp
// measures): 100,000 keys of one section read, changed, added to, listed
// and written took minutes while every key was searched for.
TEST(IniDocumentIndex, OneHundredThousandKeysOfOneSectionStayWithinAGuard) {
  constexpr int kKeys = 100000;
  std::string text = "[General]\r\nUnits=0\r\n[History]\r\n";
  for (int n = 1; n <= kKeys; ++n) text += "History" + std::to_string(n) + "=/r/report" + std::to_string(n) + ".BR2\r\n";
  const auto start = std::chrono::steady_clock::now();
  IniDocument d;
  d.Parse(text);
  for (int n = 1; n <= kKeys; ++n) {
    const std::string* v = d.Find("history", "HISTORY" + std::to_string(n));
    ASSERT_NE(v, nullptr) << n;
    ASSERT_EQ(*v, "/r/report" + std::to_string(n) + ".BR2");
  }
  for (int n = 1; n <= kKeys; ++n) d.Set("History", "History" + std::to_string(n), "/s/" + std::to_string(n));
  for (int n = 1; n <= kKeys; ++n) d.Set("Added", "Key" + std::to_string(n), std::to_string(n));
  EXPECT_EQ(d.Keys("History").size(), static_cast<std::size_t>(kKeys));
  EXPECT_EQ(d.SectionValues("Added").back(), "Key100000=100000");
  const std::string written = d.Serialize();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 30.0);
  EXPECT_NE(written.find("History100000=/s/100000\r\n\r\n[Added]\r\nKey1=1\r\n"), std::string::npos);
}

class BoundedRead : public TempDirTest {};

TEST_F(BoundedRead, IniFilesAndTheRegistryRefuseAHugeFileOrAPipe) {
  // Beyond the bound of every ini file, without taking disk space.
  WriteFile("huge.ini", "");
  std::filesystem::resize_file(Path("huge.ini"), platform::kMaxIniFileSize + 1);
  ASSERT_EQ(::mkfifo(Path("pipe.ini").c_str(), 0600), 0);
  for (const char* name : {"huge.ini", "pipe.ini"}) {
    const std::string path = Path(name);
    const auto outcome = testsupport::AnswerInChild(10, [&] {
      std::string answer;
      try {
        TMemIniFile ini(path);
        answer += "mem read;";
      } catch (const platform::EFileRefusedError&) {
        answer += "mem refused;";
      }
      try {
        TIniFile ini(path);
        ini.ReadString("A", "b", "");
        answer += "through read;";
      } catch (const platform::EFileRefusedError&) {
        answer += "through refused;";
      }
      try {
        TIniFile ini(path);
        ini.WriteString("A", "b", "c");
        answer += "written;";
      } catch (const platform::EFileRefusedError&) {
        answer += "not written;";
      }
      return answer;
    });
    ASSERT_TRUE(outcome.has_value()) << name << ": the read did not end";
    EXPECT_EQ(*outcome, "mem refused;through refused;not written;") << name;
  }
  // The refused files are left as they were.
  EXPECT_EQ(std::filesystem::file_size(Path("huge.ini")), static_cast<std::uintmax_t>(platform::kMaxIniFileSize + 1));
  EXPECT_TRUE(std::filesystem::is_fifo(Path("pipe.ini")));

  // A registry hive that is a pipe: reading it and making a key in it raise
  // the refusal, as a hive that cannot be read raises its error, without
  // waiting.
  ScopedEnv registry("TELVANTO_REGISTRY_DIR", dir_.c_str());
  ASSERT_EQ(::mkfifo(platform::RegistryHivePath(platform::HKEY_CURRENT_USER).c_str(), 0600), 0);
  const auto hive = testsupport::AnswerInChild(10, [] {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER);
    auto attempt = [](const auto& f) -> std::string {
      try {
        return f() ? "yes;" : "no;";
      } catch (const platform::EFileRefusedError&) {
        return "refused;";
      }
    };
    return attempt([&] { return reg.KeyExists("\\Software"); }) +
           attempt([&] { return reg.OpenKey("\\Software", true); });
  });
  ASSERT_TRUE(hive.has_value()) << "the registry read did not end";
  EXPECT_EQ(*hive, "refused;refused;");
}
