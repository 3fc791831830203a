/*
 * Small helpers that cut, compare and clean text, working on bytes. GetToken is the one with
 * state: the caller's position carries it from call to call.
 */
#include "controls/string_routines.h"

#include "platform/text.h"

namespace dc {

// Cuts at the first dot, so "dir/log.tar.gz" gives "log"; a name without a dot gives an empty
// string.
std::string FileBaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  return std::string(name.substr(0, dot));
}

// The position counts from 1 and turns -1 after the last token. "a;b" gives "a" with position 3,
// then "b" with -1.
std::string GetToken(std::string_view text, std::string_view delim, int& pos) {
  if (pos <= 0) return {};
  if (static_cast<std::size_t>(pos) > text.size()) {
    pos = -1;
    return {};
  }
  const std::string_view rest = text.substr(static_cast<std::size_t>(pos) - 1);
  std::size_t found = std::string_view::npos;
  std::size_t after = 0;
  if (delim.size() == 1) {
    found = rest.find(delim[0]);
    after = found + 1;
  } else if (!delim.empty()) {
    // A longer delimiter matches as a word between spaces, in either case: "x AND y" split by
    // "and" gives "x" and position 7.
    const std::string word = " " + text::AsciiUpper(delim) + " ";
    found = text::AsciiUpper(rest).find(word);
    after = found + word.size();
  }
  if (found == std::string_view::npos) {
    pos = -1;
    return std::string(rest);
  }
  pos += static_cast<int>(after);
  return std::string(rest.substr(0, found));
}

// Empty parts are kept, so empty text gives one empty item. The list is cleared first, so text
// must not point into it.
void SplitToList(std::string_view text, char delim, std::vector<std::string>& list) {
  list.clear();
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(delim, start);
    if (at == std::string_view::npos) {
      list.emplace_back(text.substr(start));
      return;
    }
    list.emplace_back(text.substr(start, at - start));
    start = at + 1;
  }
}

void TrimRightSet(std::string& text, std::string_view chars) {
  while (!text.empty() && chars.find(text.back()) != std::string_view::npos) text.pop_back();
}

std::string ReplaceChar(std::string_view text, char oldChar, char newChar) {
  std::string result(text);
  for (char& c : result)
    if (c == oldChar) c = newChar;
  return result;
}

bool SameTextUpper(std::string_view a, std::string_view b) { return text::AsciiUpper(a) == text::AsciiUpper(b); }

int CountChar(std::string_view text, char ch) {
  int n = 0;
  for (char c : text) n += c == ch;
  return n;
}

// Splits at the first occurrence: "a=b=c" gives "b=c" here and "a" from TextBeforeChar.
std::string TextAfterChar(std::string_view text, char ch) {
  const std::size_t at = text.find(ch);
  return at == std::string_view::npos ? std::string() : std::string(text.substr(at + 1));
}

std::string TextBeforeChar(std::string_view text, char ch) {
  const std::size_t at = text.find(ch);
  return at == std::string_view::npos ? std::string() : std::string(text.substr(0, at));
}

}  // namespace dc
