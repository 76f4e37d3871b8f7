/*
 * Creates and hands out the engine's business queues and turns their measurements into exceptional
 * records and summaries. GetTaskQueue makes or finds a queue, registers it with the watchdog when
 * asked and counts the hand-out. The watchdog then calls the On... methods, which store the
 * measurement through UpdateStatus and pass it to RecordExceptionalQueueStatusInfo. Reported
 * encode and decode costs reach the same place through RecordTaskCostMs. The summary readers work
 * on this stored state under its locks and measure nothing themselves. CoreImpl at the end keeps
 * the main queue and publishes it through an atomic, so it can be looked up without being made.
 */
#include "mavel_base/core/thread_manager.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include "base/logging.h"
#include "base/strings/stringprintf.h"
#include "base/time/default_tick_clock.h"
#include "mavel_base/core/default_dispatch_queue.h"
#include "mavel_base/core/notification_center.h"

namespace core {

namespace {

// Watched for ANR, pending tasks and execution delay.
constexpr QueueWatchDog::Option kMainQueueWatch =
    static_cast<QueueWatchDog::Option>(QueueWatchDog::kANR |
                                       QueueWatchDog::kPendingTaskCount |
                                       QueueWatchDog::kExecutionDelay);

// Only these two kinds may share one queue between several sub-ids. The answer is also stored as
// `reusable` in the queue's status at its first hand-out.
bool IsReusableBusiness(ZyThreadManager::ZyBusinessID id) {
  return id == ZyThreadManager::kRemoteAudioQueue ||
         id == ZyThreadManager::kDecoderQueue;
}

// The smallest value at which a measurement is exceptional.
struct Threshold {
  QueueWatchDog::Option option;
  uint32_t value;
};
// Units follow what the callers pass in: kExecutionDelay is an average in microseconds, so 3000
// means 3 ms, while the smoothness and cost values are in milliseconds. The comparison is
// inclusive: 3 pending tasks are exceptional, 2 are not.
constexpr Threshold kThresholds[] = {
    {QueueWatchDog::kLoad, QueueWatchDog::kHeavy},
    {QueueWatchDog::kPendingTaskCount, 3},
    {QueueWatchDog::kPostIntervalSmoothness, 100},
    {QueueWatchDog::kExecutionDelay, 3000},
    {QueueWatchDog::kMaxTaskCost, 100},
    {QueueWatchDog::kAvgTaskCost, 66},
};

// False for the options that have no threshold.
bool ThresholdOf(QueueWatchDog::Option option, uint32_t* threshold) {
  for (const Threshold& entry : kThresholds) {
    if (entry.option == option) {
      *threshold = entry.value;
      return true;
    }
  }
  // `*threshold` is left untouched here, so a caller must look at the result before using it.
  return false;
}

// Without the lower bound a negative measurement would wrap when cast: -1 would become 4294967295
// and pass every threshold. Here it becomes 0.
uint32_t ClampToUnsigned(int64_t value) {
  return static_cast<uint32_t>(
      std::clamp<int64_t>(value, 0, static_cast<int64_t>(UINT32_MAX)));
}

}  // namespace

// A window is closed by the first sample that arrives 2000 ms or more after its start, not by a
// timer, so a quiet period stretches it. That sample belongs to the new window. Example: costs 10,
// 20 and 30, then 50 at 2000 ms: the average becomes 60 / 3 = 20, and the new window starts with
// sum 50 and count 1. The caller must hold the lock that guards the record.
bool ZyThreadManager::ThreadTaskCostInfo::Record(uint32_t cost_ms,
                                                 mav_base::TimeTicks now) {
  const int64_t elapsed_ms = (now - window_start).InMilliseconds();
  const bool closed = elapsed_ms >= kTaskCostWindowMs;
  if (closed) {
    // Must come before the resets below, which clear its inputs. The max guards against dividing
    // by zero when the window is empty, as in a fresh record whose `window_start` is still null.
    avg_cost_ms = window_cost_sum_ms / std::max<uint32_t>(window_task_count, 1);
    window_start = now;
    max_cost_ms = 0;
    window_cost_sum_ms = 0;
    window_task_count = 0;
  }
  max_cost_ms = std::max(max_cost_ms, cost_ms);
  window_cost_sum_ms += cost_ms;
  window_task_count += 1;
  // Unlike the window fields, the totals are not reset when a window closes.
  total_cost_sum_ms += cost_ms;
  total_task_count += 1;
  return closed;
}

ZyThreadManager::ZyThreadManager() : ZyThreadManager(nullptr, false) {}

// The log gate gets the raw `clock`, not `clock_`: members are initialised in the order of their
// declaration, and `clock_` is declared after the gate, so it would still be unset here.
ZyThreadManager::ZyThreadManager(const mav_base::TickClock* clock,
                                 bool manual_watchdog_ticks)
    : exception_log_gate_(kExceptionLogIntervalMs, clock),
      clock_(clock ? clock : mav_base::DefaultTickClock::GetInstance()),
      manual_watchdog_ticks_(manual_watchdog_ticks) {
  queues_.max_load_factor(1.0f);
  queue_statuses_.max_load_factor(1.0f);
  exception_infos_.max_load_factor(1.0f);
  task_costs_.max_load_factor(1.0f);
}

ZyThreadManager::~ZyThreadManager() = default;

// static
ZyThreadManager* ZyThreadManager::GetInstance() {
  // The shared_ptr is needed because weak_from_this() gives an empty pointer for an object that no
  // shared_ptr owns. Keeping it on the heap behind a plain pointer means no destructor runs at
  // process exit, when other threads may still use the manager.
  static std::shared_ptr<ZyThreadManager>* const instance =
      new std::shared_ptr<ZyThreadManager>(std::make_shared<ZyThreadManager>());
  return instance->get();
}

// static
std::shared_ptr<mavel::DispatchQueue> ZyThreadManager::GetMainQueue() {
  return GetInstance()->MainQueue();
}

// static
std::shared_ptr<mavel::DispatchQueue>
ZyThreadManager::GetAudioPreprocessTaskQueue() {
  QueueCreationOptions options;
  // The watch option takes effect only on the call that makes the queue; later calls find it by
  // its key and leave the watching as it is.
  options.watch_option = QueueWatchDog::kExecutionDelay;
  return GetInstance()->GetTaskQueue(kAudioPreprocessQueue, 0, options);
}

// static
std::shared_ptr<mavel::DispatchQueue>
ZyThreadManager::GetLowPriorityTaskQueue() {
  QueueCreationOptions options;
  options.watch_option = kMainQueueWatch;
  return GetInstance()->GetTaskQueue(kLowPriorityQueue, 0, options);
}

// static
void ZyThreadManager::ReportVideoEncodeTaskCostMs(uint32_t cost_ms) {
  GetInstance()->RecordTaskCostMs(cost_ms, kVideoEncoderQueue);
}

// static
void ZyThreadManager::ReportVideoDecodeTaskCostMs(uint32_t cost_ms) {
  GetInstance()->RecordTaskCostMs(cost_ms, kDecoderQueue);
}

// static
uint32_t ZyThreadManager::GetMaxTaskCostMsInLastRound() {
  return GetInstance()->LargestTaskCostMsInLastRound();
}

// static
uint32_t ZyThreadManager::GetMaxDelayUsInLastRound() {
  return GetInstance()->LargestDelayUsInLastRound();
}

// static
ZyThreadManager::QueueStatusSummary ZyThreadManager::GetQueueStatusSummary() {
  return GetInstance()->GetLastRoundQueueStatusSummary();
}

// static
std::vector<ZyThreadManager::ExceptionalQueueInfo>
ZyThreadManager::GetExceptionInfos() {
  return GetInstance()->GetThenClearExceptionInfos();
}

// Looks the pair up first, then for reusable kinds looks for a queue to share, and makes a new one
// only when both fail. The queue lock is held throughout, so two threads asking for the same new
// pair cannot both make a queue.
std::shared_ptr<mavel::DispatchQueue> ZyThreadManager::GetTaskQueue(
    ZyBusinessID id,
    uint64_t sub_id,
    const QueueCreationOptions& options) {
  mav_base::AutoLock lock(queue_lock_);
  // The separator keeps pairs apart: id 306 with sub-id 7 gives "306_7". The cast makes the
  // argument match %llu on platforms where uint64_t is a different type.
  const std::string key = mav_base::StringPrintf(
      "%d_%llu", static_cast<int>(id), static_cast<unsigned long long>(sub_id));

  std::shared_ptr<mavel::DispatchQueue> queue;
  auto found = queues_.find(key);
  if (found != queues_.end()) {
    queue = found->second;
  } else if (IsReusableBusiness(id)) {
    for (const auto& [candidate, status] : queue_statuses_) {
      // `ref_count` counts hand-outs and is 1 once a queue has been made. A queue can therefore be
      // picked at 1 and at 2; the second pick brings it to 3 and it is no longer offered. The map
      // is unordered, so which of several fitting queues is taken is unspecified.
      if (status.reusable && status.business_id == id &&
          status.load_status == QueueWatchDog::kLight &&
          status.ref_count <= 2) {
        queue = candidate;
        break;
      }
    }
  }

  if (!queue) {
    const std::string name = QueueNameFromBusinessID(id);
    queue = std::make_shared<mavel::DefaultDispatchQueue>(
        name.c_str(), options.thread_options);
    if (id == kMainQueue)
      main_queue_ = queue;
    queues_[key] = queue;
    // Registered before anyone else can reach the queue.
    if (options.watch_option != QueueWatchDog::kNone) {
      if (!watchdog_) {
        // Made here and not in the constructor, where weak_from_this() would still be empty. The
        // manager owns the watchdog and gives it only a weak pointer to itself, so the two do not
        // keep each other alive.
        watchdog_ = std::make_shared<QueueWatchDog>(weak_from_this(), clock_,
                                                    manual_watchdog_ticks_);
      }
      watchdog_->StartWatchQueue(queue, options.watch_option, kWatchPeriod);
    }
  }

  // Runs for new, found and shared queues alike, since every hand-out counts. It also creates the
  // status entry, without which UpdateStatus would reject the watchdog's reports for this queue.
  IncreaseRefCount(queue, id, options.watch_option);
  return queue;
}

std::shared_ptr<mavel::DispatchQueue> ZyThreadManager::MainQueue() {
  // The queue lock must not be held on entry: GetTaskQueue takes it inside call_once, and it is
  // taken again below to read `main_queue_`. Threads that arrive during the first call wait in
  // call_once until the queue exists.
  std::call_once(main_queue_once_, [this] {
    QueueCreationOptions options;
    options.watch_option = kMainQueueWatch;
    GetTaskQueue(kMainQueue, 0, options);
  });
  mav_base::AutoLock lock(queue_lock_);
  return main_queue_;
}

void ZyThreadManager::IncreaseRefCount(
    const std::shared_ptr<mavel::DispatchQueue>& queue,
    ZyBusinessID id,
    QueueWatchDog::Option option) {
  // try_emplace leaves an existing entry alone, so the id, watch option and reusable flag stay
  // those of the first hand-out and only the count changes.
  auto [entry, inserted] = queue_statuses_.try_emplace(queue);
  if (inserted) {
    entry->second.business_id = id;
    entry->second.watch_option = option;
    entry->second.reusable = IsReusableBusiness(id);
  }
  entry->second.ref_count += 1;
}

std::string ZyThreadManager::QueueNameFromBusinessID(ZyBusinessID id) {
  switch (id) {
    case kMainQueue:
      return "mavel_main_queue";
    case kAudioPlatformApiQueue:
      return "mavel_audio_platform_api_queue";
    case kAudioPreprocessQueue:
      return "mavel_audio_preprocess_queue";
    case kAudioLocalStreamQueue:
      return "mavel_audio_local_stream_queue";
    case kAudioEngineBgmQueue:
      return "mavel_audio_engine_bgm_queue";
    case kRemoteAudioQueue:
      return "mavel_remote_audio_queue";
    case kCameraPlatformApiQueue:
      return "mavel_camera_platform_api_queue";
    case kScreenCaptureQueue:
      return "mavel_screen_capture_queue";
    case kVirtualCameraCapturerQueue:
      return "mavel_virtual_camera_capturer_queue";
    case kVideoPreprocessQueue:
      return "mavel_video_preprocess_queue";
    case kVideoRenderQueue:
      return "mavel_video_render_queue";
    case kVideoEncoderQueue:
      return "mavel_video_encoder_queue";
    case kDecoderQueue:
      // Takes the next number on each call, starting with "mavel_decoder_queue_0". The counter is
      // atomic because this method takes no lock itself and is called both with and without the
      // queue lock.
      return "mavel_decoder_queue_" +
             std::to_string(decoder_queue_counter_.fetch_add(1));
    case kRemoteVideoQueue:
      return "mavel_remote_video_queue";
    case kLocalMediaTranscodingBlenderQueue:
      return "mavel_local_media_transcoding_blender_queue";
    case kUgcJoinerQueue:
      return "mavel_ugc_joiner_queue";
    case kLowPriorityQueue:
      return "mavel_low_priority_queue";
  }
  return "mavel_unknown";
}

mav_base::TimeTicks ZyThreadManager::Now() const {
  return clock_->NowTicks();
}

// The cost lock stays held while the exceptional values are recorded, which takes the exception
// lock. Code holding the exception lock must therefore never take the cost lock, or the two orders
// could deadlock.
void ZyThreadManager::RecordTaskCostMs(uint32_t cost_ms, ZyBusinessID id) {
  mav_base::AutoLock lock(cost_lock_);
  auto [entry, inserted] = task_costs_.try_emplace(id);
  const bool closed = entry->second.Record(cost_ms, Now());
  // A record made just now has a null window start, so its first sample normally closes a window
  // that held nothing. Its average of 0 describes no work, hence the check on `inserted`.
  if (inserted || !closed)
    return;
  RecordExceptionalQueueStatusInfo(id, QueueWatchDog::kMaxTaskCost,
                                   entry->second.max_cost_ms);
  RecordExceptionalQueueStatusInfo(id, QueueWatchDog::kAvgTaskCost,
                                   entry->second.avg_cost_ms);
}

// Considers only the encoder and decoder ids. The value read is the maximum that Record restarts
// with each window or that the watchdog last wrote; an id without a record counts as 0.
uint32_t ZyThreadManager::LargestTaskCostMsInLastRound() {
  mav_base::AutoLock lock(cost_lock_);
  uint32_t largest = 0;
  for (ZyBusinessID id : {kVideoEncoderQueue, kDecoderQueue}) {
    auto found = task_costs_.find(id);
    if (found != task_costs_.end())
      largest = std::max(largest, found->second.max_cost_ms);
  }
  return largest;
}

// Compares the average delay per task of each queue, not the totals: 9000 us over 3 tasks counts
// as 3000. Queues not watched for delay or with no tasks are skipped, the latter also to avoid
// dividing by zero. The main queue is included.
uint32_t ZyThreadManager::LargestDelayUsInLastRound() {
  mav_base::AutoLock lock(queue_lock_);
  uint32_t largest = 0;
  for (const auto& [queue, status] : queue_statuses_) {
    if (!QueueWatchDog::ContainsExpectedOption(
            status.watch_option, QueueWatchDog::kExecutionDelay) ||
        status.execution_delay.task_count <= 0) {
      continue;
    }
    largest = std::max(
        largest, status.execution_delay.total_delay_us /
                     static_cast<uint32_t>(status.execution_delay.task_count));
  }
  return largest;
}

ZyThreadManager::QueueStatusSummary
ZyThreadManager::GetLastRoundQueueStatusSummary() {
  QueueStatusSummary summary;
  mav_base::AutoLock lock(queue_lock_);
  uint64_t task_count_sum = 0;
  uint64_t delay_sum_us = 0;
  double deviation_sum_ms = 0.0;
  uint32_t deviation_count = 0;
  for (const auto& [queue, status] : queue_statuses_) {
    const QueueWatchDog::ExecutionDelayResult& delay = status.execution_delay;
    // The main queue is reported in its own field and left out of the averages, so its delay does
    // not blur that of the others.
    if (queue == main_queue_) {
      if (delay.task_count > 0) {
        summary.main_queue_execution_delay_us =
            delay.total_delay_us / static_cast<uint32_t>(delay.task_count);
      }
      continue;
    }
    // Counted here rather than as "all entries minus one", which wraps
    // when there is no main queue yet.
    ++summary.queue_count;
    // Summing tasks and delays separately weights the average by task count. With 1000 us over 10
    // tasks and 7000 us over 30, the result is 8000 / 40 = 200 us, not the mean of the two queues'
    // averages. The 64-bit sums leave room for adding many 32-bit values.
    task_count_sum += static_cast<uint64_t>(std::max(delay.task_count, 0));
    delay_sum_us += delay.total_delay_us;
    if (QueueWatchDog::ContainsExpectedOption(
            status.watch_option, QueueWatchDog::kPostIntervalSmoothness)) {
      deviation_sum_ms += status.post_interval_standard_deviation_ms;
      ++deviation_count;
    }
  }
  if (task_count_sum > 0)
    summary.avg_execution_delay_us =
        static_cast<uint32_t>(delay_sum_us / task_count_sum);
  // Each watched queue has equal weight here, and the fraction is dropped: deviations of 10 and 25
  // ms give 17.
  if (deviation_count > 0) {
    summary.avg_post_interval_deviation_ms =
        static_cast<uint32_t>(deviation_sum_ms / deviation_count);
  }
  // A running total since the manager was made; reading the summary does not reset it.
  summary.abnormal_event_count =
      static_cast<uint32_t>(abnormal_event_count_.load());
  return summary;
}

std::vector<ZyThreadManager::ExceptionalQueueInfo>
ZyThreadManager::GetThenClearExceptionInfos() {
  std::vector<ExceptionalQueueInfo> infos;
  // Copying and clearing under one hold of the lock means a record added by another thread is
  // either in this result or kept for the next, never lost in between. The order of the records is
  // unspecified.
  mav_base::AutoLock lock(exception_lock_);
  infos.reserve(exception_infos_.size());
  for (const auto& entry : exception_infos_)
    infos.push_back(entry.second);
  exception_infos_.clear();
  return infos;
}

// Repeated events for the same id and option are merged into one record with a count and the
// highest value, so the map stays small however often a threshold is passed. Must be called
// without the exception lock held.
void ZyThreadManager::RecordExceptionalQueueStatusInfo(
    ZyBusinessID id,
    QueueWatchDog::Option option,
    uint32_t value) {
  bool exceptional = false;
  if (id == kVideoEncoderQueue && option == QueueWatchDog::kAvgTaskCost) {
    // Strictly greater, unlike the table's comparison: an average of 66 ms is not exceptional for
    // the encoder but is for the decoder.
    exceptional = value > video_encoder_avg_cost_threshold_ms_;
  } else {
    uint32_t threshold = 0;
    exceptional = ThresholdOf(option, &threshold) && value >= threshold;
  }
  if (!exceptional)
    return;

  const std::string key = std::to_string(static_cast<int>(id)) + "_" +
                          std::to_string(static_cast<int>(option));
  bool log = false;
  {
    mav_base::AutoLock lock(exception_lock_);
    // The gate is shared by every reporting thread: asked under the lock.
    log = LOG_IS_ON(WARNING) && exception_log_gate_.ShouldGo();
    auto [entry, inserted] = exception_infos_.try_emplace(key);
    ExceptionalQueueInfo& info = entry->second;
    if (inserted) {
      info.business_id = id;
      info.watch_option = option;
    }
    info.count += 1;
    info.max_value = std::max(info.max_value, value);
  }
  // Done after the exception lock is released, so that other reporting threads do not wait for the
  // log output.
  if (log) {
    LOG(WARNING) << "exception queue info: " << key << ", value: " << value
                 << ", in queue: " << QueueNameFromBusinessID(id)
                 << ", type: " << QueueWatchDog::OptionToString(option);
  }
}

bool ZyThreadManager::GetQueueStatusForTesting(
    const std::shared_ptr<mavel::DispatchQueue>& queue,
    QueueStatus* status) {
  mav_base::AutoLock lock(queue_lock_);
  auto found = queue_statuses_.find(queue);
  if (found == queue_statuses_.end())
    return false;
  *status = found->second;
  return true;
}

std::shared_ptr<QueueWatchDog> ZyThreadManager::watchdog_for_testing() {
  mav_base::AutoLock lock(queue_lock_);
  return watchdog_;
}

// On false `*id` is not written. Callers start it at 0, which is also kMainQueue, so they must
// check the result before using it. `update` runs with the queue lock held and must not call
// anything that takes that lock. The lock is released on return, before callers go on to the
// exception or cost lock.
template <typename Update>
bool ZyThreadManager::UpdateStatus(
    const std::weak_ptr<mavel::DispatchQueue>& queue,
    Update update,
    ZyBusinessID* id) {
  std::shared_ptr<mavel::DispatchQueue> alive = queue.lock();
  if (!alive)
    return false;
  mav_base::AutoLock lock(queue_lock_);
  auto found = queue_statuses_.find(alive);
  if (found == queue_statuses_.end())
    return false;
  update(found->second);
  *id = static_cast<ZyBusinessID>(found->second.business_id);
  return true;
}

bool ZyThreadManager::IsMainQueue(const mavel::DispatchQueue* queue) {
  mav_base::AutoLock lock(queue_lock_);
  // The first test keeps a null `queue` from matching while there is no main queue yet.
  return main_queue_ && main_queue_.get() == queue;
}

// MainQueue() takes the queue lock and may even make the queue, so callers must not hold that
// lock.
void ZyThreadManager::PostQueueNotification(
    int32_t notification,
    std::weak_ptr<mavel::DispatchQueue> queue) {
  // The notification centre is used on the main queue only.
  std::shared_ptr<mavel::DispatchQueue> main_queue = MainQueue();
  main_queue->RunAsync(
      FROM_HERE, std::function<void()>([notification, queue] {
        // The task holds only a weak pointer, so a waiting notification does not keep the queue
        // alive. If the queue is gone by the time the task runs, nothing is broadcast; otherwise
        // `alive` keeps the reference valid for the whole broadcast.
        std::shared_ptr<mavel::DispatchQueue> alive = queue.lock();
        if (!alive)
          return;
        BroadcastEvent<std::function<void(const mavel::DispatchQueue&)>>(
            static_cast<NotificationId>(notification), "", *alive);
      }));
}

void ZyThreadManager::OnQueueAbnormal(QueueWatchDog* watchdog,
                                      std::weak_ptr<mavel::DispatchQueue> queue,
                                      const mav_base::Location& running_task) {
  std::shared_ptr<mavel::DispatchQueue> alive = queue.lock();
  if (!alive)
    return;
  LOG(ERROR) << "!!!ZyThreadManager::OnQueueAbnormal queue: "
             << static_cast<const void*>(alive.get())
             << ", Is MainQueue: " << (IsMainQueue(alive.get()) ? 1 : 0)
             << ", task location: " << running_task.ToString();
  // Atomic because it is changed here without the queue lock, while the summary reads it.
  abnormal_event_count_.fetch_add(1);
  PostQueueNotification(static_cast<int32_t>(NotificationId::kQueueAbnormal),
                        queue);
}

void ZyThreadManager::OnQueueBackToNormal(
    QueueWatchDog* watchdog,
    std::weak_ptr<mavel::DispatchQueue> queue) {
  std::shared_ptr<mavel::DispatchQueue> alive = queue.lock();
  if (!alive)
    return;
  LOG(INFO) << "ZyThreadManager::OnQueueBackToNormal, queue: "
            << static_cast<const void*>(alive.get())
            << ", Is MainQueue: " << (IsMainQueue(alive.get()) ? 1 : 0);
  PostQueueNotification(
      static_cast<int32_t>(NotificationId::kQueueBackToNormal), queue);
}

void ZyThreadManager::OnQueueLoadStatusChanged(
    QueueWatchDog* watchdog,
    std::weak_ptr<mavel::DispatchQueue> queue,
    QueueWatchDog::QueueLoadStatus status) {
  ZyBusinessID id{};
  if (UpdateStatus(
          queue, [status](QueueStatus& entry) { entry.load_status = status; },
          &id)) {
    RecordExceptionalQueueStatusInfo(id, QueueWatchDog::kLoad,
                                     ClampToUnsigned(status));
  }
}

void ZyThreadManager::OnQueuePendingTaskCountChanged(
    QueueWatchDog* watchdog,
    std::weak_ptr<mavel::DispatchQueue> queue,
    int count) {
  ZyBusinessID id{};
  if (UpdateStatus(
          queue,
          [count](QueueStatus& entry) { entry.pending_task_count = count; },
          &id)) {
    RecordExceptionalQueueStatusInfo(id, QueueWatchDog::kPendingTaskCount,
                                     ClampToUnsigned(count));
  }
}

void ZyThreadManager::OnQueuePostIntervalSmoothnessChanged(
    QueueWatchDog* watchdog,
    std::weak_ptr<mavel::DispatchQueue> queue,
    double mean_ms,
    double standard_deviation_ms) {
  ZyBusinessID id{};
  if (UpdateStatus(
          queue,
          [mean_ms, standard_deviation_ms](QueueStatus& entry) {
            entry.post_interval_mean_ms = mean_ms;
            entry.post_interval_standard_deviation_ms = standard_deviation_ms;
          },
          &id)) {
    // The cast drops the fraction before the threshold test: a deviation of 99.9 ms counts as 99
    // and is not exceptional.
    RecordExceptionalQueueStatusInfo(
        id, QueueWatchDog::kPostIntervalSmoothness,
        ClampToUnsigned(static_cast<int64_t>(standard_deviation_ms)));
  }
}

void ZyThreadManager::OnQueueExecutionDelayChanged(
    QueueWatchDog* watchdog,
    std::weak_ptr<mavel::DispatchQueue> queue,
    QueueWatchDog::ExecutionDelayResult result) {
  ZyBusinessID id{};
  if (UpdateStatus(
          queue,
          [result](QueueStatus& entry) { entry.execution_delay = result; },
          &id) &&
      result.task_count > 0) {
    RecordExceptionalQueueStatusInfo(
        id, QueueWatchDog::kExecutionDelay,
        result.total_delay_us / static_cast<uint32_t>(result.task_count));
  }
}

void ZyThreadManager::OnQueueMaxTaskCostChanged(
    QueueWatchDog* watchdog,
    std::weak_ptr<mavel::DispatchQueue> queue,
    unsigned max_cost_ms) {
  ZyBusinessID id{};
  // The empty update changes nothing; the call serves to map the queue to its business id and to
  // drop reports for queues this manager never handed out.
  if (!UpdateStatus(
          queue, [](QueueStatus&) {}, &id))
    return;
  mav_base::AutoLock lock(cost_lock_);
  // Overwrites the stored maximum rather than merging with it, and makes the record if the id has
  // none yet. Queues with the same business id share this one record.
  task_costs_[id].max_cost_ms = max_cost_ms;
  RecordExceptionalQueueStatusInfo(id, QueueWatchDog::kMaxTaskCost,
                                   max_cost_ms);
}

namespace {
// Set once the main queue exists; read by GetMainQueueIfMade.
std::atomic<CoreImpl*> g_core_made{nullptr};
}  // namespace

CoreImpl::CoreImpl() : main_queue_(ZyThreadManager::GetMainQueue()) {}

// static
CoreImpl* CoreImpl::GetInstance() {
  static CoreImpl* const instance = [] {
    auto* core = new CoreImpl();
    // Stored only after the constructor has finished. The release here pairs with the acquire in
    // GetMainQueueIfMade, so a thread that sees the pointer also sees a complete `main_queue_`.
    g_core_made.store(core, std::memory_order_release);
    return core;
  }();
  return instance;
}

// Reads the atomic instead of calling CoreImpl::GetInstance(), which would make the queue. The raw
// pointer stays valid because the CoreImpl is never deleted and holds a shared_ptr to the queue.
mavel::DispatchQueue* GetMainQueueIfMade() {
  CoreImpl* core = g_core_made.load(std::memory_order_acquire);
  return core ? core->main_queue() : nullptr;
}

mavel::DispatchQueue* GetMainQueue() {
  return CoreImpl::GetInstance()->main_queue();
}

scoped_refptr<mav_base::SingleThreadTaskRunner> GetMainQueueTaskRunner() {
  // The task runner is reached through DefaultDispatchQueue, not the general interface. If the
  // main queue were of another type, the cast would give null and so would this function.
  auto* queue = dynamic_cast<mavel::DefaultDispatchQueue*>(GetMainQueue());
  return queue ? queue->GetTaskRunner() : nullptr;
}

}  // namespace core
