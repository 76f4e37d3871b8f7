/*
 * Tests that a SequencedTaskRunnerHandle makes its runner current for its own lifetime, without
 * setting the thread handle, and that Get() without one is fatal.
 */
#include "base/threading/sequenced_task_runner_handle.h"

#include <gtest/gtest.h>

#include "base/threading/thread_task_runner_handle.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

TEST(SequencedTaskRunnerHandleTest, SetsOnlyTheSequencedHandle) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  {
    SequencedTaskRunnerHandle handle(runner);
    EXPECT_TRUE(SequencedTaskRunnerHandle::IsSet());
    EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
    EXPECT_EQ(runner.get(), SequencedTaskRunnerHandle::Get().get());
  }
  EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
  // Only the local reference is left, so the handle kept none behind.
  EXPECT_TRUE(runner->HasOneRef());
}

TEST(SequencedTaskRunnerHandleDeathTest, GetWithoutHandleIsFatal) {
  // The expected text is a regular expression, hence the escaped dots and parentheses.
  EXPECT_DEATH(
      SequencedTaskRunnerHandle::Get(),
      "Check failed: current\\. Error: This caller requires a sequenced "
      "context \\(i\\.e\\. the current task needs to run from a "
      "SequencedTaskRunner\\)\\. If you're in a test refer to "
      "//docs/threading_and_tasks_testing\\.md\\.");
}

}  // namespace
}  // namespace mav_base
