#include "base/task/common/task_annotator.h"

#include <stdint.h>
#include <time.h>

#include <array>
#include <utility>

#include "base/debug/alias.h"
#include "base/logging.h"
#include "base/time/default_tick_clock.h"
#include "base/time/tick_clock.h"
#include "base/time/time_override.h"

namespace mav_base {

namespace {

// Set and restored around every task, read by every post made from one: a
// plain thread-local rather than a slot.
constinit thread_local PendingTask* t_current_pending_task = nullptr;

// Markers around the origin record, so that it can be found in a raw stack
// dump.
constexpr uint64_t kRecordStartMarker = 0xc001c0ded017d00dULL;
constexpr uint64_t kRecordEndMarker = 0xd00d1d1d178119ULL;

uint64_t AsWord(const void* pointer) {
  return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(pointer));
}

// The monotonic clock of TimeTicks::Now() as of its last tick, in the
// microseconds of TimeTicks: a few nanoseconds to read against a few dozen
// for a precise reading. It is never ahead of the precise clock and lags it
// by about one tick.
int64_t CoarseMonotonicMicroseconds() {
  struct timespec ts;
  // Without a reading the run is checked precisely.
  if (clock_gettime(CLOCK_MONOTONIC_COARSE, &ts) != 0)
    return TimeTicks::Max().ToInternalValue();
  return static_cast<int64_t>(ts.tv_sec) * TimeDelta::kMicrosecondsPerSecond +
         ts.tv_nsec / TimeDelta::kNanosecondsPerMicrosecond;
}

}  // namespace

TaskAnnotator::TaskAnnotator(const TickClock* clock,
                             const TickClock* coarse_clock)
    : clock_(clock),
      coarse_clock_(coarse_clock),
      uses_system_clock_(!clock || clock == DefaultTickClock::GetInstance()) {}

TaskAnnotator::~TaskAnnotator() = default;

// static
const PendingTask* TaskAnnotator::CurrentTaskForThread() {
  return t_current_pending_task;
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

inline bool TaskAnnotator::CanCheckCoarsely() const {
  if (coarse_clock_)
    return true;
  // The system's coarse clock keeps the time of the real clock only.
  return uses_system_clock_ && internal::g_time_ticks_now_function ==
                                   &subtle::TimeTicksNowIgnoringOverride;
}

inline TimeDelta TaskAnnotator::CoarseSince(TimeTicks start) const {
  if (coarse_clock_)
    return coarse_clock_->NowTicks() - start;
  // In plain integers: this is done for every task.
  return TimeDelta::FromInternalValue(CoarseMonotonicMicroseconds() -
                                      start.ToInternalValue());
}

void TaskAnnotator::RunTask(const char* trace_event_name,
                            PendingTask* pending_task) {
  const TimeTicks start = Now();
  const bool coarse_check = CanCheckCoarsely();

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

  PendingTask* previous_pending_task = t_current_pending_task;
  t_current_pending_task = pending_task;
  std::move(pending_task->task).Run();
  t_current_pending_task = previous_pending_task;

  // Nearly every task is far shorter than the threshold: a coarse reading
  // proves that, and only a run that may have been slow pays for a second
  // precise reading.
  if (!coarse_check || CoarseSince(start) >= kCoarseCheckLimit) {
    const TimeDelta duration = Now() - start;
    if (duration > kSlowTaskThreshold) {
      LOG(WARNING) << "posted_from: " << pending_task->posted_from.ToString()
                   << " RunTask took(ms): " << duration.InMilliseconds();
    }
  }
  debug::Alias(task_record.data());
}

// static
TimeTicks TaskAnnotator::SystemCoarseNowForTesting() {
  return TimeTicks::FromInternalValue(CoarseMonotonicMicroseconds());
}

TimeTicks TaskAnnotator::Now() const {
  // The default clock reads TimeTicks::Now(): no call through it.
  return uses_system_clock_ ? TimeTicks::Now() : clock_->NowTicks();
}

}  // namespace mav_base
