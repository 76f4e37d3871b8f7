#include "base/task/thread_pool/service_thread.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/rand_util.h"
#include "base/task/post_task.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/task_tracker.h"
#include "base/task/thread_pool/thread_pool_instance.h"

namespace mav_base {
namespace internal {

ServiceThread::ServiceThread(const TaskTracker* task_tracker,
                             RepeatingClosure report_heartbeat_metrics_callback)
    : Thread(kThreadName),
      task_tracker_(task_tracker),
      report_heartbeat_metrics_callback_(
          std::move(report_heartbeat_metrics_callback)) {}

ServiceThread::~ServiceThread() {
  // Init runs on the thread; it must not outlive this override.
  Stop();
}

void ServiceThread::Init() {
  if (ThreadPoolInstance::Get()) {
    heartbeat_metrics_timer_.Start(
        FROM_HERE, kHeartbeatInterval,
        BindRepeating(&ServiceThread::ReportHeartbeatMetrics,
                      Unretained(this)));
  }
}

void ServiceThread::ReportHeartbeatMetrics() {
  if (report_heartbeat_metrics_callback_)
    report_heartbeat_metrics_callback_.Run();
  PerformHeartbeatLatencyReport();
}

void ServiceThread::PerformHeartbeatLatencyReport() const {
  if (!task_tracker_)
    return;
  const TaskPriority priority = static_cast<TaskPriority>(
      RandInt(static_cast<int>(TaskPriority::LOWEST),
              static_cast<int>(TaskPriority::HIGHEST)));
  // A no-op task through the whole pool path.
  PostTask(
      FROM_HERE, {ThreadPool(), priority},
      BindOnce(
          &TaskTracker::RecordHeartbeatLatencyAndTasksRunWhileQueuingHistograms,
          Unretained(task_tracker_), priority, TimeTicks::Now(),
          task_tracker_->GetNumTasksRun()));
}

}  // namespace internal
}  // namespace mav_base
