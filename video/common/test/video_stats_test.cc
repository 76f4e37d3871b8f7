/*
 * Feeds a VideoStats collector with frames, values and timestamps and checks the snapshots from
 * GetRangedStats(). Taking a snapshot is itself a step: it restarts the range fields while the
 * totals run on, so the order of calls matters. The fixture's clock moves only when a test
 * advances it, which makes gaps, windows and play time exact. RecordingCallback collects reported
 * freezes and blocks and supplies the frame interval that blocks are measured against. Two tests
 * use real threads, one for callbacks that read the collector and one for parallel reports.
 */
#include "video/common/video_stats.h"

#include <math.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "video/common/native_pixel_frame_impl_v2.h"

namespace mavel {
namespace video {
namespace video_stats_test {
namespace {

class RecordingCallback : public VideoStats::Callback {
 public:
  void OnRenderFreeze(int64_t ms) override { freezes.push_back(ms); }
  void OnRenderingBlock(int64_t ms) override { blocks.push_back(ms); }
  // An input to the collector, not a report: it is taken off a render gap to get the block. At 0,
  // the initial value, no block is reported.
  int64_t GetAverageFrameInterval() override { return interval; }

  int64_t interval = 0;
  std::vector<int64_t> freezes;
  std::vector<int64_t> blocks;
};

class VideoStatsTest : public ::testing::Test {
 protected:
  VideoStatsTest()
      : stats_(&clock_),
        frame_(std::make_shared<TextureFrameOpenGLWrap>(1, 320, 240)) {
    // Done in the body because callback_ is declared after stats_ and is not yet constructed in
    // the initializer list.
    stats_.SetCallback(&callback_);
  }

  void Advance(int64_t ms) {
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(ms));
  }
  // Sends the same frame object each time. Gaps therefore come from the clock at the moment of the
  // call, not from anything in the frame.
  void Render() {
    stats_.SendVideoFrameEvent(kVideoStatsEventRenderFrame, &frame_);
  }

  // First member, because stats_ is constructed with its address and reads the time from it.
  mav_base::SimpleTestTickClock clock_;
  VideoStats stats_;
  RecordingCallback callback_;
  NativePixelFrameImplV2 frame_;
};

TEST_F(VideoStatsTest, RenderGapsAndFreezes) {
  struct Case {
    const char* name;
    std::vector<int64_t> gaps;
    std::vector<int64_t> freezes;
    int32_t over_200;
    int32_t over_500;
    int32_t over_1000;
    int64_t max_gap;
  };
  // The limits are exclusive: 200 ms is no gap and 800 ms no freeze. The counters overlap, so a
  // gap of 900 ms counts as over 200 and over 500. The largest gap takes in only gaps over 200 ms,
  // hence 0 in the second row. A gap of 40,000 ms is cut to 30,000 in the callback, the sum and
  // the maximum alike.
  const Case kCases[] = {
      {"250 ms apart", {250, 250, 250}, {}, 3, 0, 0, 250},
      {"200 ms is no gap", {200, 40}, {}, 0, 0, 0, 0},
      {"900 ms freezes", {40, 900}, {900}, 1, 1, 0, 900},
      {"800 ms is the threshold", {800}, {}, 1, 1, 0, 800},
      {"40 s is capped", {40000}, {30000}, 1, 1, 1, 30000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    callback_.freezes.clear();
    // Forgets the last render time, so the first Render() of a row opens a new series and measures
    // no gap.
    stats_.ResetRenderFreezeLastTime();
    Render();
    int64_t total = 0;
    for (int64_t gap : c.gaps) {
      Advance(gap);
      Render();
    }
    for (int64_t f : c.freezes)
      total += f;
    // This snapshot also restarts the range, which lets one collector serve all the rows.
    const RangedStats s = stats_.GetRangedStats();
    EXPECT_EQ(c.freezes, callback_.freezes);
    EXPECT_EQ(c.over_200, s.gaps_over_200ms);
    EXPECT_EQ(c.over_500, s.gaps_over_500ms);
    EXPECT_EQ(c.over_1000, s.gaps_over_1000ms);
    EXPECT_EQ(c.max_gap, s.max_render_gap_ms);
    EXPECT_EQ(static_cast<int32_t>(c.freezes.size()), s.freeze_count);
    EXPECT_EQ(total, s.freeze_ms);
    EXPECT_EQ(320, s.render_width);
  }
}

// A client that reads the collector from its freeze and block callbacks
// (the consumer's app does so for its statistics) must not wait on the
// collector's own lock.
TEST(VideoStatsCallbackTest, ClientMayReadTheCollectorFromItsCallbacks) {
  // Each callback takes a snapshot and so restarts the range. For both sums to come out right, an
  // amount has to be entered before its own callback runs, and the other callback's snapshot must
  // not wipe it out.
  class ReadingCallback : public VideoStats::Callback {
   public:
    void OnRenderFreeze(int64_t) override {
      freezes += stats->GetRangedStats().freeze_count;
    }
    void OnRenderingBlock(int64_t) override {
      blocks += static_cast<int>(stats->GetRangedStats().rendering_block_ms);
    }
    // A tick count is not negative, so this yields 40, and the gap of 1,000 ms makes a block of
    // 960.
    int64_t GetAverageFrameInterval() override {
      // Reads the collector too.
      return stats->GetTicksInLastSecond(kVideoStatsEventRenderFrame) >= 0 ? 40
                                                                          : 0;
    }
    VideoStats* stats = nullptr;
    int freezes = 0;
    int blocks = 0;
  };
  // Heap objects, left behind should the reporting thread stay stuck.
  auto* clock = new mav_base::SimpleTestTickClock();
  auto* stats = new VideoStats(clock);
  auto* callback = new ReadingCallback();
  callback->stats = stats;
  stats->SetCallback(callback);
  auto* frame = new NativePixelFrameImplV2(
      std::make_shared<TextureFrameOpenGLWrap>(1, 320, 240));
  // Shared with the thread, so that the promise outlives this function if the thread is still
  // stuck when the test gives up.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  // Detached, since joining a thread that waits on a lock forever would hang the whole test run.
  // The pointers are captured by value for the same reason.
  std::thread([=] {
    stats->SendVideoFrameEvent(kVideoStatsEventRenderFrame, frame);
    clock->Advance(mav_base::TimeDelta::FromMilliseconds(1000));
    stats->SendVideoFrameEvent(kVideoStatsEventRenderFrame, frame);
    done->set_value();
  }).detach();
  // On a timeout the assertion returns here, ahead of the deletes below, so the stuck thread keeps
  // valid objects. Once the future is ready, the thread's writes to the callback's counters are
  // visible here.
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(10)),
            std::future_status::ready)
      << "the collector called its client under its own lock";
  EXPECT_EQ(callback->freezes, 1);
  EXPECT_EQ(callback->blocks, 960);
  // Detaches the callback before it is deleted, as the collector is deleted after it.
  stats->SetCallback(nullptr);
  delete frame;
  delete callback;
  delete stats;
  delete clock;
}

TEST_F(VideoStatsTest, RenderingBlocks) {
  struct Case {
    const char* name;
    int64_t interval;
    int64_t gap;
    bool native;
    std::vector<int64_t> blocks;
  };
  // A block is the gap less the average interval, and counts only above 200 ms: 900 - 40 is 860,
  // 300 - 40 is 260, but 240 - 40 is exactly 200 and is left out. The freeze threshold plays no
  // part, as the gap of 300 ms shows.
  const Case kCases[] = {
      {"no interval, no block", 0, 900, true, {}},
      {"gap less interval", 40, 900, true, {860}},
      {"under the threshold still counts", 40, 300, true, {260}},
      {"block of 200 ms or less", 40, 240, true, {}},
      {"encoded frames are not checked", 40, 900, false, {}},
  };
  // Kept across the rows because the collector's total survives snapshots: it is 860 after the
  // second row and 1,120 from the third on, while the range value starts again each time.
  int64_t total = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    callback_.blocks.clear();
    callback_.interval = c.interval;
    stats_.ResetRenderFreezeLastTime();
    Render();
    Advance(c.gap);
    if (c.native)
      Render();
    else
      stats_.SendVideoFrameEvent(kVideoStatsEventRenderFrame, VideoFrame());
    EXPECT_EQ(c.blocks, callback_.blocks);
    const RangedStats s = stats_.GetRangedStats();
    const int64_t block = c.blocks.empty() ? 0 : c.blocks[0];
    total += block;
    EXPECT_EQ(block, s.rendering_block_ms);
    EXPECT_EQ(total, s.total_rendering_block_ms);
  }
}

TEST_F(VideoStatsTest, SnapshotRestartsRangeButNotWholePlay) {
  stats_.NotifyPlayStart();
  Render();
  Advance(900);
  Render();
  // The two values treat 0 differently. For 3004 it is not counted, so 7, 0, 3 give a sum of 10
  // over 2 reports; for 2000 it is, so 0, 5 give a sum of 5 over 2.
  stats_.SendVideoStatsEvent(kVideoStatsEventValue3004, 7);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue3004, 0);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue3004, 3);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue2000, 0);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue2000, 5);
  // This event is counted without a frame, so null is a valid argument.
  stats_.SendVideoFrameEvent(kVideoStatsEventFrame6001, nullptr);
  const RangedStats first = stats_.GetRangedStats();
  EXPECT_EQ(1, first.freeze_count);
  EXPECT_EQ(900, first.freeze_ms);
  EXPECT_EQ(7, first.value_3004_max);
  EXPECT_EQ(10, first.value_3004_sum);
  EXPECT_EQ(2, first.value_3004_count);
  EXPECT_EQ(5, first.value_2000_sum);
  EXPECT_EQ(2, first.value_2000_count);
  EXPECT_EQ(1, first.frame_6001_count);
  // Play time is already reported while play goes on, measured up to the snapshot.
  EXPECT_EQ(900, first.play_time_ms);

  const RangedStats second = stats_.GetRangedStats();
  EXPECT_EQ(0, second.freeze_count);
  EXPECT_EQ(0, second.freeze_ms);
  EXPECT_EQ(0, second.gaps_over_200ms);
  EXPECT_EQ(0, second.max_render_gap_ms);
  EXPECT_EQ(0, second.value_3004_count);
  EXPECT_EQ(0, second.frame_6001_count);
  EXPECT_EQ(1, second.total_freeze_count);
  EXPECT_EQ(900, second.total_freeze_ms);
  EXPECT_EQ(2, second.rendered_frames);

  Advance(100);
  stats_.NotifyPlayEnd();
  Advance(5000);
  // 900 ms before the first snapshot and 100 after it; the 5,000 ms after NotifyPlayEnd() do not
  // count.
  EXPECT_EQ(1000, stats_.GetRangedStats().play_time_ms);
}

TEST_F(VideoStatsTest, InputFreezeAndDownlinkQuality) {
  stats_.SendVideoStatsEvent(kVideoStatsEventDecodedWidth, 640);
  stats_.SendVideoStatsEvent(kVideoStatsEventDecodedHeight, 480);
  VideoFrame idr;
  idr.data = mavel::CopyOnWriteBuffer(1024);
  VideoFrame p = idr;
  p.frame_type = kVideoFrameTypeP;
  struct Step {
    int64_t advance;
    const VideoFrame* frame;
  };
  // The frames arrive at 0, 500, 1,400 and 2,201 ms. Of the gaps only 900 and 801 are over 800 ms,
  // and each enters the input freeze time in full.
  const Step kSteps[] = {{0, &idr}, {500, &p}, {900, &p}, {801, &idr}};
  for (const Step& s : kSteps) {
    Advance(s.advance);
    stats_.SendVideoFrameEvent(kVideoStatsEventReceiveFrame, *s.frame);
  }
  const RangedStats s = stats_.GetRangedStats();
  EXPECT_EQ(900 + 801, s.input_freeze_ms);
  // A frame of 1,024 bytes is 8,192 bits, or 8 units of 1,024. That is set against the cube root
  // of the decoded area, whose sides come from the two value events above.
  EXPECT_NEAR(8.0 / cbrt(640.0 * 480.0), s.downlink_quality, 1e-9);
  // Only the frames at 1,400 and 2,201 ms lie within the last second.
  EXPECT_EQ(2, s.receive_fps);
  EXPECT_DOUBLE_EQ(0.0, s.render_ratio);
  EXPECT_EQ(0, stats_.GetRangedStats().input_freeze_ms);
}

// With nothing received the ratio would have 0 as its divisor; the collector gives 1 instead.
// Input without rendering gives 0, as the test before this one shows.
TEST_F(VideoStatsTest, RenderRatioIsOneWithoutInput) {
  Render();
  EXPECT_DOUBLE_EQ(1.0, stats_.GetRangedStats().render_ratio);
}

TEST_F(VideoStatsTest, PerSecondWindows) {
  for (int i = 0; i < 30; ++i) {
    stats_.SendVideoFrameEvent(kVideoStatsEventCaptureFrame, nullptr);
    Advance(100);
  }
  // Ticks at 0..2900 ms, now 3000: those of the last 1,000 ms.
  EXPECT_EQ(10, stats_.GetTicksInLastSecond(kVideoStatsEventCaptureFrame));
  EXPECT_EQ(10, stats_.GetRangedStats().capture_fps);
  // Old ticks must drop out through the passing of time alone, as no new tick arrives to push them
  // out.
  Advance(2000);
  EXPECT_EQ(0, stats_.GetTicksInLastSecond(kVideoStatsEventCaptureFrame));
}

TEST_F(VideoStatsTest, EncodeHealth) {
  struct Case {
    const char* name;
    int32_t stream_type;
    int32_t source_type;
    int32_t bitrate_kbps;
    bool counted;
  };
  const Case kCases[] = {
      {"main stream", kVideoStreamTypeHigh, 1, 100, true},
      {"small stream is skipped", kVideoStreamTypeLow, 1, 100, false},
      {"virtual camera is skipped", kVideoStreamTypeHigh, 3, 100, false},
      {"unset bitrate is skipped", kVideoStreamTypeHigh, 1, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new collector for each row, since the 2 s wait runs from the first encoded frame and must
    // start again.
    VideoStats stats(&clock_);
    stats.SetEncodeFramerate(10);
    stats.SetEncodeBitrate(c.bitrate_kbps);
    stats.SetEncodeResolution(640, 480);
    stats.SetVideoSourceType(c.source_type);
    stats.NotifyEncodeStart();
    VideoFrame frame;
    frame.data = mavel::CopyOnWriteBuffer(1000);
    frame.width = 640;
    frame.height = 480;
    for (int i = 0; i < 30; ++i) {
      if (i == 15) {
        // Under 2 s since the first encoded frame: nothing yet.
        EXPECT_DOUBLE_EQ(0.0,
                         stats.GetRangedStats(c.stream_type).encode_fps_ratio);
      }
      // Each frame is 8,000 bits at 100 ms intervals, so the last second holds 10 frames and
      // 80,000 bits.
      stats.SendEncodedVideoFrameEvent(c.stream_type, frame);
      Advance(100);
    }
    const RangedStats s = stats.GetRangedStats(c.stream_type);
    EXPECT_EQ(10, s.encode_fps);
    EXPECT_EQ(80000, s.encode_bits);
    EXPECT_EQ(640u, s.encode_width);
    EXPECT_EQ(10, stats.GetEncodingTicksInLastSecond(c.stream_type));
    // Skipping a row concerns the health ratios only; frame rate, bits and width above are
    // reported for it as well. In the counted row the rate is 10 of 10 and the bitrate 80,000 /
    // 102,400, about 0.78.
    if (c.counted) {
      EXPECT_DOUBLE_EQ(1.0, s.encode_fps_ratio);
      EXPECT_DOUBLE_EQ(80000.0 / (100 * 1024.0), s.encode_bitrate_ratio);
      // sqrt(640 x 480) is 554 as an integer.
      EXPECT_DOUBLE_EQ(80000.0 / (10 * 554 * 1024.0), s.encode_bits_per_pixel);
    } else {
      EXPECT_DOUBLE_EQ(0.0, s.encode_fps_ratio);
      EXPECT_DOUBLE_EQ(0.0, s.encode_bits_per_pixel);
    }
  }
}

TEST_F(VideoStatsTest, ChainLatencyLimits) {
  struct Case {
    ProducerChainTimestamp producer;
    ConsumerChainTimestamp consumer;
    double capture_to_encode;
    double receive_to_render;
  };
  // Each row adds to what the rows before it left.
  const Case kCases[] = {
      {{1000, 1010, 1020, 1201}, {1000, 1100, 1501}, 0, 0},
      {{0, 10, 20, 100}, {0, 10, 100}, 0, 0},
      {{1000, 1010, 1020, 1200}, {1000, 1100, 1500}, 200, 500},
      {{2000, 2010, 2020, 2100}, {2000, 2100, 2300}, 150, 400},
      {{3000, 2010, 2020, 2100}, {3000, 2100, 2300}, 150, 400},
  };
  for (const Case& c : kCases) {
    stats_.SetProducerProcessTimestamp(c.producer);
    stats_.SetConsumerProcessTimestamp(c.consumer);
    // The averages are not restarted by a snapshot, or the fourth row would show 100 and 300.
    const RangedStats s = stats_.GetRangedStats();
    EXPECT_DOUBLE_EQ(c.capture_to_encode, s.capture_to_encode_ms);
    EXPECT_DOUBLE_EQ(c.receive_to_render, s.receive_to_render_ms);
  }
}

TEST_F(VideoStatsTest, ValuesAndDecodedFrames) {
  stats_.SendVideoStatsEvent(kVideoStatsEventValue3000, 12);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue4006, 6);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue4006, 8);
  stats_.SendVideoStatsEvent(kVideoStatsEventValue4004, 4);
  stats_.SendVideoFrameEvent(kVideoStatsEventDecodedFrame, &frame_);
  const RangedStats s = stats_.GetRangedStats();
  EXPECT_EQ(12, s.value_3000.value_or(0));
  // A value never sent stays without a value, which keeps it apart from a reported 0.
  EXPECT_FALSE(s.value_4000.has_value());
  // Repeated reports of 4006 are not added up: 6 and then 8 give 8, not 14.
  EXPECT_EQ(8, s.value_4006);
  EXPECT_EQ(4, s.value_4004_max);
  EXPECT_EQ(1, s.decoded_frames);
  EXPECT_EQ(1, s.decode_fps);
  // Here the decoded size is taken from the frame itself, with no width or height event sent.
  EXPECT_EQ(320, s.decoded_width);
  EXPECT_EQ(240, s.decoded_height);
  EXPECT_NE(std::string::npos, s.ToDebugString().find("decoded_width=320\n"));
}

// The producer's and consumer's stages report from their own queues while
// another thread takes snapshots: every report is counted once.
TEST_F(VideoStatsTest, ReportsFromSeveralThreads) {
  constexpr int kReports = 2000;
  std::vector<std::thread> threads;
  threads.emplace_back([this] {
    for (int i = 0; i < kReports; ++i)
      stats_.SendVideoFrameEvent(kVideoStatsEventDecodedFrame, &frame_);
  });
  threads.emplace_back([this] {
    VideoFrame frame;
    frame.data = mavel::CopyOnWriteBuffer(10);
    for (int i = 0; i < kReports; ++i)
      stats_.SendVideoFrameEvent(kVideoStatsEventReceiveFrame, frame);
  });
  threads.emplace_back([this] {
    for (int i = 0; i < kReports; ++i)
      stats_.SendVideoStatsEvent(kVideoStatsEventValue2000, 1);
  });
  // Takes snapshots and changes the freeze threshold while the reports come in. The results are
  // thrown away, so a report lost to one of them would be missing from the totals below.
  threads.emplace_back([this] {
    for (int i = 0; i < 200; ++i) {
      stats_.GetRangedStats();
      stats_.SetRenderFreezeThreshold(800 + i);
    }
  });
  for (std::thread& t : threads)
    t.join();
  // Read after the joins, so no report is outstanding. Both counts must have survived the 200
  // snapshots. The clock has not moved, so all 2,000 received frames still fall within the last
  // second.
  const RangedStats s = stats_.GetRangedStats();
  EXPECT_EQ(kReports, s.decoded_frames);
  EXPECT_EQ(kReports, s.value_2000_count);
  EXPECT_EQ(kReports, s.receive_fps);
}

}  // namespace
}  // namespace video_stats_test
}  // namespace video
}  // namespace mavel
