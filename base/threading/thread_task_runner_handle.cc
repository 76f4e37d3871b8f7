#include "base/threading/thread_task_runner_handle.h"

#include <utility>

#include "base/logging.h"
#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

ThreadLocalPointer<ThreadTaskRunnerHandle>& CurrentHandle() {
  static auto* slot = new ThreadLocalPointer<ThreadTaskRunnerHandle>();
  return *slot;
}

}  // namespace

// static
const scoped_refptr<SingleThreadTaskRunner>& ThreadTaskRunnerHandle::Get() {
  const ThreadTaskRunnerHandle* current = CurrentHandle().Get();
  CHECK(current)
      << "Error: This caller requires a single-threaded context (i.e. the "
         "current task needs to run from a SingleThreadTaskRunner). If "
         "you're in a test refer to //docs/threading_and_tasks_testing.md.";
  return current->task_runner_;
}

// static
bool ThreadTaskRunnerHandle::IsSet() {
  return CurrentHandle().Get() != nullptr;
}

ThreadTaskRunnerHandle::ThreadTaskRunnerHandle(
    scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      sequenced_task_runner_handle_(task_runner_) {
  CurrentHandle().Set(this);
}

// Members go in reverse order after the body: the inner handle, then the
// runner.
ThreadTaskRunnerHandle::~ThreadTaskRunnerHandle() {
  CurrentHandle().Set(nullptr);
}

}  // namespace mav_base
