#include "vexa/bwe/bandwidth_estimator.h"

#include <stdint.h>

#include <vector>

#include <gtest/gtest.h>

#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

class BandwidthEstimatorTest : public testing::Test {
 protected:
  // One packet arriving `us` after the start; the clock moves with it.
  void Arrive(int64_t us, uint64_t bytes) {
    const mav_base::TimeTicks t = start_ + TimeDelta::FromMicroseconds(us);
    clock_.SetNowTicks(t);
    bwe_.IncomingPacket(t, bytes);
  }

  mav_base::SimpleTestTickClock clock_;
  const mav_base::TimeTicks start_ = clock_.NowTicks();
  BandwidthEstimator bwe_{&clock_};
};

TEST_F(BandwidthEstimatorTest, FirstGroupRate) {
  // The first packet opens a group; three of 1,000 bytes 10 ms later close
  // it at 3,000 x 8,000,000 / 10,000 = 2,400,000. A second group alike,
  // then one past the 900-ms window closes it: the second highest rate.
  Arrive(0, 1000);
  for (int i = 0; i < 3; ++i)
    Arrive(10000, 1000);
  for (int i = 0; i < 3; ++i)
    Arrive(20000, 1000);
  EXPECT_EQ(bwe_.estimate(), 0u);
  for (int i = 0; i < 3; ++i)
    Arrive(911000, 1000);
  EXPECT_EQ(bwe_.estimate(), 2400000u);
}

TEST_F(BandwidthEstimatorTest, OneBurstDoesNotSetTheEstimate) {
  Arrive(0, 1000);
  int64_t t = 0;
  // 12,000 us per 3,000 bytes is 2,000,000; 2,400 us is 10,000,000.
  const int64_t kGaps[] = {12000, 2400, 12000, 11900, 12100, 12000};
  for (int64_t gap : kGaps) {
    t += gap;
    for (int i = 0; i < 3; ++i)
      Arrive(t, 1000);
  }
  t += 900000;
  for (int i = 0; i < 3; ++i)
    Arrive(t, 1000);
  EXPECT_EQ(bwe_.estimate(), 24000000000u / 11900);
}

TEST_F(BandwidthEstimatorTest, SameInstantNeverCompletesAGroup) {
  for (int i = 0; i < 50; ++i)
    Arrive(5, 1000);
  for (int i = 0; i < 50; ++i)
    Arrive(950000, 1000);
  EXPECT_EQ(bwe_.estimate(), 0u);
  // Each group closed only at a later instant, with every packet of the
  // instant in it: 421,055 at 950 ms (50,000 bytes over 949,995 us), then
  // 50,000 bytes over 1 s, the second highest of the window.
  Arrive(1950000, 1000);
  EXPECT_EQ(bwe_.estimate(), 400000u);
}

// Packets are counted from the second one on; a window closes with the
// group that completes past its 900 ms, so it counts a multiple of the
// group size.
TEST_F(BandwidthEstimatorTest, GroupSizeFollowsThePacketRate) {
  struct Case {
    int packets;
    int size_after;
  };
  const Case kWindows[] = {{99, 3},  {102, 5}, {100, 5},
                           {140, 7}, {140, 7}, {98, 3}};
  Arrive(0, 500);
  // The window opens with the first group, at the third counted packet.
  int64_t window_start = 3000;
  Arrive(1000, 500);
  Arrive(2000, 500);
  Arrive(3000, 500);
  int counted = 3;
  for (const Case& c : kWindows) {
    SCOPED_TRACE(c.packets);
    ASSERT_EQ(c.packets % bwe_.group_size(), 0);
    for (int64_t i = 1; counted < c.packets - 1; ++i, ++counted)
      Arrive(window_start + i * 1000, 500);
    window_start += 950000;
    Arrive(window_start, 500);
    EXPECT_EQ(bwe_.group_size(), c.size_after);
    counted = 0;
  }
}

// A burst microseconds apart gives a rate above 2^32 - 1; it saturates
// instead of wrapping to an arbitrary value.
TEST_F(BandwidthEstimatorTest, RatesSaturateAtThirtyTwoBits) {
  Arrive(0, 60000);
  for (int i = 0; i < 3; ++i)
    Arrive(1, 60000);  // 180,000 bytes in 1 us: 1.44e12 bits per second
  for (int i = 0; i < 3; ++i)
    Arrive(3, 60000);  // 0.72e12
  for (int i = 0; i < 3; ++i)
    Arrive(1000000, 60000);
  EXPECT_EQ(bwe_.estimate(), 4294967295u);
}

}  // namespace
}  // namespace vexa
