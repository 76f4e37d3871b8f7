/*
 * Checks a sliding-window rate counter with fixed tables and against a simple model. Samples go in
 * through Update with a count and a time, and Rate gives the scaled sum divided by the active part
 * of the window, or no value when too little is known. The scale of 8000 turns bytes per
 * millisecond into bits per second. The last test feeds the same random steps to the counter and
 * to a list-based reference and requires equal answers at each query.
 */
#include "mavel_base/core/rate_statistics.h"

#include <stdint.h>

#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace {

constexpr int64_t kNoRate = -1;

// Folds "no value" into the result so that tables can state it as a number. The wider signed type
// keeps -1 distinct from any 32-bit unsigned rate, including 0.
int64_t RateOrNone(const RateStatistics& stats, int64_t now_ms) {
  const mav_base::Optional<uint32_t> rate = stats.Rate(now_ms);
  return rate.has_value() ? static_cast<int64_t>(*rate) : kNoRate;
}

struct Sample {
  int64_t time_ms;
  uint64_t count;
};

TEST(RateStatisticsTest, RateOverWindow) {
  struct Case {
    const char* name;
    int64_t window_ms;
    std::vector<Sample> samples;
    int64_t now_ms;
    int64_t expected;
  };
  // The active window counts both ends: samples at 0 and 600 span 601 ms, and 8000 / 601 * 2000
  // gives 26622. It must reach half the window, so time 499 (500 ms) gives a rate and time 100
  // does not. A single sample needs the full window: time 998 is 999 ms, one short, and at 1000
  // the sample has left.
  const Case kCases[] = {
      {"empty", 1000, {}, 0, kNoRate},
      {"two samples", 1000, {{0, 1000}, {600, 1000}}, 600, 26622},
      {"single sample before a full window", 1000, {{0, 1000}}, 998, kNoRate},
      {"single sample after a full window", 1000, {{0, 1000}}, 999, 8000},
      {"single sample gone", 1000, {{0, 1000}}, 1000, kNoRate},
      {"below min active window", 1000, {{0, 100}, {100, 100}}, 100, kNoRate},
      {"at min active window", 1000, {{0, 100}, {100, 100}}, 499, 3200},
      {"old sample dropped",
       1000,
       {{0, 1000}, {500, 1000}, {1200, 500}},
       1200,
       12000},
      {"earlier time ignored",
       1000,
       {{100, 1000}, {50, 5000}, {600, 1000}},
       600,
       31936},
      {"all samples gone after a gap",
       1000,
       {{0, 1000}, {10, 1000}},
       5000,
       kNoRate},
      {"same millisecond", 10, {{3, 7}, {3, 7}}, 7, 22400},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RateStatistics stats(c.window_ms, 8000.0f);
    // Samples are fed in table order, not sorted, which is what lets a row present a time earlier
    // than the first one.
    for (const Sample& s : c.samples)
      stats.Update(s.count, s.time_ms);
    EXPECT_EQ(c.expected, RateOrNone(stats, c.now_ms));
  }
}

// A window of 0 or less would leave no bucket to count into and divide by
// zero; it acts as a 1 ms window.
TEST(RateStatisticsTest, NonPositiveWindowActsAsOneMillisecond) {
  for (int64_t window : {int64_t{0}, int64_t{-1}, int64_t{-1000}}) {
    SCOPED_TRACE(window);
    RateStatistics stats(window, 8000.0f);
    EXPECT_EQ(1, stats.max_window_ms());
    EXPECT_EQ(kNoRate, RateOrNone(stats, 5));
    stats.Update(100, 5);
    EXPECT_EQ(800000, RateOrNone(stats, 5));
    EXPECT_EQ(kNoRate, RateOrNone(stats, 6));
    stats.Update(50, 6);
    stats.Update(50, 6);
    // Both samples fall in the same millisecond and add up to 100, so the result equals that of
    // the single sample before.
    EXPECT_EQ(800000, RateOrNone(stats, 6));
  }
}

// With a minimum active window of 0, asking for the rate one millisecond
// before the oldest sample left an empty window and divided by it.
TEST(RateStatisticsTest, TimeBeforeOldestSampleGivesNoRate) {
  RateStatistics one_ms(1, 8000.0f);
  one_ms.Update(100, 10);
  one_ms.Update(100, 10);
  // At time 9 the active window is 9 - 10 + 1 = 0 ms, so there is nothing to divide by. At 10 it
  // is 1 ms and 200 * 8000 gives 1600000.
  EXPECT_EQ(kNoRate, RateOrNone(one_ms, 9));
  EXPECT_EQ(1600000, RateOrNone(one_ms, 10));

  RateStatistics stats(1000, 8000.0f);
  ASSERT_TRUE(stats.SetMinActiveWindowSize(0));
  stats.Update(100, 10);
  stats.Update(100, 20);
  EXPECT_EQ(kNoRate, RateOrNone(stats, 9));
}

TEST(RateStatisticsTest, UdtPacketAddsOverheadAndSkipsEmptyPackets) {
  RateStatistics stats(1000, 8000.0f);
  stats.UpdateUdtPacket(100, 0);
  stats.UpdateUdtPacket(0, 500);
  // Had the empty packet counted, two samples over 601 ms would give a rate.
  EXPECT_EQ(kNoRate, RateOrNone(stats, 600));
  EXPECT_EQ(1024, RateOrNone(stats, 999));  // 128 bytes over one second
}

TEST(RateStatisticsTest, SetMinActiveWindowSize) {
  struct Case {
    int64_t size_ms;
    bool accepted;
  };
  const Case kCases[] = {
      {-1, false}, {1001, false}, {0, true}, {1, true}, {1000, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.size_ms);
    RateStatistics stats(1000, 8000.0f);
    EXPECT_EQ(c.accepted, stats.SetMinActiveWindowSize(c.size_ms));
  }

  // A refused size leaves the default (half the window) in place.
  RateStatistics stats(1000, 8000.0f);
  EXPECT_FALSE(stats.SetMinActiveWindowSize(-1));
  stats.Update(100, 0);
  stats.Update(100, 10);
  EXPECT_EQ(kNoRate, RateOrNone(stats, 10));
  EXPECT_TRUE(stats.SetMinActiveWindowSize(5));
  // The exact value is 145454.55, so this also pins rounding to nearest rather than truncation.
  EXPECT_EQ(145455, RateOrNone(stats, 10));  // 8000 / 11 * 200
}

TEST(RateStatisticsTest, ResetForgetsEverything) {
  RateStatistics stats(1000, 8000.0f);
  ASSERT_TRUE(stats.SetMinActiveWindowSize(0));
  stats.Update(1000, 5000);
  stats.Update(1000, 5600);
  ASSERT_NE(kNoRate, RateOrNone(stats, 5600));
  stats.Reset();
  // Same time as the successful query above, so only the reset can explain the missing rate.
  EXPECT_EQ(kNoRate, RateOrNone(stats, 5600));
  // Times before the old window count again, and the minimum active window
  // is half the window again.
  stats.Update(1000, 0);
  stats.Update(1000, 10);
  // Two samples span 11 ms. The minimum of 0 set earlier would allow a rate here; the restored 500
  // does not.
  EXPECT_EQ(kNoRate, RateOrNone(stats, 10));
  stats.Update(1000, 600);
  // 3000 bytes over 601 ms: 8000 / 601 * 3000 is 39933.4.
  EXPECT_EQ(39933, RateOrNone(stats, 600));
}

TEST(RateStatisticsTest, HugeRateSaturates) {
  RateStatistics stats(1, 8000.0f);
  // 2^40 * 8000 is far beyond 32 bits; the result must stick at the maximum instead of wrapping.
  stats.Update(uint64_t{1} << 40, 0);
  EXPECT_EQ(std::numeric_limits<uint32_t>::max(), RateOrNone(stats, 0));
}

// The window's rules without the circular buckets: every sample kept in a
// list. Any difference means the buckets were indexed or erased wrongly.
class ReferenceRate {
 public:
  ReferenceRate(int64_t window_ms, float scale)
      : window_ms_(window_ms), scale_(scale) {}

  void Update(uint64_t count, int64_t now_ms) {
    // Before the first sample there is no window start, so any time is accepted, even a negative
    // one.
    if (started_ && now_ms < oldest_ms_)
      return;
    // The window moves before the sample is added, so oldest_ms_ is never later than the new
    // sample's time.
    Erase(now_ms);
    if (!started_) {
      started_ = true;
      oldest_ms_ = now_ms;
    }
    samples_.push_back({now_ms, count});
  }

  int64_t Rate(int64_t now_ms) {
    Erase(now_ms);
    if (samples_.empty())
      return kNoRate;
    // Samples later than now_ms are still summed below; an earlier query time only shortens the
    // active window.
    const int64_t active = now_ms - oldest_ms_ + 1;
    // The check for 0 or less is needed on its own: with a 1 ms window, half the window is 0 in
    // integer division and would let an empty window through to the division.
    if (active <= 0 || active < window_ms_ / 2 ||
        (samples_.size() <= 1 && active < window_ms_)) {
      return kNoRate;
    }
    uint64_t sum = 0;
    for (const Sample& s : samples_)
      sum += s.count;
    // Compared for exact equality, so the float steps and the added 0.5 matter. The cast does not
    // saturate, which is why the random counts must stay small.
    return static_cast<uint32_t>(
        scale_ / static_cast<float>(active) * static_cast<float>(sum) + 0.5f);
  }

 private:
  // Moves the window forward, never back. With a 1000 ms window and now 1200, samples at 200 or
  // earlier go and the oldest allowed time becomes 201. Late samples can leave the list unsorted,
  // so each one is checked.
  void Erase(int64_t now_ms) {
    if (!started_ || now_ms - window_ms_ < oldest_ms_)
      return;
    std::vector<Sample> kept;
    for (const Sample& s : samples_) {
      if (s.time_ms > now_ms - window_ms_)
        kept.push_back(s);
    }
    samples_ = std::move(kept);
    oldest_ms_ = now_ms - window_ms_ + 1;
  }

  const int64_t window_ms_;
  const float scale_;
  bool started_ = false;
  int64_t oldest_ms_ = 0;
  std::vector<Sample> samples_;
};

TEST(RateStatisticsTest, BucketsWrapAroundLikeAPlainList) {
  for (int64_t window : {1, 2, 7, 100, 1000}) {
    SCOPED_TRACE(window);
    // Seeding with the window size makes a failing step repeatable.
    std::mt19937 random(static_cast<uint32_t>(window));
    RateStatistics stats(window, 8000.0f);
    ReferenceRate reference(window, 8000.0f);
    int64_t now = 0;
    for (int step = 0; step < 20000; ++step) {
      const uint32_t choice = random() % 100;
      if (choice < 60) {
        // Steps 0 to 251 ms for a 1000 ms window, and 0 or 1 ms for a window of 1. In roughly a
        // third of the steps no branch moves the time, which puts several samples in one
        // millisecond.
        now += random() % (window / 4 + 2);
      } else if (choice < 62) {
        now += random() % (3 * window + 1);  // a gap past the window
      } else if (choice < 64 && now > 0) {
        // Can take the time below zero or before the window; both sides must then ignore the
        // sample alike.
        now -= random() % (window + 1);  // late sample
      }
      if (random() % 3 == 0) {
        ASSERT_EQ(reference.Rate(now), RateOrNone(stats, now))
            << "step " << step << " at " << now;
      } else {
        const uint64_t count = random() % 1500;
        stats.Update(count, now);
        reference.Update(count, now);
      }
    }
  }
}

}  // namespace
}  // namespace mavel
