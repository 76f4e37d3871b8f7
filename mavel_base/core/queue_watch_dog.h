// QueueWatchDog: measures the health of dispatch queues while they run. For
// each watched queue a QueueStatusAnalyzer becomes the queue's client; at a
// fixed tick it turns what it heard into measurements (a stuck task, load,
// pending tasks, post-interval smoothness, execution delay, the longest
// task) and hands them to the one Observer.
//
// Held by std::shared_ptr (it gives out weak references to itself). May be
// used from any thread; its mutex guards making its two queues and filing
// analyzers. Ticks run on its work queue, measurements and every Observer
// call on its analysis queue.
#ifndef MAVEL_BASE_CORE_QUEUE_WATCH_DOG_H_
#define MAVEL_BASE_CORE_QUEUE_WATCH_DOG_H_

#include <stdint.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/location.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/dispatch_queue.h"

namespace core {

class QueueStatusAnalyzer;

class QueueWatchDog : public std::enable_shared_from_this<QueueWatchDog> {
 public:
  // One byte of bits: a queue is analysed for every bit set.
  enum Option : uint8_t {
    kNone = 0,
    kANR = 1,
    kLoad = 2,
    kPendingTaskCount = 4,
    kPostIntervalSmoothness = 8,
    kExecutionDelay = 16,
    kMaxTaskCost = 32,
    // Used by the thread manager's own task-cost records.
    kAvgTaskCost = 64,
    kAll = 255,
  };

  enum QueueLoadStatus : int32_t {
    // Busy less than 31 % of the period.
    kLight = 1,
    // 31 % to 60 %.
    kMedium = 2,
    // 61 % or more.
    kHeavy = 3,
  };

  struct ExecutionDelayResult {
    // Tasks that started since the last tick.
    int32_t task_count = 0;
    // The sum of their waits, truncated to 32 bits.
    uint32_t total_delay_us = 0;
  };

  // Called on the analysis queue. All but the first two are called at every
  // measurement, changed or not.
  class Observer {
   public:
    virtual void OnQueueAbnormal(QueueWatchDog* watchdog,
                                 std::weak_ptr<mavel::DispatchQueue> queue,
                                 const mav_base::Location& running_task) = 0;
    virtual void OnQueueBackToNormal(
        QueueWatchDog* watchdog,
        std::weak_ptr<mavel::DispatchQueue> queue) = 0;
    virtual void OnQueueLoadStatusChanged(
        QueueWatchDog* watchdog,
        std::weak_ptr<mavel::DispatchQueue> queue,
        QueueLoadStatus status) = 0;
    virtual void OnQueuePendingTaskCountChanged(
        QueueWatchDog* watchdog,
        std::weak_ptr<mavel::DispatchQueue> queue,
        int count) = 0;
    virtual void OnQueuePostIntervalSmoothnessChanged(
        QueueWatchDog* watchdog,
        std::weak_ptr<mavel::DispatchQueue> queue,
        double mean_ms,
        double standard_deviation_ms) = 0;
    virtual void OnQueueExecutionDelayChanged(
        QueueWatchDog* watchdog,
        std::weak_ptr<mavel::DispatchQueue> queue,
        ExecutionDelayResult result) = 0;
    virtual void OnQueueMaxTaskCostChanged(
        QueueWatchDog* watchdog,
        std::weak_ptr<mavel::DispatchQueue> queue,
        unsigned max_cost_ms) = 0;
    virtual ~Observer() {}
  };

  // Ticks every min(period / 2, 2 s), on the work queue.
  explicit QueueWatchDog(std::weak_ptr<Observer> observer);
  // `clock` (not owned, outlives the watchdog; null = the real clock) times
  // every measurement. With `manual_ticks` nothing ticks by itself: the
  // owner drives the ticks with TickForTesting().
  QueueWatchDog(std::weak_ptr<Observer> observer,
                const mav_base::TickClock* clock,
                bool manual_ticks);
  QueueWatchDog(const QueueWatchDog&) = delete;
  QueueWatchDog& operator=(const QueueWatchDog&) = delete;
  ~QueueWatchDog();

  // Begins watching `queue` for the bits of `option`. Does nothing for
  // option 0, a zero period, a queue that is gone or one already watched
  // (the first option and period stay).
  void StartWatchQueue(std::weak_ptr<mavel::DispatchQueue> queue,
                       const Option& option,
                       mav_base::TimeDelta period);
  // Makes the analyzer its queue's client and starts its tick.
  void ResetWatchTasks(std::shared_ptr<QueueStatusAnalyzer> analyzer);

  static const char* OptionToString(const Option& option);
  // Whether the two have a bit in common.
  static bool ContainsExpectedOption(const Option& option,
                                     const Option& expected);
  static mav_base::TimeDelta TickInterval(mav_base::TimeDelta period);

  // With manual ticks: one tick of every live watch, as the work queue
  // would make it; returns once the analysis queue has run the resulting
  // measurements. Not to be called on the watchdog's own queues.
  void TickForTesting();

 private:
  // Guards the queues and the analyzers.
  std::mutex mutex_;
  std::shared_ptr<mavel::DispatchQueue> work_queue_;
  std::shared_ptr<mavel::DispatchQueue> analysis_queue_;
  const std::weak_ptr<Observer> observer_;
  // By the watched queue's address; entries stay.
  std::unordered_map<uint64_t, std::shared_ptr<QueueStatusAnalyzer>> analyzers_;

  const mav_base::TickClock* const clock_;
  const bool manual_ticks_;
};

}  // namespace core

#endif  // MAVEL_BASE_CORE_QUEUE_WATCH_DOG_H_
