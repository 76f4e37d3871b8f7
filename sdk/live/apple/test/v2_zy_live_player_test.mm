#import "sdk/live/apple/v2_zy_live_player.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtest/gtest.h"
#import "sdk/live/apple/live_objc_convert.h"
#include "sdk/live/apple/testing/fake_live_player.h"
#include "testing/scoped_log_recorder.h"
#include "video/common/native_pixel_frame_impl_v2.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace {

using mavel::live::FakeLivePlayer;
using mavel::live::ScopedFakeLivePlayers;

std::string Str(NSString* text) {
  return text ? std::string([text UTF8String]) : std::string("nil");
}

// "{a=1,b=x}" in key order.
std::string Dict(NSDictionary* dictionary) {
  if (!dictionary)
    return "nil";
  std::string out = "{";
  NSArray* keys =
      [[dictionary allKeys] sortedArrayUsingSelector:@selector(compare:)];
  for (NSString* key in keys) {
    if (out.size() > 1)
      out += ",";
    out += Str(key) + "=" + Str([[dictionary objectForKey:key] description]);
  }
  return out + "}";
}

}  // namespace

// Answers every observer method, Tamo's included, with one line.
@interface RecordingLiveObserver : NSObject <V2ZyLivePlayerObserverTamo> {
 @private
  std::vector<std::string>* _lines;
  id _expectedPlayer;
}
- (instancetype)initWithPlayer:(id)player;
- (const std::vector<std::string>&)lines;
@end

@implementation RecordingLiveObserver
- (instancetype)initWithPlayer:(id)player {
  if ((self = [super init])) {
    _lines = new std::vector<std::string>();
    _expectedPlayer = player;
  }
  return self;
}
- (void)dealloc {
  delete _lines;
  [super dealloc];
}
- (const std::vector<std::string>&)lines {
  return *_lines;
}
- (void)add:(id)player line:(const std::string&)line {
  _lines->push_back((player == _expectedPlayer ? "" : "[other player] ") +
                    line);
}
- (void)onError:(id<V2ZyLivePlayer>)player
           code:(NSInteger)code
        message:(NSString*)msg
      extraInfo:(NSDictionary*)extraInfo {
  [self add:player
       line:"onError code=" + std::to_string(code) + " msg=" + Str(msg) +
            " extra=" + Dict(extraInfo)];
}
- (void)onWarning:(id<V2ZyLivePlayer>)player
             code:(NSInteger)code
          message:(NSString*)msg
        extraInfo:(NSDictionary*)extraInfo {
  [self add:player
       line:"onWarning code=" + std::to_string(code) + " msg=" + Str(msg) +
            " extra=" + Dict(extraInfo)];
}
- (void)onVideoResolutionChanged:(id<V2ZyLivePlayer>)player
                           width:(NSInteger)width
                          height:(NSInteger)height {
  [self add:player
       line:"onVideoResolutionChanged " + std::to_string(width) + "x" +
            std::to_string(height)];
}
- (void)onConnected:(id<V2ZyLivePlayer>)player
          extraInfo:(NSDictionary*)extraInfo {
  [self add:player line:"onConnected extra=" + Dict(extraInfo)];
}
- (void)onVideoPlaying:(id<V2ZyLivePlayer>)player
             firstPlay:(BOOL)firstPlay
             extraInfo:(NSDictionary*)extraInfo {
  [self add:player
       line:"onVideoPlaying first=" + std::to_string(firstPlay ? 1 : 0) +
            " extra=" + Dict(extraInfo)];
}
- (void)onVideoLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo {
  [self add:player line:"onVideoLoading extra=" + Dict(extraInfo)];
}
- (void)onAudioPlaying:(id<V2ZyLivePlayer>)player
             firstPlay:(BOOL)firstPlay
             extraInfo:(NSDictionary*)extraInfo {
  [self add:player
       line:"onAudioPlaying first=" + std::to_string(firstPlay ? 1 : 0) +
            " extra=" + Dict(extraInfo)];
}
- (void)onAudioLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo {
  [self add:player line:"onAudioLoading extra=" + Dict(extraInfo)];
}
- (void)onStatisticsUpdate:(id<V2ZyLivePlayer>)player
                statistics:(V2ZyLivePlayerStatistics*)s {
  [self add:player
       line:"onStatisticsUpdate cpu=" + std::to_string(s.appCpu) + "/" +
            std::to_string(s.systemCpu) + " size=" + std::to_string(s.width) +
            "x" + std::to_string(s.height) + " fps=" + std::to_string(s.fps) +
            " bitrate=" + std::to_string(s.videoBitrate) + "/" +
            std::to_string(s.audioBitrate) + " rtt=" + std::to_string(s.rtt) +
            " cache=" + std::to_string(s.jitterBufferDelay) +
            " block=" + std::to_string(s.audioTotalBlockTime) + "/" +
            std::to_string(s.audioBlockRate) + "/" +
            std::to_string(s.videoTotalBlockTime) + "/" +
            std::to_string(s.videoBlockRate)];
}
- (void)onPlayoutVolumeUpdate:(id<V2ZyLivePlayer>)player
                       volume:(NSInteger)volume {
  [self add:player line:"onPlayoutVolumeUpdate " + std::to_string(volume)];
}
- (void)onSnapshotComplete:(id<V2ZyLivePlayer>)player
                     image:(V2ZyLiveImageRef)image {
  [self add:player
       line:std::string("onSnapshotComplete image=") + (image ? "1" : "nil")];
}
- (void)onReceiveSeiMessage:(id<V2ZyLivePlayer>)player
                payloadType:(int)payloadType
                       data:(NSData*)data {
  [self add:player
       line:"onReceiveSeiMessage type=" + std::to_string(payloadType) +
            " data=" +
            std::string(static_cast<const char*>([data bytes]), [data length])];
}
- (void)onPlayoutAudioFrame:(id<V2ZyLivePlayer>)player
                      frame:(V2ZyLiveAudioFrame*)frame {
  [self add:player
       line:"onPlayoutAudioFrame rate=" + std::to_string(frame.sampleRate) +
            " channels=" + std::to_string(frame.channel) +
            " bytes=" + std::to_string([frame.data length]) +
            " ts=" + std::to_string(frame.timestamp)];
}
- (void)onRenderVideoFrame:(id<V2ZyLivePlayer>)player
                     frame:(V2ZyLiveVideoFrame*)frame {
  [self add:player
       line:"onRenderVideoFrame format=" + std::to_string(frame.pixelFormat) +
            " type=" + std::to_string(frame.bufferType) + " size=" +
            std::to_string(frame.width) + "x" + std::to_string(frame.height) +
            " bytes=" + std::to_string([frame.data length]) +
            " buffer=" + (frame.pixelBuffer ? "1" : "0")];
}
- (void)onPlayEvent:(int)evtID param:(NSDictionary*)param {
  [self add:_expectedPlayer
       line:"onPlayEvent code=" + std::to_string(evtID) +
            " param=" + Dict(param)];
}
- (void)onPlayNetStatus:(NSDictionary*)param {
  [self add:_expectedPlayer line:"onPlayNetStatus param=" + Dict(param)];
}
- (void)onNetworkQuality:(int)quality {
  [self add:_expectedPlayer line:"onNetworkQuality " + std::to_string(quality)];
}
@end

// Implements the extended protocol's method without adopting it.
@interface PlainEventObserver : NSObject <V2ZyLivePlayerObserver> {
 @private
  int _events;
}
- (void)onPlayEvent:(int)evtID param:(NSDictionary*)param;
- (int)events;
@end

@implementation PlainEventObserver
- (void)onPlayEvent:(int)evtID param:(NSDictionary*)param {
  ++_events;
}
- (int)events {
  return _events;
}
@end

// Answers nothing.
@interface SilentLiveObserver : NSObject <V2ZyLivePlayerObserverTamo>
@end
@implementation SilentLiveObserver
@end

// Lets its player go from inside its first callback, and clears itself as
// the observer of a second player in another.
@interface LeavingObserver : NSObject <V2ZyLivePlayerObserver> {
 @private
  V2ZyLivePlayer* _owned;
  int _calls;
}
- (void)own:(V2ZyLivePlayer*)player;
- (int)calls;
@end

@implementation LeavingObserver
- (void)own:(V2ZyLivePlayer*)player {
  _owned = player;
}
- (int)calls {
  return _calls;
}
- (void)onConnected:(id<V2ZyLivePlayer>)player
          extraInfo:(NSDictionary*)extraInfo {
  ++_calls;
  V2ZyLivePlayer* owned = _owned;
  _owned = nil;
  [owned release];
}
- (void)onAudioLoading:(id<V2ZyLivePlayer>)player
             extraInfo:(NSDictionary*)extraInfo {
  ++_calls;
  [player setObserver:nil];
}
@end

namespace {

// A custom-render frame of any format and buffer type.
class TestFrame : public mavel::video::NativePixelFrameImplV2 {
 public:
  TestFrame(int32_t format,
            int32_t type,
            std::vector<uint8_t> bytes,
            zy_shim::CVPixelBufferRef buffer)
      : NativePixelFrameImplV2(std::shared_ptr<mavel::video::ImageFrame>()),
        format_(format),
        type_(type),
        bytes_(std::move(bytes)),
        buffer_(buffer) {}
  int32_t GetWidth() const override { return 64; }
  int32_t GetHeight() const override { return 48; }
  int32_t GetPixelFormat() const override { return format_; }
  int32_t GetBufferType() const override { return type_; }
  uint32_t GetBufferLength() const override { return bytes_.size(); }
  uint8_t* GetBufferAddress() const override {
    return bytes_.empty() ? nullptr : const_cast<uint8_t*>(bytes_.data());
  }
  void* GetCVPixelBuffer() const override { return buffer_; }

 private:
  int32_t format_;
  int32_t type_;
  std::vector<uint8_t> bytes_;
  zy_shim::CVPixelBufferRef buffer_;
};

class V2ZyLivePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    player_ = [[V2ZyLivePlayer alloc] init];
    fake_ = fakes_.last();
    ASSERT_NE(nullptr, fake_);
    fake_->ClearLines();
  }
  void TearDown() override {
    [player_ release];
    EXPECT_EQ(nullptr, fakes_.last());
  }

  std::vector<std::string> Lines() { return fake_->Lines(); }
  std::string OneLine() {
    std::vector<std::string> lines = fake_->Lines();
    fake_->ClearLines();
    if (lines.size() != 1)
      return "lines: " + std::to_string(lines.size());
    return lines[0];
  }

  ScopedFakeLivePlayers fakes_;
  V2ZyLivePlayer* player_ = nil;
  FakeLivePlayer* fake_ = nullptr;
};

TEST_F(V2ZyLivePlayerTest, PlaybackCallsReachTheEngineWithTheirResults) {
  @autoreleasepool {
    FakeLivePlayer::Script script;
    script.start_result = -3;
    script.playing = true;
    script.volume_result = false;
    script.streams = {{640, 360, 800, "rtmp://127.0.0.1/live/a"},
                      {1280, 720, 1500, "rtmp://127.0.0.1/live/b"}};
    fake_->SetScript(script);

    EXPECT_EQ(-3, [player_ startLivePlay:@"rtmp://127.0.0.1/live/a"]);
    EXPECT_EQ(
        "Start url=rtmp://127.0.0.1/live/a realtime=0 retry=3/3000 meta=0 "
        "session_key= headers=",
        OneLine());
    EXPECT_EQ(1, [player_ isPlaying]);
    struct Case {
      const char* what;
      NSInteger got;
      NSInteger want;
      std::string line;
    };
    const Case kCases[] = {
        {"stop", [player_ stopPlay], 0, "Stop clear=1"},
        {"pauseAudio", [player_ pauseAudio], 0, "MuteAudio mute=1"},
        {"resumeAudio", [player_ resumeAudio], 0, "MuteAudio mute=0"},
        {"pauseVideo", [player_ pauseVideo], 0, "MuteVideo mute=1"},
        {"resumeVideo", [player_ resumeVideo], 0, "MuteVideo mute=0"},
        {"volume refused", [player_ setPlayoutVolume:150], -2,
         "SetVolume volume=150"},
        {"snapshot", [player_ snapshot], 0, "Snapshot source=0"},
        {"volume evaluation", [player_ enableVolumeEvaluation:300], 0,
         "EnableVolumeEvaluation interval=300"},
        {"audio frames", [player_ enableObserveAudioFrame:YES], 0,
         "EnableCustomAudioProcess enable=1"},
        {"sei", [player_ enableReceiveSeiMessage:YES payloadType:242], 0,
         "EnableSEIMessage enable=1 type=242"},
        {"rotation 1", [player_ setRenderRotation:1], 0,
         "SetRenderParams rotation=90 mode=- mirror=-"},
        {"rotation 3", [player_ setRenderRotation:3], 0,
         "SetRenderParams rotation=270 mode=- mirror=-"},
        {"rotation 4", [player_ setRenderRotation:4], 0,
         "SetRenderParams rotation=- mode=- mirror=-"},
        {"fill 2", [player_ setRenderFillMode:2], 0,
         "SetRenderParams rotation=- mode=2 mirror=-"},
        {"fill 3", [player_ setRenderFillMode:3], 0,
         "SetRenderParams rotation=- mode=- mirror=-"},
        {"view nil", [player_ setRenderView:nullptr], 0, "SetView view=0"},
    };
    // The calls ran in table order, so the lines are the table's.
    std::vector<std::string> lines = Lines();
    ASSERT_EQ(std::size(kCases), lines.size());
    for (size_t i = 0; i < std::size(kCases); ++i) {
      EXPECT_EQ(kCases[i].want, kCases[i].got) << kCases[i].what;
      EXPECT_EQ(kCases[i].line, lines[i]) << kCases[i].what;
    }
    fake_->ClearLines();
    [player_ showDebugView:YES];
    EXPECT_EQ("ShowDashboard show=1", OneLine());

    NSArray* list = [player_ getStreamList];
    ASSERT_EQ(2u, [list count]);
    V2ZyLiveStreamInfo* second = [list objectAtIndex:1];
    EXPECT_EQ(1280, second.width);
    EXPECT_EQ(720, second.height);
    EXPECT_EQ("rtmp://127.0.0.1/live/b", Str(second.url));
    fake_->SetScript(FakeLivePlayer::Script());
    EXPECT_EQ(0u, [[player_ getStreamList] count]);
  }
}

TEST_F(V2ZyLivePlayerTest, PropertiesFollowTheirKindRules) {
  @autoreleasepool {
    struct Case {
      NSString* key;
      id value;
      NSInteger want;
      std::string line;  // Empty: no engine call.
    };
    const Case kCases[] = {
        {nil, @"1", -2, ""},
        {@"k", nil, -2, ""},
        {@"clearLastImage", @[ @1 ], -2, ""},
        {@"clearLastImage", @"0", 0, ""},
        {@"clearLastImage", [NSNumber numberWithBool:YES], 0, ""},
        {@"k", @[ @1 ], -4, ""},
        {@"k", [NSDictionary dictionary], -4, ""},
        {@"k", @"text", 0, "SetProperty key=k"},
        {@"n", @42, 0, "SetProperty key=n"},
    };
    for (const Case& c : kCases) {
      EXPECT_EQ(c.want, [player_ setProperty:c.key value:c.value])
          << Str(c.key);
      std::vector<std::string> lines = fake_->Lines();
      fake_->ClearLines();
      if (c.line.empty()) {
        EXPECT_TRUE(lines.empty()) << Str(c.key);
      } else {
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(c.line, lines[0]);
      }
    }
    FakeLivePlayer::Script script;
    script.property_result = -4;
    fake_->SetScript(script);
    EXPECT_EQ(-4, [player_ setProperty:@"unknown" value:@1]);
  }
}

TEST_F(V2ZyLivePlayerTest, ClearLastImageDecidesHowStopEnds) {
  @autoreleasepool {
    EXPECT_EQ(0, [player_ setProperty:@"clearLastImage"
                                value:[NSNumber numberWithBool:NO]]);
    [player_ stopPlay];
    EXPECT_EQ("Stop clear=0", OneLine());
    EXPECT_EQ(0, [player_ setProperty:@"clearLastImage" value:@"1"]);
    [player_ stopPlay];
    EXPECT_EQ("Stop clear=1", OneLine());

    V2ZyLivePlayer* fresh = [[V2ZyLivePlayer alloc] init];
    FakeLivePlayer* fresh_fake = fakes_.last();
    ASSERT_NE(fake_, fresh_fake);
    fresh_fake->ClearLines();
    [fresh stopPlay];
    EXPECT_EQ(std::vector<std::string>{"Stop clear=1"}, fresh_fake->Lines());
    [fresh release];
  }
}

TEST_F(V2ZyLivePlayerTest, CacheAndSwitchRefusalsGiveMinusTwo) {
  @autoreleasepool {
    EXPECT_EQ(0, [player_ setCacheParams:1 maxTime:5]);
    EXPECT_EQ("SetCacheParams force=1 target=5000 min=1000 max=5000",
              OneLine());
    EXPECT_EQ(0, [player_ setCacheParams:0.5 maxTime:2.0009]);
    EXPECT_EQ("SetCacheParams force=1 target=2000 min=500 max=2000", OneLine());
    FakeLivePlayer::Script refusing;
    refusing.cache_result = false;
    refusing.switch_result = false;
    fake_->SetScript(refusing);
    EXPECT_EQ(-2, [player_ setCacheParams:1 maxTime:-1]);
    EXPECT_EQ("SetCacheParams force=1 target=-1000 min=1000 max=-1000",
              OneLine());

    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(-2, [player_ switchStream:@""]);
    EXPECT_EQ(-2, [player_ switchStream:nil]);
    EXPECT_TRUE(fake_->Lines().empty());
    EXPECT_EQ(2, log.Count("Invalid params."));
    EXPECT_EQ(-2, [player_ switchStream:@"rtmp://127.0.0.1/live/b"]);
    EXPECT_EQ("Switch url=rtmp://127.0.0.1/live/b", OneLine());
    fake_->SetScript(FakeLivePlayer::Script());
    EXPECT_EQ(0, [player_ switchStream:@"rtmp://127.0.0.1/live/c"]);
    EXPECT_EQ("Switch url=rtmp://127.0.0.1/live/c", OneLine());
  }
}

TEST_F(V2ZyLivePlayerTest, VideoObservationNeedsKnownFormatAndType) {
  @autoreleasepool {
    struct Case {
      BOOL enable;
      NSInteger format, type;
      std::string line;  // Empty: no engine call.
    };
    const Case kCases[] = {
        {YES, 1, 1, "EnableCustomRender enable=1 format=0 type=4"},
        {YES, 2, 2, "EnableCustomRender enable=1 format=1 type=0"},
        {YES, 3, 1, "EnableCustomRender enable=1 format=8 type=4"},
        {YES, 0, 1, ""},
        {YES, 1, 0, ""},
        {YES, 4, 3, ""},
        {NO, 3, 2, "EnableCustomRender enable=0 format=8 type=0"},
        {NO, 0, 0, "EnableCustomRender enable=0 format=1 type=4"},
        {NO, 1, 7, "EnableCustomRender enable=0 format=1 type=4"},
    };
    for (const Case& c : kCases) {
      EXPECT_EQ(0, [player_ enableObserveVideoFrame:c.enable
                                        pixelFormat:c.format
                                         bufferType:c.type]);
      std::vector<std::string> lines = fake_->Lines();
      fake_->ClearLines();
      if (c.line.empty()) {
        EXPECT_TRUE(lines.empty()) << c.format << "/" << c.type;
      } else {
        ASSERT_EQ(1u, lines.size()) << c.format << "/" << c.type;
        EXPECT_EQ(c.line, lines[0]);
      }
    }
  }
}

TEST_F(V2ZyLivePlayerTest, EachEngineCallbackReachesTheObserver) {
  zy_shim::CVPixelBufferRef buffer = nullptr;
  ASSERT_EQ(0, zy_shim::CVPixelBufferCreate(
                   nullptr, 64, 48,
                   zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange,
                   nullptr, &buffer));
  @autoreleasepool {
    RecordingLiveObserver* observer =
        [[[RecordingLiveObserver alloc] initWithPlayer:player_] autorelease];
    [player_ setObserver:observer];
    std::shared_ptr<mavel::live::Player::Client> client = fake_->client();
    ASSERT_TRUE(client);

    auto extra = [] {
      mav_base::DictionaryValue d;
      d.SetBoolKey("b", true);
      d.SetIntKey("i", -7);
      d.SetStringKey("s", "x");
      d.SetKey("d", mav_base::Value(1.5));
      d.SetKey("n", mav_base::Value());
      d.SetKey("l", mav_base::Value(mav_base::Value::Type::LIST));
      return d;
    };
    mavel::live::PlayerStats stats;
    stats.app_cpu = 12;
    stats.device_cpu = 40;
    stats.network.rtt_ms = 33;
    stats.network.audio_bitrate = 64;
    stats.network.video_bitrate = 900;
    stats.network.audio_cache_ms = 250;
    stats.network.audio_stall_ms = 100;
    stats.network.audio_stall_percent = 2;
    stats.network.video_stall_ms = 300;
    stats.network.video_stall_percent = 4;
    stats.video_stream.ranged.render_fps = 25;
    stats.video_stream.ranged.render_width = 640;
    stats.video_stream.ranged.render_height = 360;
    unsigned char pcm[960] = {};
    auto image = std::make_shared<mavel::video::ObjcWrapper<zy_shim::UIImage>>(
        std::shared_ptr<zy_shim::UIImage>(reinterpret_cast<zy_shim::UIImage*>(pcm),
                                 [](zy_shim::UIImage*) {}),
        false);

    struct Case {
      const char* what;
      std::function<void()> call;
      std::string line;  // Empty: no message.
    };
    const Case kCases[] = {
        {"error", [&] { client->OnError(-2301, "lost", extra()); },
         "onError code=-2301 msg=lost extra={b=1,d=1.5,i=-7,s=x}"},
        {"warning", [&] { client->OnWarning(2105, "stall", extra()); },
         "onWarning code=2105 msg=stall extra={b=1,d=1.5,i=-7,s=x}"},
        {"resolution", [&] { client->OnVideoResolutionChanged(640, 360); },
         "onVideoResolutionChanged 640x360"},
        {"connected", [&] { client->OnConnected({}); }, "onConnected extra={}"},
        {"video playing", [&] { client->OnVideoPlaying(true, {}); },
         "onVideoPlaying first=1 extra={}"},
        {"video loading", [&] { client->OnVideoLoading({}); },
         "onVideoLoading extra={}"},
        {"audio playing", [&] { client->OnAudioPlaying(false, {}); },
         "onAudioPlaying first=0 extra={}"},
        {"audio loading", [&] { client->OnAudioLoading({}); },
         "onAudioLoading extra={}"},
        {"stats", [&] { client->OnStats(stats); },
         "onStatisticsUpdate cpu=12/40 size=640x360 fps=25 bitrate=900/64 "
         "rtt=33 cache=250 block=100/2/300/4"},
        {"volume", [&] { client->OnAudioVolume(55); },
         "onPlayoutVolumeUpdate 55"},
        {"snapshot", [&] { client->OnSnapshot(image); },
         "onSnapshotComplete image=1"},
        {"snapshot empty", [&] { client->OnSnapshot(nullptr); },
         "onSnapshotComplete image=nil"},
        {"sei",
         [&] {
           client->OnSEIMessage(
               5, std::make_unique<mavel::CopyOnWriteBuffer>("hello", 5));
         },
         "onReceiveSeiMessage type=5 data=hello"},
        {"audio frame",
         [&] { client->OnAudioFrame(pcm, sizeof(pcm), 1234, 48000, 2, 16); },
         "onPlayoutAudioFrame rate=48000 channels=2 bytes=960 ts=0"},
        {"audio frame empty",
         [&] { client->OnAudioFrame(nullptr, 0, 1, 16000, 1, 16); },
         "onPlayoutAudioFrame rate=16000 channels=1 bytes=0 ts=0"},
        {"frame nv12 buffer",
         [&] {
           client->OnCustomRenderFrame(
               std::make_shared<TestFrame>(mavel::video::kPixelFormatNV12,
                                           mavel::video::kBufferTypePixelBuffer,
                                           std::vector<uint8_t>(), buffer));
         },
         "onRenderVideoFrame format=2 type=1 size=64x48 bytes=0 buffer=1"},
        {"frame i420 bytes",
         [&] {
           client->OnCustomRenderFrame(std::make_shared<TestFrame>(
               mavel::video::kPixelFormatI420,
               mavel::video::kBufferTypeByteBuffer,
               std::vector<uint8_t>(4608, 7), nullptr));
         },
         "onRenderVideoFrame format=1 type=2 size=64x48 bytes=4608 buffer=0"},
        {"frame bgra texture",
         [&] {
           client->OnCustomRenderFrame(
               std::make_shared<TestFrame>(mavel::video::kPixelFormatBGRA,
                                           mavel::video::kBufferTypeTexture2D,
                                           std::vector<uint8_t>(), nullptr));
         },
         "onRenderVideoFrame format=3 type=0 size=64x48 bytes=0 buffer=0"},
        {"frame rgba dropped",
         [&] {
           client->OnCustomRenderFrame(std::make_shared<TestFrame>(
               mavel::video::kPixelFormatRGBA,
               mavel::video::kBufferTypeByteBuffer, std::vector<uint8_t>(16, 1),
               nullptr));
         },
         ""},
        {"event",
         [&] {
           mav_base::DictionaryValue d;
           d.SetStringKey("EVT_MSG", "Begin play");
           client->OnEvent(2007, std::move(d));
         },
         "onPlayEvent code=2007 param={EVT_MSG=Begin play}"},
        {"net status",
         [&] {
           mav_base::DictionaryValue d;
           d.SetIntKey("NET_SPEED", 800);
           client->OnNetStatus(std::move(d));
         },
         "onPlayNetStatus param={NET_SPEED=800}"},
        {"quality", [&] { client->OnNetworkQuality(3); }, "onNetworkQuality 3"},
        {"meta data left out",
         [&] {
           client->OnMetaData(
               std::make_unique<std::map<std::string, std::string>>());
         },
         ""},
        {"record left out", [&] { client->OnRecordComplete(0, "/tmp/a.mp4"); },
         ""},
    };
    mav_testing::ScopedLogRecorder log;
    for (const Case& c : kCases) {
      const size_t before = [observer lines].size();
      c.call();
      const std::vector<std::string>& lines = [observer lines];
      if (c.line.empty()) {
        EXPECT_EQ(before, lines.size()) << c.what;
      } else {
        ASSERT_EQ(before + 1, lines.size()) << c.what;
        EXPECT_EQ(c.line, lines.back()) << c.what;
      }
    }
    EXPECT_EQ(1, log.Count("Invaild format."));

    // The frame keeps its own reference while the observer runs, none after.
    EXPECT_EQ(1, zy_shim::CVShimPixelBufferRetainCount(buffer));

    // With the observer cleared, nothing reaches it.
    [player_ setObserver:nil];
    const size_t count = [observer lines].size();
    client->OnVideoResolutionChanged(1, 1);
    client->OnEvent(2004, {});
    EXPECT_EQ(count, [observer lines].size());
  }
  zy_shim::CVPixelBufferRelease(buffer);
}

TEST_F(V2ZyLivePlayerTest, ObserversGetOnlyWhatTheyAdoptAndAnswer) {
  @autoreleasepool {
    std::shared_ptr<mavel::live::Player::Client> client = fake_->client();
    PlainEventObserver* plain = [[[PlainEventObserver alloc] init] autorelease];
    [player_ setObserver:plain];
    client->OnEvent(2004, {});
    client->OnNetStatus({});
    EXPECT_EQ(0, [plain events]);

    // An observer that answers nothing is never sent a message.
    SilentLiveObserver* silent =
        [[[SilentLiveObserver alloc] init] autorelease];
    [player_ setObserver:silent];
    client->OnEvent(2004, {});
    client->OnError(1, "e", {});
    client->OnStats(mavel::live::PlayerStats());
    unsigned char pcm[4] = {};
    client->OnAudioFrame(pcm, 4, 0, 48000, 1, 16);
    client->OnCustomRenderFrame(std::make_shared<TestFrame>(
        mavel::video::kPixelFormatI420, mavel::video::kBufferTypeByteBuffer,
        std::vector<uint8_t>(4, 0), nullptr));
    client->OnSnapshot(nullptr);
  }
}

TEST_F(V2ZyLivePlayerTest, ObserversMayLeaveOrDropThePlayerMidCall) {
  @autoreleasepool {
    LeavingObserver* observer = [[[LeavingObserver alloc] init] autorelease];
    // Cleared from inside a callback: the next one finds no observer.
    [player_ setObserver:observer];
    std::shared_ptr<mavel::live::Player::Client> client = fake_->client();
    client->OnAudioLoading({});
    client->OnAudioLoading({});
    EXPECT_EQ(1, [observer calls]);

    // The last reference to the player dropped inside a callback: the
    // player ends, its client outlives the call, and nothing else arrives.
    V2ZyLivePlayer* other = [[V2ZyLivePlayer alloc] init];
    FakeLivePlayer* other_fake = fakes_.last();
    std::shared_ptr<mavel::live::Player::Client> other_client =
        other_fake->client();
    [observer own:other];
    [other setObserver:observer];
    const int destroyed = fakes_.destroyed();
    other_client->OnConnected({});
    EXPECT_EQ(destroyed + 1, fakes_.destroyed());
    other_client->OnConnected({});
    EXPECT_EQ(2, [observer calls]);
  }
}

TEST_F(V2ZyLivePlayerTest, ReleasingThePlayerEndsItsEnginePlayerAndClient) {
  std::weak_ptr<mavel::live::Player::Client> client;
  @autoreleasepool {
    V2ZyLivePlayer* player = [[V2ZyLivePlayer alloc] init];
    FakeLivePlayer* fake = fakes_.last();
    ASSERT_NE(nullptr, fake);
    client = fake->client();
    RecordingLiveObserver* observer =
        [[[RecordingLiveObserver alloc] initWithPlayer:player] autorelease];
    [player setObserver:observer];
    const int destroyed = fakes_.destroyed();
    [player release];
    EXPECT_EQ(destroyed + 1, fakes_.destroyed());
    EXPECT_TRUE(client.expired());
  }
}

TEST_F(V2ZyLivePlayerTest, DictionariesKeepNumbersAndStringsOnly) {
  @autoreleasepool {
    mav_base::DictionaryValue d;
    d.SetBoolKey("bool", false);
    d.SetIntKey("int", -5);
    d.SetUint32Key("u32", 4000000000u);
    d.SetInt64Key("i64", -5000000000LL);
    d.SetUint64Key("u64", 9000000000ULL);
    d.SetFloatKey("float", 2.5f);
    d.SetKey("double", mav_base::Value(0.25));
    d.SetStringKey("string", "t");
    d.SetKey("none", mav_base::Value());
    d.SetKey("dict", mav_base::Value(mav_base::Value::Type::DICTIONARY));
    d.SetKey("bin", mav_base::Value(mav_base::Value::Type::BINARY));
    NSDictionary* out = mavel::live::ToNSDictionary(d);
    EXPECT_EQ("{bool=0,double=0.25,float=2.5,i64=-5000000000,int=-5,string=t,"
              "u32=4000000000,u64=9000000000}",
              Dict(out));
  }
}

}  // namespace
