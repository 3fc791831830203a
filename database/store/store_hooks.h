#pragma once
// What the store asks of the database system above it (the transaction
// layer): the shadow store's filer, where readers of stores that accept no
// page writes keep their changed pages, and the relocation records a local
// filer carries for replays into its store. That layer installs the hooks
// when the program registers it (database::RegisterTransactionLayer); a
// program without it has neither.

#include <functional>
#include <memory>
#include <string>

class TGdfFixupObjects;
class TGdfLocalFiler;

namespace database {

// The relocation records of one local filer (TGdfFixupObjects, kept in
// the shadow storage).
class IGdfFilerFixups {
public:
  virtual ~IGdfFilerFixups() = default;
  // The records, their objects created on first use.
  virtual TGdfFixupObjects* Objects() = 0;
};

struct TGdfStoreHooks {
  // The shadow store's filer (nullptr when there is none).
  std::function<std::shared_ptr<TGdfLocalFiler>()> ShadowFiler;
  // The relocation records for a new local filer of an alias (nullptr:
  // none).
  std::function<std::unique_ptr<IGdfFilerFixups>(const std::string& alias)> NewFixups;
};

// Installs the hooks; returns the ones they replace, so that a test can put
// them back.
TGdfStoreHooks SetStoreHooks(TGdfStoreHooks hooks);
TGdfStoreHooks StoreHooks();

}  // namespace database
