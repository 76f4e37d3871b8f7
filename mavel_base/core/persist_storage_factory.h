// PersistStorageFactory: hands out the stores of the persistent domains. One
// global domain, kGlobalDomain, whose store is returned itself; every other
// domain gets its own store, made on first use and kept until the process
// ends, behind a new PersistStorageProxy per call that falls back to the
// global store for reads. Static operations only; any thread (one lock
// guards the global store's creation and the domain map).
#ifndef MAVEL_BASE_CORE_PERSIST_STORAGE_FACTORY_H_
#define MAVEL_BASE_CORE_PERSIST_STORAGE_FACTORY_H_

#include <string>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/persist_storage.h"

namespace mavel {

class PersistStorageFactory {
 public:
  static constexpr char kGlobalDomain[] = "com.mavel.storage.global";

  PersistStorageFactory() = delete;

  // Makes sure the global store exists; later calls do nothing more.
  static void Initialize();
  // Never null.
  static scoped_refptr<PersistStorage> GetStorage(const std::string& domain);
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PERSIST_STORAGE_FACTORY_H_
