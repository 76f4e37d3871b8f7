/*
 * Checks that a flag set runs the callbacks of raised flags once and in bit order, and that its
 * groups grow and vanish with the flags in them. The tests hold the flags in local vectors, which
 * go before the fixture's set does, and raise them through SetActive. RunActiveCallbacks then does
 * one pass on the test's thread.
 */
#include "base/task/sequence_manager/atomic_flag_set.h"

#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace sequence_manager {
namespace internal {
namespace {

class AtomicFlagSetTest : public testing::Test {
 protected:
  AtomicFlagSet flag_set_{AssociatedThreadId::CreateBound()};
};

TEST_F(AtomicFlagSetTest, RunsRaisedCallbacksOnceLowestBitFirst) {
  std::vector<int> order;
  std::vector<AtomicFlagSet::AtomicFlag> flags;
  for (int i = 0; i < 5; ++i)
    flags.push_back(flag_set_.AddFlag(BindRepeating(
        [](std::vector<int>* order, int i) { order->push_back(i); }, &order,
        i)));
  flags[3].SetActive(true);
  flags[1].SetActive(true);
  flags[4].SetActive(true);
  // Lowering a flag before the pass takes its request back, so 4 is missing from the result
  // although it was raised.
  flags[4].SetActive(false);
  flag_set_.RunActiveCallbacks();
  EXPECT_EQ(order, (std::vector<int>{1, 3}));
  order.clear();
  // The first pass lowered flags 1 and 3, so a second one finds nothing to run.
  flag_set_.RunActiveCallbacks();
  EXPECT_TRUE(order.empty());
}

TEST_F(AtomicFlagSetTest, GroupsComeAndGoWithTheirFlags) {
  struct Case {
    size_t flags;
    size_t groups;
  };
  // A group has room for 64 flags: the 65th opens a second group and the 129th a third.
  const Case kCases[] = {{1, 1}, {64, 1}, {65, 2}, {128, 2}, {129, 3}};
  for (const Case& c : kCases) {
    std::vector<AtomicFlagSet::AtomicFlag> flags;
    for (size_t i = 0; i < c.flags; ++i)
      flags.push_back(flag_set_.AddFlag(DoNothing()));
    EXPECT_EQ(flag_set_.group_count_for_testing(), c.groups) << c.flags;
    flags.clear();
    EXPECT_EQ(flag_set_.group_count_for_testing(), 0u);
  }
}

TEST_F(AtomicFlagSetTest, ReleasedBitsAreReusedAndRaiseNothing) {
  int runs_a = 0;
  int runs_b = 0;
  std::vector<AtomicFlagSet::AtomicFlag> keep;
  for (int i = 0; i < 64; ++i)
    keep.push_back(flag_set_.AddFlag(DoNothing()));
  // The flag is moved out of a full group of 64, so releasing it leaves exactly one free place
  // there.
  AtomicFlagSet::AtomicFlag a = std::move(keep[10]);
  a.SetActive(true);
  a.ReleaseAtomicFlag();
  EXPECT_TRUE(a.empty());
  // The freed bit of the full group is taken again before a new group.
  AtomicFlagSet::AtomicFlag b =
      flag_set_.AddFlag(BindRepeating([](int* runs) { ++*runs; }, &runs_b));
  EXPECT_EQ(flag_set_.group_count_for_testing(), 1u);
  flag_set_.RunActiveCallbacks();
  EXPECT_EQ(runs_a, 0);
  EXPECT_EQ(runs_b, 0);
  b.SetActive(true);
  flag_set_.RunActiveCallbacks();
  EXPECT_EQ(runs_b, 1);
}

TEST_F(AtomicFlagSetTest, FlagsRaisedFromOtherThreadsAreSeen) {
  constexpr int kThreads = 4;
  std::vector<int> runs(kThreads, 0);
  std::vector<AtomicFlagSet::AtomicFlag> flags;
  for (int i = 0; i < kThreads; ++i)
    flags.push_back(
        flag_set_.AddFlag(BindRepeating([](int* runs) { ++*runs; }, &runs[i])));
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&flags, i] { flags[i].SetActive(true); });
  // All four flags must be up before the single pass below, or a late one would be missed.
  for (std::thread& thread : threads)
    thread.join();
  flag_set_.RunActiveCallbacks();
  EXPECT_EQ(runs, std::vector<int>(kThreads, 1));
}

}  // namespace
}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base
