/*
 * Checks when a RepeatingTimer fires, by letting tasks write down the test time of their runs and
 * comparing the list with the expected schedule. Time moves through RunFor, or by advancing the
 * clock by hand without running tasks, which can leave a wake-up overdue. The schedules rest on
 * two habits of the timer: it posts the next wake-up before it runs the task, and Stop leaves both
 * the posted wake-up and the stored task in place.
 */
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
namespace {

class RepeatingTimerTest : public TimerTestBase {
 public:
  RepeatingClosure Record() {
    return BindRepeating(
        [](RepeatingTimerTest* test) {
          test->runs_.push_back(test->Elapsed());
        },
        Unretained(this));
  }

  std::vector<TimeDelta> runs_;
};

TEST_F(RepeatingTimerTest, RunsEveryPeriodUntilStopped) {
  RepeatingTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(10), Record());
  EXPECT_EQ(timer.GetCurrentDelay(), Ms(10));
  RunFor(Ms(35));
  EXPECT_EQ(runs_, (std::vector<TimeDelta>{Ms(10), Ms(20), Ms(30)}));
  EXPECT_TRUE(timer.IsRunning());
  // Stop does not withdraw the wake-up already posted for 40. It comes during the next RunFor,
  // finds is_running_ false and neither runs the task nor posts again.
  timer.Stop();
  RunFor(Ms(30));
  EXPECT_EQ(runs_.size(), 3u);
}

// A period that is not positive would be a busy loop on the sequence.
TEST_F(RepeatingTimerTest, NonPositivePeriodIsRefusedAndLeavesTheTimerStopped) {
  struct Case {
    const char* name;
    TimeDelta period;
    bool was_running;
  };
  const Case kCases[] = {
      {"zero", TimeDelta(), false},
      {"negative", Ms(-3), false},
      {"minimum", TimeDelta::Min(), false},
      {"zero on a running timer", TimeDelta(), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    runs_.clear();
    auto counting = MakeRefCounted<CountingTaskRunner>(runner());
    RepeatingTimer timer(&clock_);
    timer.SetTaskRunner(counting);
    if (c.was_running)
      timer.Start(FROM_HERE, Ms(10), Record());
    const int posts_before = counting->posts();
    timer.Start(FROM_HERE, c.period, Record());
    // Checked before running: a posted zero period would spin forever.
    ASSERT_FALSE(timer.IsRunning());
    ASSERT_EQ(counting->posts(), posts_before);
    // Passes 10, when the wake-up of the row with a running timer is due. The refused Start has
    // called Stop, so that wake-up does nothing either.
    RunFor(Ms(25));
    EXPECT_TRUE(runs_.empty());
    EXPECT_FALSE(timer.IsRunning());
  }
}

// Each period is measured from the start of the run before it, so a slow
// task does not push the schedule back.
TEST_F(RepeatingTimerTest, PeriodStartsWhenTheRunStarts) {
  RepeatingTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(10),
              BindRepeating(
                  [](RepeatingTimerTest* test) {
                    test->runs_.push_back(test->Elapsed());
                    // Makes the task take 3 ms of test time. The wake-up for 20 was posted at 10,
                    // before the task began, so the next run is not pushed to 23.
                    test->clock_.Advance(Ms(3));
                  },
                  Unretained(this)));
  RunFor(Ms(35));
  EXPECT_EQ(runs_, (std::vector<TimeDelta>{Ms(10), Ms(20), Ms(30)}));
}

TEST_F(RepeatingTimerTest, ResetsWithLaterDeadlinesPostOneWakeUpPerPeriod) {
  RepeatingTimer timer(&clock_);
  timer.SetTaskRunner(counting_runner_);
  timer.Start(FROM_HERE, Ms(10), Record());
  // Traffic pushes the timer back every millisecond for 30 ms.
  for (int i = 0; i < 30; ++i) {
    clock_.Advance(Ms(1));
    timer.Reset();
  }
  // The last Reset, at 30, moves the deadline to 40. Each new deadline lies after the posted 10,
  // so Reset only stores it and posts nothing.
  EXPECT_EQ(counting_runner_->posts(), 1);
  RunFor(Ms(15));  // to 45: the overdue wake-up for 10 re-posts for 40
  EXPECT_EQ(runs_, std::vector<TimeDelta>{Ms(40)});
  // One wake-up at 10 re-posted for 40, then the period after the run.
  EXPECT_EQ(counting_runner_->posts(), 3);
}

TEST_F(RepeatingTimerTest, ResetWithAnEarlierDeadlineReplacesTheWakeUp) {
  RepeatingTimer timer(&clock_);
  timer.SetTaskRunner(counting_runner_);
  timer.Start(FROM_HERE, Ms(50), Record());
  clock_.Advance(Ms(5));
  // The new deadline is 5 + 10 = 15, before the posted 50. Waiting for the old wake-up would be
  // too late, so a second one is posted.
  timer.Start(FROM_HERE, Ms(10), Record());
  EXPECT_EQ(counting_runner_->posts(), 2);
  RunFor(Ms(48));  // to 53
  // The abandoned wake-up for 50 comes and does nothing.
  EXPECT_EQ(runs_, (std::vector<TimeDelta>{Ms(15), Ms(25), Ms(35), Ms(45)}));
}

TEST_F(RepeatingTimerTest, StopAndStartFromInsideTheTask) {
  enum Action { kStop, kAbandonAndStop, kRestart, kStopThenReset };
  struct Case {
    const char* name;
    Action action;  // done by the second run
    std::vector<TimeDelta> expected_runs;
  };
  const Case kCases[] = {
      {"stop", kStop, {Ms(10), Ms(20)}},
      {"abandon and stop", kAbandonAndStop, {Ms(10), Ms(20)}},
      // From 20 on the period is 3 ms.
      {"restart",
       kRestart,
       {Ms(10), Ms(20), Ms(23), Ms(26), Ms(29), Ms(32), Ms(35), Ms(38), Ms(41),
        Ms(44)}},
      // The wake-up posted for 30 before the run is kept.
      {"stop then reset", kStopThenReset, {Ms(10), Ms(20), Ms(30), Ms(40)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RepeatingTimer timer(&clock_);
    struct State {
      const SimpleTestTickClock* clock;
      RepeatingTimer* timer;
      Action action;
      // The cases share one clock, so runs are measured from the start of their own case and not
      // from SetUp.
      TimeTicks start;
      std::vector<TimeDelta> runs;
      RepeatingClosure self;
    } state{&clock_, &timer, c.action, clock_.NowTicks(), {}, {}};
    state.self = BindRepeating(
        [](State* s) {
          s->runs.push_back(s->clock->NowTicks() - s->start);
          if (s->runs.size() != 2)
            return;
          switch (s->action) {
            case kStop:
              s->timer->Stop();
              break;
            case kAbandonAndStop:
              s->timer->AbandonAndStop();
              break;
            case kRestart:
              // The new deadline of 23 is before the pending 30, so that wake-up is abandoned.
              // Start also replaces the stored callback during the run; the timer runs a copy, so
              // the bound state stays alive.
              s->timer->Start(FROM_HERE, Ms(3), s->self);
              break;
            case kStopThenReset:
              s->timer->Stop();
              // Reset works after Stop because a repeating timer keeps its task. The new deadline,
              // 20 + 10 = 30, equals the posted one, so only is_running_ has to be set again.
              s->timer->Reset();
              break;
          }
        },
        Unretained(&state));
    timer.Start(FROM_HERE, Ms(10), state.self);
    RunFor(Ms(45));
    EXPECT_EQ(state.runs, c.expected_runs);
    timer.Stop();
  }
}

// The task must run on a copy of the callback: dropping or destroying the
// timer from inside the task frees the stored one.
TEST_F(RepeatingTimerTest, TaskMayAbandonOrDestroyTheTimer) {
  struct Payload {
    ~Payload() { value = 0; }
    int value = 42;
  };
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy);
    auto timer = std::make_unique<RepeatingTimer>(&clock_);
    int seen = 0;
    int runs = 0;
    timer->Start(FROM_HERE, Ms(10),
                 BindRepeating(
                     [](std::unique_ptr<RepeatingTimer>* timer, bool destroy,
                        int* seen, int* runs, Payload* payload) {
                       ++*runs;
                       (*timer)->AbandonAndStop();
                       // Abandoning has disarmed the wake-up for 20, posted before this run, which
                       // keeps `runs` at 1. Destroying the timer then frees its stored callback;
                       // the payload belongs to the bound state, which the running copy still
                       // holds.
                       if (destroy)
                         timer->reset();
                       *seen = payload->value;
                     },
                     Unretained(&timer), destroy, Unretained(&seen),
                     Unretained(&runs), Owned(new Payload)));
    RunFor(Ms(35));
    EXPECT_EQ(seen, 42);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(timer == nullptr, destroy);
  }
}

TEST_F(RepeatingTimerTest, ResetAfterStopResumesWithTheKeptTask) {
  RepeatingTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(10), Record());
  RunFor(Ms(12));
  timer.Stop();
  RunFor(Ms(20));  // to 32
  // By 32 the wake-up for 20 has come and gone, so none is pending. Reset posts a new one a full
  // period from now, at 42, for the task that Stop left stored.
  timer.Reset();
  EXPECT_TRUE(timer.IsRunning());
  RunFor(Ms(15));  // to 47
  EXPECT_EQ(runs_, (std::vector<TimeDelta>{Ms(10), Ms(42)}));
}

TEST_F(RepeatingTimerTest, ResetOnANeverStartedTimerDoesNothing) {
  RepeatingTimer timer(&clock_);
  timer.SetTaskRunner(counting_runner_);
  // With no task stored, Reset returns before it posts or marks the timer as running.
  timer.Reset();
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(counting_runner_->posts(), 0);
  RunUntilIdle();
}

struct Ticker {
  void Tick() { ++ticks; }
  int ticks = 0;
};

TEST_F(RepeatingTimerTest, StartWithReceiverAndMethod) {
  Ticker ticker;
  RepeatingTimer timer(&clock_);
  timer.Start(FROM_HERE, Ms(5), &ticker, &Ticker::Tick);
  RunFor(Ms(22));
  EXPECT_EQ(ticker.ticks, 4);
}

}  // namespace
}  // namespace timer_test
}  // namespace mav_base
