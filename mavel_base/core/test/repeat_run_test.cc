/*
 * Checks a helper that runs a step on a dispatch queue again and again, one interval apart, until
 * the step returns false or the queue is gone. Most tests use a hand-driven queue, where RunNext
 * executes the front task and no time passes. The last one uses a real queue and thread and checks
 * elapsed time.
 */
#include "mavel_base/core/repeat_run.h"

#include <atomic>
#include <memory>

#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/test/dispatch_queue_test_util.h"

namespace core {
namespace {

using mav_base::TimeDelta;
using mavel::test::ManualDispatchQueue;

constexpr TimeDelta kInterval = TimeDelta::FromMilliseconds(250);

TEST(RepeatRunTest, StepRunsEveryIntervalWhileItReturnsTrue) {
  struct Case {
    int true_results;
    int expected_runs;
  };
  const Case kCases[] = {{0, 1}, {1, 2}, {4, 5}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.true_results);
    auto queue = std::make_shared<ManualDispatchQueue>();
    int runs = 0;
    // The run that returns false counts too: with true_results 1 the step returns true at run 1
    // and false at run 2, so it runs twice.
    RepeatRun(
        queue, FROM_HERE, [&] { return ++runs <= c.true_results; }, kInterval);
    // Nothing runs at the call: the first step waits one interval.
    EXPECT_EQ(0, runs);
    // The loop ends by itself only because a false result leaves nothing posted.
    while (queue->size() > 0) {
      EXPECT_EQ(kInterval, queue->front().delay);
      EXPECT_TRUE(queue->front().delayed);
      queue->RunNext();
    }
    EXPECT_EQ(c.expected_runs, runs);
  }
}

// The queue is kept alive until the first step; afterwards it is held
// weakly, and the repetition ends when it goes.
TEST(RepeatRunTest, KeepsTheQueueOnlyUntilTheFirstStep) {
  bool destroyed = false;
  auto queue = std::make_shared<ManualDispatchQueue>(&destroyed);
  // Usable after the move only as long as the pending task owns the queue.
  ManualDispatchQueue* raw = queue.get();
  int runs = 0;
  // The step would go on for 99 results, so the end after one run comes from the queue's death.
  RepeatRun(
      std::move(queue), FROM_HERE, [&] { return ++runs < 100; }, kInterval);
  EXPECT_FALSE(destroyed);
  // The queue is destroyed by the end of this call, so raw must not be used after it.
  raw->RunNext();
  EXPECT_EQ(1, runs);
  EXPECT_TRUE(destroyed);
}

TEST(RepeatRunTest, NothingWithoutQueueOrStep) {
  RepeatRun(
      nullptr, FROM_HERE, [] { return true; }, kInterval);
  auto queue = std::make_shared<ManualDispatchQueue>();
  RepeatRun(queue, FROM_HERE, std::function<bool()>(), kInterval);
  EXPECT_EQ(0u, queue->size());
}

TEST(RepeatRunTest, RunsOnARealQueueAfterTheInterval) {
  auto queue = std::make_shared<mavel::DefaultDispatchQueue>(
      "q_repeat", mav_base::Thread::Options());
  const TimeDelta interval = TimeDelta::FromMilliseconds(20);
  std::atomic<int> runs{0};
  mav_base::WaitableEvent done;
  const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  std::atomic<int64_t> last_run_ms{0};
  RepeatRun(
      queue, FROM_HERE,
      [&] {
        // Stored before the count goes up, so the last value belongs to the third run.
        last_run_ms = (mav_base::TimeTicks::Now() - start).InMilliseconds();
        if (++runs < 3)
          return true;
        done.Signal();
        return false;
      },
      interval);
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(10)));
  // The event is signalled from inside the step, which still has to return; the flush waits for
  // it.
  mavel::test::FlushQueue(queue.get());
  EXPECT_EQ(3, runs.load());
  // The first run also waits an interval, so three runs take at least 60 ms. There is no upper
  // bound, since thread scheduling may add delay.
  EXPECT_GE(last_run_ms.load(), 3 * interval.InMilliseconds());
}

}  // namespace
}  // namespace core
