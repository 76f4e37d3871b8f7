/*
 * Drives the budget by hand with fixed intervals and byte counts, without a clock, to pin the fill
 * rate, the carry-over limit and the two bounds.
 */
#include "vexa/pacing/interval_budget.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

TEST(IntervalBudgetTest, FillsAtTheTargetRateUpTo200Ms) {
  IntervalBudget budget(800, true);
  EXPECT_EQ(budget.max_bytes_in_budget(), 20000);
  budget.IncreaseBudget(20);
  EXPECT_EQ(budget.bytes_remaining(), 2000);
  // Uncapped, the balance would reach 2,000 + 100,000; the ceiling of 800 × 25 holds it at 20,000.
  budget.IncreaseBudget(1000);
  EXPECT_EQ(budget.bytes_remaining(), 20000);
}

TEST(IntervalBudgetTest, CarriesOnlyALeftoverBelowOnePacketWithoutBuildUp) {
  struct Case {
    int64_t used;
    int64_t expected_after_next;
  } const kCases[] = {
      {501, 1499 + 2000},  // 1,499 left: carried over
      {500, 2000},         // 1,500 left: not
      {2000, 2000},        // nothing left
      {3000, 1000},        // overuse is paid back
  };
  for (const Case& c : kCases) {
    IntervalBudget budget(800, false);
    // Each case starts from 2,000 bytes, so using 3,000 leaves -1,000 and the next 2,000 bring it
    // to 1,000.
    budget.IncreaseBudget(20);
    budget.UseBudget(c.used);
    budget.IncreaseBudget(20);
    EXPECT_EQ(budget.bytes_remaining_include_overuse(), c.expected_after_next)
        << "used " << c.used;
  }
}

TEST(IntervalBudgetTest, OveruseIsBoundedAndHiddenFromBytesRemaining) {
  IntervalBudget budget(800, true);
  budget.UseBudget(50000);
  EXPECT_EQ(budget.bytes_remaining_include_overuse(), -20000);
  EXPECT_EQ(budget.bytes_remaining(), 0);
  // A lower target narrows the bounds at once.
  budget.set_target_rate_kbps(400);
  EXPECT_EQ(budget.bytes_remaining_include_overuse(), -10000);
  // -10,000 + 50,000 would be 40,000, cut to the new ceiling of 400 × 25.
  budget.IncreaseBudget(1000);
  EXPECT_EQ(budget.bytes_remaining(), 10000);
  // Lowering the rate also cuts a positive balance, here to 100 × 25.
  budget.set_target_rate_kbps(100);
  EXPECT_EQ(budget.bytes_remaining(), 2500);
}

}  // namespace
}  // namespace vexa
