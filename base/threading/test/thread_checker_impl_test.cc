/*
 * Tests that a ThreadCheckerImpl accepts calls on the thread that made it and rejects them on
 * others, whether it was made in plain code or inside a posted task.
 */
#include "base/threading/thread_checker_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/thread.h"

namespace mav_base {
namespace {

TEST(ThreadCheckerImplTest, OnlyTheBindingThreadPasses) {
  ThreadCheckerImpl checker;
  EXPECT_TRUE(checker.CalledOnValidThread());
  // Starts true, so that a false result must come from the other thread's call.
  bool elsewhere = true;
  std::thread([&] { elsewhere = checker.CalledOnValidThread(); }).join();
  EXPECT_FALSE(elsewhere);
  EXPECT_TRUE(checker.CalledOnValidThread());
}

// Made inside a task of a thread's sequence: later tasks of that thread
// pass, other threads don't.
TEST(ThreadCheckerImplTest, BoundInsideATaskPassesOnItsThread) {
  Thread thread("checker");
  ASSERT_TRUE(thread.Start());
  // Owned by the test and not by a task, so that the checker outlives the task that makes it and
  // can be tried from three places: that task, a later one and the test's thread.
  std::unique_ptr<ThreadCheckerImpl> checker;
  bool same_task = false;
  bool later_task = false;
  WaitableEvent done;
  thread.task_runner()->PostTask(
      FROM_HERE,
      BindOnce(
          [](std::unique_ptr<ThreadCheckerImpl>* checker, bool* same_task) {
            *checker = std::make_unique<ThreadCheckerImpl>();
            *same_task = (*checker)->CalledOnValidThread();
          },
          &checker, &same_task));
  thread.task_runner()->PostTask(
      FROM_HERE, BindOnce(
                     [](std::unique_ptr<ThreadCheckerImpl>* checker,
                        bool* later_task, WaitableEvent* done) {
                       *later_task = (*checker)->CalledOnValidThread();
                       // One event covers both tasks, since the second runs after the first, whose
                       // checker it uses.
                       done->Signal();
                     },
                     &checker, &later_task, &done));
  done.Wait();
  thread.Stop();
  EXPECT_TRUE(same_task);
  EXPECT_TRUE(later_task);
  EXPECT_FALSE(checker->CalledOnValidThread());
}

}  // namespace
}  // namespace mav_base
