#include "mavel_base/core/default_dispatch_queue.h"

#include <stdint.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/thread_pool/thread_pool_instance.h"
#include "gtest/gtest.h"
#include "mavel_base/core/test/dispatch_queue_test_util.h"

namespace mavel {
namespace default_dispatch_queue_test {
namespace {

using mav_base::Location;
using mav_base::TimeDelta;
using mav_base::WaitableEvent;

constexpr TimeDelta kWaitLimit = TimeDelta::FromSeconds(10);

Location At(int line) {
  return Location("queue_case.cc", line, nullptr);
}

std::shared_ptr<DefaultDispatchQueue> MakeQueue(const char* name = "q_test") {
  return std::make_shared<DefaultDispatchQueue>(name,
                                                mav_base::Thread::Options());
}

// Hands the last reference to `queue` to one of its own tasks, and waits
// until that task has dropped it.
bool DropLastReferenceInOwnTask(std::shared_ptr<DefaultDispatchQueue> queue) {
  WaitableEvent returned;
  DispatchQueue* raw = queue.get();
  raw->ForceAsync(At(2), mav_base::BindOnce(
                             [](std::shared_ptr<DefaultDispatchQueue> last,
                                WaitableEvent* returned) {
                               last.reset();
                               returned->Signal();
                             },
                             std::move(queue), &returned));
  return returned.TimedWait(kWaitLimit);
}

// A trace of events, appended from any thread.
class Trace {
 public:
  void Add(const std::string& event) {
    mav_base::AutoLock lock(lock_);
    events_.push_back(event);
  }
  std::vector<std::string> events() const {
    mav_base::AutoLock lock(lock_);
    return events_;
  }

 private:
  mutable mav_base::Lock lock_;
  std::vector<std::string> events_;
};

// Records every hook, into a trace that may outlive it, as "post <line>
// <delay ms> <delayed>", "will <line> <delayed>" and "did <line> <delayed>".
class RecordingClient : public DispatchQueue::Client {
 public:
  RecordingClient() : trace_(std::make_shared<Trace>()) {}

  void OnPostTask(const Location& location,
                  TimeDelta delay,
                  bool delayed) override {
    trace_->Add("post " + std::to_string(location.line_number()) + " " +
                std::to_string(delay.InMilliseconds()) + " " +
                std::to_string(delayed));
  }
  void OnWillExecuteTask(const Location& location, bool delayed) override {
    trace_->Add("will " + std::to_string(location.line_number()) + " " +
                std::to_string(delayed));
  }
  void OnDidExecuteTask(const Location& location, bool delayed) override {
    trace_->Add("did " + std::to_string(location.line_number()) + " " +
                std::to_string(delayed));
  }

  std::shared_ptr<Trace> trace() const { return trace_; }
  std::vector<std::string> EventsOf(int line) const {
    return EventsOf(*trace_, line);
  }

  // Events about tasks of `line` only.
  static std::vector<std::string> EventsOf(const Trace& trace, int line) {
    std::vector<std::string> result;
    const std::string suffix = " " + std::to_string(line) + " ";
    for (const std::string& event : trace.events()) {
      if (event.find(suffix) != std::string::npos)
        result.push_back(event);
    }
    return result;
  }

 private:
  const std::shared_ptr<Trace> trace_;
};

// The two callback kinds every submission method takes.
enum class Kind { kOnce, kFunction };

enum class Method { kRunAsync, kForceAsync, kRunDelayAsync };

void Submit(DispatchQueue* queue,
            Method method,
            Kind kind,
            const Location& location,
            std::function<void()> task,
            TimeDelta delay = TimeDelta()) {
  if (kind == Kind::kOnce) {
    mav_base::OnceClosure once =
        mav_base::BindOnce([](std::function<void()> f) { f(); }, task);
    switch (method) {
      case Method::kRunAsync:
        queue->RunAsync(location, std::move(once));
        return;
      case Method::kForceAsync:
        queue->ForceAsync(location, std::move(once));
        return;
      case Method::kRunDelayAsync:
        queue->RunDelayAsync(location, std::move(once), delay);
        return;
    }
  }
  switch (method) {
    case Method::kRunAsync:
      queue->RunAsync(location, std::move(task));
      return;
    case Method::kForceAsync:
      queue->ForceAsync(location, std::move(task));
      return;
    case Method::kRunDelayAsync:
      queue->RunDelayAsync(location, std::move(task), delay);
      return;
  }
}

class DefaultDispatchQueueKindTest : public ::testing::TestWithParam<Kind> {};

INSTANTIATE_TEST_SUITE_P(BothCallbackKinds,
                         DefaultDispatchQueueKindTest,
                         ::testing::Values(Kind::kOnce, Kind::kFunction));

// From inside the queue, RunAsync runs before it returns while ForceAsync
// waits for the current task and for everything posted before it; a delayed
// task waits for its delay even behind later posts.
TEST_P(DefaultDispatchQueueKindTest, InlineForcedAndDelayedOrder) {
  const Kind kind = GetParam();
  auto queue = MakeQueue();
  Trace trace;
  WaitableEvent outside_posted;
  WaitableEvent all_done;
  const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  std::atomic<int64_t> delayed_ran_after_ms{-1};

  DispatchQueue* raw = queue.get();
  Submit(raw, Method::kForceAsync, kind, At(1), [&] {
    trace.Add("outer begins");
    ASSERT_TRUE(outside_posted.TimedWait(kWaitLimit));
    Submit(raw, Method::kRunAsync, kind, At(2), [&] { trace.Add("inline"); });
    Submit(raw, Method::kForceAsync, kind, At(3), [&] { trace.Add("forced"); });
    trace.Add("outer ends");
  });
  Submit(
      raw, Method::kRunDelayAsync, kind, At(4),
      [&] {
        delayed_ran_after_ms =
            (mav_base::TimeTicks::Now() - start).InMilliseconds();
        trace.Add("delayed");
        all_done.Signal();
      },
      TimeDelta::FromMilliseconds(40));
  Submit(raw, Method::kRunAsync, kind, At(5),
         [&] { trace.Add("posted from outside"); });
  outside_posted.Signal();

  ASSERT_TRUE(all_done.TimedWait(kWaitLimit));
  EXPECT_EQ(
      (std::vector<std::string>{"outer begins", "inline", "outer ends",
                                "posted from outside", "forced", "delayed"}),
      trace.events());
  EXPECT_GE(delayed_ran_after_ms.load(), 40);
}

// Every submission reaches OnPostTask exactly once, whichever path it takes,
// and the execute hooks say whether it came through RunDelayAsync.
TEST_P(DefaultDispatchQueueKindTest, OneOnPostTaskPerSubmissionWithFlags) {
  const Kind kind = GetParam();
  struct Case {
    Method method;
    bool from_queue;
    int delay_ms;
    std::vector<std::string> expected;
  };
  const Case kCases[] = {
      {Method::kRunAsync, false, 0, {"post 10 0 0", "will 10 0", "did 10 0"}},
      {Method::kRunAsync, true, 0, {"post 10 0 0", "will 10 0", "did 10 0"}},
      {Method::kForceAsync, false, 0, {"post 10 0 0", "will 10 0", "did 10 0"}},
      {Method::kForceAsync, true, 0, {"post 10 0 0", "will 10 0", "did 10 0"}},
      // A zero delay still runs as a delayed task.
      {Method::kRunDelayAsync,
       false,
       0,
       {"post 10 0 1", "will 10 1", "did 10 1"}},
      {Method::kRunDelayAsync,
       true,
       5,
       {"post 10 5 1", "will 10 1", "did 10 1"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.method) << " "
                                    << c.from_queue << " " << c.delay_ms);
    auto queue = MakeQueue();
    auto client = std::make_shared<RecordingClient>();
    queue->SetClient(client);
    WaitableEvent ran;
    DispatchQueue* raw = queue.get();
    auto submit = [&, raw] {
      Submit(
          raw, c.method, kind, At(10), [&] { ran.Signal(); },
          TimeDelta::FromMilliseconds(c.delay_ms));
    };
    if (c.from_queue)
      raw->ForceAsync(At(99), std::function<void()>(submit));
    else
      submit();
    ASSERT_TRUE(ran.TimedWait(kWaitLimit));
    test::FlushQueue(raw);
    EXPECT_EQ(c.expected, client->EventsOf(10));
  }
}

// The client travels with the task: one set after the post hears nothing
// of it, and a task posted with no client gets no hooks.
TEST(DefaultDispatchQueueTest, TaskKeepsTheClientItWasPostedWith) {
  auto queue = MakeQueue();
  WaitableEvent release;
  queue->ForceAsync(At(1), std::function<void()>([&] {
                      ASSERT_TRUE(release.TimedWait(kWaitLimit));
                    }));
  queue->ForceAsync(At(2), std::function<void()>([] {}));

  auto first = std::make_shared<RecordingClient>();
  queue->SetClient(first);
  queue->ForceAsync(At(3), std::function<void()>([] {}));

  auto second = std::make_shared<RecordingClient>();
  queue->SetClient(second);
  release.Signal();
  test::FlushQueue(queue.get());

  for (int line : {1, 2}) {
    EXPECT_TRUE(first->EventsOf(line).empty()) << line;
    EXPECT_TRUE(second->EventsOf(line).empty()) << line;
  }
  EXPECT_EQ((std::vector<std::string>{"post 3 0 0", "will 3 0", "did 3 0"}),
            first->EventsOf(3));
  EXPECT_TRUE(second->EventsOf(3).empty());
}

// The client is locked afresh for each hook: one that goes during the task
// gets no OnDidExecuteTask, and the task still runs.
TEST(DefaultDispatchQueueTest, ClientThatGoesDuringTheTaskIsSkipped) {
  auto queue = MakeQueue();
  auto client = std::make_shared<RecordingClient>();
  std::shared_ptr<Trace> trace = client->trace();
  queue->SetClient(client);

  WaitableEvent ran;
  queue->ForceAsync(At(7), std::function<void()>([&] {
                      client.reset();
                      ran.Signal();
                    }));
  ASSERT_TRUE(ran.TimedWait(kWaitLimit));
  test::FlushQueue(queue.get());
  EXPECT_EQ((std::vector<std::string>{"post 7 0 0", "will 7 0"}),
            RecordingClient::EventsOf(*trace, 7));
}

// Destroying the last reference from one of the queue's own tasks returns
// at once; the thread is then stopped elsewhere, and a delayed task that
// was not due yet is destroyed unrun.
TEST(DefaultDispatchQueueTest, DestroyFromOwnTaskNeitherBlocksNorDeadlocks) {
  auto queue = MakeQueue();
  WaitableEvent pending_task_gone;
  std::atomic<bool> pending_task_ran{false};
  queue->RunDelayAsync(
      At(1),
      mav_base::BindOnce(
          [](std::atomic<bool>* ran, std::unique_ptr<test::DestructionSignal>) {
            *ran = true;
          },
          &pending_task_ran,
          std::make_unique<test::DestructionSignal>(&pending_task_gone)),
      TimeDelta::FromSeconds(100));

  ASSERT_TRUE(DropLastReferenceInOwnTask(std::move(queue)));
  ASSERT_TRUE(pending_task_gone.TimedWait(kWaitLimit));
  EXPECT_FALSE(pending_task_ran.load());
}

// Destroying a queue from another thread does not wait for its running
// task either.
TEST(DefaultDispatchQueueTest, DestroyFromOutsideDoesNotWaitForRunningTask) {
  auto queue = MakeQueue();
  WaitableEvent started;
  WaitableEvent release;
  WaitableEvent finished;
  std::atomic<bool> released_in_time{false};
  queue->ForceAsync(At(1), std::function<void()>([&] {
                      started.Signal();
                      released_in_time = release.TimedWait(kWaitLimit);
                      finished.Signal();
                    }));
  ASSERT_TRUE(started.TimedWait(kWaitLimit));
  queue.reset();
  release.Signal();
  ASSERT_TRUE(finished.TimedWait(kWaitLimit));
  EXPECT_TRUE(released_in_time.load());
}

// With a worker pool running, the pool stops and deletes the thread: once
// the pool is flushed, the queue's thread has ended.
TEST(DefaultDispatchQueueTest, WorkerPoolRetiresTheThread) {
  mav_base::ThreadPoolInstance::CreateAndStartWithDefaultParams("queue_test");
  auto queue = MakeQueue();
  WaitableEvent pending_task_gone;
  queue->RunDelayAsync(
      At(1),
      mav_base::BindOnce(
          [](std::unique_ptr<test::DestructionSignal>) {},
          std::make_unique<test::DestructionSignal>(&pending_task_gone)),
      TimeDelta::FromSeconds(100));
  ASSERT_TRUE(DropLastReferenceInOwnTask(std::move(queue)));
  mav_base::ThreadPoolInstance::Get()->FlushForTesting();
  EXPECT_TRUE(pending_task_gone.IsSignaled());

  mav_base::ThreadPoolInstance::Get()->JoinForTesting();
  mav_base::ThreadPoolInstance::Set(nullptr);
}

// A queue whose thread did not start drops its work with an error line:
// nothing runs, no hook is made, and its runner refuses tasks.
TEST(DefaultDispatchQueueTest, QueueWithoutThreadDropsWork) {
  mav_base::Thread::Options options;
  // No system gives a thread a stack this big.
  options.stack_size = SIZE_MAX / 2;
  auto queue = std::make_shared<DefaultDispatchQueue>("q_nostart", options);
  auto client = std::make_shared<RecordingClient>();
  queue->SetClient(client);

  std::atomic<int> ran{0};
  for (Method method :
       {Method::kRunAsync, Method::kForceAsync, Method::kRunDelayAsync}) {
    for (Kind kind : {Kind::kOnce, Kind::kFunction})
      Submit(queue.get(), method, kind, At(4), [&] { ++ran; });
  }
  scoped_refptr<mav_base::SingleThreadTaskRunner> runner =
      queue->GetTaskRunner();
  ASSERT_TRUE(runner);
  EXPECT_FALSE(runner->PostTask(FROM_HERE, mav_base::BindOnce([] {})));
  EXPECT_EQ(0, ran.load());
  EXPECT_TRUE(client->EventsOf(4).empty());
  queue.reset();
}

}  // namespace
}  // namespace default_dispatch_queue_test
}  // namespace mavel
