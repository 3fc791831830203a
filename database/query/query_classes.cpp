// The classes of this layer join the schema factory.

#include "database/query/query_classes.h"

#include <mutex>

#include "database/query/result_set.h"
#include "database/schema/persistent_factory.h"
#include "database/store/layer_registry.h"
#include "database/table/table_classes.h"

namespace {
void RegisterQueryClasses(TGdfPersistentObjectFactory& f) { f.RegisterClass<TGdfResultSet>(); }
}  // namespace

void database::RegisterQueryLayer() {
  // The table layer is called outside the once_flag and before this layer's own step, so the lower
  // classes come first; the flag keeps RegisterQueryClasses from being added twice when threads
  // race.
  RegisterTableLayer();
  static std::once_flag once;
  std::call_once(once, [] {
    AddClassRegistration(&RegisterQueryClasses);
    MarkLayerRegistered(TGdfLayer::Query);
  });
}
