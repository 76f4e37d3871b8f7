#include "base/task/sequence_manager/time_domain.h"

#include "base/logging.h"
#include "base/task/sequence_manager/sequence_manager_impl.h"
#include "base/task/sequence_manager/task_queue_impl.h"

namespace mav_base {
namespace sequence_manager {

TimeDomain::TimeDomain()
    : associated_thread_(internal::AssociatedThreadId::CreateUnbound()) {}

TimeDomain::~TimeDomain() = default;

void TimeDomain::OnRegisterWithSequenceManager(
    internal::SequenceManagerImpl* sequence_manager) {
  DCHECK(sequence_manager);
  DCHECK(!sequence_manager_);
  sequence_manager_ = sequence_manager;
  associated_thread_ = sequence_manager_->associated_thread();
}

void TimeDomain::SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) {
  sequence_manager_->SetNextDelayedDoWork(lazy_now, run_time);
}

void TimeDomain::RequestDoWork() {
  sequence_manager_->ScheduleWork();
}

Optional<TimeTicks> TimeDomain::NextScheduledRunTime() const {
  if (delayed_wake_up_queue_.empty())
    return nullopt;
  return delayed_wake_up_queue_.top().wake_up.time;
}

void TimeDomain::SetNextWakeUpForQueue(
    internal::TaskQueueImpl* queue,
    Optional<internal::DelayedWakeUp> wake_up,
    WakeUpResolution resolution,
    LazyNow* lazy_now) {
  DCHECK_EQ(queue->GetTimeDomain(), this);

  const Optional<TimeTicks> previous_wake_up = NextScheduledRunTime();
  Optional<WakeUpResolution> previous_queue_resolution;
  if (queue->heap_handle().IsValid()) {
    previous_queue_resolution =
        delayed_wake_up_queue_.at(queue->heap_handle()).resolution;
  }

  if (wake_up) {
    if (queue->heap_handle().IsValid()) {
      delayed_wake_up_queue_.Replace(queue->heap_handle(),
                                     {*wake_up, resolution, queue});
    } else {
      delayed_wake_up_queue_.insert({*wake_up, resolution, queue});
    }
  } else if (queue->heap_handle().IsValid()) {
    delayed_wake_up_queue_.erase(queue->heap_handle());
  }

  const Optional<TimeTicks> new_wake_up = NextScheduledRunTime();

  if (previous_queue_resolution &&
      *previous_queue_resolution == WakeUpResolution::kHigh) {
    --pending_high_res_wake_up_count_;
  }
  if (wake_up && resolution == WakeUpResolution::kHigh)
    ++pending_high_res_wake_up_count_;
  DCHECK_GE(pending_high_res_wake_up_count_, 0);

  if (new_wake_up == previous_wake_up)
    return;

  const TimeTicks next_run_time = new_wake_up ? *new_wake_up : TimeTicks::Max();
  if (next_run_time > lazy_now->Now())
    SetNextDelayedDoWork(lazy_now, next_run_time);
  else
    RequestDoWork();
}

void TimeDomain::UnregisterQueue(internal::TaskQueueImpl* queue) {
  LazyNow lazy_now = CreateLazyNow();
  SetNextWakeUpForQueue(queue, nullopt, WakeUpResolution::kLow, &lazy_now);
}

void TimeDomain::MoveReadyDelayedTasksToWorkQueuesImpl(LazyNow* lazy_now) {
  // Each queue moves all of its due tasks and then replaces or removes its
  // own entry, so the loop advances.
  while (!delayed_wake_up_queue_.empty() &&
         delayed_wake_up_queue_.top().wake_up.time <= lazy_now->Now()) {
    internal::TaskQueueImpl* queue = delayed_wake_up_queue_.top().queue;
    queue->MoveReadyDelayedTasksToWorkQueue(lazy_now);
  }
}

bool TimeDomain::ScheduledDelayedWakeUp::operator<=(
    const ScheduledDelayedWakeUp& other) const {
  if (wake_up.time != other.wake_up.time)
    return wake_up.time < other.wake_up.time;
  if (wake_up.sequence_num != other.wake_up.sequence_num)
    return wake_up.sequence_num < other.wake_up.sequence_num;
  return static_cast<uint32_t>(resolution) <=
         static_cast<uint32_t>(other.resolution);
}

void TimeDomain::ScheduledDelayedWakeUp::SetHeapHandle(HeapHandle handle) {
  queue->set_heap_handle(handle);
}

void TimeDomain::ScheduledDelayedWakeUp::ClearHeapHandle() {
  queue->set_heap_handle(HeapHandle());
}

}  // namespace sequence_manager
}  // namespace mav_base
