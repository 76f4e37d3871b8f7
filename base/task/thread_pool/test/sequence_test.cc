/*
 * Tests a sequence, the task source that keeps tasks in posting order. Tests push through a
 * transaction, which holds the sequence's lock, and then often act as the worker: WillRunTask(),
 * TakeTask() and DidProcessTask(), in that order, on a registration. Objects that set a flag on
 * destruction show when closures and the task runner are let go. Further tests cover clearing, the
 * sort key, the background tasks opened for block-shutdown work, and the token and storage that
 * belong to one sequence.
 */
#include "base/task/thread_pool/sequence.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/ios/test/fake_background_task_provider.h"
#include "base/task/sequenced_task_runner.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace sequence_test {
namespace {

// Sets a flag when it is destroyed.
class DestructionWitness {
 public:
  explicit DestructionWitness(bool* destroyed) : destroyed_(destroyed) {}
  ~DestructionWitness() { *destroyed_ = true; }

 private:
  bool* const destroyed_;
};

// A runner that only tells when it is gone.
class FakeSequencedTaskRunner : public SequencedTaskRunner {
 public:
  explicit FakeSequencedTaskRunner(bool* destroyed) : witness_(destroyed) {}

  bool PostDelayedTask(const Location& from_here,
                       OnceClosure task,
                       TimeDelta delay) override {
    // Refuses the task, as the tests here fill their sequences with PushTask() and not through the
    // runner.
    return false;
  }
  bool PostNonNestableDelayedTask(const Location& from_here,
                                  OnceClosure task,
                                  TimeDelta delay) override {
    return false;
  }
  bool RunsTasksInCurrentSequence() const override { return false; }

 private:
  // Private because the runner is reference-counted: the release of the last reference deletes it,
  // and that is the moment the witness records.
  ~FakeSequencedTaskRunner() override = default;

  DestructionWitness witness_;
};

Task MakeTask(OnceClosure closure) {
  return Task(FROM_HERE, std::move(closure), TimeDelta());
}

// Notes the id when the task runs, so the vector shows the order of running and not of posting. It
// is held by raw pointer and must outlive the task.
Task MakeRecordingTask(std::vector<int>* ran, int id) {
  return MakeTask(BindOnce(
      [](std::vector<int>* ran, int id) { ran->push_back(id); }, ran, id));
}

scoped_refptr<Sequence> MakeSequence(
    TaskTraits traits = TaskTraits(ThreadPool()),
    TaskRunner* task_runner = nullptr,
    TaskSourceExecutionMode mode = TaskSourceExecutionMode::kParallel) {
  return MakeRefCounted<Sequence>(traits, task_runner, mode);
}

void RunTask(Task task) {
  ASSERT_TRUE(task.task);
  // Running a once-closure consumes it, hence the call on an rvalue.
  std::move(task.task).Run();
}

TEST(SequenceTest, PushAndTakeKeepFifoOrderAndSayWhenToQueue) {
  scoped_refptr<Sequence> sequence = MakeSequence();
  std::vector<int> ran;
  {
    Sequence::Transaction transaction(sequence->BeginTransaction());
    // Has to be asked before the push. True means the sequence is empty and no worker has it, so
    // the poster must queue it; after the first push it is due to be queued already.
    EXPECT_TRUE(transaction.WillPushTask());
    transaction.PushTask(MakeRecordingTask(&ran, 1));
    EXPECT_FALSE(transaction.WillPushTask());
    transaction.PushTask(MakeRecordingTask(&ran, 2));
    transaction.PushTask(MakeRecordingTask(&ran, 3));
  }
  RegisteredTaskSource registered =
      RegisteredTaskSource::CreateForTesting(sequence);
  // Three tasks were pushed, so more work remains after the first and the second but not after the
  // third.
  for (int expected_more : {1, 1, 0}) {
    // A sequence admits one worker at a time, so a single WillRunTask() saturates it.
    EXPECT_EQ(TaskSource::RunStatus::kAllowedSaturated,
              registered.WillRunTask());
    EXPECT_EQ(1u, sequence->GetRemainingConcurrency());
    RunTask(registered.TakeTask());
    // The result tells the worker whether the source has to go back into a queue.
    EXPECT_EQ(expected_more == 1, registered.DidProcessTask());
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3}), ran);
  Sequence::Transaction transaction(sequence->BeginTransaction());
  EXPECT_TRUE(transaction.WillPushTask());
}

TEST(SequenceTest, PushIntoARunningSequenceLeavesTheQueueingToItsWorker) {
  bool runner_destroyed = false;
  auto* runner = new FakeSequencedTaskRunner(&runner_destroyed);
  scoped_refptr<Sequence> sequence = MakeSequence(
      TaskTraits(ThreadPool()), runner, TaskSourceExecutionMode::kSequenced);
  // The test keeps the runner alive until the first push, since a sequence without tasks holds no
  // reference to it.
  scoped_refptr<TaskRunner> runner_ref(runner);
  RegisteredTaskSource registered =
      RegisteredTaskSource::CreateForTesting(sequence);

  sequence->BeginTransaction().PushTask(MakeTask(DoNothing()));
  registered.WillRunTask();
  Task task = registered.TakeTask();
  {
    // Empty, but a worker has it.
    Sequence::Transaction transaction(sequence->BeginTransaction());
    // A true here would make the poster queue the sequence although the worker will do so in
    // DidProcessTask()'s wake, and it would be queued twice.
    EXPECT_FALSE(transaction.WillPushTask());
    transaction.PushTask(MakeTask(DoNothing()));
  }
  // From here on the sequence's own reference keeps the runner alive.
  runner_ref = nullptr;
  EXPECT_FALSE(runner_destroyed);
  // The task pushed in the meantime makes this true: the worker, not the poster, has to queue the
  // sequence again.
  EXPECT_TRUE(registered.DidProcessTask());
  registered.WillRunTask();
  RunTask(registered.TakeTask());
  EXPECT_FALSE(runner_destroyed);
  EXPECT_FALSE(registered.DidProcessTask());
  // The only reference on the runner was the sequence's.
  EXPECT_TRUE(runner_destroyed);
}

TEST(SequenceTest, HoldsItsRunnerOnlyWhileItHasTasks) {
  struct Case {
    const char* name;
    bool has_worker_at_clear;
  };
  const Case kCases[] = {
      {"cleared while idle", false},
      {"cleared while a worker has it", true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    bool runner_destroyed = false;
    auto* runner = new FakeSequencedTaskRunner(&runner_destroyed);
    scoped_refptr<TaskRunner> runner_ref(runner);
    scoped_refptr<Sequence> sequence = MakeSequence(
        TaskTraits(ThreadPool()), runner, TaskSourceExecutionMode::kSequenced);
    RegisteredTaskSource registered =
        RegisteredTaskSource::CreateForTesting(sequence);
    sequence->BeginTransaction().PushTask(MakeTask(DoNothing()));
    sequence->BeginTransaction().PushTask(MakeTask(DoNothing()));
    runner_ref = nullptr;
    EXPECT_FALSE(runner_destroyed);

    if (c.has_worker_at_clear)
      registered.WillRunTask();
    Task clear_task = registered.Clear();
    // Clearing an idle sequence lets the runner go at once. While a worker has the sequence, the
    // reference lasts until DidProcessTask(), so the runner stays valid for a task still in
    // progress.
    EXPECT_EQ(!c.has_worker_at_clear, runner_destroyed);
    if (c.has_worker_at_clear) {
      EXPECT_FALSE(registered.DidProcessTask());
      EXPECT_TRUE(runner_destroyed);
    }
  }
}

TEST(SequenceTest, ClearTaskDestroysTheQueuedTasksUnrun) {
  for (bool run_clear_task : {true, false}) {
    SCOPED_TRACE(run_clear_task ? "clear task run" : "clear task dropped");
    scoped_refptr<Sequence> sequence = MakeSequence();
    RegisteredTaskSource registered =
        RegisteredTaskSource::CreateForTesting(sequence);
    bool ran = false;
    bool destroyed[2] = {false, false};
    for (bool& flag : destroyed) {
      sequence->BeginTransaction().PushTask(MakeTask(BindOnce(
          [](bool* ran, std::unique_ptr<DestructionWitness>) { *ran = true; },
          &ran, std::make_unique<DestructionWitness>(&flag))));
    }
    // Clear() moves the queued tasks into the task it returns instead of destroying them, so both
    // flags are still false here.
    Task clear_task = registered.Clear();
    EXPECT_FALSE(destroyed[0]);
    // The sequence is empty at once.
    EXPECT_TRUE(sequence->BeginTransaction().WillPushTask());
    // Both ways out must free the closures: running the clear task, or assigning over it, which
    // destroys what it holds.
    if (run_clear_task)
      std::move(clear_task.task).Run();
    else
      clear_task = Task();
    EXPECT_TRUE(destroyed[0]);
    EXPECT_TRUE(destroyed[1]);
    EXPECT_FALSE(ran);
  }
}

TEST(SequenceTest, SortKeyIsPriorityAndFirstQueueTime) {
  scoped_refptr<Sequence> sequence =
      MakeSequence(TaskTraits(ThreadPool(), TaskPriority::USER_VISIBLE));
  // The readings before and after the push bracket the queue time, which comes from the real clock
  // and cannot be predicted exactly.
  const TimeTicks before = TimeTicks::Now();
  Sequence::Transaction transaction(sequence->BeginTransaction());
  transaction.PushTask(MakeTask(DoNothing()));
  const SequenceSortKey first_key = transaction.GetSortKey();
  const TimeTicks after = TimeTicks::Now();
  EXPECT_EQ(TaskPriority::USER_VISIBLE, first_key.priority());
  EXPECT_LE(before, first_key.ready_time());
  EXPECT_GE(after, first_key.ready_time());

  // A second task does not move the key.
  transaction.PushTask(MakeTask(DoNothing()));
  // Were the time renewed by later pushes, a busy sequence would keep falling behind others of its
  // priority.
  EXPECT_EQ(first_key, transaction.GetSortKey());

  transaction.UpdatePriority(TaskPriority::BEST_EFFORT);
  EXPECT_EQ(TaskPriority::BEST_EFFORT, transaction.GetSortKey().priority());
  // A change of priority keeps the age, so the sequence is ranked in its new class by its first
  // queue time.
  EXPECT_EQ(first_key.ready_time(), transaction.GetSortKey().ready_time());
  EXPECT_EQ(TaskPriority::BEST_EFFORT, sequence->priority_racy());
  // The rest of the traits stay as they were.
  EXPECT_EQ(TaskTraits(ThreadPool(), TaskPriority::BEST_EFFORT),
            transaction.traits());
}

TEST(SequenceTest, BlockShutdownTasksKeepABackgroundTaskOpenUntilDestroyed) {
  struct Case {
    TaskShutdownBehavior behavior;
    int begins;
  };
  const Case kCases[] = {
      {TaskShutdownBehavior::CONTINUE_ON_SHUTDOWN, 0},
      {TaskShutdownBehavior::SKIP_ON_SHUTDOWN, 0},
      {TaskShutdownBehavior::BLOCK_SHUTDOWN, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.behavior));
    // Declared ahead of the sequence and so destroyed after it; a fresh provider also starts the
    // counts at zero for each case.
    test::FakeBackgroundTaskProvider provider;
    scoped_refptr<Sequence> sequence =
        MakeSequence(TaskTraits(ThreadPool(), c.behavior));
    RegisteredTaskSource registered =
        RegisteredTaskSource::CreateForTesting(sequence);
    bool ran = false;
    sequence->BeginTransaction().PushTask(
        MakeTask(BindOnce([](bool* ran) { *ran = true; }, &ran)));
    // The background task is opened by the push, before a worker has touched the sequence.
    EXPECT_EQ(c.begins, provider.begins());
    EXPECT_EQ(0, provider.ends());

    registered.WillRunTask();
    Task task = registered.TakeTask();
    std::move(task.task).Run();
    EXPECT_TRUE(ran);
    // Assigning an empty task destroys the one that was taken, and that destruction ends its
    // background task.
    task = Task();
    EXPECT_EQ(c.begins, provider.ends());
  }
}

TEST(SequenceTest, ClearedBlockShutdownTasksStillEndTheirBackgroundTasks) {
  test::FakeBackgroundTaskProvider provider;
  scoped_refptr<Sequence> sequence = MakeSequence(
      TaskTraits(ThreadPool(), TaskShutdownBehavior::BLOCK_SHUTDOWN));
  RegisteredTaskSource registered =
      RegisteredTaskSource::CreateForTesting(sequence);
  for (int i = 0; i < 2; ++i)
    sequence->BeginTransaction().PushTask(MakeTask(DoNothing()));
  // There is one background task per block-shutdown task, not per sequence.
  EXPECT_EQ(2, provider.begins());
  Task clear_task = registered.Clear();
  // The cleared tasks still live inside `clear_task`, so their background tasks stay open until it
  // has run.
  EXPECT_EQ(0, provider.ends());
  std::move(clear_task.task).Run();
  EXPECT_EQ(2, provider.ends());
  EXPECT_EQ(0u, provider.num_open());
}

TEST(SequenceTest, ExecutionEnvironmentIsTheSequencesOwn) {
  scoped_refptr<Sequence> first = MakeSequence();
  scoped_refptr<Sequence> second = MakeSequence();
  const ExecutionEnvironment env = first->GetExecutionEnvironment();
  EXPECT_TRUE(env.token.IsValid());
  EXPECT_EQ(first->token(), env.token);
  EXPECT_NE(second->token(), env.token);
  ASSERT_NE(nullptr, env.sequence_local_storage);
  // Asking again must return the same map, or tasks of one sequence would not see each other's
  // stored values.
  EXPECT_EQ(env.sequence_local_storage,
            first->GetExecutionEnvironment().sequence_local_storage);
  EXPECT_NE(env.sequence_local_storage,
            second->GetExecutionEnvironment().sequence_local_storage);
}

TEST(SequenceDeathTest, PushingATaskWithoutAClosureIsFatal) {
  scoped_refptr<Sequence> sequence = MakeSequence();
  // Matching the message makes sure that this check ended the process and not some unrelated
  // crash.
  EXPECT_DEATH(sequence->BeginTransaction().PushTask(
                   Task(FROM_HERE, OnceClosure(), TimeDelta())),
               "Check failed: task.task");
}

}  // namespace
}  // namespace sequence_test
}  // namespace internal
}  // namespace mav_base
