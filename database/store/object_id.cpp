/*
 * Converts identifiers to their Variant form and back; the two functions invert each other, and 0
 * travels as Null.
 */
#include "database/store/object_id.h"

#include <charconv>
#include <string>

Variant ObjectIDToVariant(ObjectID id) {
  if (id == 0) return Variant::Null();
  std::string s(9, '\0');
  s[0] = '\x01';
  auto v = static_cast<std::uint64_t>(id);
  for (int i = 1; i <= 8; ++i) {
    s[static_cast<std::size_t>(i)] = static_cast<char>(v & 0xFF);
    v >>= 8;
  }
  return Variant(std::move(s));
}

ObjectID ObjectIDFromVariant(const Variant& value) {
  if (value.IsNullOrEmpty()) return 0;
  if (value.IsText()) {
    const std::string& s = value.Bytes();
    if (s.size() == 9 && s[0] == '\x01') {
      std::uint64_t v = 0;
      // The identifier 258 arrives as the bytes 1, 2, 1 and six zeros; starting at index 8 takes
      // the most significant byte first.
      for (int i = 8; i >= 1; --i) v = (v << 8) | static_cast<std::uint8_t>(s[static_cast<std::size_t>(i)]);
      return static_cast<ObjectID>(v);
    }
  }
  std::string text;
  try {
    text = value.AsString();
  } catch (const std::exception&) {
    return 0;
  }
  std::int64_t result = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && *begin == ' ') ++begin;
  while (end > begin && end[-1] == ' ') --end;
  const auto r = std::from_chars(begin, end, result);
  // Trailing characters as in 12x, overflow and blank text all give 0.
  if (r.ec != std::errc() || r.ptr != end || begin == end) return 0;
  return result;
}
