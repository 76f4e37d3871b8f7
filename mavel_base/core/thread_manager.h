// ZyThreadManager: the process-wide owner of the engine's business queues.
// A caller asks for a queue by business id and sub-id and always gets the
// same DefaultDispatchQueue for the same pair; new queues are named after
// their business id and, when asked, watched by the manager's QueueWatchDog.
// As the watchdog's observer the manager keeps the last measured status of
// every queue, turns measurements past fixed thresholds into exceptional
// records for the quality reports, and logs and broadcasts (on the main
// queue) when a queue stops or resumes responding. It also keeps the task
// costs the video encoder and decoder report.
//
// Held by std::shared_ptr; the process-wide instance is never destroyed.
// Any thread may ask for queues and report costs. The queue lock guards the
// queue and status maps, the main queue and the making of the watchdog; the
// exception lock the exceptional records and their log gate; the cost lock
// the cost records. The cost lock may be held while the exception lock is
// taken; the queue lock is never held with either.
//
// CoreImpl, GetMainQueue() and GetMainQueueTaskRunner() are the engine's
// entry to its main queue.
#ifndef MAVEL_BASE_CORE_THREAD_MANAGER_H_
#define MAVEL_BASE_CORE_THREAD_MANAGER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/location.h"
#include "base/mavel_base/base/throtter.h"
#include "base/memory/scoped_refptr.h"
#include "base/synchronization/lock.h"
#include "base/task/single_thread_task_runner.h"
#include "base/threading/thread.h"
#include "base/time/tick_clock.h"
#include "base/time/time.h"
#include "mavel_base/core/dispatch_queue.h"
#include "mavel_base/core/queue_watch_dog.h"
#include "mavel_base/core/repeat_run.h"

namespace core {

class ZyThreadManager : public QueueWatchDog::Observer,
                        public std::enable_shared_from_this<ZyThreadManager> {
 public:
  // What kind of work a queue does.
  enum ZyBusinessID : int32_t {
    kMainQueue = 0,
    kAudioPlatformApiQueue = 100,
    kAudioPreprocessQueue = 101,
    kAudioLocalStreamQueue = 102,
    kAudioEngineBgmQueue = 103,
    kRemoteAudioQueue = 105,
    kCameraPlatformApiQueue = 300,
    kScreenCaptureQueue = 301,
    kVirtualCameraCapturerQueue = 302,
    kVideoPreprocessQueue = 303,
    kVideoRenderQueue = 304,
    kVideoEncoderQueue = 305,
    kDecoderQueue = 306,
    kRemoteVideoQueue = 307,
    kLocalMediaTranscodingBlenderQueue = 500,
    kUgcJoinerQueue = 501,
    kLowPriorityQueue = 700,
  };

  struct QueueCreationOptions {
    // 0 = not watched.
    QueueWatchDog::Option watch_option = QueueWatchDog::kNone;
    mav_base::Thread::Options thread_options;
  };

  // One per handed-out queue. All but the first three hold the last value
  // the watchdog reported.
  struct QueueStatus {
    int32_t business_id = 0;
    // As given at the first hand-out.
    QueueWatchDog::Option watch_option = QueueWatchDog::kNone;
    // How many times the queue was handed out.
    int32_t ref_count = 0;
    // 0 until the watchdog reports, then a QueueLoadStatus.
    int32_t load_status = 0;
    bool reusable = false;
    int32_t pending_task_count = 0;
    double post_interval_mean_ms = 0.0;
    double post_interval_standard_deviation_ms = 0.0;
    QueueWatchDog::ExecutionDelayResult execution_delay;
  };

  struct ExceptionalQueueInfo {
    int32_t business_id = 0;
    // The single bit that was exceptional.
    QueueWatchDog::Option watch_option = QueueWatchDog::kNone;
    uint32_t count = 0;
    uint32_t max_value = 0;
  };

  // Task costs of one business id, in windows of 2000 ms.
  struct ThreadTaskCostInfo {
    // Records `cost_ms` at `now`; true when that closed a window.
    bool Record(uint32_t cost_ms, mav_base::TimeTicks now);

    uint32_t max_cost_ms = 0;
    // Of the last closed window.
    uint32_t avg_cost_ms = 0;
    mav_base::TimeTicks window_start;
    uint32_t window_cost_sum_ms = 0;
    uint32_t window_task_count = 0;
    uint32_t total_cost_sum_ms = 0;
    uint32_t total_task_count = 0;
  };

  struct QueueStatusSummary {
    // Handed-out queues other than the main queue.
    uint32_t queue_count = 0;
    // Over those queues.
    uint32_t avg_execution_delay_us = 0;
    uint32_t main_queue_execution_delay_us = 0;
    // Over those of them watched for post-interval smoothness.
    uint32_t avg_post_interval_deviation_ms = 0;
    uint32_t abnormal_event_count = 0;
  };

  static constexpr mav_base::TimeDelta kWatchPeriod =
      mav_base::TimeDelta::FromSeconds(5);
  static constexpr uint32_t kTaskCostWindowMs = 2000;
  static constexpr int kExceptionLogIntervalMs = 5000;

  ZyThreadManager();
  // `clock` (not owned, outlives the manager; null = the real clock) times
  // the cost windows, the log gate and the watchdog. With
  // `manual_watchdog_ticks` the watchdog only ticks when told to
  // (watchdog_for_testing()->TickForTesting()).
  ZyThreadManager(const mav_base::TickClock* clock, bool manual_watchdog_ticks);
  ZyThreadManager(const ZyThreadManager&) = delete;
  ZyThreadManager& operator=(const ZyThreadManager&) = delete;
  ~ZyThreadManager() override;

  // Made on first call, never destroyed.
  static ZyThreadManager* GetInstance();

  // The process-wide instance's queues. The main queue is watched for ANR,
  // pending tasks and execution delay, the audio preprocessing queue for
  // execution delay, the low-priority queue like the main queue.
  static std::shared_ptr<mavel::DispatchQueue> GetMainQueue();
  static std::shared_ptr<mavel::DispatchQueue> GetAudioPreprocessTaskQueue();
  static std::shared_ptr<mavel::DispatchQueue> GetLowPriorityTaskQueue();

  static void ReportVideoEncodeTaskCostMs(uint32_t cost_ms);
  static void ReportVideoDecodeTaskCostMs(uint32_t cost_ms);
  static uint32_t GetMaxTaskCostMsInLastRound();
  static uint32_t GetMaxDelayUsInLastRound();
  static QueueStatusSummary GetQueueStatusSummary();
  static std::vector<ExceptionalQueueInfo> GetExceptionInfos();

  // The queue for the pair; never empty. Business ids 105 and 306 may be
  // given an existing light queue of the same id under a new sub-id.
  std::shared_ptr<mavel::DispatchQueue> GetTaskQueue(
      ZyBusinessID id,
      uint64_t sub_id,
      const QueueCreationOptions& options);
  // This instance's main queue, made once on the first call.
  std::shared_ptr<mavel::DispatchQueue> MainQueue();

  std::string QueueNameFromBusinessID(ZyBusinessID id);

  void RecordTaskCostMs(uint32_t cost_ms, ZyBusinessID id);
  uint32_t LargestTaskCostMsInLastRound();
  uint32_t LargestDelayUsInLastRound();
  QueueStatusSummary GetLastRoundQueueStatusSummary();
  // Every record, after which none is kept.
  std::vector<ExceptionalQueueInfo> GetThenClearExceptionInfos();
  void RecordExceptionalQueueStatusInfo(ZyBusinessID id,
                                        QueueWatchDog::Option option,
                                        uint32_t value);

  // False when `queue` was never handed out.
  bool GetQueueStatusForTesting(
      const std::shared_ptr<mavel::DispatchQueue>& queue,
      QueueStatus* status);
  // Null until a queue with a watch option was made.
  std::shared_ptr<QueueWatchDog> watchdog_for_testing();

  // QueueWatchDog::Observer, on the watchdog's analysis queue.
  void OnQueueAbnormal(QueueWatchDog* watchdog,
                       std::weak_ptr<mavel::DispatchQueue> queue,
                       const mav_base::Location& running_task) override;
  void OnQueueBackToNormal(QueueWatchDog* watchdog,
                           std::weak_ptr<mavel::DispatchQueue> queue) override;
  void OnQueueLoadStatusChanged(QueueWatchDog* watchdog,
                                std::weak_ptr<mavel::DispatchQueue> queue,
                                QueueWatchDog::QueueLoadStatus status) override;
  void OnQueuePendingTaskCountChanged(QueueWatchDog* watchdog,
                                      std::weak_ptr<mavel::DispatchQueue> queue,
                                      int count) override;
  void OnQueuePostIntervalSmoothnessChanged(
      QueueWatchDog* watchdog,
      std::weak_ptr<mavel::DispatchQueue> queue,
      double mean_ms,
      double standard_deviation_ms) override;
  void OnQueueExecutionDelayChanged(
      QueueWatchDog* watchdog,
      std::weak_ptr<mavel::DispatchQueue> queue,
      QueueWatchDog::ExecutionDelayResult result) override;
  void OnQueueMaxTaskCostChanged(QueueWatchDog* watchdog,
                                 std::weak_ptr<mavel::DispatchQueue> queue,
                                 unsigned max_cost_ms) override;

 private:
  // Under the queue lock.
  void IncreaseRefCount(const std::shared_ptr<mavel::DispatchQueue>& queue,
                        ZyBusinessID id,
                        QueueWatchDog::Option option);
  // Runs `update` on the queue's status under the queue lock; the business
  // id when the queue still exists and was handed out by this manager.
  template <typename Update>
  bool UpdateStatus(const std::weak_ptr<mavel::DispatchQueue>& queue,
                    Update update,
                    ZyBusinessID* id);
  bool IsMainQueue(const mavel::DispatchQueue* queue);
  // Posts to the main queue a broadcast of `notification` for `queue`.
  void PostQueueNotification(int32_t notification,
                             std::weak_ptr<mavel::DispatchQueue> queue);
  mav_base::TimeTicks Now() const;

  mav_base::Lock queue_lock_;
  std::unordered_map<std::string, std::shared_ptr<mavel::DispatchQueue>>
      queues_;
  std::unordered_map<std::shared_ptr<mavel::DispatchQueue>, QueueStatus>
      queue_statuses_;
  std::atomic<int32_t> decoder_queue_counter_{0};
  std::shared_ptr<QueueWatchDog> watchdog_;
  std::shared_ptr<mavel::DispatchQueue> main_queue_;
  std::once_flag main_queue_once_;
  std::atomic<int32_t> abnormal_event_count_{0};

  mav_base::Lock exception_lock_;
  std::unordered_map<std::string, ExceptionalQueueInfo> exception_infos_;
  mavel::Throtter exception_log_gate_;

  mav_base::Lock cost_lock_;
  std::unordered_map<int32_t, ThreadTaskCostInfo> task_costs_;
  const uint32_t video_encoder_avg_cost_threshold_ms_ = 66;

  const mav_base::TickClock* const clock_;
  const bool manual_watchdog_ticks_;
};

// Holds the process-wide main queue, taken once from the thread manager.
class CoreImpl {
 public:
  // Made on first call, never destroyed.
  static CoreImpl* GetInstance();

  mavel::DispatchQueue* main_queue() const { return main_queue_.get(); }

 private:
  CoreImpl();

  const std::shared_ptr<mavel::DispatchQueue> main_queue_;
};

// The engine's main queue; made (and watched) on the first call.
mavel::DispatchQueue* GetMainQueue();
// Its task runner; the room pipeline posts to it.
scoped_refptr<mav_base::SingleThreadTaskRunner> GetMainQueueTaskRunner();
// The main queue when something has made it, else null; makes nothing (for
// the settling before a process ends).
mavel::DispatchQueue* GetMainQueueIfMade();

}  // namespace core

#endif  // MAVEL_BASE_CORE_THREAD_MANAGER_H_
