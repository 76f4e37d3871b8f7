#include "base/task/thread_pool/delayed_task_manager.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/service_thread.h"
#include "base/threading/platform_thread.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace internal {
namespace {

constexpr TimeDelta kMs = TimeDelta::FromMilliseconds(1);

// Drives the manager's wake-ups on a test runner as a real runner would:
// a wake-up runs only once the test clock reaches the time it was posted
// for, earliest first.
class DelayedTaskManagerTest : public testing::Test {
 protected:
  struct WakeUp {
    TimeTicks due;
    TimeDelta delay;
    OnceClosure closure;
  };

  DelayedTaskManagerTest()
      : runner_(MakeRefCounted<TestSimpleTaskRunner>()), manager_(&clock_) {}

  // Moves what the manager has just posted into `wake_ups_`, due from
  // now; called right after every call that may post.
  void CollectWakeUps() {
    for (PendingTask& posted : runner_->TakePendingTasks()) {
      const TimeDelta delay = posted.delayed_run_time - TimeTicks();
      recent_delays_.push_back(delay);
      wake_ups_.push_back(
          {clock_.NowTicks() + delay, delay, std::move(posted.task)});
    }
  }

  // The delays of the wake-ups posted since the last call.
  std::vector<TimeDelta> TakeRecentDelays() {
    return std::exchange(recent_delays_, {});
  }

  void StartManager() {
    manager_.Start(runner_);
    CollectWakeUps();
  }

  // Runs the wake-ups that are due, earliest first.
  void RunDueWakeUps() {
    CollectWakeUps();
    while (true) {
      auto it = std::min_element(
          wake_ups_.begin(), wake_ups_.end(),
          [](const WakeUp& a, const WakeUp& b) { return a.due < b.due; });
      if (it == wake_ups_.end() || it->due > clock_.NowTicks())
        return;
      OnceClosure closure = std::move(it->closure);
      wake_ups_.erase(it);
      std::move(closure).Run();
      CollectWakeUps();
    }
  }

  Task MakeTask(TimeDelta delay, int id) {
    Task task(FROM_HERE, DoNothing(), TimeDelta());
    task.delayed_run_time = clock_.NowTicks() + delay;
    task.sequence_num = next_sequence_num_++;
    ids_[task.sequence_num] = id;
    return task;
  }

  void Add(TimeDelta delay, int id) { AddTask(MakeTask(delay, id)); }

  void AddTask(Task task) {
    manager_.AddDelayedTask(
        std::move(task),
        BindOnce(
            [](DelayedTaskManagerTest* test, Task task) {
              test->forwarded_.push_back(test->ids_[task.sequence_num]);
              test->forwarded_at_.push_back(test->clock_.NowTicks());
              EXPECT_TRUE(task.task);
            },
            Unretained(this)),
        nullptr);
    CollectWakeUps();
  }

  SimpleTestTickClock clock_;
  scoped_refptr<TestSimpleTaskRunner> runner_;
  DelayedTaskManager manager_;
  std::deque<WakeUp> wake_ups_;
  std::vector<TimeDelta> recent_delays_;
  int next_sequence_num_ = 1000;
  std::map<int, int> ids_;
  std::vector<int> forwarded_;
  std::vector<TimeTicks> forwarded_at_;
};

TEST_F(DelayedTaskManagerTest, NothingIsForwardedBeforeStart) {
  Add(10 * kMs, 1);
  Add(20 * kMs, 2);
  Add(40 * kMs, 3);
  clock_.Advance(30 * kMs);
  RunDueWakeUps();
  EXPECT_TRUE(forwarded_.empty());
  EXPECT_EQ(3u, manager_.NumPendingTasksForTesting());

  // Every ripe task goes at the first wake-up, which is due at once.
  StartManager();
  EXPECT_EQ((std::vector<TimeDelta>{TimeDelta()}), TakeRecentDelays());
  RunDueWakeUps();
  EXPECT_EQ((std::vector<int>{1, 2}), forwarded_);
  clock_.Advance(10 * kMs);
  RunDueWakeUps();
  EXPECT_EQ((std::vector<int>{1, 2, 3}), forwarded_);
  EXPECT_EQ(0u, manager_.NumPendingTasksForTesting());
}

TEST_F(DelayedTaskManagerTest, ForwardsByDueTimeThenCreationOrder) {
  StartManager();
  // Created in id order; ids 2 and 3 share their due time.
  Task t1 = MakeTask(30 * kMs, 1);
  Task t2 = MakeTask(10 * kMs, 2);
  Task t3 = MakeTask(10 * kMs, 3);
  Task t4 = MakeTask(20 * kMs, 4);
  AddTask(std::move(t4));
  AddTask(std::move(t3));
  AddTask(std::move(t1));
  AddTask(std::move(t2));
  for (int step = 0; step < 3; ++step) {
    clock_.Advance(10 * kMs);
    RunDueWakeUps();
  }
  EXPECT_EQ((std::vector<int>{2, 3, 4, 1}), forwarded_);
  // Each went at its own due time, not before.
  const TimeTicks start = clock_.NowTicks() - 30 * kMs;
  EXPECT_EQ((std::vector<TimeTicks>{start + 10 * kMs, start + 10 * kMs,
                                    start + 20 * kMs, start + 30 * kMs}),
            forwarded_at_);
}

TEST_F(DelayedTaskManagerTest, PostsAWakeUpOnlyForANewEarliestEntry) {
  StartManager();
  EXPECT_TRUE(TakeRecentDelays().empty());
  struct Step {
    TimeDelta delay;
    std::vector<TimeDelta> expected_wake_up_delays;
  };
  const Step kSteps[] = {
      {20 * kMs, {20 * kMs}},
      // Later than the pending one: nothing new.
      {30 * kMs, {}},
      // Earlier: a wake-up of its own.
      {10 * kMs, {10 * kMs}},
      // Tied with the top: it comes after it, nothing new.
      {10 * kMs, {}},
      // Already due: forwarded at the next wake-up, posted without delay.
      {-5 * kMs, {TimeDelta()}},
  };
  int id = 0;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.delay.InMilliseconds());
    Add(step.delay, ++id);
    EXPECT_EQ(step.expected_wake_up_delays, TakeRecentDelays());
  }
  RunDueWakeUps();
  EXPECT_EQ((std::vector<int>{5}), forwarded_);
  // The extra wake-ups find nothing ripe and post nothing more.
  clock_.Advance(30 * kMs);
  TakeRecentDelays();
  RunDueWakeUps();
  EXPECT_EQ((std::vector<int>{5, 3, 4, 1, 2}), forwarded_);
  EXPECT_TRUE(wake_ups_.empty());
}

TEST_F(DelayedTaskManagerTest, KeepsTheRunnerAliveUntilForwardedAndDropsTasks) {
  class CountingRunner : public TestSimpleTaskRunner {
   public:
    explicit CountingRunner(bool* destroyed) : destroyed_(destroyed) {}

   private:
    ~CountingRunner() override { *destroyed_ = true; }
    bool* const destroyed_;
  };
  bool runner_destroyed = false;
  bool unforwarded_destroyed = false;
  bool forwarded_once = false;
  {
    DelayedTaskManager manager(&clock_);
    manager.Start(runner_);
    manager.AddDelayedTask(
        MakeTask(10 * kMs, 1),
        BindOnce([](bool* forwarded, Task task) { *forwarded = true; },
                 &forwarded_once),
        MakeRefCounted<CountingRunner>(&runner_destroyed));
    struct Flag {
      explicit Flag(bool* flag) : flag_(flag) {}
      ~Flag() { *flag_ = true; }
      bool* const flag_;
    };
    Task later(FROM_HERE,
               BindOnce([](std::unique_ptr<Flag>) {},
                        std::make_unique<Flag>(&unforwarded_destroyed)),
               TimeDelta());
    later.delayed_run_time = clock_.NowTicks() + TimeDelta::FromSeconds(3600);
    manager.AddDelayedTask(std::move(later), BindOnce([](Task) {
                             ADD_FAILURE() << "forwarded too early";
                           }),
                           nullptr);
    EXPECT_FALSE(runner_destroyed);

    clock_.Advance(10 * kMs);
    for (PendingTask& wake_up : runner_->TakePendingTasks())
      std::move(wake_up.task).Run();
    EXPECT_TRUE(forwarded_once);
    EXPECT_TRUE(runner_destroyed);
    EXPECT_FALSE(unforwarded_destroyed);
    runner_->ClearPendingTasks();
  }
  // The manager's end destroys what it still held, unrun.
  EXPECT_TRUE(unforwarded_destroyed);
}

TEST_F(DelayedTaskManagerTest, RealServiceThreadForwardsOnItself) {
  DelayedTaskManager manager;
  ServiceThread service_thread(nullptr, RepeatingClosure());
  ASSERT_TRUE(
      service_thread.StartWithOptions(Thread::Options(MessagePumpType::IO, 0)));
  manager.Start(service_thread.task_runner());

  WaitableEvent forwarded;
  PlatformThreadId forwarded_on = kInvalidThreadId;
  const TimeTicks posted_at = TimeTicks::Now();
  TimeTicks forwarded_at;
  manager.AddDelayedTask(Task(FROM_HERE, DoNothing(), 20 * kMs),
                         BindOnce(
                             [](WaitableEvent* forwarded, PlatformThreadId* on,
                                TimeTicks* at, Task task) {
                               *on = PlatformThread::CurrentId();
                               *at = TimeTicks::Now();
                               forwarded->Signal();
                             },
                             &forwarded, &forwarded_on, &forwarded_at),
                         nullptr);
  ASSERT_TRUE(forwarded.TimedWait(TimeDelta::FromSeconds(10)));
  EXPECT_EQ(service_thread.GetThreadId(), forwarded_on);
  EXPECT_GE(forwarded_at - posted_at, 20 * kMs);
  // The thread goes before the manager it wakes.
  service_thread.Stop();
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
