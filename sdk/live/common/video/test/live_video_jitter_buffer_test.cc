/*
 * Pushes synthetic frames and SEI messages into the jitter buffer under a mock clock and checks
 * what comes out, when, and what is dropped. Clocks plays both time sources and Recorder plays the
 * client. Recorder writes the pts of a popped frame back as the rendering timestamp, so a pop
 * feeds the audio/video comparison that paces the next one. Pushes take effect at once, but pops
 * happen only while Run advances mock time. Clocks and Recorder outlive a rebuilt buffer, so tests
 * that loop over cases reset the clocks themselves.
 */
#include "sdk/live/common/video/live_video_jitter_buffer.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/time/time.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"

namespace mavel {
namespace live {
namespace live_video_jitter_buffer_test {
namespace {

using Buffer = LiveVideoJitterBuffer;

// The video clock follows the popped frames when `auto_render`; the audio
// clock is fixed, or the rendering timestamp plus `audio_lead` (moving
// with it).
class Clocks : public VideoSyncTimeSourceInterface,
               public AudioSyncTimeSourceInterface {
 public:
  uint32_t GetRenderingTimestamp() override { return rendering; }
  video::WritableState GetWritableState() override { return writable; }
  // While following video this stays 0 until something is rendered, because 0 means the timestamp
  // is unknown. The sum is modulo 2^32, so a negative lead works: rendering 2000 with lead -1000
  // gives 1000, and rendering 40 gives a value just below 2^32 that is still 1000 behind as a
  // signed difference.
  uint32_t GetPlayingTimestamp() override {
    if (follow_video)
      return rendering == 0 ? 0 : rendering + audio_lead;
    return audio;
  }

  uint32_t rendering = 0;
  video::WritableState writable = video::kWritableStateWritable;
  bool follow_video = false;
  int32_t audio_lead = 0;
  uint32_t audio = 0;
};

struct Pop {
  int64_t at_ms;
  int64_t pts;
};

class Recorder : public Buffer::Client {
 public:
  // Neither pointer is owned; the fixture declares the runner and clocks ahead of the recorder, so
  // they outlive it.
  Recorder(const mav_base::MockTimeTaskRunner* runner, Clocks* clocks)
      : runner_(runner), clocks_(clocks) {}
  void OnFrame(std::unique_ptr<video::VideoFrame> frame) override {
    pops.push_back(
        {(runner_->NowTicks() - mav_base::TimeTicks()).InMilliseconds(),
         frame->pts});
    // Closes the loop to the clocks. Tests that need a fixed audio/video distance turn auto_render
    // off, or the first pop would overwrite their rendering value. A frame of pts 0 leaves
    // rendering at 0, so the clock still reads as unknown after it.
    if (auto_render)
      clocks_->rendering = static_cast<uint32_t>(frame->pts);
  }
  void OnSEIMessage(int type,
                    std::unique_ptr<CopyOnWriteBuffer> payload) override {
    // Recorded as type, colon, payload text: a message of type 5 carrying "100" becomes "5:100".
    seis.push_back(std::to_string(type) + ":" +
                   std::string(payload->cdata<char>(), payload->size()));
  }
  void OnRequestKeyFrame() override { ++key_requests; }

  bool auto_render = true;
  std::vector<Pop> pops;
  std::vector<std::string> seis;
  int key_requests = 0;

 private:
  const mav_base::MockTimeTaskRunner* const runner_;
  Clocks* const clocks_;
};

// A negative dts means "same as pts", so an explicit 0 is a real DTS. The frame index is the pts,
// which lets tests in frame index mode set order and duplicates through pts alone.
std::unique_ptr<video::VideoFrame> Frame(int64_t pts,
                                         bool key,
                                         int64_t dts = -1) {
  auto f = std::make_unique<video::VideoFrame>();
  f->pts = pts;
  f->dts = dts < 0 ? pts : dts;
  f->frame_type = key ? video::kVideoFrameTypeIDR : video::kVideoFrameTypeP;
  f->frame_index = static_cast<uint64_t>(pts);
  const uint8_t bytes[] = {0, 0, 0, 1, 0x65};
  f->data = CopyOnWriteBuffer(bytes, sizeof(bytes));
  return f;
}

// The text is the payload, so a test can tell messages apart in Recorder::seis. A separate dts
// lets a test move the DTS back while pts goes on rising.
std::unique_ptr<video::VideoFrame> Sei(int64_t pts,
                                       const std::string& text,
                                       int64_t dts = -1) {
  auto f = std::make_unique<video::VideoFrame>();
  f->pts = pts;
  f->dts = dts < 0 ? pts : dts;
  f->frame_type = video::kVideoFrameTypeSEI;
  f->sei_payload_type = 5;
  f->data = CopyOnWriteBuffer(text.data(), text.size());
  return f;
}

class LiveVideoJitterBufferTest : public ::testing::Test {
 protected:
  LiveVideoJitterBufferTest() { Make(Buffer::kModeArrival); }
  ~LiveVideoJitterBufferTest() override {
    // The buffer goes before its queued tasks are cleared, and both before the members it points
    // to are destroyed.
    buffer_.reset();
    runner_->ClearPendingTasks();
  }

  // Replaces the buffer and forgets recorded pops only. The clocks, recorded SEI messages, key
  // frame request count, auto_render and the mock time carry over to the next buffer.
  void Make(Buffer::Mode mode) {
    buffer_.reset();
    runner_->ClearPendingTasks();
    recorder_.pops.clear();
    buffer_ = std::make_unique<Buffer>(mode, &recorder_, &clocks_, &clocks_,
                                       runner_->clock(), runner_);
  }

  void Run(int64_t ms) {
    runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(ms));
  }

  // Frames at `interval_ms` for `count` frames, a key frame every `gop`,
  // pushed as they come (`prebuffer` of them at once first).
  void Live(int count, int interval_ms, int gop, int prebuffer) {
    for (int i = 0; i < count; ++i) {
      buffer_->PushFrame(Frame(int64_t{i} * interval_ms, i % gop == 0));
      // With prebuffer 3, frames 0 to 3 are all pushed before time first moves; from then on one
      // frame arrives per interval, so the head start remains.
      if (i >= prebuffer)
        Run(interval_ms);
    }
  }

  // Mean pop interval over the pops from `from` on.
  double MeanInterval(size_t from) const {
    const auto& p = recorder_.pops;
    // The sum of intervals is just last minus first. The divisor is unsigned, so there must be at
    // least from + 2 pops; 31 pops from index 10 give 20 intervals.
    return static_cast<double>(p.back().at_ms - p[from].at_ms) /
           static_cast<double>(p.size() - 1 - from);
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  Clocks clocks_;
  Recorder recorder_{runner_.get(), &clocks_};
  // Declared last, as it keeps raw pointers to recorder_ and clocks_.
  std::unique_ptr<Buffer> buffer_;
};

TEST_F(LiveVideoJitterBufferTest, PaceFollowsAudio) {
  struct Case {
    const char* name;
    int32_t audio_lead;
    int prebuffer;
    float speed;
    double interval;
  };
  const Case kCases[] = {
      {"in sync", 0, 3, 1.0f, 40},
      // 40 / 0.7.
      {"video 1 s ahead", -1000, 3, 0.7f, 57},
      // 40 / 2.2, with at least 221 ms cached.
      {"audio ahead", 500, 60, 2.2f, 18},
  };
  for (const Case& c : kCases) {
    Make(Buffer::kModeArrival);
    clocks_ = Clocks();
    clocks_.follow_video = true;
    clocks_.audio_lead = c.audio_lead;
    // The fast case needs its 60 frame head start. 100 frames carry 4000 ms of video; the 40
    // pushed in real time take 1600 ms, in which a rate of 2.2 plays about 3520 ms. Some 480 ms
    // remain, still above the 221 ms the rate needs.
    Live(100, 40, 25, c.prebuffer);
    // Guards MeanInterval(10) below, which skips the first pops, where the audio clock may still
    // be unknown.
    ASSERT_GT(recorder_.pops.size(), 30u) << c.name;
    EXPECT_FLOAT_EQ(c.speed, buffer_->speed_rate()) << c.name;
    EXPECT_NEAR(c.interval, MeanInterval(10), 1.0) << c.name;
  }
}

TEST_F(LiveVideoJitterBufferTest, IntervalIsClamped) {
  struct Case {
    int64_t gap;
    int frames;
    int32_t audio_lead;
    int64_t interval;
  };
  const Case kCases[] = {
      {5000, 5, 0, 1000},
      // 10 / 2.2 is below the floor.
      {10, 40, 1000, 5},
  };
  for (const Case& c : kCases) {
    Make(Buffer::kModeArrival);
    clocks_ = Clocks();
    clocks_.follow_video = true;
    clocks_.audio_lead = c.audio_lead;
    // Starting at pts 1000 rather than 0 makes the audio clock known from the first pop, so the
    // lead already counts in the first computed interval. The 40 frames of 10 ms span 390 ms,
    // enough for the 2.2 rate.
    for (int i = 0; i < c.frames; ++i)
      buffer_->PushFrame(Frame(1000 + i * c.gap, i == 0));
    // One millisecond allows a single pop, since even the shortest interval is 5 ms.
    Run(1);
    ASSERT_EQ(1u, recorder_.pops.size());
    EXPECT_EQ(c.interval, buffer_->next_pop_ms() - recorder_.pops[0].at_ms)
        << c.gap;
  }
}

TEST_F(LiveVideoJitterBufferTest, WaitsForKeyFrameAndAsksAtMostEvery2s) {
  buffer_->PushFrame(Frame(0, false));
  EXPECT_EQ(1, recorder_.key_requests);
  // The limit is strict: a push exactly 2000 ms after the last request stays silent, and one at
  // 2001 ms asks again.
  Run(2000);
  buffer_->PushFrame(Frame(40, false));
  EXPECT_EQ(1, recorder_.key_requests);
  Run(1);
  buffer_->PushFrame(Frame(80, false));
  EXPECT_EQ(2, recorder_.key_requests);
  // Frames that arrive before the key frame are discarded, not kept for later.
  EXPECT_EQ(0u, buffer_->frame_count());
  buffer_->PushFrame(Frame(120, true));
  buffer_->PushFrame(Frame(160, false));
  EXPECT_EQ(2u, buffer_->frame_count());
  Run(100);
  ASSERT_EQ(2u, recorder_.pops.size());
  EXPECT_EQ(120, recorder_.pops[0].pts);
}

TEST_F(LiveVideoJitterBufferTest, DropsGopsWhenAudioLeadsBy3s) {
  struct Case {
    uint32_t audio;
    int32_t dropped;
    size_t left;
  };
  // One lone key frame, then GOPs of 1 s; video rendered at 1. Whole GOPs
  // go while their start is behind the audio, as the frames come: the lone
  // key frame and those of 1, 2 and 3 s; the first pop takes the 4 s one.
  const Case kCases[] = {{3001, 0, 125}, {3002, 76, 49}};
  // The rule needs more than 3000 ms of lag: 3001 - 1 does not trigger it, 3002 - 1 does. Then 1 +
  // 3 * 25 = 76 frames go, and of the 126 pushed, 126 - 76 - 1 popped leaves 49.
  for (const Case& c : kCases) {
    Make(Buffer::kModeArrival);
    clocks_ = Clocks();
    // Keeps rendering at 1 so that the pop does not change the lag.
    recorder_.auto_render = false;
    clocks_.rendering = 1;
    clocks_.audio = c.audio;
    buffer_->PushFrame(Frame(0, true));
    for (int i = 0; i < 125; ++i)
      buffer_->PushFrame(Frame(1000 + i * 40, i % 25 == 0));
    Run(1);
    ASSERT_EQ(1u, recorder_.pops.size());
    EXPECT_EQ(c.dropped, buffer_->GetStats().dropped_frame_count) << c.audio;
    EXPECT_EQ(c.left, buffer_->frame_count()) << c.audio;
  }
}

TEST_F(LiveVideoJitterBufferTest, CacheOf50sKeepsTheLastGop) {
  struct Case {
    int frames;  // 25 fps, a key frame every 2 s.
    size_t left;
  };
  // The rule runs on push too: 1250 frames span 49,960 ms and stay (the
  // first pop leaves 1249); the 1251st makes 50 s and the cache starts at
  // its key frame, which the first pop then takes.
  const Case kCases[] = {{1250, 1249}, {1251, 0}, {1252, 1}};
  for (const Case& c : kCases) {
    Make(Buffer::kModeArrival);
    clocks_ = Clocks();
    // Frame 1250, the 1251st, is itself a key frame (1250 % 50 is 0) at DTS 50,000, so the cut can
    // leave it alone in the cache.
    for (int i = 0; i < c.frames; ++i)
      buffer_->PushFrame(Frame(i * 40, i % 50 == 0));
    Run(1);
    EXPECT_EQ(c.left, buffer_->frame_count()) << c.frames;
  }
}

// While the consumer holds pops back (or there is none), the cache's own
// rules bound it as frames come: 3,000 frames once stayed, 120 s of them.
TEST_F(LiveVideoJitterBufferTest, HeldPopsKeepTheCacheBounded) {
  // The first limit is 1250 frames for 50 s plus one GOP of 50, as cuts fall on key frames. A GOP
  // of 1 << 30 makes frame 0 the only key frame.
  struct Case {
    const char* name;
    int interval_ms;  // DTS step.
    int gop;
    size_t most;  // Frames the cache may hold.
  } const kCases[] = {
      {"25 fps, 2 s GOPs", 40, 50, 50000 / 40 + 50},
      // Nothing short of the GOP can be kept: bounded by the frame count.
      {"one GOP", 40, 1 << 30, Buffer::kMaxCacheFrames},
      {"DTS standing still", 0, 50, Buffer::kMaxCacheFrames},
      {"DTS still, one GOP", 0, 1 << 30, Buffer::kMaxCacheFrames},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Make(Buffer::kModeArrival);
    clocks_ = Clocks();
    clocks_.writable = video::kWritableStateNotWritable;
    size_t most = 0;
    for (int i = 0; i < 4000; ++i) {
      // The pts always advances by 40 while the DTS follows the case. With a step of 0 the cached
      // duration stays 0, so only the frame count can bound the cache.
      buffer_->PushFrame(
          Frame(int64_t{i} * 40, i % c.gop == 0, int64_t{i} * c.interval_ms));
      // Sampled after each push, so a peak that is cut back later still fails the test.
      most = std::max(most, buffer_->frame_count());
      Run(40);
    }
    // No pop took place, so the bound was kept by the pushes alone.
    EXPECT_TRUE(recorder_.pops.empty());
    EXPECT_LE(most, c.most);
    const Buffer::Stats stats = buffer_->GetStats();
    EXPECT_GT(stats.dropped_frame_count, 0);
    EXPECT_LE(static_cast<size_t>(stats.cache_frame_count), c.most);
  }
}

TEST_F(LiveVideoJitterBufferTest, SeiListIsBoundedBeforeTheFirstKeyFrame) {
  mav_testing::ScopedLogRecorder log;
  for (int i = 0; i < 5000; ++i)
    buffer_->PushFrame(Sei(i * 40, "s"));
  EXPECT_EQ(Buffer::kMaxSeiFrames, buffer_->sei_count());
  EXPECT_EQ(5000 - static_cast<int64_t>(Buffer::kMaxSeiFrames),
            buffer_->sei_dropped_total());
  EXPECT_EQ(1, log.Count("SEI list full"));
  // The newest are kept: they go out as playback reaches them.
  buffer_->PushFrame(Frame(5000 * 40, true));
  Run(1);
  ASSERT_EQ(Buffer::kMaxSeiFrames, recorder_.seis.size());
}

TEST_F(LiveVideoJitterBufferTest, SeiFollowsTheAudioClock) {
  clocks_.audio = 1;
  buffer_->PushFrame(Frame(0, true));
  for (int i = 1; i < 20; ++i)
    buffer_->PushFrame(Frame(i * 40, false));
  for (int pts : {100, 200, 300})
    buffer_->PushFrame(Sei(pts, std::to_string(pts)));
  struct Step {
    uint32_t audio;
    std::vector<std::string> seen;
  };
  // A message is due once audio reaches its pts: 199 still holds the one at 200. The expected
  // lists are cumulative because the recorder is not cleared between steps.
  const Step kSteps[] = {
      {150, {"5:100"}},
      {199, {"5:100"}},
      {200, {"5:100", "5:200"}},
      {900, {"5:100", "5:200", "5:300"}},
  };
  for (const Step& s : kSteps) {
    clocks_.audio = s.audio;
    Run(100);
    EXPECT_EQ(s.seen, recorder_.seis) << s.audio;
  }
}

TEST_F(LiveVideoJitterBufferTest, SeiAfterDtsRestartGoAtOnce) {
  clocks_.audio = 1;
  buffer_->PushFrame(Frame(0, true));
  buffer_->PushFrame(Frame(40, false));
  // The third message restarts the DTS: the two before it go at once.
  buffer_->PushFrame(Sei(5000, "a", 5000));
  buffer_->PushFrame(Sei(6000, "b", 6000));
  // Both earlier messages lie far ahead of the audio clock at 1, so only the DTS falling from 6000
  // to 10 can release them. This one stays, as its pts of 7000 is not reached.
  buffer_->PushFrame(Sei(7000, "c", 10));
  Run(20);
  EXPECT_EQ((std::vector<std::string>{"5:a", "5:b"}), recorder_.seis);
}

TEST_F(LiveVideoJitterBufferTest, FrameIndexModeOrdersAndDrops) {
  Make(Buffer::kModeFrameIndex);
  clocks_ = Clocks();
  // Past all three SEI timestamps, so they are due together, yet less than 3 s ahead of video, so
  // no GOP is dropped.
  clocks_.audio = 1000;
  buffer_->PushFrame(Frame(0, true));
  buffer_->PushFrame(Frame(80, false));
  buffer_->PushFrame(Frame(40, false));
  buffer_->PushFrame(Frame(40, false));  // Same index.
  EXPECT_EQ(3u, buffer_->frame_count());
  for (int pts : {300, 100, 200})
    buffer_->PushFrame(Sei(pts, std::to_string(pts)));
  Run(200);
  ASSERT_EQ(3u, recorder_.pops.size());
  EXPECT_EQ(40, recorder_.pops[1].pts);
  EXPECT_EQ(80, recorder_.pops[2].pts);
  EXPECT_EQ((std::vector<std::string>{"5:100", "5:200", "5:300"}),
            recorder_.seis);
  // Index 60 would fit between cached frames, but 80 has already been delivered, so it is refused
  // on push.
  buffer_->PushFrame(Frame(60, false));  // Behind the last pop.
  EXPECT_EQ(0u, buffer_->frame_count());
}

TEST_F(LiveVideoJitterBufferTest, TimerModes) {
  // A consumer taking frames keeps the fast timer; a waiting one the
  // normal timer, until the stream runs at 35 fps or more.
  clocks_.writable = video::kWritableStateNotWritable;
  buffer_->PushFrame(Frame(0, true));
  Run(2);
  EXPECT_EQ(Buffer::kTimerNormal, buffer_->timer_mode());
  clocks_.writable = video::kWritableStateWritable;
  Run(20);
  EXPECT_EQ(Buffer::kTimerFast, buffer_->timer_mode());

  Make(Buffer::kModeArrival);
  clocks_ = Clocks();
  clocks_.writable = video::kWritableStateUnknown;
  // The 30 frames span 725 ms of DTS, which is enough for an estimate of 1000 / 25 = 40 fps, above
  // the threshold of 35. The 40 ms run further down gives 25 and stays on the normal timer.
  Live(30, 25, 30, 2);  // 40 fps.
  EXPECT_EQ(40, buffer_->GetStats().stream_fps);
  EXPECT_EQ(Buffer::kTimerLowLatency, buffer_->timer_mode());

  Make(Buffer::kModeArrival);
  clocks_ = Clocks();
  clocks_.writable = video::kWritableStateUnknown;
  Live(30, 40, 30, 2);
  EXPECT_EQ(25, buffer_->GetStats().stream_fps);
  EXPECT_EQ(Buffer::kTimerNormal, buffer_->timer_mode());
}

TEST_F(LiveVideoJitterBufferTest, BusyConsumerHoldsPops) {
  buffer_->PushFrame(Frame(0, true));
  buffer_->PushFrame(Frame(40, false));
  clocks_.writable = video::kWritableStateBusy;
  Run(10);
  EXPECT_TRUE(recorder_.pops.empty());
  // Ten held pops in 10 ms: the timer ticks each millisecond and counts a tick that found the
  // consumer busy. The frame stays queued and goes out on the first tick after the state changes.
  EXPECT_EQ(10, buffer_->GetStats().held_pop_count);
  clocks_.writable = video::kWritableStateWritable;
  Run(1);
  EXPECT_EQ(1u, recorder_.pops.size());
}

TEST_F(LiveVideoJitterBufferTest, EraseAndPeek) {
  EXPECT_FALSE(buffer_->PeekLastIDRFramePts().has_value());
  buffer_->PushFrame(Frame(0, true));
  buffer_->PushFrame(Frame(40, false));
  buffer_->PushFrame(Frame(80, true));
  buffer_->PushFrame(Frame(120, false));
  buffer_->PushFrame(Sei(50, "x"));
  buffer_->PushFrame(Sei(90, "y"));
  EXPECT_EQ(80u, *buffer_->PeekLastIDRFramePts());
  // 40 is cached, but it is not a key frame, so nothing matches and nothing is removed.
  EXPECT_FALSE(buffer_->EraseFrame(40));
  // Removes frames 80 and 120 and the SEI message at 90; frames 0 and 40 and the message at 50
  // remain.
  EXPECT_TRUE(buffer_->EraseFrame(80));
  EXPECT_EQ(2u, buffer_->frame_count());
  EXPECT_EQ(1u, buffer_->sei_count());
  EXPECT_TRUE(buffer_->EraseFrame(0));
  EXPECT_EQ(0u, buffer_->frame_count());
  // The key frame is awaited again.
  buffer_->PushFrame(Frame(160, false));
  EXPECT_EQ(0u, buffer_->frame_count());
}

TEST_F(LiveVideoJitterBufferTest, StatsAndReset) {
  clocks_.rendering = 1000;
  clocks_.audio = 1200;
  recorder_.auto_render = false;
  // This first call also opens the statistics interval, so the next one covers 1000 + 10 = 1010
  // ms, the divisor used for block_percent below.
  EXPECT_EQ(0, buffer_->GetStats().block_duration_ms);
  buffer_->PushFrame(Frame(0, true));
  buffer_->PushFrame(Frame(40, false));
  buffer_->PushFrame(Frame(20, false));  // DTS back by 20.
  Run(1000);                             // Drained: a stall opens.
  buffer_->PushFrame(Frame(1000, true));
  Run(10);
  const Buffer::Stats s = buffer_->GetStats();
  EXPECT_EQ(4, s.received_frame_count);
  EXPECT_EQ(1, s.dts_rollback_count);
  EXPECT_EQ(20, s.dts_rollback_total_ms);
  EXPECT_EQ(200, s.av_diff_ms);
  EXPECT_GT(s.block_duration_ms, 600);
  EXPECT_EQ(s.block_duration_ms * 100 / 1010, s.block_percent);
  EXPECT_NE(std::string::npos, s.ToDebugString().find("av_diff_ms=200"));
  // The previous call ended the interval, so its counters start again from 0.
  EXPECT_EQ(0, buffer_->GetStats().received_frame_count);
  buffer_->Reset();
  EXPECT_FALSE(buffer_->timer_running());
  EXPECT_EQ(0u, buffer_->frame_count());
  // After Reset a key frame is awaited again, so this frame is dropped, but the push still
  // restarts the timer.
  buffer_->PushFrame(Frame(2000, false));
  EXPECT_EQ(0u, buffer_->frame_count());
  EXPECT_TRUE(buffer_->timer_running());
}

TEST_F(LiveVideoJitterBufferTest, TimestampsWrap) {
  // DTS across 2^32 ms keep their order.
  const int64_t base = 0xFFFFFF00;
  buffer_->PushFrame(Frame(base, true));
  buffer_->PushFrame(Frame(base + 0x80, false));
  // Exactly 2^32, so its low 32 bits are 0. A comparison of those bits as plain unsigned numbers
  // would count a rollback here; the expected span is 0x180, or 384 ms, with no rollback.
  buffer_->PushFrame(Frame(base + 0x100, false));
  buffer_->PushFrame(Frame(base + 0x180, false));
  EXPECT_EQ(0, buffer_->GetStats().dts_rollback_count);
  EXPECT_EQ(0x180, buffer_->GetJitterCacheDuration());
  Run(1000);
  EXPECT_EQ(4u, recorder_.pops.size());
}

}  // namespace
}  // namespace live_video_jitter_buffer_test
}  // namespace live
}  // namespace mavel
