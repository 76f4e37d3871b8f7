/*
 * Drives a MutedVideoProducer on mock time and checks when its frames come out, with which pts and
 * which bytes. The fixture is the producer's client: it checks the fixed fields of a frame and
 * stores the rest in made_ with the time since origin_. Tests call Start, move time with Run and
 * compare made_ with a schedule in whole milliseconds. The producer is built after handle_ has
 * installed late_ as the current task runner, so its timers follow mock time and can be delayed.
 */
#include "vexa/video/muted_video_producer.h"

#include <memory>
#include <string>
#include <vector>

#include "base/threading/sequenced_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/audio/test/late_task_runner.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

struct Made {
  int64_t at_ms;
  int64_t pts;
  std::string bytes;
};

class MutedVideoProducerTest : public testing::Test,
                               public MutedVideoProducer::Client {
 protected:
  MutedVideoProducerTest()
      : runner_(new mav_base::MockTimeTaskRunner()),
        late_(new test::LateTaskRunner(runner_)),
        handle_(late_),
        origin_(runner_->NowTicks()),
        producer_(
            std::make_unique<MutedVideoProducer>(this, runner_->clock())) {}
  ~MutedVideoProducerTest() override {
    // The producer goes first, while the runner and the handle still exist; what is still queued
    // is then dropped without running.
    producer_.reset();
    runner_->ClearPendingTasks();
  }

  void OnMutedVideoFrame(
      std::unique_ptr<mavel::video::VideoFrame> frame) override {
    EXPECT_EQ(frame->frame_type, 0);
    EXPECT_EQ(frame->rotation, 0);
    EXPECT_EQ(frame->profile, 1);
    EXPECT_EQ(frame->codec, 0);
    // ASSERT leaves the callback here, so a frame without this field is not recorded either.
    ASSERT_TRUE(frame->is_real_frame.has_value());
    EXPECT_EQ(*frame->is_real_frame, 0);
    made_.push_back(
        {(runner_->NowTicks() - origin_).InMilliseconds(), frame->pts,
         std::string(frame->data.cdata<char>(),
                     frame->data.cdata<char>() + frame->data.size())});
  }

  static VideoMuteSettings Settings(int fps, const std::string& picture) {
    VideoMuteSettings s;
    s.base_timestamp = 5000;
    s.frame_rate = fps;
    s.picture = mavel::CopyOnWriteBuffer(picture);
    return s;
  }

  void Run(int64_t ms) {
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(ms));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  scoped_refptr<test::LateTaskRunner> late_;
  mav_base::SequencedTaskRunnerHandle handle_;
  const mav_base::TimeTicks origin_;
  std::unique_ptr<MutedVideoProducer> producer_;
  std::vector<Made> made_;
};

TEST_F(MutedVideoProducerTest, IntervalsByFrameRate) {
  struct Case {
    int fps;
    // The interval is 1000 / fps cut to whole milliseconds: 1000 / 15 gives 66 and 1000 / 7 gives
    // 142. The first frame is due one full interval after Start.
    int64_t interval;
  } const kCases[] = {{15, 66}, {7, 142}, {1, 1000}, {1000, 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.fps);
    made_.clear();
    producer_ = std::make_unique<MutedVideoProducer>(this, runner_->clock());
    const int64_t start = (runner_->NowTicks() - origin_).InMilliseconds();
    ASSERT_TRUE(producer_->Start(Settings(c.fps, "pic")));
    Run(c.interval * 3);
    ASSERT_EQ(made_.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(made_[i].pts, 5000 + c.interval * static_cast<int64_t>(i + 1));
      EXPECT_EQ(made_[i].at_ms - start,
                c.interval * static_cast<int64_t>(i + 1));
      EXPECT_EQ(made_[i].bytes, "pic");
    }
    producer_->Stop();
    Run(c.interval * 3);
    EXPECT_EQ(made_.size(), 3u);
  }
}

TEST_F(MutedVideoProducerTest, RefusesRatesThatCannotBeScheduled) {
  // At 1001 fps the interval 1000 / 1001 would be 0 ms, so 1000 is the highest rate accepted.
  for (int fps : {0, -1, 1001}) {
    EXPECT_FALSE(producer_->Start(Settings(fps, "x")));
    EXPECT_FALSE(producer_->started());
  }
  Run(2000);
  EXPECT_TRUE(made_.empty());
  // A running producer keeps its settings.
  ASSERT_TRUE(producer_->Start(Settings(10, "a")));
  EXPECT_FALSE(producer_->Start(Settings(0, "b")));
  Run(200);
  ASSERT_EQ(made_.size(), 2u);
  EXPECT_EQ(made_[1].bytes, "a");
  EXPECT_EQ(made_[1].pts, 5200);
}

TEST_F(MutedVideoProducerTest, NewPictureWhileRunningKeepsTheTiming) {
  ASSERT_TRUE(producer_->Start(Settings(15, "first")));
  Run(66);
  VideoMuteSettings next = Settings(15, "second");
  next.base_timestamp = 5000;
  // The second Start swaps the picture without restarting the count: the next frame is number 2,
  // due at 2 * 66 = 132 ms with pts 5132. A restart would give pts 5066.
  ASSERT_TRUE(producer_->Start(next));
  Run(66);
  ASSERT_EQ(made_.size(), 2u);
  EXPECT_EQ(made_[0].bytes, "first");
  EXPECT_EQ(made_[1].bytes, "second");
  EXPECT_EQ(made_[1].pts, 5132);
  EXPECT_EQ(made_[1].at_ms, 132);
}

TEST_F(MutedVideoProducerTest, LateTimerCatchesUpFrameByFrame) {
  late_->SetLate(66, 300);
  ASSERT_TRUE(producer_->Start(Settings(15, "p")));
  Run(500);
  ASSERT_GE(made_.size(), 5u);
  for (size_t i = 0; i < made_.size(); ++i)
    EXPECT_EQ(made_[i].pts, 5000 + 66 * static_cast<int64_t>(i + 1));
  // The frames due by 366 ms come back to back at 366.
  for (size_t i = 0; i < 5; ++i)
    EXPECT_EQ(made_[i].at_ms, 366) << i;
  // The sixth frame keeps its own due time, 6 * 66 = 396, so the delay does not shift the
  // schedule.
  EXPECT_EQ(made_[5].at_ms, 396);
}

TEST_F(MutedVideoProducerTest, StopThenStartRunsOneSchedule) {
  ASSERT_TRUE(producer_->Start(Settings(10, "p")));
  Run(50);
  // The restart at 50 ms makes frames due at 150, 250 and 350. A timer surviving from the first
  // Start would add frames at 100, 200 and 300.
  producer_->Stop();
  ASSERT_TRUE(producer_->Start(Settings(10, "p")));
  Run(300);
  ASSERT_EQ(made_.size(), 3u);
  EXPECT_EQ(made_[0].at_ms, 150);
}

}  // namespace
}  // namespace vexa
