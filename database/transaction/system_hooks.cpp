// The database system's part of the store (database/store/store_hooks.h):
// the shadow store's filer and the relocation records of local filers.

#include "database/transaction/system_hooks.h"

#include <mutex>

#include "database/query/query_classes.h"
#include "database/store/layer_registry.h"
#include "database/store/store_hooks.h"
#include "database/transaction/fixup_objects.h"
#include "database/transaction/gdf_system.h"

namespace {
void InstallStoreHooks() {
  database::TGdfStoreHooks hooks;
  // Asking for the shadow store starts the system, as every use of it does.
  hooks.ShadowFiler = [] { return GetSystem().ShadowFilerPtr(); };
  hooks.NewFixups = [](const std::string& alias) -> std::unique_ptr<database::IGdfFilerFixups> {
    return database::CreateFixupObjects(alias);
  };
  database::SetStoreHooks(std::move(hooks));
}
}  // namespace

void database::RegisterTransactionLayer() {
  RegisterQueryLayer();
  static std::once_flag once;
  std::call_once(once, [] {
    InstallStoreHooks();
    MarkLayerRegistered(TGdfLayer::Transaction);
  });
}
