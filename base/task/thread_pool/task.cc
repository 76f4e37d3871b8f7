#include "base/task/thread_pool/task.h"

#include <stdint.h>

#include <atomic>
#include <utility>

namespace mav_base {
namespace internal {

namespace {

// Orders pool tasks by creation. It may wrap; only ties between equal run
// times are broken with it.
std::atomic<int32_t> g_sequence_nums_for_tracing{0};

}  // namespace

Task::Task() = default;

Task::Task(const Location& posted_from, OnceClosure task, TimeDelta delay)
    : PendingTask(posted_from,
                  std::move(task),
                  delay.is_zero() ? TimeTicks() : TimeTicks::Now() + delay,
                  Nestable::kNonNestable) {
  sequence_num = g_sequence_nums_for_tracing.fetch_add(1);
}

Task::Task(Task&& other) = default;

Task& Task::operator=(Task&& other) = default;

Task::~Task() = default;

}  // namespace internal
}  // namespace mav_base
