/*
 * Checks that request times rise strictly, whatever the clock does and whichever thread asks. The
 * last time given out is shared by the whole process, so calls in one test affect the times of
 * later ones.
 */
#include "vexa/signal/request_time.h"

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace vexa {
namespace {

TEST(RequestTimeTest, RisesWhenTheClockStandsOrGoesBack) {
  // A repeated clock value gives 4000000000001 after 4000000000000, a clock reading 10 gives one
  // more again, and 5000000000000 is returned as it is because it lies ahead.
  const uint64_t a = internal::GetRequestTimeAt(4000000000000);
  const uint64_t b = internal::GetRequestTimeAt(4000000000000);
  const uint64_t c = internal::GetRequestTimeAt(10);
  const uint64_t d = internal::GetRequestTimeAt(5000000000000);
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(c, b + 1);
  EXPECT_EQ(d, 5000000000000u);
  EXPECT_GT(GetRequestTime(), d);
}

TEST(RequestTimeTest, StampsAreUniqueAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  // Sized before the threads start, so each thread appends to its own inner vector and the outer
  // one does not move.
  std::vector<std::vector<uint64_t>> stamps(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&stamps, t] {
      for (int i = 0; i < kPerThread; ++i)
        stamps[t].push_back(GetRequestTime());
    });
  }
  for (std::thread& t : threads)
    t.join();
  std::set<uint64_t> all;
  for (const auto& s : stamps) {
    EXPECT_TRUE(std::is_sorted(s.begin(), s.end()));
    all.insert(s.begin(), s.end());
  }
  EXPECT_EQ(all.size(), size_t{kThreads * kPerThread});
}

}  // namespace
}  // namespace vexa
