// Posting to one sequence from 1, 4 and 8 producer threads: a sequence
// manager on its own thread, driven by a condition-variable pump, against a
// bare mutex + condition variable + std::deque<std::function> queue. Both
// run the same task (a per-producer order check). Reports tasks per second
// and heap allocations per post.
#include <stdint.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "bench/common/allocation_counter.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "benchmark/benchmark.h"


namespace {

constexpr int64_t kTasksPerProducer = 50000;

// The per-producer order check both queues run; the consumer's thread only.
struct OrderCheck {
  explicit OrderCheck(int producers)
      : next_expected(static_cast<size_t>(producers), 0) {}

  void Reset(int64_t expected_tasks) {
    std::fill(next_expected.begin(), next_expected.end(), 0);
    ran = 0;
    expected = expected_tasks;
  }

  std::vector<int64_t> next_expected;
  int64_t violations = 0;
  int64_t ran = 0;
  int64_t expected = 0;
  std::mutex done_lock;
  std::condition_variable done_cv;
  bool done = false;
};

void RunOne(OrderCheck* check, int producer, int64_t index) {
  if (check->next_expected[static_cast<size_t>(producer)] != index)
    ++check->violations;
  check->next_expected[static_cast<size_t>(producer)] = index + 1;
  if (++check->ran == check->expected) {
    std::lock_guard<std::mutex> lock(check->done_lock);
    check->done = true;
    check->done_cv.notify_one();
  }
}

void WaitDone(OrderCheck* check) {
  std::unique_lock<std::mutex> lock(check->done_lock);
  check->done_cv.wait(lock, [check] { return check->done; });
  check->done = false;
}

// The pump of the manager's thread: a condition variable, woken by
// ScheduleWork or the next delayed time.
class CondVarPump : public mav_base::MessagePump {
 public:
  void Run(Delegate* delegate) override {
    const bool saved_quit = quit_;
    quit_ = false;
    while (!quit_) {
      const Delegate::NextWorkInfo next = delegate->DoSomeWork();
      if (quit_)
        break;
      if (next.is_immediate())
        continue;
      delegate->DoIdleWork();
      if (quit_)
        break;
      std::unique_lock<std::mutex> lock(lock_);
      if (!work_scheduled_) {
        if (next.delayed_run_time.is_max()) {
          work_arrived_.wait(lock, [this] { return work_scheduled_; });
        } else {
          work_arrived_.wait_for(lock,
                                 std::chrono::microseconds(
                                     next.remaining_delay().InMicroseconds()),
                                 [this] { return work_scheduled_; });
        }
      }
      work_scheduled_ = false;
    }
    quit_ = saved_quit;
  }
  void Quit() override { quit_ = true; }
  void ScheduleWork() override {
    {
      std::lock_guard<std::mutex> lock(lock_);
      work_scheduled_ = true;
    }
    work_arrived_.notify_one();
  }
  void ScheduleDelayedWork(const mav_base::TimeTicks&) override {}

 private:
  bool quit_ = false;
  std::mutex lock_;
  std::condition_variable work_arrived_;
  bool work_scheduled_ = false;
};

class ManagerThread {
 public:
  ManagerThread() {
    thread_ = std::thread([this] { ThreadMain(); });
    ready_.Wait();
  }
  ~ManagerThread() {
    run_loop_->Quit();
    thread_.join();
  }

  const mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner>& runner()
      const {
    return runner_;
  }

 private:
  void ThreadMain() {
    using mav_base::sequence_manager::SequenceManager;
    using mav_base::sequence_manager::TaskQueue;
    auto manager = mav_base::sequence_manager::internal::SequenceManagerImpl::
        CreateUnbound(SequenceManager::Settings());
    manager->BindToMessagePump(std::make_unique<CondVarPump>());
    mav_base::scoped_refptr<TaskQueue> queue =
        manager->CreateTaskQueue(TaskQueue::Spec("default_tq"));
    manager->SetDefaultTaskRunner(queue->task_runner());
    runner_ = queue->task_runner();
    mav_base::RunLoop run_loop;
    run_loop_ = &run_loop;
    ready_.Signal();
    run_loop.Run();
    queue = nullptr;
    manager.reset();
  }

  mav_base::WaitableEvent ready_{
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED};
  mav_base::scoped_refptr<mav_base::SingleThreadTaskRunner> runner_;
  mav_base::RunLoop* run_loop_ = nullptr;
  std::thread thread_;
};

// The comparison: one lock, one condition variable, one deque.
class BareQueue {
 public:
  BareQueue() : consumer_([this] { Consume(); }) {}
  ~BareQueue() {
    Post(nullptr);
    consumer_.join();
  }

  // An empty function stops the consumer.
  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(lock_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }

 private:
  void Consume() {
    while (true) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(lock_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      if (!task)
        return;
      task();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::thread consumer_;
};

template <typename PostFunction>
void RunProducers(benchmark::State& state,
                  OrderCheck* check,
                  const PostFunction& post) {
  const int producers = static_cast<int>(state.range(0));
  uint64_t allocations = 0;
  for (auto _ : state) {
    check->Reset(kTasksPerProducer * producers);
    const uint64_t allocations_before = mav_bench::AllocationCount();
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(producers));
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&post, check, p] {
        for (int64_t i = 0; i < kTasksPerProducer; ++i)
          post(check, p, i);
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    WaitDone(check);
    // The producer threads and their vector are not posts.
    allocations += mav_bench::AllocationCount() - allocations_before -
                   static_cast<uint64_t>(producers) - 1;
  }
  const double posts = static_cast<double>(state.iterations()) *
                       static_cast<double>(kTasksPerProducer * producers);
  state.SetItemsProcessed(static_cast<int64_t>(posts));
  state.counters["allocs_per_post"] = static_cast<double>(allocations) / posts;
  state.counters["order_violations"] = static_cast<double>(check->violations);
}

void BM_SequenceManagerPost(benchmark::State& state) {
  OrderCheck check(static_cast<int>(state.range(0)));
  ManagerThread manager_thread;
  const auto& runner = manager_thread.runner();
  RunProducers(state, &check, [&runner](OrderCheck* c, int p, int64_t i) {
    runner->PostTask(FROM_HERE, mav_base::BindOnce(&RunOne, c, p, i));
  });
}

void BM_BareQueuePost(benchmark::State& state) {
  OrderCheck check(static_cast<int>(state.range(0)));
  BareQueue queue;
  RunProducers(state, &check, [&queue](OrderCheck* c, int p, int64_t i) {
    queue.Post([c, p, i] { RunOne(c, p, i); });
  });
}

BENCHMARK(BM_SequenceManagerPost)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->MinTime(1.0);
BENCHMARK(BM_BareQueuePost)
    ->Arg(1)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
