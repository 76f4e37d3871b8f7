/*
 * Turns tokens, request intervals and plain settings into key-value entries and back. A token save
 * runs through PutToken, DoPutToken, Encode, Seal and WriteBytes; a load comes back through
 * ReadBytes, Open and Decode, so both ends must agree on the field numbers and the sealed layout.
 * The signal request control uses the same codec without sealing, and plain settings use neither.
 * Puts wait in the task queue while getters go straight to the store, so a value just put is not
 * visible until its task has run.
 */
#include "vexa/storage_proxy.h"

#include <openssl/rand.h>

#include <map>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/pb_decoder.h"
#include "mavel_base/core/pb_encoder.h"
#include "shims/security/sec_item.h"
#include "vexa/crypto/aes_crypto.h"
#include "vexa/signal/field_read.h"

namespace vexa {

namespace {

using signal_internal::HasNumber;
using signal_internal::ReadUint32;
using signal_internal::ReadUint64;

// Ends the store key of a token and is also the text CheckTokenCount looks for. With another
// value, records already stored would be neither found nor counted.
constexpr char kTokenKeySuffix[] = "aes_token";
// Must not contain the token suffix, or CheckTokenCount would count these records as tokens and
// could evict them.
constexpr char kSignalRequestControlSuffix[] = "signal_request_control";
// A sealed record: this byte (never the first of a field-codec message, as
// field 31 of wire type 7 does not exist), the IV, then ciphertext and tag.
constexpr uint8_t kSealedMark = 0xFF;
// Belongs to the sealing of the record itself. It is unrelated to TokenInfo::tag_length, which is
// only data carried inside the record.
constexpr size_t kSealTagLength = 16;
// "At most 24 hours" between count checks, in microseconds.
constexpr int64_t kTokenCheckIntervalUs = 86400000001;

// These numbers are part of the stored format: renumbering one makes GetToken misread or drop
// records saved before the change. GetToken requires the first five; kSaveTime matters only for
// eviction.
enum TokenField : int32_t {
  kTagLength = 1,
  kTinyid = 2,
  kExpireSeconds = 3,
  kToken = 4,
  kKey = 5,
  kSaveTime = 6,
};

// Lets GetToken tell a field that is absent from one that was read; a null item and an item
// without string values both count as absent.
bool HasBytes(const mavel::pb::PbBase* m, int32_t tag) {
  const mavel::pb::FieldItem* item = m->GetFieldItem(tag);
  return item && item->string_count() > 0;
}

// Sizes the buffer from BytesSize() first, then encodes in place. An empty result means either an
// empty message or a failed encode, and DoPutToken refuses to save in both cases.
std::string Encode(mavel::pb::PbEncoder* encoder) {
  std::string out(encoder->BytesSize(), '\0');
  if (!out.empty() &&
      !encoder->Encode(reinterpret_cast<uint8_t*>(out.data()), out.size())) {
    return std::string();
  }
  return out;
}

// Gives null for malformed bytes, so callers must test the result before reading fields.
scoped_refptr<mavel::pb::PbDecoder> Decode(const std::string& bytes) {
  auto decoder = mav_base::MakeRefCounted<mavel::pb::PbDecoder>();
  if (!decoder->Decode(reinterpret_cast<const uint8_t*>(bytes.data()),
                       bytes.size())) {
    return nullptr;
  }
  return decoder;
}

// Keeps a missing entry (nullopt) apart from an entry of zero length (an empty string). The
// explicit length preserves zero bytes inside binary records.
mav_base::Optional<std::string> ReadBytes(mavel::PersistStorage* storage,
                                          const std::string& key) {
  mav_base::Optional<mavel::Buffer> buffer = storage->GetBuffer(key);
  if (!buffer)
    return mav_base::nullopt;
  return std::string(reinterpret_cast<const char*>(buffer->data()),
                     buffer->size());
}

void WriteBytes(mavel::PersistStorage* storage,
                const std::string& key,
                const std::string& bytes) {
  storage->Put(key,
               mavel::Buffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                             bytes.size()));
}

// The sealed form of `plain`; empty on failure.
std::string Seal(const std::string& key, const std::string& plain) {
  // GCM loses its protection when an IV repeats under one key, so each call draws a new one and
  // gives up if the random source fails. The IV is no secret and travels in the record, where Open
  // finds it.
  uint8_t iv[AesCrypto::kIvLength];
  if (RAND_bytes(iv, sizeof(iv)) != 1)
    return std::string();
  AesCrypto crypto(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                   kSealTagLength);
  mavel::BufferT<uint8_t> sealed;
  if (!crypto.Encrypt(iv, reinterpret_cast<const uint8_t*>(plain.data()),
                      plain.size(), &sealed)) {
    return std::string();
  }
  std::string out(1, static_cast<char>(kSealedMark));
  out.append(reinterpret_cast<const char*>(iv), sizeof(iv));
  out.append(reinterpret_cast<const char*>(sealed.data()), sealed.size());
  return out;
}

// The plain form of a sealed record; nullopt when it does not open.
mav_base::Optional<std::string> Open(const std::string& key,
                                     const std::string& sealed) {
  // The shortest valid record is the mark, the IV and a tag around no ciphertext. Checking this
  // first also keeps the subtraction in the Decrypt call from wrapping below zero.
  if (key.empty() || sealed.size() < 1 + AesCrypto::kIvLength + kSealTagLength)
    return mav_base::nullopt;
  AesCrypto crypto(reinterpret_cast<const uint8_t*>(key.data()), key.size(),
                   kSealTagLength);
  const auto* bytes = reinterpret_cast<const uint8_t*>(sealed.data());
  mavel::BufferT<uint8_t> plain;
  // The IV starts right after the mark at offset 1, and the ciphertext with its tag fills the
  // rest. GCM checks the tag, so a changed record or a different key gives a failure and not
  // garbage.
  if (!crypto.Decrypt(bytes + 1, bytes + 1 + AesCrypto::kIvLength,
                      sealed.size() - 1 - AesCrypto::kIvLength, &plain)) {
    return mav_base::nullopt;
  }
  return std::string(reinterpret_cast<const char*>(plain.data()), plain.size());
}

}  // namespace

StorageProxy::StorageProxy(const std::string& name,
                           scoped_refptr<mavel::PersistStorage> storage)
    : name_(name), storage_(std::move(storage)) {}

StorageProxy::~StorageProxy() = default;

// static
std::string StorageProxy::TokenKey(uint32_t sdkappid,
                                   const std::string& user_id) {
  // For sdkappid 1400 and user "u1" the key is "1400u1aes_token". GetToken, PutToken and
  // DoClearToken all build it here, so they reach the same entry.
  return std::to_string(sdkappid) + user_id + kTokenKeySuffix;
}

std::string StorageProxy::ToString() const {
  return name_;
}

void StorageProxy::SetClocksForTesting(const mav_base::TickClock* tick_clock,
                                       std::function<int64_t()> wall_ms) {
  tick_clock_ = tick_clock;
  wall_ms_ = std::move(wall_ms);
}

// Used for the interval between count checks, where a change of the wall clock must not shorten or
// stretch the wait.
mav_base::TimeTicks StorageProxy::NowTicks() const {
  return tick_clock_ ? tick_clock_->NowTicks() : mav_base::TimeTicks::Now();
}

int64_t StorageProxy::NowWallMs() const {
  return wall_ms_ ? wall_ms_() : mav_base::Time::Now().ToJavaTime();
}

// ---- Tokens ----

void StorageProxy::PutToken(uint32_t sdkappid,
                            const std::string& user_id,
                            const TokenInfo& info) {
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE, mav_base::BindOnce(&StorageProxy::DoPutToken, AsWeakPtr(),
                                    TokenKey(sdkappid, user_id), info));
  // The save is posted before the check, so on a sequenced runner the check already counts the new
  // record. A null last_token_check_ means this proxy has not checked yet, so its first PutToken
  // posts one.
  const mav_base::TimeTicks now = NowTicks();
  if (!last_token_check_.is_null() &&
      (now - last_token_check_).InMicroseconds() < kTokenCheckIntervalUs) {
    return;
  }
  // Set when the check is posted, not when it runs, so a burst of saves queues a single check. The
  // comparison above is strict: after exactly 86400000000 microseconds the check is still held
  // back, one microsecond later it is due.
  last_token_check_ = now;
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&StorageProxy::CheckTokenCount, AsWeakPtr()));
}

void StorageProxy::DoPutToken(const std::string& key, const TokenInfo& info) {
  auto encoder = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  encoder->SetUInt32(kTagLength, info.tag_length);
  encoder->SetUInt64(kTinyid, info.tinyid);
  encoder->SetUInt64(kExpireSeconds, info.expire_seconds);
  encoder->SetBytes(kToken, info.token.data(), info.token.size());
  encoder->SetBytes(kKey, info.key.data(), info.key.size());
  // The wall clock, not the monotonic one: it must keep its order across
  // reboots, or the newest tokens would be evicted first.
  encoder->SetInt64(kSaveTime, NowWallMs());
  const std::string plain = Encode(encoder.get());
  // Saving may create the sealing key, unlike reading, which passes false.
  const std::string seal_key = SealKey(true);
  const std::string sealed =
      seal_key.empty() ? std::string() : Seal(seal_key, plain);
  if (plain.empty() || sealed.empty()) {
    // Never fall back to plain bytes: the token stays unsaved.
    LOG(WARNING) << ToString() << "token not saved, protected storage "
                 << "unavailable, key:" << key;
    return;
  }
  WriteBytes(storage_.get(), key, sealed);
  storage_->Commit();
}

mav_base::Optional<std::string> StorageProxy::ReadTokenRecord(
    const std::string& key) {
  mav_base::Optional<std::string> bytes = ReadBytes(storage_.get(), key);
  if (!bytes || bytes->empty())
    return bytes;
  // The cast matters: where char is signed, the stored byte 0xFF reads as -1 and would not equal
  // 255, so a sealed record would pass for a plain one.
  if (static_cast<uint8_t>((*bytes)[0]) != kSealedMark)
    return bytes;  // Plain, from an earlier run.
  // A read never makes a key, since a fresh one could not open a record sealed earlier. Without a
  // key SealKey returns an empty string, which Open answers with nullopt.
  return Open(SealKey(false), *bytes);
}

mav_base::Optional<StorageProxy::TokenInfo> StorageProxy::GetToken(
    uint32_t sdkappid,
    const std::string& user_id) {
  const std::string key = TokenKey(sdkappid, user_id);
  mav_base::Optional<std::string> plain = ReadTokenRecord(key);
  if (!plain)
    return mav_base::nullopt;
  scoped_refptr<mavel::pb::PbDecoder> record = Decode(*plain);
  if (!record)
    return mav_base::nullopt;
  // Only a record that decodes but lacks a required field is cleared. One that cannot be opened or
  // decoded returned above and stays in the store. A missing save time does not matter here.
  if (!HasNumber(record.get(), kTagLength) ||
      !HasNumber(record.get(), kTinyid) ||
      !HasNumber(record.get(), kExpireSeconds) ||
      !HasBytes(record.get(), kToken) || !HasBytes(record.get(), kKey)) {
    ClearTokenAsync(sdkappid, user_id);
    LOG(INFO) << ToString() << "clear token due to miss field, key:" << key;
    return mav_base::nullopt;
  }
  TokenInfo info;
  info.tag_length = ReadUint32(record.get(), kTagLength);
  info.tinyid = ReadUint64(record.get(), kTinyid);
  // Handed over as stored: expiry is not checked here, so the caller has to compare it with the
  // current time.
  info.expire_seconds = ReadUint64(record.get(), kExpireSeconds);
  info.token = record->GetString(kToken);
  info.key = record->GetString(kKey);
  return info;
}

void StorageProxy::ClearTokenAsync(uint32_t sdkappid,
                                   const std::string& user_id) {
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE, mav_base::BindOnce(&StorageProxy::DoClearToken, AsWeakPtr(),
                                    sdkappid, user_id));
}

void StorageProxy::ClearTokenSync(uint32_t sdkappid,
                                  const std::string& user_id) {
  // Runs at once, so the entry is gone on return and the clear does not wait behind tasks already
  // queued.
  DoClearToken(sdkappid, user_id);
}

void StorageProxy::DoClearToken(uint32_t sdkappid, const std::string& user_id) {
  storage_->Clear(TokenKey(sdkappid, user_id));
  storage_->Commit();
}

// Has to open and decode the whole record, because the save time sits inside the sealed bytes. The
// -1 for an unreadable record sorts before real save times, which makes CheckTokenCount evict such
// records first.
int64_t StorageProxy::GetSaveTicks(const std::string& key) {
  mav_base::Optional<std::string> plain = ReadTokenRecord(key);
  if (!plain)
    return -1;
  scoped_refptr<mavel::pb::PbDecoder> record = Decode(*plain);
  if (!record || !HasNumber(record.get(), kSaveTime))
    return -1;
  return record->GetVarints(kSaveTime);
}

void StorageProxy::CheckTokenCount() {
  const std::vector<std::string> keys = storage_->GetAllKeys();
  // A cheap way out before any record is opened: there cannot be more tokens than keys. The store
  // holds other entries too, so passing this test proves nothing yet; 100 tokens and 5 settings
  // get past it and stop at the second test.
  if (keys.size() <= kMaxTokenCount)
    return;
  // Ascending save time; equal times keep the order the keys were listed.
  std::multimap<int64_t, std::string> tokens;
  for (const std::string& key : keys) {
    if (key.find(kTokenKeySuffix) != std::string::npos)
      tokens.emplace(GetSaveTicks(key), key);
  }
  if (tokens.size() <= kMaxTokenCount)
    return;
  const size_t count = tokens.size();
  LOG(INFO) << ToString()
            << "token storage count exceed the threshold, current count:"
            << count << ", start to clear";
  // With 103 tokens, 3 are cleared from the front of the map. If two of them were unreadable (-1),
  // those two and the oldest readable one go.
  size_t to_clear = count - kMaxTokenCount;
  for (auto it = tokens.begin(); it != tokens.end() && to_clear > 0;
       ++it, --to_clear) {
    storage_->Clear(it->second);
  }
  storage_->Commit();
}

// Tries the cache, then the keychain, then creation if allowed. A failure is not cached, so a
// later call tries the keychain again.
std::string StorageProxy::SealKey(bool create) {
  if (!seal_key_.empty())
    return seal_key_;
  const zy_shim::SecGenericPasswordQuery query{kSealKeyService,
                                               kSealKeyAccount};
  std::string key;
  zy_shim::OSStatus status = zy_shim::SecItemCopyMatching(query, &key);
  // Only a definite "not found" leads to a new key. Making one after some other keychain error
  // could leave existing records without the key that opens them.
  if (status == zy_shim::errSecItemNotFound && create) {
    std::string fresh(AesCrypto::kKeyLength, '\0');
    if (RAND_bytes(reinterpret_cast<uint8_t*>(fresh.data()),
                   static_cast<int>(fresh.size())) != 1) {
      return std::string();
    }
    status = zy_shim::SecItemAdd(query, fresh);
    // The new key is used only once the keychain has stored it; otherwise records sealed with it
    // could not be opened in the next run.
    if (status == zy_shim::errSecSuccess) {
      key = std::move(fresh);
    } else if (status == zy_shim::errSecDuplicateItem) {
      // Another process made it first: use that one.
      status = zy_shim::SecItemCopyMatching(query, &key);
    }
  }
  // Also catches the failed second lookup, the missing key when create is false, and a keychain
  // item of the wrong length, so the cache only ever gets a key of kKeyLength bytes.
  if (status != zy_shim::errSecSuccess || key.size() != AesCrypto::kKeyLength)
    return std::string();
  seal_key_ = key;
  return seal_key_;
}

// ---- Signal request control ----

void StorageProxy::PutSignalRequestControl(
    uint32_t sdkappid,
    const internal::SignalRequestControl& control) {
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE, mav_base::BindOnce(&StorageProxy::DoPutSignalRequestControl,
                                    AsWeakPtr(), sdkappid, control));
}

void StorageProxy::DoPutSignalRequestControl(
    uint32_t sdkappid,
    const internal::SignalRequestControl& control) {
  auto encoder = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
  // Field 1 is the default interval and field 2 repeats once per control, holding cmd (1),
  // interval (2) and the repeated interval list (3). GetSignalRequestControl reads the same
  // numbers, so change both together.
  encoder->SetUInt32(1, control.default_interval);
  for (const internal::SignalControl& c : control.controls) {
    scoped_refptr<mavel::pb::PbBase> entry = encoder->SetMessage(2);
    entry->SetUInt32(1, c.cmd);
    entry->SetUInt32(2, c.interval);
    for (uint32_t interval : c.interval_list)
      entry->SetUInt32(3, interval);
  }
  WriteBytes(storage_.get(),
             std::to_string(sdkappid) + kSignalRequestControlSuffix,
             Encode(encoder.get()));
  storage_->Commit();
}

mav_base::Optional<internal::SignalRequestControl>
StorageProxy::GetSignalRequestControl(uint32_t sdkappid) {
  mav_base::Optional<std::string> bytes = ReadBytes(
      storage_.get(), std::to_string(sdkappid) + kSignalRequestControlSuffix);
  if (!bytes)
    return mav_base::nullopt;
  scoped_refptr<mavel::pb::PbDecoder> record = Decode(*bytes);
  if (!record)
    return mav_base::nullopt;
  internal::SignalRequestControl control;
  control.default_interval = ReadUint32(record.get(), 1);
  const int count = record->GetRepeatMessageCount(2);
  for (int i = 0; i < count; ++i) {
    // An entry that cannot be fetched is skipped and the rest are still returned, so the result
    // may hold fewer controls than count.
    scoped_refptr<mavel::pb::PbBase> entry = record->GetRepeatMessage(2, i);
    if (!entry)
      continue;
    internal::SignalControl c;
    c.cmd = ReadUint32(entry.get(), 1);
    c.interval = ReadUint32(entry.get(), 2);
    const int intervals = entry->GetRepeatUInt32Count(3);
    for (int j = 0; j < intervals; ++j)
      c.interval_list.push_back(entry->GetRepeatUInt32(3, j));
    control.controls.push_back(std::move(c));
  }
  // The frequency-limit interval is not kept.
  return control;
}

// ---- Plain settings ----

void StorageProxy::Put(const std::string& key, const std::string& value) {
  // The task is bound to DoPutString by name because Put is overloaded, and its address alone
  // would not tell BindOnce which version is meant.
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&StorageProxy::DoPutString, AsWeakPtr(), key, value));
}

void StorageProxy::Put(const std::string& key, uint32_t value) {
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(&StorageProxy::DoPutUint32, AsWeakPtr(), key, value));
}

void StorageProxy::Clear(const std::string& key) {
  mav_base::ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE, mav_base::BindOnce(&StorageProxy::DoClear, AsWeakPtr(), key));
}

void StorageProxy::DoPutString(const std::string& key,
                               const std::string& value) {
  storage_->Put(key, value);
  storage_->Commit();
}

void StorageProxy::DoPutUint32(const std::string& key, uint32_t value) {
  storage_->Put(key, value);
  storage_->Commit();
}

void StorageProxy::DoClear(const std::string& key) {
  storage_->Clear(key);
  storage_->Commit();
}

mav_base::Optional<std::string> StorageProxy::GetString(
    const std::string& key) {
  // Reads what the string overload of Put stored; GetUint32 is the counterpart for the number
  // overload.
  return storage_->GetString(key);
}

mav_base::Optional<uint32_t> StorageProxy::GetUint32(const std::string& key) {
  return storage_->GetUint32(key);
}

}  // namespace vexa
