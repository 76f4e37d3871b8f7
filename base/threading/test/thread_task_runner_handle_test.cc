/*
 * Tests that a ThreadTaskRunnerHandle makes its runner current as both the thread's and the
 * sequence's runner, on its own thread alone, and drops it at the end of its scope.
 * TestSimpleTaskRunner holds posted tasks until told to run them, so the tests can look at the
 * queue in between. Get() without a handle is fatal.
 */
#include "base/threading/thread_task_runner_handle.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/functional/bind.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

TEST(ThreadTaskRunnerHandleTest, SetsBothHandlesForItsLifetime) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
  {
    ThreadTaskRunnerHandle handle(runner);
    EXPECT_TRUE(ThreadTaskRunnerHandle::IsSet());
    EXPECT_TRUE(SequencedTaskRunnerHandle::IsSet());
    EXPECT_EQ(runner, ThreadTaskRunnerHandle::Get());
    EXPECT_EQ(runner.get(), SequencedTaskRunnerHandle::Get().get());
    // The handle holds references of its own, so the runner would survive the test letting go of
    // its pointer.
    EXPECT_FALSE(runner->HasOneRef());
  }
  EXPECT_FALSE(ThreadTaskRunnerHandle::IsSet());
  EXPECT_FALSE(SequencedTaskRunnerHandle::IsSet());
  // Both handles let their references go.
  EXPECT_TRUE(runner->HasOneRef());
}

TEST(ThreadTaskRunnerHandleTest, HandleIsPerThread) {
  ScopedTestSimpleTaskRunner scoped;
  bool other_thread_has_handle = true;
  std::thread other([&] {
    // False only if neither handle is set, so one check covers both.
    other_thread_has_handle =
        ThreadTaskRunnerHandle::IsSet() || SequencedTaskRunnerHandle::IsSet();
  });
  other.join();
  EXPECT_FALSE(other_thread_has_handle);
  EXPECT_EQ(scoped.task_runner(), ThreadTaskRunnerHandle::Get());
}

TEST(ThreadTaskRunnerHandleTest, ScopedTestRunnerIsFoundByCodeUnderTest) {
  ScopedTestSimpleTaskRunner scoped;
  int runs = 0;
  // Posts through the current handle, as code under test would, and not through `scoped`; the
  // pending count then shows that both lead to the same runner.
  EXPECT_TRUE(ThreadTaskRunnerHandle::Get()->PostTask(
      FROM_HERE, BindOnce([](int* n) { ++*n; }, &runs)));
  EXPECT_EQ(1u, scoped.task_runner()->NumPendingTasks());
  // The task runs here, on the calling thread, so `runs` needs no lock.
  scoped.task_runner()->RunPendingTasks();
  EXPECT_EQ(1, runs);
}

TEST(ThreadTaskRunnerHandleDeathTest, GetWithoutHandleIsFatal) {
  EXPECT_DEATH(
      ThreadTaskRunnerHandle::Get(),
      "Check failed: current\\. Error: This caller requires a "
      "single-threaded context \\(i\\.e\\. the current task needs to run "
      "from a SingleThreadTaskRunner\\)\\. If you're in a test refer to "
      "//docs/threading_and_tasks_testing\\.md\\.");
}

}  // namespace
}  // namespace mav_base
