#include "sdk/live/common/recording/live_recorder.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_recorder.h"
#include "testing/test_simple_task_runner.h"

namespace mavel {
namespace live {
namespace live_recorder_test {
namespace {

using recording::LocalRecording;

// Counts what the recorder hands it; the test makes its reports.
class FakeLocalRecording : public LocalRecording {
 public:
  explicit FakeLocalRecording(Client* client) : client(client) {}

  void Start(const recording::LocalRecordingInitialParams& p) override {
    params = p;
    ++starts;
  }
  void Stop() override { ++stops; }
  void WriteVideoFrame(std::unique_ptr<video::VideoFrame>) override {
    ++video_frames;
  }
  void WriteAudioFrame(std::unique_ptr<audio::AudioFrame> frame) override {
    ++audio_frames;
    audio_timestamps.push_back(frame->GetTimestampInMs());
  }

  Client* const client;
  recording::LocalRecordingInitialParams params;
  int starts = 0;
  int stops = 0;
  std::atomic<int> video_frames{0};
  std::atomic<int> audio_frames{0};
  std::vector<uint32_t> audio_timestamps;
  bool* released = nullptr;

 private:
  ~FakeLocalRecording() override {
    if (released)
      *released = true;
  }
};

class RecordingClient : public LiveRecorder::Client {
 public:
  void OnLiveRecordingStart(int error, const std::string& path) override {
    events.push_back("start " + std::to_string(error) + " " + path);
  }
  void OnLiveRecordingProgress(long long progress,
                               const std::string& path) override {
    events.push_back("progress " + std::to_string(progress) + " " + path);
  }
  void OnLiveRecordingComplete(int error, const std::string& path) override {
    events.push_back("complete " + std::to_string(error) + " " + path);
  }
  std::vector<std::string> events;
};

class LiveRecorderTest : public ::testing::Test {
 protected:
  LiveRecorderTest()
      : runner_(mav_base::MakeRefCounted<mav_base::TestSimpleTaskRunner>()),
        recorder_(LiveRecorder::Create(
            &client_,
            runner_,
            [this](LocalRecording::Client* c) {
              auto r = mav_base::MakeRefCounted<FakeLocalRecording>(c);
              made_.push_back(r);
              return r;
            })) {}

  RecordingClient client_;
  scoped_refptr<mav_base::TestSimpleTaskRunner> runner_;
  // The test holds every recording too, to read it after its release.
  std::vector<scoped_refptr<FakeLocalRecording>> made_;
  std::shared_ptr<LiveRecorder> recorder_;
};

TEST_F(LiveRecorderTest, RecordsBetweenStartAndStopAndReportsOnTheRunner) {
  recorder_->OnEncodedFrame(std::make_unique<video::VideoFrame>());
  recorder_->StartRecord("/tmp/a.mp4", 7, 500);
  ASSERT_EQ(1u, made_.size());
  FakeLocalRecording* r = made_[0].get();
  EXPECT_EQ("/tmp/a.mp4", r->params.path);
  EXPECT_EQ(recording::kMediaFormatMp4, r->params.media_format);
  EXPECT_EQ(500, r->params.callback_interval);
  EXPECT_FALSE(r->params.need_add_mute_frame);
  EXPECT_EQ(2u, r->params.record_type);
  recorder_->OnEncodedFrame(std::make_unique<video::VideoFrame>());
  recorder_->OnMixFrame(audio::AudioFrame());
  r->client->OnRecordingStart(r, LocalRecording::kErrorNone);
  r->client->OnRecordingProgress(r, 1200);
  EXPECT_EQ(std::vector<std::string>{"progress 1200 /tmp/a.mp4"},
            client_.events);  // At once; start waits for the runner.
  runner_->RunUntilIdle();
  recorder_->StopRecord();
  recorder_->OnEncodedFrame(std::make_unique<video::VideoFrame>());
  recorder_->OnMixFrame(audio::AudioFrame());
  EXPECT_EQ(1, r->video_frames);
  EXPECT_EQ(1, r->audio_frames);
  EXPECT_EQ(1, r->stops);
  r->client->OnRecordingComplete(r, LocalRecording::kErrorNone, 1, 1);
  runner_->RunUntilIdle();
  EXPECT_EQ(
      (std::vector<std::string>{"progress 1200 /tmp/a.mp4",
                                "start 0 /tmp/a.mp4", "complete 0 /tmp/a.mp4"}),
      client_.events);
}

TEST_F(LiveRecorderTest, SecondStartAndStrayStopChangeNothing) {
  mav_testing::ScopedLogRecorder log;
  recorder_->StopRecord();
  EXPECT_TRUE(log.All().empty());
  recorder_->StartRecord("/tmp/a.mp4", 0, 0);
  recorder_->StartRecord("/tmp/b.mp4", 0, 0);
  EXPECT_EQ(1u, made_.size());
  EXPECT_EQ(1, log.Count("local_recording_ != nullptr"));
  made_[0]->client->OnRecordingStart(made_[0].get(),
                                     LocalRecording::kErrorNone);
  runner_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"start 0 /tmp/a.mp4"}, client_.events);
}

TEST_F(LiveRecorderTest, ARecordingThatFailsStopsItself) {
  recorder_->StartRecord("/tmp/a.mp4", 0, 0);
  FakeLocalRecording* r = made_[0].get();
  r->client->OnRecordingComplete(r, LocalRecording::kErrorStreamWriter, 0, 0);
  runner_->RunUntilIdle();
  EXPECT_EQ(1, r->stops);
  EXPECT_EQ(std::vector<std::string>{"complete 5 /tmp/a.mp4"}, client_.events);
  recorder_->OnEncodedFrame(std::make_unique<video::VideoFrame>());
  recorder_->StartRecord("/tmp/b.mp4", 0, 0);  // Free for the next one.
  EXPECT_EQ(2u, made_.size());
}

// An earlier recording's end must not stop the one running now.
TEST_F(LiveRecorderTest, AnEarlierRecordingsEndLeavesTheCurrentOneRunning) {
  recorder_->StartRecord("/tmp/a.mp4", 0, 0);
  recorder_->StopRecord();
  recorder_->StartRecord("/tmp/b.mp4", 0, 0);
  FakeLocalRecording* first = made_[0].get();
  FakeLocalRecording* second = made_[1].get();
  first->client->OnRecordingComplete(first, LocalRecording::kErrorNone, 0, 0);
  runner_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"complete 0 /tmp/a.mp4"}, client_.events);
  EXPECT_EQ(0, second->stops);
  recorder_->OnEncodedFrame(std::make_unique<video::VideoFrame>());
  EXPECT_EQ(1, second->video_frames);
}

TEST_F(LiveRecorderTest, ASecondStopOfThePathReleasesTheFirstRecording) {
  mav_testing::ScopedLogRecorder log;
  bool first_released = false;
  recorder_->StartRecord("/tmp/a.mp4", 0, 0);
  made_[0]->released = &first_released;
  FakeLocalRecording* first = made_[0].get();
  made_[0] = nullptr;
  recorder_->StopRecord();
  recorder_->StartRecord("/tmp/a.mp4", 0, 0);
  EXPECT_FALSE(first_released);
  recorder_->StopRecord();
  EXPECT_TRUE(first_released);
  FakeLocalRecording* second = made_[1].get();
  // The first one's end (its pointer now only a key) finds no entry.
  second->client->OnRecordingComplete(first, LocalRecording::kErrorNone, 0, 0);
  runner_->RunUntilIdle();
  EXPECT_EQ(1, log.Count("not found releasing local recording obj"));
  second->client->OnRecordingComplete(second, LocalRecording::kErrorNone, 0, 0);
  runner_->RunUntilIdle();
  EXPECT_EQ(std::vector<std::string>{"complete 0 /tmp/a.mp4"}, client_.events);
}

TEST_F(LiveRecorderTest, ReportsAfterTheRecorderIsGoneDoNothing) {
  recorder_->StartRecord("/tmp/a.mp4", 0, 0);
  FakeLocalRecording* r = made_[0].get();
  r->client->OnRecordingStart(r, LocalRecording::kErrorNone);
  recorder_.reset();
  runner_->RunUntilIdle();
  EXPECT_TRUE(client_.events.empty());
}

// Frames arrive on the streams' threads while the player runner starts and
// stops recordings: every frame either reaches a live recording or is
// dropped, and no recording is released under a writer.
TEST_F(LiveRecorderTest, FramesRaceStartAndStopSafely) {
  std::atomic<bool> done{false};
  std::thread video([&] {
    while (!done)
      recorder_->OnEncodedFrame(std::make_unique<video::VideoFrame>());
  });
  std::thread audio([&] {
    const audio::AudioFrame frame;
    while (!done)
      recorder_->OnMixFrame(frame);
  });
  for (int i = 0; i < 200; ++i) {
    recorder_->StartRecord("/tmp/race.mp4", 0, 0);
    recorder_->StopRecord();
  }
  done = true;
  video.join();
  audio.join();
  EXPECT_EQ(200u, made_.size());
}

TEST_F(LiveRecorderTest, AudioTimesFollowThePlayedSamples) {
  // The player plays 10 ms blocks stamped with the time of the AAC packet
  // (about 23 ms) they come from: blocks repeat and skip stamps, and the
  // file needs them contiguous. A real gap (the buffer jumped) is kept.
  recorder_->StartRecord("/tmp/a.mp4", 0, 1000);
  const uint32_t kStamps[] = {5000, 5000, 5023, 5046, 5046,
                              5069, 5092, 8000, 8000, 8023};
  const uint32_t kWant[] = {5000, 5010, 5020, 5030, 5040,
                            5050, 5060, 8000, 8010, 8020};
  for (uint32_t ts : kStamps) {
    audio::AudioFrame frame;
    frame.SetSampleRate(48000);
    frame.SetChannels(2);
    frame.SetSize(48 * 10 * 2 * 2);
    frame.SetTimestampInMs(ts);
    recorder_->OnMixFrame(frame);
  }
  ASSERT_EQ(1u, made_.size());
  EXPECT_EQ(std::vector<uint32_t>(std::begin(kWant), std::end(kWant)),
            made_[0]->audio_timestamps);
  // A new recording starts from its own first block.
  recorder_->StopRecord();
  recorder_->StartRecord("/tmp/b.mp4", 0, 1000);
  audio::AudioFrame frame;
  frame.SetSampleRate(48000);
  frame.SetChannels(2);
  frame.SetSize(48 * 10 * 2 * 2);
  frame.SetTimestampInMs(4000);
  recorder_->OnMixFrame(frame);
  ASSERT_EQ(2u, made_.size());
  EXPECT_EQ(std::vector<uint32_t>{4000}, made_[1]->audio_timestamps);
}

// A recording started between key frames begins at the next one: the
// frames before it are dropped, and the wait is logged and counted (a file
// a second shorter than asked for was otherwise unexplained).
TEST_F(LiveRecorderTest, TheWaitForTheFirstKeyFrameIsLoggedAndCounted) {
  struct Case {
    const char* name;
    std::vector<int32_t> types;  // One frame each 40 ms.
    int written;
    uint64_t dropped;
    int64_t stream_ms;
    bool logged;
  } const kCases[] = {
      {"starts at a key frame", {0, 1, 1, 0, 1}, 5, 0, 0, false},
      {"waits 1 s", std::vector<int32_t>(25, 1), 0, 25, 0, true},
      {"then a key frame", {1, 1, 1, 1, 0, 1, 1}, 3, 4, 160, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    mav_testing::ScopedLogRecorder log;
    recorder_->StartRecord("/tmp/k.mp4", 0, 1000);
    FakeLocalRecording* r = made_.back().get();
    int64_t pts = 5000;
    for (int32_t type : c.types) {
      auto frame = std::make_unique<video::VideoFrame>();
      frame->frame_type = type;
      frame->pts = pts;
      pts += 40;
      recorder_->OnEncodedFrame(std::move(frame));
    }
    EXPECT_EQ(c.written, r->video_frames);
    const LiveRecorder::KeyFrameWait wait = recorder_->key_frame_wait();
    EXPECT_EQ(c.dropped, wait.dropped_frames);
    EXPECT_EQ(c.stream_ms, wait.stream_ms);
    EXPECT_EQ(c.logged, log.Has("recording waits for a key frame"));
    EXPECT_EQ(c.written > 0 && c.logged,
              log.Has("recording starts at a key frame after 160 ms of "
                      "stream, 4 frames dropped"));
    recorder_->StopRecord();
  }
}

}  // namespace
}  // namespace live_recorder_test
}  // namespace live
}  // namespace mavel
