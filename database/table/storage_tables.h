#pragma once
// The tables of a storage: its built-in identity index "$ID" and blob
// table "$BLOB", tables by header address and by name, the item class of a
// record, cached tables and the definition language. The storage declares
// these members (database/schema/storage.h) and calls this layer only
// through its hooks; they are defined here, next to the tables they need.

#include "database/schema/storage.h"

namespace database {

// The hooks this layer installs for every storage (table_classes.cpp).
IGdfStorageHooks& TableStorageHooks();

}  // namespace database
