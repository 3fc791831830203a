/*
 * Supplies the call server's small text, identifier and integer routines; a new identifier is the
 * time stamp's text with the user prefix behind it.
 */
#include "texttable/helper.h"

#include <algorithm>

char UpperCaseChar(char ch) { return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 32) : ch; }

std::string NthFieldByString(std::string_view text, int index, std::string_view separator) {
  if (separator.empty() || index < 0) return {};
  if (index == 0) {
    const std::size_t p = text.find(separator);
    return std::string(text.substr(0, p));
  }
  std::size_t start = 0;
  for (int i = 0; i < index; ++i) {
    const std::size_t p = text.find(separator, start);
    if (p == std::string_view::npos) return {};
    start = p + separator.size();
  }
  // For "a--b-c" with separator "--", index 1 starts at 3 and stops at the single "-", giving "b".
  const std::size_t end = text.find(separator[0], start);
  return std::string(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
}

std::string UniqueStampText() {
  return IntToAlphabetDigits(UniqueAlphabet(), static_cast<int>(UniqueAlphabet().size()) - 1, NextTimeStamp());
}

std::string NewUniqueID() { return UniqueStampText() + UserPrefix(); }

int MinOfIntegers(std::span<const int> values) {
  // An empty range has no smallest element that could be dereferenced below.
  if (values.empty()) return 0;
  return *std::min_element(values.begin(), values.end());
}
