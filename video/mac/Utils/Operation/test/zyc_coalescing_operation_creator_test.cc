#include "video/mac/Utils/Operation/zyc_coalescing_operation_creator.h"

#include <stdint.h>

#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testing/simple_test_tick_clock.h"

namespace mavel {
namespace {

struct TickRun {
  int64_t call;
  double seconds;
  bool operator==(const TickRun&) const = default;
};

// Calls `op` once at each of `at_ms` (since creation) and records the runs.
std::vector<TickRun> Drive(mav_base::SimpleTestTickClock* clock,
                           const ZyCCoalescingOperation& op,
                           const std::vector<int64_t>& at_ms) {
  std::vector<TickRun> runs;
  const mav_base::TimeTicks start = clock->NowTicks();
  for (int64_t ms : at_ms) {
    clock->AdvanceTo(start + mav_base::TimeDelta::FromMilliseconds(ms));
    op([&](int64_t call, double seconds) { runs.push_back({call, seconds}); });
  }
  return runs;
}

TEST(ZyCCoalescingOperationTest, IntervalSchedulesOnVirtualTime) {
  struct Case {
    std::vector<double> intervals;
    std::vector<int64_t> at_ms;
    std::vector<TickRun> runs;
  };
  const Case kCases[] = {
      // A single interval: first call, then strictly more than 2 s after
      // each run (2.5 s is exactly 2 s after the first).
      {{2},
       {500, 1000, 2500, 4500, 4600, 7000},
       {{1, 0.5}, {4, 4.0}, {6, 2.5}}},
      // 1, 5, 20 for a frame-driven caller (every 500 ms here).
      {{1, 5, 20},
       {0, 500, 1000, 1500, 2000, 6500, 7000, 27000, 27500, 48000},
       {{1, 0}, {4, 1.5}, {7, 5.5}, {9, 20.5}, {10, 20.5}}},
      // Exactly the interval is not enough.
      {{1}, {0, 1000, 1001}, {{1, 0}, {3, 1.001}}},
  };
  for (const Case& c : kCases) {
    mav_base::SimpleTestTickClock clock;
    auto op =
        ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
            c.intervals, &clock);
    ASSERT_TRUE(op);
    const std::vector<TickRun> runs = Drive(&clock, op, c.at_ms);
    ASSERT_EQ(c.runs.size(), runs.size()) << c.intervals.size();
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(c.runs[i].call, runs[i].call) << i;
      EXPECT_NEAR(c.runs[i].seconds, runs[i].seconds, 1e-9) << i;
    }
  }
  EXPECT_FALSE(
      ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
          {}));
}

TEST(ZyCCoalescingOperationTest, TickCountRunsOnEveryNthCall) {
  struct Case {
    int64_t n;
    int calls;
    std::vector<int64_t> run_calls;
  };
  const Case kCases[] = {
      {30, 61, {1, 31, 61}},
      {1, 3, {1, 2, 3}},
      {0, 3, {1, 2, 3}},
      {-5, 2, {1, 2}},
  };
  for (const Case& c : kCases) {
    mav_base::SimpleTestTickClock clock;
    auto op =
        ZyCCoalescingOperationCreator::createCoalescingOperationWithTickCount(
            c.n, &clock);
    std::vector<int64_t> at_ms;
    for (int i = 0; i < c.calls; ++i)
      at_ms.push_back(100 * (i + 1));
    const std::vector<TickRun> runs = Drive(&clock, op, at_ms);
    std::vector<int64_t> calls;
    for (const TickRun& r : runs)
      calls.push_back(r.call);
    EXPECT_EQ(c.run_calls, calls) << c.n;
  }
  // The seconds are measured from the previous run.
  mav_base::SimpleTestTickClock clock;
  auto op =
      ZyCCoalescingOperationCreator::createCoalescingOperationWithTickCount(
          2, &clock);
  const std::vector<TickRun> runs = Drive(&clock, op, {100, 200, 700});
  ASSERT_EQ(2u, runs.size());
  EXPECT_NEAR(0.1, runs[0].seconds, 1e-9);
  EXPECT_NEAR(0.6, runs[1].seconds, 1e-9);
}

TEST(ZyCCoalescingOperationTest, CopiesShareTheirState) {
  mav_base::SimpleTestTickClock clock;
  auto op =
      ZyCCoalescingOperationCreator::createCoalescingOperationWithTickCount(
          2, &clock);
  auto copy = op;
  int runs = 0;
  auto tick = [&](int64_t, double) { ++runs; };
  op(tick);    // call 1 runs
  copy(tick);  // call 2
  op(tick);    // call 3 runs
  EXPECT_EQ(2, runs);
  op(nullptr);  // no callback: counted, nothing runs
  copy(tick);   // call 5 runs
  EXPECT_EQ(3, runs);
}

// Report stages run the operation from more than one thread: every call
// is counted once.
TEST(ZyCCoalescingOperationCreatorTest, CallsFromTwoThreadsAreEachCounted) {
  ZyCCoalescingOperation op =
      ZyCCoalescingOperationCreator::createCoalescingOperationWithTickCount(1);
  std::mutex lock;
  std::set<int64_t> seen;
  auto run = [&] {
    for (int i = 0; i < 2000; ++i) {
      op([&](int64_t calls, double) {
        std::lock_guard<std::mutex> hold(lock);
        seen.insert(calls);
      });
    }
  };
  std::thread other(run);
  run();
  other.join();
  EXPECT_EQ(seen.size(), 4000u);
  EXPECT_EQ(*seen.rbegin(), 4000);
}

}  // namespace
}  // namespace mavel
