#pragma once
// The case-insensitive comparison the lists use: ASCII letters folded to
// upper case, every other byte by its code; a text that is a prefix of the
// other sorts first.

#include <string_view>

namespace lists {
int CompareTextAscii(std::string_view a, std::string_view b);
}  // namespace lists
