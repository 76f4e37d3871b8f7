#include "base/threading/sequenced_task_runner_handle.h"

#include <utility>

#include "base/logging.h"
#include "base/threading/thread_local.h"

namespace mav_base {

namespace {

ThreadLocalPointer<SequencedTaskRunnerHandle>& CurrentHandle() {
  static auto* slot = new ThreadLocalPointer<SequencedTaskRunnerHandle>();
  return *slot;
}

}  // namespace

// static
const scoped_refptr<SequencedTaskRunner>& SequencedTaskRunnerHandle::Get() {
  const SequencedTaskRunnerHandle* current = CurrentHandle().Get();
  CHECK(current)
      << "Error: This caller requires a sequenced context (i.e. the current "
         "task needs to run from a SequencedTaskRunner). If you're in a test "
         "refer to //docs/threading_and_tasks_testing.md.";
  return current->task_runner_;
}

// static
bool SequencedTaskRunnerHandle::IsSet() {
  return CurrentHandle().Get() != nullptr;
}

SequencedTaskRunnerHandle::SequencedTaskRunnerHandle(
    scoped_refptr<SequencedTaskRunner> task_runner)
    : task_runner_(std::move(task_runner)) {
  CurrentHandle().Set(this);
}

SequencedTaskRunnerHandle::~SequencedTaskRunnerHandle() {
  CurrentHandle().Set(nullptr);
}

}  // namespace mav_base
