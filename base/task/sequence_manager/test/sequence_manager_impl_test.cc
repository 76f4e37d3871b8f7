/*
 * Drives a whole manager through its public calls: posting, nesting, cancelling, shutting queues
 * down, observing, native work and reclaiming memory. Most tests run on the test's own thread with
 * a simulated clock, either through a run loop or one selection at a time. The last group runs a
 * manager on a separate thread and posts to it from others, using events to wait for the results.
 * What a task captures by reference must therefore live until that task has run or been destroyed.
 */
#include "base/task/sequence_manager/sequence_manager_impl.h"

#include <stddef.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/memory/weak_ptr.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/test_message_pump.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace sequence_manager_impl_test {
namespace {

// A manager bound on the test's thread to a pump that moves the test clock
// to each delayed task instead of sleeping.
class SequenceManagerTest : public testing::Test {
 protected:
  // The manager takes over the pump, so its raw pointer is saved before the move. It is good until
  // TearDown resets the manager.
  void SetUp() override {
    auto pump = std::make_unique<TestMessagePump>(&clock_);
    pump_ = pump.get();
    manager_ = SequenceManagerImpl::CreateUnbound(
        SequenceManager::Settings::Builder().SetTickClock(&clock_).Build());
    manager_->BindToMessagePump(std::move(pump));
    queue_ = manager_->CreateTaskQueue(TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->task_runner());
  }

  // The queue handle is given up while the manager still exists, since dropping it starts a
  // shutdown of the queue.
  void TearDown() override {
    queue_ = nullptr;
    manager_.reset();
  }

  // Runs until no task is left, delayed ones included.
  void RunUntilIdle() {
    // The quit request is made before running, and the loop heeds it only when idle. As the pump
    // jumps to the next delayed task, idle comes after the last of them.
    RunLoop run_loop;
    run_loop.QuitWhenIdle();
    run_loop.Run();
  }

  const scoped_refptr<SingleThreadTaskRunner>& runner() const {
    return queue_->task_runner();
  }

  // Declared first, so it is destroyed last: both the manager and the pump hold its address.
  SimpleTestTickClock clock_;
  TestMessagePump* pump_ = nullptr;
  std::unique_ptr<SequenceManagerImpl> manager_;
  scoped_refptr<TaskQueue> queue_;
};

void AppendTo(std::vector<int>* order, int id) {
  order->push_back(id);
}

TEST_F(SequenceManagerTest, ImmediateTasksRunInPostingOrder) {
  std::vector<int> order;
  for (int i = 0; i < 10; ++i)
    EXPECT_TRUE(runner()->PostTask(FROM_HERE, BindOnce(&AppendTo, &order, i)));
  RunUntilIdle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST_F(SequenceManagerTest, DelayedTasksRunInTimeThenPostOrder) {
  struct Case {
    int id;
    int delay_ms;
  };
  // Ties at 10 and 20 ms keep the order in which they were posted; the
  // immediate task goes first.
  const Case kCases[] = {{0, 30}, {1, 10}, {2, 20}, {3, 10},
                         {4, 0},  {5, 20}, {6, 10}, {7, 5}};
  // The clock stands still while tasks are posted, so all eight delays count from this one moment.
  const TimeTicks start = clock_.NowTicks();
  std::vector<int> order;
  std::vector<TimeTicks> run_times(8);
  for (const Case& c : kCases) {
    runner()->PostDelayedTask(
        FROM_HERE,
        BindOnce(
            [](std::vector<int>* order, std::vector<TimeTicks>* run_times,
               SimpleTestTickClock* clock, int id) {
              order->push_back(id);
              (*run_times)[id] = clock->NowTicks();
            },
            &order, &run_times, &clock_, c.id),
        TimeDelta::FromMilliseconds(c.delay_ms));
  }
  RunUntilIdle();
  // By delay: 4 at 0 ms, 7 at 5, then 1, 3 and 6 at 10, 2 and 5 at 20, and 0 at 30.
  EXPECT_EQ(order, (std::vector<int>{4, 7, 1, 3, 6, 2, 5, 0}));
  for (const Case& c : kCases) {
    // Exact equality can be asked for because the clock jumps straight to each due time.
    EXPECT_EQ(run_times[c.id] - start, TimeDelta::FromMilliseconds(c.delay_ms))
        << "task " << c.id;
  }
}

TEST_F(SequenceManagerTest, CrossThreadDelayedTasksRunByDueTime) {
  constexpr int kThreads = 4;
  constexpr int kTasksPerThread = 25;
  struct Ran {
    int thread;
    int index;
    TimeTicks due;
    TimeTicks ran_at;
  };
  std::vector<Ran> ran;
  // Nothing moves the clock until the loop runs, so `start + delay` is the due time whichever
  // thread posts and however late.
  const TimeTicks start = clock_.NowTicks();
  // The added 1 keeps each delay above zero, so no task takes the immediate path. Thread 0 at
  // index 0 and thread 1 at index 21 both get 1 ms, as 21 * 7 + 3 is 150.
  auto delay_of = [](int thread, int index) {
    // Spread over 0..49 ms with collisions between threads.
    return TimeDelta::FromMilliseconds(((index * 7 + thread * 3) % 50) + 1);
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it while the thread runs; the rest is shared by
    // reference and outlives the join below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kTasksPerThread; ++i) {
        const TimeDelta delay = delay_of(t, i);
        runner()->PostDelayedTask(
            FROM_HERE,
            BindOnce(
                [](std::vector<Ran>* ran, SimpleTestTickClock* clock, int t,
                   int i, TimeTicks due) {
                  // Tasks run on the test's thread, one after another, so the vector needs no
                  // lock.
                  ran->push_back({t, i, due, clock->NowTicks()});
                },
                &ran, &clock_, t, i, start + delay),
            delay);
      }
    });
  }
  // With the posters gone, all 100 tasks are queued before the first can run, and the due order
  // can be checked over the whole list.
  for (std::thread& thread : threads)
    thread.join();

  RunUntilIdle();
  ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kTasksPerThread));
  for (size_t i = 0; i < ran.size(); ++i) {
    EXPECT_EQ(ran[i].ran_at, ran[i].due);
    if (i == 0)
      continue;
    EXPECT_LE(ran[i - 1].due, ran[i].due) << "at " << i;
    // A thread's own tasks of one due time keep their posting order.
    if (ran[i - 1].due == ran[i].due && ran[i - 1].thread == ran[i].thread) {
      EXPECT_LT(ran[i - 1].index, ran[i].index);
    }
  }
}

TEST_F(SequenceManagerTest, NonNestableTasksWaitForTheNestedLoopInOrder) {
  struct Case {
    const char* name;
    bool delayed;
  };
  const Case kCases[] = {{"immediate", false}, {"delayed", true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> order;
    auto log = [&order](const char* what) { order.push_back(what); };
    // Zero sends the posts below to the immediate queue, 1 ms to the delayed one; the same order
    // is expected of both.
    const TimeDelta delay =
        c.delayed ? TimeDelta::FromMilliseconds(1) : TimeDelta();

    runner()->PostTask(
        FROM_HERE, BindOnce([&] {
          log("outer begins");
          // Posted from inside, so that they are due while the
          // nested loop runs.
          runner()->PostNonNestableDelayedTask(
              FROM_HERE, BindOnce(log, "non-nestable 1"), delay);
          runner()->PostDelayedTask(FROM_HERE, BindOnce(log, "nestable 1"),
                                    delay);
          runner()->PostNonNestableDelayedTask(
              FROM_HERE, BindOnce(log, "non-nestable 2"), delay);
          runner()->PostDelayedTask(
              FROM_HERE, BindOnce([&] {
                // Both non-nestable tasks wait by now.
                EXPECT_EQ(manager_->deferred_task_count_for_testing(), 2u);
                log("nestable 2");
              }),
              delay);
          // Without this type the nested loop would hold back the nestable tasks too, as an outer
          // task is still on the stack.
          RunLoop nested(RunLoop::Type::kNestableTasksAllowed);
          nested.QuitWhenIdle();
          // This loop passes over both non-nestable tasks, runs both nestable ones and then quits.
          // The deferred pair has to wait until the outer task itself has ended.
          nested.Run();
          log("outer ends");
        }));
    RunUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{
                         "outer begins", "nestable 1", "nestable 2",
                         "outer ends", "non-nestable 1", "non-nestable 2"}));
    EXPECT_EQ(manager_->deferred_task_count_for_testing(), 0u);
  }
}

TEST_F(SequenceManagerTest, DeferredTaskOfAQueueShutDownInTheNestedLoopDies) {
  // A second queue is used so that it can be shut down alone, with the default queue still running
  // the outer task.
  scoped_refptr<TaskQueue> other =
      manager_->CreateTaskQueue(TaskQueue::Spec("other"));
  bool non_nestable_ran = false;
  bool nestable_ran = false;
  runner()->PostTask(FROM_HERE, BindOnce([&] {
                       other->task_runner()->PostNonNestableTask(
                           FROM_HERE,
                           BindOnce([&] { non_nestable_ran = true; }));
                       other->task_runner()->PostTask(
                           FROM_HERE, BindOnce([&] { nestable_ran = true; }));
                       RunLoop nested(RunLoop::Type::kNestableTasksAllowed);
                       nested.QuitWhenIdle();
                       // Runs the nestable task and sets the other aside. That one has by now left
                       // its queue's ordinary order, so the shutdown must find it among the
                       // deferred tasks.
                       nested.Run();
                       // The deferred task is still waiting for the loop's
                       // end; its queue goes first.
                       other->ShutdownTaskQueue();
                     }));
  RunUntilIdle();
  EXPECT_TRUE(nestable_ran);
  EXPECT_FALSE(non_nestable_ran);
  // The handle and its runner are still held here, but the queue behind them refuses posts.
  EXPECT_FALSE(other->task_runner()->PostTask(FROM_HERE, DoNothing()));
}

TEST_F(SequenceManagerTest, DeeplyNestedLoopsKeepOuterTasksIntact) {
  // Deeper than the execution stack's initial room.
  constexpr int kDepth = 14;
  int deepest = 0;
  std::vector<int> finished;
  RepeatingCallback<void(int)> nest;
  // The closure refers to `nest` itself, so it must be called only while that variable lives. Each
  // call posts a copy one level deeper and runs it in a nested loop before returning.
  nest = BindRepeating([&](int depth) {
    deepest = std::max(deepest, depth);
    if (depth < kDepth) {
      runner()->PostTask(FROM_HERE, BindOnce(nest, depth + 1));
      RunLoop nested(RunLoop::Type::kNestableTasksAllowed);
      nested.QuitWhenIdle();
      nested.Run();
      // Posting reads the running task (this one) for its backtrace.
      runner()->PostTask(FROM_HERE, DoNothing());
    }
    // Checked after the nested loop has returned, so it fails if the inner levels disturbed the
    // record of this outer task, for instance when that storage grew.
    EXPECT_EQ(manager_->GetTaskRunnerForCurrentTask(), runner());
    finished.push_back(depth);
  });
  runner()->PostTask(FROM_HERE, BindOnce(nest, 1));
  RunUntilIdle();
  EXPECT_EQ(deepest, kDepth);
  ASSERT_EQ(finished.size(), static_cast<size_t>(kDepth));
  // Level 14 starts last and is the first to finish; level 1 can finish only after all those
  // inside it.
  EXPECT_EQ(finished.front(), kDepth);
  EXPECT_EQ(finished.back(), 1);
}

TEST_F(SequenceManagerTest, CurrentTaskRunnerIsNullOutsideTasks) {
  // Asked before and after the run, to show that the record of a running task is cleared again
  // when it ends.
  EXPECT_EQ(manager_->GetTaskRunnerForCurrentTask(), nullptr);
  scoped_refptr<SequencedTaskRunner> seen;
  runner()->PostTask(FROM_HERE, BindOnce([&] {
                       seen = manager_->GetTaskRunnerForCurrentTask();
                     }));
  RunUntilIdle();
  EXPECT_EQ(seen, runner());
  EXPECT_EQ(manager_->GetTaskRunnerForCurrentTask(), nullptr);
}

// Adds one to a counter when destroyed. The tests keep it in a unique_ptr, which is moved and not
// copied, so each payload is counted once, whether its task ran or was dropped.
class CountsDestruction {
 public:
  explicit CountsDestruction(int* destroyed) : destroyed_(destroyed) {}
  ~CountsDestruction() { ++*destroyed_; }

 private:
  int* destroyed_;
};

class Target {
 public:
  // Takes the payload by value, so it is destroyed once the call is over.
  void Run(std::unique_ptr<CountsDestruction> payload) { ++runs; }
  int runs = 0;
  // Kept as the last member, so the weak pointers are invalidated before the other members are
  // destroyed.
  WeakPtrFactory<Target> weak_factory{this};
};

TEST_F(SequenceManagerTest, CancelledWeakBoundDelayedTasksAreReclaimed) {
  constexpr int kCancelled = 20;
  int destroyed = 0;
  Target target;
  bool live_ran = false;
  // A live task in front keeps the cancelled ones off the top of the heap,
  // so that only the sweep can find them.
  runner()->PostDelayedTask(FROM_HERE, BindOnce([&] { live_ran = true; }),
                            TimeDelta::FromSeconds(1));
  // Due from 10 to 29 seconds, all behind the live task at 1 second.
  for (int i = 0; i < kCancelled; ++i) {
    runner()->PostDelayedTask(
        FROM_HERE,
        BindOnce(&Target::Run, target.weak_factory.GetWeakPtr(),
                 std::make_unique<CountsDestruction>(&destroyed)),
        TimeDelta::FromSeconds(10 + i));
  }
  EXPECT_EQ(manager_->GetPendingTaskCountForTesting(),
            static_cast<size_t>(kCancelled + 1));

  // Cancels the 20 tasks without touching the queue: their closures are bound to weak pointers
  // that are now invalid, but they still take up room until swept.
  target.weak_factory.InvalidateWeakPtrs();
  manager_->ReclaimMemory();
  EXPECT_EQ(destroyed, kCancelled);
  // Only the live task remains, so the sweep took the cancelled ones and nothing else.
  EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 1u);

  RunUntilIdle();
  EXPECT_TRUE(live_ran);
  EXPECT_EQ(target.runs, 0);
  EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 0u);
}

TEST_F(SequenceManagerTest, CancelledDelayedTaskOnTopIsDroppedBeforeItIsDue) {
  int destroyed = 0;
  Target target;
  runner()->PostDelayedTask(FROM_HERE, DoNothing(),
                            TimeDelta::FromMilliseconds(1));
  // Bound to a weak pointer and due in an hour. If it were kept, the pump would move the clock by
  // that hour to reach it.
  runner()->PostDelayedTask(
      FROM_HERE,
      BindOnce(&Target::Run, target.weak_factory.GetWeakPtr(),
               std::make_unique<CountsDestruction>(&destroyed)),
      TimeDelta::FromSeconds(3600));
  target.weak_factory.InvalidateWeakPtrs();
  const TimeTicks start = clock_.NowTicks();
  RunUntilIdle();
  EXPECT_EQ(destroyed, 1);
  // Moving the first task found the cancelled one on top: nothing waited
  // for the hour.
  EXPECT_EQ(clock_.NowTicks() - start, TimeDelta::FromMilliseconds(1));
}

TEST_F(SequenceManagerTest, PostAfterShutdownFailsAndDestroysTheTask) {
  scoped_refptr<TaskQueue> other =
      manager_->CreateTaskQueue(TaskQueue::Spec("other"));
  // The runner is held separately, so posting can be tried after the queue has been shut down.
  scoped_refptr<SingleThreadTaskRunner> other_runner = other->task_runner();
  int destroyed = 0;
  other_runner->PostTask(
      FROM_HERE, BindOnce([](std::unique_ptr<CountsDestruction>) {},
                          std::make_unique<CountsDestruction>(&destroyed)));
  other->ShutdownTaskQueue();
  // Queued tasks die with the queue...
  EXPECT_EQ(destroyed, 1);
  // ...and later posts are refused with their arguments destroyed.
  EXPECT_FALSE(other_runner->PostTask(
      FROM_HERE, BindOnce([](std::unique_ptr<CountsDestruction>) {},
                          std::make_unique<CountsDestruction>(&destroyed))));
  EXPECT_EQ(destroyed, 2);
  // Runs the loop once more over what the shutdown left behind.
  RunUntilIdle();
}

TEST_F(SequenceManagerTest, GracefullyShutDownQueueRunsItsTasksFirst) {
  scoped_refptr<TaskQueue> other =
      manager_->CreateTaskQueue(TaskQueue::Spec("other"));
  scoped_refptr<SingleThreadTaskRunner> other_runner = other->task_runner();
  std::vector<int> order;
  other_runner->PostTask(FROM_HERE, BindOnce(&AppendTo, &order, 1));
  other_runner->PostDelayedTask(FROM_HERE, BindOnce(&AppendTo, &order, 2),
                                TimeDelta::FromMilliseconds(5));
  // Dropping the handle shuts the queue down gracefully.
  other = nullptr;
  // A queue being shut down this way still takes posts while it has tasks left, unlike one on
  // which ShutdownTaskQueue was called.
  EXPECT_TRUE(
      other_runner->PostTask(FROM_HERE, BindOnce(&AppendTo, &order, 3)));
  RunUntilIdle();
  // 1 and 3 are immediate and keep their order, although 3 was posted last; 2 follows at 5 ms.
  EXPECT_EQ(order, (std::vector<int>{1, 3, 2}));
  // Deleted once a task completion found it empty.
  EXPECT_FALSE(other_runner->PostTask(FROM_HERE, DoNothing()));
}

TEST_F(SequenceManagerTest, QuiescentBitReportsMonitoredQueuesOnly) {
  scoped_refptr<TaskQueue> monitored = manager_->CreateTaskQueue(
      TaskQueue::Spec("monitored").SetShouldMonitorQuiescence(true));
  struct Case {
    bool post_to_monitored;
    bool post_to_default;
    bool quiescent;
  };
  const Case kCases[] = {
      {false, false, true},
      {false, true, true},
      {true, false, false},
      {true, true, false},
      // Read once, it reports quiescence again.
      {false, false, true},
  };
  // Reading the bit also resets it, so each case starts fresh and the last one shows that the work
  // before it is forgotten. Posts to the default queue leave the bit alone, as that queue is not
  // monitored.
  for (const Case& c : kCases) {
    if (c.post_to_monitored)
      monitored->task_runner()->PostTask(FROM_HERE, DoNothing());
    if (c.post_to_default)
      runner()->PostTask(FROM_HERE, DoNothing());
    RunUntilIdle();
    EXPECT_EQ(manager_->GetAndClearSystemIsQuiescentBit(), c.quiescent);
  }
}

// Starts and ends are counted apart, because an observer added or removed during a task hears just
// one of the two.
class RecordingTaskObserver : public TaskObserver {
 public:
  void WillProcessTask(const PendingTask& pending_task) override { ++will; }
  void DidProcessTask(const PendingTask& pending_task) override { ++did; }
  int will = 0;
  int did = 0;
};

TEST_F(SequenceManagerTest, QueueWithoutObserverNotificationsRunsSilently) {
  scoped_refptr<TaskQueue> silent = manager_->CreateTaskQueue(
      TaskQueue::Spec("silent").SetShouldNotifyObservers(false));
  RecordingTaskObserver observer;
  manager_->AddTaskObserver(&observer);
  bool ran = false;
  silent->task_runner()->PostTask(FROM_HERE, BindOnce([&] { ran = true; }));
  runner()->PostTask(FROM_HERE, DoNothing());
  RunUntilIdle();
  EXPECT_TRUE(ran);
  // Two tasks ran but one was reported: the one from the default queue.
  EXPECT_EQ(observer.will, 1);
  EXPECT_EQ(observer.did, 1);
  // The observer is a local and would be gone before the manager, which still holds its address.
  manager_->RemoveTaskObserver(&observer);
}

class RecordingTaskTimeObserver : public TaskTimeObserver {
 public:
  void WillProcessTask(TimeTicks start_time) override { ++will; }
  void DidProcessTask(TimeTicks start_time, TimeTicks end_time) override {
    ++did;
  }
  int will = 0;
  int did = 0;
};

// Every task asks whether anyone listens; a repeated add or remove, or one
// made while a task runs, must leave the answer right.
TEST_F(SequenceManagerTest, ObserversHearTasksExactlyWhileRegistered) {
  RecordingTaskObserver task_observer;
  RecordingTaskTimeObserver time_observer;
  // Wraps the two kinds of observer in the same four calls, so one sequence of steps can test
  // both.
  struct Ops {
    std::function<void()> add;
    std::function<void()> remove;
    std::function<int()> will;
    std::function<int()> did;
  };
  const struct Case {
    const char* name;
    Ops ops;
    // A task observer added by a task hears that task end; a time
    // observer does not, as the task's timing was settled when it was
    // selected.
    int did_at_end;
  } kCases[] = {
      {"task observer",
       {[&] { manager_->AddTaskObserver(&task_observer); },
        [&] { manager_->RemoveTaskObserver(&task_observer); },
        [&] { return task_observer.will; }, [&] { return task_observer.did; }},
       3},
      {"task time observer",
       {[&] { manager_->AddTaskTimeObserver(&time_observer); },
        [&] { manager_->RemoveTaskTimeObserver(&time_observer); },
        [&] { return time_observer.will; }, [&] { return time_observer.did; }},
       2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Ops& ops = c.ops;
    // Runs the given closure as a task of its own, which lets a step add or remove the observer
    // while a task is running.
    auto run_one = [&](OnceClosure during) {
      runner()->PostTask(FROM_HERE, std::move(during));
      RunUntilIdle();
    };
    // Added twice, heard once per task.
    ops.add();
    // The second add must not register the observer twice, or the counts after the next task would
    // be 2.
    ops.add();
    run_one(DoNothing());
    EXPECT_EQ(ops.will(), 1);
    EXPECT_EQ(ops.did(), 1);
    // One removal is enough; a second one changes nothing.
    ops.remove();
    // Proves that a single removal undid both adds; the counts stay at 1.
    run_one(DoNothing());
    ops.remove();
    run_one(DoNothing());
    EXPECT_EQ(ops.will(), 1);
    EXPECT_EQ(ops.did(), 1);
    // Added from inside a task: heard from the next task on.
    run_one(BindOnce([](const Ops* o) { o->add(); }, &ops));
    run_one(DoNothing());
    // The task that added the observer had already begun, so only the one after it raises this
    // count from 1 to 2.
    EXPECT_EQ(ops.will(), 2);
    // Removed from inside a task: that task's end is not heard.
    run_one(BindOnce([](const Ops* o) { o->remove(); }, &ops));
    run_one(DoNothing());
    EXPECT_EQ(ops.will(), 3);
    // The ends heard before this step were 3 for the task observer: the first task, the adding
    // task and the one after it. The time observer missed the adding task and has 2. The removing
    // task counts as a start for both but as an end for neither.
    EXPECT_EQ(ops.did(), c.did_at_end);
  }
}

// The manager driven by hand, without running a loop: selection, idleness
// and native work can be checked one step at a time.
class SequenceManagerStepTest : public SequenceManagerTest {
 protected:
  // Runs the next task; false when there is none.
  bool RunOneTask() {
    // The returned task belongs to the manager. Each one selected must be followed by DidRunTask
    // before the next selection; when none is returned there is nothing to finish.
    PendingTask* task = manager_->SelectNextTask();
    if (!task)
      return false;
    // The closure is moved out because it can run only once. The task record itself stays with the
    // manager.
    std::move(task->task).Run();
    manager_->DidRunTask();
    return true;
  }
};

TEST_F(SequenceManagerStepTest, NativeWorkOfHigherPriorityHoldsQueuesBack) {
  bool ran = false;
  runner()->PostTask(FROM_HERE, BindOnce([&] { ran = true; }));
  runner()->PostDelayedTask(FROM_HERE, DoNothing(),
                            TimeDelta::FromMilliseconds(40));
  // The native work counts as pending for as long as this handle exists. The default queue has
  // normal priority, which is less urgent, so its tasks are held back.
  std::unique_ptr<NativeWorkHandle> native_work =
      manager_->OnNativeWorkPending(TaskQueue::kVeryHighPriority);
  EXPECT_EQ(manager_->SelectNextTask(), nullptr);
  {
    LazyNow lazy_now(&clock_);
    // Only the delayed task tells when to look again.
    EXPECT_EQ(manager_->DelayTillNextTask(&lazy_now),
              TimeDelta::FromMilliseconds(40));
  }
  // The loop finds nothing it may run and goes idle.
  RunUntilIdle();
  EXPECT_FALSE(ran);

  // Read just before the handle goes, so that wake-ups from the posts above are not counted.
  const int wake_ups_before = pump_->schedule_work_count();
  native_work.reset();
  // Releasing the handle lets the waiting task run, and since no loop is active the pump must be
  // asked for one more pass.
  EXPECT_EQ(pump_->schedule_work_count(), wake_ups_before + 1);
  EXPECT_TRUE(RunOneTask());
  EXPECT_TRUE(ran);
}

TEST_F(SequenceManagerStepTest, NativeWorkOfLowerPriorityChangesNothing) {
  runner()->PostTask(FROM_HERE, DoNothing());
  std::unique_ptr<NativeWorkHandle> native_work =
      manager_->OnNativeWorkPending(TaskQueue::kLowPriority);
  LazyNow lazy_now(&clock_);
  // Zero means that a task can run now: low-priority native work does not hold back a normal
  // queue.
  EXPECT_EQ(manager_->DelayTillNextTask(&lazy_now), TimeDelta());
  EXPECT_TRUE(RunOneTask());
  const int wake_ups_before = pump_->schedule_work_count();
  native_work.reset();
  // The effective priority stayed the floor's.
  EXPECT_EQ(pump_->schedule_work_count(), wake_ups_before);
}

TEST_F(SequenceManagerStepTest, MemoryIsReclaimedAtMostEvery30Seconds) {
  Target target;
  int destroyed = 0;
  // Each call adds a live task due in an hour and a cancelled one due an hour later. The live one
  // stays in front, so the cancelled one is not met at the top and has to be found by the sweep.
  auto post_cancelled_behind_live = [&] {
    runner()->PostDelayedTask(FROM_HERE, DoNothing(),
                              TimeDelta::FromSeconds(3600));
    runner()->PostDelayedTask(
        FROM_HERE,
        BindOnce(&Target::Run, target.weak_factory.GetWeakPtr(),
                 std::make_unique<CountsDestruction>(&destroyed)),
        TimeDelta::FromSeconds(7200));
    // The factory can hand out new weak pointers after this, so the same target serves all four
    // steps.
    target.weak_factory.InvalidateWeakPtrs();
  };
  struct Case {
    int advance_seconds;
    int expected_destroyed;
  };
  // Each step posts one more cancelled task, advances the clock, makes one
  // selection pass (which reads the clock) and one idle pass.
  const Case kCases[] = {
      {10, 0},  // 10 s: not due.
      {21, 2},  // 31 s: due; both cancelled tasks go.
      {10, 2},  // 41 s: the next sweep is at 61 s.
      {21, 4},  // 62 s.
  };
  // The sweep at 31 s takes the two tasks posted so far and sets the next one for 30 s later, at
  // 61 s. The third task therefore outlives the pass at 41 s and goes with the fourth at 62 s.
  for (const Case& c : kCases) {
    post_cancelled_behind_live();
    clock_.Advance(TimeDelta::FromSeconds(c.advance_seconds));
    // Nothing is due within the 62 seconds covered here, so the selection must come back empty.
    EXPECT_FALSE(RunOneTask());
    manager_->OnSystemIdle();
    EXPECT_EQ(destroyed, c.expected_destroyed)
        << "after " << c.advance_seconds << " s";
  }
}

TEST_F(SequenceManagerStepTest, IdlePassWithoutClockReadingDoesNotReclaim) {
  Target target;
  int destroyed = 0;
  // No delayed work is due and the heap is empty: the selection pass never
  // reads the clock, so the due sweep waits.
  clock_.Advance(TimeDelta::FromSeconds(31));
  runner()->PostTask(FROM_HERE,
                     BindOnce(&Target::Run, target.weak_factory.GetWeakPtr(),
                              std::make_unique<CountsDestruction>(&destroyed)));
  EXPECT_TRUE(RunOneTask());
  manager_->OnSystemIdle();
  // The time is still the first one, 30 seconds after the start, although the clock stands at 31.
  // A sweep would have moved it on.
  EXPECT_EQ(
      manager_->next_time_to_reclaim_memory_for_testing(),
      TimeTicks::FromInternalValue(SimpleTestTickClock::kStartMicroseconds) +
          SequenceManagerImpl::kReclaimMemoryInterval);
}

// A manager running on a thread of its own, fed from other threads.
class SequenceManagerThread {
 public:
  // The constructor returns only after the new thread has set up its manager, so the accessors
  // below can be used at once. The thread is started in the body, when all members have been
  // initialised.
  SequenceManagerThread() {
    thread_ = std::thread([this] { ThreadMain(); });
    ready_.Wait();
  }

  ~SequenceManagerThread() {
    // Quit bound to the loop of the thread, posted from here.
    run_loop_->Quit();
    // The run loop and the manager live on the other thread's stack. Joining waits until they are
    // gone and no task can touch the caller's variables any more.
    thread_.join();
  }

  const scoped_refptr<SingleThreadTaskRunner>& task_runner() const {
    return task_runner_;
  }
  TestMessagePump* pump() const { return pump_; }

 private:
  // The manager is created, bound, run and destroyed on this one thread. Other threads see just
  // the runner, the pump and the loop pointer.
  void ThreadMain() {
    auto pump = std::make_unique<TestMessagePump>();
    pump_ = pump.get();
    std::unique_ptr<SequenceManagerImpl> manager =
        SequenceManagerImpl::CreateUnbound(SequenceManager::Settings());
    manager->BindToMessagePump(std::move(pump));
    scoped_refptr<TaskQueue> queue =
        manager->CreateTaskQueue(TaskQueue::Spec("default_tq"));
    manager->SetDefaultTaskRunner(queue->task_runner());
    task_runner_ = queue->task_runner();
    RunLoop run_loop;
    run_loop_ = &run_loop;
    // Must come after the three fields are written, as the constructor's wait on this event is
    // what makes them visible to the creating thread.
    ready_.Signal();
    run_loop.Run();
    // Handle first, then manager, as in the fixture's TearDown.
    queue = nullptr;
    manager.reset();
  }

  WaitableEvent ready_{WaitableEvent::ResetPolicy::MANUAL,
                       WaitableEvent::InitialState::NOT_SIGNALED};
  scoped_refptr<SingleThreadTaskRunner> task_runner_;
  TestMessagePump* pump_ = nullptr;
  RunLoop* run_loop_ = nullptr;
  std::thread thread_;
};

TEST(SequenceManagerThreadTest, KeepsFifoOrderPerProducerUnderEightProducers) {
  constexpr int kProducers = 8;
  constexpr int kTasksPerProducer = 2000;
  // Touched only by tasks, that is on the manager's thread.
  std::vector<int> next_expected(kProducers, 0);
  std::atomic<int> violations{0};
  std::atomic<int> ran{0};
  WaitableEvent all_ran(WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  {
    // Declared after the counters and the event, so its destructor joins the thread while they
    // still exist.
    SequenceManagerThread manager_thread;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
      // `p` is copied, as the loop moves on while the thread runs.
      producers.emplace_back([&, p] {
        for (int i = 0; i < kTasksPerProducer; ++i) {
          manager_thread.task_runner()->PostTask(
              FROM_HERE, BindOnce([&, p, i] {
                // If task 5 of a producer ran when 4 was expected, that is one violation, and the
                // next line goes on from 6. One early task is thus not counted again for each
                // later one.
                if (next_expected[p] != i)
                  ++violations;
                next_expected[p] = i + 1;
                // The task that brings the count to 16000 wakes the test. The others leave the
                // event alone.
                if (++ran == kProducers * kTasksPerProducer)
                  all_ran.Signal();
              }));
        }
      });
    }
    for (std::thread& producer : producers)
      producer.join();
    // Waiting inside the scope matters: leaving it quits the loop, which could leave tasks unrun.
    all_ran.Wait();
  }
  EXPECT_EQ(violations.load(), 0);
  EXPECT_EQ(ran.load(), kProducers * kTasksPerProducer);
}

TEST(SequenceManagerThreadTest, PostsWhileBusyCauseAboutOneWakeUp) {
  constexpr int kPosts = 1000;
  WaitableEvent busy(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  WaitableEvent release(WaitableEvent::ResetPolicy::MANUAL,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  std::atomic<int> ran{0};
  SequenceManagerThread manager_thread;
  // Keeps the manager's thread inside one task, so that all the posts below find it busy.
  manager_thread.task_runner()->PostTask(FROM_HERE, BindOnce([&] {
                                           busy.Signal();
                                           release.Wait();
                                         }));
  // The count of wake-ups may be read only once that task is running, or the wake-up that started
  // it could be counted as well.
  busy.Wait();
  const int wake_ups_before = manager_thread.pump()->schedule_work_count();
  for (int i = 0; i < kPosts; ++i) {
    manager_thread.task_runner()->PostTask(FROM_HERE, BindOnce([&] {
                                             if (++ran == kPosts)
                                               done.Signal();
                                           }));
  }
  // Lets the blocking task end; the 1000 queued ones follow and the last of them signals `done`.
  release.Signal();
  done.Wait();
  // The busy pass turns the requests into one more pass by itself.
  EXPECT_LE(manager_thread.pump()->schedule_work_count() - wake_ups_before, 1);
}

TEST(SequenceManagerThreadTest, CrossThreadDelayedTasksRunInDueOrder) {
  struct Case {
    int id;
    int delay_ms;
  };
  // Each delay counts from its own post, so the gaps of about 20 ms leave room for the time that
  // passes between one post and the next.
  const Case kCases[] = {{0, 60}, {1, 20}, {2, 40}, {3, 1}};
  std::vector<int> order;
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  SequenceManagerThread manager_thread;
  for (const Case& c : kCases) {
    manager_thread.task_runner()->PostDelayedTask(
        FROM_HERE, BindOnce([&, id = c.id] {
          order.push_back(id);
          if (order.size() == std::size(kCases))
            done.Signal();
        }),
        TimeDelta::FromMilliseconds(c.delay_ms));
  }
  // Once the event is signalled the list is complete and no task writes to it any more, so it can
  // be read here without a lock.
  done.Wait();
  // The shortest delay was posted last and must still run first.
  EXPECT_EQ(order, (std::vector<int>{3, 1, 2, 0}));
}

}  // namespace
}  // namespace sequence_manager_impl_test
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
