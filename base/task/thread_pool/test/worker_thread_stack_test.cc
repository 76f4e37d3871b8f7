/*
 * Checks the order in which the idle-worker stack returns workers, and which of them carry a
 * last-used time. The fixture builds three workers that are never started, so the tests see only
 * what pushing, popping and removing do to them. The same three workers go through several stacks,
 * so each case has to leave them without a time.
 */
#include "base/task/thread_pool/worker_thread_stack.h"

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/worker_thread.h"
#include "gtest/gtest.h"

namespace mav_base {
namespace internal {
namespace {

// Fills the delegate slot the worker's constructor takes. No thread is started here, so none of
// these answers drives a worker.
class NeverRunDelegate : public WorkerThread::Delegate {
 public:
  WorkerThread::ThreadLabel GetThreadLabel() const override {
    return WorkerThread::ThreadLabel::POOLED;
  }
  void OnMainEntry(const WorkerThread*) override {}
  RegisteredTaskSource GetWork(WorkerThread*) override { return nullptr; }
  void DidProcessTask(RegisteredTaskSource) override {}
  TimeDelta GetSleepTimeout() override { return TimeDelta::Max(); }
};

class WorkerThreadStackTest : public testing::Test {
 protected:
  void SetUp() override {
    for (auto& worker : workers_) {
      worker = MakeRefCounted<WorkerThread>(
          ThreadPriority::NORMAL, std::make_unique<NeverRunDelegate>(),
          tracker_.GetTrackedRef());
    }
  }

  // Which workers have a last-used time, in the order of `workers_`.
  std::vector<bool> Unused() const {
    std::vector<bool> unused;
    for (const auto& worker : workers_)
      unused.push_back(!worker->GetLastUsedTime().is_null());
    return unused;
  }

  WorkerThread* a() const { return workers_[0].get(); }
  WorkerThread* b() const { return workers_[1].get(); }
  WorkerThread* c() const { return workers_[2].get(); }

  // Declared before `workers_` and so destroyed after them: each worker holds a tracked reference
  // to it.
  TaskTracker tracker_{"Test"};
  scoped_refptr<WorkerThread> workers_[3];
};

TEST_F(WorkerThreadStackTest, OnlyWorkersBelowTheTopHaveALastUsedTime) {
  WorkerThreadStack stack;
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(stack.Peek(), nullptr);
  EXPECT_EQ(stack.Pop(), nullptr);

  stack.Push(a());
  stack.Push(b());
  stack.Push(c());
  EXPECT_EQ(stack.Size(), 3u);
  EXPECT_EQ(stack.Peek(), c());
  // Pushing b gave a its time and pushing c gave b its own; c is on top and has none.
  EXPECT_EQ(Unused(), (std::vector<bool>{true, true, false}));

  EXPECT_EQ(stack.Pop(), c());
  // Popping c uncovers b, which loses its time on becoming the top; a is still covered.
  EXPECT_EQ(Unused(), (std::vector<bool>{true, false, false}));
  EXPECT_EQ(stack.Peek(), b());

  EXPECT_EQ(stack.Pop(), b());
  EXPECT_EQ(stack.Pop(), a());
  EXPECT_EQ(Unused(), (std::vector<bool>{false, false, false}));
  EXPECT_TRUE(stack.IsEmpty());
}

TEST_F(WorkerThreadStackTest, RemoveKeepsTheOrderOfTheOthers) {
  struct Case {
    // Indices into workers_ (a, b, c).
    int removed;
    int expected_top;
    int expected_next;
    std::vector<bool> unused;
  };
  const Case kCases[] = {
      // From the middle: the top stays.
      {1, 2, 0, {true, false, false}},
      // The top: the next one becomes the top and loses its time.
      {2, 1, 0, {true, false, false}},
      // The bottom.
      {0, 2, 1, {false, true, false}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.removed);
    WorkerThreadStack stack;
    stack.Push(a());
    stack.Push(b());
    // The loop variable `c` hides the fixture's method, hence `this->`.
    stack.Push(this->c());
    stack.Remove(workers_[c.removed].get());
    EXPECT_EQ(stack.Size(), 2u);
    EXPECT_FALSE(stack.Contains(workers_[c.removed].get()));
    // Clear the removed worker's own time for the comparison below.
    if (!workers_[c.removed]->GetLastUsedTime().is_null())
      workers_[c.removed]->EndUnusedPeriod();
    // For the last case, removing a from a, b, c leaves c on top without a time and b below it
    // with one: false, true, false.
    EXPECT_EQ(Unused(), c.unused);
    // The pops also clear the times that are left, so the next case starts with three unmarked
    // workers.
    EXPECT_EQ(stack.Pop(), workers_[c.expected_top].get());
    EXPECT_EQ(stack.Pop(), workers_[c.expected_next].get());
    EXPECT_TRUE(stack.IsEmpty());
  }
}

}  // namespace
}  // namespace internal
}  // namespace mav_base
