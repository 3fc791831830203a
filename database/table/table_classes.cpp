// The classes of this layer join the schema factory, together with the
// hooks every storage calls for its tables (storage_tables.h).

#include "database/table/table_classes.h"

#include <mutex>

#include "database/schema/persistent_factory.h"
#include "database/store/layer_registry.h"
#include "database/table/field_types.h"
#include "database/table/index.h"
#include "database/table/item_class.h"
#include "database/table/storage_tables.h"
#include "database/table/table.h"

namespace {
// This is handed to AddClassRegistration as a function pointer, so it fills whatever factory it is
// given and keeps no state of its own.
void RegisterTableClasses(TGdfPersistentObjectFactory& f) {
  f.RegisterClass<TGdfItemClass>();
  f.RegisterClass<TGdfIndexObject>();
  f.RegisterClass<TGdfField>();
  f.RegisterClass<TGdfBooleanField>();
  f.RegisterClass<TGdfIntegerField>();
  f.RegisterClass<TGdfFloatField>();
  f.RegisterClass<TGdfDateTimeField>();
  f.RegisterClass<TGdfCharField>();
  f.RegisterClass<TGdfByteArrayField>();
  f.RegisterClass<TGdfObjectIDField>();
  f.RegisterClass<TGdfShortReferenceField>();
  f.RegisterClass<TGdfReferenceField>();
  f.RegisterClass<TGdfBlobField>();
  f.RegisterClass<TGdfTable>();
  f.RegisterClass<TGdfIndex>();
  f.RegisterClass<TBlobClassNode>();
  f.RegisterClass<TBlobClass>();
  f.RegisterClass<TGdfInterfaceObject>();
  f.SetStorageHooks(&database::TableStorageHooks());
}
}  // namespace

void database::RegisterTableLayer() {
  static std::once_flag once;
  // Threads that arrive during the first call wait for it to end, so each caller returns with both
  // steps done. If a step throws, the flag stays unset and the next call runs both again.
  std::call_once(once, [] {
    AddClassRegistration(&RegisterTableClasses);
    // The mark comes last, so a throw from AddClassRegistration leaves the layer unmarked.
    MarkLayerRegistered(TGdfLayer::Table);
  });
}
