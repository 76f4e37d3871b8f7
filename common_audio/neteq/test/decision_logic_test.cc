#include "common_audio/neteq/decision_logic.h"

#include <stdint.h>

#include <memory>

#include <gtest/gtest.h>

#include "common_audio/neteq/background_noise.h"
#include "common_audio/neteq/buffer_level_filter.h"
#include "common_audio/neteq/delay_manager.h"
#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/expand.h"
#include "common_audio/neteq/packet.h"
#include "common_audio/neteq/packet_buffer.h"
#include "common_audio/neteq/random_vector.h"
#include "common_audio/neteq/sync_buffer.h"
#include "common_audio/neteq/tick_timer.h"

namespace mav_webrtc {
namespace {

// Limits and levels as a test sets them.
class FixedDelayManager : public DelayManager {
 public:
  FixedDelayManager(DelayPeakDetector* detector, const TickTimer* timer)
      : DelayManager(200, detector, timer) {}
  void BufferLimits(int* low, int* high) const override {
    *low = low_;
    *high = high_;
  }
  int TargetLevel() const override { return target_; }
  int NetTargetLevel() const override { return net_target_; }
  int base_target_level() const override { return 4; }

  int low_ = 256;
  int high_ = 1194;
  int target_ = 1024;
  int net_target_ = 1024;
};

class FixedLevelFilter : public BufferLevelFilter {
 public:
  void Update(size_t, int, size_t) override {}
  int filtered_current_level() const override { return level_; }
  int level_ = 512;
};

constexpr int kFs = 8000;
constexpr size_t kOutput = 80;

class DecisionLogicTest : public ::testing::Test {
 protected:
  DecisionLogicTest()
      : detector_(&timer_),
        delay_(&detector_, &timer_),
        packets_(200, &timer_, "test"),
        sync_(1, 8640),
        bgn_(1),
        expand_(&bgn_, &sync_, &random_, kFs, 1),
        logic_(DecisionLogic::Create(kFs, kOutput, kPlayoutOn, packets_,
                                     &delay_, &filter_, &timer_)) {
    sync_.set_end_timestamp(100000);
    packet_.timestamp = 100000;
  }

  Operations Decide(Modes prev, bool* reset = nullptr) {
    bool local = false;
    return logic_->GetDecision(sync_, expand_, &packet_, prev,
                               reset ? reset : &local);
  }
  void Expands(int n) {
    for (int i = 0; i < n; ++i)
      logic_->ExpandDecision(kExpand);
  }

  TickTimer timer_;
  DelayPeakDetector detector_;
  FixedDelayManager delay_;
  FixedLevelFilter filter_;
  PacketBuffer packets_;
  SyncBuffer sync_;
  BackgroundNoise bgn_;
  RandomVector random_;
  Expand expand_;
  Packet packet_;
  std::unique_ptr<DecisionLogic> logic_;
};

TEST_F(DecisionLogicTest, NoPacketErrorAndLongExpand) {
  for (int level : {0, 512, 100000}) {
    filter_.level_ = level;
    bool reset = false;
    EXPECT_EQ(kExpand,
              logic_->GetDecision(sync_, expand_, nullptr, kModeNormal, &reset));
    EXPECT_FALSE(reset);
  }
  EXPECT_EQ(kUndefined, Decide(kModeError));
  bool reset = false;
  EXPECT_EQ(kExpand,
            logic_->GetDecision(sync_, expand_, nullptr, kModeError, &reset));

  Expands(100);
  Decide(kModeExpand, &reset);
  EXPECT_FALSE(reset);
  Expands(1);
  EXPECT_EQ(kNormal, Decide(kModeExpand, &reset));
  EXPECT_TRUE(reset);
  logic_->ExpandDecision(kNormal);
  EXPECT_EQ(0, logic_->num_consecutive_expands());
}

TEST_F(DecisionLogicTest, OldPacketsUndefinedUpToFiveSeconds) {
  struct Case {
    int64_t offset;
    Operations expected;
  } const kCases[] = {
      {0, kNormal},              // Expected path, after an expand.
      {-1, kUndefined},
      {-39999, kUndefined},      // Just inside 5 s back.
      {-40000, kMerge},          // 5 s and older count as future packets.
      {-40001, kMerge},
      {80, kExpand},             // Soon enough to wait for.
      {80 * 200, kMerge},
  };
  for (const Case& c : kCases) {
    packet_.timestamp = static_cast<uint32_t>(100000 + c.offset);
    EXPECT_EQ(c.expected, Decide(kModeExpand)) << c.offset;
  }
  // Not after an expand a future packet keeps expanding.
  packet_.timestamp = 100080;
  EXPECT_EQ(kExpand, Decide(kModeNormal));
}

TEST_F(DecisionLogicTest, ExpectedPacketLevels) {
  timer_.Increment(10);  // Past the reset countdown.
  struct Case {
    bool chorus;
    int level;
    int high;
    Operations expected;
  } const kCases[] = {
      {false, 4776, 1194, kFastAccelerate},
      {true, 4776, 1194, kAccelerate},
      {false, 1194, 1194, kAccelerate},
      {false, 1193, 1194, kNormal},
      {false, 255, 1194, kPreemptiveExpand},
      // In chorus a 160 ms limit becomes 1638: 1638 accelerates, 1637
      // does not.
      {true, 1638, 2048, kAccelerate},
      {true, 1637, 2048, kNormal},
      {true, int(1792 * 0.85), 1792, kAccelerate},
      {true, int(1536 * 0.9) - 1, 1536, kNormal},
  };
  for (const Case& c : kCases) {
    logic_->SetChorusParams(c.chorus, c.chorus ? 200 : 0, c.chorus ? 40 : 0);
    filter_.level_ = c.level;
    delay_.high_ = c.high;
    delay_.net_target_ = 2048;  // Keeps the chorus rule out.
    EXPECT_EQ(c.expected, Decide(kModeNormal))
        << c.chorus << " " << c.level << " " << c.high;
  }
}

TEST_F(DecisionLogicTest, ChorusAcceleratesAShallowTarget) {
  timer_.Increment(10);
  logic_->SetChorusParams(true, 100, 40);
  filter_.level_ = 512;     // 40 ms: at least max(40, 100) - 60.
  delay_.net_target_ = 768;  // 60 ms: below min(100, 100) - 20.
  delay_.high_ = 4000;
  EXPECT_EQ(kAccelerate, Decide(kModeNormal));
  delay_.net_target_ = 1024;  // 80 ms.
  EXPECT_EQ(kNormal, Decide(kModeNormal));
  logic_->SetChorusParams(true, 100, 120);  // Effective above configured.
  delay_.net_target_ = 768;
  EXPECT_EQ(kNormal, Decide(kModeNormal));
}

TEST_F(DecisionLogicTest, CountdownsOfSixAndFiveTicks) {
  filter_.level_ = 1194;
  delay_.high_ = 1194;
  // Six ticks after construction or a soft reset.
  for (int round = 0; round < 2; ++round) {
    for (int t = 0; t < 6; ++t) {
      EXPECT_EQ(kNormal, Decide(kModeNormal)) << t;
      timer_.Increment();
    }
    EXPECT_EQ(kAccelerate, Decide(kModeNormal));
    logic_->SoftReset();
  }
  // Fast accelerate is never held back.
  logic_->SoftReset();
  filter_.level_ = 4776;
  EXPECT_EQ(kFastAccelerate, Decide(kModeNormal));
  filter_.level_ = 1194;
  timer_.Increment(6);
  // Five after a carried-out stretch.
  logic_->set_prev_time_scale(true);
  logic_->set_sample_memory(80);
  EXPECT_EQ(kNormal, Decide(kModeAccelerateSuccess));
  for (int t = 0; t < 4; ++t) {
    timer_.Increment();
    EXPECT_EQ(kNormal, Decide(kModeNormal)) << t;
  }
  timer_.Increment();
  EXPECT_EQ(kAccelerate, Decide(kModeNormal));
  // A stretch not done restarts nothing.
  logic_->set_prev_time_scale(true);
  EXPECT_EQ(kAccelerate, Decide(kModeAccelerateFail));
}

TEST_F(DecisionLogicTest, KeepExpandingOrMerge) {
  struct Case {
    int expands;
    uint32_t blocks_ahead;
    int level;
    Operations expected;
  } const kCases[] = {
      {2, 3, 512, kExpand},  {3, 3, 512, kMerge},   {5, 3, 512, kMerge},
      {0, 100, 512, kMerge}, {0, 99, 512, kExpand}, {9, 20, 512, kExpand},
      {10, 20, 512, kMerge}, {2, 3, 1025, kMerge},  // Above the target.
  };
  for (const Case& c : kCases) {
    logic_->ExpandDecision(kNormal);
    Expands(c.expands);
    filter_.level_ = c.level;
    packet_.timestamp = 100000 + c.blocks_ahead * kOutput;
    EXPECT_EQ(c.expected, Decide(kModeExpand))
        << c.expands << " " << c.blocks_ahead << " " << c.level;
  }
}

TEST(BufferLevelFilterTest, FactorsUpdatesAndFloor) {
  BufferLevelFilter filter;
  struct Case {
    int target;
    int factor;
  } const kCases[] = {{0, 251}, {1, 251}, {2, 252}, {3, 252},
                      {4, 253}, {7, 253}, {8, 254}, {100, 254}};
  for (const Case& c : kCases) {
    filter.SetTargetBufferLevel(c.target);
    EXPECT_EQ(c.factor, filter.level_factor()) << c.target;
  }
  filter.Reset();
  EXPECT_EQ(253, filter.level_factor());
  filter.Update(4, 0, 160);
  EXPECT_EQ(3 * 4, filter.filtered_current_level());
  for (int i = 0; i < 2000; ++i)
    filter.Update(4, 0, 160);
  EXPECT_NEAR(4 * 256, filter.filtered_current_level(), 100);
  const int before = filter.filtered_current_level();
  // 80 stretched samples of 160-sample packets: half a packet off.
  filter.Update(4, 80, 160);
  EXPECT_EQ(((253 * before) >> 8) + 12 - 128, filter.filtered_current_level());
  filter.Update(0, 100000, 160);
  EXPECT_EQ(0, filter.filtered_current_level());
  // Unknown packet length: nothing is taken off.
  filter.Update(4, 100000, 0);
  EXPECT_EQ(12, filter.filtered_current_level());
}

}  // namespace
}  // namespace mav_webrtc
