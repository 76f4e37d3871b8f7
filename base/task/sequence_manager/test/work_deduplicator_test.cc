/*
 * Checks that many requests for work lead to a single wake-up of the thread. Each call on the
 * deduplicator answers whether its caller must wake the thread now, and the tests follow those
 * answers through binding, immediate passes and delayed passes. A wake-up stays outstanding until
 * a pass starts, and requests made in the meantime need no other. Requests made during a pass are
 * held back and answered by its end.
 */
#include "base/task/sequence_manager/work_deduplicator.h"

#include <atomic>
#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace {

using Answer = WorkDeduplicator::ShouldScheduleWork;
constexpr Answer kNow = WorkDeduplicator::kScheduleImmediate;
constexpr Answer kNo = WorkDeduplicator::kNotNeeded;

class WorkDeduplicatorTest : public testing::Test {
 protected:
  // Still unbound when a test begins, although its thread id is bound already; each test makes the
  // binding call itself and checks its answer.
  WorkDeduplicator deduplicator_{AssociatedThreadId::CreateBound()};
};

TEST_F(WorkDeduplicatorTest, RequestBeforeBindingWakesOnceAtBinding) {
  EXPECT_EQ(deduplicator_.OnWorkRequested(), kNo);
  EXPECT_EQ(deduplicator_.OnWorkRequested(), kNo);
  EXPECT_EQ(deduplicator_.BindToCurrentThread(), kNow);
  // The wake-up given out by binding has not been used by a pass yet, so it covers this request
  // too.
  EXPECT_EQ(deduplicator_.OnWorkRequested(), kNo);
}

TEST_F(WorkDeduplicatorTest, OnlyTheFirstRequestOfAnIdleThreadWakesIt) {
  EXPECT_EQ(deduplicator_.BindToCurrentThread(), kNo);
  // A delayed request on an idle thread is let through but leaves no wake-up outstanding, which is
  // why the immediate request after it is still told to wake the thread. Once that one is
  // outstanding, a delayed request is not needed either.
  EXPECT_EQ(deduplicator_.OnDelayedWorkRequested(), kNow);
  EXPECT_EQ(deduplicator_.OnWorkRequested(), kNow);
  EXPECT_EQ(deduplicator_.OnWorkRequested(), kNo);
  EXPECT_EQ(deduplicator_.OnDelayedWorkRequested(), kNo);
}

TEST_F(WorkDeduplicatorTest, RequestsDuringAPassBecomeOneMorePass) {
  struct Case {
    int requests_during_pass;
    WorkDeduplicator::NextTask next;
    Answer pass_end;
  };
  // Either a request during the pass or immediate work found at its end is enough for another
  // pass. Fifty requests give the same single answer as one.
  const Case kCases[] = {
      {0, WorkDeduplicator::kIsDelayed, kNo},
      {1, WorkDeduplicator::kIsDelayed, kNow},
      {50, WorkDeduplicator::kIsDelayed, kNow},
      {0, WorkDeduplicator::kIsImmediate, kNow},
  };
  EXPECT_EQ(deduplicator_.BindToCurrentThread(), kNo);
  for (const Case& c : kCases) {
    deduplicator_.OnWorkStarted();
    for (int i = 0; i < c.requests_during_pass; ++i)
      EXPECT_EQ(deduplicator_.OnWorkRequested(), kNo);
    deduplicator_.WillCheckForMoreWork();
    // A request after the check still counts.
    if (c.requests_during_pass) {
      EXPECT_EQ(deduplicator_.OnWorkRequested(), kNo);
    }
    EXPECT_EQ(deduplicator_.DidCheckForMoreWork(c.next), c.pass_end)
        << c.requests_during_pass;
    // Settle to idle for the next case.
    if (c.pass_end == kNow) {
      // Uses up the wake-up just given with a pass that sees no request and finds nothing
      // immediate.
      deduplicator_.OnWorkStarted();
      EXPECT_EQ(deduplicator_.DidCheckForMoreWork(WorkDeduplicator::kIsDelayed),
                kNo);
    }
    // The same state is expected after every case, so none of them affects the next.
    EXPECT_EQ(deduplicator_.state_for_testing(), 4);
  }
}

TEST_F(WorkDeduplicatorTest, DelayedPassAfterAScheduledOneNeedsNoWakeUp) {
  EXPECT_EQ(deduplicator_.BindToCurrentThread(), kNo);
  deduplicator_.OnWorkStarted();
  EXPECT_EQ(deduplicator_.DidCheckForMoreWork(WorkDeduplicator::kIsImmediate),
            kNow);
  // The older protocol's delayed pass follows the immediate one.
  deduplicator_.OnDelayedWorkStarted();
  // Immediate work was found, but the wake-up from the end of the previous pass is still
  // outstanding and will serve it.
  EXPECT_EQ(deduplicator_.OnDelayedWorkEnded(WorkDeduplicator::kIsImmediate),
            kNo);
  // After an immediate pass that found nothing, the delayed pass decides.
  deduplicator_.OnWorkStarted();
  EXPECT_EQ(deduplicator_.DidCheckForMoreWork(WorkDeduplicator::kIsDelayed),
            kNo);
  deduplicator_.OnDelayedWorkStarted();
  // This time the immediate pass has used up the wake-up and ended without a new one, so the
  // delayed pass has to ask for it.
  EXPECT_EQ(deduplicator_.OnDelayedWorkEnded(WorkDeduplicator::kIsImmediate),
            kNow);
}

TEST_F(WorkDeduplicatorTest, ManyThreadsRequestingAnIdleThreadWakeItOnce) {
  EXPECT_EQ(deduplicator_.BindToCurrentThread(), kNo);
  // Atomic so that the count stays right even if several threads were told to wake. With 8000
  // requests and no pass started, exactly one may be.
  std::atomic<int> wake_ups{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        if (deduplicator_.OnWorkRequested() == kNow)
          ++wake_ups;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(wake_ups.load(), 1);
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
