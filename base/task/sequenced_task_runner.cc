/*
 * Reduces immediate non-nestable posts and deferred deletion or release to the one delayed method
 * that a concrete runner supplies.
 */
#include "base/task/sequenced_task_runner.h"

#include <utility>

#include "base/functional/bind.h"

namespace mav_base {

bool SequencedTaskRunner::PostNonNestableTask(const Location& from_here,
                                              OnceClosure task) {
  return PostNonNestableDelayedTask(from_here, std::move(task), TimeDelta());
}

// The closure holds a bare pointer, so nothing is freed unless it runs.
bool SequencedTaskRunner::DeleteOrReleaseSoonInternal(
    const Location& from_here,
    void (*deleter)(const void*),
    const void* object) {
  return PostNonNestableTask(from_here, BindOnce(deleter, object));
}

}  // namespace mav_base
