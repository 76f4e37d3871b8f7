/*
 * Runs RunLoop on a real sequence manager bound to a test message pump, and checks when Run
 * returns and which posted tasks have run by then. The tests post through the fixture's default
 * queue, ask a loop to quit before, during or from outside Run, and then compare what ran. Where
 * tasks should be left behind, a second loop with QuitWhenIdle drains the queue to show that they
 * were kept, not dropped.
 */
#include "base/run_loop.h"

#include <memory>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/test_message_pump.h"

namespace mav_base {
namespace {

using sequence_manager::SequenceManager;
using sequence_manager::TaskQueue;
using sequence_manager::internal::SequenceManagerImpl;

class RunLoopTest : public testing::Test {
 protected:
  // The steps depend on each other: the manager is bound to this thread's pump first, and the
  // queue has to exist before its runner can become the default one.
  void SetUp() override {
    manager_ = SequenceManagerImpl::CreateUnbound(SequenceManager::Settings());
    manager_->BindToMessagePump(std::make_unique<TestMessagePump>());
    queue_ = manager_->CreateTaskQueue(TaskQueue::Spec("default_tq"));
    manager_->SetDefaultTaskRunner(queue_->task_runner());
  }

  void TearDown() override {
    // The fixture lets go of its queue before it destroys the manager that created it.
    queue_ = nullptr;
    manager_.reset();
  }

  const scoped_refptr<SingleThreadTaskRunner>& runner() {
    return queue_->task_runner();
  }

  std::unique_ptr<SequenceManagerImpl> manager_;
  scoped_refptr<TaskQueue> queue_;
};

// The outermost loop is not reported, so one nested loop inside a running one leaves both counts
// at 1.
class CountingNestingObserver : public RunLoop::NestingObserver {
 public:
  void OnBeginNestedRunLoop() override { ++begins; }
  void OnExitNestedRunLoop() override { ++exits; }
  int begins = 0;
  int exits = 0;
};

TEST_F(RunLoopTest, QuitBeforeRunReturnsWithoutRunningAnything) {
  bool ran = false;
  runner()->PostTask(FROM_HERE, BindOnce([&ran] { ran = true; }));
  RunLoop run_loop;
  // A quit made before Run is remembered: Run returns at once and the posted task stays in the
  // queue for the drain loop below.
  run_loop.Quit();
  run_loop.Run();
  EXPECT_FALSE(ran);
  EXPECT_FALSE(run_loop.running());

  RunLoop drain;
  drain.QuitWhenIdle();
  drain.Run();
  EXPECT_TRUE(ran);
}

TEST_F(RunLoopTest, QuitWhenIdleRunsEveryQueuedTaskFirst) {
  constexpr int kChains = 3;
  constexpr int kLinks = 5;
  int ran = 0;
  // Declared ahead of its value so that the lambda can capture it by reference and post it again.
  // A chain started with 5 runs for 5, 4, 3, 2 and 1, so three chains make 15 runs, most of them
  // posted after QuitWhenIdle was called.
  RepeatingCallback<void(int)> link;
  link = BindRepeating([&](int remaining) {
    ++ran;
    if (remaining > 1)
      runner()->PostTask(FROM_HERE, BindOnce(link, remaining - 1));
  });
  for (int i = 0; i < kChains; ++i)
    runner()->PostTask(FROM_HERE, BindOnce(link, kLinks));
  RunLoop run_loop;
  run_loop.QuitWhenIdle();
  run_loop.Run();
  EXPECT_EQ(ran, kChains * kLinks);
}

TEST_F(RunLoopTest, QuitFromAnotherThreadEndsTheLoop) {
  RunLoop run_loop;
  bool started = false;
  // Assigned inside the task, on the loop's own thread. Even if Quit comes at once, Run cannot
  // return until that task has finished, so the join below finds a started thread.
  std::thread quitter;
  runner()->PostTask(FROM_HERE, BindOnce([&] {
                       started = true;
                       quitter = std::thread([&run_loop] { run_loop.Quit(); });
                     }));
  run_loop.Run();
  quitter.join();
  EXPECT_TRUE(started);
  EXPECT_FALSE(run_loop.running());
}

TEST_F(RunLoopTest, QuitsPostedForAGoneLoopDoNothing) {
  {
    auto gone = std::make_unique<RunLoop>();
    std::thread other([&gone] {
      gone->Quit();
      gone->QuitWhenIdle();
    });
    // Joining first means both calls have returned before the loop is destroyed; just what they
    // posted is left over.
    other.join();
    // The two posted quits outlive their loop.
    gone.reset();
  }
  std::vector<int> order;
  for (int i = 0; i < 3; ++i)
    runner()->PostTask(FROM_HERE,
                       BindOnce([&order, i] { order.push_back(i); }));
  RunLoop next;
  next.QuitWhenIdle();
  next.Run();
  // The stale quits ran first and ended nothing.
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST_F(RunLoopTest, DefaultNestedLoopHoldsTheOuterTasksBack) {
  CountingNestingObserver observer;
  RunLoop::AddNestingObserverOnCurrentThread(&observer);
  std::vector<const char*> order;
  runner()->PostTask(FROM_HERE, BindOnce([&] {
                       // Queued before the nested loop starts, so it would come first in the order
                       // if that loop were to run it.
                       runner()->PostTask(FROM_HERE, BindOnce([&] {
                                            order.push_back("queued");
                                          }));
                       RunLoop nested;
                       EXPECT_TRUE(RunLoop::IsRunningOnCurrentThread());
                       // The nested loop counts as idle although "queued" is waiting, because a
                       // loop of the default type does not take such tasks.
                       nested.QuitWhenIdle();
                       nested.Run();
                       EXPECT_EQ(observer.begins, 1);
                       order.push_back("nested done");
                     }));
  RunLoop run_loop;
  run_loop.QuitWhenIdle();
  run_loop.Run();
  EXPECT_EQ(order, (std::vector<const char*>{"nested done", "queued"}));
  EXPECT_EQ(observer.begins, 1);
  EXPECT_EQ(observer.exits, 1);
  // The observer lives on this stack frame, so it must be unregistered before the test returns.
  RunLoop::RemoveNestingObserverOnCurrentThread(&observer);
}

TEST_F(RunLoopTest, OuterLoopQuitDuringANestedOneEndsWhenTheNestedEnds) {
  RunLoop outer;
  bool after_quit_ran = false;
  runner()->PostTask(
      FROM_HERE, BindOnce([&] {
        // This type lets the nested loop run the task posted next, which holds the quits for both
        // loops; with the default type that task would be held back.
        RunLoop nested(RunLoop::Type::kNestableTasksAllowed);
        runner()->PostTask(FROM_HERE, BindOnce([&] {
                             EXPECT_TRUE(RunLoop::IsNestedOnCurrentThread());
                             outer.Quit();
                             nested.QuitWhenIdle();
                           }));
        nested.Run();
        // Posted when the outer loop has already been told to quit, so it must wait for the drain
        // loop. No other quit reaches the outer loop, so losing that one would leave outer.Run()
        // hanging.
        runner()->PostTask(FROM_HERE, BindOnce([&] { after_quit_ran = true; }));
      }));
  outer.Run();
  EXPECT_FALSE(after_quit_ran);

  RunLoop drain;
  drain.QuitWhenIdle();
  drain.Run();
  EXPECT_TRUE(after_quit_ran);
}

}  // namespace
}  // namespace mav_base
