/*
 * Checks how a time domain keeps one wake-up per queue and what it tells the thread controller
 * about the earliest of them. A real sequence manager is built around a recording controller and a
 * clock set by hand, and the tests act on the manager's real-time domain. Setting or removing a
 * wake-up may change the earliest one, and that change shows up in the controller's recorded times
 * or in its count of immediate requests. Times are computed from the clock's current value, so a
 * wake-up has to be set before the clock is advanced past it.
 */
#include "base/task/sequence_manager/time_domain.h"

#include <memory>
#include <vector>

#include "base/task/sequence_manager/real_time_domain.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/test/recording_thread_controller.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace {

class TimeDomainTest : public testing::Test {
 protected:
  TimeDomainTest() {
    auto controller = std::make_unique<RecordingThreadController>(&clock_);
    // The manager takes ownership of the controller below; this pointer remains for reading its
    // records.
    controller_ = controller.get();
    SequenceManager::Settings settings;
    settings.clock = &clock_;
    manager_ = SequenceManagerImpl::CreateUnboundWithController(
        std::move(controller), settings);
    manager_->BindToCurrentThread();
    for (int i = 0; i < 2; ++i) {
      queues_.push_back(
          manager_->CreateTaskQueueImpl(TaskQueue::Spec("queue")));
    }
  }

  // Queues are handed back through the manager while it is still alive, rather than simply
  // destroyed with the vector.
  ~TimeDomainTest() override {
    for (auto& queue : queues_)
      manager_->UnregisterTaskQueueImpl(std::move(queue));
  }

  TimeDomain* domain() { return manager_->GetRealTimeDomain(); }

  // An empty wake_up removes the queue's entry. The LazyNow is new for each call, so it cannot
  // carry a time from before an advance of the clock.
  void SetWakeUp(TaskQueueImpl* queue,
                 Optional<DelayedWakeUp> wake_up,
                 WakeUpResolution resolution = WakeUpResolution::kLow) {
    LazyNow lazy_now(&clock_);
    domain()->SetNextWakeUpForQueue(queue, wake_up, resolution, &lazy_now);
  }

  TimeTicks In(int ms) {
    return clock_.NowTicks() + TimeDelta::FromMilliseconds(ms);
  }

  SimpleTestTickClock clock_;
  RecordingThreadController* controller_ = nullptr;
  std::unique_ptr<SequenceManagerImpl> manager_;
  std::vector<std::unique_ptr<TaskQueueImpl>> queues_;
};

TEST_F(TimeDomainTest, TopChangesAreReportedAndOthersAreNot) {
  TaskQueueImpl* a = queues_[0].get();
  TaskQueueImpl* b = queues_[1].get();
  // Each step lists everything reported since the start, so both a missing and a surplus report
  // fail at the step that caused them.
  struct Step {
    TaskQueueImpl* queue;
    int ms;                        // -1: remove the queue's wake-up.
    std::vector<int> reported_ms;  // -1: the maximum time.
  };
  // Queue a moves from 20 to 15 while b leads with 10, which is not reported. When b is removed,
  // the time that comes up is a's newer 15, not its first 20.
  const Step kSteps[] = {
      {a, 20, {20}},
      {b, 30, {20}},      // Behind the top: nothing to tell.
      {b, 25, {20}},      // Still behind.
      {b, 10, {20, 10}},  // New top.
      {a, 15, {20, 10}},  // Top unchanged.
      {b, -1, {20, 10, 15}},
      {a, -1, {20, 10, 15, -1}},  // The last one goes: no delayed work.
  };
  for (const Step& step : kSteps) {
    if (step.ms < 0)
      SetWakeUp(step.queue, nullopt);
    else
      SetWakeUp(step.queue, DelayedWakeUp{In(step.ms), 1});
    std::vector<TimeTicks> expected;
    for (int ms : step.reported_ms)
      expected.push_back(ms < 0 ? TimeTicks::Max() : In(ms));
    EXPECT_EQ(controller_->delayed_do_work_times, expected);
  }
  // None of the wake-ups was due when set, so immediate work was never requested.
  EXPECT_EQ(controller_->schedule_work_count.load(), 0);
}

TEST_F(TimeDomainTest, WakeUpThatIsDueAtOnceRequestsImmediateWork) {
  // A wake-up equal to the current time already counts as due. It leads to a request for immediate
  // work in place of a delayed time.
  SetWakeUp(queues_[0].get(), DelayedWakeUp{clock_.NowTicks(), 1});
  EXPECT_EQ(controller_->schedule_work_count.load(), 1);
  EXPECT_TRUE(controller_->delayed_do_work_times.empty());
}

TEST_F(TimeDomainTest, EqualTimesAreOrderedBySequenceNumber) {
  SetWakeUp(queues_[0].get(), DelayedWakeUp{In(10), 7});
  SetWakeUp(queues_[1].get(), DelayedWakeUp{In(10), 3});
  EXPECT_EQ(domain()->NextScheduledRunTime().value(), In(10));
  // Unregistering the top shows the other, with the same time.
  domain()->UnregisterQueue(queues_[1].get());
  EXPECT_EQ(domain()->NumberOfScheduledWakeUps(), 1u);
  // A queue's handle points to its entry in the heap. It turns invalid when the entry is taken
  // out, while that of the remaining queue must survive the removal.
  EXPECT_FALSE(queues_[1]->heap_handle().IsValid());
  EXPECT_TRUE(queues_[0]->heap_handle().IsValid());
}

TEST_F(TimeDomainTest, HighResolutionCountFollowsEntries) {
  struct Step {
    int queue;
    bool remove;
    WakeUpResolution resolution;
    bool expect_high_res;
  };
  // High-resolution entries after each step: 1, 2, 1, 0, 1. Replacing queue 0's entry with a low
  // one must give its count back, or the fourth step would still report high resolution after
  // queue 1 has gone.
  const Step kSteps[] = {
      {0, false, WakeUpResolution::kHigh, true},
      {1, false, WakeUpResolution::kHigh, true},
      {0, false, WakeUpResolution::kLow, true},  // Replaced in place.
      {1, true, WakeUpResolution::kLow, false},
      {0, false, WakeUpResolution::kHigh, true},
  };
  for (const Step& step : kSteps) {
    if (step.remove) {
      domain()->UnregisterQueue(queues_[step.queue].get());
    } else {
      SetWakeUp(queues_[step.queue].get(), DelayedWakeUp{In(5), step.queue},
                step.resolution);
    }
    EXPECT_EQ(domain()->HasPendingHighResolutionTasks(), step.expect_high_res);
  }
  // Unregistering a queue has to release its high-resolution count as well as its entry.
  domain()->UnregisterQueue(queues_[0].get());
  EXPECT_FALSE(domain()->HasPendingHighResolutionTasks());
}

TEST_F(TimeDomainTest, RealTimeDomainDelayTillNextTask) {
  struct Case {
    int wake_up_ms;  // -1: none.
    int advance_ms;
    int expected_ms;  // -1: none.
  };
  // A wake-up at 30 ms leaves 20 after 10 ms. After 45 ms it is 15 ms overdue, and the delay is
  // zero, not negative.
  const Case kCases[] = {
      {-1, 0, -1}, {30, 0, 30}, {30, 10, 20}, {30, 30, 0}, {30, 45, 0},
  };
  for (const Case& c : kCases) {
    const TimeTicks start = clock_.NowTicks();
    if (c.wake_up_ms >= 0)
      SetWakeUp(queues_[0].get(), DelayedWakeUp{In(c.wake_up_ms), 1});
    // Comes after the wake-up is set, since In() counts from the clock at that moment. The clock
    // is not put back between cases, so each one starts where the last ended.
    clock_.Advance(TimeDelta::FromMilliseconds(c.advance_ms));
    LazyNow lazy_now(&clock_);
    const Optional<TimeDelta> delay = domain()->DelayTillNextTask(&lazy_now);
    if (c.expected_ms < 0) {
      EXPECT_FALSE(delay.has_value());
    } else {
      // Stops the test before an empty Optional is dereferenced.
      ASSERT_TRUE(delay.has_value());
      EXPECT_EQ(*delay, TimeDelta::FromMilliseconds(c.expected_ms));
    }
    // Leaves no wake-up behind for the next case.
    SetWakeUp(queues_[0].get(), nullopt);
    EXPECT_GE(clock_.NowTicks(), start);
  }
  EXPECT_STREQ(domain()->GetName(), "RealTimeDomain");
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
