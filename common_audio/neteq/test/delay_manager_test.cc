#include "common_audio/neteq/delay_manager.h"

#include <stdint.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "common_audio/neteq/delay_peak_detector.h"
#include "common_audio/neteq/tick_timer.h"

namespace mav_webrtc {
namespace {

constexpr int kRate = 48000;
constexpr uint32_t kTs = 960;  // 20 ms

class DelayManagerTest : public testing::Test {
 protected:
  DelayManagerTest() : detector_(&timer_), dm_(60, &detector_, &timer_) {}

  // The next packet `ms` after the previous one, `seq_step` numbers on.
  void Arrive(int ms, uint16_t seq_step = 1) {
    timer_.Increment(static_cast<uint64_t>(ms / 10));
    seq_ = static_cast<uint16_t>(seq_ + seq_step);
    ts_ += kTs * seq_step;
    ASSERT_EQ(0, dm_.Update(seq_, ts_, kRate, 0));
  }

  TickTimer timer_;
  DelayPeakDetector detector_;
  DelayManager dm_;
  uint16_t seq_ = 100;
  uint32_t ts_ = 5000;
};

TEST_F(DelayManagerTest, ArrivalsLandInTheirBins) {
  struct Case {
    int ms;
    uint16_t seq_step;
    size_t bin;
  } const kCases[] = {
      {20, 1, 1},     {100, 1, 5}, {2000, 1, 64},
      {80, 4, 1},  // 3 lost in between: 4 - 3
      {20, 3, 0},  // more lost than the time says: not below 0
  };
  for (const auto& c : kCases) {
    dm_.Reset();  // the factor is 0 again: the next arrival fills one bin
    // Same number again: no length to measure with, the clock restarts.
    ASSERT_EQ(0, dm_.Update(seq_, ts_, kRate, 0));
    Arrive(c.ms, c.seq_step);
    EXPECT_EQ(1 << 30, dm_.iat_vector()[c.bin]) << c.ms << " " << c.seq_step;
  }
  // A late packet counts the numbers it is behind.
  dm_.Reset();
  dm_.SetPacketAudioLength(20);  // a late packet has no length of its own
  timer_.Increment(2);
  ASSERT_EQ(0, dm_.Update(static_cast<uint16_t>(seq_ - 2), ts_ - 2 * kTs,
                          kRate, 0));
  EXPECT_EQ(1 << 30, dm_.iat_vector()[1 + 3]);
  EXPECT_NEAR(3000000, dm_.EstimatedClockDriftPpm(), 1);
}

TEST_F(DelayManagerTest, HistogramResetAndLearning) {
  EXPECT_EQ(8193 << 16, dm_.iat_vector()[0]);
  EXPECT_EQ(4096 << 16, dm_.iat_vector()[1]);
  EXPECT_EQ(0, dm_.iat_vector()[64]);
  EXPECT_EQ(-1, dm_.Update(1, 1, 0, 0));
  EXPECT_EQ(8193 << 16, dm_.iat_vector()[0]);
  // The factor runs 0, 8187, 14327, ... and the histogram keeps summing to
  // one.
  dm_.Update(seq_, ts_, kRate, 0);
  for (int i = 0; i < 200; ++i)
    Arrive(i % 3 == 0 ? 40 : 20);
  int64_t sum = 0;
  for (int bin : dm_.iat_vector())
    sum += bin;
  EXPECT_EQ(int64_t{1} << 30, sum);
  EXPECT_GT(dm_.iat_vector()[2], 0);
}

TEST_F(DelayManagerTest, LimitsAfterReset) {
  ASSERT_EQ(0, dm_.SetPacketAudioLength(20));
  EXPECT_EQ(-1, dm_.SetPacketAudioLength(0));
  EXPECT_EQ(1024, dm_.TargetLevel());
  EXPECT_EQ(4, dm_.base_target_level());
  int lower = 0, higher = 0;
  dm_.BufferLimits(&lower, &higher);
  EXPECT_EQ(938, lower);
  EXPECT_EQ(1194, higher);
  dm_.BufferLimits(nullptr, &higher);

  dm_.SetLimitProbability(0.5f);
  dm_.SetLimitProbability(0.995f);
  EXPECT_EQ(53687091, dm_.limit_probability_q30());
  dm_.SetLimitProbability(0.95f);
  EXPECT_EQ(53687104, dm_.limit_probability_q30());
}

TEST_F(DelayManagerTest, BufferSizeFollowsTheMaximumDelay) {
  // Never set: the maximum of 1024 ms makes 51 packets of 20 ms.
  dm_.SetPacketAudioLength(20);
  EXPECT_EQ(51u, dm_.max_packets_in_buffer());

  struct Case {
    int max_delay_ms;  // 0 clears it
    int cap;
  } const kCases[] = {{0, 11520}, {400, 3840}};
  for (const auto& c : kCases) {
    TickTimer timer;
    DelayPeakDetector detector(&timer);
    DelayManager dm(60, &detector, &timer);
    ASSERT_TRUE(dm.SetMaximumDelay(c.max_delay_ms));
    dm.SetPacketAudioLength(20);
    if (c.max_delay_ms) {
      EXPECT_EQ(static_cast<size_t>(c.max_delay_ms / 20),
                dm.max_packets_in_buffer());
    }
    uint16_t seq = 0;
    uint32_t ts = 0;
    dm.Update(seq, ts, kRate, 0);
    int highest = 0;
    for (int i = 0; i < 50; ++i) {
      timer.Increment(200);  // 2 s apart: bin 64
      dm.Update(++seq, ts += kTs, kRate, 0);
      highest = std::max(highest, dm.TargetLevel());
    }
    EXPECT_EQ(c.cap, highest) << c.max_delay_ms;
    // And never below one packet.
    for (int i = 0; i < 8000; ++i)
      dm.Update(++seq, ts += kTs, kRate, 0);
    EXPECT_EQ(256, dm.TargetLevel());
  }
}

TEST_F(DelayManagerTest, MinimumMaximumSyncAndExpiry) {
  dm_.SetPacketAudioLength(20);  // 51 packets
  EXPECT_FALSE(dm_.SetMinimumDelay(1100));  // above the maximum
  EXPECT_FALSE(dm_.SetMinimumDelay(51 * 20 * 3 / 4 + 1));
  EXPECT_TRUE(dm_.SetMinimumDelay(200));
  EXPECT_FALSE(dm_.SetMaximumDelay(100));  // below the minimum
  EXPECT_TRUE(dm_.SetMaximumDelay(1200));
  EXPECT_EQ(60u, dm_.max_packets_in_buffer());
  dm_.LimitTargetLevel();
  EXPECT_EQ(200 * 256 / 20, dm_.TargetLevel());  // the minimum lifts it
  dm_.SetAVSyncDelay(100);
  dm_.LimitTargetLevel();
  EXPECT_EQ(2560, dm_.NetTargetLevel());
  EXPECT_EQ(2560 + 100 * 256 / 20, dm_.TargetLevel());

  dm_.SetExpiredDuration(-1);
  EXPECT_EQ(300, dm_.GetExpiredDuration(1000));
  dm_.SetExpiredDuration(961);
  EXPECT_EQ(300, dm_.GetExpiredDuration(1000));
  dm_.SetExpiredDuration(960);
  EXPECT_EQ(960, dm_.GetExpiredDuration(1000));
}

TEST_F(DelayManagerTest, RecurringPeaksRaiseTheLevelAndShortenExpiry) {
  dm_.SetPacketAudioLength(20);  // peak threshold 78 / 20 = 3
  // Peaks of iat 12 over the reset histogram's level 4, 3 s apart.
  EXPECT_EQ(1024, dm_.CalculateTargetLevel(12));
  EXPECT_EQ(0u, detector_.num_peaks());
  timer_.Increment(300);
  EXPECT_EQ(1024, dm_.CalculateTargetLevel(12));
  EXPECT_EQ(1u, detector_.num_peaks());
  timer_.Increment(300);
  EXPECT_EQ(9 << 8, dm_.CalculateTargetLevel(12));  // (int)(4 + 8 / 1.5)
  EXPECT_EQ(2u, detector_.num_peaks());
  EXPECT_TRUE(dm_.PeakFound());
  EXPECT_EQ(4, dm_.base_target_level());
  // Expiry shortened by (int)(8 * 20 / 1.5) = 106 ms at most.
  dm_.SetExpiredDuration(300);
  EXPECT_EQ(300 - 106, dm_.GetExpiredDuration(1000));
  EXPECT_EQ(300 - 50, dm_.GetExpiredDuration(50));

  // The flag holds until twice the longest period has passed.
  timer_.Increment(600);
  EXPECT_TRUE(detector_.Update(1, 4));
  timer_.Increment(1);
  EXPECT_FALSE(detector_.Update(1, 4));
  EXPECT_EQ(300, dm_.GetExpiredDuration(1000));
}

TEST(DelayPeakDetectorTest, PeriodsFactorsAndReset) {
  TickTimer timer;
  DelayPeakDetector detector(&timer);
  detector.SetPacketAudioLength(20);
  EXPECT_EQ(-1, detector.MaxPeakHeight());
  EXPECT_EQ(0u, detector.MaxPeakPeriod());
  detector.SetSensitivityFactor(0.1f, 6.0f);  // both refused
  detector.Update(12, 4);
  timer.Increment(1200);  // 12 s: too long a period, restart only
  detector.Update(12, 4);
  EXPECT_EQ(0u, detector.num_peaks());
  timer.Increment(500);
  detector.Update(20, 4);
  timer.Increment(100);
  detector.Update(9, 4);  // 9 > 4 + 3
  EXPECT_EQ(2u, detector.num_peaks());
  EXPECT_EQ(20, detector.MaxPeakHeight());
  EXPECT_EQ(5000u, detector.MaxPeakPeriod());
  detector.SetSensitivityFactor(0.5f, 1.0f);
  EXPECT_EQ(10, detector.MaxPeakHeight());
  // A peak more than 20 s after the last one clears the history.
  timer.Increment(2001);
  EXPECT_FALSE(detector.Update(12, 4));
  EXPECT_EQ(0u, detector.num_peaks());
  // At most eight peaks are kept.
  detector.Update(12, 4);
  for (int i = 0; i < 10; ++i) {
    timer.Increment(100);
    detector.Update(12, 4);
  }
  EXPECT_EQ(8u, detector.num_peaks());
}

}  // namespace
}  // namespace mav_webrtc
