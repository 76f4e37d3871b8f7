/*
 * Checks that a SimpleTaskExecutor registers itself as the thread's task executor for as long as
 * it lives, answers requests with the runner it was built with, and names a continuation runner.
 * Two tests build it on a bare test runner that merely queues what it is given. The last one
 * builds it on a sequence manager, which is bound to a pump and given a default runner before
 * tasks are posted to two queues and drained by a RunLoop.
 */
#include "base/task/simple_task_executor.h"

#include <memory>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/location.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/task_traits.h"
#include "gtest/gtest.h"
#include "testing/test_message_pump.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;
using sequence_manager::internal::SequenceManagerImpl;

TEST(SimpleTaskExecutorTest, InstallsItselfAndPutsThePreviousOneBack) {
  // The registered executor is per-thread state, so one left behind by an earlier test would make
  // the final null check meaningless; hence ASSERT.
  ASSERT_EQ(GetTaskExecutorForCurrentThread(), nullptr);
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  {
    SimpleTaskExecutor outer(runner);
    EXPECT_EQ(GetTaskExecutorForCurrentThread(), &outer);
    {
      SimpleTaskExecutor inner(runner);
      EXPECT_EQ(GetTaskExecutorForCurrentThread(), &inner);
    }
    EXPECT_EQ(GetTaskExecutorForCurrentThread(), &outer);
  }
  EXPECT_EQ(GetTaskExecutorForCurrentThread(), nullptr);
}

TEST(SimpleTaskExecutorTest,
     EverythingGoesToTheDefaultRunnerWhateverTheTraits) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  SimpleTaskExecutor executor(runner);
  const TaskTraits kTraits[] = {
      {},
      {ThreadPool(), TaskPriority::BEST_EFFORT},
      {CurrentThread(), MayBlock(), TaskShutdownBehavior::BLOCK_SHUTDOWN},
  };
  // The runner is not drained between rounds, so the pending count goes 1, 2, 3.
  size_t posted = 0;
  for (const TaskTraits& traits : kTraits) {
    EXPECT_EQ(executor.CreateTaskRunner(traits), runner);
    EXPECT_EQ(executor.CreateSequencedTaskRunner(traits), runner);
    // Even a request for a dedicated thread gets the same shared runner.
    EXPECT_EQ(executor.CreateSingleThreadTaskRunner(
                  traits, SingleThreadTaskRunnerThreadMode::DEDICATED),
              runner);
    // The delay is not waited for: the task is queued at once and the count below grows.
    EXPECT_TRUE(executor.PostDelayedTask(FROM_HERE, traits, DoNothing(),
                                         TimeDelta::FromSeconds(1)));
    EXPECT_EQ(runner->NumPendingTasks(), ++posted);
  }
  // Without a sequence manager the continuation is the default runner.
  EXPECT_EQ(executor.GetContinuationTaskRunner(), runner);
  runner->ClearPendingTasks();
}

// With a sequence manager the continuation is the runner of the task now
// running: a task on a second queue continues on that queue.
TEST(SimpleTaskExecutorTest, ContinuationIsTheRunnerOfTheRunningTask) {
  std::unique_ptr<SequenceManagerImpl> manager =
      SequenceManagerImpl::CreateUnbound(SequenceManager::Settings());
  manager->BindToMessagePump(std::make_unique<TestMessagePump>());
  scoped_refptr<TaskQueue> default_queue =
      manager->CreateTaskQueue(TaskQueue::Spec("default_tq"));
  scoped_refptr<TaskQueue> other_queue =
      manager->CreateTaskQueue(TaskQueue::Spec("other"));
  manager->SetDefaultTaskRunner(default_queue->task_runner());
  {
    // The executor is given a raw pointer to the manager, so this scope ends it before the queues
    // and the manager go.
    SimpleTaskExecutor executor(manager.get(), default_queue->task_runner());
    // No task is running yet, so the answer is null and not the default queue's runner.
    EXPECT_EQ(executor.GetContinuationTaskRunner(), nullptr);

    scoped_refptr<SequencedTaskRunner> seen_on_default;
    scoped_refptr<SequencedTaskRunner> seen_on_other;
    default_queue->task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](SimpleTaskExecutor* e,
                          scoped_refptr<SequencedTaskRunner>* seen) {
                         *seen = e->GetContinuationTaskRunner();
                       },
                       Unretained(&executor), Unretained(&seen_on_default)));
    other_queue->task_runner()->PostTask(
        FROM_HERE, BindOnce(
                       [](SimpleTaskExecutor* e,
                          scoped_refptr<SequencedTaskRunner>* seen) {
                         *seen = e->GetContinuationTaskRunner();
                       },
                       Unretained(&executor), Unretained(&seen_on_other)));
    // QuitWhenIdle() comes before Run(), so the loop runs the two tasks already queued and then
    // returns instead of waiting for more.
    RunLoop run_loop;
    run_loop.QuitWhenIdle();
    run_loop.Run();
    EXPECT_EQ(seen_on_default, default_queue->task_runner());
    EXPECT_EQ(seen_on_other, other_queue->task_runner());
  }
  // The queue references are dropped while the manager that created the queues is still alive.
  other_queue = nullptr;
  default_queue = nullptr;
  manager.reset();
}

}  // namespace
}  // namespace mav_base
