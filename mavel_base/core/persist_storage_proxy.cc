/*
 * Layers one domain's store over the shared global one. Changes and key listing touch the domain
 * store alone, while each getter falls through to the global store when the domain yields no
 * value. Neither pointer changes after construction, so no lock is held here.
 */
#include "mavel_base/core/persist_storage_proxy.h"

#include <utility>

#include "base/logging.h"

namespace mavel {

PersistStorageProxy::PersistStorageProxy(
    scoped_refptr<PersistStorage> global_storage,
    scoped_refptr<PersistStorage> domain_storage)
    : global_storage_(std::move(global_storage)),
      domain_storage_(std::move(domain_storage)) {
  // The other methods dereference both stores without testing them, so a null must stop here.
  CHECK(global_storage_);
  CHECK(domain_storage_);
}

PersistStorageProxy::~PersistStorageProxy() = default;

void PersistStorageProxy::Put(const std::string& key, uint32_t value) {
  domain_storage_->Put(key, value);
}

void PersistStorageProxy::Put(const std::string& key, uint64_t value) {
  domain_storage_->Put(key, value);
}

void PersistStorageProxy::Put(const std::string& key,
                              const std::string& value) {
  domain_storage_->Put(key, value);
}

void PersistStorageProxy::Put(const std::string& key, const Buffer& value) {
  domain_storage_->Put(key, value);
}

// Afterwards a read of this key can still return a value, namely the global one.
void PersistStorageProxy::Clear(const std::string& key) {
  domain_storage_->Clear(key);
}

void PersistStorageProxy::Commit() {
  domain_storage_->Commit();
}

mav_base::Optional<uint32_t> PersistStorageProxy::GetUint32(
    const std::string& key) const {
  mav_base::Optional<uint32_t> value = domain_storage_->GetUint32(key);
  // Presence decides, not the value: a domain value of 0 hides a global 5.
  return value ? value : global_storage_->GetUint32(key);
}

mav_base::Optional<uint64_t> PersistStorageProxy::GetUint64(
    const std::string& key) const {
  mav_base::Optional<uint64_t> value = domain_storage_->GetUint64(key);
  return value ? value : global_storage_->GetUint64(key);
}

mav_base::Optional<std::string> PersistStorageProxy::GetString(
    const std::string& key) const {
  mav_base::Optional<std::string> value = domain_storage_->GetString(key);
  if (value)
    return value;
  return global_storage_->GetString(key);
}

mav_base::Optional<Buffer> PersistStorageProxy::GetBuffer(
    const std::string& key) const {
  mav_base::Optional<Buffer> value = domain_storage_->GetBuffer(key);
  if (value)
    return value;
  return global_storage_->GetBuffer(key);
}

// A key held only by the global store is missing here although the getters find it.
std::vector<std::string> PersistStorageProxy::GetAllKeys() const {
  return domain_storage_->GetAllKeys();
}

}  // namespace mavel
