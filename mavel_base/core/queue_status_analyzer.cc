/*
 * Measures a queue in two halves that meet in locked lists and atomic counters. The hooks write to
 * them as tasks are posted, start and end, and do only the work that the option bits ask for. Each
 * tick posts an analysis, which swaps the lists out or exchanges the counters for zero, so that a
 * measurement covers just the time since the last one; the pending count is a running level and is
 * read without a reset. Results go to the observer only while it and the watchdog are alive.
 * StartAnalyze has to run before the first analysis, which measures from the time it sets.
 */
#include "mavel_base/core/queue_status_analyzer.h"

#include <math.h>

#include <algorithm>
#include <functional>

#include "base/time/default_tick_clock.h"

namespace core {

namespace {

constexpr int64_t kMicrosecondsPerMillisecond = 1000;

// Share thresholds of the frequent-location selection.
constexpr uint32_t kMinFrequentPostCount = 10;
constexpr uint32_t kMinFrequentSharePercent = 20;
// Tested before a location is added, so the accumulated share may end above this value.
constexpr uint32_t kMaxAccumulatedSharePercent = 90;
constexpr size_t kMaxFrequentLocations = 3;
constexpr uint64_t kMinCachedSelectionPosts = 20;
// The count is tested before it is raised, so the values 0 to 59 allow 60 reuses.
constexpr uint32_t kMaxFrequentLocationReuses = 59;
// Started records at the front of the waiting list before it is compacted.
constexpr size_t kCompactWaitingAt = 64;

// Load classes by the busy share of a period.
constexpr int64_t kMediumLoadPercent = 31;
// The percentage is cut to a whole number first: 30.9 is light, 31 to 60.9 medium, and 61 or more
// heavy.
constexpr int64_t kHeavyLoadPercent = 61;

}  // namespace

QueueStatusAnalyzer::QueueStatusAnalyzer(
    std::shared_ptr<mavel::DispatchQueue> analysis_queue,
    std::weak_ptr<mavel::DispatchQueue> queue,
    const QueueWatchDog::Option& option,
    mav_base::TimeDelta period,
    std::weak_ptr<QueueWatchDog> watchdog,
    std::weak_ptr<QueueWatchDog::Observer> observer,
    const mav_base::TickClock* clock)
    : analysis_queue_(std::move(analysis_queue)),
      queue_(std::move(queue)),
      option_(option),
      period_(period),
      watchdog_(std::move(watchdog)),
      observer_(std::move(observer)),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()) {}

QueueStatusAnalyzer::~QueueStatusAnalyzer() = default;

mav_base::TimeTicks QueueStatusAnalyzer::Now() const {
  return clock_->NowTicks();
}

void QueueStatusAnalyzer::OnPostTask(const mav_base::Location& location,
                                     mav_base::TimeDelta delay,
                                     bool delayed) {
  // A RunDelayAsync task runs as a delayed one whatever its delay, so the
  // execute hooks would never count it down: it is not pending.
  const bool immediate = !delayed && delay.is_zero();
  if (immediate && Has(QueueWatchDog::kPendingTaskCount))
    pending_task_count_.fetch_add(1, std::memory_order_relaxed);
  RecordPostedTaskInfo(location, immediate);
}

void QueueStatusAnalyzer::RecordPostedTaskInfo(
    const mav_base::Location& location,
    bool immediate) {
  if (Has(QueueWatchDog::kPostIntervalSmoothness)) {
    // Read before taking the lock, so that waiting for the lock does not shift the recorded post
    // time.
    const mav_base::TimeTicks now = Now();
    mav_base::AutoLock lock(posted_task_lock_);
    std::string text = location.ToString();
    // A record and its count are added together or not at all, so the counts always sum to the
    // number of records; the share calculation divides by that number. Once the list is full,
    // further posts are dropped until the next analysis empties it.
    if (IsValidLocation(text) && posted_tasks_.size() < kMaxPostedTaskRecords) {
      posted_tasks_.push_back({location, now});
      ++post_counts_[std::move(text)];
    }
  }
  if (immediate && Has(QueueWatchDog::kExecutionDelay)) {
    const mav_base::TimeTicks now = Now();
    mav_base::AutoLock lock(execution_lock_);
    waiting_tasks_.push_back({now, mav_base::TimeTicks()});
  }
}

void QueueStatusAnalyzer::OnWillExecuteTask(const mav_base::Location& location,
                                            bool delayed) {
  const mav_base::TimeTicks now = Now();
  if (Has(QueueWatchDog::kANR)) {
    mav_base::AutoLock lock(running_lock_);
    running_task_location_ = location;
    // A start of 0 means that no task is running, which is how CheckAbnormal reads it.
    running_task_start_ms_ =
        now.ToInternalValue() / kMicrosecondsPerMillisecond;
  }
  if (Has(QueueWatchDog::kLoad) || Has(QueueWatchDog::kMaxTaskCost)) {
    current_task_start_us_.store(now.ToInternalValue(),
                                 std::memory_order_relaxed);
  }
  if (!delayed && Has(QueueWatchDog::kExecutionDelay)) {
    mav_base::AutoLock lock(execution_lock_);
    // Starts are matched to posts by order alone: the oldest waiting post is taken and the
    // location is not compared. With nothing waiting, the start goes unrecorded.
    if (waiting_head_ < waiting_tasks_.size()) {
      TaskExecutionInfo info = waiting_tasks_[waiting_head_++];
      // An emptied list is cleared, which keeps its capacity. Otherwise it is compacted once at
      // least 64 entries and half the list have started: at 64 of 128 the other 64 move forward,
      // while a list of 200 waits until 100 have started. No more entries are moved than were
      // consumed, which keeps the average cost per task low.
      if (waiting_head_ == waiting_tasks_.size()) {
        waiting_tasks_.clear();
        waiting_head_ = 0;
      } else if (waiting_head_ >= kCompactWaitingAt &&
                 waiting_head_ * 2 >= waiting_tasks_.size()) {
        // A queue that never empties: move the waiting ones to the front.
        waiting_tasks_.erase(waiting_tasks_.begin(),
                             waiting_tasks_.begin() +
                                 static_cast<std::ptrdiff_t>(waiting_head_));
        waiting_head_ = 0;
      }
      info.start_time = now;
      started_tasks_.push_back(info);
    }
  }
}

void QueueStatusAnalyzer::OnDidExecuteTask(const mav_base::Location& location,
                                           bool delayed) {
  const mav_base::TimeTicks now = Now();
  if (Has(QueueWatchDog::kANR)) {
    mav_base::AutoLock lock(running_lock_);
    running_task_location_ = mav_base::Location();
    running_task_start_ms_ = 0;
  }
  const int64_t start_us =
      current_task_start_us_.load(std::memory_order_relaxed);
  // The whole run time is added when the task ends, so a task that spans several periods counts in
  // the one where it finishes.
  if (Has(QueueWatchDog::kLoad))
    busy_time_us_.fetch_add(now.ToInternalValue() - start_us);
  if (Has(QueueWatchDog::kMaxTaskCost)) {
    const int64_t start_ms = start_us / kMicrosecondsPerMillisecond;
    const int64_t now_ms = now.ToInternalValue() / kMicrosecondsPerMillisecond;
    // Skips a start that was never recorded, still 0, and tasks that begin and end within the same
    // millisecond. Both ends are cut to whole milliseconds before subtracting: from 5,900 to 7,100
    // microseconds the cost is 7 - 5 = 2 ms.
    if (start_us >= kMicrosecondsPerMillisecond && start_ms < now_ms) {
      const uint32_t cost = static_cast<uint32_t>(
          std::min<int64_t>(now_ms - start_ms, UINT32_MAX));
      uint32_t largest = max_task_cost_ms_.load(std::memory_order_relaxed);
      // A failed exchange reloads the stored value, so the loop ends as soon as the stored cost is
      // at least this one. The analysis queue may reset the value to 0 in between.
      while (cost > largest &&
             !max_task_cost_ms_.compare_exchange_weak(largest, cost)) {
      }
    }
  }
  if (!delayed && Has(QueueWatchDog::kPendingTaskCount)) {
    // Never below zero, whatever order the hooks arrive in.
    uint32_t pending = pending_task_count_.load(std::memory_order_relaxed);
    while (pending > 0 &&
           !pending_task_count_.compare_exchange_weak(pending, pending - 1)) {
    }
  }
}

void QueueStatusAnalyzer::StartAnalyze() {
  period_start_ = Now();
}

void QueueStatusAnalyzer::AnalyzeCurrentPeriod() {
  // The captured shared pointer keeps the analyzer alive until the task has run; shared_from_this
  // needs an analyzer already held by a shared_ptr.
  analysis_queue_->RunAsync(FROM_HERE,
                            std::function<void()>([self = shared_from_this()] {
                              self->DoAnalyzeCurrentPeriod();
                            }));
}

void QueueStatusAnalyzer::DoAnalyzeCurrentPeriod() {
  const mav_base::TimeTicks now = Now();
  const mav_base::TimeDelta elapsed = now - period_start_;
  // Ticks come more often than periods end, and rarely exactly on time. With a period of 5 s and
  // ticks every 2 s, the period closes at 6 s, so the real elapsed time is what the load is
  // divided by.
  if (elapsed >= period_) {
    period_start_ = now;
    CheckAbnormal();
    AnalyzeLoad(elapsed);
    AnalyzePendingTasks();
    AnalyzePostedTaskSmoothness();
  }
  AnalyzeExecutionDelay();
  AnalyzeMaxTaskCost();
}

template <typename Report>
void QueueStatusAnalyzer::ReportToObserver(Report report) {
  // Holding both strong references during the call keeps either object from being destroyed in the
  // middle of a report.
  std::shared_ptr<QueueWatchDog::Observer> observer = observer_.lock();
  std::shared_ptr<QueueWatchDog> watchdog = watchdog_.lock();
  if (observer && watchdog)
    report(observer.get(), watchdog.get());
}

void QueueStatusAnalyzer::CheckAbnormal() {
  if (!Has(QueueWatchDog::kANR) || queue_.expired())
    return;
  int64_t start_ms;
  mav_base::Location location;
  {
    // Start and location are copied under one lock so that they describe the same task.
    mav_base::AutoLock lock(running_lock_);
    start_ms = running_task_start_ms_;
    location = running_task_location_;
  }
  const int64_t now_ms = Now().ToInternalValue() / kMicrosecondsPerMillisecond;
  const bool abnormal =
      start_ms > 0 && now_ms - start_ms > period_.InMilliseconds();
  // Only a change is reported: one call when a task has run longer than the period, and one when
  // that no longer holds.
  if (abnormal == abnormal_)
    return;
  abnormal_ = abnormal;
  ReportToObserver(
      [&](QueueWatchDog::Observer* observer, QueueWatchDog* watchdog) {
        if (abnormal)
          observer->OnQueueAbnormal(watchdog, queue_, location);
        else
          observer->OnQueueBackToNormal(watchdog, queue_);
      });
}

void QueueStatusAnalyzer::AnalyzeLoad(mav_base::TimeDelta elapsed) {
  if (!Has(QueueWatchDog::kLoad) || queue_.expired())
    return;
  // Reading and clearing in one step loses no time added by a task that ends at this moment.
  const int64_t busy_us = busy_time_us_.exchange(0);
  // At least 1, so the division below cannot be by zero.
  const int64_t elapsed_us = std::max<int64_t>(elapsed.InMicroseconds(), 1);
  // 1,550,000 busy microseconds in a period of 5,000,000 give 31, which is medium.
  const int64_t percent = static_cast<int64_t>(
      static_cast<double>(busy_us) * 100.0 / static_cast<double>(elapsed_us));
  QueueWatchDog::QueueLoadStatus status = QueueWatchDog::kHeavy;
  if (percent < kMediumLoadPercent)
    status = QueueWatchDog::kLight;
  else if (percent < kHeavyLoadPercent)
    status = QueueWatchDog::kMedium;
  ReportToObserver(
      [&](QueueWatchDog::Observer* observer, QueueWatchDog* watchdog) {
        observer->OnQueueLoadStatusChanged(watchdog, queue_, status);
      });
}

void QueueStatusAnalyzer::AnalyzePendingTasks() {
  if (!Has(QueueWatchDog::kPendingTaskCount) || queue_.expired())
    return;
  const int count =
      static_cast<int>(pending_task_count_.load(std::memory_order_relaxed));
  ReportToObserver(
      [&](QueueWatchDog::Observer* observer, QueueWatchDog* watchdog) {
        observer->OnQueuePendingTaskCountChanged(watchdog, queue_, count);
      });
}

void QueueStatusAnalyzer::AnalyzePostedTaskSmoothness() {
  if (!Has(QueueWatchDog::kPostIntervalSmoothness) || queue_.expired())
    return;
  std::vector<PostedTaskInfo> records;
  PostCounts counts;
  {
    // Both containers are swapped under the same lock, so the counts still match the records, and
    // the calculation then runs without blocking posting threads.
    mav_base::AutoLock lock(posted_task_lock_);
    records.swap(posted_tasks_);
    counts.swap(post_counts_);
  }
  const LocationSet frequent = GetFrequentTaskLocations(counts, records.size());
  const std::pair<double, double> result =
      ComputeMeanAndStandardDeviationOfTimeBetweenTasksInMs(frequent, records);
  ReportToObserver(
      [&](QueueWatchDog::Observer* observer, QueueWatchDog* watchdog) {
        observer->OnQueuePostIntervalSmoothnessChanged(
            watchdog, queue_, result.first, result.second);
      });
}

void QueueStatusAnalyzer::AnalyzeExecutionDelay() {
  if (!Has(QueueWatchDog::kExecutionDelay) || queue_.expired())
    return;
  std::vector<TaskExecutionInfo> started;
  {
    mav_base::AutoLock lock(execution_lock_);
    // Only tasks that have started are taken; those still waiting stay for a later tick.
    started.swap(started_tasks_);
  }
  int64_t total_us = 0;
  for (const TaskExecutionInfo& info : started)
    total_us += (info.start_time - info.post_time).InMicroseconds();
  QueueWatchDog::ExecutionDelayResult result;
  result.task_count = static_cast<int32_t>(started.size());
  // A sum rather than an average: waits of 300 and 500 microseconds give a count of 2 and a total
  // of 800.
  result.total_delay_us = static_cast<uint32_t>(total_us);
  ReportToObserver(
      [&](QueueWatchDog::Observer* observer, QueueWatchDog* watchdog) {
        observer->OnQueueExecutionDelayChanged(watchdog, queue_, result);
      });
}

void QueueStatusAnalyzer::AnalyzeMaxTaskCost() {
  if (!Has(QueueWatchDog::kMaxTaskCost))
    return;
  const uint32_t cost = max_task_cost_ms_.exchange(0);
  ReportToObserver(
      [&](QueueWatchDog::Observer* observer, QueueWatchDog* watchdog) {
        observer->OnQueueMaxTaskCostChanged(watchdog, queue_, cost);
      });
}

// static
bool QueueStatusAnalyzer::IsValidLocation(const std::string& text) {
  // The match is case-sensitive and applies anywhere in the text: "SetVolume" is refused, "Reset"
  // passes.
  return text.find("Set") == std::string::npos;
}

QueueStatusAnalyzer::LocationSet QueueStatusAnalyzer::GetFrequentTaskLocations(
    const PostCounts& post_counts,
    size_t record_count) {
  if (!frequent_locations_.empty() &&
      frequent_locations_reuse_count_ <= kMaxFrequentLocationReuses) {
    ++frequent_locations_reuse_count_;
    return frequent_locations_;
  }
  // Also guards the division by record_count below.
  if (record_count == 0 || post_counts.empty())
    return LocationSet();

  std::vector<std::pair<std::string, uint32_t>> sorted(post_counts.begin(),
                                                       post_counts.end());
  // Equal counts are ordered by text, so the choice does not depend on the map's iteration order.
  std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });

  LocationSet selected;
  uint64_t accumulated_share = 0;
  uint64_t selected_posts = 0;
  for (const auto& [text, count] : sorted) {
    if (accumulated_share > kMaxAccumulatedSharePercent ||
        selected.size() >= kMaxFrequentLocations) {
      break;
    }
    const uint64_t share = static_cast<uint64_t>(count) * 100 / record_count;
    // Stopping is enough because the counts are in descending order. For 50 records with counts
    // 30, 12 and 8, the first two have shares of 60 and 24 and are selected; 8 is below the
    // minimum count. Their 42 posts are enough for the selection to be kept.
    if (count < kMinFrequentPostCount || share < kMinFrequentSharePercent)
      break;
    selected.insert(text);
    accumulated_share += share;
    selected_posts += count;
  }
  if (selected_posts > kMinCachedSelectionPosts)
    frequent_locations_ = selected;
  return selected;
}

// static
std::pair<double, double>
QueueStatusAnalyzer::ComputeMeanAndStandardDeviationOfTimeBetweenTasksInMs(
    const LocationSet& locations,
    const std::vector<PostedTaskInfo>& records) {
  if (locations.empty() || records.empty())
    return {0.0, 0.0};
  std::vector<mav_base::TimeDelta> intervals;
  bool have_previous = false;
  mav_base::TimeTicks previous;
  for (const PostedTaskInfo& record : records) {
    if (!locations.count(record.location.ToString()))
      continue;
    // Intervals run between neighbouring matches from the whole set, not separately for each
    // location.
    if (have_previous)
      intervals.push_back(record.post_time - previous);
    previous = record.post_time;
    have_previous = true;
  }
  // A single matching post has no interval, and the divisions below need at least one.
  if (intervals.empty())
    return {0.0, 0.0};
  mav_base::TimeDelta sum;
  for (mav_base::TimeDelta interval : intervals)
    sum += interval;
  const double mean_ms =
      (sum / static_cast<int>(intervals.size())).InMillisecondsF();
  double squares = 0.0;
  for (mav_base::TimeDelta interval : intervals) {
    const double difference = interval.InMillisecondsF() - mean_ms;
    squares += difference * difference;
  }
  // Divides by the number of intervals, not one less. Posts at 0, 10 and 30 ms give intervals of
  // 10 and 20, a mean of 15 and a deviation of 5.
  return {mean_ms, sqrt(squares / static_cast<double>(intervals.size()))};
}

}  // namespace core
