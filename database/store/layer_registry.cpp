/*
 * Keeps one bit per layer in a single process-wide atomic word. Registration sets a bit and
 * queries test it without a lock; the release and acquire orders let a thread that sees the bit
 * also see what was set up before the mark. RequireLayer turns a missing bit into an exception.
 */
#include "database/store/layer_registry.h"

#include <atomic>

#include "database/store/gdf_exception.h"

namespace {
std::atomic<unsigned>& Registered() {
  static std::atomic<unsigned> bits{0};
  return bits;
}
// Table is bit 1, Query 2 and Transaction 4, so marks combine without disturbing each other.
unsigned Bit(database::TGdfLayer layer) { return 1u << static_cast<unsigned>(layer); }
}  // namespace

void database::MarkLayerRegistered(TGdfLayer layer) { Registered().fetch_or(Bit(layer), std::memory_order_acq_rel); }

bool database::LayerRegistered(TGdfLayer layer) {
  return (Registered().load(std::memory_order_acquire) & Bit(layer)) != 0;
}

std::string database::MissingLayerMessage(TGdfLayer layer) {
  const char* name = "table";
  const char* call = "RegisterTableLayer";
  switch (layer) {
    case TGdfLayer::Table: break;
    case TGdfLayer::Query:
      name = "query";
      call = "RegisterQueryLayer";
      break;
    case TGdfLayer::Transaction:
      name = "transaction";
      call = "RegisterTransactionLayer";
      break;
  }
  return std::string("The object database's ") + name + " layer is not registered: the program must call database::" +
         call + "() at its start";
}

void database::RequireLayer(TGdfLayer layer) {
  if (!LayerRegistered(layer)) throw EGdfException(MissingLayerMessage(layer), kCodeOrdinary);
}
