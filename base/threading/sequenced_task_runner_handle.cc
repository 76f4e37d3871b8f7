#include "base/threading/sequenced_task_runner_handle.h"

#include <utility>

#include "base/logging.h"

namespace mav_base {

namespace {

// Set around every pool task and read by every Get: a plain thread-local
// rather than a slot.
constinit thread_local SequencedTaskRunnerHandle* t_current_handle = nullptr;

}  // namespace

// static
const scoped_refptr<SequencedTaskRunner>& SequencedTaskRunnerHandle::Get() {
  const SequencedTaskRunnerHandle* current = t_current_handle;
  CHECK(current)
      << "Error: This caller requires a sequenced context (i.e. the current "
         "task needs to run from a SequencedTaskRunner). If you're in a test "
         "refer to //docs/threading_and_tasks_testing.md.";
  return current->task_runner_;
}

// static
bool SequencedTaskRunnerHandle::IsSet() {
  return t_current_handle != nullptr;
}

SequencedTaskRunnerHandle::SequencedTaskRunnerHandle(
    scoped_refptr<SequencedTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  t_current_handle = this;
}

SequencedTaskRunnerHandle::~SequencedTaskRunnerHandle() {
  t_current_handle = nullptr;
}

}  // namespace mav_base
