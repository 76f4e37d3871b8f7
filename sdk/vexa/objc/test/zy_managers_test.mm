#import "sdk/vexa/objc/zy_audio_effect_manager.h"
#import "sdk/vexa/objc/zy_beauty_manager.h"
#import "sdk/vexa/objc/zy_device_manager.h"

#include <memory>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "mavel_base/core/platform_dispatcher.h"
#include "mavel_base/log/online_logger.h"
#include "testing/scoped_log_recorder.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace {

using mavel::manager::AudioEffectManager;
using mavel::manager::DeviceManager;
using Lines = std::vector<std::string>;

constexpr char kGone[] = "ZyAudioEffectManager effectManager is nullptr.";

// A manager that writes its API lines and runs nothing (no runner).
std::shared_ptr<AudioEffectManager> QuietManager() {
  return std::make_shared<AudioEffectManager>(
      nullptr, nullptr, std::weak_ptr<mavel::manager::ManagerProxyInterface>(),
      nullptr);
}

TEST(ZyAudioEffectManagerTest, MusicIdsKeepTheirRanges) {
  @autoreleasepool {
    auto manager = QuietManager();
    ZyAudioEffectManager* facade = [[[ZyAudioEffectManager alloc]
        initWithEffectManager:manager] autorelease];
    EXPECT_EQ(4294967296, [facade legacyBGMID]);
    EXPECT_EQ(8589934593, [facade newEffectIDFrom:1]);
    EXPECT_EQ(12884901887, [facade newEffectIDFrom:-1]);

    struct Case {
      const char* name;
      void (^call)(void);
      std::vector<std::string> lines;
    };
    ZyAudioMusicParam* music =
        [[[ZyAudioMusicParam alloc] initWithBGMID:-1
                                             path:@"m.mp3"] autorelease];
    VexaAudioEffectParam* effect =
        [[[VexaAudioEffectParam alloc] initWith:5 path:@"e.wav"] autorelease];
    const Case kCases[] = {{"app music", ^{
                                [facade startPlayMusic:music
                                               onStart:nil
                                            onProgress:nil
                                            onComplete:nil];
  }
  , {
    "SetMusicObserver [music_id:-1|",
        "StartPlayMusic [id:-1|path:m.mp3|loop_count:0|publish:1|"
        "cache_free_mode:CleanByLRU|start_time_ms:0|end_time_ms:0|"
        "enable_seek_precisely:0]"
  }
}
, {"nil param", ^{
       [facade startPlayMusic:nil onStart:nil onProgress:nil onComplete:nil];
}
, {
  "SetMusicObserver [music_id:0|",
      "StartPlayMusic [id:0|path:|loop_count:0|publish:0|"
}
}
, {"legacy BGM", ^{
       [facade playBGM:@"b.mp3"
              withBeginNotify:nil
           withProgressNotify:nil
            andCompleteNotify:nil];
}
, {
  "SetMusicObserver [music_id:4294967296|",
      "StartPlayMusic [id:4294967296|path:b.mp3|"
}
}
, {"BGM volume", ^{
       [facade setBGMVolume:30];
}
, {
  "SetMusicPlayoutVolume [id:4294967296|volume:30]",
      "SetMusicPublishVolume [id:4294967296|volume:30]"
}
}
, {"sound effect", ^{
       [facade playAudioEffect:effect volume:70 onFinished:nil];
}
, {
  "SetMusicPlayoutVolume [id:8589934597|volume:70]",
      "SetMusicPublishVolume [id:8589934597|volume:70]",
      "SetMusicObserver [music_id:8589934597|",
      "StartPlayMusic [id:8589934597|path:e.wav|loop_count:0|publish:0|"
}
}
, {"stop effect", ^{
       [facade stopAudioEffect:5];
}
, {
  "StopPlayMusic [id:8589934597]",
      "SetMusicObserver [music_id:8589934597|observer:0"
}
}
, {"preload", ^{
       [facade preloadMusic:music onProgress:nil onError:nil];
}
, {
  "PreloadMusic [music_param:id:-1|path:m.mp3|loop_count:0|"
  "publish:1|cache_free_mode:NonClean|"
}
}
, {"pause all does nothing", ^{
       [facade pauseAll];
[facade resumeAll];
}
, {}
}
,
}
;
for (const Case& c : kCases) {
  mav_testing::ScopedLogRecorder log;
  c.call();
  const Lines lines = log.Find("aem_api: ");
  ASSERT_EQ(c.lines.size(), lines.size()) << c.name << "\n" << log.Text();
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(std::string::npos, lines[i].find("aem_api: " + c.lines[i]))
        << c.name << ": " << lines[i];
  }
  EXPECT_FALSE(log.Has(kGone)) << c.name;
}
// A nil path is answered without the manager.
EXPECT_EQ(-1, [facade getMusicDurationInMS:nil]);
}
}

TEST(ZyAudioEffectManagerTest, LegacyEffectsStayListedUntilStopped) {
  @autoreleasepool {
    auto manager = QuietManager();
    ZyAudioEffectManager* facade = [[[ZyAudioEffectManager alloc]
        initWithEffectManager:manager] autorelease];
    VexaAudioEffectParam* seven =
        [[[VexaAudioEffectParam alloc] initWith:7 path:@"7"] autorelease];
    VexaAudioEffectParam* eight =
        [[[VexaAudioEffectParam alloc] initWith:8 path:@"8"] autorelease];
    [facade playAudioEffect:seven volume:100 onFinished:nil];
    [facade playAudioEffect:seven volume:100 onFinished:nil];
    [facade playAudioEffect:eight volume:100 onFinished:nil];
    EXPECT_EQ(2u, facade.effectIds.count);
    [facade stopAll];
    EXPECT_EQ(2u, facade.effectIds.count);
    [facade stopAudioEffect:7];
    EXPECT_EQ(1u, facade.effectIds.count);
    mav_testing::ScopedLogRecorder log;
    [facade stopAllAudioEffects];
    EXPECT_EQ(0u, facade.effectIds.count);
    EXPECT_EQ(1, log.Count("aem_api: StopPlayMusic [id:8589934600]"));
  }
}

TEST(ZyAudioEffectManagerTest, EveryCallWarnsOnceTheManagerIsGone) {
  @autoreleasepool {
    mav_testing::ScopedLogRecorder log;
    auto manager = QuietManager();
    ZyAudioEffectManager* facade = [[[ZyAudioEffectManager alloc]
        initWithEffectManager:manager] autorelease];
    manager.reset();
    struct Case {
      const char* name;
      NSInteger (^call)(void);
      NSInteger result;
      int warnings;
    };
    const Case kCases[] = {{"position", ^{
                                return [facade getMusicCurrentPosInMS:1];
  }
  , 0, 1
}
, {"duration", ^{
       return [facade getMusicDurationInMS:@"a"];
}
, 0, 1
}
, {"nil duration", ^{
       return [facade getMusicDurationInMS:nil];
}
, 0, 1
}
, {"BGM duration", ^{
       return [facade getBGMDuration:@"a"];
}
, 0, 1
}
, {"BGM position", ^{
       return static_cast<NSInteger>([facade setBGMPosition:5]);
}
, 0, 1
}
, {"BGM volume", ^{
       [facade setBGMVolume:5];
return NSInteger{0};
}
, 0, 2
}
, {"pause all", ^{
       [facade pauseAll];
return NSInteger{0};
}
, 0, 1
}
, {"start", ^{
       [facade startPlayMusic:nil onStart:nil onProgress:nil onComplete:nil];
return NSInteger{0};
}
, 0, 1
}
,
}
;
for (const Case& c : kCases) {
  log.Clear();
  EXPECT_EQ(c.result, c.call()) << c.name;
  EXPECT_EQ(c.warnings, log.Count(kGone)) << c.name;
  EXPECT_EQ(0, log.Count("aem_api")) << c.name;
}
log.Clear();
[[[ZyAudioEffectManager alloc] initWithEffectManager:nullptr] release];
EXPECT_EQ(1, log.Count(kGone));
}
}

TEST(ZyAudioEffectManagerTest, PreloadBlocksEndAtCompletionOrError) {
  __block std::vector<std::string> calls;
  auto adapter =
      mav_base::MakeRefCounted<mavel::vexa::MusicPreloadObserverAdapter>();
  adapter->AddObserver(1, mavel::vexa::PreloadBlocks(
                              ^(NSInteger p) {
                                calls.push_back("first " + std::to_string(p));
                              },
                              nil));
  // A second preload of the id keeps only its own blocks.
  adapter->AddObserver(1,
                       mavel::vexa::PreloadBlocks(
                           ^(NSInteger p) {
                             calls.push_back("progress " + std::to_string(p));
                           },
                           ^(NSInteger e) {
                             calls.push_back("error " + std::to_string(e));
                           }));
  adapter->AddObserver(2, mavel::vexa::PreloadBlocks(nil, ^(NSInteger e) {
                         calls.push_back("error2 " + std::to_string(e));
                       }));
  adapter->onLoadProgress(1, 50);
  adapter->onLoadProgress(1, 100);
  adapter->onLoadProgress(1, 100);
  adapter->onLoadError(1, -3);
  adapter->onLoadError(2, -4);
  adapter->onLoadError(2, -4);
  adapter->onLoadProgress(9, 10);
  EXPECT_EQ(Lines({"progress 50", "progress 100", "error2 -4"}), calls);

  __block std::vector<std::string> play;
  auto player = mav_base::MakeRefCounted<mavel::vexa::MusicPlayObserverAdapter>(
      ^(NSInteger code) {
        play.push_back("start " + std::to_string(code));
      },
      ^(NSInteger position, NSInteger duration) {
        play.push_back("at " + std::to_string(position) + "/" +
                       std::to_string(duration));
      },
      nil);
  player->onStart(7, 0);
  player->onPlayProgress(7, 10, 20);
  player->onComplete(7, 0);
  EXPECT_EQ(Lines({"start 0", "at 10/20"}), play);
}

TEST(ZyAudioEffectManagerTest, MusicParamDescribesItselfAndConverts) {
  @autoreleasepool {
    ZyAudioMusicParam* plain = [[[ZyAudioMusicParam alloc] init] autorelease];
    EXPECT_TRUE(plain.publish);
    ZyAudioMusicParam* param =
        [[[ZyAudioMusicParam alloc] initWithBGMID:3
                                             path:@"p"
                                        loopCount:2
                                          publish:NO
                                      enableCache:YES] autorelease];
    param.startTimeMS = 10;
    EXPECT_EQ(std::string("ZyAudioMusicParam ID: 3, path: p, loopCount: 2, "
                          "publish: 0, enableCache: 1"),
              [[param description] UTF8String]);
    const mavel::manager::internal::AudioMusicParam preload =
        [param getInternalMusicParam:YES];
    EXPECT_EQ(3, preload.id);
    EXPECT_EQ("p", preload.path);
    EXPECT_EQ(2, preload.loop_count);
    EXPECT_FALSE(preload.publish);
    EXPECT_EQ(mavel::manager::internal::kAudioMusicCacheNonClean,
              preload.cache_clean_mode);
    EXPECT_EQ(10, preload.start_time_ms);
    EXPECT_TRUE(preload.enable_seek_precisely);
    const mavel::manager::internal::AudioMusicParam play =
        [param getInternalMusicParam:NO];
    EXPECT_EQ(mavel::manager::internal::kAudioMusicCacheCleanByLRU,
              play.cache_clean_mode);
    EXPECT_FALSE(play.enable_seek_precisely);
  }
}

// Records the beauty operations the facade reaches.
class RecordingBeauty : public mavel::vexa::BeautyInterface {
 public:
  void SetBeautyStyle(mavel::video::BeautyStyle style) override {
    calls.push_back("style " + std::to_string(style));
  }
  void SetBeautyLevel(float level) override { calls.push_back("level"); }
  void SetWhitenessLevel(float level) override { calls.push_back("white"); }
  void EnableSharpnessEnhancement(bool enable) override {
    calls.push_back("sharp");
  }
  void SetRuddyLevel(float level) override { calls.push_back("ruddy"); }
  void SetLUTColorFilter(ImageHandle image) override {
    calls.push_back(image ? (image->get() ? "filter image" : "filter nil")
                          : "filter none");
  }
  void SetLUTColorFilterStrength(float strength) override {
    calls.push_back("strength");
  }
  void SetLUTColorFilter2(ImageHandle left,
                          float left_strength,
                          ImageHandle right,
                          float right_strength,
                          float split) override {}
  void SetGreenScreenFile(const std::string& path) override {
    calls.push_back("green");
  }

  Lines calls;
};

TEST(ZyBeautyManagerTest, ForwardsConvertedStylesAndFilters) {
  @autoreleasepool {
    RecordingBeauty beauty;
    ZyBeautyManager* facade = [[[ZyBeautyManager alloc] init] autorelease];
    [facade setBeautyStyle:1];  // no interface yet: nothing
    [facade setBeautyInterface:&beauty];
    for (NSInteger style : {2, 1, 0, 3, -1})
      [facade setBeautyStyle:style];
    [facade setFilter:nullptr];
    [facade setFilterStrength:0.5f];
    EXPECT_EQ(0, [facade setGreenScreenFile:@"g.mp4"]);
    EXPECT_EQ(0, [facade setEyeScaleLevel:3]);
    EXPECT_EQ(Lines({"style 2", "style 1", "style 0", "style 0", "style 0",
                     "filter nil", "strength"}),
              beauty.calls);
  }
}

TEST(ZyDeviceManagerTest, AnswersZeroWhileTheManagerIsGone) {
  @autoreleasepool {
    ZyDeviceManager* facade = [[[ZyDeviceManager alloc] init] autorelease];
    auto manager = std::make_shared<DeviceManager>(
        nullptr, nullptr, nullptr, nullptr,
        std::weak_ptr<mavel::manager::ManagerProxyInterface>(),
        std::weak_ptr<DeviceManager::Client>(), nullptr, nullptr);
    [facade setInternelDeviceManager:manager];
    {
      mav_testing::ScopedLogRecorder log;
      EXPECT_EQ(0, [facade setAudioRoute:1]);
      EXPECT_TRUE(log.Has("dm_api: SetAudioRoute [route:Earpiece]"))
          << log.Text();
    }
    manager.reset();
    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(0, [facade switchCamera:YES]);
    EXPECT_EQ(0.0, [facade getCameraZoomMaxRatio]);
    EXPECT_EQ(0, [facade setCameraZoomRatio:2.0]);
    EXPECT_EQ(0, [facade enableCameraTorch:YES]);
    EXPECT_EQ(0, [facade enableCameraAutoFocus:YES]);
    EXPECT_EQ(0, [facade setCameraFocusPosition:zy_shim::CGPointMake(1, 2)]);
    EXPECT_EQ(0, [facade setAudioRoute:5]);
    EXPECT_EQ(0, [facade setSystemVolumeType:2]);
    EXPECT_FALSE([facade isFrontCamera]);
    EXPECT_FALSE([facade isCameraZoomSupported]);
    EXPECT_FALSE([facade isAutoFocusEnabled]);
    EXPECT_FALSE([facade isCameraTorchSupported]);
    EXPECT_EQ(0, log.Count("dm_api"));
  }
}

TEST(ZyDeviceManagerTest, TestBlocksRunWhenSet) {
  @autoreleasepool {
    ZyDeviceManager* facade = [[[ZyDeviceManager alloc] init] autorelease];
    __block std::vector<std::string> calls;
    [facade onTestSpeakerVolume:3];
    [facade onTestMicVolume:3];
    facade.speakerTestBlock = ^(int volume, BOOL last) {
      calls.push_back("speaker " + std::to_string(volume) + " " +
                      std::to_string(last));
    };
    facade.micTestBlock = ^(int volume) {
      calls.push_back("mic " + std::to_string(volume));
    };
    [facade onTestSpeakerVolume:4];
    [facade onTestMicVolume:5];
    facade.micTestBlock = nil;
    [facade onTestMicVolume:6];
    EXPECT_EQ(Lines({"speaker 4 0", "mic 5"}), calls);
  }
}

}  // namespace
