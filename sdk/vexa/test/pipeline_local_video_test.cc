/*
 * Calls local video operations on a pipeline from the test thread and checks what they leave
 * behind: log lines, points and reports filed at the engine, and the calls recorded by the
 * producers. The pipeline does its work on its own runner, so Sync() has to come between an
 * operation and its checks. The recorded calls and engine points build up over a test, so cases
 * clear them or compare with a count taken before. The unlimited GOP test needs no pipeline: it
 * drives a LocalVideoManager directly.
 */
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/thread_manager.h"
#include "sdk/vexa/media/local_video_manager.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/pipeline_local_video.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "shims/dispatch/dispatch.h"
#include "testing/scoped_log_recorder.h"
#include "testing/test_simple_task_runner.h"
#include "testing/video_producer/recording_video_producer.h"

namespace mavel {
namespace vexa {
namespace pipeline_local_video_test {
namespace {

using video::RecordingVideoProducer;
using Recorder = scoped_refptr<RecordingVideoProducer>;

constexpr auto kBig = internal::kVexaVideoStreamTypeBig;
constexpr auto kSmall = internal::kVexaVideoStreamTypeSmall;
constexpr auto kSub = internal::kVexaVideoStreamTypeSub;
// Used as the type the tested operations turn down: SetGSensor logs it as illegal, and
// ApplyUnlimitedGop leaves the big producer without the setting.
constexpr auto kCustom = internal::kVexaVideoStreamTypeCustom;

// A pipeline on its own runner with a channel-making engine and recording
// producers (the big stream's first, the sub stream's second).
class PipelineLocalVideoTest : public PipelineVideoTest {
 protected:
  PipelineLocalVideoTest() : PipelineVideoTest("pipeline_local_video") {}

  // Picks the codes of the 40001 points, oldest first. The engine keeps its points for the whole
  // test, so a caller compares the size before and after an operation.
  std::vector<int64_t> ApiIds() {
    std::vector<int64_t> ids;
    for (const ::vexa::KeyPathPoint& p : engine_->points()) {
      if (p.event == 40001)
        ids.push_back(p.code);
    }
    return ids;
  }
};

// The cases share one pipeline and run in table order, so state carries over: "stop preview"
// expects a StopCapture because "preview" started the camera just before.
TEST_F(PipelineLocalVideoTest,
       OperationsWriteTheirLinesIdsAndReachTheirProducer) {
  struct Case {
    const char* name;
    std::function<void(Pipeline&)> op;
    const char* line;  // empty: none
    int64_t api_id;    // 0: none
    // Index of the recording producer to look at. An operation on the small stream is looked for
    // at 0, since the big stream's producer serves both.
    size_t producer;
    const char* call;  // on that producer, empty for none
  };
  // Only the frame rate is set. The source:Camera in the expected line and the source=1 in the
  // expected call come from the default source.
  video::VideoCaptureParams capture;
  capture.framerate = 20;
  const Case kCases[] = {
      {"preview", [](Pipeline& p) { p.StartLocalPreview(true, nullptr); },
       "vexa_api: StartLocalPreview [front_camera:True|view:0x00000000]", 300,
       0, "StartCapture source=1"},
      {"stop preview", [](Pipeline& p) { p.StopLocalPreview(); },
       "vexa_api: StopLocalPreview", 303, 0, "StopCapture"},
      {"capture params",
       [capture](Pipeline& p) { p.SetCaptureParams(kSub, capture); },
       "vexa_api: SetCaptureParams [stream_type:SubStream|framerate:20|"
       "source:Camera]",
       304, 1, "SetCaptureParams source=1 fps=20"},
      {"mute", [](Pipeline& p) { p.MuteLocalVideo(kBig, true); },
       "vexa_api: MuteLocalVideo [stream_type:BigStream|mute:True]", 308, 0,
       ""},
      {"gsensor",
       [](Pipeline& p) {
         // The expected line stops at "mode:", so the log text of the mode is left open, while
         // mode=2 is checked in the producer's call.
         p.SetGSensor(kSmall, video::kGSensorModeUIFixLayout);
       },
       "vexa_api: SetGSensor [stream_type:SmallStream|mode:", 318, 0,
       "SetGSensorMode mode=2"},
      {"custom capture",
       [](Pipeline& p) { p.EnableCustomVideoCapture(kSub, true); },
       "vexa_api: EnableCustomVideoCapture [stream_type:SubStream|enable:True]",
       1000, 1, "StartCapture source=4"},
      {"custom preprocess",
       [](Pipeline& p) {
         p.EnableVideoCustomPreprocess(true, kBig, video::kPixelFormatI420,
                                       video::kBufferTypeByteBuffer);
       },
       "vexa_api: EnableVideoCustomPreprocess [enabled:True|stream_type:"
       "BigStream|",
       1008, 0, "EnableCustomPreprocess enable=1"},
      {"custom render",
       [](Pipeline& p) {
         p.EnableVideoCustomRender(true, "", kSub, video::kPixelFormatI420,
                                   video::kBufferTypeByteBuffer);
       },
       "vexa_api: EnableVideoCustomRender [enabled:True|user_id:|stream:"
       "SubStream|",
       1010, 1, "EnableCustomRender enable=1"},
      {"mirror", [](Pipeline& p) { p.SetVideoEncoderMirror(kBig, true); },
       "vexa_api: SetEncodeMirror [stream_type:BigStream|mirror:True]", 0, 0,
       "SetEncodeMirrorMode mirror=1"},
      {"rotation",
       [](Pipeline& p) {
         p.SetVideoEncoderRotation(kSub, video::kVideoRotation90);
       },
       "vexa_api: SetEncodeRotation [stream_type:SubStream|rotation:90]", 0, 1,
       "SetEncodeRotation rotation=90"},
      {"watermark",
       [](Pipeline& p) { p.SetWatermark(kBig, nullptr, 0.1, 0.1, 0.2, true); },
       "vexa_api: SetWatermark [stream_type:BigStream|", 0, 0,
       "SetWatermark visible=1"},
      {"beauty",
       [](Pipeline& p) {
         // The query hands the interface back through an untyped pointer, so the cast has to name
         // BeautyInterface exactly. The level then shows up at the big stream's producer, and no
         // API id is filed.
         void* part = nullptr;
         p.QueryBeautyInterface(&part);
         static_cast<BeautyInterface*>(part)->SetBeautyLevel(4.5f);
       },
       "", 0, 0, "SetBeautyLevel level=4.500000"},
      {"home orientation",
       [](Pipeline& p) {
         p.SetHomeOrientation(static_cast<video::Orientation>(1));
       },
       "", 0, 0, "SetHomeOrientation orientation=1"},
      {"illegal type",
       [](Pipeline& p) { p.SetGSensor(kCustom, video::kGSensorModeDisable); },
       "stream_type = 3 is illegal value", 318, 0, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ScopedLogRecorder log;
    // Drops calls left by earlier cases, so that a match below can only come from this case's
    // operation.
    producer(c.producer)->ClearCalls();
    const size_t ids_before = ApiIds().size();
    c.op(*pipeline_);
    Sync();
    // An empty line skips this check; it does not assert that nothing was logged.
    if (*c.line) {
      EXPECT_TRUE(log.Has(c.line)) << log.Text();
    }
    std::vector<int64_t> ids = ApiIds();
    if (c.api_id) {
      // Exactly one id may be added: with n ids before, MuteLocalVideo must leave n + 1 with 308
      // last. The assertion ends the test on a mismatch, so back() is not reached on an empty
      // list.
      ASSERT_EQ(ids_before + 1, ids.size());
      EXPECT_EQ(c.api_id, ids.back());
    } else {
      EXPECT_EQ(ids_before, ids.size());
    }
    if (*c.call) {
      EXPECT_FALSE(producer(c.producer)->CallsNamed(c.call).empty()) << c.call;
    } else if (std::string(c.name) == "illegal type") {
      // A rejected type must leave the producer untouched, although its id 318 is still filed. The
      // mute case also has an empty call, but what its producer receives is left open.
      EXPECT_TRUE(producer(c.producer)->calls().empty());
    }
  }
}

TEST_F(PipelineLocalVideoTest, WorkHopsToTheRunnerOrRunsThereAtOnce) {
  // From the test thread the work is posted; on the runner it runs before
  // the operation returns.
  pipeline_->StartLocalPreview(false, nullptr);
  Sync();
  EXPECT_EQ(1u, producer(0)->CallsNamed("StartCapture").size());
  bool seen_at_return = false;
  // The task holds raw pointers to the pipeline and to a local flag. The Sync() that follows keeps
  // both alive until the task has run.
  runner_.task_runner()->PostTask(
      FROM_HERE,
      mav_base::BindOnce(
          [](Pipeline* p, Recorder big, bool* seen) {
            // Already on the runner, so the producer must have recorded the mirror call by the
            // time this returns. Posted work would run only after this task and leave the flag
            // false.
            p->SetVideoEncoderMirror(kBig, true);
            *seen = !big->CallsNamed("SetEncodeMirrorMode mirror=1").empty();
          },
          pipeline_.get(), producer(0), &seen_at_return));
  Sync();
  EXPECT_TRUE(seen_at_return);
  // The preview leaves a screen share alone.
  pipeline_->StopLocalPreview();
  video::VideoCaptureParams screen;
  screen.source = video::kVideoSourceTypeScreenShare;
  pipeline_->StartScreenCapture(kBig, screen);
  // Created after the share was requested and before the second preview, so the recorder is in
  // place for the line which that preview writes.
  mav_testing::ScopedLogRecorder log;
  pipeline_->StartLocalPreview(true, nullptr);
  Sync();
  EXPECT_TRUE(log.Has("Already start capture, type:2"));
  // Pausing a camera does nothing; pausing a screen share pauses it.
  pipeline_->PauseScreenCapture(kBig);
  Sync();
  EXPECT_EQ(1u, producer(0)->CallsNamed("PauseCapture").size());
}

TEST_F(PipelineLocalVideoTest, EncoderParamsRaiseTheirEventsAndReachTheStream) {
  struct Case {
    internal::VexaVideoStreamType type;
    // A size that is not set is still reported, as 0: the small stream's case gives no width and
    // expects 0 for both sides.
    mav_base::Optional<uint32_t> width;
    bool strategy;
    ::vexa::StreamType room_type;
    uint32_t event_width;
    uint32_t event_height;
  } const kCases[] = {
      {kBig, 480, false, ::vexa::kStreamTypeBigVideo, 480, 0},
      {kSmall, mav_base::nullopt, true, ::vexa::kStreamTypeSmallVideo, 0, 0},
  };
  for (const Case& c : kCases) {
    internal::VexaVideoEncParams params;
    params.video_width = c.width;
    params.video_bitrate = 300;
    if (c.strategy)
      params.strategy = video::kEncoderStrategyForceSoftware;
    producer(0)->ClearCalls();
    pipeline_->SetVideoEncoderParam(c.type, params);
    Sync();
    // Comparing the whole list proves that the bitrate was reported once for this stream. The two
    // cases use different room types, so the first case's 300 does not appear in the second's
    // list.
    EXPECT_EQ(std::vector<uint32_t>{300},
              engine_->EventValues(4009, c.room_type));
    bool seen_size = false;
    for (const ::vexa::EventReport& r : engine_->reports()) {
      if (r.event_id == 4007 && r.value == static_cast<int32_t>(c.room_type)) {
        // 99 stands in for a missing parameter and equals no expected value, so an unset height
        // has to be reported as a real 0 and not left out.
        EXPECT_EQ(c.event_width, r.param1.value_or(99));
        EXPECT_EQ(c.event_height, r.param2.value_or(99));
        seen_size = true;
      }
    }
    // Without this flag the loop would pass when no 4007 report for the stream exists.
    EXPECT_TRUE(seen_size);
    EXPECT_EQ(c.strategy,
              !producer(0)->CallsNamed("SetEncoderStrategy").empty());
  }
}

// The cases show bit 1 picking the big stream, 2 the small and 4 the sub stream. Mask 4 asks for
// the sub stream but not the big one, and even mask 7 asks nothing for the custom type.
TEST(PipelineUnlimitedGopTest, MaskBitsPickTheStreams) {
  struct Case {
    int mask;
    internal::VexaVideoStreamType type;
    size_t producer;  // 0 big, 1 sub
    bool asked;
  } const kCases[] = {
      {4, kSub, 1, true},   {4, kBig, 0, false},    {1, kBig, 0, true},
      {2, kSmall, 0, true}, {7, kCustom, 0, false},
  };
  for (const Case& c : kCases) {
    std::vector<Recorder> made;
    // Has to be installed before CreateVideoProducer(), because the hook collects the producers as
    // they are made, big first and sub second.
    RecordingVideoProducer::Install(
        [&made](Recorder producer) { made.push_back(producer); });
    // Declared before the manager, so it is destroyed after the manager that holds a weak pointer
    // to it.
    ChannelEngine engine;
    auto manager = mav_base::MakeRefCounted<LocalVideoManager>(
        std::make_shared<PipelineClientWrapper>(),
        mav_base::MakeRefCounted<ImmediateDispatcher>(), nullptr, nullptr,
        mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>());
    manager->SetNetworkEngine(engine.GetWeakPtr());
    manager->CreateVideoProducer(false);
    ApplyUnlimitedGop(manager.get(), c.mask, c.type);
    // Encode parameters may be sent more than once, so the last call decides. The space before
    // ref=3 keeps a longer key that ends in "ref" from matching.
    const auto sent = made.at(c.producer)->CallsNamed("SetEncodeParams");
    const bool asked =
        !sent.empty() && sent.back().find(" ref=3") != std::string::npos;
    EXPECT_EQ(c.asked, asked) << c.mask << " " << c.type;
    // The hook refers to this round's vector, so it must be removed before the vector goes out of
    // scope.
    RecordingVideoProducer::Uninstall();
  }
}

// The experimental API's encoder text and regions of interest reach the
// producer of the stream they name.
TEST_F(PipelineLocalVideoTest, ExperimentalEncoderTextAndRoiReachTheProducer) {
  struct Case {
    const char* json;
    size_t producer;
    const char* call;
  };
  // The encoder text names no stream and must reach both producers, which takes two cases since
  // each looks at one. The region update names stream 0 and passes both its regions on, hence
  // count=2; without parameters it turns region encoding off.
  const Case kCases[] = {
      {R"({"api":"setMediaCodecConfig","params":{"encProperties":{"a":1}}})", 0,
       "SetHWEncoderDeviceRelatedParams"},
      {R"({"api":"setMediaCodecConfig","params":{"encProperties":{"a":1}}})", 1,
       "SetHWEncoderDeviceRelatedParams"},
      {R"({"api":"updateROIConfig","params":{"stream":0,"roiConfigArray":[
          {"x":0,"y":0,"width":16,"height":16,"level":1},
          {"x":16,"y":0,"width":16,"height":16,"level":2}]}})",
       0, "UpdateRoiConfig count=2"},
      {R"({"api":"updateROIConfig","params":{}})", 0,
       "EnableRoiEncoding enable=0"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.call);
    // The first case already sends the encoder text to the sub stream's producer, so without
    // clearing, the second case could pass on that old call.
    producer(c.producer)->ClearCalls();
    pipeline_->CallExperimentalAPI(c.json);
    Sync();
    EXPECT_FALSE(producer(c.producer)->CallsNamed(c.call).empty())
        << ::testing::PrintToString(producer(c.producer)->calls());
  }
}

}  // namespace
}  // namespace pipeline_local_video_test
}  // namespace vexa
}  // namespace mavel
