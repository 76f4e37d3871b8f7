#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/remote_audio_track.h"
#include "gtest/gtest.h"
#include "sdk/vexa/audio_data_client.h"
#include "sdk/vexa/media/remote_audio_manager.h"
#include "sdk/vexa/media/remote_audio_stream.h"
#include "sdk/vexa/pipeline_audio_data_faces.h"
#include "sdk/vexa/test/pipeline_audio_test_fixture.h"
#include "testing/allocation_counter.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/channel/remote_channel.h"

namespace mavel {
namespace vexa {
namespace {

// A remote audio channel answering every pull with a constant at 48 kHz
// mono.
class ToneChannel : public ::vexa::RemoteChannel {
 public:
  explicit ToneChannel(std::string user)
      : id_(7, ::vexa::kStreamTypeAudio, std::move(user)) {}

  int GetAudioFrame(audio::AudioPacket* packet) override {
    const size_t samples =
        static_cast<size_t>(48 * packet->metadata.frame_length_ms);
    packet->payload.SetSize(samples * 2);
    int16_t* pcm = reinterpret_cast<int16_t*>(packet->payload.data());
    for (size_t i = 0; i < samples; ++i)
      pcm[i] = 1000;
    packet->metadata.sample_rate = 48000;
    packet->metadata.channels = 1;
    return 0;
  }
  std::string ToString() const override { return "tone"; }
  void SetAudioRenderMode(AudioRenderMode) override {}
  void SetCacheParams(const ::vexa::CacheParams&) override {}
  void SetNetEQParams(const ::vexa::NetEQParams&) override {}
  void SetVideoReceiver(::vexa::VideoReceiver*) override {}
  void SetVideoSyncTimeSource(::vexa::VideoSyncTimeSourceInterface*) override {}
  void SetAbilityOptions(const ::vexa::VideoDecodeAbility&) override {}
  ::vexa::StreamType GetType() const override {
    return ::vexa::kStreamTypeAudio;
  }
  ::vexa::internal::InnerChannelId GetId() const override { return id_; }
  ::vexa::RemoteChannelStats GetStats() const override { return {}; }
  void SetMediaSinkInterface(::vexa::MediaSinkInterface*) override {}
  void RequestVideoKeyFrame() override {}
  int GetAverageFrameInterval() override { return 0; }
  void SetAudioReceiver(std::weak_ptr<::vexa::AudioReceiver>) override {}
  void OnSyncBufferWriteableSignal(int, ::vexa::VolumeStatus) override {}

 private:
  ~ToneChannel() override = default;
  const ::vexa::internal::InnerChannelId id_;
};

// Counts the frames of each data point; any thread.
class CountingDataClient : public AudioDataClient {
 public:
  void OnCaptureProcessedData(audio::AudioFrame*) override { ++capture; }
  void OnPlayoutData(audio::AudioFrame*) override { ++playout; }
  void OnMixedAllData(audio::AudioFrame*) override { ++mixed; }
  void OnLocalAudioStreamData(audio::AudioFrame*) override { ++local; }
  void OnRemoteAudioStreamData(audio::AudioFrame*,
                               const std::string& user_id) override {
    ++remote;
    last_remote_user = user_id;
  }

  std::atomic<int> capture{0}, playout{0}, mixed{0}, local{0}, remote{0};
  std::string last_remote_user;
};

TEST(PipelineAudioDataFacesTest,
     DeliversWithoutAllocatingAndDropsForADeadClient) {
  PipelineAudioDataFaces faces;
  auto client = std::make_shared<CountingDataClient>();
  faces.SetClient(client);
  audio::AudioFrame frame;
  const std::string user = "bob";
  {
    mav_testing::ScopedAllocationCounter counter;
    for (int i = 0; i < 50; ++i) {
      faces.OnCaptureProcessedData(&frame);
      faces.OnPlayoutData(&frame);
      faces.OnMixedAllData(&frame);
      faces.OnLocalAudioStreamData(&frame);
      faces.OnRemoteAudioStreamData(&frame, user);
    }
    EXPECT_EQ(0, counter.total());
  }
  EXPECT_EQ(50, client->capture.load());
  EXPECT_EQ(50, client->playout.load());
  EXPECT_EQ(50, client->mixed.load());
  EXPECT_EQ(50, client->local.load());
  EXPECT_EQ(50, client->remote.load());
  EXPECT_EQ("bob", client->last_remote_user);
  std::weak_ptr<CountingDataClient> weak = client;
  client.reset();
  // Nothing to call: the frames are dropped.
  faces.OnCaptureProcessedData(&frame);
  faces.OnRemoteAudioStreamData(&frame, user);
  EXPECT_TRUE(weak.expired());
}

TEST_F(PipelineAudioTest, EvaluationIntervalIsRaisedKeptRestartedOrStopped) {
  struct Step {
    bool enable;
    unsigned interval;
    unsigned running;
  };
  const Step kSteps[] = {
      {true, 20, 100},  {true, 1, 100},  {true, 300, 300}, {true, 300, 300},
      {true, 500, 500}, {false, 500, 0}, {true, 300, 300}, {true, 0, 0},
  };
  for (const auto& step : kSteps) {
    pipeline_->EnableAudioVolumeEvaluation(step.enable, step.interval, true,
                                           true);
    unsigned running = 1;
    OnRunner(
        [&] { running = pipeline_->volume_evaluation_interval_for_testing(); });
    EXPECT_EQ(step.running, running) << step.enable << " " << step.interval;
  }
  // Leaving the room ends the report.
  pipeline_->EnableAudioVolumeEvaluation(true, 300, false, false);
  pipeline_->ExitRoom(false);
  unsigned running = 1;
  OnRunner(
      [&] { running = pipeline_->volume_evaluation_interval_for_testing(); });
  EXPECT_EQ(0u, running);
}

TEST_F(PipelineAudioTest, ReportListsRunningStreamsThenEngineUsersThenLocal) {
  RemoteAudioManager* remote = pipeline_->remote_audio_manager_for_testing();
  OnRunner([&] {
    pipeline_->HandleRemoteChannelAdded(
        mav_base::MakeRefCounted<ToneChannel>("zed"));
    pipeline_->HandleRemoteChannelAdded(
        mav_base::MakeRefCounted<ToneChannel>("bob"));
  });
  // The engine heard bob too, and two users without a stream here.
  engine()->SetVolumeLevels({{"carl", 40}, {"bob", 90}, {"amy", 25}});
  pipeline_->EnableAudioVolumeEvaluation(true, 100, false, true);
  const int64_t begin = mav_base::TimeTicks::NowMs();
  while (client_->seen.empty() && mav_base::TimeTicks::NowMs() - begin < 2000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    zy_shim::DispatchMainQueueDrain();
  }
  pipeline_->EnableAudioVolumeEvaluation(false, 0, false, false);
  Sync();
  ASSERT_FALSE(client_->seen.empty());
  ASSERT_NE(nullptr, remote);
  // Remote streams in the manager's order, then the engine's own users by
  // id, the local user last; its level does not count towards the total.
  const std::string report = client_->seen.front();
  const size_t bob = report.find(" bob:");
  const size_t zed = report.find(" zed:");
  const size_t amy = report.find(" amy:25/0/0");
  const size_t carl = report.find(" carl:40/0/0");
  const size_t local = report.find(" -:");
  EXPECT_EQ(0u, report.find("OnUserVoiceVolume total=40 ")) << report;
  EXPECT_NE(std::string::npos, bob) << report;
  EXPECT_NE(std::string::npos, zed) << report;
  EXPECT_EQ(std::string::npos, report.find("bob:90")) << report;
  EXPECT_LT(std::max(bob, zed), amy) << report;
  EXPECT_LT(amy, carl) << report;
  EXPECT_LT(carl, local) << report;
  EXPECT_EQ(std::string::npos, report.find(' ', local + 1)) << report;
}

TEST_F(PipelineAudioTest, NotificationAttachesStreamsArrivingLaterAndFormats) {
  auto data = std::make_shared<CountingDataClient>();
  pipeline_->SetAudioDataClient(data);
  auto pull = [this](const std::string& user) {
    scoped_refptr<RemoteAudioStream> stream;
    OnRunner([&] {
      stream =
          pipeline_->remote_audio_manager_for_testing()->stream_for_testing(
              user);
    });
    if (!stream)
      return;
    audio::AudioFrame frame;
    stream->track()->GetAudioFrameWithInfo(48000, 20, &frame);
  };
  // Off: a channel that arrives gets no data callback.
  OnRunner([&] {
    pipeline_->HandleRemoteChannelAdded(
        mav_base::MakeRefCounted<ToneChannel>("bob"));
  });
  pull("bob");
  EXPECT_EQ(0, data->remote.load());
  // On: every online user's stream gets it, and so does a later channel.
  std::vector<::vexa::RemoteUserInfo> users(1);
  users[0].user_id = "bob";
  pipeline_->OnUserOnline(users);
  pipeline_->EnableAudioFrameNotification(true);
  Sync();
  pull("bob");
  EXPECT_EQ(1, data->remote.load());
  OnRunner([&] {
    pipeline_->HandleRemoteChannelAdded(
        mav_base::MakeRefCounted<ToneChannel>("eve"));
  });
  pull("eve");
  EXPECT_EQ(2, data->remote.load());
  EXPECT_EQ("eve", data->last_remote_user);
  pipeline_->EnableAudioFrameNotification(false);
  Sync();
  pull("bob");
  EXPECT_EQ(2, data->remote.load());

  audio::DataCallbackFormat bad;
  bad.sample_rate = 12345;
  bad.channels = 7;
  bad.num_samples = 3;
  audio::DataCallbackFormat good;
  good.sample_rate = 48000;
  good.channels = 1;
  good.num_samples = 960;
  mav_testing::ScopedLogRecorder recorder;
  EXPECT_EQ(-1, pipeline_->SetCapturedRawAudioFrameCallbackFormat(bad));
  EXPECT_EQ(-1, pipeline_->SetLocalProcessedAudioFrameCallbackFormat(bad));
  EXPECT_EQ(-1, pipeline_->SetMixedPlayAudioFrameCallbackFormat(bad));
  EXPECT_EQ(0, pipeline_->SetCapturedRawAudioFrameCallbackFormat(good));
  EXPECT_EQ(0, pipeline_->SetLocalProcessedAudioFrameCallbackFormat(good));
  EXPECT_EQ(0, pipeline_->SetMixedPlayAudioFrameCallbackFormat(good));
  // The remote format is taken as it comes.
  pipeline_->SetRemoteAudioStreamDataCallbackFormat("bob", bad);
  Sync();
  EXPECT_EQ(2,
            recorder.Count("vexa_api: SetCapturedRawAudioFrameCallbackFormat "
                           "[sample_rate: "));
  EXPECT_TRUE(recorder.Has("|user_id:bob]"));
}

TEST_F(PipelineAudioTest, RecordingNotificationsReachTheClients) {
  mav_testing::ScopedLogRecorder recorder;
  pipeline_->OnLocalRecordBegin(0, "/tmp/a.mp4");
  pipeline_->OnLocalRecordComplete(-1, "/tmp/a.mp4");
  pipeline_->OnAudioRecordingFailed(3);
  Sync();
  EXPECT_TRUE(
      recorder.Has("vexa_api: OnLocalRecordingStart "
                   "[error_code:0|storage_path:/tmp/a.mp4]"));
  EXPECT_TRUE(
      recorder.Has("vexa_api: OnLocalRecordingComplete "
                   "[error_code:-1|storage_path:/tmp/a.mp4]"));
  EXPECT_TRUE(recorder.Has("vexa_api: OnAudioRecordingFailed [error:3]"));
  EXPECT_EQ(
      std::vector<std::string>{"OnWarning 7001 audio recording failed dict"},
      client_->seen);
}

}  // namespace
}  // namespace vexa
}  // namespace mavel
