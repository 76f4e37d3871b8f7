#include "vexa/qos/qos_strategy_client_tcp.h"

#include <memory>

#include <gtest/gtest.h>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread_task_runner_handle.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/qos/test/qos_test_util.h"

namespace vexa {
namespace {

using test::FakeChannelManager;
using test::MakeVideoControl;
using test::RecordingQosDelegate;

constexpr uint32_t kFloor = 346521;
constexpr uint32_t kCeiling = 577536;

class QosStrategyClientTcpTest : public ::testing::Test {
 protected:
  QosStrategyClientTcpTest()
      : runner_(mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>()),
        handle_(runner_),
        strategy_(std::make_unique<QosStrategyClientTcp>(&delegate_, &manager_,
                                                         runner_->clock())) {}
  ~QosStrategyClientTcpTest() override {
    strategy_.reset();
    runner_->ClearPendingTasks();
  }

  // `seconds` evaluations with this backlog and RTT.
  void Run(int seconds, uint64_t cache, int rtt) {
    manager_.cache = cache;
    manager_.OnRttUpdated(rtt);
    runner_->FastForwardBy(mav_base::TimeDelta::FromSeconds(seconds));
  }
  void Good(int seconds, int rtt = 100) { Run(seconds, 0, rtt); }
  void Bad(int seconds, int rtt = 100) { Run(seconds, 1, rtt); }

  void RegisterBig() {
    strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeBigVideo, 1500000,
                                                  1280, 720);
  }
  uint32_t Current(StreamType stream = kStreamTypeBigVideo) const {
    return strategy_->GetVideoInfo(stream)->current_bitrate;
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_;
  mav_base::ThreadTaskRunnerHandle handle_;
  RecordingQosDelegate delegate_;
  FakeChannelManager manager_;
  std::unique_ptr<QosStrategyClientTcp> strategy_;
};

TEST_F(QosStrategyClientTcpTest, RegisteringSetsFloorAndCeilingFromTheTarget) {
  struct Case {
    int bitrate;
    int width;
    int height;
    uint32_t ceiling;
    uint32_t floor;
    uint32_t upper;
    uint32_t middle;
  } const kCases[] = {
      {1500000, 1280, 720, kCeiling, kFloor, 462028, 404275},
      // The bitrate (kbit) is the smaller bound: 300 / 1.7 = 176.
      {300 << 10, 1280, 720, 176 * 1024, 108134, 144179, 126156},
      {1500000, 0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : kCases) {
    strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeSmallVideo,
                                                  c.bitrate, c.width,
                                                  c.height);
    const auto info = strategy_->GetVideoInfo(kStreamTypeSmallVideo);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->ceiling, c.ceiling) << c.bitrate;
    EXPECT_EQ(info->floor, c.floor) << c.bitrate;
    EXPECT_EQ(info->upper_level, c.upper) << c.bitrate;
    EXPECT_EQ(info->middle_level, c.middle) << c.bitrate;
    EXPECT_EQ(info->current_bitrate, c.floor) << c.bitrate;
    EXPECT_EQ(info->target_bitrate, static_cast<uint32_t>(c.bitrate));
  }
}

TEST_F(QosStrategyClientTcpTest, SixteenGoodSecondsRaiseTheBitrateAndTellTheChannel) {
  RegisterBig();
  ControlOptions options;
  options.video_controls = {MakeVideoControl(2), MakeVideoControl(3),
                            MakeVideoControl(2)};
  strategy_->OnControlOptionsChanged(options);
  delegate_.videos.clear();
  Good(15);
  EXPECT_EQ(Current(), kFloor);
  Good(1);
  EXPECT_EQ(strategy_->state(), 0);
  EXPECT_EQ(Current(), 381173u);
  // Only the first entry of the stream is rewritten and sent.
  ASSERT_EQ(delegate_.videos.size(), 1u);
  EXPECT_EQ(delegate_.videos[0].encode_bitrate, 381173u);
  EXPECT_EQ(delegate_.videos[0].pacing_send_bitrate, 381173u);
  EXPECT_EQ(delegate_.videos[0].frame_rate, 5u);
  EXPECT_EQ(delegate_.videos[0].fec_ratio, 7u);
  // New instructions get the decision in every entry of the stream.
  delegate_.videos.clear();
  strategy_->OnControlOptionsChanged(options);
  ASSERT_EQ(delegate_.videos.size(), 3u);
  EXPECT_EQ(delegate_.videos[0].encode_bitrate, 381173u);
  EXPECT_EQ(delegate_.videos[1].encode_bitrate, 1000000u);
  EXPECT_EQ(delegate_.videos[2].encode_bitrate, 381173u);
  EXPECT_EQ(delegate_.videos[2].frame_rate, 5u);
}

TEST_F(QosStrategyClientTcpTest, IncreaseStepsUpInSinglePrecisionToTheTarget) {
  RegisterBig();
  strategy_->SetVideoTargetFramerate(24);
  ControlOptions options;
  options.video_controls = {MakeVideoControl(2)};
  strategy_->OnControlOptionsChanged(options);
  delegate_.videos.clear();
  // 346521 × 1.1 in float steps, with the frame-rate levels.
  struct Step {
    uint32_t bitrate;
    uint32_t fps;
  } const kSteps[] = {{381173, 5},   {419290, 8},   {461219, 8},
                      {507340, 10},  {558074, 10},  {613881, 24},
                      {675269, 24},  {742795, 24},  {817074, 24},
                      {898781, 24},  {988659, 24},  {1087524, 24},
                      {1196276, 24}, {1315903, 24}, {1447493, 24},
                      {1500000, 24}};
  for (const Step& step : kSteps) {
    Good(16);
    EXPECT_EQ(Current(), step.bitrate);
    EXPECT_EQ(delegate_.videos.back().frame_rate, step.fps) << step.bitrate;
  }
  // At the target nothing changes and nobody is told.
  const size_t told = delegate_.videos.size();
  Good(16);
  EXPECT_EQ(Current(), 1500000u);
  EXPECT_EQ(delegate_.videos.size(), told);

  // The step is a float product: 1,577,779 × 1.1 gives 1,735,557 where a
  // double product would give 1,735,556.
  strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeBigVideo,
                                                4366 << 10, 4400, 4400);
  EXPECT_EQ(Current(), 1577779u);
  Good(16);
  EXPECT_EQ(Current(), 1735557u);
}

TEST_F(QosStrategyClientTcpTest, DecreaseStopsAtTheFirstStreamAtItsFloor) {
  strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeBigVideo, 1500000,
                                                1280, 720);
  strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeSmallVideo,
                                                1500000, 1280, 720);
  Good(16);
  Good(16);  // both streams at 419290
  EXPECT_EQ(Current(kStreamTypeSmallVideo), 419290u);
  Bad(4);    // state 1; 419290 × 0.85 = 356396
  EXPECT_EQ(strategy_->state(), 1);
  EXPECT_EQ(Current(kStreamTypeBigVideo), 356396u);
  EXPECT_EQ(Current(kStreamTypeSmallVideo), 356396u);
  Bad(4);    // at the floor
  EXPECT_EQ(Current(kStreamTypeBigVideo), kFloor);
  // Registering the big stream again puts it back at its floor, first in
  // table order: the next decrease leaves the small stream alone.
  strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeBigVideo, 1500000,
                                                1280, 720);
  strategy_->SetVideoTargetBitrateAndResolution(kStreamTypeSmallVideo,
                                                1500000, 1280, 720);
  Good(16);  // state 1 → 2 with a decrease: both at the floor
  EXPECT_EQ(strategy_->state(), 2);
  EXPECT_EQ(Current(kStreamTypeSmallVideo), kFloor);
}

TEST_F(QosStrategyClientTcpTest, JudgesEachSecondByBacklogAndRtt) {
  struct Case {
    uint64_t cache;
    int rtt;
    bool bad;
  } const kCases[] = {
      {0, 1000, false},
      {0, 1001, true},
      {1, 10, true},
      {0, 0, false},
  };
  for (const Case& c : kCases) {
    strategy_ = std::make_unique<QosStrategyClientTcp>(&delegate_, &manager_,
                                                       runner_->clock());
    Run(1, c.cache, c.rtt);
    EXPECT_EQ(strategy_->bad_seconds(), c.bad ? 1u : 0u) << c.rtt;
    EXPECT_EQ(strategy_->good_seconds(), c.bad ? 0u : 1u) << c.rtt;
    EXPECT_EQ(strategy_->seconds_in_state(), 1u);
  }
}

TEST_F(QosStrategyClientTcpTest, SmoothsTheRttInDoublePrecision) {
  Good(1, 100);
  EXPECT_EQ(strategy_->smoothed_rtt(), 100.0f);
  Good(1, 117);
  // 117 × 0.0625 + 100 × 15 × 0.0625 = 101.0625
  EXPECT_EQ(strategy_->smoothed_rtt(), 101.0625f);
  Good(1, 333);
  EXPECT_EQ(strategy_->smoothed_rtt(),
            static_cast<float>(333 * 0.0625 + 101.0625 * 15 * 0.0625));
}

// Walks the state table row by row with one stream above its floor.
TEST_F(QosStrategyClientTcpTest, StateTableRows) {
  RegisterBig();
  Good(16);  // 0: good → stay, increase
  EXPECT_EQ(strategy_->state(), 0);
  EXPECT_EQ(Current(), 381173u);

  Bad(4);  // 0: bad → 1, decrease
  EXPECT_EQ(strategy_->state(), 1);
  EXPECT_EQ(Current(), kFloor);  // 381173 × 0.85 is under the floor

  Bad(4);  // 1: bad → stay 1
  EXPECT_EQ(strategy_->state(), 1);
  EXPECT_EQ(strategy_->seconds_in_state(), 0u);

  Good(16);  // 1: good → 2
  EXPECT_EQ(strategy_->state(), 2);

  Bad(4);  // 2: bad → 1
  EXPECT_EQ(strategy_->state(), 1);
  // 1: 180 s in the state, neither 16 good nor 4 bad in a row → 2.
  for (int i = 0; i < 12; ++i) {
    Good(14);
    Bad(1);
  }
  EXPECT_EQ(strategy_->state(), 2);

  Good(16);  // 2: good → 3, smoothing restarts
  EXPECT_EQ(strategy_->state(), 3);
  EXPECT_EQ(strategy_->smoothed_rtt(), 0.0f);

  Good(60, 100);  // 3 without a baseline: learn it, stay
  EXPECT_EQ(strategy_->state(), 3);
  EXPECT_EQ(strategy_->baseline_rtt(), 100.0f);
  EXPECT_EQ(strategy_->smoothed_rtt(), 0.0f);

  Good(61, 120);  // 3: 120 is not under 1.1 × 100: wait, counters run on
  EXPECT_EQ(strategy_->state(), 3);
  EXPECT_EQ(strategy_->good_seconds(), 61u);

  Bad(4, 120);  // 3: bad → 1
  EXPECT_EQ(strategy_->state(), 1);
  Good(16);
  Good(16);  // → 2 → 3
  ASSERT_EQ(strategy_->state(), 3);

  Good(60, 105);  // 3: under 1.1 × baseline → 4, increase
  EXPECT_EQ(strategy_->state(), 4);
  EXPECT_EQ(Current(), 381173u);

  Good(16);  // 4: good → stay, increase
  EXPECT_EQ(strategy_->state(), 4);
  EXPECT_EQ(Current(), 419290u);

  Bad(4);  // 4: bad → 2, decrease
  EXPECT_EQ(strategy_->state(), 2);
  EXPECT_EQ(Current(), 356396u);

  Good(16);  // 2 → 3
  Good(60, 70);  // 3: under 0.8 × baseline → 0, baseline forgotten, increase
  EXPECT_EQ(strategy_->state(), 0);
  EXPECT_EQ(strategy_->baseline_rtt(), 0.0f);
  EXPECT_EQ(Current(), 392035u);

  // 0: 180 s without 16 good or 4 bad in a row → 2, decrease.
  for (int i = 0; i < 12; ++i) {
    Good(14);
    Bad(1);
  }
  EXPECT_EQ(strategy_->state(), 2);
  EXPECT_EQ(Current(), kFloor);
}

TEST_F(QosStrategyClientTcpTest, State4Leaves180SecondsLater) {
  RegisterBig();
  Bad(4);
  Good(16);
  Good(16);  // 0 → 1 → 2 → 3
  Good(60, 100);
  Good(60, 100);  // baseline 100, then → 4
  ASSERT_EQ(strategy_->state(), 4);
  for (int i = 0; i < 12; ++i) {
    Good(14);
    Bad(1);
  }
  EXPECT_EQ(strategy_->state(), 2);
}

TEST_F(QosStrategyClientTcpTest, AfterThreeMinutesInState3OnlyTheRttDecides) {
  RegisterBig();
  Bad(4);
  Good(16);
  Good(16);
  Good(60, 100);  // state 3, baseline 100
  ASSERT_EQ(strategy_->state(), 3);
  // 180 s in the state without 60 good or 4 bad in a row, RTT at 1.2×.
  for (int i = 0; i < 12; ++i) {
    Good(14, 120);
    Bad(1, 120);
  }
  ASSERT_EQ(strategy_->state(), 3);
  ASSERT_GE(strategy_->seconds_in_state(), 180u);
  Bad(10, 120);  // bad seconds no longer lead to a decrease
  EXPECT_EQ(strategy_->state(), 3);
  EXPECT_EQ(Current(), kFloor);
  Good(1, 100);  // the smoothed RTT is not yet under 110
  EXPECT_EQ(strategy_->state(), 3);
  Good(1, 10);
  Good(1, 10);
  Good(1, 10);
  Good(1, 10);  // smoothed under 110: → 4 with an increase
  EXPECT_EQ(strategy_->state(), 4);
}

TEST_F(QosStrategyClientTcpTest, WithoutStreamsNothingChangesAndInstructionsPass) {
  ControlOptions options;
  AudioQoSControl audio;
  audio.encode_bitrate = 32000;
  options.audio_control = audio;
  options.video_controls = {MakeVideoControl(2)};
  Good(16);
  Bad(4);
  EXPECT_TRUE(delegate_.calls.empty());
  strategy_->OnControlOptionsChanged(options);
  EXPECT_EQ(delegate_.calls,
            (std::vector<std::string>{"audio 32000", "video 2"}));
  EXPECT_EQ(delegate_.videos[0].encode_bitrate, 1000000u);
}

}  // namespace
}  // namespace vexa
