/*
 * Checks how LocalVideoManager spreads its calls over the big stream, the sub stream, the small
 * layer carried by the big stream, and the custom-data channel. The fixture builds a manager on a
 * ChannelEngine double and a test task runner. The tests call the manager, then read the outcome
 * from the streams it returns or from the on/off history that the engine's channels keep.
 */
#include "sdk/vexa/media/local_video_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "sdk/vexa/media/local_custom_stream.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/pipeline_client_wrapper.h"
#include "sdk/vexa/vexa_dashboard_manager.h"
#include "testing/test_simple_task_runner.h"
#include "testing/video_producer/recording_video_producer.h"

namespace mavel {
namespace vexa {
namespace {

using video::RecordingVideoProducer;

class LocalVideoManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingVideoProducer::Install(nullptr);
    manager_ = mav_base::MakeRefCounted<LocalVideoManager>(
        std::make_shared<PipelineClientWrapper>(),
        mav_base::MakeRefCounted<ImmediateDispatcher>(), nullptr, nullptr,
        runner_);
    manager_->SetNetworkEngine(engine_.GetWeakPtr());
    manager_->CreateVideoProducer(false);
  }
  void TearDown() override { RecordingVideoProducer::Uninstall(); }

  // On/off history of one channel, oldest entry first, so back() is its latest state. at() throws
  // when the engine holds no channel of that type, which fails the test instead of inserting an
  // empty entry.
  std::vector<bool>& enables(::vexa::StreamType type) {
    return engine_.channels.at(type)->enables;
  }
  std::shared_ptr<LocalVideoStream> big() {
    return manager_->GetVideoStream(internal::kVexaVideoStreamTypeBig);
  }
  std::shared_ptr<LocalVideoStream> sub() {
    return manager_->GetVideoStream(internal::kVexaVideoStreamTypeSub);
  }

  scoped_refptr<mav_base::TestSimpleTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>();
  // Declared before manager_, so it is destroyed after it: members go in reverse order, and the
  // engine still exists while the manager is torn down.
  ChannelEngine engine_;
  scoped_refptr<LocalVideoManager> manager_;
};

TEST_F(LocalVideoManagerTest, GivesBothStreamsTheirDefaults) {
  struct Case {
    ::vexa::StreamType type;
    std::shared_ptr<LocalVideoStream> stream;
    // In bits per second with 1024 to the kilobit: 1000 kbps reads as 1024000 and 800 kbps as
    // 819200.
    int32_t bitrate;
  } const kCases[] = {{::vexa::kStreamTypeBigVideo, big(), 1024000},
                      {::vexa::kStreamTypeSubVideo, sub(), 819200}};
  for (const Case& c : kCases) {
    auto params = c.stream->GetEncodeParams(c.type);
    ASSERT_TRUE(params) << c.type;
    EXPECT_EQ(720, *params->width);
    EXPECT_EQ(1280, *params->height);
    EXPECT_EQ(15, *params->framerate);
    EXPECT_EQ(c.bitrate, *params->bitrate);
  }
  // The small layer and the custom data have no stream object of their own, so the lookup gives
  // null.
  EXPECT_FALSE(manager_->GetVideoStream(internal::kVexaVideoStreamTypeSmall));
  EXPECT_FALSE(manager_->GetVideoStream(internal::kVexaVideoStreamTypeCustom));
}

TEST_F(LocalVideoManagerTest, RoutesMuteSmallStreamAndStopAll) {
  manager_->EnablePublish(true);
  video::VideoCaptureParams camera;
  manager_->StartCapture(internal::kVexaVideoStreamTypeBig, camera);
  // Type 3 is the custom-data stream alone.
  manager_->Mute(internal::kVexaVideoStreamTypeCustom, false);
  // Exactly one entry: publishing and starting the capture above left this channel untouched.
  EXPECT_EQ(std::vector<bool>{true}, enables(::vexa::kStreamTypeCustomData));
  EXPECT_FALSE(big()->muted());
  manager_->Mute(internal::kVexaVideoStreamTypeCustom, true);
  EXPECT_FALSE(big()->muted());
  EXPECT_FALSE(sub()->muted());
  // MuteAll leaves the custom-data stream alone.
  manager_->Mute(internal::kVexaVideoStreamTypeCustom, false);
  manager_->MuteAll(true);
  EXPECT_TRUE(big()->muted());
  EXPECT_TRUE(sub()->muted());
  // The channel was switched on just before, so a last entry of true means MuteAll added no false.
  EXPECT_TRUE(enables(::vexa::kStreamTypeCustomData).back());
  manager_->MuteAll(false);

  manager_->EnableSmallVideoStream(true);
  EXPECT_TRUE(big()->small_stream_enabled());
  EXPECT_FALSE(sub()->small_stream_enabled());
  EXPECT_TRUE(enables(::vexa::kStreamTypeSmallVideo).back());

  manager_->StopAll();
  EXPECT_FALSE(enables(::vexa::kStreamTypeCustomData).back());
  EXPECT_FALSE(enables(::vexa::kStreamTypeBigVideo).back());
  EXPECT_EQ(video::kVideoSourceTypeNone, big()->GetCaptureSource());
}

// The small type has no stream to look up, so its settings are read back from the big stream under
// the small engine type.
TEST_F(LocalVideoManagerTest, SmallStreamSettingsGoToTheBigStream) {
  internal::VexaVideoEncParams params;
  params.video_width = 320;
  params.video_height = 180;
  params.video_fps = 10;
  params.video_bitrate = 200;
  manager_->SetEncodeParams(internal::kVexaVideoStreamTypeSmall, params);
  auto small = big()->GetEncodeParams(::vexa::kStreamTypeSmallVideo);
  ASSERT_TRUE(small);
  EXPECT_EQ(320, *small->width);
  // Set as 200 kbps, read as 200 * 1024 = 204800 bps.
  EXPECT_EQ(204800, *small->bitrate);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
