// PersistStorageProxy: the face of a domain other than the global one. Writes
// go to the domain's store; a read asks the domain's store first and the
// global store second, so that global values act as defaults for every
// domain. Made by PersistStorageFactory::GetStorage for each call; holds both
// stores. Any thread; a read of the two stores is not atomic with respect to
// concurrent writes.
#ifndef MAVEL_BASE_CORE_PERSIST_STORAGE_PROXY_H_
#define MAVEL_BASE_CORE_PERSIST_STORAGE_PROXY_H_

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "mavel_base/core/persist_storage.h"

namespace mavel {

class PersistStorageProxy : public PersistStorage {
 public:
  PersistStorageProxy(scoped_refptr<PersistStorage> global_storage,
                      scoped_refptr<PersistStorage> domain_storage);

  void Put(const std::string& key, uint32_t value) override;
  void Put(const std::string& key, uint64_t value) override;
  void Put(const std::string& key, const std::string& value) override;
  void Put(const std::string& key, const Buffer& value) override;
  void Clear(const std::string& key) override;
  void Commit() override;

  mav_base::Optional<uint32_t> GetUint32(const std::string& key) const override;
  mav_base::Optional<uint64_t> GetUint64(const std::string& key) const override;
  mav_base::Optional<std::string> GetString(
      const std::string& key) const override;
  mav_base::Optional<Buffer> GetBuffer(const std::string& key) const override;
  // The domain's keys only.
  std::vector<std::string> GetAllKeys() const override;

  PersistStorage* domain_storage() const { return domain_storage_.get(); }

 private:
  ~PersistStorageProxy() override;

  const scoped_refptr<PersistStorage> global_storage_;
  const scoped_refptr<PersistStorage> domain_storage_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PERSIST_STORAGE_PROXY_H_
