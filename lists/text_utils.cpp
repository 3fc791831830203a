/*
 * Tests, compares and cuts strings byte by byte with its own ASCII rules instead of the locale's,
 * so a byte above 127 is neither a letter nor folded in case, and positions are byte offsets.
 */
#include "lists/text_utils.h"

#include "platform/files.h"

namespace {
inline bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool IsIdentName(std::string_view text) {
  if (text.empty()) return false;
  if (!IsAsciiLetter(text[0]) && text[0] != '_') return false;
  for (std::size_t i = 1; i < text.size(); ++i)
    if (!IsAsciiLetter(text[i]) && !IsAsciiDigit(text[i]) && text[i] != '_') return false;
  return true;
}

bool HasPrefixText(std::string_view prefix, std::string_view text) {
  if (prefix.size() > text.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (UpperAscii(prefix[i]) != UpperAscii(text[i])) return false;
  return true;
}

int ScanChar(std::string_view text, char ch, int count) {
  std::size_t n = text.size();
  // A negative count, like 0, or one beyond the end leaves the whole text to be searched.
  if (count > 0 && static_cast<std::size_t>(count) < n) n = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < n; ++i)
    if (text[i] == ch) return static_cast<int>(i);
  return -1;
}

std::string CutToken(std::string& text, char sep) {
  const std::size_t p = text.find(sep);
  std::string head;
  if (p == std::string::npos) {
    // The swap with the empty head returns the text and empties it in one step. "a;" also leaves
    // text empty, so callers cannot see an empty last field.
    head.swap(text);
  } else {
    head = text.substr(0, p);
    text.erase(0, p + 1);
  }
  return head;
}

std::string NthFieldByChar(std::string_view text, int index, char sep) {
  if (index < 0) return {};
  std::size_t start = 0;
  // Each pass steps over one separator: in "a;b;c" index 2 moves start from 0 to 2 to 4, leaving
  // "c".
  for (int i = 0; i < index; ++i) {
    const std::size_t p = text.find(sep, start);
    if (p == std::string_view::npos) return {};
    start = p + 1;
  }
  const std::size_t end = text.find(sep, start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string FileNameWithoutExt(std::string_view path) {
  const std::size_t d = path.find_last_of("/\\:");
  std::string_view name = d == std::string_view::npos ? path : path.substr(d + 1);
  const std::size_t dot = name.rfind('.');
  // Only the last extension goes: "a.tar.gz" becomes "a.tar".
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}

std::string WindowsFolderPath() { return platform::WindowsFolder(); }
