/*
 * Checks how VexaServerConfigStorageHelper moves server configuration between its structs and a
 * PersistStorage. The tests write structs through the helper's Set calls, or put raw numbers
 * straight into a MemoryStorage, and read them back through its GetServer calls. Whole parts are
 * compared as ToStoredString text, so a single string covers every key which that text lists.
 * MemoryStorage keeps uint32_t numbers alone, so a value the helper stored in another type would
 * be lost here. The last test lays a PersistStorageProxy over two such stores to see which one
 * answers a read and which one takes a write.
 */
#include "sdk/vexa/vexa_server_config_storage_helper.h"

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_proxy.h"
#include "mavel_base/core/server_config_keys.h"

namespace mavel {
namespace vexa {
namespace {

namespace keys = server_config_keys;
using Helper = VexaServerConfigStorageHelper;

// A store in memory that counts its commits.
class MemoryStorage : public PersistStorage {
 public:
  void Put(const std::string& key, uint32_t value) override {
    // Overwrites a key that is already there, so size() counts distinct keys and storing the same
    // part twice does not raise it.
    numbers_[key] = value;
  }
  // The 64-bit, string and buffer overloads drop their value, and the matching getters return
  // nullopt. A field stored through one of them would read back as absent and fail its round trip.
  void Put(const std::string& key, uint64_t value) override {}
  void Put(const std::string& key, const std::string& value) override {}
  void Put(const std::string& key, const Buffer& value) override {}
  // Erasing an absent key does nothing, so the helper may clear a key that was never stored.
  void Clear(const std::string& key) override { numbers_.erase(key); }
  // Counting lets a test show that the helper's setters leave the commit to their caller.
  void Commit() override { ++commits; }
  mav_base::Optional<uint32_t> GetUint32(
      const std::string& key) const override {
    // A lookup with find keeps "absent" apart from "stored 0". The helper's fallback to a default
    // depends on that difference.
    auto it = numbers_.find(key);
    if (it == numbers_.end())
      return mav_base::nullopt;
    return it->second;
  }
  mav_base::Optional<uint64_t> GetUint64(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<std::string> GetString(const std::string&) const override {
    return mav_base::nullopt;
  }
  mav_base::Optional<Buffer> GetBuffer(const std::string&) const override {
    return mav_base::nullopt;
  }
  std::vector<std::string> GetAllKeys() const override {
    std::vector<std::string> all;
    for (const auto& [key, value] : numbers_)
      all.push_back(key);
    return all;
  }

  size_t size() const { return numbers_.size(); }
  int commits = 0;

 private:
  // Private, so an instance cannot live on the stack or be deleted directly; it is held by
  // scoped_refptr and goes with its last reference.
  ~MemoryStorage() override = default;
  std::map<std::string, uint32_t> numbers_;
};

// GoogleTest builds a new fixture for each TEST_F, so store_ starts empty every time and no test
// sees another's keys.
class StorageHelperTest : public ::testing::Test {
 protected:
  scoped_refptr<MemoryStorage> store_ =
      mav_base::MakeRefCounted<MemoryStorage>();
};

TEST_F(StorageHelperTest, EmptyStoreGivesEveryPartItsDefaults) {
  // The whole text is compared, which pins key names, their order and the defaults together. A key
  // added to the helper's text has to be added here too.
  EXPECT_EQ(
      "Mavel.Audio.common.aec.level=-1 Mavel.Audio.common.ans.level=-1 "
      "Mavel.Audio.common.agc.level=-1 "
      "Mavel.Audio.common.force.sample.rate=0 "
      "Mavel.Audio.common.force.channels=0 "
      "Mavel.Audio.common.force.bitrate.kbps=0 "
      "Mavel.Audio.common.force.encode.mode=0 "
      "Mavel.Audio.common.force.system.type=0 "
      "Mavel.Audio.common.enable.sync.3a=1 "
      "Mavel.Audio.common.dsp.feed.strategy=9999 "
      "Mavel.Audio.common.ai.3a.enable.strategy=0 "
      "Mavel.Audio.common.enable.device.abnormal.detection=9999 "
      "Mavel.Audio.common.restart.device.on.exception=1 "
      "Mavel.Audio.common.min.restart.device.min.interval.ms=5000 "
      "Mavel.Audio.common.max.stream.to.play=9999 "
      "Mavel.Audio.common.enable.fixed.gain=9999 "
      "Mavel.Audio.common.drop.ec.beginning.reference=0 "
      "Mavel.Audio.common.enable.vad=9999 "
      "Mavel.Audio.common.howling.process.type=9999 "
      "Mavel.Audio.common.enable.echodetectionmode=9999 "
      "Mavel.Audio.common.force.voip.strategy.when.capture.only=0 "
      "Mavel.Audio.ios.enable.hook.audio.session=0 "
      "Mavel.Audio.ios.enable.inactive.audio.session=0 "
      "Mavel.Audio.ios.audiounit.iobuffer.duration.factor=0 "
      "Mavel.Audio.ios.ipad.hardware.agc.gain=9999 "
      "Mavel.Audio.ios.reset.audio.session.category.on.stop=9999",
      Helper::ToStoredString(Helper::GetServerAudioConfig(store_)));
  EXPECT_EQ(
      "Mavel.Audio.play.min.cache.anchor=300 "
      "Mavel.Audio.play.max.cache.anchor=1600 "
      "Mavel.Audio.play.min.cache.audience=700 "
      "Mavel.Audio.play.max.cache.audience=2500 "
      "Mavel.Audio.play.stutter.delimit=250 "
      "Mavel.Audio.play.expired.threshold=300 "
      "Mavel.Audio.play.peak.factor=10 Mavel.Audio.play.keep.factor=20 "
      "Mavel.Audio.play.limit.probability=950",
      Helper::ToStoredString(Helper::GetServerAudioPlayConfig(store_)));
  // The svc entry prints "-" because it has no default: an absent key stays an absent optional
  // instead of becoming a number.
  EXPECT_EQ(
      "Mavel.Video.common.freeze.delimit=600 "
      "Mavel.Video.common.high.video.decoder.cache.threshold=8 "
      "Mavel.Video.common.low.video.decoder.cache.threshold=6 "
      "Mavel.Video.common.unlimited.gop=0 Mavel.Video.common.svc=- "
      "Mavel.Video.ios.max.capture.framerate=0 "
      "Mavel.Video.ios.disable.nature.beauty.filter=0 "
      "Mavel.Video.android.enable.vui=1 "
      "Mavel.Video.common.video.producer.implementor=1 "
      "Mavel.Video.apple.system.rendering.interface=0 "
      "Mavel.Video.common.adjust.audio.jitter.buffer.cache.threshold.ms=600",
      Helper::ToStoredString(Helper::GetServerVideoConfig(store_)));
  EXPECT_EQ("Mavel.Base.forbid.local.dumping=0",
            Helper::ToStoredString(Helper::GetServerBaseConfig(store_)));
  // There are two levels of optional here. The outer one is filled even for an empty store; the
  // inner one tells whether a mask was stored.
  mav_base::Optional<ServerExtraAbilityConfig> extra =
      Helper::GetServerExtraConfig(store_);
  ASSERT_TRUE(extra.has_value());
  EXPECT_FALSE(extra->value_added_services.has_value());
  // Reading must not write the defaults back, or a later change of a default would be hidden by
  // the stored copy.
  EXPECT_EQ(0u, store_->size());
}

TEST_F(StorageHelperTest, EachPartIsWrittenWholeAndReadBack) {
  // Defaults are stored too: every key of every part, without commit.
  Helper::SetAudioPersistStorage(store_, ServerAudioConfig());
  EXPECT_EQ(26u, store_->size());
  // The default level -1 is stored as an unsigned number, so it becomes 0xFFFFFFFF and has to turn
  // back into -1 on reading.
  EXPECT_EQ(0xFFFFFFFFu, store_->GetUint32(keys::kAudioAecLevel).value());
  EXPECT_EQ(9999u, store_->GetUint32(keys::kAudioEnableVad).value());
  Helper::SetAudioPlayPersistStorage(store_, ServerAudioPlayConfig());
  Helper::SetVideoPersistStorage(store_, ServerVideoConfig());
  Helper::SetBasePersistStorage(store_, ServerBaseConfig());
  // The video text lists 11 keys, but a default ServerVideoConfig has no svc and so stores 10. The
  // total is 26 + 9 + 10 + 1 = 46.
  EXPECT_EQ(26u + 9u + 10u + 1u, store_->size());
  EXPECT_EQ(0, store_->commits);

  // Each stored value set below differs from its default, so a key that is skipped on writing or
  // reading shows up in the comparison.
  ServerAudioConfig audio;
  audio.common.aec_level = 2;
  audio.common.force_sample_rate = 48000;
  audio.common.enable_sync_3a = false;
  audio.common.echo_detection_mode = 1;
  audio.ios.force_voip_when_capture_only = 1;
  audio.ios.enable_hook_audio_session = true;
  audio.ios.reset_audio_session_category_on_stop = 0;
  // Not stored: the Android and Windows parts, the chorus delay.
  audio.android.field_4 = 1;
  audio.common.chorus_bgm_delay = 5u;
  Helper::SetAudioPersistStorage(store_, audio);
  ServerAudioConfig audio_back = Helper::GetServerAudioConfig(store_);
  // Equal text covers just the fields that are stored; the two checks after it cover fields that
  // are not.
  EXPECT_EQ(Helper::ToStoredString(audio), Helper::ToStoredString(audio_back));
  // The 1 set above never reached the store, so the reader yields the field's default.
  EXPECT_EQ(604800, audio_back.android.field_4);
  EXPECT_FALSE(audio_back.common.chorus_bgm_delay.has_value());

  ServerAudioPlayConfig play;
  play.min_cache_anchor = 200;
  play.neteq_limit_probability = 900;
  play.max_loading = 1;  // Not stored.
  Helper::SetAudioPlayPersistStorage(store_, play);
  ServerAudioPlayConfig play_back = Helper::GetServerAudioPlayConfig(store_);
  EXPECT_EQ(Helper::ToStoredString(play), Helper::ToStoredString(play_back));
  // Again the default and not the 1 set above, since max_loading has no key in the store.
  EXPECT_EQ(500, play_back.max_loading);

  ServerVideoConfig video;
  video.unlimited_gop = 3;
  video.svc = 1;
  video.enable_vui = false;
  video.adjust_audio_jitter_buffer_cache_threshold_ms = 800;
  Helper::SetVideoPersistStorage(store_, video);
  EXPECT_EQ(Helper::ToStoredString(video),
            Helper::ToStoredString(Helper::GetServerVideoConfig(store_)));

  ServerBaseConfig base;
  base.forbid_local_dumping_ = 1;
  Helper::SetBasePersistStorage(store_, base);
  EXPECT_EQ(1, Helper::GetServerBaseConfig(store_).forbid_local_dumping_);

  ServerExtraAbilityConfig extra;
  extra.value_added_services = 0x6u;
  Helper::SetExtraPersistStorage(store_, extra);
  EXPECT_EQ(0x6u,
            Helper::GetServerExtraConfig(store_)->value_added_services.value());
  EXPECT_EQ(0, store_->commits);
}

// The two setters treat an absent optional differently: the video setter removes the key, while
// the extra setter leaves the stored value alone.
TEST_F(StorageHelperTest, AbsentSvcClearsItsKeyAbsentExtraLeavesIt) {
  ServerVideoConfig with_svc;
  with_svc.svc = 1;
  Helper::SetVideoPersistStorage(store_, with_svc);
  EXPECT_EQ(1u, store_->GetUint32(keys::kVideoSvc).value());
  // This config has no svc. If the setter merely skipped the key, the earlier 1 would survive and
  // read back as a current setting.
  Helper::SetVideoPersistStorage(store_, ServerVideoConfig());
  EXPECT_FALSE(store_->GetUint32(keys::kVideoSvc).has_value());
  EXPECT_FALSE(Helper::GetServerVideoConfig(store_).svc.has_value());

  ServerExtraAbilityConfig with_value;
  with_value.value_added_services = 0x2u;
  Helper::SetExtraPersistStorage(store_, with_value);
  // Storing a config without a mask must keep the earlier 0x2, so a caller cannot use this call to
  // reset the mask.
  Helper::SetExtraPersistStorage(store_, ServerExtraAbilityConfig());
  EXPECT_EQ(0x2u,
            Helper::GetServerExtraConfig(store_)->value_added_services.value());
}

TEST_F(StorageHelperTest, StoredNonzeroBooleansReadAsTrue) {
  // The u suffix selects the uint32_t overload of Put, the one that keeps its value; a plain int
  // would be ambiguous between the two integer overloads.
  store_->Put(keys::kAudioEnableSync3A, 0u);
  store_->Put(keys::kAudioIosEnableInactivateAudioSession, 5u);
  store_->Put(keys::kVideoDisableNatureBeautyFilter, 5u);
  store_->Put(keys::kVideoEnableVui, 0u);
  ServerAudioConfig audio = Helper::GetServerAudioConfig(store_);
  EXPECT_FALSE(audio.common.enable_sync_3a);
  EXPECT_TRUE(audio.ios.enable_inactivate_audio_session);
  ServerVideoConfig video = Helper::GetServerVideoConfig(store_);
  EXPECT_TRUE(video.disable_nature_beauty_filter);
  EXPECT_FALSE(video.enable_vui);
  // Written back as 1.
  Helper::SetVideoPersistStorage(store_, video);
  // The 5 became true on reading, and true is stored as 1, so a read followed by a write
  // normalises the number.
  EXPECT_EQ(1u, store_->GetUint32(keys::kVideoDisableNatureBeautyFilter));
}

// The bit meant is the one with the value 0x2: 0x6 contains it and is allowed, 0x1 does not and is
// refused. A missing mask counts as a refusal.
TEST_F(StorageHelperTest, RpsNeedsAStoredMaskWithBitTwo) {
  const struct {
    mav_base::Optional<uint32_t> stored;
    bool allowed;
  } kCases[] = {{mav_base::nullopt, false},
                {0x1u, false},
                {0x2u, true},
                {0x6u, true},
                {0x0u, false}};
  for (const auto& c : kCases) {
    // A new store for each case keeps the mask of the previous case from answering for the one
    // that stores nothing.
    scoped_refptr<MemoryStorage> store =
        mav_base::MakeRefCounted<MemoryStorage>();
    if (c.stored.has_value())
      store->Put(keys::kExtraValueAddedServices, c.stored.value());
    // On failure the message prints the mask, with 999 standing for the case without one.
    EXPECT_EQ(c.allowed,
              Helper::IsRpsAllowed(Helper::GetServerExtraConfig(store)))
        << c.stored.value_or(999);
  }
  // A config that is absent altogether is refused as well, so callers can pass the getter's result
  // on unchecked.
  EXPECT_FALSE(Helper::IsRpsAllowed(mav_base::nullopt));
}

// g++ 12 at -O2 guesses that the proxy's last release deletes a
// MemoryStorage (the only store class it can see whole), inlines that
// destructor on a branch never taken and warns that it reads past the
// proxy's 32 bytes: that one warning is off for this test.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#endif
TEST_F(StorageHelperTest, ApplicationReadsFallBackToGlobalKeyByKey) {
  scoped_refptr<MemoryStorage> global =
      mav_base::MakeRefCounted<MemoryStorage>();
  scoped_refptr<MemoryStorage> domain =
      mav_base::MakeRefCounted<MemoryStorage>();
  // The order of the arguments matters: the global store comes first and the domain store, which
  // has precedence on reads, second.
  scoped_refptr<PersistStorage> application =
      mav_base::MakeRefCounted<PersistStorageProxy>(global, domain);
  ServerVideoConfig global_video;
  global_video.freeze_delimit = 700;
  global_video.unlimited_gop = 1;
  global_video.svc = 2;
  Helper::SetVideoPersistStorage(global, global_video);
  // The application's own copy has only some keys.
  domain->Put(keys::kVideoUnlimitedGop, 5u);
  // The two anchor limits are split between the stores, so one read of the play config has to draw
  // on both.
  domain->Put(keys::kAudioPlayMinCacheAnchor, 100u);
  global->Put(keys::kAudioPlayMaxCacheAnchor, 1800u);

  // Each key is resolved by itself: the domain's 5 wins over the global 1 for unlimited_gop, while
  // the 700 and the svc value of 2 come from the global store.
  ServerVideoConfig video = Helper::GetServerVideoConfig(application);
  EXPECT_EQ(700, video.freeze_delimit);
  EXPECT_EQ(5, video.unlimited_gop);
  EXPECT_EQ(2, video.svc.value_or(-1));
  ServerAudioPlayConfig play = Helper::GetServerAudioPlayConfig(application);
  EXPECT_EQ(100, play.min_cache_anchor);
  EXPECT_EQ(1800, play.max_cache_anchor);
  // Neither store has this key, so the helper's own default of 700 applies after both lookups.
  EXPECT_EQ(700, play.min_cache_audience);

  // Writes through the application's store stay in its domain.
  Helper::SetBasePersistStorage(application, ServerBaseConfig());
  // The domain must have the key and the global store must not, or one application's write would
  // change what others read.
  EXPECT_TRUE(domain->GetUint32(keys::kBaseForbidLocalDumping).has_value());
  EXPECT_FALSE(global->GetUint32(keys::kBaseForbidLocalDumping).has_value());
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

}  // namespace
}  // namespace vexa
}  // namespace mavel
