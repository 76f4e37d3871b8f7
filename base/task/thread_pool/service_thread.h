// ServiceThread: the pool's own thread, "ThreadPoolServiceThread", started
// by the pool with the I/O message pump. The delayed task manager's
// wake-ups and the thread groups' periodic adjustments run on it, and,
// while a pool instance exists, a heartbeat every 59 minutes that posts a
// no-op task of random priority through the whole pool path.
//
// Owned by the pool; started, stopped and destroyed by the pool's owner.
#ifndef BASE_TASK_THREAD_POOL_SERVICE_THREAD_H_
#define BASE_TASK_THREAD_POOL_SERVICE_THREAD_H_

#include "base/functional/callback.h"
#include "base/threading/thread.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace mav_base {
namespace internal {

class TaskTracker;

class ServiceThread : public Thread {
 public:
  static constexpr char kThreadName[] = "ThreadPoolServiceThread";
  static constexpr TimeDelta kHeartbeatInterval =
      TimeDelta::FromMicroseconds(3540000000);

  // `task_tracker` (not owned, may be null) must outlive the thread.
  // `report_heartbeat_metrics_callback` runs on the thread at each
  // heartbeat.
  ServiceThread(const TaskTracker* task_tracker,
                RepeatingClosure report_heartbeat_metrics_callback);
  ServiceThread(const ServiceThread&) = delete;
  ServiceThread& operator=(const ServiceThread&) = delete;
  // Stops the thread.
  ~ServiceThread() override;

 private:
  // Thread:
  void Init() override;

  void ReportHeartbeatMetrics();
  void PerformHeartbeatLatencyReport() const;

  const TaskTracker* const task_tracker_;
  // Used on the service thread only (started in Init).
  RepeatingTimer heartbeat_metrics_timer_;
  const RepeatingClosure report_heartbeat_metrics_callback_;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_SERVICE_THREAD_H_
