/*
 * Runs a VideoJitterBuffer on mock time, with the fixture playing every party around it: client,
 * key frame requester, audio clock and renderer. Tests push frames with Push or PushSei, move time
 * with Run and compare what OutputFrame and OnOutputStatus recorded. Plain members such as
 * writable_ and audio_playing_ are the answers the buffer gets when it asks, so setting one
 * changes the buffer's surroundings from its next query on. The buffer's timers go through
 * SlowTaskRunner, which can delay them and counts them; the counts show whether the buffer waits
 * or polls. Frame type 0 is an IDR, 1 a dependent frame and 17 an SEI frame.
 */
#include "vexa/video/video_jitter_buffer.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/logging.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"

namespace vexa {
namespace video_jitter_buffer_test {
namespace {

using mavel::video::VideoFrame;

// Runs every task posted while `extra_ms` is set that much late, as a busy
// worker thread would.
class SlowTaskRunner : public mav_base::SequencedTaskRunner {
 public:
  explicit SlowTaskRunner(scoped_refptr<mav_base::MockTimeTaskRunner> runner)
      : runner_(std::move(runner)) {}
  // The delay is added when a task is posted, so a change leaves tasks already queued as they are.
  void set_extra_ms(int64_t ms) { extra_ms_ = ms; }

  bool PostDelayedTask(const mav_base::Location& from_here,
                       mav_base::OnceClosure task,
                       mav_base::TimeDelta delay) override {
    ++posts_;
    return runner_->PostDelayedTask(
        from_here, std::move(task),
        delay + mav_base::TimeDelta::FromMilliseconds(extra_ms_));
  }
  bool PostNonNestableDelayedTask(const mav_base::Location& from_here,
                                  mav_base::OnceClosure task,
                                  mav_base::TimeDelta delay) override {
    // Goes through this class's own method so that these tasks are delayed and counted too.
    return PostDelayedTask(from_here, std::move(task), delay);
  }
  bool RunsTasksInCurrentSequence() const override {
    return runner_->RunsTasksInCurrentSequence();
  }
  int posts() const { return posts_; }

 private:
  // The object is reference counted, so it is deleted by its last reference and can't live on the
  // stack.
  ~SlowTaskRunner() override = default;
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  int64_t extra_ms_ = 0;
  int posts_ = 0;
};

struct Out {
  int64_t at_ms;
  int type;
  int64_t pts;
};

class VideoJitterBufferTest : public testing::Test,
                              public VideoJitterBuffer::Client,
                              public KeyFrameRequestSender,
                              public AudioSyncTimeSourceInterface,
                              public VideoSyncTimeSourceInterface {
 protected:
  explicit VideoJitterBufferTest(uint32_t stream_type = kStreamTypeBigVideo)
      : runner_(new mav_base::MockTimeTaskRunner()),
        slow_(new SlowTaskRunner(runner_)),
        handle_(slow_),
        origin_(runner_->NowTicks()),
        stream_type_(stream_type) {}
  ~VideoJitterBufferTest() override {
    // The client is detached before the buffer dies because the client is this fixture, already
    // being destroyed. Tasks still queued are dropped last, without running.
    if (buffer_)
      buffer_->SetClient(nullptr);
    buffer_.reset();
    runner_->ClearPendingTasks();
  }

  void Make(bool with_client = true) {
    buffer_ = std::make_unique<VideoJitterBuffer>(
        this, this, this, internal::InnerChannelId(9, stream_type_, "peer"),
        nullptr, runner_->clock());
    if (with_client) {
      buffer_->SetClient(this);
      // Runs what attaching the client has posted without moving the clock, so tests still start
      // at 0 ms.
      runner_->RunUntilIdle();
    }
  }

  int64_t Now() const { return (runner_->NowTicks() - origin_).InMilliseconds(); }
  void Run(int64_t ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // VideoJitterBuffer::Client:
  void OutputFrame(std::unique_ptr<VideoFrame> frame) override {
    out_.push_back({Now(), frame->frame_type, frame->pts});
    // Acts as a renderer that shows each frame the moment it is output.
    if (auto_render_)
      rendering_pts_ = static_cast<uint32_t>(frame->pts);
  }
  void OnOutputStatus(const StreamOutputStatus& status) override {
    // These hold for every report: the id and the user are the ones Make put into the channel id.
    EXPECT_EQ(1u, status.reason);
    EXPECT_EQ(9u, status.tinyid);
    EXPECT_EQ("peer", status.user_id);
    statuses_.push_back(status);
  }
  // KeyFrameRequestSender:
  void RequestKeyFrame(KeyFrameRequestReason reason) override {
    key_requests_.push_back(reason);
  }
  // AudioSyncTimeSourceInterface:
  uint32_t GetPlayingTimestamp() override { return audio_playing_; }
  uint32_t GetReceivedTimestamp() override { return audio_received_; }
  uint32_t GetEstimatedDelay() override { return audio_delay_; }
  void AdjustJitterBufferCache(int ms) override { adjusts_.push_back(ms); }
  bool IsAudioMixedByServer() override { return false; }
  // VideoSyncTimeSourceInterface:
  uint32_t GetRenderingTimestamp() override { return rendering_pts_; }
  int GetWritableState() override {
    ++writable_queries_;
    return writable_;
  }

  // A frame as the reference finder leaves it: ids and pts unwrapped.
  void Push(int type, int64_t id, int64_t pts) {
    auto f = std::make_unique<VideoFrame>();
    f->frame_type = type;
    f->pts = pts;
    f->unwrapped_frame_id = static_cast<uint64_t>(id);
    // The unwrapped value lies 2^32 above the plain pts, as after one wrap of a 32-bit timestamp,
    // so code that mixes up the two gives visibly wrong times.
    f->unwrapped_pts = static_cast<uint64_t>(pts + (int64_t{1} << 32));
    buffer_->PushFrame(std::move(f));
  }
  void PushSei(int64_t pts) { Push(mavel::video::kVideoFrameTypeSEI, 0, pts); }

  std::vector<uint32_t> StatusList() const {
    std::vector<uint32_t> v;
    for (const auto& s : statuses_)
      v.push_back(s.status);
    return v;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  scoped_refptr<SlowTaskRunner> slow_;
  mav_base::SequencedTaskRunnerHandle handle_;
  const mav_base::TimeTicks origin_;
  const uint32_t stream_type_;
  std::unique_ptr<VideoJitterBuffer> buffer_;
  std::vector<Out> out_;
  std::vector<StreamOutputStatus> statuses_;
  std::vector<int> key_requests_;
  std::vector<int> adjusts_;
  uint32_t audio_playing_ = 0;
  uint32_t audio_received_ = 0;
  uint32_t audio_delay_ = 0;
  uint32_t rendering_pts_ = 0;
  int writable_ = 0;
  int writable_queries_ = 0;
  bool auto_render_ = false;
};

TEST_F(VideoJitterBufferTest, WaitsForTheFirstIdr) {
  Make();
  Push(1, 10, 1000);
  EXPECT_TRUE(out_.empty());
  // A dependent frame can't be decoded without its IDR, so it is withheld and a key frame
  // requested. It does not come out later either: the total below is two frames, 1033 and 1066.
  EXPECT_EQ(std::vector<int>{1}, key_requests_);
  Push(0, 11, 1033);
  ASSERT_EQ(1u, out_.size());
  EXPECT_EQ(0, out_[0].at_ms);
  EXPECT_EQ(1033, out_[0].pts);
  EXPECT_EQ(std::vector<uint32_t>{2}, StatusList());
  // A duplicate is dropped.
  Push(1, 12, 1066);
  Push(1, 12, 1066);
  Run(1000);
  EXPECT_EQ(2u, out_.size());
}

TEST_F(VideoJitterBufferTest, PacesByThePtsGap) {
  struct Case {
    int64_t gap;
    int64_t interval;
  } const kCases[] = {{33, 33}, {2000, 500}, {3, 5}, {120, 120}};
  for (const auto& c : kCases) {
    out_.clear();
    Make();
    CacheParams params;
    params.min_cache = 0;
    params.max_cache = 1500;
    buffer_->SetCacheParams(params);
    Push(0, 1, 1000);
    Push(1, 2, 1000 + c.gap);
    Run(3000);
    ASSERT_EQ(2u, out_.size()) << c.gap;
    EXPECT_EQ(c.interval, out_[1].at_ms - out_[0].at_ms) << c.gap;
    EXPECT_EQ(c.interval, buffer_->output_interval_ms()) << c.gap;
    EXPECT_FLOAT_EQ(1.0f, buffer_->speed_rate()) << c.gap;
    buffer_->SetClient(nullptr);
    buffer_.reset();
  }
}

TEST_F(VideoJitterBufferTest, WritableStates) {
  struct Case {
    int state;
    bool held;
  } const kCases[] = {{1, true}, {3, true}, {2, false}, {0, false}, {-1, false}};
  for (const auto& c : kCases) {
    out_.clear();
    // The sink is open again for each case, so that the first frame goes out and gives the pacing
    // its starting point.
    writable_ = 0;
    Make();
    CacheParams params;
    params.min_cache = 0;
    params.max_cache = 1500;
    buffer_->SetCacheParams(params);
    Push(0, 1, 1000);
    ASSERT_EQ(1u, out_.size());
    writable_ = c.state;
    writable_queries_ = 0;
    Push(1, 2, 1100);
    Run(1000);
    if (c.held) {
      EXPECT_EQ(1u, out_.size()) << c.state;
      // Polled every 5 ms, not in a loop.
      EXPECT_LE(writable_queries_, 2 * 1000 / VideoJitterBuffer::kPollMs + 4);
      EXPECT_GE(writable_queries_, 100);
      writable_ = 0;
      const int64_t freed = Now();
      Run(100);
      ASSERT_EQ(2u, out_.size());
      EXPECT_LE(out_[1].at_ms - freed, VideoJitterBuffer::kPollMs);
    } else {
      ASSERT_EQ(2u, out_.size()) << c.state;
      // State 2 asks for the frame at once; otherwise it is paced.
      EXPECT_EQ(c.state == 2 ? 0 : 100, out_[1].at_ms - out_[0].at_ms)
          << c.state;
    }
    buffer_->SetClient(nullptr);
    buffer_.reset();
  }
}

TEST_F(VideoJitterBufferTest, BlockedOnceAfterTheJudgmentTime) {
  Make();
  Push(0, 1, 1000);
  Run(599);
  EXPECT_EQ(std::vector<uint32_t>{2}, StatusList());
  Run(1);
  EXPECT_EQ((std::vector<uint32_t>{2, 1}), StatusList());
  // The blocked report arrives at 600 ms but carries the same time as the playing report, that of
  // the last output, not the moment of the judgment.
  EXPECT_EQ(0u, statuses_[1].time_ms - statuses_[0].time_ms);
  // Further silence adds nothing: blocked is reported once per stall.
  Run(5000);
  EXPECT_EQ(2u, statuses_.size());
  // Frames again: playing; then blocked after a shorter judgment time.
  buffer_->SetBlockJudgmentTime(200);
  Push(1, 2, 1033);
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 2}), StatusList());
  // The shorter judgment time counts from the frame just output, so the report is due 200 ms after
  // it.
  Run(199);
  EXPECT_EQ(3u, statuses_.size());
  Run(1);
  EXPECT_EQ(4u, statuses_.size());
  // Resets report the stopped state.
  buffer_->ResetOutputStatus();
  EXPECT_EQ(3u, statuses_.back().status);
  buffer_->Reset();
  // The first Reset after ResetOutputStatus adds no report, while the next one reports stopped
  // again.
  EXPECT_EQ(5u, statuses_.size());
  buffer_->Reset();
  EXPECT_EQ(6u, statuses_.size());
  EXPECT_EQ(3u, statuses_.back().status);
}

TEST_F(VideoJitterBufferTest, LateTimersSwitchToPollingAndBack) {
  Make();
  CacheParams params;
  params.min_cache = 0;
  // The 20 queued frames span 2000 ms, so the limit is set far above that to keep the cache from
  // being cut during the test.
  params.max_cache = 100000;
  buffer_->SetCacheParams(params);
  int64_t id = 1;
  int64_t pts = 1000;
  Push(0, id++, pts);
  for (int i = 0; i < 20; ++i)
    Push(1, id++, pts += 100);
  // Every timer runs 30 ms late (over the 20-ms threshold while no fps is
  // known).
  slow_->set_extra_ms(30);
  // A few late runs are not enough: the buffer still paces at 250 ms and has switched to polling
  // by 450 ms.
  Run(250);
  EXPECT_FALSE(buffer_->high_frequency());
  Run(200);
  EXPECT_TRUE(buffer_->high_frequency());
  // On time again: ten runs later the paced delays are back.
  slow_->set_extra_ms(0);
  // Ten polls of 5 ms take about 50 ms, so polling is still on after 40 ms and off after 100.
  Run(40);
  EXPECT_TRUE(buffer_->high_frequency());
  Run(60);
  EXPECT_FALSE(buffer_->high_frequency());
  const size_t before = out_.size();
  const int posts = slow_->posts();
  Run(1000);
  EXPECT_NEAR(static_cast<double>(before + 10),
              static_cast<double>(out_.size()), 1.0);
  // Ten frames at 100 ms need about one timer each. Polling every 5 ms would take some 200 posts
  // in the same second.
  EXPECT_LE(slow_->posts() - posts, 12);
}

TEST_F(VideoJitterBufferTest, OverfullCacheIsCutToTheNewestIdr) {
  struct Case {
    int second_idr;  // index of another IDR, or -1
    size_t left;
    bool key_request;
  } const kCases[] = {{30, 51 - 30 + 1, false}, {-1, 0, true}};
  for (const auto& c : kCases) {
    out_.clear();
    key_requests_.clear();
    writable_ = 0;
    Make();
    Push(0, 100, 0);  // out at once; the sink then refuses
    writable_ = 1;
    for (int i = 0; i < 51; ++i) {
      // Pts run from 90 to 4590 in steps of 90, and ids follow on from the 100 already output.
      Push(i == 0 || i == c.second_idr ? 0 : 1, 101 + i, 90 + i * 90);
      if (i == 10)
        PushSei(90 + 10 * 90);
    }
    ASSERT_EQ(51, buffer_->GetJitterBufferCacheFrameCount());
    EXPECT_EQ(1u, buffer_->sei_frames());
    // 51 frames spanning 4500 ms: the next push cuts the cache first.
    Push(1, 152, 90 + 51 * 90);
    EXPECT_EQ(static_cast<int>(c.left), buffer_->GetJitterBufferCacheFrameCount());
    EXPECT_EQ(c.key_request, !key_requests_.empty());
    // The SEI frame up to the cut went out.
    ASSERT_EQ(2u, out_.size());
    EXPECT_EQ(17, out_[1].type);
    writable_ = 0;
    Run(100);
    if (c.left) {
      // Pacing restarted: the newest IDR goes at once.
      EXPECT_EQ(0, out_[2].type);
      EXPECT_EQ(90 + c.second_idr * 90, out_[2].pts);
    }
    buffer_->SetClient(nullptr);
    buffer_.reset();
  }
}

TEST_F(VideoJitterBufferTest, SeiGoesOutWithItsVideoFrame) {
  Make();
  CacheParams params;
  params.min_cache = 0;
  buffer_->SetCacheParams(params);
  Push(0, 1, 1000);
  // The two SEI frames arrive out of order on purpose. Each leaves just before the first video
  // frame with a later pts: 1020 ahead of 1033 and 1050 ahead of 1066.
  PushSei(1050);
  PushSei(1020);
  Push(1, 2, 1033);
  Push(1, 3, 1066);
  Run(200);
  ASSERT_EQ(5u, out_.size());
  const int types[] = {0, 17, 1, 17, 1};
  const int64_t pts[] = {1000, 1020, 1033, 1050, 1066};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(types[i], out_[i].type) << i;
    EXPECT_EQ(pts[i], out_[i].pts) << i;
  }
  EXPECT_EQ(out_[1].at_ms, out_[2].at_ms);
}

// Before the first key frame nothing releases SEI frames: the cache keeps
// the newest, counts the rest and warns once per episode.
TEST_F(VideoJitterBufferTest, SeiCacheIsBounded) {
  mav_testing::ScopedLogRecorder log;
  Make();
  CacheParams params;
  params.min_cache = 0;
  buffer_->SetCacheParams(params);
  constexpr size_t kMax = VideoJitterBuffer::kMaxSeiFrames;
  constexpr int64_t kExtra = 30;
  const int64_t total = static_cast<int64_t>(kMax) + kExtra;
  // Pts 1000 to 1000 + total - 1, the newest kMax stay.
  for (int64_t i = 0; i < total; ++i)
    PushSei(1000 + i);
  EXPECT_EQ(kMax, buffer_->sei_frames());
  // The 30 oldest are dropped, so the first one output below has pts 1030.
  EXPECT_EQ(uint64_t{kExtra}, buffer_->sei_frames_dropped());
  EXPECT_EQ(1, log.Count("SEI cache full"));
  // The key frame releases the kept ones, oldest first.
  Push(0, 1, 1000 + total);
  ASSERT_EQ(kMax + 1, out_.size());
  EXPECT_EQ(1000 + kExtra, out_.front().pts);
  EXPECT_EQ(1000 + total - 1, out_[kMax - 1].pts);
  EXPECT_EQ(0, out_.back().type);
  // A later overflow is a new episode.
  for (int64_t i = 0; i <= static_cast<int64_t>(kMax); ++i)
    PushSei(5000 + i);
  // kMax + 1 frames overflow the emptied cache by one. The counter is a running total over both
  // episodes, hence 31.
  EXPECT_EQ(uint64_t{kExtra + 1}, buffer_->sei_frames_dropped());
  EXPECT_EQ(2, log.Count("SEI cache full"));
}

TEST_F(VideoJitterBufferTest, NoClientKeyFrameEmptiesTheCaches) {
  Make(false);
  Push(0, 1, 1000);
  Push(1, 2, 1033);
  PushSei(1040);
  EXPECT_EQ(2, buffer_->GetJitterBufferCacheFrameCount());
  // With no client nothing is output, so a new IDR replaces all that came before it, SEI frames
  // included. Otherwise the caches would grow until a client came.
  Push(0, 3, 1066);
  EXPECT_EQ(1, buffer_->GetJitterBufferCacheFrameCount());
  EXPECT_EQ(0u, buffer_->sei_frames());
  buffer_->SetClient(this);
  runner_->RunUntilIdle();
  // The kept IDR goes out once the client is attached, without waiting for another push.
  EXPECT_EQ(1u, out_.size());
}

TEST_F(VideoJitterBufferTest, StatsFromAnotherThread) {
  Make();
  auto_render_ = true;
  audio_playing_ = 900;
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done) {
      // Reads the statistics while the main thread pushes frames and runs timers. The main thread
      // uses no ASSERT before the join, as returning early would destroy a running std::thread.
      const VideoJitterBuffer::Stats s = buffer_->GetStats();
      EXPECT_GE(s.cache_frames, 0);
    }
  });
  int64_t id = 1;
  for (int i = 0; i < 200; ++i) {
    Push(i % 30 == 0 ? 0 : 1, id++, 1000 + i * 33);
    // Audio advances by the same 33 ms as the video, so the distance between the two clocks stays
    // constant.
    audio_playing_ += 33;
    Run(33);
  }
  done = true;
  reader.join();
  // The limit is well below 200 because some frames may still be cached when the loop ends.
  EXPECT_GT(out_.size(), 150u);
  const VideoJitterBuffer::Stats s = buffer_->GetStats();
  EXPECT_NE(0u, s.voutput_pts);
}

class CustomDataJitterBufferTest : public VideoJitterBufferTest {
 protected:
  // The stream type must reach the base constructor, since Make builds the channel id from it.
  CustomDataJitterBufferTest() : VideoJitterBufferTest(kStreamTypeCustomData) {}
};

TEST_F(CustomDataJitterBufferTest, ReleasedByTheAudioClock) {
  Make();
  // Even a refusing sink does not hold custom data.
  writable_ = 1;
  Push(0, 1, 1000);
  ASSERT_EQ(1u, out_.size());
  Push(1, 2, 1500);
  Push(1, 3, 1600);
  // Playback at 1200 has not reached the frame at 1500, so that frame stays although more than its
  // pts gap may pass.
  audio_playing_ = 1200;
  audio_received_ = 1300;
  const int posts = slow_->posts();
  Run(200);
  EXPECT_EQ(1u, out_.size());
  // Checked at least every 50 ms, never in a loop.
  EXPECT_GE(slow_->posts() - posts, 4);
  // The limits follow from the check period: 200 / 50 = 4 posts at the least, and one per poll
  // interval plus two at the most.
  EXPECT_LE(slow_->posts() - posts, 200 / VideoJitterBuffer::kPollMs + 2);
  // A frame is due once the playing timestamp reaches its pts: equality releases 1500, while 1600
  // waits until the clock shows 1610.
  audio_playing_ = 1500;
  Run(50);
  ASSERT_EQ(2u, out_.size());
  EXPECT_EQ(1500, out_[1].pts);
  audio_playing_ = 1610;
  Run(50);
  EXPECT_EQ(3u, out_.size());
}

}  // namespace
}  // namespace video_jitter_buffer_test
}  // namespace vexa
