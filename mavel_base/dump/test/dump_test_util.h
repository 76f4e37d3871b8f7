// Helpers of the dump tests: signed "DEBUG" files made by openssl at test
// time, an in-memory persistent store and a wall clock the test moves.
#ifndef MAVEL_BASE_DUMP_TEST_DUMP_TEST_UTIL_H_
#define MAVEL_BASE_DUMP_TEST_DUMP_TEST_UTIL_H_

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/time/time.h"
#include "mavel_base/cipher/test/openssl_test_keys.h"
#include "mavel_base/core/persist_storage.h"

namespace mavel {
namespace test {

// The configuration signed in chunks of 64 bytes, one block each; empty on
// failure.
std::string SignConfig(OpensslTestKeys* keys,
                       const std::string& key_name,
                       const std::string& text);

// Unix seconds of `t`.
int64_t UnixSeconds(mav_base::Time t);

// The wall clock of the tests: the real time when it was last reset, plus
// an offset the test moves; it stands still otherwise.
mav_base::Time FakeNow();
void AdvanceFakeNow(mav_base::TimeDelta delta);
void ResetFakeNow();

class MemoryStore : public PersistStorage {
 public:
  MemoryStore() = default;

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

  int commits() const;

 private:
  ~MemoryStore() override;

  mutable mav_base::Lock lock_;
  std::map<std::string, uint64_t> numbers_;
  int commits_ = 0;
};

}  // namespace test
}  // namespace mavel

#endif  // MAVEL_BASE_DUMP_TEST_DUMP_TEST_UTIL_H_
