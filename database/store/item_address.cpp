/*
 * Converts item addresses to decimal text and back; the parser accepts what the formatter writes
 * and assigns the caller's address only after both numbers have parsed completely.
 */
#include "database/store/item_address.h"

#include <charconv>

std::string AddressToText(const GdfItemAddress& address) {
  return "(" + std::to_string(address.Page) + ":" + std::to_string(address.Slot) + ")";
}

bool TextToAddress(const std::string& text, GdfItemAddress& address) {
  std::string_view s = text;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') s = s.substr(1, s.size() - 2);
  const auto colon = s.find(':');
  if (colon == std::string_view::npos) return false;
  std::uint32_t page = 0;
  std::uint16_t slot = 0;
  const auto pageText = s.substr(0, colon);
  const auto slotText = s.substr(colon + 1);
  auto r1 = std::from_chars(pageText.data(), pageText.data() + pageText.size(), page);
  if (r1.ec != std::errc() || r1.ptr != pageText.data() + pageText.size() || pageText.empty()) return false;
  auto r2 = std::from_chars(slotText.data(), slotText.data() + slotText.size(), slot);
  // from_chars reports a number too large for its type as an error, so slot 65536 is refused, and
  // the end-pointer test refuses trailing characters such as "5x".
  if (r2.ec != std::errc() || r2.ptr != slotText.data() + slotText.size() || slotText.empty()) return false;
  address.Set(page, slot);
  return true;
}
