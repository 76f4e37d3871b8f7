/*
 * Drives a LocalVideoStream through capture, publishing, muting, encoder settings and frame
 * delivery, with recording producers and a ChannelEngine double around it. The fixture's install
 * hook collects the producers in made_ in order of creation, so a test can read the calls a
 * producer got, while the engine's channels show what the stream passed on. Where a test plays the
 * producer, it calls the stream's On... methods itself and names the producer it speaks for.
 * Camera interruptions take effect through the task runner, so it has to run before their result
 * is read. The server's HEVC answer is kept in global storage and outlives a stream, so the
 * fixture clears it around each test.
 */
#include "sdk/vexa/media/local_video_stream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "mavel_base/core/persist_storage.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "shims/uikit/ui_image.h"
#include "testing/scoped_log_recorder.h"
#include "testing/test_simple_task_runner.h"
#include "testing/video_producer/recording_video_producer.h"
#include "video/mac/Utils/objc_wrapper.h"

namespace mavel {
namespace vexa {
namespace {

using video::RecordingVideoProducer;
using Recorder = scoped_refptr<RecordingVideoProducer>;

constexpr auto kBig = internal::kVexaVideoStreamTypeBig;

// Every producer of these tests is a recording one.
Recorder Rec(const LocalVideoStream::Producer& producer) {
  // The cast is unchecked and holds only because the recording hook is installed before a stream
  // makes its producers. A null producer gives a null Recorder, which the tests read as false.
  return Recorder(static_cast<RecordingVideoProducer*>(producer.get()));
}
constexpr auto kSub = internal::kVexaVideoStreamTypeSub;

class LocalVideoStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A stored answer would change the HEVC state a new stream starts with, so a value left by an
    // earlier run must go first.
    PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
        ->Clear(kHevcByServerStorageKey);
    RecordingVideoProducer::Install(
        [this](Recorder producer) { made_.push_back(producer); });
  }
  void TearDown() override {
    // The installed hook captures this fixture, so it is removed before the fixture is destroyed.
    RecordingVideoProducer::Uninstall();
    PersistStorageFactory::GetStorage(PersistStorageFactory::kGlobalDomain)
        ->Clear(kHevcByServerStorageKey);
  }

  // A stream with the engine, its capture producer and the defaults the
  // manager gives (720x1280 at 15 fps, 1000 kbps).
  std::shared_ptr<LocalVideoStream> MakeStream(
      internal::VexaVideoStreamType type = kBig) {
    auto stream = LocalVideoStream::Create(
        type, nullptr, mav_base::MakeRefCounted<ImmediateDispatcher>(),
        std::make_shared<PipelineClientWrapper>(), nullptr, runner_);
    stream->SetNetworkEngine(engine_.GetWeakPtr());
    stream->CreateVideoProducer(type, false);
    internal::VexaVideoEncParams defaults;
    // Code 112 with mode 1 reads back as 720x1280. With mode 0, as in the merge test below, the
    // same code gives a height of 720.
    defaults.video_resolution = static_cast<internal::VexaVideoResolution>(112);
    defaults.res_mode = static_cast<internal::VexaVideoResolutionMode>(1);
    defaults.video_fps = 15;
    // Given in kbps. GetEncodeParams reports it in bps, as 1000 * 1024 = 1024000.
    defaults.video_bitrate = 1000;
    stream->SetEncodeParams(stream->stream_type(), defaults);
    return stream;
  }
  // The capture producer is entry 0 because MakeStream creates it before anything else can make
  // one. A test that builds a second stream must clear made_ first, or this would still return the
  // first stream's producer.
  Recorder capture() { return made_.at(0); }
  // The engine's map owns the channel, so the pointer is good only until channels is cleared or
  // the entry replaced.
  VideoChannelDouble* channel(::vexa::StreamType type) {
    return engine_.channels.at(type).get();
  }
  // Both the wrapper and the UIImage inside it are non-null, which is what sets this image apart
  // from the empty ones that drop the producer.
  static LocalVideoStream::ImageHandle Image() {
    return std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(
        std::make_shared<zy_shim::UIImage>(nullptr, 1,
                                           zy_shim::UIImageOrientationUp),
        false);
  }
  static video::VideoCaptureParams Camera() {
    video::VideoCaptureParams params;
    params.source = video::kVideoSourceTypeCamera;
    return params;
  }

  scoped_refptr<mav_base::TestSimpleTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  // Streams get it as a weak pointer, so Invalidate() can play an engine that has gone while the
  // stream lives on.
  ChannelEngine engine_;
  // In order of creation, so back() is the newest, for example the one a mute image has just made.
  std::vector<Recorder> made_;
};

// The rows trace this order: with neither publishing nor a listener there is no active producer. A
// running capture that is neither muted nor interrupted is used. When it is muted or interrupted
// the mute image is taken, then black frames, then nothing. Black frames also fill in when no
// capture was started.
TEST_F(LocalVideoStreamTest, ChoosesTheActiveProducerByTheTable) {
  enum Active { kNone, kCapture, kMuteImage, kBlack };
  struct Case {
    const char* name;
    bool publish;
    // A listener for encoded frames counts as demand just as publishing does, so it alone is
    // enough to make the capture active.
    bool listener;
    bool mute;
    bool interrupt;
    bool capture;
    bool mute_image;
    bool black;
    Active active;
  } const kCases[] = {
      {"nothing asked", false, false, false, false, true, true, true, kNone},
      {"publish before capture", true, false, false, false, false, false, false,
       kNone},
      {"capture", true, false, false, false, true, false, false, kCapture},
      {"listener only", false, true, false, false, true, false, false,
       kCapture},
      {"muted, nothing to send", true, false, true, false, true, false, false,
       kNone},
      {"muted with black frames", true, false, true, false, true, false, true,
       kBlack},
      {"muted, the image wins", true, false, true, false, true, true, true,
       kMuteImage},
      {"interrupted", true, false, false, true, true, true, false, kMuteImage},
      {"black frames, no capture", true, false, false, false, false, false,
       true, kBlack},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row builds a new stream, and capture() must find that stream's producer at entry 0.
    made_.clear();
    auto stream = MakeStream();
    if (c.capture)
      stream->StartCapture(Camera());
    if (c.mute_image)
      stream->SetVideoMuteImage(Image(), 7);
    if (c.black)
      stream->EnableBlackFrame(Camera(), true);
    struct Listener : EncodedVideoFrameCallback {
      void OnEncodedFrame(internal::VexaVideoStreamType,
                          std::unique_ptr<video::VideoFrame>) override {}
    };
    auto listener = std::make_shared<Listener>();
    if (c.listener)
      stream->AddEncodedVideoFrameCallback(kBig, listener);
    stream->EnablePublish(c.publish);
    stream->Mute(c.mute);
    if (c.interrupt) {
      stream->OnCameraInterrupted(capture().get(), 1, EventMsg("i"));
      // The interruption is handled as a task on the runner, so without this the choice below
      // would still be the uninterrupted one.
      runner_->RunUntilIdle();
    }
    Recorder active = Rec(stream->active_producer());
    switch (c.active) {
      case kNone:
        EXPECT_FALSE(active);
        break;
      case kCapture:
        EXPECT_EQ(capture(), active);
        break;
      case kMuteImage:
        EXPECT_EQ(Rec(stream->mute_image_producer()), active);
        break;
      case kBlack:
        EXPECT_EQ(Rec(stream->black_frame_producer()), active);
        break;
    }
    // An active producer alone does not switch the channel on. In the "listener only" row the
    // capture is active for the listener, yet the big channel stays off because publish is false.
    const bool published = c.publish && c.active != kNone;
    EXPECT_EQ(published,
              channel(::vexa::kStreamTypeBigVideo)->GetVideoEnabled());
  }
}

TEST_F(LocalVideoStreamTest, InterruptionsCountOnlyWhileTheEngineLives) {
  auto stream = MakeStream();
  stream->StartCapture(Camera());
  stream->EnablePublish(true);
  // An end never preceded by an interruption changes nothing.
  stream->OnCameraInterruptionEnd(capture().get(), EventMsg("e"));
  runner_->RunUntilIdle();
  EXPECT_EQ(capture(), Rec(stream->active_producer()));
  // With the engine gone an interruption is not taken.
  engine_.Invalidate();
  stream->OnCameraInterrupted(capture().get(), 1, EventMsg("i"));
  runner_->RunUntilIdle();
  // Muting and unmuting makes the stream choose its producer again, so an interruption that had
  // been counted after all would show up here.
  stream->Mute(true);
  stream->Mute(false);
  EXPECT_EQ(capture(), Rec(stream->active_producer()));
}

TEST_F(LocalVideoStreamTest, PublishesOwnAndSmallTypesWithTheirEvents) {
  auto stream = MakeStream();
  stream->StartCapture(Camera());
  stream->EnablePublish(true);
  stream->EnableSmallVideoStream(true);
  stream->EnableSmallVideoStream(false);
  stream->EnablePublish(false);
  // 2 for the capture's start, then 0 publish and 1 unpublish.
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 0, 0, 0, 1}),
            engine_.EventValues(4006, ::vexa::kStreamTypeBigVideo));
  // The small type reads 0 just once, while its stream is enabled. Starting the capture and
  // publishing are not enough to publish it.
  EXPECT_EQ((std::vector<uint32_t>{1, 1, 0, 1, 1}),
            engine_.EventValues(4006, ::vexa::kStreamTypeSmallVideo));
  // The single true matches the single 0 above: the channel is on only between the two
  // EnableSmallVideoStream calls.
  EXPECT_EQ((std::vector<bool>{false, false, true, false, false}),
            channel(::vexa::kStreamTypeSmallVideo)->enables);
  EXPECT_FALSE(channel(::vexa::kStreamTypeBigVideo)->GetVideoEnabled());

  // The sub stream has a channel of its own type only.
  engine_.channels.clear();
  made_.clear();
  auto sub = MakeStream(kSub);
  EXPECT_EQ(1u, engine_.channels.size());
  EXPECT_EQ(1u, engine_.channels.count(::vexa::kStreamTypeSubVideo));
}

TEST_F(LocalVideoStreamTest, CaptureControlRefusesAndIgnoresWhatDoesNotFit) {
  // Created before the stream so that it records the whole test. The refusals are visible only as
  // log lines.
  mav_testing::ScopedLogRecorder log;
  auto stream = MakeStream();
  stream->StartCapture(Camera());
  video::VideoCaptureParams screen;
  screen.source = video::kVideoSourceTypeScreenShare;
  stream->StartCapture(screen);  // refused: the camera runs
  EXPECT_EQ(1u, capture()->CallsNamed("StartCapture").size());
  EXPECT_EQ(video::kVideoSourceTypeCamera, stream->GetCaptureSource());

  // A stop names the source it means, and one that does not match the running capture leaves it
  // alone.
  stream->StopCapture(video::kVideoSourceTypeScreenShare);  // not running
  EXPECT_EQ(0u, capture()->CallsNamed("StopCapture").size());

  stream->PauseCapture();
  stream->PauseCapture();        // already paused
  stream->StartCapture(screen);  // a paused capture takes a new one
  // The new start has ended the pause, so there is nothing to resume and the call does not reach
  // the producer.
  stream->ResumeCapture();       // running: refused
  EXPECT_EQ(1u, capture()->CallsNamed("PauseCapture").size());
  EXPECT_EQ(0u, capture()->CallsNamed("ResumeCapture").size());
  EXPECT_EQ(2u, capture()->CallsNamed("StartCapture").size());

  // The source now matches the running screen share, so this is the one stop that gets through.
  stream->StopCapture(video::kVideoSourceTypeScreenShare);
  stream->PauseCapture();  // empty
  EXPECT_EQ(1u, capture()->CallsNamed("StopCapture").size());
  EXPECT_EQ(1u, capture()->CallsNamed("PauseCapture").size());
  EXPECT_EQ(video::kVideoSourceTypeNone, stream->GetCaptureSource());
  // One line for each refused call, in order: the screen started over the camera, the second
  // pause, the resume while the screen share runs, and the pause after the stop.
  for (const char* line :
       {"Capture is running, type: 1", "Capture is paused, type: 1",
        "Capture is running, type: 2", "Capture is empty."}) {
    EXPECT_EQ(1, log.Count(line)) << line;
  }
  // Key-path point 30003 for each started capture.
  int starts = 0;
  for (const auto& p : engine_.points())
    starts += p.event == 30003;
  // The camera and the screen share that followed the pause. The refused start reports no point.
  EXPECT_EQ(2, starts);
}

// The rate is held between 5 and 10: 4 becomes 5, 7 stays, 11 becomes 10.
TEST_F(LocalVideoStreamTest, MuteImageRateIsClampedAndALaterImageReplaces) {
  struct Case {
    uint32_t fps;
    int32_t applied;
  } const kCases[] = {{0, 5},   {3, 5},   {4, 5},          {7, 7},
                      {10, 10}, {11, 10}, {0x80000000u, 5}};
  auto stream = MakeStream();
  for (const Case& c : kCases) {
    stream->SetVideoMuteImage(Image(), c.fps);
    // The fallback of -1 matches no expected rate, so a rate left unset fails too.
    EXPECT_EQ(c.applied,
              made_.back()->last_capture_params()->framerate.value_or(-1))
        << c.fps;
    // The stream's engine settings shape the image's encoder.
    EXPECT_EQ(720, made_.back()
                       ->last_set_encode(video::kVideoStreamTypeHigh)
                       ->width.value_or(0));
  }
  // Publishing while muted makes the image producer the active one, so the swap below happens on a
  // producer in use.
  stream->EnablePublish(true);
  stream->Mute(true);
  Recorder first = Rec(stream->mute_image_producer());
  stream->SetVideoMuteImage(Image(), 5);
  Recorder second = Rec(stream->mute_image_producer());
  EXPECT_NE(first, second);
  // The stream moves over to the new producer at once, without another mute or publish call.
  EXPECT_EQ(second, Rec(stream->active_producer()));
  // The replaced producer is released without a stop.
  const size_t stops_before = first->CallsNamed("StopCapture").size();
  stream->SetVideoMuteImage(Image(), 5);
  EXPECT_EQ(stops_before, first->CallsNamed("StopCapture").size());

  // An empty image drops the producer.
  stream->SetVideoMuteImage(nullptr, 5);
  EXPECT_FALSE(stream->mute_image_producer());
  EXPECT_FALSE(stream->active_producer());
  // A wrapper that holds no image counts as empty just like a null handle, so no producer is made
  // for it.
  stream->SetVideoMuteImage(
      std::make_shared<video::ObjcWrapper<zy_shim::UIImage>>(nullptr, false),
      5);
  EXPECT_FALSE(stream->mute_image_producer());
}

TEST_F(LocalVideoStreamTest, MergesAppBandwidthAndProducerSettings) {
  auto stream = MakeStream();
  mav_base::Optional<LocalVideoStream::EncodeParams> engine =
      stream->GetEncodeParams(::vexa::kStreamTypeBigVideo);
  ASSERT_TRUE(engine);
  EXPECT_EQ(720, *engine->width);
  EXPECT_EQ(1280, *engine->height);
  EXPECT_EQ(15, *engine->framerate);
  EXPECT_EQ(1024000, *engine->bitrate);

  // An explicit width beats the resolution code; the height stays its own.
  internal::VexaVideoEncParams app;
  app.video_resolution = static_cast<internal::VexaVideoResolution>(112);
  app.res_mode = static_cast<internal::VexaVideoResolutionMode>(0);
  app.video_width = 1000;
  stream->SetEncodeParams(::vexa::kStreamTypeBigVideo, app);
  auto sent = capture()->last_set_encode(video::kVideoStreamTypeHigh);
  // The code with mode 0 supplies the height of 720, while the explicit 1000 replaces only the
  // width.
  EXPECT_EQ(1000, *sent->width);
  EXPECT_EQ(720, *sent->height);
  EXPECT_TRUE(*sent->annexb);
  // Fields absent stay untouched.
  engine = stream->GetEncodeParams(::vexa::kStreamTypeBigVideo);
  EXPECT_EQ(15, *engine->framerate);
  EXPECT_EQ(1024000, *engine->bitrate);

  // Bandwidth control: bps in, kbps to the encoder of the active producer.
  stream->StartCapture(Camera());
  stream->EnablePublish(true);
  ::vexa::VideoSourceInterface::QosEncodeParams qos;
  // Reaches the encoder as 1024000 / 1024 = 1000 kbps.
  qos.bitrate = 1024000;
  qos.frame_rate = 12;
  qos.width = 640;
  qos.height = 0;  // one side unset: no size
  stream->SetQosEncodeParams(::vexa::kStreamTypeBigVideo, qos);
  sent = capture()->last_set_encode(video::kVideoStreamTypeHigh);
  EXPECT_EQ(1000, *sent->bitrate);
  EXPECT_EQ(12, *sent->framerate);
  EXPECT_FALSE(sent->width);

  // The producer's decision becomes what the engine sees.
  video::EncodeParams decided;
  decided.width = 540;
  decided.height = 960;
  decided.bitrate = 800;
  // The producer reports what it settled on, and from here GetEncodeParams returns these values
  // instead of the app's 1000x720.
  stream->OnDecidedEncodeParams(capture().get(), video::kVideoStreamTypeHigh,
                                decided);
  engine = stream->GetEncodeParams(::vexa::kStreamTypeBigVideo);
  EXPECT_EQ(540, *engine->width);
  // The decided 800 kbps come back as 800 * 1024 = 819200 bps.
  EXPECT_EQ(819200, *engine->bitrate);
  // Another producer's decision is ignored.
  stream->SetVideoMuteImage(Image(), 5);
  decided.width = 1;
  stream->OnDecidedEncodeParams(stream->mute_image_producer().get(),
                                video::kVideoStreamTypeHigh, decided);
  EXPECT_EQ(540, *stream->GetEncodeParams(::vexa::kStreamTypeBigVideo)->width);
  // The channel heard the last settings.
  const auto& abilities = channel(::vexa::kStreamTypeBigVideo)->abilities;
  ASSERT_FALSE(abilities.empty());
  // The width is the capture producer's decided 540, so the decision was passed on to the channel
  // and not merely stored.
  EXPECT_EQ(540u, abilities.back().video_settings->width);
}

// A flag set alone picks its own strategy. The rows that combine flags fall back to the plain GOP,
// as does the row with none.
TEST_F(LocalVideoStreamTest, DecidesTheReferenceStrategy) {
  struct Case {
    bool rps, unlimited, svc;
    video::ReferenceStrategy strategy;
  } const kCases[] = {
      {false, false, false, video::kReferenceStrategyGop},
      {true, false, false, video::kReferenceStrategyRps},
      {false, true, false, video::kReferenceStrategyUnlimitedGop},
      {false, false, true, video::kReferenceStrategySvc},
      {true, false, true, video::kReferenceStrategyGop},
      {true, true, true, video::kReferenceStrategyGop},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.strategy, LocalVideoStream::DecideReferenceStrategy(
                              c.rps, c.unlimited, c.svc));
  }
  // RPS is never used while sharing the screen.
  auto stream = MakeStream();
  video::VideoCaptureParams screen;
  screen.source = video::kVideoSourceTypeScreenShare;
  stream->StartCapture(screen);
  stream->EnablePublish(true);
  ::vexa::VideoSourceInterface::QosEncodeParams qos;
  qos.rps = true;
  // Forwarded to the producer only when RPS is really in use, so the number of
  // SetRpsNearestRefSize calls shows whether it was.
  qos.rps_nearest_size = 3;
  stream->SetQosEncodeParams(::vexa::kStreamTypeBigVideo, qos);
  EXPECT_EQ(video::kReferenceStrategyGop,
            *capture()
                 ->last_set_encode(video::kVideoStreamTypeHigh)
                 ->reference_strategy);
  EXPECT_TRUE(capture()->CallsNamed("SetRpsNearestRefSize").empty());
  // The screen share must stop first, because a start is refused while another capture runs.
  stream->StopCapture();
  stream->StartCapture(Camera());
  // The same settings as before: only the capture source has changed, and now the reference size
  // goes through.
  stream->SetQosEncodeParams(::vexa::kStreamTypeBigVideo, qos);
  EXPECT_EQ(1u, capture()->CallsNamed("SetRpsNearestRefSize").size());
  // The unlimited GOP asked for shapes the mute image's encoder.
  qos.rps = false;
  qos.unlimited_gop = true;
  stream->SetQosEncodeParams(::vexa::kStreamTypeBigVideo, qos);
  // The image producer is made after the bandwidth settings arrived, so its encoder can only get
  // the strategy from what the stream remembered.
  stream->SetVideoMuteImage(Image(), 5);
  EXPECT_EQ(video::kReferenceStrategyUnlimitedGop,
            *made_.back()
                 ->last_set_encode(video::kVideoStreamTypeHigh)
                 ->reference_strategy);
}

// HEVC is on only when the app's bit and the server's bit are both set. Only the server's bit is
// stored, so a later stream starts with that answer and still needs the app's consent.
TEST_F(LocalVideoStreamTest, HevcNeedsBothBitsAndKeepsTheServerAnswer) {
  {
    auto stream = MakeStream();
    // Nothing stored: the server bit starts set, the app's is clear.
    EXPECT_FALSE(
        *stream->CreateEncodeParams(video::kVideoStreamTypeHigh).enables_hevc);
    stream->EnableHevc(true, kHevcEnableFlagApp);
    EXPECT_TRUE(
        *stream->CreateEncodeParams(video::kVideoStreamTypeHigh).enables_hevc);
    // The change is sent to the capture producer right away, not just used for settings created
    // later.
    EXPECT_TRUE(
        *capture()->last_set_encode(video::kVideoStreamTypeHigh)->enables_hevc);
    // Never for the small stream.
    EXPECT_FALSE(
        *stream->CreateEncodeParams(video::kVideoStreamTypeLow).enables_hevc);
    // The app's bit stays set, so this shows that clearing the server's bit alone turns HEVC off.
    stream->EnableHevc(false, kHevcEnableFlagServer);
    EXPECT_FALSE(
        *stream->CreateEncodeParams(video::kVideoStreamTypeHigh).enables_hevc);
    // The stored value is 0 although the app's bit is still set: that bit is left out of storage.
    EXPECT_EQ(0u, *PersistStorageFactory::GetStorage(
                       PersistStorageFactory::kGlobalDomain)
                       ->GetUint32(kHevcByServerStorageKey));
  }
  // A later stream starts from the stored answer.
  made_.clear();
  // Starts with the stored 0, so the app's bit alone no longer turns HEVC on.
  auto later = MakeStream();
  later->EnableHevc(true, kHevcEnableFlagApp);
  EXPECT_FALSE(
      *later->CreateEncodeParams(video::kVideoStreamTypeHigh).enables_hevc);
  later->EnableHevc(true, kHevcEnableFlagServer);
  // Both bits are set by now, yet the stored 2 is the server's bit alone.
  EXPECT_EQ(2u, *PersistStorageFactory::GetStorage(
                     PersistStorageFactory::kGlobalDomain)
                     ->GetUint32(kHevcByServerStorageKey));
  EXPECT_TRUE(
      *later->CreateEncodeParams(video::kVideoStreamTypeHigh).enables_hevc);
}

TEST_F(LocalVideoStreamTest, ChannelAbilitiesFollowTheEncoderAbility) {
  auto stream = MakeStream();
  VideoChannelDouble* big = channel(::vexa::kStreamTypeBigVideo);
  // The values before the encoder has reported any ability.
  EXPECT_EQ(1u, big->abilities.back().support_codec);
  EXPECT_EQ(1u, big->abilities.back().expect_codec);
  stream->EnableHevc(true, kHevcEnableFlagApp);
  // The server's bit starts set because the storage was cleared, so with the app's bit HEVC is
  // allowed by the time this report comes in.
  stream->OnEncodeAbilityChanged(
      capture().get(), video::kEncodeAbilityHevc | video::kEncodeAbilitySvc);
  EXPECT_EQ(5u, big->abilities.back().support_codec);
  EXPECT_EQ(2u, big->abilities.back().expect_codec);
  EXPECT_EQ(2u, stream->GetExpectedCodec());
  // The reported mask comes back unchanged, unlike the codec values the channel gets.
  EXPECT_EQ(video::kEncodeAbilityHevc | video::kEncodeAbilitySvc,
            stream->EncodeAbility());
}

TEST_F(LocalVideoStreamTest, RestartedEncodersContinueFrameAndGopIndices) {
  auto stream = MakeStream();
  stream->StartCapture(Camera());
  stream->EnablePublish(true);
  auto frame = std::make_unique<video::VideoFrame>();
  frame->gop_index = 5;
  frame->frame_index = 300;
  stream->OnEncodedFrame(capture().get(), video::kVideoStreamTypeHigh,
                         std::move(frame));
  // With no image and no black frames, muting leaves no active producer, and unmuting starts the
  // capture's encoder again.
  stream->Mute(true);
  stream->Mute(false);
  auto start = capture()->last_start_encode(video::kVideoStreamTypeHigh);
  // The restarted encoder begins past what was already sent: GOP 5 is followed by 6, and frame 300
  // by 320, so no index is used twice.
  EXPECT_EQ(6u, *start->base_gop_index);
  EXPECT_EQ(320u, *start->base_frame_index);
  // The engine restarts the big encoder at its bitrate.
  capture()->ClearCalls();
  LocalVideoStream::EncodeParams restart;
  // Only the bitrate is set, 512000 / 1024 = 500 kbps, and the recorded call shows 0 for the other
  // fields.
  restart.bitrate = 512000;
  stream->RestartCaptureEncoder(::vexa::kStreamTypeBigVideo, restart);
  // The small restart and the sub strategy leave no entry in the list: the small stream is not
  // enabled here, and sub is not a type of the big stream.
  stream->RestartCaptureEncoder(::vexa::kStreamTypeSmallVideo, restart);
  stream->SetCaptureEncoderStrategy(::vexa::kStreamTypeSubVideo, 1);
  // The engine's strategy 1 reaches the producer as 3.
  stream->SetCaptureEncoderStrategy(::vexa::kStreamTypeBigVideo, 1);
  EXPECT_EQ((std::vector<std::string>{
                "StopEncode type=0",
                "StartEncode type=0 width=0 height=0 fps=0 bitrate=500 ref=0",
                "SetEncoderStrategy type=0 strategy=3"}),
            capture()->calls());
}

TEST_F(LocalVideoStreamTest, SmallStreamFramesGoToTheirChannelAndListeners) {
  auto stream = MakeStream();
  struct Listener : EncodedVideoFrameCallback {
    void OnEncodedFrame(internal::VexaVideoStreamType type,
                        std::unique_ptr<video::VideoFrame>) override {
      types.push_back(type);
    }
    std::vector<int> types;
  };
  auto listener = std::make_shared<Listener>();
  // Registered for the small type only, so the high frame sent below must not reach it.
  stream->AddEncodedVideoFrameCallback(internal::kVexaVideoStreamTypeSmall,
                                       listener);
  stream->OnEncodedFrame(capture().get(), video::kVideoStreamTypeLow,
                         std::make_unique<video::VideoFrame>());
  stream->OnEncodedFrame(capture().get(), video::kVideoStreamTypeHigh,
                         std::make_unique<video::VideoFrame>());
  EXPECT_EQ(std::vector<int>{1}, listener->types);
  // Each layer goes to the channel of its own type, one frame each.
  EXPECT_EQ(1u, channel(::vexa::kStreamTypeSmallVideo)->frames.size());
  EXPECT_EQ(1u, channel(::vexa::kStreamTypeBigVideo)->frames.size());
  // SEI only while something sends, with 243 for payload type 0.
  stream->SendSEIMsg(CopyOnWriteBuffer(), 1);
  EXPECT_TRUE(channel(::vexa::kStreamTypeBigVideo)->sei.empty());
  stream->StartCapture(Camera());
  // EnablePublish is not called here: a running capture is enough for SEI to go out. The single
  // entry below also shows that the first message was dropped and not held back for later.
  stream->SendSEIMsg(CopyOnWriteBuffer(), 2);
  ASSERT_EQ(1u, channel(::vexa::kStreamTypeBigVideo)->sei.size());
  EXPECT_EQ(243u, channel(::vexa::kStreamTypeBigVideo)->sei[0].payload_type);
}

// Sets the payload type on one thread while another sends, so the value has to be readable without
// a torn or foreign result.
TEST_F(LocalVideoStreamTest, SeiPayloadTypeMaySetWhileSeiIsSent) {
  // The payload type comes from the app's thread while the runner sends:
  // every message carries a type that was set (or the default).
  auto stream = MakeStream();
  stream->StartCapture(Camera());
  constexpr int kRounds = 200;
  std::thread setter([&stream] {
    for (int i = 0; i < kRounds; ++i)
      stream->SetSeiPayloadType(i % 2 ? 5 : 6);
  });
  for (int i = 0; i < kRounds; ++i)
    stream->SendSEIMsg(CopyOnWriteBuffer(), 1);
  // Joined before the ASSERT below, which may return early. Destroying a joinable std::thread ends
  // the process, and the thread uses the local stream by reference.
  setter.join();
  const auto& sent = channel(::vexa::kStreamTypeBigVideo)->sei;
  // The capture runs for the whole loop, so no message may be dropped.
  ASSERT_EQ(static_cast<size_t>(kRounds), sent.size());
  for (const auto& options : sent) {
    // 243 is allowed because a message can go out before the setter thread has stored its first
    // value.
    EXPECT_TRUE(options.payload_type == 5u || options.payload_type == 6u ||
                options.payload_type == 243u)
        << options.payload_type;
  }
}

TEST_F(LocalVideoStreamTest, StatisticsCopyTheProducerAndTheObserver) {
  auto stream = MakeStream();
  // With nothing active there is no producer to ask, so the rate is left unset and not reported as
  // 0.
  EXPECT_FALSE(stream->GetStats(::vexa::kStreamTypeBigVideo).frame_rate);
  stream->StartCapture(Camera());
  stream->EnablePublish(true);
  video::RangedStats ranged;
  ranged.capture_fps = 14;
  ranged.encode_fps = 13;
  ranged.encode_bits = 900000;
  ranged.encode_width = 720;
  ranged.encode_height = 1280;
  capture()->set_stats(ranged);
  auto observer = LocalVideoStream::GetVideoProducerObserver();
  // A camera that fails to start and later starts; a screen stall is not
  // the camera's.
  observer->OnNotifyVideoCaptureStarted(video::kVideoSourceTypeCamera, "c",
                                        -1314, 0);
  observer->OnNotifyVideoCaptureStarted(video::kVideoSourceTypeCamera, "c", 0,
                                        850);
  observer->OnNotifyVideoCaptureStucked(video::kVideoSourceTypeScreenShare,
                                        "s");
  // The observer comes from a static call and not from this stream, so the count is compared with
  // what the observer itself reports and not with a fixed number.
  const int32_t stalls = observer->camera_stall_count();
  ::vexa::VideoSourceStats stats =
      stream->GetStats(::vexa::kStreamTypeBigVideo);
  // Capture and encode rates are kept apart: 14 captured goes to source_value_1 and 13 encoded to
  // frame_rate.
  EXPECT_EQ(14u, *stats.source_value_1);
  EXPECT_EQ(13u, *stats.frame_rate);
  EXPECT_EQ(900000u, *stats.bitrate);
  EXPECT_EQ(720u, *stats.width);
  EXPECT_EQ(1280u, *stats.height);
  // The failure code outlives the later success, whose 850 is reported beside it.
  EXPECT_EQ(-1314, *stats.source_value_14);
  EXPECT_EQ(850, *stats.source_value_15);
  EXPECT_EQ(stalls, *stats.source_value_16);
  // Muted with an image: the image producer's figures.
  stream->SetVideoMuteImage(Image(), 5);
  stream->Mute(true);
  // set_stats was called only on the capture producer, so a 13 here would mean the figures still
  // came from the camera.
  EXPECT_EQ(0u, *stream->GetStats(::vexa::kStreamTypeBigVideo).frame_rate);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
