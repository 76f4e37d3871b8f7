#import "sdk/vexa/objc/vexa_pipeline_client.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/values.h"
#include "gtest/gtest.h"
#include "mavel_base/core/audio_frame.h"
#import "sdk/vexa/objc/testing/recording_vexa_delegate.h"
#include "testing/scoped_log_recorder.h"
#include "video/common/native_pixel_frame_factory.h"

using mavel::vexa::VexaPipelineClient;
namespace internal = mavel::vexa::internal;

// Raw audio: records what it was handed and writes back side data.
@interface TestAudioDelegate : NSObject <VexaAudioFrameDelegate> {
 @public
  NSData* _extraToWrite;
  std::vector<std::string>* _seen;
}
@end

@implementation TestAudioDelegate
- (instancetype)init {
  if ((self = [super init]))
    _seen = new std::vector<std::string>();
  return self;
}
- (void)dealloc {
  [_extraToWrite release];
  delete _seen;
  [super dealloc];
}
- (void)onLocalProcessedAudioFrame:(VexaAudioFrame*)frame {
  frame.extraData = _extraToWrite;
  _seen->push_back("local " + std::to_string(frame.data.length));
}
- (void)onRemoteUserAudioFrame:(VexaAudioFrame*)frame userId:(NSString*)user {
  std::string extra =
      frame.extraData
          ? std::string(static_cast<const char*>(frame.extraData.bytes),
                        frame.extraData.length)
          : "nil";
  _seen->push_back(std::string("remote ") + [user UTF8String] + " " + extra +
                   " " + std::to_string(frame.sampleRate) + "/" +
                   std::to_string(frame.channels));
}
@end

// Rendering and preprocessing: counts frames and keeps the objects seen.
@interface TestVideoDelegate
    : NSObject <VexaVideoRenderDelegate, VexaVideoFrameDelegate> {
 @public
  std::vector<std::string>* _seen;
  std::vector<void*>* _objects;
}
@end

@implementation TestVideoDelegate
- (instancetype)init {
  if ((self = [super init])) {
    _seen = new std::vector<std::string>();
    _objects = new std::vector<void*>();
  }
  return self;
}
- (void)dealloc {
  delete _seen;
  delete _objects;
  [super dealloc];
}
- (void)onRenderVideoFrame:(VexaVideoFrame*)frame
                    userId:(NSString*)userId
                streamType:(NSInteger)streamType {
  _seen->push_back(std::string([userId UTF8String]) + "/" +
                   std::to_string(streamType) + "/" +
                   std::to_string(frame.width));
}
- (uint32_t)onProcessVideoFrame:(VexaVideoFrame*)src
                       dstFrame:(VexaVideoFrame*)dst {
  _objects->push_back(src);
  _objects->push_back(dst);
  return 0;
}
@end

namespace {

std::vector<std::string> Deliver(
    NSArray* answering,
    const std::function<void(VexaPipelineClient&)>& event) {
  std::vector<std::string> lines;
  @autoreleasepool {
    RecordingVexaDelegate* delegate =
        [[[RecordingVexaDelegate alloc] initAnswering:answering] autorelease];
    auto client = std::make_shared<VexaPipelineClient>();
    client->SetVexaCloudDelegate(delegate);
    event(*client);
    lines = [delegate lines];
  }
  return lines;
}

using Lines = std::vector<std::string>;

TEST(VexaPipelineClientTest, SendsOnlyWhatTheDelegateAnswers) {
  @autoreleasepool {
    struct Case {
      const char* name;
      NSArray* answering;
      std::function<void(VexaPipelineClient&)> event;
      Lines want;
    };
    mav_base::Value warning_type(mav_base::Value::Type::DICTIONARY);
    warning_type.SetIntKey("type", 3);
    const Case kCases[] = {
        {"enter answered",
         @ [@"onEnterRoom:"],
         [](VexaPipelineClient& c) {
           c.OnEnterRoom(120, "ok");
           c.OnUserOnline("u1");
         },
         { "delegate onEnterRoom: result=120" }},
        {"enter skipped",
         @ [@"onExitRoom:"],
         [](VexaPipelineClient& c) { c.OnEnterRoom(-1, ""); },
         {}},
        {"video kinds",
         nil,
         [](VexaPipelineClient& c) {
           c.OnUserVideoAvailable("u", internal::kVexaVideoStreamTypeBig, true);
           c.OnUserVideoAvailable("u", internal::kVexaVideoStreamTypeSmall,
                                  true);
           c.OnUserVideoAvailable("u", internal::kVexaVideoStreamTypeSub,
                                  false);
           c.OnUserVideoAvailable(
               "u", static_cast<internal::VexaVideoStreamType>(3), true);
         },
         {"delegate onUserVideoAvailable:available: userId=\"u\" available=1",
          "delegate onUserSubStreamAvailable:available: userId=\"u\" "
          "available=0"}},
        {"warning type",
         nil,
         [&](VexaPipelineClient& c) {
           c.OnWarning(1104, "w", warning_type);
           c.OnWarning(1104, "w", mav_base::Value());
           c.OnWarning(1105, "w", warning_type);
         },
         {"delegate onWarning:warningMsg:extInfo: warningCode=1104 "
          "warningMsg=\"w\" extInfo={type=3}",
          "delegate onWarning:warningMsg:extInfo: warningCode=1104 "
          "warningMsg=\"w\" extInfo=nil",
          "delegate onWarning:warningMsg:extInfo: warningCode=1105 "
          "warningMsg=\"w\" extInfo=nil"}},
        {"fixed arguments",
         nil,
         [](VexaPipelineClient& c) {
           c.OnError(-1, "e");
           c.OnUserExit("x");
           c.OnCdnStreamStateChanged("rtmp://a", 2, 0, "m", "{\"a\":1}");
           c.OnConnectOtherRoom("room", "peer", 5, "m");
         },
         {"delegate onError:errMsg:extInfo: errCode=-1 errMsg=\"e\" "
          "extInfo=nil",
          "delegate onUserExit:reason: userId=\"x\" reason=0",
          "delegate onCdnStreamStateChanged:status:code:msg:extraInfo: "
          "cdnUrl=\"rtmp://a\" status=2 code=0 msg=\"m\" extraInfo=nil",
          "delegate onConnectOtherRoom:errCode:errMsg: userId=\"peer\" "
          "errCode=5 errMsg=\"m\""}},
        {"texts",
         nil,
         [](VexaPipelineClient& c) {
           c.OnUserOnline("bad\xff");
           c.OnUserOnline(std::string("a\0b", 3));
           c.OnFirstVideoFrame("", internal::kVexaVideoStreamTypeBig, 640, 360);
           c.OnStartPublishMediaStream("t", 0, "m", "{\"k\":2}");
           c.OnStopPublishMediaStream("t", 0, "m", "[1]");
           c.OnUpdatePublishMediaStream("t", 0, "m", "not json");
         },
         {"delegate onRemoteUserEnterRoom: userId=nil",
          "delegate onRemoteUserEnterRoom: userId=\"a\"",
          "delegate onFirstVideoFrame:streamType:width:height: userId=\"\" "
          "streamType=0 width=640 height=360",
          "delegate onStartPublishMediaStream:code:message:extraInfo: "
          "taskId=\"t\" code=0 message=\"m\" extraInfo={k=2}",
          "delegate onStopPublishMediaStream:code:message:extraInfo: "
          "taskId=\"t\" code=0 message=\"m\" extraInfo=nil",
          "delegate onUpdatePublishMediaStream:code:message:extraInfo: "
          "taskId=\"t\" code=0 message=\"m\" extraInfo=nil"}},
        {"routes and messages",
         nil,
         [](VexaPipelineClient& c) {
           c.OnAudioRouteChanged(mavel::manager::internal::kAudioRouteEarpiece,
                                 mavel::manager::internal::kAudioRouteEarpiece);
           c.OnAudioRouteChanged(
               mavel::manager::internal::kAudioRouteEarpiece,
               mavel::manager::internal::kAudioRouteSpeakerphone);
           c.OnCustomMessageReceived("u", 1, 2, "hello", 99);
           c.OnSEIMessageReceived("u", internal::kVexaVideoStreamTypeBig,
                                  mavel::CopyOnWriteBuffer(std::string("sei")),
                                  5);
         },
         {"delegate onAudioRouteChanged:fromRoute: route=1 fromRoute=0",
          "delegate onRecvCustomCmdMsgUserId:cmdID:seq:message: userId=\"u\" "
          "cmdID=1 seq=2 message=\"hello\"",
          "delegate onRecvSEIMsg:message: userId=\"u\" message=\"sei\""}},
        {"lists",
         nil,
         [](VexaPipelineClient& c) {
           internal::VexaVolumeInfo local;
           local.volume = 10;
           local.vad = 1;
           local.spectrum_data = {0.5f, 0.25f};
           internal::VexaVolumeInfo remote;
           remote.user_id = "r";
           remote.volume = 20;
           c.OnUserVoiceVolume({local, remote}, 30);
           internal::VexaStatistics stats;
           stats.rtt = 40;
           internal::VexaRemoteStatistics r;
           r.user_id = "r";
           stats.remote_statistics.push_back(r);
           internal::VexaLocalStatistics l;
           l.width = 320;
           l.height = 180;
           stats.local_statistics.push_back(l);
           c.OnStatsCollected(stats);
           internal::VexaQualityInfo mine;
           mine.quality = 1;
           internal::VexaQualityInfo other;
           other.user_id = "o";
           other.quality = 3;
           c.OnNetworkQuality(mine, {other});
         },
         {"delegate onUserVoiceVolume:totalVolume: "
          "userVolumes=[nil:10:vad1:spectrum2,r:20:vad0:spectrum0] "
          "totalVolume=30",
          "delegate onStatistics: statistics=rtt40/local[320x180]/"
          "remote[r:finalLoss0]",
          "delegate onNetworkQuality:remoteQuality: localQuality=nil:1 "
          "remoteQuality=[o:3]"}},
    };
    for (const Case& c : kCases)
      EXPECT_EQ(c.want, Deliver(c.answering, c.event)) << c.name;
  }
}

TEST(VexaPipelineClientTest, ToDictionaryTakesJsonObjectsOnly) {
  @autoreleasepool {
    struct Case {
      std::string text;
      bool dictionary;
    };
    const Case kCases[] = {
        {"", false},         {"not json", false},         {"[1,2]", false},
        {"\"text\"", false}, {"{\"a\":{\"b\":1}}", true}, {"{}", true},
    };
    for (const Case& c : kCases) {
      NSDictionary* dict = mavel::vexa::ToDictionary(c.text);
      EXPECT_EQ(c.dictionary, dict != nil) << c.text;
      if (dict)
        EXPECT_TRUE([dict isKindOfClass:[NSMutableDictionary class]]);
    }
  }
}

TEST(VexaPipelineClientTest, LocalSideDataUpToTheLimitTravelsWithTheAudio) {
  struct Case {
    NSUInteger length;
    size_t attached;
    bool warned;
  };
  const Case kCases[] = {
      {100, 100, false}, {101, 0, true}, {0, 0, false}, {1, 1, false}};
  for (const Case& c : kCases) {
    mav_testing::ScopedLogRecorder log;
    @autoreleasepool {
      TestAudioDelegate* delegate =
          [[[TestAudioDelegate alloc] init] autorelease];
      std::vector<uint8_t> extra(c.length, 0x5A);
      delegate->_extraToWrite = [[NSData alloc] initWithBytes:extra.data()
                                                       length:extra.size()];
      VexaPipelineClient client;
      client.SetAudioFrameDelegate(delegate);
      mavel::audio::AudioFrame frame;
      const uint8_t pcm[8] = {};
      frame.SetData(pcm, sizeof(pcm));
      client.OnLocalAudioStreamData(&frame);
      EXPECT_EQ(c.attached, frame.GetExtraSize()) << c.length;
      EXPECT_EQ(Lines({"local 8"}), *delegate->_seen);
    }
    EXPECT_EQ(c.warned,
              log.Has("Audioframe.extraData length need to be under 100!"))
        << c.length;
  }
}

TEST(VexaPipelineClientTest, RemoteSideDataIsMovedToTheFrameObject) {
  @autoreleasepool {
    TestAudioDelegate* delegate =
        [[[TestAudioDelegate alloc] init] autorelease];
    VexaPipelineClient client;
    client.SetAudioFrameDelegate(delegate);
    mavel::audio::AudioFrame frame;
    frame.SetSampleRate(16000);
    frame.SetChannels(2);
    const uint8_t side[3] = {'a', 'b', 'c'};
    frame.SetExtraData(side, sizeof(side));
    client.OnRemoteAudioStreamData(&frame, "peer");
    client.OnRemoteAudioStreamData(&frame, "peer");
    // Not answered: nothing is sent.
    client.OnCaptureProcessedData(&frame);
    EXPECT_EQ(0u, frame.GetExtraSize());
    EXPECT_EQ(Lines({"remote peer abc 16000/2", "remote peer nil 16000/2"}),
              *delegate->_seen);
  }
}

std::shared_ptr<mavel::video::NativePixelFrame> ByteFrame(int width) {
  mavel::video::NativePixelFrameCreateParams params;
  params.buffer_type = mavel::video::kBufferTypeByteBuffer;
  params.pixel_format = mavel::video::kPixelFormatI420;
  params.width = width;
  params.height = 2;
  // The frame copies its bytes.
  std::vector<uint8_t> bytes(static_cast<size_t>(width) * 3, 0);
  params.data = bytes.data();
  params.data_length = static_cast<uint32_t>(bytes.size());
  auto frame = mavel::video::CreateNativePixelFrame(params);
  EXPECT_TRUE(frame);
  return frame;
}

TEST(VexaPipelineClientTest, RenderDelegatesAreFoundByUserAndEngineStream) {
  @autoreleasepool {
    TestVideoDelegate* delegate =
        [[[TestVideoDelegate alloc] init] autorelease];
    VexaPipelineClient client;
    client.SetVideoRenderDelegate(
        ::vexa::ChannelId("u", ::vexa::kStreamTypeBigVideo), delegate);
    client.SetVideoRenderDelegate(
        ::vexa::ChannelId("u", ::vexa::kStreamTypeSubVideo), delegate);
    client.OnRenderVideoFrame("u", internal::kVexaVideoStreamTypeBig,
                              ByteFrame(4));
    client.OnRenderVideoFrame("u", internal::kVexaVideoStreamTypeSub,
                              ByteFrame(6));
    client.OnRenderVideoFrame("u", internal::kVexaVideoStreamTypeSmall,
                              ByteFrame(8));
    client.OnRenderVideoFrame("other", internal::kVexaVideoStreamTypeBig,
                              ByteFrame(8));
    client.SetVideoRenderDelegate(
        ::vexa::ChannelId("u", ::vexa::kStreamTypeBigVideo), nil);
    client.OnRenderVideoFrame("u", internal::kVexaVideoStreamTypeBig,
                              ByteFrame(4));
    EXPECT_EQ(Lines({"u/0/4", "u/2/6"}), *delegate->_seen);
  }
}

TEST(VexaPipelineClientTest, PreprocessingReusesItsTwoFrameObjects) {
  @autoreleasepool {
    TestVideoDelegate* delegate =
        [[[TestVideoDelegate alloc] init] autorelease];
    VexaPipelineClient client;
    EXPECT_FALSE(client.OnPreprocessVideoFrame(
        internal::kVexaVideoStreamTypeBig, ByteFrame(4), ByteFrame(4)));
    client.SetVideoPreprocessDelegate(delegate);
    for (int i = 0; i < 2; ++i) {
      auto destination = ByteFrame(4);
      EXPECT_EQ(destination,
                client.OnPreprocessVideoFrame(internal::kVexaVideoStreamTypeBig,
                                              ByteFrame(4), destination));
    }
    ASSERT_EQ(4u, delegate->_objects->size());
    EXPECT_NE((*delegate->_objects)[0], (*delegate->_objects)[1]);
    EXPECT_EQ((*delegate->_objects)[0], (*delegate->_objects)[2]);
    EXPECT_EQ((*delegate->_objects)[1], (*delegate->_objects)[3]);
  }
}

TEST(VexaPipelineClientTest, LegacySpeedTestBlockMayStopTheTest) {
  auto client = std::make_shared<VexaPipelineClient>();
  __block int calls = 0;
  __block NSInteger last_finished = -1;
  VexaPipelineClient* raw = client.get();
  client->SetLegacySpeedTestCallback(
      ^(VexaSpeedTestResult* result, NSInteger finished, NSInteger total) {
        ++calls;
        last_finished = finished;
        // What stopSpeedTest does.
        raw->SetLegacySpeedTestCallback(nil);
      });
  vexa::SpeedInfo info;
  info.ip = "10.1.1.1";
  std::promise<void> done;
  std::future<void> returned = done.get_future();
  std::thread delivery([&] {
    client->OnSpeedTest(info, 1, 3);
    client->OnSpeedTest(info, 2, 3);
    done.set_value();
  });
  if (returned.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
    ADD_FAILURE() << "the delivery waits for its own block";
    delivery.detach();
    return;
  }
  delivery.join();
  EXPECT_EQ(1, calls);
  EXPECT_EQ(1, last_finished);
}

}  // namespace
