/*
 * Keeps one process-wide table of stores and builds each on first request. The global store exists
 * as soon as the table does; other domains are looked up and created under the lock, then wrapped
 * in a fresh proxy.
 */
#include "mavel_base/core/persist_storage_factory.h"

#include <unordered_map>

#include "base/synchronization/lock.h"
#include "mavel_base/core/persist_storage_apple.h"
#include "mavel_base/core/persist_storage_proxy.h"

namespace mavel {

namespace {

// Built once and never destroyed: stores live until the process ends.
struct FactoryState {
  FactoryState()
      : global(new PersistStorageApple(PersistStorageFactory::kGlobalDomain)) {
    domains.max_load_factor(1.0f);
  }

  mav_base::Lock lock;
  const scoped_refptr<PersistStorage> global;
  // Guarded by `lock`.
  std::unordered_map<std::string, scoped_refptr<PersistStorage>> domains;
};

FactoryState& State() {
  // Initialisation of a local static runs once even when threads race here, so it needs no lock.
  static FactoryState* state = new FactoryState();
  return *state;
}

}  // namespace

void PersistStorageFactory::Initialize() {
  State();
}

scoped_refptr<PersistStorage> PersistStorageFactory::GetStorage(
    const std::string& domain) {
  FactoryState& state = State();
  mav_base::AutoLock hold(state.lock);
  if (domain == kGlobalDomain)
    return state.global;
  // A reference into the map: assigning through it fills the new entry.
  scoped_refptr<PersistStorage>& store = state.domains[domain];
  if (!store)
    store = new PersistStorageApple(domain);
  return new PersistStorageProxy(state.global, store);
}

}  // namespace mavel
