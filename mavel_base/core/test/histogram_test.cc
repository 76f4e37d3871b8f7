/*
 * Feeds known values to Histogram and checks its two views, the text from ToString and the numbers
 * from GetStats. The bounds split the range from 0 upward into half-open intervals, with an
 * open-ended one after the last bound, so n bounds give n + 1 intervals. Minimum and maximum are
 * absent where nothing was appended.
 */
#include "mavel_base/core/histogram.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace mavel {
namespace {

TEST(HistogramTest, ToStringByteForByte) {
  struct Case {
    const char* name;
    std::vector<uint32_t> bounds;
    std::vector<uint32_t> values;
    const char* expected;
  };
  // Averages drop the fraction: 3 and 8 give 11 / 2 = 5, and 0, 10, 19, 20 give 49 / 4 = 12. A
  // value equal to a bound belongs to the interval that starts there, so 10 counts in [10, 20) and
  // 20 in [20, +).
  const Case kCases[] = {
      {"two bounds",
       {10, 20},
       {5, 25},
       "|[overall] >> average:15 min:5 max:25|"
       "[0, 10) >> sum:5 count:1 min:5 max:5|"
       "[10, 20) >> sum:0 count:0 min:null max:null|"
       "[20, +) >> sum:25 count:1 min:25 max:25|"},
      {"no bounds, empty",
       {},
       {},
       "|[overall] >> average:0 min:null max:null|"
       "[0, +) >> sum:0 count:0 min:null max:null|"},
      {"no bounds",
       {},
       {3, 8},
       "|[overall] >> average:5 min:3 max:8|"
       "[0, +) >> sum:11 count:2 min:3 max:8|"},
      {"values on the bounds",
       {10, 20},
       {0, 10, 19, 20},
       "|[overall] >> average:12 min:0 max:20|"
       "[0, 10) >> sum:0 count:1 min:0 max:0|"
       "[10, 20) >> sum:29 count:2 min:10 max:19|"
       "[20, +) >> sum:20 count:1 min:20 max:20|"},
      {"sums beyond 32 bits",
       {1},
       {4294967295u, 4294967295u},
       "|[overall] >> average:4294967295 min:4294967295 max:4294967295|"
       "[0, 1) >> sum:0 count:0 min:null max:null|"
       "[1, +) >> sum:8589934590 count:2 min:4294967295 max:4294967295|"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Histogram histogram(c.bounds);
    for (uint32_t value : c.values)
      histogram.Append(value);
    EXPECT_EQ(c.expected, histogram.ToString());
  }
}

TEST(HistogramTest, StatsTakeMinFromFirstAndMaxFromLastInterval) {
  Histogram histogram({10, 100, 1000});
  // 50, 70 and 60 fall into [10, 100) and 500 into [100, 1000). The first and last intervals stay
  // empty, so the overall minimum and maximum have to be found past them.
  for (uint32_t value : {50u, 70u, 500u, 60u})
    histogram.Append(value);
  const Histogram::Stats stats = histogram.GetStats();
  ASSERT_EQ(4u, stats.intervals.size());
  EXPECT_EQ(170u, stats.average);  // 680 / 4
  EXPECT_EQ(50u, stats.min);
  EXPECT_EQ(500u, stats.max);

  const Histogram::IntervalStats& middle = stats.intervals[1];
  // The bound of an interval is its upper end, which is itself excluded.
  EXPECT_EQ(100u, middle.bound);
  EXPECT_EQ(180u, middle.sum);
  EXPECT_EQ(3u, middle.count);
  EXPECT_EQ(50u, middle.min);
  EXPECT_EQ(70u, middle.max);
  EXPECT_FALSE(stats.intervals[0].min.has_value());
  EXPECT_FALSE(stats.intervals[3].max.has_value());
  // The open-ended interval has no upper end and reports 0 instead.
  EXPECT_EQ(0u, stats.intervals[3].bound);
}

TEST(HistogramTest, AverageIsIntegerDivisionAndZeroWhenEmpty) {
  Histogram histogram({5});
  EXPECT_EQ(0u, histogram.GetStats().average);
  EXPECT_FALSE(histogram.GetStats().min.has_value());
  histogram.Append(1);
  histogram.Append(2);
  EXPECT_EQ(1u, histogram.GetStats().average);
}

TEST(HistogramTest, CopiesAreIndependent) {
  Histogram original({10});
  original.Append(3);
  Histogram copy(original);
  copy.Append(30);
  // The 30 went into copy alone; if the two shared counters, this total would be 2.
  EXPECT_EQ(1u, original.GetStats().intervals[0].count +
                    original.GetStats().intervals[1].count);
  EXPECT_EQ(30u, copy.GetStats().max);
  original = copy;
  EXPECT_EQ(copy.ToString(), original.ToString());
}

}  // namespace
}  // namespace mavel
