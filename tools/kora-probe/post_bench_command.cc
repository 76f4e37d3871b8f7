// post-bench PRODUCERS TASKS: runs a sequence manager on a thread of its
// own, posts TASKS tasks to it from each of PRODUCERS threads, checks that
// every producer's tasks ran in the order it posted them, and prints
// "tasks=N order_violations=K tasks_per_sec=R" as its last line.
#include <stdint.h>
#include <stdio.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/synchronization/waitable_event.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue.h"
#include "tools/kora-probe/probe_command.h"

namespace kora_probe {

namespace {

using mav_base::TimeDelta;
using mav_base::TimeTicks;

constexpr int kMaxProducers = 256;
constexpr int64_t kMaxTotalTasks = 100000000;

// The simple pump the probe drives the manager with: sleeps on a condition
// variable until woken or until the next delayed task is due. Runs on the
// manager's thread; ScheduleWork() from any thread.
class SimplePump : public mav_base::MessagePump {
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
          const int64_t wait_us = next.remaining_delay().InMicroseconds();
          work_arrived_.wait_for(lock, std::chrono::microseconds(wait_us),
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

  // The next DoSomeWork answer carries the same time.
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override {}

 private:
  bool quit_ = false;
  std::mutex lock_;
  std::condition_variable work_arrived_;
  bool work_scheduled_ = false;
};

// What the tasks check, touched only on the manager's thread except for the
// event.
struct OrderCheck {
  OrderCheck(int producers, int64_t total)
      : next_expected(static_cast<size_t>(producers), 0), expected(total) {}

  std::vector<int64_t> next_expected;
  int64_t violations = 0;
  int64_t ran = 0;
  const int64_t expected;
  mav_base::WaitableEvent all_ran{
      mav_base::WaitableEvent::ResetPolicy::MANUAL,
      mav_base::WaitableEvent::InitialState::NOT_SIGNALED};
};

void RunOne(OrderCheck* check, int producer, int64_t index) {
  if (check->next_expected[static_cast<size_t>(producer)] != index)
    ++check->violations;
  check->next_expected[static_cast<size_t>(producer)] = index + 1;
  if (++check->ran == check->expected)
    check->all_ran.Signal();
}

// The manager's thread: binds a manager to the simple pump and runs it
// until told to quit.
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
    std::unique_ptr<mav_base::sequence_manager::internal::SequenceManagerImpl>
        manager = mav_base::sequence_manager::internal::SequenceManagerImpl::
            CreateUnbound(SequenceManager::Settings());
    manager->BindToMessagePump(std::make_unique<SimplePump>());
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

}  // namespace

int RunPostBench(const std::vector<std::string>& args) {
  int producers = 0;
  int64_t tasks_per_producer = 0;
  if (args.size() != 2 || !mav_base::StringToInt(args[0], &producers) ||
      !mav_base::StringToInt64(args[1], &tasks_per_producer) || producers < 1 ||
      producers > kMaxProducers || tasks_per_producer < 0 ||
      tasks_per_producer > kMaxTotalTasks / producers) {
    return UsageError("post-bench");
  }
  const int64_t total = tasks_per_producer * producers;

  OrderCheck check(producers, total);
  double seconds = 0;
  int64_t refused = 0;
  {
    ManagerThread manager_thread;
    std::vector<int64_t> refused_by(static_cast<size_t>(producers), 0);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&, p] {
        for (int64_t i = 0; i < tasks_per_producer; ++i) {
          if (!manager_thread.runner()->PostTask(
                  FROM_HERE, mav_base::BindOnce(&RunOne, &check, p, i))) {
            ++refused_by[static_cast<size_t>(p)];
          }
        }
      });
    }
    for (std::thread& thread : threads)
      thread.join();
    for (int64_t n : refused_by)
      refused += n;
    if (total > 0 && refused == 0)
      check.all_ran.Wait();
    seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
            .count();
  }
  if (refused) {
    fprintf(stderr, "kora-probe: %lld posts refused\n",
            static_cast<long long>(refused));
    return 1;
  }

  const double rate =
      seconds > 0 ? static_cast<double>(check.ran) / seconds : 0;
  printf("tasks=%lld order_violations=%lld tasks_per_sec=%.0f\n",
         static_cast<long long>(check.ran),
         static_cast<long long>(check.violations), rate);
  return check.violations == 0 ? 0 : 1;
}

}  // namespace kora_probe
