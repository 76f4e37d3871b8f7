#include "base/task/common/task_annotator.h"

#include <stdint.h>

#include <array>
#include <utility>

#include "base/debug/alias.h"
#include "base/logging.h"
#include "base/threading/thread_local.h"
#include "base/time/tick_clock.h"

namespace mav_base {

namespace {

ThreadLocalPointer<PendingTask>& CurrentPendingTask() {
  static auto* slot = new ThreadLocalPointer<PendingTask>();
  return *slot;
}

// Markers around the origin record, so that it can be found in a raw stack
// dump.
constexpr uint64_t kRecordStartMarker = 0xc001c0ded017d00dULL;
constexpr uint64_t kRecordEndMarker = 0xd00d1d1d178119ULL;

uint64_t AsWord(const void* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

}  // namespace

TaskAnnotator::TaskAnnotator(const TickClock* clock) : clock_(clock) {}

TaskAnnotator::~TaskAnnotator() = default;

// static
const PendingTask* TaskAnnotator::CurrentTaskForThread() {
  return CurrentPendingTask().Get();
}

void TaskAnnotator::WillQueueTask(const char* trace_event_name,
                                  PendingTask* pending_task,
                                  const char* task_queue_name) {
  // Already annotated, for instance when a queue forwards a task it took
  // from another.
  if (pending_task->task_backtrace[0])
    return;

  const PendingTask* parent_task = CurrentTaskForThread();
  if (!parent_task)
    return;

  pending_task->context_tag = parent_task->context_tag;
  pending_task->task_backtrace[0] = parent_task->posted_from.program_counter();
  for (size_t i = 1; i < PendingTask::kTaskBacktraceLength; ++i)
    pending_task->task_backtrace[i] = parent_task->task_backtrace[i - 1];
  pending_task->task_backtrace_overflow =
      parent_task->task_backtrace_overflow ||
      parent_task->task_backtrace[PendingTask::kTaskBacktraceLength - 1] !=
          nullptr;
}

void TaskAnnotator::RunTask(const char* trace_event_name,
                            PendingTask* pending_task) {
  const TimeTicks start = Now();

  // The origin of the running task, kept on the stack for crash dumps.
  std::array<uint64_t, 8> task_record = {
      kRecordStartMarker,
      AsWord(pending_task->posted_from.program_counter()),
      AsWord(pending_task->task_backtrace[0]),
      AsWord(pending_task->task_backtrace[1]),
      AsWord(pending_task->task_backtrace[2]),
      AsWord(pending_task->task_backtrace[3]),
      pending_task->context_tag,
      kRecordEndMarker,
  };
  debug::Alias(task_record.data());

  PendingTask* previous_pending_task = CurrentPendingTask().Get();
  CurrentPendingTask().Set(pending_task);
  std::move(pending_task->task).Run();
  CurrentPendingTask().Set(previous_pending_task);

  const TimeDelta duration = Now() - start;
  if (duration > kSlowTaskThreshold) {
    LOG(WARNING) << "posted_from: " << pending_task->posted_from.ToString()
                 << " RunTask took(ms): " << duration.InMilliseconds();
  }
  debug::Alias(task_record.data());
}

TimeTicks TaskAnnotator::Now() const {
  return clock_ ? clock_->NowTicks() : TimeTicks::Now();
}

}  // namespace mav_base
