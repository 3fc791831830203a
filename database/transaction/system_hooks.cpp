// The database system's part of the store (database/store/store_hooks.h):
// the shadow store's filer and the relocation records of local filers,
// installed at start-up.

#include "database/store/store_hooks.h"
#include "database/transaction/fixup_objects.h"
#include "database/transaction/gdf_system.h"

namespace {
bool InstallStoreHooks() {
  database::TGdfStoreHooks hooks;
  // Asking for the shadow store starts the system, as every use of it does.
  hooks.ShadowFiler = [] { return GetSystem().ShadowFilerPtr(); };
  hooks.NewFixups = [](const std::string& alias) -> std::unique_ptr<database::IGdfFilerFixups> {
    return database::CreateFixupObjects(alias);
  };
  database::SetStoreHooks(std::move(hooks));
  return true;
}
}  // namespace

// Named in the layer's link options, so that every program linking the
// layer keeps this object and with it the hooks.
extern "C" const bool tv_database_transaction_hooks = InstallStoreHooks();
