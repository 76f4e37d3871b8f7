// A QueueWatchDog::Observer for tests that writes each report as a line.
#ifndef MAVEL_BASE_CORE_TEST_QUEUE_WATCH_DOG_TEST_UTIL_H_
#define MAVEL_BASE_CORE_TEST_QUEUE_WATCH_DOG_TEST_UTIL_H_

#include <memory>
#include <string>
#include <vector>

#include "base/location.h"
#include "base/strings/stringprintf.h"
#include "base/synchronization/lock.h"
#include "mavel_base/core/dispatch_queue.h"
#include "mavel_base/core/queue_watch_dog.h"

namespace core {
namespace test {

// Lines, appended from any thread; may outlive the observer.
class ReportLog {
 public:
  void Add(const std::string& line) {
    mav_base::AutoLock lock(lock_);
    lines_.push_back(line);
  }
  // Returns a copy made under the lock, so callers can iterate while other threads keep adding. A
  // reference would expose the vector unprotected.
  std::vector<std::string> lines() const {
    mav_base::AutoLock lock(lock_);
    return lines_;
  }
  // Lines that begin with `prefix`.
  std::vector<std::string> LinesStartingWith(const std::string& prefix) const {
    std::vector<std::string> result;
    // lines() takes the lock itself, so this method must not hold it as well. The filter runs on
    // the copy.
    for (const std::string& line : lines()) {
      // compare stops at the end of a shorter line, so a line shorter than the prefix simply fails
      // to match. An empty prefix matches every line.
      if (line.compare(0, prefix.size(), prefix) == 0)
        result.push_back(line);
    }
    return result;
  }
  // Sizes or indexes taken from an earlier lines() call no longer fit the log after this.
  void Clear() {
    mav_base::AutoLock lock(lock_);
    lines_.clear();
  }

 private:
  // Mutable because the const readers must lock too.
  mutable mav_base::Lock lock_;
  std::vector<std::string> lines_;
};

// "abnormal <location>", "normal", "load <status>", "pending <count>",
// "smooth <mean> <deviation>" (two decimals), "delay <count> <total us>",
// "cost <ms>". A report for a queue that is gone ends in " (gone)".
class RecordingObserver : public QueueWatchDog::Observer {
 public:
  RecordingObserver() : log_(std::make_shared<ReportLog>()) {}

  void OnQueueAbnormal(QueueWatchDog* watchdog,
                       std::weak_ptr<mavel::DispatchQueue> queue,
                       const mav_base::Location& running_task) override {
    Add(queue, "abnormal " + running_task.ToString());
  }
  void OnQueueBackToNormal(QueueWatchDog* watchdog,
                           std::weak_ptr<mavel::DispatchQueue> queue) override {
    Add(queue, "normal");
  }
  void OnQueueLoadStatusChanged(
      QueueWatchDog* watchdog,
      std::weak_ptr<mavel::DispatchQueue> queue,
      QueueWatchDog::QueueLoadStatus status) override {
    // The status is written as its number, not as a name.
    Add(queue, "load " + std::to_string(status));
  }
  void OnQueuePendingTaskCountChanged(QueueWatchDog* watchdog,
                                      std::weak_ptr<mavel::DispatchQueue> queue,
                                      int count) override {
    Add(queue, "pending " + std::to_string(count));
  }
  void OnQueuePostIntervalSmoothnessChanged(
      QueueWatchDog* watchdog,
      std::weak_ptr<mavel::DispatchQueue> queue,
      double mean_ms,
      double standard_deviation_ms) override {
    // Fixed decimals keep the text comparable: a mean of 10 and a deviation of 0.5 give "smooth
    // 10.00 0.50".
    Add(queue, mav_base::StringPrintf("smooth %.2f %.2f", mean_ms,
                                      standard_deviation_ms));
  }
  void OnQueueExecutionDelayChanged(
      QueueWatchDog* watchdog,
      std::weak_ptr<mavel::DispatchQueue> queue,
      QueueWatchDog::ExecutionDelayResult result) override {
    // Count first, then the total: 3 tasks with 1500 us in all give "delay 3 1500". No average is
    // computed.
    Add(queue, "delay " + std::to_string(result.task_count) + " " +
                   std::to_string(result.total_delay_us));
  }
  void OnQueueMaxTaskCostChanged(QueueWatchDog* watchdog,
                                 std::weak_ptr<mavel::DispatchQueue> queue,
                                 unsigned max_cost_ms) override {
    Add(queue, "cost " + std::to_string(max_cost_ms));
  }

  std::shared_ptr<ReportLog> log() const { return log_; }

 private:
  void Add(const std::weak_ptr<mavel::DispatchQueue>& queue,
           const std::string& line) {
    // Checked at the moment of the report, so a line without the suffix does not prove that the
    // queue lived on afterwards. As a suffix it leaves prefix searches working.
    log_->Add(queue.expired() ? line + " (gone)" : line);
  }

  // Shared with whoever called log(). The pointer is const, so the observer writes to one log for
  // its whole life.
  const std::shared_ptr<ReportLog> log_;
};

}  // namespace test
}  // namespace core

#endif  // MAVEL_BASE_CORE_TEST_QUEUE_WATCH_DOG_TEST_UTIL_H_
