// watchdog BLOCK_MS: blocks the main queue with one task of BLOCK_MS while a
// queue watchdog watches it for stuck tasks (5 s period, 2 s ticks, the real
// clock), and prints its reports as they come, with the time since the block
// began:
//   block_ms=<BLOCK_MS>
//   abnormal at_ms=<ms> task=<location of the blocking task>
//   back_to_normal at_ms=<ms>
//   reports=<number of reports>
// After an abnormal report it waits for the back-to-normal one.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"
#include "mavel_base/core/queue_watch_dog.h"
#include "mavel_base/core/thread_manager.h"
#include "tools/kora-probe/base/base_commands.h"

namespace kora_probe {

namespace {

using core::QueueWatchDog;
using core::ZyThreadManager;

constexpr int kMaxBlockMs = 120000;
constexpr mav_base::TimeDelta kPeriod = mav_base::TimeDelta::FromSeconds(5);
// A back-to-normal report comes by the second period check after the block.
constexpr mav_base::TimeDelta kBackToNormalWait =
    mav_base::TimeDelta::FromSeconds(15);

// Prints the two stuck-task reports; on the watchdog's analysis queue.
class ReportPrinter : public QueueWatchDog::Observer {
 public:
  explicit ReportPrinter(mav_base::TimeTicks start) : start_(start) {}

  void OnQueueAbnormal(QueueWatchDog* watchdog,
                       std::weak_ptr<mavel::DispatchQueue> queue,
                       const mav_base::Location& running_task) override {
    Print("abnormal at_ms=" + std::to_string(SinceStartMs()) +
          " task=" + running_task.ToString());
    mav_base::AutoLock lock(lock_);
    abnormal_ = true;
  }
  void OnQueueBackToNormal(QueueWatchDog* watchdog,
                           std::weak_ptr<mavel::DispatchQueue> queue) override {
    Print("back_to_normal at_ms=" + std::to_string(SinceStartMs()));
    back_to_normal_.Signal();
  }
  void OnQueueLoadStatusChanged(QueueWatchDog*,
                                std::weak_ptr<mavel::DispatchQueue>,
                                QueueWatchDog::QueueLoadStatus) override {}
  void OnQueuePendingTaskCountChanged(QueueWatchDog*,
                                      std::weak_ptr<mavel::DispatchQueue>,
                                      int) override {}
  void OnQueuePostIntervalSmoothnessChanged(QueueWatchDog*,
                                            std::weak_ptr<mavel::DispatchQueue>,
                                            double,
                                            double) override {}
  void OnQueueExecutionDelayChanged(
      QueueWatchDog*,
      std::weak_ptr<mavel::DispatchQueue>,
      QueueWatchDog::ExecutionDelayResult) override {}
  void OnQueueMaxTaskCostChanged(QueueWatchDog*,
                                 std::weak_ptr<mavel::DispatchQueue>,
                                 unsigned) override {}

  bool abnormal() {
    mav_base::AutoLock lock(lock_);
    return abnormal_;
  }
  int reports() {
    mav_base::AutoLock lock(lock_);
    return reports_;
  }
  mav_base::WaitableEvent* back_to_normal() { return &back_to_normal_; }

 private:
  int64_t SinceStartMs() const {
    return (mav_base::TimeTicks::Now() - start_).InMilliseconds();
  }
  void Print(const std::string& line) {
    mav_base::AutoLock lock(lock_);
    ++reports_;
    printf("%s\n", line.c_str());
    fflush(stdout);
  }

  const mav_base::TimeTicks start_;
  mav_base::Lock lock_;
  bool abnormal_ = false;
  int reports_ = 0;
  mav_base::WaitableEvent back_to_normal_;
};

}  // namespace

int RunWatchdog(const std::vector<std::string>& args) {
  int block_ms = 0;
  if (args.size() != 1 || !mav_base::StringToInt(args[0], &block_ms) ||
      block_ms < 0 || block_ms > kMaxBlockMs) {
    return UsageError("watchdog");
  }

  // The main queue, handed out unwatched so that this watchdog is its only
  // client.
  std::shared_ptr<mavel::DispatchQueue> main_queue =
      ZyThreadManager::GetInstance()->GetTaskQueue(
          ZyThreadManager::kMainQueue, 0,
          ZyThreadManager::QueueCreationOptions());

  printf("block_ms=%d\n", block_ms);
  fflush(stdout);
  const mav_base::TimeTicks start = mav_base::TimeTicks::Now();
  auto printer = std::make_shared<ReportPrinter>(start);
  auto watchdog = std::make_shared<QueueWatchDog>(printer);
  watchdog->StartWatchQueue(main_queue, QueueWatchDog::kANR, kPeriod);

  mav_base::WaitableEvent unblocked;
  main_queue->RunAsync(FROM_HERE, std::function<void()>([&] {
                         mav_base::PlatformThread::Sleep(
                             mav_base::TimeDelta::FromMilliseconds(block_ms));
                         unblocked.Signal();
                       }));
  unblocked.Wait();
  if (printer->abnormal())
    printer->back_to_normal()->TimedWait(kBackToNormalWait);

  const int reports = printer->reports();
  printf("reports=%d\n", reports);
  fflush(stdout);
  return 0;
}

}  // namespace kora_probe
