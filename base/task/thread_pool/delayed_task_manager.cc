/*
 * Keeps waiting tasks in a heap and turns its top into a wake-up on the service thread. Start,
 * AddDelayedTask and ProcessRipeTasks share one pattern: under the queue lock they change state
 * and get a wake-up time, then, with the lock released, they post it. TimeTicks::Max() passes
 * through that pair as "nothing to post". Each ProcessRipeTasks run arranges the next one, so the
 * chain goes on while tasks remain.
 */
#include "base/task/thread_pool/delayed_task_manager.h"

#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"

namespace mav_base {
namespace internal {

DelayedTaskManager::DelayedTask::DelayedTask() = default;

DelayedTaskManager::DelayedTask::DelayedTask(
    Task task,
    PostTaskNowCallback callback,
    scoped_refptr<TaskRunner> task_runner)
    : task(std::move(task)),
      callback(std::move(callback)),
      task_runner(std::move(task_runner)) {}

DelayedTaskManager::DelayedTask::DelayedTask(DelayedTask&& other) = default;

DelayedTaskManager::DelayedTask& DelayedTaskManager::DelayedTask::operator=(
    DelayedTask&& other) = default;

DelayedTaskManager::DelayedTask::~DelayedTask() = default;

bool DelayedTaskManager::Compare::operator()(const DelayedTask& a,
                                             const DelayedTask& b) const {
  if (a.task.delayed_run_time != b.task.delayed_run_time)
    return a.task.delayed_run_time < b.task.delayed_run_time;
  // Equal run times fall back to the sequence number: of two tasks due at the same tick with
  // numbers 7 and 8, 7 comes first.
  return a.task.sequence_num < b.task.sequence_num;
}

DelayedTaskManager::DelayedTaskManager(const TickClock* tick_clock)
    : process_ripe_tasks_closure_(
          BindRepeating(&DelayedTaskManager::ProcessRipeTasks,
                        Unretained(this))),
      tick_clock_(tick_clock) {
  DCHECK(tick_clock_);
}

DelayedTaskManager::~DelayedTaskManager() = default;

void DelayedTaskManager::Start(
    scoped_refptr<TaskRunner> service_thread_task_runner) {
  DCHECK(service_thread_task_runner);
  TimeTicks process_ripe_tasks_time;
  {
    CheckedAutoLock auto_lock(queue_lock_);
    DCHECK(!service_thread_task_runner_);
    service_thread_task_runner_ = std::move(service_thread_task_runner);
    // Tasks added before this point have their flag unset, because AddDelayedTask asks for a time
    // only once there is a runner. The top therefore yields its time here, and an empty queue
    // yields Max.
    process_ripe_tasks_time = GetTimeToScheduleProcessRipeTasksLockRequired();
  }
  ScheduleProcessRipeTasksOnServiceThread(process_ripe_tasks_time);
}

void DelayedTaskManager::AddDelayedTask(
    Task task,
    PostTaskNowCallback post_task_now_callback,
    scoped_refptr<TaskRunner> task_runner) {
  CHECK(task.task);
  DCHECK(post_task_now_callback);
  // Stays Max when there is no service thread yet, which makes the call after the block a no-op.
  TimeTicks process_ripe_tasks_time = TimeTicks::Max();
  {
    CheckedAutoLock auto_lock(queue_lock_);
    delayed_task_queue_.insert(DelayedTask(std::move(task),
                                           std::move(post_task_now_callback),
                                           std::move(task_runner)));
    // Before Start the tasks only accumulate.
    if (service_thread_task_runner_)
      process_ripe_tasks_time = GetTimeToScheduleProcessRipeTasksLockRequired();
  }
  ScheduleProcessRipeTasksOnServiceThread(process_ripe_tasks_time);
}

void DelayedTaskManager::ProcessRipeTasks() {
  // Filled under the lock and run after it, since a callback that adds a delayed task needs the
  // lock itself. The entries, with their runner references, live until this method returns.
  std::vector<DelayedTask> ripe_delayed_tasks;
  TimeTicks process_ripe_tasks_time;
  {
    CheckedAutoLock auto_lock(queue_lock_);
    // One clock reading serves the whole loop. With now at 100 and entries due at 90, 100 and 120,
    // the first two leave and the third gets the next wake-up.
    const TimeTicks now = tick_clock_->NowTicks();
    while (!delayed_task_queue_.empty() &&
           delayed_task_queue_.top().task.delayed_run_time <= now) {
      // The top leaves the heap right after, so moving it out is safe.
      ripe_delayed_tasks.push_back(
          std::move(const_cast<DelayedTask&>(delayed_task_queue_.top())));
      delayed_task_queue_.pop();
    }
    process_ripe_tasks_time = GetTimeToScheduleProcessRipeTasksLockRequired();
  }
  ScheduleProcessRipeTasksOnServiceThread(process_ripe_tasks_time);

  for (DelayedTask& delayed_task : ripe_delayed_tasks)
    std::move(delayed_task.callback).Run(std::move(delayed_task.task));
}

size_t DelayedTaskManager::NumPendingTasksForTesting() const {
  CheckedAutoLock auto_lock(queue_lock_);
  return delayed_task_queue_.size();
}

TimeTicks DelayedTaskManager::GetTimeToScheduleProcessRipeTasksLockRequired() {
  if (delayed_task_queue_.empty())
    return TimeTicks::Max();
  const DelayedTask& ripest_delayed_task = delayed_task_queue_.top();
  // Its wake-up is still pending.
  if (ripest_delayed_task.scheduled)
    return TimeTicks::Max();
  // The flag stays with an entry that is pushed off the top. If A, due at 100, has its wake-up and
  // B, due at 50, arrives, B gets its own; once B has left, A is on top again and is not posted
  // twice.
  ripest_delayed_task.scheduled = true;
  return ripest_delayed_task.task.delayed_run_time;
}

void DelayedTaskManager::ScheduleProcessRipeTasksOnServiceThread(
    TimeTicks next_run_time) {
  if (next_run_time.is_max())
    return;
  // An overdue entry gives a negative delay, which becomes zero: due at 80 with the clock at 100
  // gives -20, so the wake-up is posted without delay.
  TimeDelta delay = next_run_time - tick_clock_->NowTicks();
  if (delay < TimeDelta())
    delay = TimeDelta();
  // Read without the lock: it is set once, in Start, before any wake-up is
  // scheduled.
  service_thread_task_runner_->PostDelayedTask(
      Location::CreateFromHere(__FILE__, 154), process_ripe_tasks_closure_,
      delay);
}

}  // namespace internal
}  // namespace mav_base
