/*
 * Checks PostTask and, above all, PostTaskAndReply: on which thread the task and the reply run,
 * and on which thread each callback is destroyed. RecordingClosure makes callbacks that write both
 * thread ids into the test's locals. The poster is usually the main thread with a test runner of
 * its own; the destination is a second thread held back until Finish(), a runner that refuses
 * everything, or one that must be left empty. With a second thread, the join inside Finish() is
 * what makes the recorded ids readable afterwards.
 */
#include "base/task/task_runner.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/functional/bind.h"
#include "base/memory/scoped_refptr.h"
#include "base/optional.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/platform_thread.h"
#include "testing/test_simple_task_runner.h"

namespace mav_base {
namespace {

// The ids in these tests start at 0 and a 0 later means that nothing was written, which relies on
// no running thread having that id.
constexpr PlatformThreadId kNotDestroyed = 0;

// Bound into a callback, tells on which thread the callback was destroyed.
class DestructionRecorder {
 public:
  explicit DestructionRecorder(PlatformThreadId* destroyed_on)
      : destroyed_on_(destroyed_on) {}
  ~DestructionRecorder() { *destroyed_on_ = PlatformThread::CurrentId(); }

 private:
  // Not owned, and written in the destructor, so the target must outlive the callback even if that
  // is dropped without running.
  PlatformThreadId* const destroyed_on_;
};

// Runs on `ran_on`'s thread; the recorder goes with the callback.
OnceClosure RecordingClosure(PlatformThreadId* ran_on,
                             PlatformThreadId* destroyed_on) {
  // Owned() makes the callback's bound state delete the recorder, whether or not the callback ever
  // ran. The lambda ignores that argument; it is there only to be bound.
  return BindOnce(
      [](PlatformThreadId* ran_on, DestructionRecorder*) {
        *ran_on = PlatformThread::CurrentId();
      },
      ran_on, Owned(new DestructionRecorder(destroyed_on)));
}

// Refuses every task.
class RefusingTaskRunner : public SequencedTaskRunner {
 public:
  // The closure arrives by value, so refusing it also destroys it, on the calling thread.
  bool PostDelayedTask(const Location&, OnceClosure, TimeDelta) override {
    return false;
  }
  bool PostNonNestableDelayedTask(const Location&,
                                  OnceClosure,
                                  TimeDelta) override {
    return false;
  }
  bool RunsTasksInCurrentSequence() const override { return false; }

 private:
  ~RefusingTaskRunner() override = default;
};

// A thread with a TestSimpleTaskRunner of its own. Finish() runs (or drops)
// what was posted there, and the thread ends.
class DestinationThread {
 public:
  enum class Action { kRun, kDrop };

  // Waits until ThreadMain() has set the runner and the thread id, so the accessors can read them
  // without a lock.
  DestinationThread() : thread_([this] { ThreadMain(); }) { ready_.Wait(); }
  ~DestinationThread() {
    // After an explicit Finish() the thread is no longer joinable and nothing is left to do.
    // Otherwise it must be joined here, since destroying a joinable std::thread terminates the
    // process.
    if (thread_.joinable())
      Finish(Action::kRun);
  }

  const scoped_refptr<TestSimpleTaskRunner>& runner() const { return runner_; }
  PlatformThreadId thread_id() const { return thread_id_; }

  void Finish(Action action) {
    // Written before the signal, because the thread reads it as soon as it wakes. Finish() may be
    // called only once: the thread cannot be joined twice.
    action_ = action;
    go_.Signal();
    thread_.join();
  }

 private:
  void ThreadMain() {
    // Created here and not in the constructor, so that the runner is made on the thread that will
    // run its tasks.
    runner_ = MakeRefCounted<TestSimpleTaskRunner>();
    thread_id_ = PlatformThread::CurrentId();
    ready_.Signal();
    go_.Wait();
    if (action_ == Action::kRun)
      runner_->RunUntilIdle();
    else
      runner_->ClearPendingTasks();
  }

  scoped_refptr<TestSimpleTaskRunner> runner_;
  PlatformThreadId thread_id_ = 0;
  Action action_ = Action::kRun;
  WaitableEvent ready_;
  WaitableEvent go_;
  // Must stay the last member. Members are initialised in order of declaration and the thread
  // starts at once, using the events, the runner and the id, which therefore have to exist
  // already.
  std::thread thread_;
};

TEST(TaskRunnerTest, PostTaskRunsTaskWithoutDelay) {
  auto runner = MakeRefCounted<TestSimpleTaskRunner>();
  int runs = 0;
  EXPECT_TRUE(
      runner->PostTask(FROM_HERE, BindOnce([](int* n) { ++*n; }, &runs)));
  // The task is taken out instead of being run by the runner, so that its run time can be
  // inspected: null means no delay.
  std::deque<PendingTask> tasks = runner->TakePendingTasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_TRUE(tasks.front().delayed_run_time.is_null());
  std::move(tasks.front().task).Run();
  EXPECT_EQ(1, runs);
}

TEST(TaskRunnerTest, PostTaskAndReplyRepliesOnPostersRunner) {
  // Gives the main thread a current runner while in scope; PostTaskAndReply sends the reply there.
  ScopedTestSimpleTaskRunner poster;
  DestinationThread destination;
  const PlatformThreadId main_thread = PlatformThread::CurrentId();

  PlatformThreadId task_ran_on = 0, task_destroyed_on = kNotDestroyed;
  PlatformThreadId reply_ran_on = 0, reply_destroyed_on = kNotDestroyed;
  ASSERT_TRUE(destination.runner()->PostTaskAndReply(
      FROM_HERE, RecordingClosure(&task_ran_on, &task_destroyed_on),
      RecordingClosure(&reply_ran_on, &reply_destroyed_on)));
  EXPECT_FALSE(poster.task_runner()->HasPendingTask());

  destination.Finish(DestinationThread::Action::kRun);
  EXPECT_EQ(destination.thread_id(), task_ran_on);
  // The reply waits on the poster's runner.
  EXPECT_EQ(0, reply_ran_on);
  EXPECT_EQ(kNotDestroyed, reply_destroyed_on);
  ASSERT_EQ(1u, poster.task_runner()->NumPendingTasks());

  poster.task_runner()->RunPendingTasks();
  EXPECT_EQ(main_thread, reply_ran_on);
  EXPECT_EQ(main_thread, reply_destroyed_on);
  EXPECT_FALSE(poster.task_runner()->HasPendingTask());
}

// The destination takes the task and later discards it on its own thread:
// the reply is sent back to be destroyed on the poster's sequence.
TEST(TaskRunnerTest, PostTaskAndReplyDestroysDroppedReplyOnPosterSequence) {
  ScopedTestSimpleTaskRunner poster;
  DestinationThread destination;
  const PlatformThreadId main_thread = PlatformThread::CurrentId();

  PlatformThreadId task_ran_on = 0, task_destroyed_on = kNotDestroyed;
  PlatformThreadId reply_ran_on = 0, reply_destroyed_on = kNotDestroyed;
  ASSERT_TRUE(destination.runner()->PostTaskAndReply(
      FROM_HERE, RecordingClosure(&task_ran_on, &task_destroyed_on),
      RecordingClosure(&reply_ran_on, &reply_destroyed_on)));

  destination.Finish(DestinationThread::Action::kDrop);
  EXPECT_EQ(kNotDestroyed, reply_destroyed_on);
  std::deque<PendingTask> tasks = poster.task_runner()->TakePendingTasks();
  ASSERT_EQ(1u, tasks.size());
  // Non-nestable, so a nested loop on the poster's sequence does not destroy the callbacks in the
  // middle of another task.
  EXPECT_EQ(Nestable::kNonNestable, tasks.front().nestable);

  std::move(tasks.front().task).Run();
  EXPECT_EQ(main_thread, reply_destroyed_on);
  // The unrun task travels back together with its reply, so it is destroyed here too and not on
  // the thread that dropped it.
  EXPECT_EQ(main_thread, task_destroyed_on);
  EXPECT_EQ(0, reply_ran_on);
  EXPECT_EQ(0, task_ran_on);
}

// Refused at once, by the destination or for want of a sequence to reply
// to: nothing runs, nothing stays queued, and both callbacks are gone before
// the call returns, on the calling thread.
TEST(TaskRunnerTest, PostTaskAndReplyRefusedDestroysBothOnCallingThread) {
  struct Case {
    const char* name;
    bool poster_has_sequence;
    bool destination_refuses;
  } const kCases[] = {
      {"destination refuses", true, true},
      {"no sequenced context", false, false},
      {"no context, refusing destination", false, true},
  };
  const PlatformThreadId main_thread = PlatformThread::CurrentId();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The mere existence of this object gives the thread a sequence to reply to, so an empty
    // Optional stands for having none.
    Optional<ScopedTestSimpleTaskRunner> poster;
    if (c.poster_has_sequence)
      poster.emplace();
    auto accepting = MakeRefCounted<TestSimpleTaskRunner>();
    scoped_refptr<TaskRunner> destination =
        c.destination_refuses
            ? scoped_refptr<TaskRunner>(MakeRefCounted<RefusingTaskRunner>())
            : scoped_refptr<TaskRunner>(accepting);

    PlatformThreadId task_ran_on = 0, task_destroyed_on = kNotDestroyed;
    PlatformThreadId reply_ran_on = 0, reply_destroyed_on = kNotDestroyed;
    EXPECT_FALSE(destination->PostTaskAndReply(
        FROM_HERE, RecordingClosure(&task_ran_on, &task_destroyed_on),
        RecordingClosure(&reply_ran_on, &reply_destroyed_on)));

    EXPECT_EQ(main_thread, task_destroyed_on);
    EXPECT_EQ(main_thread, reply_destroyed_on);
    EXPECT_EQ(0, task_ran_on);
    EXPECT_EQ(0, reply_ran_on);
    EXPECT_FALSE(accepting->HasPendingTask());
    if (poster) {
      EXPECT_FALSE(poster->task_runner()->HasPendingTask());
    }
  }
}

// Without a sequenced context the call is refused from any thread; the
// process goes on.
TEST(TaskRunnerTest, PostTaskAndReplyFromPlainThreadReturnsFalse) {
  auto destination = MakeRefCounted<TestSimpleTaskRunner>();
  // Starts as true, so a false at the end can only have come from the call.
  bool posted = true;
  bool reply_ran = false;
  // A bare std::thread has no task runner of its own, so there is nowhere to send a reply.
  std::thread plain([&] {
    posted = destination->PostTaskAndReply(
        FROM_HERE, BindOnce([] {}),
        BindOnce([](bool* ran) { *ran = true; }, &reply_ran));
  });
  plain.join();
  EXPECT_FALSE(posted);
  EXPECT_FALSE(reply_ran);
  EXPECT_FALSE(destination->HasPendingTask());
}

}  // namespace
}  // namespace mav_base
