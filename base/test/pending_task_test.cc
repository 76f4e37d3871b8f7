/*
 * Pins how PendingTask is ordered, moved and default-built, with no message loop involved. The
 * ordering is checked in two steps: operator< pair by pair, then the standard heap algorithms
 * driven by it, as a queue of tasks would use them.
 */
#include "base/pending_task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "base/functional/bind.h"

namespace mav_base {
namespace pending_task_test {
namespace {

// Offsets count from the null TimeTicks, so Ticks(0) would itself be null; the tests pass positive
// times to stay distinct from an unset one.
TimeTicks Ticks(int64_t us) {
  return TimeTicks() + TimeDelta::FromMicroseconds(us);
}

// The closure stays null because the ordering tests look at just the time and the number, which is
// set after construction.
PendingTask MakeTask(int64_t run_time_us, int sequence_num) {
  PendingTask task(FROM_HERE, OnceClosure(), Ticks(run_time_us));
  task.sequence_num = sequence_num;
  return task;
}

TEST(PendingTaskTest, LessMeansRunsLater) {
  struct Case {
    int64_t a_time;
    int a_seq;
    int64_t b_time;
    int b_seq;
    bool a_less_than_b;
  } const kCases[] = {
      {20, 1, 10, 2, true},   // later time is less, whatever the numbers
      {10, 2, 20, 1, false},  // earlier time is greater
      {10, 5, 10, 3, true},   // same time: larger number is less
      {10, 3, 10, 5, false}, {10, 3, 10, 3, false},  // equal is not less
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(c.a_less_than_b,
              MakeTask(c.a_time, c.a_seq) < MakeTask(c.b_time, c.b_seq))
        << c.a_time << "/" << c.a_seq << " vs " << c.b_time << "/" << c.b_seq;
  }
}

TEST(PendingTaskTest, HeapYieldsEarliestTimeThenSmallestSequenceNumber) {
  std::vector<PendingTask> heap;
  const std::pair<int64_t, int> kPushed[] = {{30, 1}, {10, 4}, {20, 2},
                                             {10, 3}, {10, 6}, {20, 5}};
  // The std heap keeps its greatest element at the front, so "later is less" brings the earliest
  // task there. Time 10 gives 3, 4, 6, time 20 gives 2, 5 and time 30 gives 1, whatever the push
  // order.
  for (const auto& [time, seq] : kPushed) {
    heap.push_back(MakeTask(time, seq));
    std::push_heap(heap.begin(), heap.end());
  }

  std::vector<int> popped;
  while (!heap.empty()) {
    // pop_heap moves the front task to the back, so it has to be read before pop_back destroys it.
    std::pop_heap(heap.begin(), heap.end());
    popped.push_back(heap.back().sequence_num);
    heap.pop_back();
  }
  EXPECT_EQ((std::vector<int>{3, 4, 6, 2, 5, 1}), popped);
}

TEST(PendingTaskTest, MoveTakesTheTaskAndCopiesTheRest) {
  int runs = 0;
  PendingTask original(FROM_HERE, BindOnce([](int* n) { ++*n; }, &runs),
                       Ticks(5), Nestable::kNonNestable);
  original.sequence_num = 9;
  original.context_tag = 77;
  original.task_backtrace[0] = &runs;
  original.is_high_res = true;

  PendingTask moved(std::move(original));
  // Reading the moved-from object is intended: its closure must be gone, or the same task could
  // run twice.
  EXPECT_TRUE(original.task.is_null());
  ASSERT_FALSE(moved.task.is_null());
  EXPECT_EQ(Ticks(5), moved.delayed_run_time);
  EXPECT_EQ(9, moved.sequence_num);
  EXPECT_EQ(77u, moved.context_tag);
  EXPECT_EQ(&runs, moved.task_backtrace[0]);
  EXPECT_EQ(Nestable::kNonNestable, moved.nestable);
  EXPECT_TRUE(moved.is_high_res);

  PendingTask assigned;
  assigned = std::move(moved);
  EXPECT_TRUE(moved.task.is_null());
  EXPECT_EQ(9, assigned.sequence_num);
  // The closure must still reach the counter after two moves.
  std::move(assigned.task).Run();
  EXPECT_EQ(1, runs);
}

TEST(PendingTaskTest, DefaultsAreUnset) {
  const PendingTask task(FROM_HERE, OnceClosure());
  EXPECT_TRUE(task.delayed_run_time.is_null());
  EXPECT_TRUE(task.queue_time.is_null());
  EXPECT_EQ(0, task.sequence_num);
  EXPECT_EQ(0u, task.context_tag);
  EXPECT_FALSE(task.task_backtrace_overflow);
  EXPECT_FALSE(task.is_high_res);
  EXPECT_EQ(Nestable::kNestable, task.nestable);
  for (const void* pc : task.task_backtrace)
    EXPECT_EQ(nullptr, pc);
}

}  // namespace
}  // namespace pending_task_test
}  // namespace mav_base
