/*
 * Drives a task queue step by step on one thread, with a simulated clock and a controller that
 * records wake-up requests, so ordering and timing can be checked exactly. Tests post through the
 * runner, then pull work out through the manager one task at a time, looking at the queue's
 * internal sizes between steps. Time moves only when a test advances the clock. Two tests also
 * post from a short-lived second thread, which they join before looking at the queue.
 */
#include "base/task/sequence_manager/task_queue_impl.h"

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/test/recording_thread_controller.h"
#include "base/task/sequence_manager/work_queue.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace {

// Keeps the arguments of each notification in call order, so a test can check both the values and
// how many calls were made.
class RecordingQueueObserver : public TaskQueue::Observer {
 public:
  void OnPostTask(Location from_here, TimeDelta delay) override {
    post_delays.push_back(delay);
  }
  void OnQueueNextWakeUpChanged(TimeTicks next_wake_up) override {
    wake_ups.push_back(next_wake_up);
  }
  std::vector<TimeDelta> post_delays;
  std::vector<TimeTicks> wake_ups;
};

// A manager driven by hand on the test's thread, over a controller that
// records wake-up requests.
class TaskQueueImplTest : public testing::Test {
 protected:
  TaskQueueImplTest() {
    auto controller = std::make_unique<RecordingThreadController>(&clock_);
    // The raw pointer is taken before ownership moves to the manager, because tests read the
    // request counter through it later.
    controller_ = controller.get();
    SequenceManager::Settings settings;
    settings.clock = &clock_;
    manager_ = SequenceManagerImpl::CreateUnboundWithController(
        std::move(controller), settings);
    manager_->BindToCurrentThread();
    queue_ = manager_->CreateTaskQueueImpl(TaskQueue::Spec("test"));
    runner_ = queue_->CreateTaskRunner(0);
  }

  ~TaskQueueImplTest() override {
    // The pointer is null once a test has handed the queue over for unregistering, and the manager
    // must not be given it a second time.
    if (queue_)
      manager_->UnregisterTaskQueueImpl(std::move(queue_));
  }

  // Runs the next task; returns false when there is none.
  bool RunOneTask() {
    PendingTask* task = manager_->SelectNextTask();
    if (!task)
      return false;
    // The closure is moved out and run while the selected entry is still current; DidRunTask()
    // then closes the selection. Each successful SelectNextTask() needs that matching call before
    // the next one.
    std::move(task->task).Run();
    manager_->DidRunTask();
    return true;
  }

  // Declared first so that it is destroyed last: the controller and the manager's settings both
  // hold its address.
  SimpleTestTickClock clock_;
  RecordingThreadController* controller_ = nullptr;
  std::unique_ptr<SequenceManagerImpl> manager_;
  std::unique_ptr<TaskQueueImpl> queue_;
  scoped_refptr<SingleThreadTaskRunner> runner_;
};

TEST_F(TaskQueueImplTest, OnlyTheFirstPostIntoAnEmptyQueueAsksForWork) {
  struct Step {
    bool run_everything_first;
    int posts;
    // A running total since the start of the test, not a count for this step: the four steps
    // expect 1, 1, 2 and 2.
    int expected_wake_ups;
  };
  const Step kSteps[] = {
      {false, 1, 1},
      {false, 5, 1},  // The first task still waits: no new request.
      {true, 1, 2},   // Emptied: the next post asks again.
      {false, 3, 2},
  };
  for (const Step& step : kSteps) {
    if (step.run_everything_first) {
      // Before the third step six tasks are waiting (1 + 5). Draining them all is what makes the
      // next post raise the total from 1 to 2.
      while (RunOneTask()) {
      }
    }
    for (int i = 0; i < step.posts; ++i)
      runner_->PostTask(FROM_HERE, DoNothing());
    EXPECT_EQ(controller_->schedule_work_count.load(), step.expected_wake_ups);
  }
}

TEST_F(TaskQueueImplTest, EmptiedWorkQueueRefillsWithoutTheReloadFlag) {
  std::vector<int> order;
  auto append = [&order](int id) { order.push_back(id); };
  runner_->PostTask(FROM_HERE, BindOnce(append, 1));
  runner_->PostTask(FROM_HERE, BindOnce(append, 2));
  // Running task 1 brings both posted tasks into the work queue, which leaves task 2 there alone.
  EXPECT_TRUE(RunOneTask());
  // The work queue still holds task 2, so this one waits in the incoming
  // queue and raises no flag.
  runner_->PostTask(FROM_HERE, BindOnce(append, 3));
  EXPECT_EQ(queue_->immediate_work_queue()->Size(), 1u);
  PendingTask* task = manager_->SelectNextTask();
  ASSERT_NE(task, nullptr);
  // Taking task 2 pulled task 3 in at once.
  EXPECT_EQ(queue_->immediate_work_queue()->Size(), 1u);
  std::move(task->task).Run();
  manager_->DidRunTask();
  EXPECT_TRUE(RunOneTask());
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(TaskQueueImplTest, CrossThreadDelayedTaskArrivesThroughItsTransfer) {
  struct Case {
    int delay_ms;
    int advance_before_transfer_ms;
    // True when the delay has already run out by the time the transfer task runs, so the task
    // skips the delayed incoming queue.
    bool moved_at_once;
  };
  const Case kCases[] = {
      {10, 0, false},
      {10, 25, true},
  };
  for (const Case& c : kCases) {
    bool ran = false;
    std::thread poster([&] {
      runner_->PostDelayedTask(FROM_HERE, BindOnce([&ran] { ran = true; }),
                               TimeDelta::FromMilliseconds(c.delay_ms));
    });
    // Joining first means the post is complete before the queue is inspected, and that the clock
    // is not advanced while the other thread may read it.
    poster.join();
    // Only the transfer task waits so far.
    EXPECT_EQ(queue_->delayed_incoming_queue_size_for_testing(), 0u);
    EXPECT_EQ(queue_->GetNumberOfPendingTasks(), 1u);

    clock_.Advance(TimeDelta::FromMilliseconds(c.advance_before_transfer_ms));
    // With a 10 ms delay and a 25 ms advance, the task was due 15 ms ago. The check below expects
    // its run time to be the moment of transfer, not the original due time.
    const TimeTicks transfer_time = clock_.NowTicks();
    EXPECT_TRUE(RunOneTask());
    if (c.moved_at_once) {
      EXPECT_EQ(queue_->delayed_incoming_queue_size_for_testing(), 0u);
      ASSERT_EQ(queue_->delayed_work_queue()->Size(), 1u);
      EXPECT_EQ(queue_->delayed_work_queue()->GetFrontTask()->delayed_run_time,
                transfer_time);
    } else {
      EXPECT_EQ(queue_->delayed_incoming_queue_size_for_testing(), 1u);
      clock_.Advance(TimeDelta::FromMilliseconds(c.delay_ms));
    }
    // The delayed task must run within this iteration, since its callback writes to the loop's
    // local flag.
    EXPECT_TRUE(RunOneTask());
    EXPECT_TRUE(ran);
  }
}

TEST_F(TaskQueueImplTest, DelayedTasksOfOneRunTimeLeaveInSequenceOrder) {
  std::vector<int> order;
  auto append = [&order](int id) { order.push_back(id); };
  // The clock stands still between these posts, so all four tasks share one run time and only
  // their posting order can separate them.
  for (int i = 0; i < 4; ++i) {
    runner_->PostDelayedTask(FROM_HERE, BindOnce(append, i),
                             TimeDelta::FromMilliseconds(5));
  }
  clock_.Advance(TimeDelta::FromMilliseconds(5));
  LazyNow lazy_now(&clock_);
  // Moving the ready tasks by hand lets the test see all four in the work queue before the first
  // one runs.
  queue_->MoveReadyDelayedTasksToWorkQueue(&lazy_now);
  ASSERT_EQ(queue_->delayed_work_queue()->Size(), 4u);
  while (RunOneTask()) {
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(TaskQueueImplTest, ObserverHearsPostsAndWakeUpChanges) {
  RecordingQueueObserver observer;
  queue_->SetObserver(&observer);
  runner_->PostDelayedTask(FROM_HERE, DoNothing(),
                           TimeDelta::FromMilliseconds(30));
  runner_->PostTask(FROM_HERE, DoNothing());
  // An immediate post is reported too, with a zero delay.
  EXPECT_EQ(
      observer.post_delays,
      (std::vector<TimeDelta>{TimeDelta::FromMilliseconds(30), TimeDelta()}));
  const TimeTicks due = clock_.NowTicks() + TimeDelta::FromMilliseconds(30);
  // Only the delayed post has reported a wake-up so far; the immediate one does so when its work
  // is reloaded.
  ASSERT_EQ(observer.wake_ups.size(), 1u);
  EXPECT_EQ(observer.wake_ups[0], due);
  // The reload of immediate work reads as a null wake-up.
  EXPECT_TRUE(RunOneTask());
  ASSERT_EQ(observer.wake_ups.size(), 2u);
  EXPECT_TRUE(observer.wake_ups[1].is_null());
  // The observer is a local variable and the queue outlives the test body, so it is detached here.
  queue_->SetObserver(nullptr);
}

TEST_F(TaskQueueImplTest, FencesHoldBackLaterTasks) {
  std::vector<int> order;
  auto append = [&order](int id) { order.push_back(id); };
  runner_->PostTask(FROM_HERE, BindOnce(append, 1));
  // Task 1 was posted before the fence and may run; task 2 comes after it and has to wait.
  queue_->InsertFence(TaskQueue::InsertFencePosition::kNow);
  runner_->PostTask(FROM_HERE, BindOnce(append, 2));
  while (RunOneTask()) {
  }
  EXPECT_EQ(order, (std::vector<int>{1}));
  EXPECT_TRUE(queue_->BlockedByFence());

  // A new fence placed now lets the task in between through.
  const int wake_ups_before = controller_->schedule_work_count.load();
  queue_->InsertFence(TaskQueue::InsertFencePosition::kNow);
  EXPECT_EQ(controller_->schedule_work_count.load(), wake_ups_before + 1);
  runner_->PostTask(FROM_HERE, BindOnce(append, 3));
  while (RunOneTask()) {
  }
  EXPECT_EQ(order, (std::vector<int>{1, 2}));

  // This fence lies before every task, so task 3, still waiting from above, stays blocked.
  queue_->InsertFence(TaskQueue::InsertFencePosition::kBeginningOfTime);
  EXPECT_FALSE(RunOneTask());
}

TEST_F(TaskQueueImplTest, QueueWithoutAManagerNeverAcceptsPosts) {
  // With no manager, the runner still treats the thread that built the queue as its own, yet
  // refuses posts.
  TaskQueueImpl orphan(nullptr, nullptr, TaskQueue::Spec("orphan"));
  scoped_refptr<SingleThreadTaskRunner> runner = orphan.CreateTaskRunner(0);
  EXPECT_TRUE(runner->RunsTasksInCurrentSequence());
  EXPECT_FALSE(runner->PostTask(FROM_HERE, DoNothing()));
  EXPECT_TRUE(orphan.IsEmpty());
  // Starts as true so that the expected false can only have come from the other thread.
  bool other_thread_answer = true;
  std::thread other(
      [&] { other_thread_answer = runner->RunsTasksInCurrentSequence(); });
  other.join();
  EXPECT_FALSE(other_thread_answer);
}

TEST_F(TaskQueueImplTest, UnregisteringDestroysEveryKindOfPendingTask) {
  int destroyed = 0;
  // Counts one destruction per task however often the callback is moved: a move clears the
  // source's pointer, so only the final holder adds to the counter. Declaring the move constructor
  // also rules out copies.
  struct Counted {
    explicit Counted(int* counter) : counter(counter) {}
    Counted(Counted&& other) : counter(other.counter) {
      other.counter = nullptr;
    }
    ~Counted() {
      if (counter)
        ++*counter;
    }
    int* counter;
  };
  auto task = [&destroyed] {
    return BindOnce([](Counted) {}, Counted(&destroyed));
  };
  runner_->PostTask(FROM_HERE, task());
  runner_->PostDelayedTask(FROM_HERE, task(), TimeDelta::FromSeconds(1));
  // Posted from another thread, this delayed task is still wrapped in its transfer task when the
  // queue goes away. The three pending tasks are thus one immediate, one delayed and one in
  // transfer.
  std::thread([&] {
    runner_->PostDelayedTask(FROM_HERE, task(), TimeDelta::FromSeconds(1));
  }).join();
  EXPECT_EQ(queue_->GetNumberOfPendingTasks(), 3u);
  manager_->UnregisterTaskQueueImpl(std::move(queue_));
  EXPECT_EQ(destroyed, 3);
  EXPECT_FALSE(runner_->PostTask(FROM_HERE, task()));
  // A refused post destroys its callback as well, taking the count from 3 to 4.
  EXPECT_EQ(destroyed, 4);
}

using TaskQueueImplDeathTest = TaskQueueImplTest;

// The alias reuses the fixture under a name ending in DeathTest, which GoogleTest runs ahead of
// other suites. A zero delay takes the immediate path and 5 ms the delayed one.
TEST_F(TaskQueueImplDeathTest, PostingANullCallbackIsFatalOnBothPaths) {
  struct Case {
    TimeDelta delay;
    // Only labels a failure message; it is not matched against the death output.
    const char* function;
  };
  const Case kCases[] = {
      {TimeDelta(), "PostImmediateTaskImpl"},
      {TimeDelta::FromMilliseconds(5), "PostDelayedTaskImpl"},
  };
  for (const Case& c : kCases) {
    // The statement dies in a child process, so the loop carries on to the next case in the
    // parent.
    EXPECT_DEATH(runner_->PostDelayedTask(FROM_HERE, OnceClosure(), c.delay),
                 "Check failed: task.callback")
        << c.function;
  }
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
