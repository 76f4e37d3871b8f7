#include "base/task/common/scoped_defer_task_posting.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/functional/bind.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

OnceClosure Append(std::vector<int>* order, int value) {
  return BindOnce(
      [](std::vector<int>* order, int value) { order->push_back(value); },
      order, value);
}

TEST(ScopedDeferTaskPostingTest, PostsAtOnceWithoutScope) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  EXPECT_EQ(nullptr, ScopedDeferTaskPosting::Get());
  std::vector<int> order;
  ScopedDeferTaskPosting::PostOrDefer(runner, FROM_HERE, Append(&order, 1));
  EXPECT_EQ(1u, runner->NumPendingTasks());
}

TEST(ScopedDeferTaskPostingTest, TopLevelScopePostsDeferredTasksInOrder) {
  auto first = MakeRefCounted<TestSimpleTaskRunner>();
  auto second = MakeRefCounted<TestSimpleTaskRunner>();
  std::vector<int> order;
  {
    ScopedDeferTaskPosting outer;
    EXPECT_EQ(&outer, ScopedDeferTaskPosting::Get());
    ScopedDeferTaskPosting::PostOrDefer(first, FROM_HERE, Append(&order, 1));
    {
      // An inner scope neither takes over nor posts.
      ScopedDeferTaskPosting inner;
      EXPECT_EQ(&outer, ScopedDeferTaskPosting::Get());
      ScopedDeferTaskPosting::PostOrDefer(second, FROM_HERE, Append(&order, 2));
    }
    ScopedDeferTaskPosting::PostOrDefer(first, FROM_HERE, Append(&order, 3));
    EXPECT_FALSE(first->HasPendingTask());
    EXPECT_FALSE(second->HasPendingTask());
  }
  EXPECT_EQ(nullptr, ScopedDeferTaskPosting::Get());
  EXPECT_EQ(2u, first->NumPendingTasks());
  EXPECT_EQ(1u, second->NumPendingTasks());
  first->RunPendingTasks();
  second->RunPendingTasks();
  EXPECT_EQ((std::vector<int>{1, 3, 2}), order);
}

TEST(ScopedDeferTaskPostingTest, SetRefusesToReplaceAnOpenScope) {
  ScopedDeferTaskPosting* const other =
      reinterpret_cast<ScopedDeferTaskPosting*>(0x10);
  {
    ScopedDeferTaskPosting scope;
    EXPECT_FALSE(ScopedDeferTaskPosting::Set(other));
    EXPECT_EQ(&scope, ScopedDeferTaskPosting::Get());
  }
  EXPECT_TRUE(ScopedDeferTaskPosting::Set(nullptr));
  EXPECT_EQ(nullptr, ScopedDeferTaskPosting::Get());
}

}  // namespace
}  // namespace mav_base
