// PersistStorageApple: the PersistStorage of one domain, kept in the app's
// user-defaults suite named after the domain. Unsigned integers are stored as
// numbers, strings as strings and bytes as upper-case hex text, so that
// values written by other builds read back. A domain that cannot name a
// suite (not UTF-8, or a name that would leave the preferences directory)
// gives a store that keeps nothing: writes are dropped and reads are empty.
//
// Owned by PersistStorageFactory (and whoever holds a reference); usable from
// any thread without a lock of its own, since each operation is one call on
// the suite, which serialises its writers.
#ifndef MAVEL_BASE_CORE_PERSIST_STORAGE_APPLE_H_
#define MAVEL_BASE_CORE_PERSIST_STORAGE_APPLE_H_

#include <memory>
#include <string>
#include <vector>

#include "mavel_base/core/persist_storage.h"
#include "shims/foundation/ns_user_defaults.h"

namespace mavel {

class PersistStorageApple : public PersistStorage {
 public:
  explicit PersistStorageApple(const std::string& domain);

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
  std::vector<std::string> GetAllKeys() const override;

  const std::string& domain() const { return domain_; }

 private:
  ~PersistStorageApple() override;

  const std::string domain_;
  // Null when the domain names no usable suite.
  const std::unique_ptr<zy_shim::NSUserDefaults> defaults_;
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PERSIST_STORAGE_APPLE_H_
