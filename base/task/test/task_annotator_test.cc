/*
 * Checks how TaskAnnotator runs a task: it publishes the task as the thread's current one during
 * the run, lets a task queued meanwhile inherit the posting chain, and logs a warning when the run
 * takes over one second. All tests but the last build PendingTask objects by hand and call RunTask
 * directly, so no queue or loop takes part; posting is imitated by calling WillQueueTask from
 * inside a running task. Time comes from fake clocks that the tasks themselves push forward, and
 * warnings are read back from the captured console log. The last test reads the system's real
 * clocks.
 */
#include "base/task/common/task_annotator.h"

#include <gtest/gtest.h>

#include <string>

#include "base/functional/bind.h"
#include "base/time/tick_clock.h"
#include "testing/console_log_capture.h"

namespace mav_base {
namespace {

// Makes a recognisable program counter from a small number. The tests only compare these pointers;
// they point at no real code.
const void* Pc(uintptr_t value) {
  return reinterpret_cast<const void*>(value);
}

// Moves only when Advance() is called, so a run lasts exactly as long as its task says.
class ManualTickClock : public TickClock {
 public:
  TimeTicks NowTicks() const override { return now_; }
  int64_t NowMs() const override {
    return (now_ - TimeTicks()).InMilliseconds();
  }
  void Advance(TimeDelta delta) { now_ += delta; }

 private:
  // A default TimeTicks is the null value; starting 100 s above it keeps real readings distinct
  // from null.
  TimeTicks now_ = TimeTicks() + TimeDelta::FromSeconds(100);
};

TEST(TaskAnnotatorTest, RunTaskMakesTheTaskCurrentAndRestoresThePrevious) {
  TaskAnnotator annotator;
  const PendingTask* seen_outer = nullptr;
  const PendingTask* seen_inner = nullptr;
  const PendingTask* seen_after_inner = nullptr;

  PendingTask inner(FROM_HERE, BindOnce(
                                   [](const PendingTask** seen) {
                                     *seen =
                                         TaskAnnotator::CurrentTaskForThread();
                                   },
                                   &seen_inner));
  PendingTask outer(FROM_HERE,
                    BindOnce(
                        [](TaskAnnotator* annotator, PendingTask* inner,
                           const PendingTask** seen_outer,
                           const PendingTask** seen_after_inner) {
                          *seen_outer = TaskAnnotator::CurrentTaskForThread();
                          // A nested run on the same annotator: `inner` is current until it
                          // returns, and then `outer` must be current again, not null.
                          annotator->RunTask("test", inner);
                          *seen_after_inner =
                              TaskAnnotator::CurrentTaskForThread();
                        },
                        &annotator, &inner, &seen_outer, &seen_after_inner));

  EXPECT_EQ(nullptr, TaskAnnotator::CurrentTaskForThread());
  annotator.RunTask("test", &outer);
  // Compared by address: the annotator has to publish the caller's own PendingTask, not a copy of
  // it.
  EXPECT_EQ(&outer, seen_outer);
  EXPECT_EQ(&inner, seen_inner);
  EXPECT_EQ(&outer, seen_after_inner);
  EXPECT_EQ(nullptr, TaskAnnotator::CurrentTaskForThread());
  // Consumed.
  EXPECT_TRUE(outer.task.is_null());
  EXPECT_TRUE(inner.task.is_null());
}

// The child's chain is the parent's posting location followed by the parent's own chain, cut to
// four entries. A parent posted from 0x100 with {1, 2, 3, 4} gives the child {0x100, 1, 2, 3}; the
// 4 falls off the end and sets the overflow flag.
TEST(TaskAnnotatorTest, WillQueueTaskInheritsTheRunningTasksChain) {
  struct Case {
    const char* name;
    // Newest entry first; null marks an unused slot.
    std::array<const void*, 4> parent_backtrace;
    // Overflow is inherited, so a child with free slots can still carry it, as in the last case.
    bool parent_overflow;
    std::array<const void*, 4> expected_backtrace;
    bool expected_overflow;
  } const kCases[] = {
      {"first generation",
       {},
       false,
       {Pc(0x100), nullptr, nullptr, nullptr},
       false},
      {"shifts the chain",
       {Pc(1), Pc(2), Pc(3), nullptr},
       false,
       {Pc(0x100), Pc(1), Pc(2), Pc(3)},
       false},
      {"full chain overflows",
       {Pc(1), Pc(2), Pc(3), Pc(4)},
       false,
       {Pc(0x100), Pc(1), Pc(2), Pc(3)},
       true},
      {"overflow is kept",
       {Pc(1), nullptr, nullptr, nullptr},
       true,
       {Pc(0x100), Pc(1), nullptr, nullptr},
       true},
  };
  TaskAnnotator annotator;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The closure is null because the child is only annotated here, not run.
    PendingTask child(FROM_HERE, OnceClosure());
    PendingTask parent(Location("parent.cc", 1, Pc(0x100)),
                       BindOnce(
                           [](TaskAnnotator* annotator, PendingTask* child) {
                             annotator->WillQueueTask("test", child, "queue");
                           },
                           &annotator, &child));
    parent.task_backtrace = c.parent_backtrace;
    parent.task_backtrace_overflow = c.parent_overflow;
    // Set on the parent alone. An untouched task has tag 0, so a 31 in the child can only have
    // come from the parent.
    parent.context_tag = 31;

    annotator.RunTask("test", &parent);
    EXPECT_EQ(c.expected_backtrace, child.task_backtrace);
    EXPECT_EQ(c.expected_overflow, child.task_backtrace_overflow);
    EXPECT_EQ(31u, child.context_tag);
  }
}

TEST(TaskAnnotatorTest, WillQueueTaskKeepsAnnotatedOrOrphanTasks) {
  TaskAnnotator annotator;
  // No task running: nothing to inherit.
  PendingTask orphan(FROM_HERE, OnceClosure());
  // Called outside any RunTask, so the thread has no current task to copy from.
  annotator.WillQueueTask("test", &orphan, "queue");
  EXPECT_EQ(nullptr, orphan.task_backtrace[0]);
  EXPECT_EQ(0u, orphan.context_tag);

  // Already annotated: left alone.
  PendingTask annotated(FROM_HERE, OnceClosure());
  // One entry in the first slot is enough to count as annotated. The tag is then skipped as well:
  // it stays 0 although the parent carries 5.
  annotated.task_backtrace[0] = Pc(7);
  PendingTask parent(Location("parent.cc", 1, Pc(0x100)),
                     BindOnce(
                         [](TaskAnnotator* annotator, PendingTask* child) {
                           annotator->WillQueueTask("test", child, "queue");
                         },
                         &annotator, &annotated));
  parent.context_tag = 5;
  annotator.RunTask("test", &parent);
  EXPECT_EQ(Pc(7), annotated.task_backtrace[0]);
  EXPECT_EQ(nullptr, annotated.task_backtrace[1]);
  EXPECT_EQ(0u, annotated.context_tag);
}

TEST(TaskAnnotatorTest, WarnsOnlyAboutTasksOverOneSecond) {
  struct Case {
    TimeDelta duration;
    // The limit itself is still silent: 1000 ms gives no warning, while one microsecond more,
    // 1000001, does.
    bool warns;
  } const kCases[] = {
      {TimeDelta::FromMilliseconds(10), false},
      {TimeDelta::FromMilliseconds(1000), false},
      {TimeDelta::FromMicroseconds(1000001), true},
      {TimeDelta::FromMilliseconds(1001), true},
  };
  // Shared by the cases and not reset between them; a run is measured as a difference, so its
  // starting point does not matter.
  ManualTickClock clock;
  TaskAnnotator annotator(&clock);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.duration.InMicroseconds());
    PendingTask task(
        Location("../../media/slow_work.cc", 88, nullptr),
        BindOnce([](ManualTickClock* clock,
                    TimeDelta duration) { clock->Advance(duration); },
                 &clock, c.duration));
    // The capture surrounds a single run, so the warnings counted below belong to this task alone.
    mav_testing::CaptureConsoleLog();
    annotator.RunTask("test", &task);
    const std::string output = mav_testing::GetCapturedConsoleLog();

    // The figure is in whole milliseconds, so the run of 1000001 microseconds is reported as 1000,
    // the same number as the longest run that stays silent.
    const std::string expected =
        "posted_from: @../../media/slow_work.cc:88 RunTask took(ms): " +
        std::to_string(c.duration.InMilliseconds());
    EXPECT_EQ(c.warns, output.find(expected) != std::string::npos) << output;
    // Finding the text once does not rule out a second warning, so the occurrences are counted.
    // Each search restarts one character after the last hit, which keeps the loop from finding the
    // same one again.
    size_t warnings = 0;
    for (size_t at = output.find("RunTask took(ms)"); at != std::string::npos;
         at = output.find("RunTask took(ms)", at + 1)) {
      ++warnings;
    }
    EXPECT_EQ(c.warns ? 1u : 0u, warnings) << output;
    if (c.warns) {
      EXPECT_NE(std::string::npos, output.find("[W]")) << output;
    }
  }
}

// Reads a time the test sets, and counts the readings.
class CountingTickClock : public TickClock {
 public:
  TimeTicks NowTicks() const override {
    ++reads;
    return now;
  }
  int64_t NowMs() const override {
    return (now - TimeTicks()).InMilliseconds();
  }

  TimeTicks now = TimeTicks() + TimeDelta::FromSeconds(100);
  // Mutable because NowTicks() is const in the interface. NowMs() does not add to it.
  mutable int reads = 0;
};

// The end of a run is first checked with the coarse clock: a run it shows
// to be short costs no second precise reading, and any other is measured
// precisely, so that a coarse clock lagging behind never hides a slow task.
TEST(TaskAnnotatorTest, CoarseClockSparesOnlyTheEndOfShortRuns) {
  struct Case {
    TimeDelta precise_duration;
    // What the coarse clock shows for the same run. It is zero in one case, since a clock that
    // moves in steps may not move at all during a short run.
    TimeDelta coarse_duration;
    bool warns;
    // A 1 means that only the start was read precisely, a 2 that the end was too. The coarse
    // duration decides: 99 ms still gives 1, and 100 ms gives 2.
    int precise_reads;
  } const kCases[] = {
      {TimeDelta::FromMilliseconds(10), TimeDelta::FromMilliseconds(10), false,
       1},
      {TimeDelta::FromMilliseconds(10), TimeDelta(), false, 1},
      {TimeDelta::FromMilliseconds(99), TimeDelta::FromMilliseconds(99), false,
       1},
      {TimeDelta::FromMilliseconds(100), TimeDelta::FromMilliseconds(100),
       false, 2},
      {TimeDelta::FromMilliseconds(1000), TimeDelta::FromMilliseconds(1000),
       false, 2},
      {TimeDelta::FromMilliseconds(1001), TimeDelta::FromMilliseconds(1001),
       true, 2},
      // Lagging behind by 51 ms: still far past the limit.
      {TimeDelta::FromMilliseconds(1001), TimeDelta::FromMilliseconds(950),
       true, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.precise_duration.InMicroseconds());
    SCOPED_TRACE(c.coarse_duration.InMicroseconds());
    CountingTickClock precise;
    CountingTickClock coarse;
    // Both clocks must start level, so that any lag comes only from the different amounts the task
    // adds to them.
    coarse.now = precise.now;
    TaskAnnotator annotator(&precise, &coarse);
    PendingTask task(Location("../../media/slow_work.cc", 89, nullptr),
                     BindOnce(
                         [](CountingTickClock* precise,
                            CountingTickClock* coarse, const Case* c) {
                           precise->now += c->precise_duration;
                           coarse->now += c->coarse_duration;
                         },
                         &precise, &coarse, &c));
    mav_testing::CaptureConsoleLog();
    annotator.RunTask("test", &task);
    const std::string output = mav_testing::GetCapturedConsoleLog();
    // The reported figure must be the precise one: in the lagging case 1001 has to appear, not
    // 950.
    EXPECT_EQ(
        c.warns,
        output.find("RunTask took(ms): " +
                    std::to_string(c.precise_duration.InMilliseconds())) !=
            std::string::npos)
        << output;
    EXPECT_EQ(c.precise_reads, precise.reads);
  }
}

// The system's coarse clock is what the check above needs: on the timeline
// of TimeTicks::Now(), never ahead of it and far less than the threshold
// behind.
TEST(TaskAnnotatorTest, SystemCoarseClockTrailsTheMonotonicClockClosely) {
  // The lag changes with the moment of reading and is greatest just before the coarse clock steps,
  // so many pairs are sampled.
  for (int i = 0; i < 100; ++i) {
    // The coarse clock has to be read first. In the other order, a step between the two readings
    // could put it ahead of the precise value and fail the check.
    const TimeTicks coarse = TaskAnnotator::SystemCoarseNowForTesting();
    const TimeTicks precise = TimeTicks::Now();
    EXPECT_LE(coarse, precise);
    // This bound keeps slow tasks from being missed: a run longer than kSlowTaskThreshold,
    // shortened by a lag below this difference, still shows more than kCoarseCheckLimit and so
    // gets its precise reading.
    EXPECT_LT(precise - coarse, TaskAnnotator::kSlowTaskThreshold -
                                    TaskAnnotator::kCoarseCheckLimit);
  }
}

}  // namespace
}  // namespace mav_base
