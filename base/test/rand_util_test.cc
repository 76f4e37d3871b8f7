/*
 * Draws many values from RandInt and checks that they stay in range, cover a small range fully and
 * remain in range when several threads draw at once.
 */
#include "base/rand_util.h"

#include <limits>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace mav_base {
namespace {

TEST(RandUtilTest, StaysWithinTheInclusiveRange) {
  struct Case {
    int min;
    int max;
  };
  // The rows cover a range of one value, ranges touching the int limits, and the full int range,
  // whose 2^32 values are too many for an int or a 32-bit count.
  const Case kCases[] = {
      {5, 5},
      {0, 1},
      {-3, 3},
      {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()},
      {std::numeric_limits<int>::max() - 1, std::numeric_limits<int>::max()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.min << ".." << c.max);
    for (int i = 0; i < 1000; ++i) {
      const int value = RandInt(c.min, c.max);
      ASSERT_GE(value, c.min);
      ASSERT_LE(value, c.max);
    }
  }
}

TEST(RandUtilTest, ReachesBothEnds) {
  std::set<int> seen;
  // The loop stops once all seven values are seen; with uniform draws, missing one in 2000 tries
  // has a chance of about (6/7)^2000, practically zero.
  for (int i = 0; i < 2000 && seen.size() < 7; ++i)
    seen.insert(RandInt(-3, 3));
  EXPECT_EQ(seen, (std::set<int>{-3, -2, -1, 0, 1, 2, 3}));
}

TEST(RandUtilTest, SafeFromSeveralThreads) {
  constexpr int kThreads = 4;
  constexpr int kDraws = 2000;
  // Each thread writes its own slot, so no lock is needed, and the slots are read after the joins.
  std::vector<int> out_of_range(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &out_of_range] {
      for (int i = 0; i < kDraws; ++i) {
        const int value = RandInt(10, 20);
        if (value < 10 || value > 20)
          ++out_of_range[t];
      }
    });
  }
  for (auto& thread : threads)
    thread.join();
  for (int count : out_of_range)
    EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace mav_base
