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
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "bench/common/producer_bench.h"
#include "benchmark/benchmark.h"

namespace {

using mav_bench::BareQueue;
using mav_bench::OrderCheck;
using mav_bench::RunOne;
using mav_bench::RunProducers;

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

void BM_SequenceManagerPost(benchmark::State& state) {
  OrderCheck check(static_cast<int>(state.range(0)));
  ManagerThread manager_thread;
  const auto& runner = manager_thread.runner();
  RunProducers(state, static_cast<int>(state.range(0)), &check,
               [&runner](OrderCheck* c, int p, int64_t i) {
                 runner->PostTask(FROM_HERE,
                                  mav_base::BindOnce(&RunOne, c, p, i));
               });
}

void BM_BareQueuePost(benchmark::State& state) {
  OrderCheck check(static_cast<int>(state.range(0)));
  BareQueue queue;
  RunProducers(state, static_cast<int>(state.range(0)), &check,
               [&queue](OrderCheck* c, int p, int64_t i) {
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
