// StorageProxy: the signal manager's window on the persistent key-value
// store. It keeps, across runs, the access token of each application and
// user (so that a later join can skip the key exchange), the signal request
// control of each application, and a few plain settings of the signalling
// client.
//
// Reads are immediate; writes are tasks posted to the calling thread's
// runner, bound to a weak pointer of the proxy (dropped when the proxy goes
// first), each followed by a commit. At most 100 token entries are kept, the
// oldest saved going first.
//
// Token records hold a credential and a session key, so they are sealed
// (AES-128-GCM, a random IV per save) under a key kept in the keychain, and
// only the sealed bytes go to the store. A record an earlier run left in
// plain form is still read and is sealed at its next save.
//
// Owned by the signal manager; lives on its sequence. The store is shared.
#ifndef VEXA_STORAGE_PROXY_H_
#define VEXA_STORAGE_PROXY_H_

#include <stdint.h>

#include <functional>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/optional.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/persist_storage.h"
#include "vexa/common/loggable.h"
#include "vexa/internal/internal_types.h"

namespace vexa {

class StorageProxy : public Loggable,
                     public mav_base::SupportsWeakPtr<StorageProxy> {
 public:
  struct TokenInfo {
    uint32_t tag_length = 0;
    uint64_t tinyid = 0;
    // Whole seconds since 1601-01-01 UTC.
    uint64_t expire_seconds = 0;
    std::string token;
    // The packet key: raw bytes.
    std::string key;
  };

  // Where the sealing key is kept (keychain service and account).
  static constexpr char kSealKeyService[] = "com.mavel.vexa.storage";
  static constexpr char kSealKeyAccount[] = "aes_token_seal_key";
  // Token entries kept at most.
  static constexpr size_t kMaxTokenCount = 100;

  StorageProxy(const std::string& name,
               scoped_refptr<mavel::PersistStorage> storage);
  ~StorageProxy() override;
  StorageProxy(const StorageProxy&) = delete;
  StorageProxy& operator=(const StorageProxy&) = delete;

  void PutToken(uint32_t sdkappid,
                const std::string& user_id,
                const TokenInfo& info);
  mav_base::Optional<TokenInfo> GetToken(uint32_t sdkappid,
                                         const std::string& user_id);
  void ClearTokenAsync(uint32_t sdkappid, const std::string& user_id);
  void ClearTokenSync(uint32_t sdkappid, const std::string& user_id);

  void PutSignalRequestControl(uint32_t sdkappid,
                               const internal::SignalRequestControl& control);
  mav_base::Optional<internal::SignalRequestControl> GetSignalRequestControl(
      uint32_t sdkappid);

  void Put(const std::string& key, const std::string& value);
  void Put(const std::string& key, uint32_t value);
  void Clear(const std::string& key);
  mav_base::Optional<std::string> GetString(const std::string& key);
  mav_base::Optional<uint32_t> GetUint32(const std::string& key);

  // The save time of the token record under `key` (ms since 1970; records
  // of earlier builds hold small values); -1 when absent or unreadable.
  int64_t GetSaveTicks(const std::string& key);

  std::string ToString() const override;

  // The store key of a token record.
  static std::string TokenKey(uint32_t sdkappid, const std::string& user_id);

  // Tests: the monotonic clock of the 24-hour gate and the wall clock (ms
  // since 1970) written as save time. Null / empty: the real clocks.
  void SetClocksForTesting(const mav_base::TickClock* tick_clock,
                           std::function<int64_t()> wall_ms);

 private:
  void DoPutToken(const std::string& key, const TokenInfo& info);
  void DoClearToken(uint32_t sdkappid, const std::string& user_id);
  void DoPutSignalRequestControl(uint32_t sdkappid,
                                 const internal::SignalRequestControl& control);
  void DoPutString(const std::string& key, const std::string& value);
  void DoPutUint32(const std::string& key, uint32_t value);
  void DoClear(const std::string& key);
  void CheckTokenCount();

  // The plain field-codec bytes of the record under `key`, opening a sealed
  // one; empty when absent or unopenable.
  mav_base::Optional<std::string> ReadTokenRecord(const std::string& key);
  // The sealing key; made and kept in the keychain when `create` and none
  // is there. Empty when it cannot be had.
  std::string SealKey(bool create);

  mav_base::TimeTicks NowTicks() const;
  int64_t NowWallMs() const;

  const std::string name_;
  mav_base::TimeTicks last_token_check_;
  scoped_refptr<mavel::PersistStorage> storage_;
  std::string seal_key_;  // Cached once read or made.
  const mav_base::TickClock* tick_clock_ = nullptr;
  std::function<int64_t()> wall_ms_;
};

}  // namespace vexa

#endif  // VEXA_STORAGE_PROXY_H_
