// Experimental commands through a whole pipeline: each reaches the object
// the pipeline made for it (local audio manager, custom track, music and
// device managers, local video streams and their producers, the remote
// video manager's consumers).
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "mavel_base/core/persist_storage_factory.h"
#include "sdk/vexa/media/audio_quality_manager.h"
#include "sdk/vexa/media/local_video_stream.h"
#include "sdk/vexa/media/test/local_video_test_doubles.h"
#include "sdk/vexa/test/pipeline_test_fixture.h"
#include "sdk/vexa/test/remote_video_test_support.h"
#include "sdk/vexa/vexa_pipeline.h"
#include "testing/scoped_log_recorder.h"
#include "testing/video_producer/recording_video_producer.h"

namespace mavel {
namespace vexa {
namespace experimental_pipeline_target_test {
namespace {

using video::RecordingVideoProducer;

constexpr auto kBig = internal::kVexaVideoStreamTypeBig;
constexpr auto kSub = internal::kVexaVideoStreamTypeSub;

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines) {
    if (l == line)
      return true;
  }
  return false;
}

// An upstream audio channel noting how it was muted.
class MuteNotingChannel : public ::vexa::LocalChannel {
 public:
  std::string ToString() const override { return "mute-noting"; }
  ::vexa::StreamType GetType() const override {
    return ::vexa::kStreamTypeAudio;
  }
  void SetAudioEncodeParams(const audio::AudioEncodeParams&) override {}
  void SetAudioEncodeBitrate(int) override {}
  void SendFrame(std::unique_ptr<audio::AudioPacket>) override {}
  void SendFrame(std::unique_ptr<video::VideoFrame>) override {}
  void SetAbilityOptions(const ::vexa::AudioAbilityOptions&) override {}
  void SetAbilityOptions(const ::vexa::VideoAbilityOptions&) override {}
  void MuteAudio(
      bool mute,
      const mav_base::Optional<::vexa::AudioMuteSettings>& s) override {
    std::lock_guard<std::mutex> hold(mutex_);
    modes_.push_back(s ? s->mode : -1);
  }
  void MuteVideo(bool, const mav_base::Optional<::vexa::VideoMuteSettings>&)
      override {}
  void EnableVideo(bool) override {}
  bool GetVideoEnabled() override { return false; }
  void SendSeiMessage(const CopyOnWriteBuffer&,
                      const ::vexa::SeiSendOptions&) override {}
  ::vexa::LocalChannelStats GetStats() const override { return {}; }

  std::vector<int> modes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return modes_;
  }

 private:
  ~MuteNotingChannel() override = default;
  std::mutex mutex_;
  std::vector<int> modes_;
};

class ExperimentalPipelineTargetTest : public PipelineVideoNoHevcAnswerTest {
 protected:
  ExperimentalPipelineTargetTest()
      : PipelineVideoNoHevcAnswerTest("experimental_pipeline_target") {}

  void Call(const std::string& json) {
    pipeline_->CallExperimentalAPI(json);
    Sync();
  }
  std::vector<std::string> ConsumerCalls() {
    auto consumer = consumers_.last();
    return consumer ? consumer->calls() : std::vector<std::string>();
  }

  testing_support::ConsumerCapture consumers_;
};

TEST_F(ExperimentalPipelineTargetTest, AudioCommandsReachTheirManagers) {
  auto channel = mav_base::MakeRefCounted<MuteNotingChannel>();
  static_cast<::vexa::Engine::Client*>(pipeline_.get())
      ->OnLocalChannelAdded(channel);
  Sync();
  mav_testing::ScopedLogRecorder log;

  Call(R"({"api":"setAudioQualityEx","params":{"sampleRate":16000,)"
       R"("channel":1,"bitrate":24}})");
  const audio::AudioQualityParams quality =
      pipeline_->audio_quality_manager_for_testing()->GetQualityParams();
  EXPECT_EQ(16000, quality.sample_rate);
  EXPECT_EQ(1, quality.channels);
  EXPECT_EQ(24 * 1024, quality.bitrate);

  Call(R"({"api":"setLocalAudioMuteMode","params":{"mode":2}})");
  ASSERT_FALSE(channel->modes().empty());
  EXPECT_EQ(2, channel->modes().back());

  // The custom track refuses a delay above its limit, and says so.
  Call(
      R"({"api":"setMixExternalAudioDelay","params":{"publish_delay_ms":400}})");
  EXPECT_TRUE(log.Has("publish_enabled=0 publish_delay_ms=400"));

  Call(R"({"api":"preloadMusic","params":{"musicId":7,"path":"/no/m.wav"}})");
  EXPECT_TRUE(
      log.Has("aem_api: PreloadMusic [music_param:id:7|path:/no/m.wav|"))
      << log.Text();
  Call(R"({"api":"setMusicActiveSoundChannel","params":{"musicId":7,)"
       R"("activeSoundChannel":1}})");
  EXPECT_TRUE(log.Has("aem_api: SetMusicActiveSoundChannel")) << log.Text();
}

TEST_F(ExperimentalPipelineTargetTest, DeviceCommandsReachTheDeviceManager) {
  mav_testing::ScopedLogRecorder log;
  Call(R"({"api":"setExposureTargetBias","params":{"bias":0.5}})");
  Call(R"({"api":"setCaptureResolution","params":{"width":640,)"
       R"("height":360}})");
  EXPECT_TRUE(log.Has("dm_api: SetExposureTargetBias [bias:0.5]"))
      << log.Text();
  EXPECT_TRUE(log.Has("dm_api: SetCaptureResolution [width:640|heigth:360]"));
}

TEST_F(ExperimentalPipelineTargetTest, VideoCommandsReachTheLocalStreams) {
  // The server allows HEVC, so the app's switch decides.
  ::vexa::JoinRoomServerConfig join;
  join.hevc_encode_on = true;
  static_cast<::vexa::Engine::Client*>(pipeline_.get())
      ->OnJoinRoomServerConfig(join);
  video::VideoCaptureParams screen;
  screen.source = video::kVideoSourceTypeScreenShare;
  pipeline_->StartScreenCapture(kSub, screen);
  pipeline_->StartLocalPreview(true, nullptr);
  Sync();

  struct Case {
    const char* json;
    size_t producer;
    std::function<bool(RecordingVideoProducer&)> seen;
  };
  const Case kCases[] = {
      {R"({"api":"setVideoEncodeParamEx","params":{"streamType":2,)"
       R"("codecType":1}})",
       1,
       [](RecordingVideoProducer& p) {
         return !p.CallsNamed("SetEncoderStrategy").empty() &&
                p.CallsNamed("SetEncoderStrategy").back() ==
                    "SetEncoderStrategy type=2 strategy=0";
       }},
      {R"({"api":"enableHevcEncode","params":{"enable":1}})", 0,
       [](RecordingVideoProducer& p) {
         auto params = p.last_set_encode(video::kVideoStreamTypeHigh);
         return params && params->enables_hevc.value_or(false);
       }},
      {R"({"api":"enableHevcEncode","params":{"enable":1}})", 1,
       [](RecordingVideoProducer& p) {
         auto params = p.last_set_encode(video::kVideoStreamTypeSub);
         return params && params->enables_hevc.value_or(false);
       }},
      // Only the stream sharing the screen turns with it.
      {R"({"api":"setScreenCaptureAutoRotateEnabled","params":{"enable":1}})",
       1,
       [](RecordingVideoProducer& p) {
         auto params = p.last_capture_params();
         return params && params->is_screen_auto_rotate.value_or(false);
       }},
      {R"({"api":"setScreenCaptureAutoRotateEnabled","params":{"enable":1}})",
       0,
       [](RecordingVideoProducer& p) {
         auto params = p.last_capture_params();
         return !params || !params->is_screen_auto_rotate;
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    Call(c.json);
    EXPECT_TRUE(c.seen(*producer(c.producer)));
  }
}

TEST_F(ExperimentalPipelineTargetTest, RemoteVideoCommandsReachTheConsumers) {
  pipeline_->UpdateRemoteView("bob", kBig, nullptr);
  Sync();
  ASSERT_EQ(1u, consumers_.made().size());
  struct Case {
    const char* json;
    const char* call;
  };
  const Case kCases[] = {
      {R"({"api":"setDecoderStrategy","params":{"codecType":3}})",
       "SetDecoderStrategy strategy=3"},
      {R"({"api":"enableBackgroundDecoding","params":{"enable":1}})",
       "EnableBackgroundDecoding enable=1"},
      {R"({"api":"setMediaCodecConfig","params":{"decProperties":{"a":1}}})",
       R"(SetHWDecoderDeviceRelatedParams params={"a":1})"},
      {R"({"api":"setViewBackgroundColor","params":{"backgroundColor":255}})",
       "SetRenderParams background_color=255"},
      // Custom decoding stops the consumer's own decoding.
      {R"({"api":"setCustomRenderMode","params":{"mode":2}})", "Stop clear=1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.json);
    Call(c.json);
    EXPECT_TRUE(Holds(ConsumerCalls(), c.call));
  }
}

}  // namespace
}  // namespace experimental_pipeline_target_test
}  // namespace vexa
}  // namespace mavel
