#import "sdk/vexa/objc/vexa_cloud.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/log/log_setting.h"
#import "sdk/vexa/objc/test/vexa_cloud_test_support.h"
#import "sdk/vexa/objc/vexa_cloud_def_convert.h"
#import "sdk/vexa/objc/vexa_cloud_deprecated.h"
#include "testing/scoped_log_recorder.h"

// Counts the log lines it hears.
@interface VexaTestLogDelegate : NSObject {
 @public
  std::atomic<int> _lines;
  std::atomic<NSInteger> _lastLevel;
}
- (void)onLog:(NSString*)log
       LogLevel:(NSInteger)level
    WhichModule:(NSString*)module;
@end

@implementation VexaTestLogDelegate
- (void)onLog:(NSString*)log
       LogLevel:(NSInteger)level
    WhichModule:(NSString*)module {
  if ([module isEqualToString:@"VexaCloud"] && [log hasPrefix:@"hello"]) {
    ++_lines;
    _lastLevel = level;
  }
}
@end

namespace {

using mavel::LogSetting;

class VexaCloudTest : public vexa_objc_test::FakeRoomTest {
 protected:
  void TearDown() override {
    [VexaCloud destroySharedIntance];
    FakeRoomTest::TearDown();
  }
};

TEST_F(VexaCloudTest, SharedInstanceIsNeverHandedOutWhileItIsDestroyed) {
  // One thread takes the main cloud and uses it while another drops it:
  // every cloud handed out stays alive for its caller.
  std::atomic<bool> stop{false};
  std::thread destroyer([&stop] {
    while (!stop.load())
      [VexaCloud destroySharedIntance];
  });
  std::thread user([] {
    for (int i = 0; i < 300; ++i) {
      @autoreleasepool {
        VexaCloud* cloud = [VexaCloud sharedInstance];
        for (int j = 0; j < 1000; ++j) {
          EXPECT_EQ(nil, cloud.mainCloud);
          EXPECT_NE(nullptr, cloud.pipeline);
        }
      }
    }
  });
  user.join();
  stop = true;
  destroyer.join();
  zy_shim::DispatchMainQueueDrain();
}

TEST_F(VexaCloudTest, RacingCallersShareOneMainCloudAndPipeline) {
  VexaCloud* seen[2] = {nil, nil};
  std::thread a([&seen] {
    @autoreleasepool {
      seen[0] = [[VexaCloud sharedInstance] retain];
    }
  });
  std::thread b([&seen] {
    @autoreleasepool {
      seen[1] = [[VexaCloud sharedInstance] retain];
    }
  });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]);
  mavel::vexa::PipelineInterface* first = seen[0].pipeline;
  EXPECT_EQ(mavel::vexa::Pipeline::GetSingleton().get(), first);
  [seen[0] release];
  [seen[1] release];
  @autoreleasepool {
    // After a destroy the next main cloud is a new one, still on the main
    // room's pipeline.
    VexaCloud* before = [VexaCloud sharedInstance];
    [VexaCloud destroySharedIntance];
    VexaCloud* after = [VexaCloud sharedInstance];
    EXPECT_EQ(mavel::vexa::Pipeline::GetSingleton().get(), after.pipeline);
    EXPECT_NE(before, after);
  }
}

TEST_F(VexaCloudTest, SubCloudsOwnPipelinesAndMakeNoSubClouds) {
  VexaCloud* first = nil;
  @autoreleasepool {
    VexaCloud* main = [VexaCloud sharedInstance];
    first = [main createSubCloud];
    VexaCloud* second = [main createSubCloud];
    ASSERT_NE(nil, first);
    ASSERT_NE(nil, second);
    EXPECT_EQ(2u, main.vexaSubClouds.count);
    EXPECT_EQ(main, first.mainCloud);
    EXPECT_NE(first.pipeline, second.pipeline);
    EXPECT_NE(main.pipeline, first.pipeline);
    EXPECT_NE(main.pipeline, second.pipeline);

    mav_testing::ScopedLogRecorder log;
    EXPECT_EQ(nil, [first createSubCloud]);
    EXPECT_EQ(1, log.Count("Sub cloud cannot be created from sub cloud."));
    EXPECT_EQ(2u, main.vexaSubClouds.count);

    // A sub cloud removes itself from its main cloud's list.
    [first retain];
    [first destroySubCloud:first];
    EXPECT_EQ(1u, main.vexaSubClouds.count);
    EXPECT_FALSE([main.vexaSubClouds containsObject:first]);
    [first destroySubCloud:first];  // Not in the list: nothing.
    EXPECT_EQ(1u, main.vexaSubClouds.count);
    [main destroySubCloud:second];
    EXPECT_EQ(0u, main.vexaSubClouds.count);

    // A sub cloud the app keeps sees its main cloud go.
    [VexaCloud destroySharedIntance];
  }
  EXPECT_EQ(nil, first.mainCloud);
  [first release];
  zy_shim::DispatchMainQueueDrain();
}

TEST_F(VexaCloudTest, PlainInitOwnsAPipelineAndMaySubClouds) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    EXPECT_NE(mavel::vexa::Pipeline::GetSingleton().get(), cloud.pipeline);
    EXPECT_EQ(nil, cloud.mainCloud);
    VexaCloud* sub = [cloud createSubCloud];
    EXPECT_EQ(cloud, sub.mainCloud);
  }
}

TEST_F(VexaCloudTest, LogDelegateHearsLinesOnlyWhenItAnswers) {
  const auto& deliver = LogSetting::BaseLogCallbackForTesting();
  @autoreleasepool {
    // An object without the selector hears nothing and nothing fails.
    NSObject* mute = [[[NSObject alloc] init] autorelease];
    [VexaCloud setLogDelegate:mute];
    deliver.Run("hello 1", mav_logging::LOG_WARNING);

    VexaTestLogDelegate* listener =
        [[[VexaTestLogDelegate alloc] init] autorelease];
    [VexaCloud setLogDelegate:listener];
    deliver.Run("hello 2", mav_logging::LOG_WARNING);
    std::thread([&deliver] {
      deliver.Run("hello 3", mav_logging::LOG_ERROR);
    }).join();
    EXPECT_EQ(2, listener->_lines.load());
    EXPECT_EQ(mavel::ConvertLogLevel(LogSetting::kLogLevelError),
              listener->_lastLevel.load());

    [VexaCloud setLogDelegate:nil];
    deliver.Run("hello 4", mav_logging::LOG_WARNING);
    EXPECT_EQ(2, listener->_lines.load());
  }
  LogSetting::SetLogCallback(LogSetting::LogCallback());
}

TEST_F(VexaCloudTest, ApiLogWritesTheAppsText) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    mav_testing::ScopedLogRecorder log;
    [cloud apiLog:@"tick"];
    [cloud apiLog:nil];
    EXPECT_EQ(1, log.Count("vexa_api tick"));
    EXPECT_EQ(2, log.Count("vexa_api ")) << log.Text();
  }
}

TEST_F(VexaCloudTest, ExperimentalApiWithoutAnAnswerGivesNil) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    EXPECT_EQ(nil, [cloud callExperimentalAPI:@"{\"api\":\"unknownCommand\"}"]);
    EXPECT_EQ(nil, [cloud callExperimentalAPI:nil]);
  }
}

TEST_F(VexaCloudTest, MessagesWithoutDataAreRefusedUnlessTheCountDecides) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    NSData* empty = [NSData data];
    // A positive count needs data; zero reaches the pipeline, which sends
    // nothing and says yes.
    EXPECT_FALSE([cloud sendSEIMsg:nil repeatCount:1]);
    EXPECT_FALSE([cloud sendSEIMsg:empty repeatCount:1]);
    EXPECT_TRUE([cloud sendSEIMsg:nil repeatCount:0]);
    EXPECT_FALSE([cloud sendCustomCmdMsg:1 data:nil reliable:YES ordered:YES]);
    EXPECT_FALSE([cloud sendCustomCmdMsg:1
                                    data:empty
                                reliable:YES
                                 ordered:YES]);
    Flush(cloud.pipeline);
  }
}

TEST_F(VexaCloudTest, RoomCallsReachThePipeline) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    VexaParams* params = [[[VexaParams alloc] init] autorelease];
    params.sdkAppId = 7;
    params.userId = @"alice";
    params.roomId = 12;
    params.bussInfo = @"biz";
    mav_testing::ScopedLogRecorder log;
    [cloud enterRoom:params appScene:2];
    [cloud startPublishCDNStream:nil];
    [cloud setMixTranscodingConfig:nil];
    [cloud startPublishMediaStream:nil encoderParam:nil mixingConfig:nil];
    EXPECT_EQ(0, [cloud startSpeedTest:nil]);
    EXPECT_EQ(1, log.Count("vexa_api: EnterRoom [sdkAppId:7|user_id:alice|"
                           "room_id:12|"))
        << log.Text();
    EXPECT_EQ(1, log.Count("business_info:biz|scene:"));
    EXPECT_EQ(1, log.Count("StartPublishCDNStream [appid:0|bizid:0|url:|"));
    EXPECT_EQ(1, log.Count("SetMixTranscodingConfig [config:nullptr]"));
    EXPECT_EQ(1, log.Count("StreamEncoderParam:null|StreamMixingConfig:null"));
    Flush(cloud.pipeline);
  }
}

// One call and the pipeline's lines it must and must not give.
struct CallCase {
  const char* name;
  void (^call)(VexaCloud* cloud);
  std::vector<std::string> lines;
  std::vector<std::string> absent;
};

void RunCases(VexaCloud* cloud, const std::vector<CallCase>& cases) {
  for (const CallCase& c : cases) {
    mav_testing::ScopedLogRecorder log;
    c.call(cloud);
    for (const std::string& line : c.lines)
      EXPECT_EQ(1, log.Count(line)) << c.name << ": " << line << "\n"
                                    << log.Text();
    for (const std::string& line : c.absent)
      EXPECT_EQ(0, log.Count(line)) << c.name << ": " << line;
  }
}

VexaVideoEncParam* EncParam() {
  return [[[VexaVideoEncParam alloc] init] autorelease];
}

TEST_F(VexaCloudTest, MediaOperationsFollowTheNilAndStreamRules) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    // In this order: the screen-share cases see the earlier shares.
    const std::vector<CallCase> cases = {
        {"nil encoder parameters", ^(VexaCloud* c){
             [c setVideoEncodeParams:nil forStream:0];
    [c setVideoEncoderParam:nil];
    [c setSubStreamEncoderParam:nil];
  }
  , {}, {
    "SetVideoEncodeParams"
  }
}
, {"nil QoS parameters are zeros", ^(VexaCloud* c){
       [c setNetworkQosParam:nil];
}
, {
  "SetQosConfigParams [preference:|controlMode:kClient]"
}
}
, {"stop before any share", ^(VexaCloud* c){
       EXPECT_EQ(0, [c stopScreenCapture]);
}
, {
  "StopScreenCapture [stream_type:BigStream]"
}
}
, {"watermark on the sub stream", ^(VexaCloud* c){
       [c setWatermark:nullptr streamType:2 rect:CGRect()];
}
, {
  "SetWatermark [stream_type:SubStream|"
}
}
, {"watermark of an unknown stream type on the big stream", ^(VexaCloud* c){
       [c setWatermark:nullptr streamType:7 rect:CGRect()];
}
, {
  "SetWatermark [stream_type:BigStream|"
}
}
, {"local render delegate nil disables both streams", ^(VexaCloud* c){
       EXPECT_EQ(0,
                 [c setLocalVideoRenderDelegate:nil
                                    pixelFormat:0
                                     bufferType:0]);
}
, {
  "EnableVideoCustomRender [enabled:False|user_id:|stream:BigStream|",
      "EnableVideoCustomRender [enabled:False|user_id:|stream:SubStream|"
}
}
, {"small stream off keeps its encoder parameters", ^(VexaCloud* c){
       EXPECT_EQ(0, [c enableEncSmallVideoStream:NO withQuality:EncParam()]);
}
, {"EnableSmallStream [enabled:False]"}, {
  "SetVideoEncodeParams"
}
}
, {"small stream on sets them", ^(VexaCloud* c){
       [c enableEncSmallVideoStream:YES withQuality:EncParam()];
}
, {
  "EnableSmallStream [enabled:True]",
      "SetVideoEncodeParams [stream_type:SmallStream|"
}
}
, {"in-app share on the big stream, then the sub stream's parameters",
   ^(VexaCloud* c){
       [c startScreenCaptureInApp:0 encParam:nil];
[c setSubStreamEncoderParam:EncParam()];
}
, {
  "StartScreenCapture [stream_type:BigStream|source:kiOSAppScreenShare]",
      "SetVideoEncodeParams [stream_type:SubStream|"
}
}
, {"whole-screen share on the big stream, then its parameters", ^(VexaCloud* c){
       [c startScreenCaptureByReplaykit:0 encParam:nil appGroup:@"g"];
[c setSubStreamEncoderParam:EncParam()];
}
, {
  "StartScreenCapture [stream_type:BigStream|source:ScreenShare]",
      "SetVideoEncodeParams [stream_type:BigStream|"
}
}
, {"snapshot without a block", ^(VexaCloud* c){
       [c snapshotVideo:@"u" type:0 sourceType:0 completionBlock:nil];
}
, {}, {
  "Snapshot"
}
}
, {"nil parallel parameters", ^(VexaCloud* c){
       [c setRemoteAudioParallelParams:nil];
}
, {
  "SetRemoteAudioSelectorParams [max_count:0|"
}
}
, {"nil volume evaluation parameters", ^(VexaCloud* c){
       [c enableAudioVolumeEvaluation:YES withParams:nil];
}
, {
  "EnableAudioVolumeEvaluation [enable:1|interval(ms):0|"
  "enable_vad:False|enable_spectrum:False]"
}
}
, {"nil render parameters", ^(VexaCloud* c){
       [c setRemoteRenderParams:@"u" streamType:2 params:nil];
}
, {"SetRemoteRenderParams [user_id:u|stream_type:SubStream]"}, {
  "render_mode"
}
}
,
}
;
RunCases(cloud, cases);

// A custom rendering frame without channels is left alone.
uint8_t bytes[4] = {1, 2, 3, 4};
VexaAudioFrame* frame = [[[VexaAudioFrame alloc] init] autorelease];
frame.data = [NSData dataWithBytesNoCopy:bytes length:4 freeWhenDone:NO];
frame.sampleRate = 48000;
frame.channels = 0;
[cloud getCustomAudioRenderingFrame:frame];
EXPECT_EQ(1, bytes[0]);
// With channels the pipeline fills it; nothing to mix here: silence,
// never the engine frame's unwritten bytes.
frame.channels = 1;
[cloud getCustomAudioRenderingFrame:frame];
EXPECT_EQ(0, bytes[0] | bytes[1] | bytes[2] | bytes[3]);
Flush(cloud.pipeline);
}
}

TEST_F(VexaCloudTest, OlderSelectorsMapOntoCurrentOperations) {
  @autoreleasepool {
    VexaCloud* cloud = [[[VexaCloud alloc] init] autorelease];
    const BOOL front = [cloud.deviceManager isFrontCamera];
    const std::vector<CallCase> cases = {{"mic volume", ^(VexaCloud* c){
                                              [c setMicVolumeOnMixing:30];
  }
  , {
    "aem_api: SetVoiceCaptureVolume [volume:30]"
  }
}
, {"background music on the legacy id", ^(VexaCloud* c){
       [c playBGM:@"a.mp3"
              withBeginNotify:nil
           withProgressNotify:nil
            andCompleteNotify:nil];
}
, {
  "StartPlayMusic [id:4294967296|path:a.mp3|"
}
}
, {"switching the camera picks the other one", ^(VexaCloud* c){
       [c switchCamera];
}
, {
  front ? "SwitchCamera [front_camera:False]"
        : "SwitchCamera [front_camera:True]"
}
}
, {"zoom", ^(VexaCloud* c){
       [c setZoom:2.5];
}
, {
  "dm_api: SetCameraZoomRatio [zoom_ratio:2.5]"
}
}
, {"torch", ^(VexaCloud* c){
       [c enbaleTorch:YES];
}
, {
  "dm_api: EnableCameraTorch [enabled:True]"
}
}
, {"remote fill mode alone", ^(VexaCloud* c){
       [c setRemoteViewFillMode:@"u" mode:1];
}
,
    {"SetRemoteRenderParams [user_id:u|stream_type:BigStream]"
     "RenderParams: render_mode=Fit"},
{
  "rotation=", "mirror_mode="
}
}
, {"sub stream view stops", ^(VexaCloud* c){
       [c stopRemoteSubStreamView:@"u"];
}
, {
  "StopRemoteView [user_id:u|stream_type:SubStream|remove_view:True]"
}
}
, {"local mirror alone", ^(VexaCloud* c){
       [c setLocalViewMirror:1];
}
, {
  "SetLocalRenderParams [stream_type:BigStream|mirror_mode:Enable]"
}
}
, {"mute on the big stream", ^(VexaCloud* c){
       [c muteLocalVideo:YES];
}
, {
  "MuteLocalVideo [stream_type:BigStream|mute:True]"
}
}
, {"volume evaluation with interval 0 still enables", ^(VexaCloud* c){
       [c enableAudioVolumeEvaluation:0];
}
, {
  "EnableAudioVolumeEvaluation [enable:1|interval(ms):0|"
  "enable_vad:False|"
}
}
, {"snapshot of the view", ^(VexaCloud* c){
       [c snapshotVideo:@"u"
                      type:0
           completionBlock:^(VexaImageRef){
           }];
}
, {
  "Snapshot [user_id:u|stream_type:BigStream|source_type:View]"
}
}
, {"speed test with a block keeps the old answer form", ^(VexaCloud* c){
       [c startSpeedTest:5
                  userId:@"bob"
                 userSig:@"sig"
              completion:^(VexaSpeedTestResult*, NSInteger, NSInteger){
              }];
}
, {
  "StartSpeedTest [sdkAppId:5|userId:bob|"
}
}
, {"the shape settings do nothing", ^(VexaCloud* c){
       [c setEyeScaleLevel:3];
[c setFaceVLevel:3];
[c selectMotionTmpl:nil];
}
, {}, {
  "_api"
}
}
,
}
;
RunCases(cloud, cases);
[cloud stopSpeedTest];
Flush(cloud.pipeline);
}
}

}  // namespace
