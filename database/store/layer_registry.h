#pragma once
// The layers of the object database that join the layers below them when
// the program starts. Each has a registration function that the program's
// main (or the layer above, for the layers it stands on) calls before the
// database is used: database::RegisterTableLayer (table/table_classes.h),
// RegisterQueryLayer (query/query_classes.h), RegisterTransactionLayer
// (transaction/system_hooks.h). A lower layer that needs one of them asks
// RequireLayer, which fails with a message naming the missing layer instead
// of running on without it.

#include <string>

namespace database {

enum class TGdfLayer { Table, Query, Transaction };

// Marks the layer joined (its registration function does, once).
void MarkLayerRegistered(TGdfLayer layer);
bool LayerRegistered(TGdfLayer layer);
// What a program is told that lacks the layer: the layer and the call.
std::string MissingLayerMessage(TGdfLayer layer);
// Raises EGdfException with that message when the layer is not joined.
void RequireLayer(TGdfLayer layer);

}  // namespace database
