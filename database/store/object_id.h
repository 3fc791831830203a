#pragma once
// Variant form of object identifiers: 0 is Null, any other value a
// 9-character string of the byte 1 and the identifier's 8 bytes, least
// significant first.

#include <cstdint>

#include "platform/variant.h"

using ObjectID = std::int64_t;

Variant ObjectIDToVariant(ObjectID id);
// A 9-character string starting with byte 1 yields its 8 bytes; anything
// else is read as a decimal 64-bit integer, 0 when that fails.
ObjectID ObjectIDFromVariant(const Variant& value);
