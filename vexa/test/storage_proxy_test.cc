/*
 * Checks that tokens and settings written through the proxy come back, that tokens lie encrypted
 * on disk, and that the oldest are evicted once there are more than 100. The fixture puts a store
 * into a sandbox directory and a mock task runner on the thread. The proxy posts its writes there,
 * ClearTokenSync excepted, so a test must run the runner between a write and the read that expects
 * it. Two clocks are kept apart: the runner's virtual clock paces the eviction check, while
 * wall_ms_ supplies the save times that decide which token is oldest.
 */
#include "vexa/storage_proxy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/threading/thread_task_runner_handle.h"
#include "mavel_base/core/pb_encoder.h"
#include "mavel_base/core/persist_storage_apple.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "mavel_base/core/test/scoped_sandbox_root.h"
#include "shims/security/sec_item.h"
#include "testing/mock_time_task_runner.h"

namespace vexa {
namespace {

// Goes into the stored keys, so kApp + 1 can stand for an app that has no records.
constexpr uint32_t kApp = 1400000001;
// Starting value of the wall clock. It is far above the save times 1000 + i that Fill writes, so
// tokens saved through the proxy sort as newer than those.
constexpr int64_t kWallMs = 1767225600000;  // 2026-01-01.

// The store keeps bytes as hex text, so a search for a secret on disk has to look for this form
// too. Callers try both digit cases where either would be a leak.
std::string Hex(const std::string& bytes, bool upper) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a byte such as 0xff taken as a negative char would give a negative
  // index into digits.
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

// A record as the field codec writes it, fields chosen by the caller.
struct PlainRecord {
  // Each flag set to false leaves that field out of the encoded record, which is how the tests
  // build incomplete ones.
  bool tag_length = true, tinyid = true, expire = true, token = true,
       key = true;
  bool save_time = true;
  // Used as the record's age when the proxy picks tokens to evict; lower is older.
  int64_t save_value = 1000;
  // Writes the record unsealed, with the field numbers 1 to 6 that the proxy reads, so they must
  // stay in step with its own. The output buffer is sized by BytesSize after the last field is
  // set.
  std::string Encode() const {
    auto e = mav_base::MakeRefCounted<mavel::pb::PbEncoder>();
    if (tag_length)
      e->SetUInt32(1, 16);
    if (tinyid)
      e->SetUInt64(2, 144115188075855872ull);
    if (expire)
      e->SetUInt64(3, 13400000000ull);
    if (token)
      e->SetBytes(4, "old-token", 9);
    if (key)
      e->SetBytes(5, "0123456789abcdef", 16);
    if (save_time)
      e->SetInt64(6, save_value);
    std::string out(e->BytesSize(), '\0');
    e->Encode(reinterpret_cast<uint8_t*>(out.data()), out.size());
    return out;
  }
};

// The members are destroyed in reverse order, so the proxy goes first, then the store, and the
// sandbox directory last.
class StorageProxyTest : public testing::Test {
 protected:
  // The runner is installed on the thread before the store and the proxy are made, so both find it
  // in place.
  StorageProxyTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_),
        storage_(mav_base::MakeRefCounted<mavel::PersistStorageApple>(
            mavel::PersistStorageFactory::kGlobalDomain)) {
    proxy_ = MakeProxy();
  }

  // Gives a proxy with fresh state over the same store, which stands for a later run of the
  // program. The wall clock is read through `this` at each call, so a change of wall_ms_ also
  // reaches proxies that already exist.
  std::unique_ptr<StorageProxy> MakeProxy() {
    auto proxy = std::make_unique<StorageProxy>("[test]", storage_);
    proxy->SetClocksForTesting(runner_->clock(), [this] { return wall_ms_; });
    return proxy;
  }

  // Gives a complete record in which only the token varies. Its tag length of 8 differs from the
  // 16 of PlainRecord, so a test can tell which of the two was read back.
  static StorageProxy::TokenInfo Info(const std::string& token) {
    StorageProxy::TokenInfo info;
    info.tag_length = 8;
    info.tinyid = 144115212345678901ull;
    info.expire_seconds = 13411111111ull;
    info.token = token;
    info.key = std::string(
        "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"
        "\x0d\x0e\x0f\x10",
        16);
    return info;
  }

  // Writes past the proxy, so the bytes are stored unsealed and unchecked, and at once instead of
  // by a posted task.
  void PutRaw(const std::string& key, const std::string& bytes) {
    storage_->Put(key,
                  mavel::Buffer(reinterpret_cast<const uint8_t*>(bytes.data()),
                                bytes.size()));
    storage_->Commit();
  }
  // Gives an empty string both for a missing key and for an empty value; Has tells the two apart.
  std::string GetRaw(const std::string& key) {
    auto b = storage_->GetBuffer(key);
    return b ? std::string(reinterpret_cast<const char*>(b->data()), b->size())
             : std::string();
  }
  // Tells only that the key exists. A record that GetToken cannot read still counts, which is how
  // the tests see whether it was cleared.
  bool Has(const std::string& key) {
    return storage_->GetBuffer(key).has_value();
  }

  // Every file under the sandbox root, whole.
  std::string AllFiles() {
    // The files are joined in no fixed order, so the result is good for searching only.
    std::string all;
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(sandbox_.root())) {
      if (!entry.is_regular_file())
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  // Fills the store: `tokens` plain token records (save times 1000 + i,
  // the i-th left without save time when i == `no_save_time`) and plain
  // settings up to `total` keys.
  void Fill(size_t total, size_t tokens, int no_save_time = -1) {
    for (size_t i = 0; i < tokens; ++i) {
      PlainRecord r;
      r.save_value = 1000 + static_cast<int64_t>(i);
      // The default of -1 equals no index, so every record then gets its save time.
      r.save_time = static_cast<int>(i) != no_save_time;
      PutRaw(StorageProxy::TokenKey(kApp, "u" + std::to_string(i)), r.Encode());
    }
    // Starts at `tokens`, so `total` counts both kinds: Fill(150, 100) makes 100 tokens and 50
    // settings.
    for (size_t i = tokens; i < total; ++i)
      storage_->Put("setting" + std::to_string(i), std::string("x"));
    storage_->Commit();
  }
  size_t TokenKeys() {
    size_t n = 0;
    // Token keys are known by the text "aes_token" within them. Each match adds 1, so settings and
    // other records are left out of the count.
    for (const auto& k : storage_->GetAllKeys())
      n += k.find("aes_token") != std::string::npos;
    return n;
  }

  mavel::test::ScopedSandboxRoot sandbox_;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::ThreadTaskRunnerHandle handle_;
  scoped_refptr<mavel::PersistStorage> storage_;
  int64_t wall_ms_ = kWallMs;
  std::unique_ptr<StorageProxy> proxy_;
};

// Follows a token through save, read, second save, reopening by another proxy and both ways of
// clearing.
TEST_F(StorageProxyTest, TokensRoundTripSealedAndNeverPlainOnDisk) {
  const auto info = Info("secret-token-0123456789");
  proxy_->PutToken(kApp, "alice", info);
  // Writes are posted: a read in the same task sees the old value.
  EXPECT_FALSE(proxy_->GetToken(kApp, "alice"));
  runner_->RunUntilIdle();

  auto got = proxy_->GetToken(kApp, "alice");
  ASSERT_TRUE(got);
  EXPECT_EQ(info.tag_length, got->tag_length);
  EXPECT_EQ(info.tinyid, got->tinyid);
  EXPECT_EQ(info.expire_seconds, got->expire_seconds);
  EXPECT_EQ(info.token, got->token);
  EXPECT_EQ(info.key, got->key);
  // The save time comes from wall_ms_, which has not moved since the start, and not from the
  // runner's clock.
  EXPECT_EQ(kWallMs,
            proxy_->GetSaveTicks(StorageProxy::TokenKey(kApp, "alice")));

  const std::string raw = GetRaw(StorageProxy::TokenKey(kApp, "alice"));
  ASSERT_FALSE(raw.empty());
  // The first byte 0xff marks a sealed record and sets it apart from a plain one.
  EXPECT_EQ('\xff', raw[0]);
  // Neither token nor key in any file: the store's (bytes as hex) or the
  // keychain's.
  const std::string files = AllFiles();
  std::string seal_key;
  // Finding the item shows that the save above has put the seal key into the keychain under this
  // service and account.
  ASSERT_EQ(zy_shim::errSecSuccess,
            zy_shim::SecItemCopyMatching(
                {StorageProxy::kSealKeyService, StorageProxy::kSealKeyAccount},
                &seal_key));
  for (const std::string& secret : {info.token, info.key}) {
    EXPECT_EQ(std::string::npos, files.find(secret));
    EXPECT_EQ(std::string::npos, files.find(Hex(secret, true)));
    EXPECT_EQ(std::string::npos, files.find(Hex(secret, false)));
  }
  // A second save of the same record uses a fresh IV.
  proxy_->PutToken(kApp, "alice", info);
  runner_->RunUntilIdle();
  // The input is identical, so only the fresh IV can make the stored bytes differ.
  EXPECT_NE(raw, GetRaw(StorageProxy::TokenKey(kApp, "alice")));

  // Another proxy (a later run) opens it with the kept key.
  auto later = MakeProxy();
  ASSERT_TRUE(later->GetToken(kApp, "alice"));
  EXPECT_EQ(info.token, later->GetToken(kApp, "alice")->token);
  EXPECT_FALSE(later->GetToken(kApp, "bob"));

  // This clear is posted like a save, so the token can still be read until the runner runs.
  // ClearTokenSync further down has removed it by the time it returns, with no run in between.
  later->ClearTokenAsync(kApp, "alice");
  EXPECT_TRUE(later->GetToken(kApp, "alice"));
  runner_->RunUntilIdle();
  EXPECT_FALSE(later->GetToken(kApp, "alice"));

  proxy_->PutToken(kApp, "carol", info);
  runner_->RunUntilIdle();
  proxy_->ClearTokenSync(kApp, "carol");
  EXPECT_FALSE(proxy_->GetToken(kApp, "carol"));
  EXPECT_FALSE(Has(StorageProxy::TokenKey(kApp, "carol")));
}

// A record without the seal mark is still accepted on reading, and its save time of 1000 is found
// too. Saving the same record again replaces it with a sealed one.
TEST_F(StorageProxyTest, PlainRecordOfAnEarlierRunIsReadThenSealed) {
  const std::string key = StorageProxy::TokenKey(kApp, "alice");
  PutRaw(key, PlainRecord().Encode());
  auto got = proxy_->GetToken(kApp, "alice");
  ASSERT_TRUE(got);
  EXPECT_EQ("old-token", got->token);
  EXPECT_EQ(16u, got->tag_length);
  EXPECT_EQ(1000, proxy_->GetSaveTicks(key));

  proxy_->PutToken(kApp, "alice", *got);
  runner_->RunUntilIdle();
  EXPECT_EQ('\xff', GetRaw(key)[0]);
  EXPECT_EQ("old-token", proxy_->GetToken(kApp, "alice")->token);
  // The plain copy must be gone from the disk as well, not merely hidden behind the new record.
  EXPECT_EQ(std::string::npos, AllFiles().find(Hex("old-token", true)));
}

// A record that decodes but lacks a required field is cleared. One that cannot be decoded or
// opened also gives no token, but stays in the store.
TEST_F(StorageProxyTest, BadRecordsGiveNoTokenAndOnlyMissingFieldsClear) {
  // A sealed record under the current key, for the damaged variants.
  proxy_->PutToken(kApp, "sealed", Info("t"));
  runner_->RunUntilIdle();
  std::string sealed = GetRaw(StorageProxy::TokenKey(kApp, "sealed"));
  // Makes certain that the cut to 20 bytes below really shortens the record.
  ASSERT_GT(sealed.size(), 30u);
  std::string flipped = sealed;
  // One changed bit in the last byte is enough for the record to be refused.
  flipped.back() ^= 1;

  PlainRecord no_key;
  no_key.key = false;
  PlainRecord no_tag;
  no_tag.tag_length = false;
  struct Case {
    const char* name;
    std::string bytes;
    bool cleared;
  } const kCases[] = {
      {"missing key field", no_key.Encode(), true},
      {"missing tag length", no_tag.Encode(), true},
      {"undecodable plain bytes", std::string("\x0a\x7f\x01", 3), false},
      {"sealed with a bad tag", flipped, false},
      {"sealed and cut short", sealed.substr(0, 20), false},
      {"only the mark", std::string("\xff", 1), false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string key = StorageProxy::TokenKey(kApp, "bad");
    // All cases use the same key, so this also replaces what the case before left behind.
    PutRaw(key, c.bytes);
    EXPECT_FALSE(proxy_->GetToken(kApp, "bad"));
    EXPECT_TRUE(Has(key));  // Never cleared at once.
    // The clear is a posted task, so the record goes here and not during GetToken.
    runner_->RunUntilIdle();
    EXPECT_EQ(!c.cleared, Has(key));
  }

  // A lost key reads as no token and clears nothing; the next save makes a
  // new key.
  ASSERT_EQ(zy_shim::errSecSuccess,
            zy_shim::SecItemDelete({StorageProxy::kSealKeyService,
                                    StorageProxy::kSealKeyAccount}));
  // A new proxy carries over no state from the old one and has to do without the deleted key.
  auto later = MakeProxy();
  EXPECT_FALSE(later->GetToken(kApp, "sealed"));
  // -1 stands for no save time, here because the record cannot be opened.
  EXPECT_EQ(-1, later->GetSaveTicks(StorageProxy::TokenKey(kApp, "sealed")));
  runner_->RunUntilIdle();
  EXPECT_TRUE(Has(StorageProxy::TokenKey(kApp, "sealed")));
  later->PutToken(kApp, "sealed", Info("again"));
  runner_->RunUntilIdle();
  EXPECT_EQ("again", later->GetToken(kApp, "sealed")->token);
}

// More than 100 tokens are cut back to 100, those without a save time first and then the oldest.
// With 100 stored and one saved there are 101, so u0 goes; with 101 stored there are 102, so u0
// and u1 go. Other keys do not count as tokens: 101 keys with 50 tokens, 51 after the save, lose
// nothing.
TEST_F(StorageProxyTest, CountCheckEvictsOldestAndUnreadableFirst) {
  struct Case {
    const char* name;
    size_t total_keys;
    size_t tokens;  // Before the save, which adds one more.
    int no_save_time;
    std::vector<std::string> removed;
  } const kCases[] = {
      {"150 keys, 101 tokens: the oldest goes", 150, 100, -1, {"u0"}},
      {"100 tokens: nothing goes", 150, 99, -1, {}},
      {"an entry without save time goes first", 150, 100, 57, {"u57"}},
      {"102 tokens: the two oldest go", 150, 101, -1, {"u0", "u1"}},
      {"101 keys in all but under 101 tokens", 101, 50, -1, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Empties the store, as tokens left by the previous case would change the counts.
    for (const auto& k : storage_->GetAllKeys())
      storage_->Clear(k);
    Fill(c.total_keys, c.tokens, c.no_save_time);
    auto proxy = MakeProxy();  // Its first save checks.
    // Saved with the wall clock, so it is newer than all that Fill wrote and must survive its own
    // check.
    proxy->PutToken(kApp, "newest", Info("n"));
    runner_->RunUntilIdle();
    EXPECT_TRUE(Has(StorageProxy::TokenKey(kApp, "newest")));
    // The stored tokens plus the new one, less those evicted. It catches a check that removes too
    // many even when the expected ones are gone.
    EXPECT_EQ(c.tokens + 1 - c.removed.size(), TokenKeys());
    for (const auto& user : c.removed)
      EXPECT_FALSE(Has(StorageProxy::TokenKey(kApp, user))) << user;
  }
}

TEST_F(StorageProxyTest, CountCheckRunsAtMostOncePerDay) {
  // The first check thus falls at 1 s on the virtual clock, and the steps below are measured from
  // there.
  runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(1));
  proxy_->PutToken(kApp, "first", Info("f"));  // Checks (nothing to do).
  runner_->RunUntilIdle();
  Fill(150, 101);  // 102 tokens now.
  struct Step {
    mav_base::TimeDelta after;
    // The first three steps come 0, 86399 and 86400 s after the first check, so the count just
    // grows from 102 to 103, 104 and 105. One microsecond later the gate opens: the save makes 106
    // and six are evicted, leaving 100. An hour after that it is closed again, so the count goes
    // to 101.
    size_t tokens_left;  // Including the one saved in the step.
  } const kSteps[] = {
      {mav_base::TimeDelta(), 103},
      {mav_base::TimeDelta::FromSeconds(86400) -
           mav_base::TimeDelta::FromSeconds(1),
       104},
      // 24 hours since the first check: still inside the gate.
      {mav_base::TimeDelta::FromSeconds(1), 105},
      {mav_base::TimeDelta::FromMicroseconds(1), 100},
      {mav_base::TimeDelta::FromSeconds(3600), 101},
  };
  int n = 0;
  for (const auto& s : kSteps) {
    SCOPED_TRACE(n);
    runner_->FastForwardBy(s.after);
    // Gives each step a later save time than the one before, so the order by age has no ties among
    // them.
    wall_ms_ += 1;
    proxy_->PutToken(kApp, "step" + std::to_string(n++), Info("s"));
    runner_->RunUntilIdle();
    EXPECT_EQ(s.tokens_left, TokenKeys());
  }
  // The tokens saved by the steps are the newest and all stay.
  for (int i = 0; i < n; ++i)
    EXPECT_TRUE(Has(StorageProxy::TokenKey(kApp, "step" + std::to_string(i))));
}

TEST_F(StorageProxyTest, SaveTimeIsTheWallClockSoNewTokensSurviveReboots) {
  // Records of an earlier build carry monotonic ms since their boot, which
  // may be larger than those of tokens saved after a reboot; wall-clock ms
  // sort after them all.
  Fill(150, 100);
  // Overwrites u0, so there are still 100 tokens. The save below makes 101 and one has to go: u0
  // now carries 900000000, which leaves u1 with 1001 as the oldest. The new token carries kWallMs,
  // larger than either, and stays.
  PutRaw(StorageProxy::TokenKey(kApp, "u0"), [] {
    PlainRecord r;
    r.save_value = 900000000;  // Ten days of uptime.
    return r.Encode();
  }());
  proxy_->PutToken(kApp, "after-reboot", Info("r"));
  runner_->RunUntilIdle();
  EXPECT_TRUE(Has(StorageProxy::TokenKey(kApp, "after-reboot")));
  EXPECT_FALSE(Has(StorageProxy::TokenKey(kApp, "u1")));
  EXPECT_TRUE(Has(StorageProxy::TokenKey(kApp, "u0")));
  EXPECT_EQ(kWallMs,
            proxy_->GetSaveTicks(StorageProxy::TokenKey(kApp, "after-reboot")));
}

// The intervals and lists come back as saved, 0xFFFFFFFF included, while the frequency limit is
// not kept: 3000 goes in and 0 comes out.
TEST_F(StorageProxyTest, SignalRequestControlRoundTripWithoutFrequencyLimit) {
  EXPECT_FALSE(proxy_->GetSignalRequestControl(kApp));
  internal::SignalRequestControl control;
  control.default_interval = 0xFFFFFFFF;
  control.controls.push_back({0x2001, 0, {100, 200, 400}});
  // Covers an empty list, which must come back as an entry with no values and not be lost.
  control.controls.push_back({0x2003, 0xFFFFFFFF, {}});
  control.frequency_limit_interval = 3000;
  proxy_->PutSignalRequestControl(kApp, control);
  runner_->RunUntilIdle();

  auto got = proxy_->GetSignalRequestControl(kApp);
  ASSERT_TRUE(got);
  EXPECT_EQ(0xFFFFFFFFu, got->default_interval);
  EXPECT_EQ(0u, got->frequency_limit_interval);
  ASSERT_EQ(2u, got->controls.size());
  EXPECT_EQ(0x2001u, got->controls[0].cmd);
  EXPECT_EQ(0u, got->controls[0].interval);
  EXPECT_EQ((std::vector<uint32_t>{100, 200, 400}),
            got->controls[0].interval_list);
  EXPECT_EQ(0x2003u, got->controls[1].cmd);
  EXPECT_EQ(0xFFFFFFFFu, got->controls[1].interval);
  EXPECT_TRUE(got->controls[1].interval_list.empty());
  EXPECT_FALSE(proxy_->GetSignalRequestControl(kApp + 1));

  // Replaces the good record with bytes that do not decode; the result is then no value instead of
  // a partly filled one.
  PutRaw(std::to_string(kApp) + "signal_request_control",
         std::string("\x12\x7f", 2));
  EXPECT_FALSE(proxy_->GetSignalRequestControl(kApp));
}

// Settings follow the same rule as tokens: a value put or cleared takes effect only when the
// runner runs.
TEST_F(StorageProxyTest, SettingsArePostedAndDroppedWithTheProxy) {
  proxy_->Put("qos_app_scene", 3u);
  proxy_->Put("env.anycast_ips", std::string("1.2.3.4;5.6.7.8"));
  EXPECT_FALSE(proxy_->GetUint32("qos_app_scene"));
  runner_->RunUntilIdle();
  EXPECT_EQ(3u, proxy_->GetUint32("qos_app_scene").value_or(0));
  EXPECT_EQ("1.2.3.4;5.6.7.8",
            proxy_->GetString("env.anycast_ips").value_or(""));
  proxy_->Clear("qos_app_scene");
  runner_->RunUntilIdle();
  EXPECT_FALSE(proxy_->GetUint32("qos_app_scene"));

  // Tasks of a proxy that is gone do nothing.
  proxy_->Put("late", std::string("x"));
  proxy_->PutToken(kApp, "late", Info("x"));
  // The proxy goes while both writes are still posted, so the run below executes them without it.
  proxy_.reset();
  runner_->RunUntilIdle();
  // Asked of the store directly, since there is no proxy left to ask.
  EXPECT_FALSE(storage_->GetString("late"));
  EXPECT_FALSE(Has(StorageProxy::TokenKey(kApp, "late")));
  EXPECT_EQ("[test]", MakeProxy()->ToString());
}

}  // namespace
}  // namespace vexa
