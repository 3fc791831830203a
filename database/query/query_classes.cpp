// The classes of this layer join the schema factory at start-up.

#include "database/query/result_set.h"
#include "database/schema/persistent_factory.h"

namespace {
void RegisterQueryClasses(TGdfPersistentObjectFactory& f) { f.RegisterClass<TGdfResultSet>(); }
}  // namespace

// Named in the layer's link options, so that every program linking the
// layer keeps this object and with it the registration.
extern "C" const bool tv_database_query_classes = database::AddClassRegistration(&RegisterQueryClasses);
