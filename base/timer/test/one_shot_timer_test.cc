#include <memory>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/time/time.h"
#include "base/timer/test/timer_test_support.h"
#include "base/timer/timer.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace timer_test {
namespace one_shot_timer_test {
namespace {

class OneShotTimerTest : public TimerTestBase {
 public:
  // A task that records when (in test time) it ran.
  OnceClosure Record() {
    return BindOnce(
        [](OneShotTimerTest* test) { test->runs_.push_back(test->Elapsed()); },
        Unretained(this));
  }

  std::vector<TimeDelta> runs_;
};

TEST_F(OneShotTimerTest, RunsOnceAfterTheDelay) {
  OneShotTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(10), Record());
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_EQ(timer.GetCurrentDelay(), Ms(10));
  RunFor(Ms(35));
  EXPECT_EQ(runs_, std::vector<TimeDelta>{Ms(10)});
  EXPECT_FALSE(timer.IsRunning());
}

TEST_F(OneShotTimerTest, ZeroOrNegativeDelayPostsAnUndelayedTask) {
  const TimeDelta kDelays[] = {TimeDelta(), Ms(-5), TimeDelta::Min()};
  for (TimeDelta delay : kDelays) {
    SCOPED_TRACE(delay.InMicroseconds());
    runs_.clear();
    OneShotTimer timer(&clock_);
    timer.SetTaskRunner(counting_runner_);
    const int posts_before = counting_runner_->posts();
    timer.Start(FROM_HERE, delay, Record());
    EXPECT_EQ(counting_runner_->posts(), posts_before + 1);
    EXPECT_EQ(counting_runner_->last_delay(), TimeDelta());
    const TimeDelta now = Elapsed();
    RunUntilIdle();
    EXPECT_EQ(runs_, std::vector<TimeDelta>{now});
  }
}

// Restarts at `step` intervals, then runs to the end: when does the task
// run, and how many wake-ups were posted for it?
TEST_F(OneShotTimerTest, RestartsKeepOrReplaceThePostedWakeUp) {
  struct Case {
    const char* name;
    TimeDelta first_delay;
    int restarts;
    TimeDelta step;  // test time before each restart
    TimeDelta restart_delay;
    TimeDelta expected_run;
    int expected_posts;
  };
  const Case kCases[] = {
      // The posted wake-up comes at 10, sees the new deadline and posts once
      // more for the 4 ms left.
      {"later deadline", Ms(10), 1, Ms(4), Ms(10), Ms(14), 2},
      // Fifty restarts, each 1 ms later: still one re-post in all.
      {"many later deadlines", Ms(10), 50, Ms(1), Ms(10), Ms(60), 2},
      {"same deadline", Ms(10), 1, TimeDelta(), Ms(10), Ms(10), 1},
      // The old wake-up is abandoned and does nothing when it comes at 10.
      {"earlier deadline", Ms(10), 1, Ms(2), Ms(3), Ms(5), 2},
      {"zero delay", Ms(10), 1, Ms(2), TimeDelta(), Ms(2), 2},
      {"from zero to later", TimeDelta(), 1, TimeDelta(), Ms(7), Ms(7), 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    runs_.clear();
    const TimeTicks start = clock_.NowTicks();
    auto counting = MakeRefCounted<CountingTaskRunner>(runner());
    OneShotTimer timer(&clock_);
    timer.SetTaskRunner(counting);
    timer.Start(FROM_HERE, c.first_delay, Record());
    for (int i = 0; i < c.restarts; ++i) {
      clock_.Advance(c.step);
      timer.Start(FROM_HERE, c.restart_delay, Record());
    }
    RunFor(c.expected_run + Ms(100) - (clock_.NowTicks() - start));
    ASSERT_EQ(runs_.size(), 1u);
    EXPECT_EQ(runs_[0] - (start - start_), c.expected_run);
    EXPECT_EQ(counting->posts(), c.expected_posts);
    EXPECT_FALSE(timer.IsRunning());
  }
}

TEST_F(OneShotTimerTest, StoppedTimerDoesNotRunItsTask) {
  OneShotTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(10), Record());
  clock_.Advance(Ms(3));
  timer.Stop();
  EXPECT_FALSE(timer.IsRunning());
  // The wake-up still comes at 10 and does nothing.
  RunFor(Ms(30));
  EXPECT_TRUE(runs_.empty());
}

TEST_F(OneShotTimerTest, ResetStartsTheDelayAgain) {
  OneShotTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(10), Record());
  clock_.Advance(Ms(6));
  timer.Reset();
  RunFor(Ms(30));
  EXPECT_EQ(runs_, std::vector<TimeDelta>{Ms(16)});
}

// A stopped or spent one-shot timer has no task left: Reset must not post a
// wake-up that would run a null task.
TEST_F(OneShotTimerTest, ResetWithoutATaskDoesNothing) {
  struct Case {
    const char* name;
    bool start;
    bool stop;
    bool let_it_run;
  };
  const Case kCases[] = {
      {"never started", false, false, false},
      {"stopped", true, true, false},
      {"already ran", true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    runs_.clear();
    auto counting = MakeRefCounted<CountingTaskRunner>(runner());
    OneShotTimer timer(&clock_);
    timer.SetTaskRunner(counting);
    if (c.start)
      timer.Start(FROM_HERE, Ms(10), Record());
    if (c.stop)
      timer.Stop();
    if (c.let_it_run)
      RunFor(Ms(15));
    const size_t runs_before = runs_.size();
    const int posts_before = counting->posts();
    timer.Reset();
    EXPECT_FALSE(timer.IsRunning());
    EXPECT_EQ(counting->posts(), posts_before);
    RunFor(Ms(30));
    EXPECT_EQ(runs_.size(), runs_before);
  }
}

TEST_F(OneShotTimerTest, RestartFromInsideTheTaskRunsItAgain) {
  OneShotTimer timer(&clock_);
  int runs = 0;
  RepeatingClosure task;
  task = BindRepeating(
      [](OneShotTimer* timer, int* runs, RepeatingClosure* self) {
        ++*runs;
        if (*runs < 3)
          timer->Start(FROM_HERE, Ms(5), *self);
      },
      Unretained(&timer), Unretained(&runs), Unretained(&task));
  timer.Start(FROM_HERE, Ms(10), task);
  RunFor(Ms(50));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(Elapsed(), Ms(50));
  EXPECT_FALSE(timer.IsRunning());
}

// The task's bound state must outlive the run even though the task destroys
// the timer that held it (ASan would see the state freed mid-call).
TEST_F(OneShotTimerTest, TaskMayDestroyTheTimer) {
  auto timer = std::make_unique<OneShotTimer>(&clock_);
  bool ran = false;
  timer->Start(
      FROM_HERE, Ms(10),
      BindOnce(
          [](std::unique_ptr<OneShotTimer>* timer, bool* ran,
             std::unique_ptr<int> payload) {
            timer->reset();
            *ran = *payload == 42;
          },
          Unretained(&timer), Unretained(&ran), std::make_unique<int>(42)));
  RunFor(Ms(20));
  EXPECT_TRUE(ran);
  EXPECT_EQ(timer, nullptr);
}

TEST_F(OneShotTimerTest, StopFromInsideTheTaskKeepsTheTaskAlive) {
  OneShotTimer timer(&clock_);
  int seen = 0;
  timer.Start(
      FROM_HERE, Ms(10),
      BindOnce(
          [](OneShotTimer* timer, int* seen, std::unique_ptr<int> v) {
            timer->AbandonAndStop();
            timer->Stop();
            *seen = *v;
          },
          Unretained(&timer), Unretained(&seen), std::make_unique<int>(7)));
  RunFor(Ms(20));
  EXPECT_EQ(seen, 7);
  EXPECT_FALSE(timer.IsRunning());
}

struct Receiver {
  void Fire() { ++fired; }
  int fired = 0;
};

TEST_F(OneShotTimerTest, StartWithReceiverAndMethod) {
  Receiver receiver;
  OneShotTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(4), &receiver, &Receiver::Fire);
  RunFor(Ms(10));
  EXPECT_EQ(receiver.fired, 1);
}

}  // namespace
}  // namespace one_shot_timer_test
}  // namespace timer_test
}  // namespace mav_base
