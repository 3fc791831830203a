#pragma once
// Editing a stored report definition as a file written by another hand
// would hold it: one value of a "Values" list replaced by any text.

#include <gtest/gtest.h>

#include <string>

namespace designertest {

// The n-th value (from 0) of the first "Values" list after marker becomes
// value. A page's list: bottom, length, top, width, left, right margin,
// column space; a band's: height, width; a printable's: height, left, top,
// width.
inline void SetStoredValue(std::string& text, const std::string& marker, int n, const std::string& value) {
  std::size_t at = text.find(marker);
  ASSERT_NE(at, std::string::npos) << marker;
  at = text.find("Values = (", at);
  ASSERT_NE(at, std::string::npos) << marker;
  at = text.find('\n', at) + 1;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  const std::size_t begin = text.find_first_not_of(' ', at);
  const std::size_t end = text.find_first_of(")\r\n", begin);
  text.replace(begin, end - begin, value);
}

}  // namespace designertest
