#pragma once
// The process-wide factory of schema objects: classes by name, and the
// generator of ObjectIDs, the identities of records. An ObjectID is the
// byte-reversed 64-bit value (milliseconds since 2000-01-01 UTC << 22, in
// steps of 0x10000 when the clock has not moved, the site in bits 0-15), so
// that comparing the stored bytes orders identities by creation time.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "database/schema/xml_persistence.h"
#include "lists/hash_list.h"

class TGdfPersistentObject;
class TGdfPersistentObjectFactory;

namespace database {
class IGdfStorageHooks;

// The layers above this one (tables, indexes and fields; result sets) add
// their classes here, each from its registration function that the program
// calls at its start (database/store/layer_registry.h). The factory runs
// the functions when it is first used, or at once when it exists already.
using TGdfClassRegistration = void (*)(TGdfPersistentObjectFactory&);
void AddClassRegistration(TGdfClassRegistration registration);
}  // namespace database

using GdfObjectID = std::array<std::uint8_t, 8>;

// The 64-bit value of stored ObjectID bytes.
std::uint64_t ObjectIDValue(const GdfObjectID& id);

class TGdfPersistentObjectFactory : public TIUnknownWrapper, public IGxmlObjectFactory {
public:
  using TCreator = std::function<std::unique_ptr<TPersistent>()>;

  TGdfPersistentObjectFactory();
  ~TGdfPersistentObjectFactory() override;

  // Registers cls under its name; creator makes a fresh instance.
  void RegisterClass(const TClassInfo& cls, TCreator creator);
  template <class T>
  void RegisterClass() {
    RegisterClass(T::StaticClass(), [] { return std::unique_ptr<TPersistent>(std::make_unique<T>()); });
  }
  const TClassInfo* ClassByName(const std::string& name) const;
  bool IsRegisteredDescendant(const std::string& name, const TClassInfo& base) const;
  // IGxmlObjectFactory: the caller owns the result (nullptr when unknown).
  TPersistent* CreateObject(const std::string& className) override;
  std::unique_ptr<TPersistent> Create(const std::string& className) const;
  std::unique_ptr<TGdfPersistentObject> CreatePersistent(const std::string& className) const;
  // The class CreatePersistent makes for the name, without making one
  // (nullptr when it would make none).
  const TClassInfo* PersistentClass(std::string_view className) const;

  GdfObjectID NewObjectID();
  // Later identities sort after id (identities a store already holds).
  void RaiseLastID(const GdfObjectID& id);
  void SetSiteID(std::uint16_t site);
  std::uint16_t SiteID() const { return siteID_; }

  // What every storage calls of the table layer (nullptr without it); the
  // layer installs it with its classes. Returns the hooks it replaces, so
  // that a test can put them back.
  database::IGdfStorageHooks* StorageHooks() const { return storageHooks_.load(std::memory_order_acquire); }
  database::IGdfStorageHooks* SetStorageHooks(database::IGdfStorageHooks* hooks) {
    return storageHooks_.exchange(hooks, std::memory_order_acq_rel);
  }

private:
  struct TEntry {
    const TClassInfo* Class;
    TCreator Creator;
  };
  THashList registry_;
  std::vector<std::unique_ptr<TEntry>> entries_;
  std::mutex idLock_;
  std::int64_t base_ = 0;
  std::uint64_t tick_ = 0;
  std::uint64_t calls_ = 0;
  std::uint64_t lastV_ = 0;
  std::uint64_t lastResult_ = 0;
  std::uint16_t siteID_ = 0;
  int xmlIndex_ = -1;
  std::atomic<database::IGdfStorageHooks*> storageHooks_{nullptr};
};

// The process-wide instance, with every schema class registered (those of
// the layers above through AddClassRegistration).
TGdfPersistentObjectFactory& PersistentObjectFactory();
