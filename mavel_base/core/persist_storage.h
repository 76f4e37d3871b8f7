// PersistStorage: a named domain of small settings kept between runs of the
// app (integers, strings and byte strings under text keys). Stores are
// handed out by PersistStorageFactory and shared by scoped_refptr; every
// operation may be called from any thread. A value written on one thread is
// seen by reads on any thread afterwards.
#ifndef MAVEL_BASE_CORE_PERSIST_STORAGE_H_
#define MAVEL_BASE_CORE_PERSIST_STORAGE_H_

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/ref_counted.h"
#include "base/optional.h"
#include "mavel_base/core/buffer.h"

namespace mavel {

class PersistStorage : public mav_base::RefCountedThreadSafe<PersistStorage> {
 public:
  PersistStorage(const PersistStorage&) = delete;
  PersistStorage& operator=(const PersistStorage&) = delete;

  virtual void Put(const std::string& key, uint32_t value) = 0;
  virtual void Put(const std::string& key, uint64_t value) = 0;
  virtual void Put(const std::string& key, const std::string& value) = 0;
  virtual void Put(const std::string& key, const Buffer& value) = 0;
  // Removes the key.
  virtual void Clear(const std::string& key) = 0;
  // Callers call it after their Puts; stores that persist every write by
  // themselves do nothing here.
  virtual void Commit() = 0;

  // Empty when the key holds no value.
  virtual mav_base::Optional<uint32_t> GetUint32(
      const std::string& key) const = 0;
  virtual mav_base::Optional<uint64_t> GetUint64(
      const std::string& key) const = 0;
  virtual mav_base::Optional<std::string> GetString(
      const std::string& key) const = 0;
  virtual mav_base::Optional<Buffer> GetBuffer(
      const std::string& key) const = 0;
  virtual std::vector<std::string> GetAllKeys() const = 0;

 protected:
  friend class mav_base::RefCountedThreadSafe<PersistStorage>;
  PersistStorage() = default;
  virtual ~PersistStorage();
};

}  // namespace mavel

#endif  // MAVEL_BASE_CORE_PERSIST_STORAGE_H_
