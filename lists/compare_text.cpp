#include "lists/compare_text.h"

namespace lists {

int CompareTextAscii(std::string_view a, std::string_view b) {
  auto up = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 32 : static_cast<int>(c); };
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int ca = up(static_cast<unsigned char>(a[i]));
    const int cb = up(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca - cb;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace lists
