// What both timers share: where the wake-ups go, and what happens when a
// runner refuses or drops one.
#include "base/timer/timer.h"

#include <memory>
#include <thread>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/timer/test/timer_test_support.h"
#include "gtest/gtest.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace timer_test {
namespace {

// Records on which thread the task (with its bound state) was destroyed.
struct DestructionTracker {
  explicit DestructionTracker(PlatformThreadId* destroyed_on)
      : destroyed_on(destroyed_on) {}
  ~DestructionTracker() { *destroyed_on = PlatformThread::CurrentId(); }
  PlatformThreadId* destroyed_on;
};

enum class Kind { kOneShot, kRepeating };

// Starts a one-shot or repeating timer whose task counts its runs into
// `*runs` and holds a tracker.
std::unique_ptr<internal::TimerBase> StartTimer(
    Kind kind,
    const TickClock* clock,
    scoped_refptr<SequencedTaskRunner> task_runner,
    int* runs,
    PlatformThreadId* destroyed_on) {
  // The tracker argument is unused: Owned puts it in the callback's bound state, so it is
  // destroyed when the last holder lets the callback go.
  auto count = [](int* runs, DestructionTracker*) { ++*runs; };
  if (kind == Kind::kOneShot) {
    auto timer = std::make_unique<OneShotTimer>(clock);
    // A null runner leaves the choice to the timer, which then posts to the current sequence's
    // default runner.
    if (task_runner)
      timer->SetTaskRunner(std::move(task_runner));
    timer->Start(FROM_HERE, Ms(10),
                 BindOnce(count, Unretained(runs),
                          Owned(new DestructionTracker(destroyed_on))));
    return timer;
  }
  auto timer = std::make_unique<RepeatingTimer>(clock);
  if (task_runner)
    timer->SetTaskRunner(std::move(task_runner));
  timer->Start(FROM_HERE, Ms(10),
               BindRepeating(count, Unretained(runs),
                             Owned(new DestructionTracker(destroyed_on))));
  return timer;
}

class TimerTest : public TimerTestBase {};

TEST_F(TimerTest, SetTaskRunnerSendsTheWakeUpsThere) {
  for (Kind kind : {Kind::kOneShot, Kind::kRepeating}) {
    SCOPED_TRACE(static_cast<int>(kind));
    auto other = MakeRefCounted<TestSimpleTaskRunner>();
    int runs = 0;
    PlatformThreadId destroyed_on = 0;
    std::unique_ptr<internal::TimerBase> timer =
        StartTimer(kind, &clock_, other, &runs, &destroyed_on);
    EXPECT_EQ(other->NumPendingTasks(), 1u);
    EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 0u);
    clock_.Advance(Ms(10));
    other->RunPendingTasks();
    EXPECT_EQ(runs, 1);
    // A repeating timer posts its next period to the same runner.
    EXPECT_EQ(other->NumPendingTasks(), kind == Kind::kRepeating ? 1u : 0u);
    EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 0u);
    timer.reset();
    other->ClearPendingTasks();
  }
}

TEST_F(TimerTest, SetTaskRunnerReleasesTheOldRunner) {
  auto first = MakeRefCounted<TestSimpleTaskRunner>();
  auto second = MakeRefCounted<TestSimpleTaskRunner>();
  OneShotTimer timer(&clock_);
  timer.SetTaskRunner(first);
  EXPECT_FALSE(first->HasOneRef());
  timer.SetTaskRunner(second);
  // SetTaskRunner swaps the old runner into its by-value parameter, so the timer's reference to it
  // ends with the call.
  EXPECT_TRUE(first->HasOneRef());
  timer.Start(FROM_HERE, Ms(1), DoNothing());
  EXPECT_EQ(first->NumPendingTasks(), 0u);
  EXPECT_EQ(second->NumPendingTasks(), 1u);
}

// A runner that refuses the wake-up (its queue is shut down) or drops it
// later leaves the timer stopped; a one-shot timer lets its task go.
TEST_F(TimerTest, RefusedOrDroppedWakeUpStopsTheTimer) {
  struct Case {
    const char* name;
    Kind kind;
    bool shut_down_before_start;
  };
  const Case kCases[] = {
      {"one-shot, refused", Kind::kOneShot, true},
      {"one-shot, dropped", Kind::kOneShot, false},
      {"repeating, refused", Kind::kRepeating, true},
      {"repeating, dropped", Kind::kRepeating, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<sequence_manager::TaskQueue> queue =
        manager_->CreateTaskQueue(sequence_manager::TaskQueue::Spec("other"));
    // Refused: the post inside Start destroys the wake-up, which stops the timer before Start
    // returns. Dropped: the post succeeds and the later shutdown destroys the queued wake-up. Both
    // go through PostedWakeUp's destructor to OnDropped, and both happen on the timer's own
    // sequence, so the stop is immediate.
    if (c.shut_down_before_start)
      queue->ShutdownTaskQueue();
    int runs = 0;
    PlatformThreadId destroyed_on = 0;
    std::unique_ptr<internal::TimerBase> timer =
        StartTimer(c.kind, &clock_, queue->task_runner(), &runs, &destroyed_on);
    if (!c.shut_down_before_start) {
      EXPECT_TRUE(timer->IsRunning());
      queue->ShutdownTaskQueue();
    }
    EXPECT_FALSE(timer->IsRunning());
    // Only the one-shot timer clears its callback in OnStop. The repeating one keeps its task for
    // a later Reset, so its tracker is still alive here.
    if (c.kind == Kind::kOneShot) {
      EXPECT_EQ(destroyed_on, PlatformThread::CurrentId());
    }
    RunFor(Ms(30));
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(timer->IsRunning());
  }
}

// A runner of another thread may destroy the wake-up there. The timer is
// not touched on that thread: it is stopped later, on its own sequence,
// unless it is gone by then.
TEST_F(TimerTest, WakeUpDroppedOnAnotherThreadStopsTheTimerOnItsSequence) {
  struct Case {
    const char* name;
    Kind kind;
    bool destroy_timer_first;
  };
  const Case kCases[] = {
      {"one-shot", Kind::kOneShot, false},
      {"repeating", Kind::kRepeating, false},
      {"one-shot destroyed before the stop arrives", Kind::kOneShot, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto other = MakeRefCounted<TestSimpleTaskRunner>();
    int runs = 0;
    PlatformThreadId destroyed_on = 0;
    std::unique_ptr<internal::TimerBase> timer =
        StartTimer(c.kind, &clock_, other, &runs, &destroyed_on);

    // The wake-up is destroyed on the new thread, where OnDropped sees that it is not on the
    // timer's sequence and posts the stop to the runner that was current when the timer started.
    // After the join that stop is queued but has not run, so the timer still reports running and
    // holds its task.
    std::thread dropper([&other] { other->ClearPendingTasks(); });
    dropper.join();
    EXPECT_TRUE(timer->IsRunning());
    EXPECT_EQ(destroyed_on, 0);

    // The destructor clears the wake-up's pointer to the timer, so the queued stop finds null and
    // does nothing.
    if (c.destroy_timer_first)
      timer.reset();
    RunUntilIdle();
    if (!c.destroy_timer_first) {
      EXPECT_FALSE(timer->IsRunning());
      if (c.kind == Kind::kOneShot) {
        EXPECT_EQ(destroyed_on, PlatformThread::CurrentId());
      }
    }
    EXPECT_EQ(runs, 0);
  }
}

TEST_F(TimerTest, DestroyedTimerLeavesAnInertWakeUp) {
  for (Kind kind : {Kind::kOneShot, Kind::kRepeating}) {
    SCOPED_TRACE(static_cast<int>(kind));
    int runs = 0;
    PlatformThreadId destroyed_on = 0;
    std::unique_ptr<internal::TimerBase> timer =
        StartTimer(kind, &clock_, nullptr, &runs, &destroyed_on);
    EXPECT_EQ(manager_->GetPendingTaskCountForTesting(), 1u);
    timer.reset();
    // The queued wake-up refers to the timer and not to the task. So the task is destroyed at once
    // with the timer, though the wake-up stays in the queue until it is run.
    EXPECT_EQ(destroyed_on, PlatformThread::CurrentId());
    RunUntilIdle();
    EXPECT_EQ(runs, 0);
  }
}

// On real threads, with each pump type a thread of the runtime may have.
class TimerOnThreadTest : public TimerTestBase,
                          public testing::WithParamInterface<MessagePumpType> {
 public:
  void SetUp() override {
    TimerTestBase::SetUp();
    ASSERT_TRUE(thread_.StartWithOptions(Thread::Options(GetParam(), 0)));
  }
  void TearDown() override {
    // Stopped before the sequence manager goes, because a wake-up dropped by the thread may post a
    // stop to the test's sequence. The tests have already stopped the thread themselves, so this
    // is a repeated Stop.
    thread_.Stop();
    TimerTestBase::TearDown();
  }

  Thread thread_{"TimerOnThreadTest"};
};

TEST_P(TimerOnThreadTest, RepeatingTimerRunsOnTheThreadThatStartedIt) {
  const PlatformThreadId thread_id = thread_.GetThreadId();
  struct Runs {
    // Constructed on the test's thread but not tied to it: the timer looks up its runner when it
    // posts, so it uses the one of the thread that calls Start.
    RepeatingTimer timer;
    int fired = 0;
    PlatformThreadId ran_on = 0;
    WaitableEvent done;
  } runs;
  thread_.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](Runs* r) {
                       r->timer.Start(FROM_HERE, Ms(2),
                                      BindRepeating(
                                          [](Runs* r) {
                                            r->ran_on =
                                                PlatformThread::CurrentId();
                                            if (++r->fired == 5) {
                                              // The wake-up for a sixth run is already posted, so
                                              // it is abandoned here. That comes before the
                                              // signal, so the timer is idle once the waiting
                                              // thread moves on.
                                              r->timer.AbandonAndStop();
                                              r->done.Signal();
                                            }
                                          },
                                          Unretained(r)));
                     },
                     Unretained(&runs)));
  runs.done.Wait();
  // Joins the thread before `fired` and `ran_on`, which are not atomic, are read and before `runs`
  // leaves the stack, since the thread may still be returning from Signal.
  thread_.Stop();
  EXPECT_EQ(runs.fired, 5);
  EXPECT_EQ(runs.ran_on, thread_id);
}

// Stopping the thread destroys a wake-up that is not due yet; the timer,
// which lives there, is stopped there.
TEST_P(TimerOnThreadTest, ThreadStopDropsALongWakeUpOnTheThread) {
  const PlatformThreadId thread_id = thread_.GetThreadId();
  PlatformThreadId destroyed_on = 0;
  OneShotTimer timer;
  WaitableEvent started;
  thread_.task_runner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](OneShotTimer* timer, PlatformThreadId* destroyed_on,
             WaitableEvent* started) {
            // Started here, so this thread is the timer's sequence. The delay of 100 s keeps the
            // wake-up queued until the thread is stopped, and the task fails the test if it runs.
            timer->Start(FROM_HERE, TimeDelta::FromSeconds(100),
                         BindOnce([](DestructionTracker*) { ADD_FAILURE(); },
                                  Owned(new DestructionTracker(destroyed_on))));
            started->Signal();
          },
          Unretained(&timer), Unretained(&destroyed_on), Unretained(&started)));
  started.Wait();
  // The wake-up is destroyed on the timer's own sequence, so OnDropped stops the timer directly
  // instead of posting. Once Stop returns, the thread has ended and the timer can be read from
  // here.
  thread_.Stop();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(destroyed_on, thread_id);
}

// A timer of this sequence whose wake-up waits on another thread's runner:
// that thread's stop drops the wake-up there, and the timer stops here.
TEST_P(TimerOnThreadTest, WakeUpDroppedByAnotherThreadStopsTheTimerHere) {
  PlatformThreadId destroyed_on = 0;
  OneShotTimer timer(&clock_);
  timer.SetTaskRunner(thread_.task_runner());
  timer.Start(FROM_HERE, TimeDelta::FromSeconds(100),
              BindOnce([](DestructionTracker*) { ADD_FAILURE(); },
                       Owned(new DestructionTracker(&destroyed_on))));
  // Destroys the wake-up on the other thread, which posts the stop to this sequence. It stays
  // queued until RunUntilIdle, so the timer still reports running just after.
  thread_.Stop();
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(destroyed_on, 0);
  RunUntilIdle();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(destroyed_on, PlatformThread::CurrentId());
}

INSTANTIATE_TEST_SUITE_P(PumpTypes,
                         TimerOnThreadTest,
                         testing::Values(MessagePumpType::DEFAULT,
                                         MessagePumpType::IO,
                                         MessagePumpType::NS_RUNLOOP));

// A plain TEST without the fixture, so no sequence manager has set a current task runner. Creating
// the wake-up copes with that, but GetTaskRunner then needs the handle and dies. EXPECT_DEATH runs
// the block in a child process and matches the text in its error output.
TEST(TimerDeathTest, StartWithoutASequencedContextIsFatal) {
  EXPECT_DEATH(
      {
        OneShotTimer timer;
        timer.Start(FROM_HERE, Ms(1), DoNothing());
      },
      "sequenced context");
}

}  // namespace
}  // namespace timer_test
}  // namespace mav_base
