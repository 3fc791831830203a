/*
 * Holds one process-wide set of hooks; a mutex guards both the swap and the copy, so callers run
 * their copy outside the lock.
 */
#include "database/store/store_hooks.h"

#include <mutex>

namespace {
std::mutex& HooksLock() {
  static std::mutex lock;
  return lock;
}
database::TGdfStoreHooks& Hooks() {
  static database::TGdfStoreHooks hooks;
  return hooks;
}
}  // namespace

database::TGdfStoreHooks database::SetStoreHooks(TGdfStoreHooks hooks) {
  std::lock_guard guard(HooksLock());
  std::swap(Hooks(), hooks);
  return hooks;
}

database::TGdfStoreHooks database::StoreHooks() {
  std::lock_guard guard(HooksLock());
  return Hooks();
}
