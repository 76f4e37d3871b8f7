// QueueStatusAnalyzer: the client of one watched dispatch queue. Its hooks
// record the queue's task traffic; at every tick of its watchdog it turns
// what was recorded into measurements for the watchdog's observer.
//
// Owned by its QueueWatchDog (held by std::shared_ptr; gives out weak
// references to itself). The hooks run on the posting threads and on the
// watched queue's thread; the analysis steps, the frequent-location cache
// and the abnormal flag belong to the analysis queue. The posted-task lock
// guards the records and post counts, the execution lock the waiting and
// started tasks, the running lock the running task's start and location;
// the counters are atomic.
#ifndef MAVEL_BASE_CORE_QUEUE_STATUS_ANALYZER_H_
#define MAVEL_BASE_CORE_QUEUE_STATUS_ANALYZER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/location.h"
#include "base/synchronization/lock.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/dispatch_queue.h"
#include "mavel_base/core/queue_watch_dog.h"

namespace core {

class QueueStatusAnalyzer
    : public mavel::DispatchQueue::Client,
      public std::enable_shared_from_this<QueueStatusAnalyzer> {
 public:
  struct PostedTaskInfo {
    mav_base::Location location;
    mav_base::TimeTicks post_time;
  };

  struct TaskExecutionInfo {
    mav_base::TimeTicks post_time;
    // Null until the task starts.
    mav_base::TimeTicks start_time;
  };

  using LocationSet = std::unordered_set<std::string>;
  using PostCounts = std::unordered_map<std::string, uint32_t>;

  // At most this many posts are recorded per period for smoothness.
  static constexpr size_t kMaxPostedTaskRecords = 80;

  // `clock` is not owned and outlives the analyzer; null = the real clock.
  QueueStatusAnalyzer(std::shared_ptr<mavel::DispatchQueue> analysis_queue,
                      std::weak_ptr<mavel::DispatchQueue> queue,
                      const QueueWatchDog::Option& option,
                      mav_base::TimeDelta period,
                      std::weak_ptr<QueueWatchDog> watchdog,
                      std::weak_ptr<QueueWatchDog::Observer> observer,
                      const mav_base::TickClock* clock = nullptr);
  QueueStatusAnalyzer(const QueueStatusAnalyzer&) = delete;
  QueueStatusAnalyzer& operator=(const QueueStatusAnalyzer&) = delete;
  ~QueueStatusAnalyzer() override;

  // mavel::DispatchQueue::Client. Submissions through RunDelayAsync, a zero
  // delay included, are neither pending nor waiting for execution.
  void OnPostTask(const mav_base::Location& location,
                  mav_base::TimeDelta delay,
                  bool delayed) override;
  void OnWillExecuteTask(const mav_base::Location& location,
                         bool delayed) override;
  void OnDidExecuteTask(const mav_base::Location& location,
                        bool delayed) override;

  // The period starts now.
  void StartAnalyze();
  // Posts DoAnalyzeCurrentPeriod to the analysis queue.
  void AnalyzeCurrentPeriod();

  // On the analysis queue, at every tick: the period measurements once a
  // period has gone by, the execution delay and the largest cost always.
  void DoAnalyzeCurrentPeriod();
  void CheckAbnormal();
  void AnalyzeLoad(mav_base::TimeDelta elapsed);
  void AnalyzePendingTasks();
  void AnalyzePostedTaskSmoothness();
  void AnalyzeExecutionDelay();
  void AnalyzeMaxTaskCost();

  // Posts from locations whose text holds "Set" are left out of the
  // smoothness measurement.
  static bool IsValidLocation(const std::string& text);
  // Up to three locations that make up most of the period's posts; a
  // selection of more than 20 posts is kept and reused for 60 periods.
  LocationSet GetFrequentTaskLocations(const PostCounts& post_counts,
                                       size_t record_count);
  // Mean and standard deviation, in ms, of the time between consecutive
  // posts from any of `locations`.
  static std::pair<double, double>
  ComputeMeanAndStandardDeviationOfTimeBetweenTasksInMs(
      const LocationSet& locations,
      const std::vector<PostedTaskInfo>& records);

  std::weak_ptr<mavel::DispatchQueue> queue() const { return queue_; }
  QueueWatchDog::Option option() const { return option_; }
  mav_base::TimeDelta period() const { return period_; }

 private:
  bool Has(QueueWatchDog::Option bit) const {
    return QueueWatchDog::ContainsExpectedOption(option_, bit);
  }
  mav_base::TimeTicks Now() const;
  void RecordPostedTaskInfo(const mav_base::Location& location, bool immediate);
  // Calls `report(observer, watchdog)` when both still exist.
  template <typename Report>
  void ReportToObserver(Report report);

  const std::shared_ptr<mavel::DispatchQueue> analysis_queue_;
  const std::weak_ptr<mavel::DispatchQueue> queue_;
  const QueueWatchDog::Option option_;
  const mav_base::TimeDelta period_;
  const std::weak_ptr<QueueWatchDog> watchdog_;
  const std::weak_ptr<QueueWatchDog::Observer> observer_;
  const mav_base::TickClock* const clock_;

  // Analysis queue only.
  bool abnormal_ = false;

  // Written on the watched queue's thread, read by CheckAbnormal.
  mav_base::Lock running_lock_;
  int64_t running_task_start_ms_ = 0;
  mav_base::Location running_task_location_;

  // Analysis queue only, after StartAnalyze.
  mav_base::TimeTicks period_start_;
  // Microseconds of the current task's start; kept after it ends.
  std::atomic<int64_t> current_task_start_us_{0};
  std::atomic<int64_t> busy_time_us_{0};

  mav_base::Lock posted_task_lock_;
  std::vector<PostedTaskInfo> posted_tasks_;
  PostCounts post_counts_;

  // Analysis queue only.
  LocationSet frequent_locations_;
  uint32_t frequent_locations_reuse_count_ = 0;

  std::atomic<uint32_t> pending_task_count_{0};
  std::atomic<uint32_t> max_task_cost_ms_{0};

  mav_base::Lock execution_lock_;
  // Oldest first from waiting_head_. A vector that keeps its storage, so
  // that a post from a real-time thread allocates nothing once warm.
  std::vector<TaskExecutionInfo> waiting_tasks_;
  size_t waiting_head_ = 0;
  std::vector<TaskExecutionInfo> started_tasks_;
};

}  // namespace core

#endif  // MAVEL_BASE_CORE_QUEUE_STATUS_ANALYZER_H_
