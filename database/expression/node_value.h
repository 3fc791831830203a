#pragma once
// The value slot of an expression node: a kind tag and its payload. The kind
// numbers follow the platform's tagged argument records, with three of the
// database's own above 49.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/variant.h"

namespace database {

enum NodeValueKind : std::int32_t {
  nkNone = -1,
  nkInteger = 0,
  nkBoolean = 1,
  nkChar = 2,
  nkExtended = 3,
  nkPointer = 5,
  nkObject = 7,
  nkClass = 8,
  nkWideChar = 9,
  nkString = 11,
  nkCurrency = 12,
  nkVariant = 13,
  nkInterface = 14,
  nkWideString = 15,
  nkInt64 = 16,
  nkDouble = 50,
  nkObjectID = 51,
  nkItemAddress = 52,
};

// Object identifiers travel through variants as Null (for 0) or a
// 9-character string: the byte 1, then the 8 identifier bytes, least
// significant first.
Variant ObjectIDToVariant(std::int64_t id);
// The reverse; any other variant is read as decimal text (0 when it is not).
std::int64_t VariantToObjectID(const Variant& v);

}  // namespace database

struct NodeValue {
  std::int32_t Kind = database::nkNone;
  union {
    unsigned char Raw[16] = {};
    std::int32_t I;
    bool B;
    char C;
    long double X;
    void* P;
    char16_t W;
    std::int64_t I64;  // kinds 12 (scaled currency), 16 and 51
    double D;
    struct {
      std::uint32_t Page;
      std::uint16_t Slot;
    } Adr;
  };
  std::string S;                // kind 11
  std::u16string WS;            // kind 15
  std::unique_ptr<Variant> V;   // kind 13, owned by the value

  NodeValue() = default;
  explicit NodeValue(std::int32_t kind) : Kind(kind) {
    if (kind == database::nkVariant) V = std::make_unique<Variant>(Variant::Null());
  }
  NodeValue(const NodeValue& other);
  NodeValue& operator=(const NodeValue& other);
};

// Gives target the kind and payload of source (strings by value, a fresh
// heap variant for kind 13).
void CopyNodeValue(const NodeValue& source, NodeValue& target);

// Integer view of a value of kind 0, 16 or 51 (kind 0 is sign-extended).
namespace database {
inline std::int64_t NodeValueAsInt64(const NodeValue& v) noexcept {
  return v.Kind == nkInteger ? static_cast<std::int64_t>(v.I) : v.I64;
}
}  // namespace database
