/*
 * Copies node values and converts object identifiers to and from variants. The slot mixes a raw
 * union with owning members, so copying goes by Kind in CopyNodeValue, which the copy constructor
 * and the assignment share. VariantToObjectID restores what ObjectIDToVariant produces and also
 * accepts integers and decimal text.
 */
#include "database/expression/node_value.h"

#include <charconv>
#include <cstring>

namespace database {

Variant ObjectIDToVariant(std::int64_t id) {
  if (id == 0) return Variant::Null();
  std::string s(9, '\0');
  s[0] = '\1';
  auto u = static_cast<std::uint64_t>(id);
  // For id 258, which is 0x0102, s[1] is 2, s[2] is 1 and the rest are 0. Shifting keeps this
  // order whatever the byte order of the machine.
  for (int i = 0; i < 8; ++i) s[1 + i] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return Variant(std::move(s));
}

std::int64_t VariantToObjectID(const Variant& v) {
  if (v.IsNullOrEmpty()) return 0;
  if (v.Type() == VarType::String) {
    const std::string& s = v.Bytes();
    // The tag is the byte 1, not the digit, so the text 123456789, also nine characters long, goes
    // on to be read as a decimal number.
    if (s.size() == 9 && s[0] == '\1') {
      std::uint64_t u = 0;
      // The cast to unsigned char keeps a byte of 0x80 or above from being sign-extended over the
      // higher bytes.
      for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[1 + i])) << (8 * i);
      return static_cast<std::int64_t>(u);
    }
  }
  if (v.Type() == VarType::Int64 || v.Type() == VarType::Integer) return v.AsInt64();
  const std::string text = v.AsString();
  std::int64_t result = 0;
  const char* first = text.data();
  const char* last = first + text.size();
  auto [ptr, ec] = std::from_chars(first, last, result);
  // The whole text must be one number that fits 64 bits: 12x, a leading blank and an overflow all
  // give 0.
  if (ec != std::errc() || ptr != last) return 0;
  return result;
}

}  // namespace database

NodeValue::NodeValue(const NodeValue& other) { CopyNodeValue(other, *this); }

NodeValue& NodeValue::operator=(const NodeValue& other) {
  if (this != &other) CopyNodeValue(other, *this);
  return *this;
}

void CopyNodeValue(const NodeValue& source, NodeValue& target) {
  using namespace database;
  if (&source == &target) return;
  if (target.Kind != source.Kind) {
    // Release what the old kind held before the slot changes meaning.
    target.S.clear();
    target.WS.clear();
    target.V.reset();
    target.Kind = source.Kind;
    if (source.Kind == nkVariant) target.V = std::make_unique<Variant>(Variant::Null());
  }
  switch (source.Kind) {
    case nkString:
      target.S = source.S;
      break;
    case nkWideString:
      target.WS = source.WS;
      break;
    case nkVariant:
      if (!target.V) target.V = std::make_unique<Variant>();
      *target.V = source.V ? *source.V : Variant::Null();
      break;
    case nkExtended:
      std::memcpy(target.Raw, source.Raw, 10);
      break;
    case nkCurrency:
    case nkInt64:
    case nkDouble:
    case nkObjectID:
      std::memcpy(target.Raw, source.Raw, 8);
      break;
    case nkItemAddress:
      std::memcpy(target.Raw, source.Raw, 6);
      break;
    default:
      std::memcpy(target.Raw, source.Raw, sizeof target.Raw);
      break;
  }
}
