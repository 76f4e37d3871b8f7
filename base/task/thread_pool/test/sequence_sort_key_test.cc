/*
 * Checks that sort keys compare by priority first and fall back on the queue time between equal
 * priorities, where the earlier one goes first.
 */
#include "base/task/thread_pool/sequence_sort_key.h"

#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

TEST(SequenceSortKeyTest, HigherPriorityFirstThenEarlierTime) {
  // Fixed offsets instead of clock readings guarantee that t0 is before t1 on each run.
  const TimeTicks t0 = TimeTicks() + TimeDelta::FromSeconds(1);
  const TimeTicks t1 = t0 + TimeDelta::FromMicroseconds(1);
  struct Case {
    SequenceSortKey a;
    SequenceSortKey b;
    // The operator under test is <=, so the last case, with two equal keys, expects true.
    bool a_precedes_or_ties_b;
  };
  const Case kCases[] = {
      {{TaskPriority::USER_BLOCKING, t1},
       {TaskPriority::USER_VISIBLE, t0},
       true},
      {{TaskPriority::USER_VISIBLE, t0},
       {TaskPriority::USER_BLOCKING, t1},
       false},
      {{TaskPriority::BEST_EFFORT, t0}, {TaskPriority::BEST_EFFORT, t1}, true},
      {{TaskPriority::BEST_EFFORT, t1}, {TaskPriority::BEST_EFFORT, t0}, false},
      {{TaskPriority::USER_VISIBLE, t0},
       {TaskPriority::USER_VISIBLE, t0},
       true},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.a_precedes_or_ties_b, c.a <= c.b)
        << static_cast<int>(c.a.priority()) << " vs "
        << static_cast<int>(c.b.priority());
  }
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
