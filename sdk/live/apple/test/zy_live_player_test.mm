#import "sdk/live/apple/zy_live_player.h"

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "sdk/live/apple/testing/fake_live_player.h"
#include "video/common/native_pixel_frame_impl_v2.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace {

std::string Str(NSString* text) {
  return text ? std::string([text UTF8String]) : std::string("nil");
}

}  // namespace

// Records what the play, record, video and audio delegates get.
@interface RecordingV1Listener : NSObject <ZyLivePlayListener,
                                           ZyLiveRecordListener,
                                           ZyVideoCustomProcessDelegate,
                                           ZyAudioRawDataDelegate> {
 @private
  std::vector<std::string>* _lines;
  NSDictionary* _lastParam;
}
- (const std::vector<std::string>&)lines;
- (NSDictionary*)lastParam;
@end

@implementation RecordingV1Listener
- (instancetype)init {
  if ((self = [super init]))
    _lines = new std::vector<std::string>();
  return self;
}
- (void)dealloc {
  delete _lines;
  [_lastParam release];
  [super dealloc];
}
- (const std::vector<std::string>&)lines {
  return *_lines;
}
- (NSDictionary*)lastParam {
  return _lastParam;
}
- (void)onPlayEvent:(int)EvtID withParam:(NSDictionary*)param {
  [_lastParam release];
  _lastParam = [param retain];
  _lines->push_back("onPlayEvent code=" + std::to_string(EvtID) +
                    " keys=" + std::to_string([param count]));
}
- (void)onNetStatus:(NSDictionary*)param {
  _lines->push_back("onNetStatus keys=" + std::to_string([param count]));
}
- (void)onRecordProgress:(NSInteger)milliSecond {
  _lines->push_back("onRecordProgress ms=" + std::to_string(milliSecond));
}
- (void)onRecordComplete:(ZyRecordResult*)result {
  _lines->push_back(
      "onRecordComplete retCode=" + std::to_string(result.retCode) +
      " path=" + Str(result.videoPath) + " desc=" + Str(result.descMsg) +
      " cover=" + (result.coverImage ? "1" : "nil"));
}
- (void)onPlayerPixelBuffer:(CVPixelBufferRef)pixelBuffer {
  _lines->push_back("onPlayerPixelBuffer");
}
- (void)onPcmDataAvailable:(NSData*)data pts:(unsigned long)timestamp {
  _lines->push_back(
      "onPcmDataAvailable bytes=" + std::to_string([data length]) +
      " pts=" + std::to_string(timestamp));
}
- (void)onAudioInfoChanged:(int)sampleRate channels:(int)channels {
  _lines->push_back("onAudioInfoChanged " + std::to_string(sampleRate) + "/" +
                    std::to_string(channels));
}
@end

namespace {

using mavel::live::FakeLivePlayer;
using mavel::live::ScopedFakeLivePlayers;

class PixelBufferFrame : public mavel::video::NativePixelFrameImplV2 {
 public:
  explicit PixelBufferFrame(void* buffer)
      : NativePixelFrameImplV2(std::shared_ptr<mavel::video::ImageFrame>()),
        buffer_(buffer) {}
  void* GetCVPixelBuffer() const override { return buffer_; }

 private:
  void* buffer_;
};

class ZyLivePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = [[ZyLivePlayer alloc] init];
    fake_ = fakes_.last();
    ASSERT_NE(nullptr, fake_);
    fake_->ClearLines();
  }
  void TearDown() override {
    [player_ release];
    EXPECT_EQ(nullptr, fakes_.last());
  }
  std::vector<std::string> TakeLines() {
    std::vector<std::string> lines = fake_->Lines();
    fake_->ClearLines();
    return lines;
  }

  ScopedFakeLivePlayers fakes_;
  ZyLivePlayer* player_ = nil;
  FakeLivePlayer* fake_ = nullptr;
};

TEST_F(ZyLivePlayerTest, ConfigMapsOntoTheEngineOnEveryStart) {
  @autoreleasepool {
    EXPECT_EQ("{cacheTime:5.00, maxAutoAdjustCacheTime:5.00, "
              "minAutoAdjustCacheTime:1.00, bAutoAdjustCacheTime:1, "
              "videoBlockThreshold:800, connectRetryCount:3, "
              "connectRetryInterval:3, enableAEC:0, enableMessage:0, "
              "enableMetaData:0}",
              Str([player_.config description]));
    ZyLivePlayConfig* config = [[[ZyLivePlayConfig alloc] init] autorelease];
    config.bAutoAdjustCacheTime = NO;
    config.cacheTime = 2.5;
    config.minAutoAdjustCacheTime = 0.5;
    config.maxAutoAdjustCacheTime = 4;
    config.videoBlockThreshold = 600;
    config.enableMessage = YES;
    config.enableMetaData = YES;
    config.connectRetryCount = 260;  // Kept as one byte: 4.
    config.connectRetryInterval = 2;
    config.flvSessionKey = @"X-Session";
    config.headers = [NSDictionary dictionaryWithObject:@"v" forKey:@"H"];
    player_.config = config;
    EXPECT_EQ(config, player_.config);
    const std::vector<std::string> kApplied = {
        "SetCacheParams force=1 target=2500 min=500 max=4000",
        "SetVideoBlockThreshold threshold=600",
        "EnableSEIMessage enable=1 type=5",
        "EnableSEIMessage enable=1 type=100",
        "EnableSEIMessage enable=1 type=242",
        "EnableSEIMessage enable=1 type=243",
    };
    EXPECT_EQ(kApplied, TakeLines());

    EXPECT_EQ(-1, [player_ startLivePlay:@"" type:0]);
    EXPECT_EQ(-1, [player_ startLivePlay:nil type:0]);
    EXPECT_TRUE(TakeLines().empty());
    EXPECT_EQ(0, [player_ startLivePlay:@"rtmp://127.0.0.1/live/s" type:5]);
    std::vector<std::string> want = kApplied;
    want.push_back(
        "Start url=rtmp://127.0.0.1/live/s realtime=1 retry=4/2000 meta=1 "
        "session_key=X-Session headers=H:v;");
    EXPECT_EQ(want, TakeLines());

    // Empty key and no headers keep what was set before; other types clear
    // the real-time pull.
    config.flvSessionKey = @"";
    config.headers = nil;
    config.bAutoAdjustCacheTime = YES;
    EXPECT_EQ(0, [player_ startLivePlay:@"http://127.0.0.1/live/s.flv" type:1]);
    std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(7u, lines.size());
    EXPECT_EQ("SetCacheParams force=0 target=2500 min=500 max=4000", lines[0]);
    EXPECT_EQ("Start url=http://127.0.0.1/live/s.flv realtime=0 retry=4/2000 "
              "meta=1 session_key=X-Session headers=H:v;",
              lines[6]);

    [player_ setConfig:nil];
    EXPECT_EQ(config, player_.config);
    EXPECT_TRUE(TakeLines().empty());
  }
}

TEST_F(ZyLivePlayerTest, PlaybackStateRowsAndRotation) {
  @autoreleasepool {
    [player_ startLivePlay:@"rtmp://127.0.0.1/live/a" type:0];
    TakeLines();
    FakeLivePlayer::Script script;
    script.playing = true;
    fake_->SetScript(script);
    [player_ pause];
    EXPECT_EQ(std::vector<std::string>{"Stop clear=0"}, TakeLines());
    [player_ resume];  // Still playing: nothing.
    EXPECT_TRUE(TakeLines().empty());
    fake_->SetScript(FakeLivePlayer::Script());
    [player_ resume];
    std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("Start url=rtmp://127.0.0.1/live/a "));
    EXPECT_EQ(0, [player_ stopPlay]);
    EXPECT_EQ(std::vector<std::string>{"Stop clear=0"}, TakeLines());
    [player_ resume];  // The address went with stopPlay.
    EXPECT_TRUE(TakeLines().empty());

    EXPECT_EQ(-1, [player_ switchStream:@""]);
    EXPECT_TRUE(TakeLines().empty());
    script = FakeLivePlayer::Script();
    script.switch_result = false;
    fake_->SetScript(script);
    EXPECT_EQ(-1, [player_ switchStream:@"rtmp://127.0.0.1/live/b"]);
    fake_->SetScript(FakeLivePlayer::Script());
    EXPECT_EQ(0, [player_ switchStream:@"rtmp://127.0.0.1/live/c"]);
    TakeLines();
    [player_ resume];  // Restarts on the switched-to address.
    lines = TakeLines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(0u, lines[0].find("Start url=rtmp://127.0.0.1/live/c "));

    struct Case {
      int rotation;
      std::string line;
    };
    const Case kRotations[] = {
        {0, "SetRenderParams rotation=90 mode=- mirror=-"},
        {1, "SetRenderParams rotation=0 mode=- mirror=-"},
        {2, "SetRenderParams rotation=270 mode=- mirror=-"},
        {3, "SetRenderParams rotation=180 mode=- mirror=-"},
        {4, "SetRenderParams rotation=- mode=- mirror=-"},
    };
    for (const Case& c : kRotations) {
      [player_ setRenderRotation:c.rotation];
      EXPECT_EQ(std::vector<std::string>{c.line}, TakeLines()) << c.rotation;
    }
    [player_ setRenderMode:1];
    [player_ setRenderMode:2];
    const std::vector<std::string> kModes = {
        "SetRenderParams rotation=- mode=1 mirror=-",
        "SetRenderParams rotation=- mode=- mirror=-"};
    EXPECT_EQ(kModes, TakeLines());

    EXPECT_EQ(0, [player_ prepareLiveSeek:@"d" bizId:1]);
    EXPECT_EQ(0, [player_ seek:1]);
    EXPECT_EQ(0, [player_ resumeLive]);
    [player_ setRate:2];
    [player_ setLogViewMargin:3];
    [player_ callExperimentalAPI:nil];
    EXPECT_TRUE(TakeLines().empty());
    script = FakeLivePlayer::Script();
    script.rendering_timestamp = 0x100000005LL;
    fake_->SetScript(script);
    EXPECT_EQ(5u, [player_ getCurrentRenderPts]);
  }
}

TEST_F(ZyLivePlayerTest, DelegatesSwitchTheirEngineFeatures) {
  @autoreleasepool {
    RecordingV1Listener* listener =
        [[[RecordingV1Listener alloc] init] autorelease];
    player_.videoProcessDelegate = listener;
    player_.videoProcessDelegate = nil;
    player_.config.playerPixelFormatType = 2033463856;  // 'y420'
    player_.videoProcessDelegate = listener;
    player_.config.playerPixelFormatType = 1111970369;  // 'BGRA'
    player_.videoProcessDelegate = listener;
    player_.audioRawDataDelegate = listener;
    player_.audioRawDataDelegate = nil;
    player_.enableHWAcceleration = YES;
    const std::vector<std::string> kWant = {
        "EnableCustomRender enable=1 format=1 type=4",
        "EnableCustomRender enable=0 format=1 type=4",
        "EnableCustomRender enable=1 format=0 type=4",
        "EnableCustomAudioProcess enable=1",
        "EnableCustomAudioProcess enable=0",
        "EnableHardwareDecoder enable=1",
    };
    EXPECT_EQ(kWant, TakeLines());
    EXPECT_EQ(listener, player_.videoProcessDelegate);
    EXPECT_TRUE(player_.enableHWAcceleration);
  }
}

TEST_F(ZyLivePlayerTest, RecordingsGoToTimeNamedFilesInTheTemporaryDir) {
  @autoreleasepool {
    const std::string name = Str([player_ getFileNameByTimeNow:@"ZyKVR"
                                                      fileType:@"mp4"]);
    EXPECT_TRUE(
        std::regex_match(name, std::regex("ZyKVR_[0-9]{8}_[0-9]{6}\\.mp4")))
        << name;
    const std::string bare = Str([player_ getFileNameByTimeNow:@"p"
                                                      fileType:@""]);
    EXPECT_TRUE(std::regex_match(bare, std::regex("p_[0-9]{8}_[0-9]{6}")))
        << bare;
    EXPECT_EQ(0, [player_ startRecord:1]);
    std::vector<std::string> lines = TakeLines();
    ASSERT_EQ(1u, lines.size());
    const std::string dir = Str(NSTemporaryDirectory());
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("StartRecord path=" + dir +
                             "/?ZyKVR_[0-9]{8}_[0-9]{6}\\.mp4 type=1 "
                             "interval=2000")))
        << lines[0];
    EXPECT_EQ(0, [player_ stopRecord]);
    EXPECT_EQ(std::vector<std::string>{"StopRecord"}, TakeLines());
  }
}

TEST_F(ZyLivePlayerTest, EngineCallbacksReachTheListenersAndBlocks) {
  @autoreleasepool {
    RecordingV1Listener* listener =
        [[[RecordingV1Listener alloc] init] autorelease];
    std::shared_ptr<mavel::live::Player::Client> client = fake_->client();
    ASSERT_TRUE(client);
    // No listener yet: nothing, no crash.
    client->OnEvent(2004, {});
    client->OnRecordComplete(0, "/tmp/x.mp4");

    player_.delegate = listener;
    player_.recordDelegate = listener;
    player_.videoProcessDelegate = listener;
    player_.audioRawDataDelegate = listener;
    __block int volume = -1;
    __block int snapshots = 0;
    __block bool snapshot_image = false;
    [player_ setAudioVolumeEvaluationListener:^(int v) {
      volume = v;
    }];
    [player_ snapshot:^(ZyLiveImageRef image) {
      ++snapshots;
      snapshot_image = image != nullptr;
    }];

    mav_base::DictionaryValue event;
    event.SetStringKey("EVT_MSG", "Begin play");
    event.SetIntKey("EVT_TIME", 5);
    client->OnEvent(2004, std::move(event));
    mav_base::DictionaryValue status;
    status.SetIntKey("NET_SPEED", 1);
    client->OnNetStatus(std::move(status));
    auto meta = std::make_unique<std::map<std::string, std::string>>();
    (*meta)["width"] = "640";
    client->OnMetaData(std::move(meta));
    NSDictionary* meta_param = [[[listener lastParam] retain] autorelease];
    client->OnSEIMessage(242,
                         std::make_unique<mavel::CopyOnWriteBuffer>("abc", 3));
    NSDictionary* sei_param = [listener lastParam];
    client->OnAudioInfoChanged(44100, 2);
    unsigned char pcm[8] = {};
    client->OnAudioFrame(pcm, sizeof(pcm), 77, 44100, 2, 16);
    client->OnAudioFrame(nullptr, 0, 78, 44100, 2, 16);
    int buffer_stand_in = 0;
    client->OnCustomRenderFrame(
        std::make_shared<PixelBufferFrame>(&buffer_stand_in));
    client->OnCustomRenderFrame(std::make_shared<PixelBufferFrame>(nullptr));
    client->OnRecordProgress(4000, "/tmp/r.mp4");
    client->OnRecordComplete(-1, "/tmp/r.mp4");
    client->OnAudioVolume(33);
    int image_stand_in = 0;
    client->OnSnapshot(std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIImage>>(
        std::shared_ptr<zy_shim::UIImage>(reinterpret_cast<zy_shim::UIImage*>(&image_stand_in),
                                 [](zy_shim::UIImage*) {}),
        false));
    client->OnSnapshot(nullptr);
    // Left to the event codes.
    client->OnError(1, "e", {});
    client->OnConnected({});

    const std::vector<std::string> kWant = {
        "onPlayEvent code=2004 keys=2",
        "onNetStatus keys=1",
        "onPlayEvent code=2028 keys=3",
        "onPlayEvent code=2012 keys=4",
        "onAudioInfoChanged 44100/2",
        "onPcmDataAvailable bytes=8 pts=77",
        "onPcmDataAvailable bytes=0 pts=78",
        "onPlayerPixelBuffer",
        "onRecordProgress ms=4000",
        "onRecordComplete retCode=-1 path=/tmp/r.mp4 desc=nil cover=nil",
    };
    EXPECT_EQ(kWant, [listener lines]);
    EXPECT_EQ("640", Str([[meta_param objectForKey:@"EVT_GET_METADATA"]
                         objectForKey:@"width"]));
    EXPECT_GT([[meta_param objectForKey:@"EVT_TIME"] longLongValue],
              1600000000000LL);
    EXPECT_NE(nil, [meta_param objectForKey:@"EVT_UTC_TIME"]);
    NSData* sei = [sei_param objectForKey:@"EVT_GET_MSG"];
    EXPECT_EQ("abc",
              std::string(static_cast<const char*>([sei bytes]), [sei length]));
    EXPECT_EQ(242, [[sei_param objectForKey:@"EVT_GET_MSG_TYPE"] intValue]);
    EXPECT_EQ(33, volume);
    EXPECT_EQ(2, snapshots);
    EXPECT_FALSE(snapshot_image);  // The last one had no image.

    // Cleared delegates hear nothing more.
    player_.delegate = nil;
    player_.recordDelegate = nil;
    const size_t count = [listener lines].size();
    client->OnEvent(2004, {});
    client->OnRecordProgress(1, "p");
    EXPECT_EQ(count, [listener lines].size());
  }
}

TEST_F(ZyLivePlayerTest, ReleasingThePlayerDropsItsBlocksAndClient) {
  @autoreleasepool {
    ZyLivePlayer* player = [[ZyLivePlayer alloc] init];
    FakeLivePlayer* fake = fakes_.last();
    std::weak_ptr<mavel::live::Player::Client> client = fake->client();
    // The copied block holds its own copy of what it captured.
    auto captured = std::make_shared<int>(0);
    [player setAudioVolumeEvaluationListener:^(int v) {
      *captured = v;
    }];
    // This one, the block on the stack, and the player's copy.
    const long held = captured.use_count();
    EXPECT_EQ(3, held);
    const int destroyed = fakes_.destroyed();
    [player release];
    EXPECT_EQ(destroyed + 1, fakes_.destroyed());
    EXPECT_TRUE(client.expired());
    EXPECT_EQ(held - 1, captured.use_count());
  }
}

}  // namespace
