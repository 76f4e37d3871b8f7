/*
 * Checks KeptTask, which wraps a repeating closure that is posted many times through
 * ForceAsyncKept. Postings made while a run is still queued fold into that run; one made after the
 * run has started queues another. BlockedQueue holds the queue so that postings pile up, Runs
 * counts and signals the runs, and CountingClient records the queue's hooks by location line.
 * Several tests finish by posting an ordinary task and waiting for it, so that what the queue does
 * after the closure returns is over before the counts are read.
 */
#include "mavel_base/core/kept_task.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "gtest/gtest.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/test/dispatch_queue_test_util.h"
#include "testing/allocation_counter.h"

namespace mavel {
namespace {

using mav_base::Location;
using mav_base::TimeDelta;
using mav_base::WaitableEvent;

// Limits the waits for runs and flush tasks, so that a lost run fails the test instead of hanging
// it.
constexpr TimeDelta kWaitLimit = TimeDelta::FromSeconds(10);

// The line number serves as a tag: CountingClient uses it as an array index, which lets a test
// tell its kept task (say 7) from its flush task (9).
Location At(int line) {
  return Location("kept_case.cc", line, nullptr);
}

std::shared_ptr<DefaultDispatchQueue> MakeQueue() {
  return std::make_shared<DefaultDispatchQueue>("q_kept",
                                                mav_base::Thread::Options());
}

// Holds the queue in a task of its own until released. The task shares
// the events, so that it may still be waking when this is gone.
class BlockedQueue {
 public:
  // Returns only when the blocking task has started, so whatever is posted next stays queued until
  // the destructor signals go.
  explicit BlockedQueue(DispatchQueue* queue) {
    queue->ForceAsync(At(1), mav_base::BindOnce(
                                 [](std::shared_ptr<Gate> gate) {
                                   gate->entered.Signal();
                                   gate->go.Wait();
                                 },
                                 gate_));
    gate_->entered.Wait();
  }
  ~BlockedQueue() { gate_->go.Signal(); }

 private:
  struct Gate {
    WaitableEvent entered;
    WaitableEvent go;
  };
  const std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

// Counts the hooks per location line (below 16); allocates nothing in them.
class CountingClient : public DispatchQueue::Client {
 public:
  void OnPostTask(const Location& location, TimeDelta, bool delayed) override {
    posts[Line(location)].fetch_add(1);
    if (delayed)
      delayed_seen.store(true);
  }
  void OnWillExecuteTask(const Location& location, bool) override {
    wills[Line(location)].fetch_add(1);
  }
  void OnDidExecuteTask(const Location& location, bool) override {
    dids[Line(location)].fetch_add(1);
  }
  // The counters are atomic because the test thread reads them while the queue may still be
  // calling hooks on its own thread.
  std::atomic<int> posts[16] = {};
  std::atomic<int> wills[16] = {};
  std::atomic<int> dids[16] = {};
  std::atomic<bool> delayed_seen{false};

 private:
  static int Line(const Location& location) {
    // The mask keeps the index inside the arrays for whatever line comes in, but 17 would share
    // the counters of 1.
    return location.line_number() & 15;
  }
};

// Runs counted by the kept closure, which signals each.
struct Runs {
  void Run() {
    // Counted before the signal, so that a waiter woken by ran finds the new count.
    count.fetch_add(1);
    ran.Signal();
  }
  // Until `n` runs in all; runs that ended before the wait count too.
  bool WaitFor(int n) {
    // The count decides and the event only prompts another look, because signals don't add up: two
    // runs that end before the wait leave one signal, yet WaitFor(2) sees count 2 and returns at
    // once. A signal left over from an earlier run costs one more pass through the loop.
    while (count.load() < n) {
      if (!ran.TimedWait(kWaitLimit))
        return false;
    }
    return true;
  }
  std::atomic<int> count{0};
  WaitableEvent ran{WaitableEvent::ResetPolicy::AUTOMATIC};
};

TEST(KeptTaskTest, PostingsWhileARunIsQueuedAddNoRun) {
  auto queue = MakeQueue();
  auto client = std::make_shared<CountingClient>();
  queue->SetClient(client);
  Runs runs;
  // The closure holds a bare pointer to runs, so the test must not end while a run is still in
  // progress.
  KeptTask task(
      mav_base::BindRepeating(&Runs::Run, mav_base::Unretained(&runs)));
  {
    BlockedQueue blocked(queue.get());
    // The queue is held, so the first posting queues a run that can't start yet and the other two
    // fold into it.
    for (int i = 0; i < 3; ++i)
      queue->ForceAsyncKept(At(7), &task);
  }
  ASSERT_TRUE(runs.WaitFor(1));
  // Once that run has started, a posting queues the next one.
  queue->ForceAsyncKept(At(7), &task);
  ASSERT_TRUE(runs.WaitFor(2));
  // Runs::Run signals from inside the closure, before the OnDidExecuteTask hook. Waiting for a
  // later task makes sure that the hook of the second run has been called too; otherwise dids[7]
  // could still be 1.
  WaitableEvent flushed;
  queue->ForceAsync(At(9), mav_base::BindOnce(&WaitableEvent::Signal,
                                              mav_base::Unretained(&flushed)));
  ASSERT_TRUE(flushed.TimedWait(kWaitLimit));
  EXPECT_EQ(runs.count.load(), 2);
  // Two runs, so two postings reached the client; the folded ones did not.
  EXPECT_EQ(client->posts[7].load(), 2);
  EXPECT_EQ(client->wills[7].load(), 2);
  EXPECT_EQ(client->dids[7].load(), 2);
  EXPECT_FALSE(client->delayed_seen.load());
}

// A run that finds more work posted while it ran (a pusher that saw the run
// already started) is followed by another run, as the drain of a ring needs.
TEST(KeptTaskTest, APostingFromInsideTheRunQueuesAnother) {
  auto queue = MakeQueue();
  Runs runs;
  std::unique_ptr<KeptTask> task;
  std::atomic<bool> repost{true};
  // The closure gets the address of the unique_ptr, not the KeptTask, because the KeptTask doesn't
  // exist yet while its own closure is being bound.
  task = std::make_unique<KeptTask>(mav_base::BindRepeating(
      [](DispatchQueue* queue, std::unique_ptr<KeptTask>* task,
         std::atomic<bool>* repost, Runs* runs) {
        // The exchange lets only the first run post again: it reads true and leaves false, so the
        // second run posts nothing and the count stops at 2.
        if (repost->exchange(false))
          queue->ForceAsyncKept(At(3), task->get());
        runs->Run();
      },
      queue.get(), &task, &repost, &runs));
  queue->ForceAsyncKept(At(3), task.get());
  ASSERT_TRUE(runs.WaitFor(2));
  EXPECT_EQ(runs.count.load(), 2);
  // The closure points at locals of this test, so its last run has to be over before they are
  // destroyed.
  WaitableEvent flushed;
  queue->ForceAsync(At(9), mav_base::BindOnce(&WaitableEvent::Signal,
                                              mav_base::Unretained(&flushed)));
  ASSERT_TRUE(flushed.TimedWait(kWaitLimit));
}

TEST(KeptTaskTest, ExecuteHooksBracketEachRun) {
  auto queue = MakeQueue();
  auto client = std::make_shared<CountingClient>();
  queue->SetClient(client);
  Runs runs;
  KeptTask task(
      mav_base::BindRepeating(&Runs::Run, mav_base::Unretained(&runs)));
  for (int i = 0; i < 5; ++i) {
    queue->ForceAsyncKept(At(5), &task);
    // Waiting here before the next posting keeps the postings from folding, so five postings give
    // five runs.
    ASSERT_TRUE(runs.WaitFor(i + 1));
  }
  WaitableEvent flushed;
  queue->ForceAsync(At(9), mav_base::BindOnce(&WaitableEvent::Signal,
                                              mav_base::Unretained(&flushed)));
  ASSERT_TRUE(flushed.TimedWait(kWaitLimit));
  EXPECT_EQ(client->posts[5].load(), 5);
  EXPECT_EQ(client->wills[5].load(), 5);
  EXPECT_EQ(client->dids[5].load(), 5);
}

TEST(KeptTaskTest, ARunKeepsTheClientItWasPostedWith) {
  auto queue = MakeQueue();
  auto first = std::make_shared<CountingClient>();
  auto second = std::make_shared<CountingClient>();
  Runs runs;
  KeptTask task(
      mav_base::BindRepeating(&Runs::Run, mav_base::Unretained(&runs)));
  {
    BlockedQueue blocked(queue.get());
    queue->SetClient(first);
    // Posted while first is the client but run when second already is, since the queue stays held
    // across both calls.
    queue->ForceAsyncKept(At(6), &task);
    queue->SetClient(second);
  }
  ASSERT_TRUE(runs.WaitFor(1));
  WaitableEvent flushed;
  queue->ForceAsync(At(9), mav_base::BindOnce(&WaitableEvent::Signal,
                                              mav_base::Unretained(&flushed)));
  ASSERT_TRUE(flushed.TimedWait(kWaitLimit));
  EXPECT_EQ(first->posts[6].load(), 1);
  EXPECT_EQ(first->wills[6].load(), 1);
  EXPECT_EQ(first->dids[6].load(), 1);
  EXPECT_EQ(second->wills[6].load(), 0);
  EXPECT_EQ(second->dids[6].load(), 0);
}

TEST(KeptTaskTest, PostingAllocatesNothingOnceWarm) {
  auto queue = MakeQueue();
  auto client = std::make_shared<CountingClient>();
  queue->SetClient(client);
  Runs runs;
  KeptTask task(
      mav_base::BindRepeating(&Runs::Run, mav_base::Unretained(&runs)));
  int posted = 0;
  auto post_and_wait = [&] {
    int made = 0;
    {
      // The counter's scope covers the posting alone; waiting for the run and the EXPECT come
      // after it has been read.
      mav_testing::ScopedAllocationCounter counter;
      queue->ForceAsyncKept(At(4), &task);
      made = counter.total();
    }
    EXPECT_TRUE(runs.WaitFor(++posted));
    return made;
  };
  // The results of these ten calls are dropped, as allocations on first use are allowed. With the
  // 100 measured calls they make the 110 runs checked below.
  for (int i = 0; i < 10; ++i)
    post_and_wait();
  int made = 0;
  for (int i = 0; i < 100; ++i)
    made += post_and_wait();
  EXPECT_EQ(made, 0);
  EXPECT_EQ(runs.count.load(), 110);
}

TEST(KeptTaskTest, DestroyedWithARunQueuedTheRunStillHappens) {
  auto queue = MakeQueue();
  Runs runs;
  auto task = std::make_unique<KeptTask>(
      mav_base::BindRepeating(&Runs::Run, mav_base::Unretained(&runs)));
  {
    BlockedQueue blocked(queue.get());
    queue->ForceAsyncKept(At(6), task.get());
    // The run is queued but can't have started, so it has to work without the KeptTask object that
    // posted it.
    task.reset();
  }
  ASSERT_TRUE(runs.WaitFor(1));
  EXPECT_EQ(runs.count.load(), 1);
}

// Other queues take a kept task through their ForceAsync, folding the same.
TEST(KeptTaskTest, AnyQueueFoldsPostingsUntilTheRunStarts) {
  // Tasks run here only when RunNext is called, so the test needs no waiting and can check the
  // number of queued tasks directly.
  test::ManualDispatchQueue queue;
  int count = 0;
  KeptTask task(mav_base::BindRepeating([](int* count) { ++*count; }, &count));
  queue.ForceAsyncKept(At(8), &task);
  queue.ForceAsyncKept(At(8), &task);
  ASSERT_EQ(queue.size(), 1u);
  queue.RunNext();
  EXPECT_EQ(count, 1);
  queue.ForceAsyncKept(At(8), &task);
  ASSERT_EQ(queue.size(), 1u);
  queue.RunNext();
  EXPECT_EQ(count, 2);
}

}  // namespace
}  // namespace mavel
