#include "base/task/common/scoped_defer_task_posting.h"

#include <utility>

namespace mav_base {

namespace {

// Read and set twice by every post: a plain thread-local rather than a slot.
constinit thread_local ScopedDeferTaskPosting* t_current_scope = nullptr;

}  // namespace

ScopedDeferTaskPosting::DeferredTask::DeferredTask(
    scoped_refptr<SequencedTaskRunner> task_runner,
    const Location& from_here,
    OnceClosure task)
    : task_runner(std::move(task_runner)),
      from_here(from_here),
      task(std::move(task)) {}

ScopedDeferTaskPosting::DeferredTask::DeferredTask(DeferredTask&& other) =
    default;
ScopedDeferTaskPosting::DeferredTask&
ScopedDeferTaskPosting::DeferredTask::operator=(DeferredTask&& other) = default;
ScopedDeferTaskPosting::DeferredTask::~DeferredTask() = default;

// static
void ScopedDeferTaskPosting::PostOrDefer(
    scoped_refptr<SequencedTaskRunner> task_runner,
    const Location& from_here,
    OnceClosure task) {
  ScopedDeferTaskPosting* scope = Get();
  if (scope) {
    scope->DeferTaskPosting(std::move(task_runner), from_here, std::move(task));
    return;
  }
  task_runner->PostTask(from_here, std::move(task));
}

// static
ScopedDeferTaskPosting* ScopedDeferTaskPosting::Get() {
  return t_current_scope;
}

// static
bool ScopedDeferTaskPosting::Set(ScopedDeferTaskPosting* scope) {
  if (scope && t_current_scope)
    return false;
  t_current_scope = scope;
  return true;
}

ScopedDeferTaskPosting::ScopedDeferTaskPosting()
    : top_level_scope_(Set(this)) {}

ScopedDeferTaskPosting::~ScopedDeferTaskPosting() {
  if (!top_level_scope_)
    return;
  // Cleared first, so that the posts below (and posts they cause) go
  // straight to their runners.
  Set(nullptr);
  for (DeferredTask& deferred_task : deferred_tasks_) {
    deferred_task.task_runner->PostTask(deferred_task.from_here,
                                        std::move(deferred_task.task));
  }
}

void ScopedDeferTaskPosting::DeferTaskPosting(
    scoped_refptr<SequencedTaskRunner> task_runner,
    const Location& from_here,
    OnceClosure task) {
  deferred_tasks_.emplace_back(std::move(task_runner), from_here,
                               std::move(task));
}

}  // namespace mav_base
