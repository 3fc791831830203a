/*
 * Runs the text helpers over small sets of inputs and expected results, with weight on empty
 * strings, positions outside the text and bytes above 127. The CutToken test also checks what
 * stays behind in the string, and the last test changes an environment variable that it must put
 * back.
 */
#include "lists/text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TextUtils, IsIdentName) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"_x1", true}, {"abc", true}, {"A_9", true}, {"1x", false},
               {"a-b", false}, {"", false},   {"\xE4x", false}, {"a b", false}};
  for (const auto& c : cases) EXPECT_EQ(IsIdentName(c.text), c.ok) << c.text;
}

TEST(TextUtils, HasPrefixText) {
  EXPECT_TRUE(HasPrefixText("", "anything"));
  EXPECT_TRUE(HasPrefixText("/h", "/Help"));
  EXPECT_TRUE(HasPrefixText("RESULT$", "result$x"));
  EXPECT_FALSE(HasPrefixText("abc", "ab"));
  EXPECT_FALSE(HasPrefixText("\xE4", "\xC4"));  // only ASCII letters fold
}

TEST(TextUtils, ScanChar) {
  EXPECT_EQ(ScanChar("abcabc", 'c', 0), 2);
  // The third argument limits how many characters are searched, and 0 means no limit. The first
  // two characters "ab" hold no 'c', while a limit of 3 reaches it at index 2.
  EXPECT_EQ(ScanChar("abcabc", 'c', 2), -1);
  EXPECT_EQ(ScanChar("abcabc", 'c', 3), 2);
  EXPECT_EQ(ScanChar("abc", 'x', 0), -1);
  EXPECT_EQ(ScanChar("", 'x', 0), -1);
  EXPECT_EQ(ScanChar("abc", 'c', 100), 2);
}

TEST(TextUtils, CutToken) {
  std::string text = "1.2.3";
  EXPECT_EQ(CutToken(text, '.'), "1");
  EXPECT_EQ(text, "2.3");
  text = "abc";
  EXPECT_EQ(CutToken(text, '.'), "abc");
  EXPECT_EQ(text, "");
  text = ".x";
  EXPECT_EQ(CutToken(text, '.'), "");
  EXPECT_EQ(text, "x");
}

TEST(TextUtils, NthFieldByChar) {
  struct Case {
    const char* text;
    int index;
    const char* field;
  } cases[] = {{"a;b;c", 0, "a"}, {"a;b;c", 1, "b"}, {"a;b;c", 2, "c"}, {"a;b;c", 3, ""},
               {"a;b;", 2, ""},   {";x", 0, ""},     {"abc", 0, "abc"}, {"abc", 1, ""}, {"a;b", -1, ""}};
  // An empty result is ambiguous: index 2 of "a;b;" is a real empty field, while index 3 of
  // "a;b;c" and index -1 do not exist.
  for (const auto& c : cases) EXPECT_EQ(NthFieldByChar(c.text, c.index, ';'), c.field) << c.text << " " << c.index;
}

TEST(TextUtils, FileNameWithoutExt) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"C:\\DATA\\PhoneBook.tlk", "PhoneBook"}, {"/home/u/.profile", ".profile"}, {"a.b.c", "a.b"},
               {"dir.x/name", "name"},                   {"C:name.txt", "name"},          {"", ""},
               {"x.", "x"},                              {"data/UserData.tlk", "UserData"}};
  for (const auto& c : cases) EXPECT_EQ(FileNameWithoutExt(c.path), c.name) << c.path;
}

TEST(TextUtils, WindowsFolderPathEndsWithDelimiter) {
  const char* old = std::getenv("TELVANTO_WINDIR");
  // Copied before the first setenv, which may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TELVANTO_WINDIR", "/tmp/winx", 1);
  EXPECT_EQ(WindowsFolderPath(), "/tmp/winx/");
  setenv("TELVANTO_WINDIR", "/tmp/winy/", 1);
  EXPECT_EQ(WindowsFolderPath(), "/tmp/winy/");
  if (old)
    setenv("TELVANTO_WINDIR", saved.c_str(), 1);
  else
    unsetenv("TELVANTO_WINDIR");
}

}  // namespace
