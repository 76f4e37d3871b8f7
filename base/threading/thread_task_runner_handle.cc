#include "base/threading/thread_task_runner_handle.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {

namespace {

// Set around every pool task and read by every Get: a plain thread-local
// rather than a slot.
constinit thread_local ThreadTaskRunnerHandle* t_current_handle = nullptr;

}  // namespace

// static
const scoped_refptr<SingleThreadTaskRunner>& ThreadTaskRunnerHandle::Get() {
  const ThreadTaskRunnerHandle* current = t_current_handle;
  CHECK(current)
      << "Error: This caller requires a single-threaded context (i.e. the "
         "current task needs to run from a SingleThreadTaskRunner). If "
         "you're in a test refer to //docs/threading_and_tasks_testing.md.";
  return current->task_runner_;
}

// static
bool ThreadTaskRunnerHandle::IsSet() {
  return t_current_handle != nullptr;
}

ThreadTaskRunnerHandle::ThreadTaskRunnerHandle(
    scoped_refptr<SingleThreadTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)),
      sequenced_task_runner_handle_(task_runner_) {
  t_current_handle = this;
}

// Members go in reverse order after the body: the inner handle, then the
// runner.
ThreadTaskRunnerHandle::~ThreadTaskRunnerHandle() {
  t_current_handle = nullptr;
}

}  // namespace mav_base
