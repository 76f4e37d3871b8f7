/*
 * Occupies the current thread's executor slot for the object's lifetime and passes posted tasks to
 * the runner it was given. Each executor remembers the one it replaced, so executors on a thread
 * form a stack. They must be destroyed in reverse order of construction, or the slot is left with
 * the wrong one.
 */
#include "base/task/simple_task_executor.h"

#include <utility>

#include "base/task/sequence_manager/sequence_manager.h"

namespace mav_base {

// Members are initialised in declaration order, so the runner is copied into sequenced_task_queue_
// before it is moved into task_queue_. The previous executor is likewise read before the body
// overwrites the slot.
SimpleTaskExecutor::SimpleTaskExecutor(
    sequence_manager::SequenceManager* sequence_manager,
    scoped_refptr<SingleThreadTaskRunner> task_queue)
    : sequence_manager_(sequence_manager),
      sequenced_task_queue_(task_queue),
      task_queue_(std::move(task_queue)),
      previous_task_executor_(GetTaskExecutorForCurrentThread()) {
  SetTaskExecutorForCurrentThread(this);
}

SimpleTaskExecutor::SimpleTaskExecutor(
    scoped_refptr<SingleThreadTaskRunner> task_queue)
    : SimpleTaskExecutor(nullptr, std::move(task_queue)) {}

SimpleTaskExecutor::~SimpleTaskExecutor() {
  SetTaskExecutorForCurrentThread(previous_task_executor_);
}

bool SimpleTaskExecutor::PostDelayedTask(const Location& from_here,
                                         const TaskTraits& traits,
                                         OnceClosure task,
                                         TimeDelta delay) {
  return task_queue_->PostDelayedTask(from_here, std::move(task), delay);
}

scoped_refptr<TaskRunner> SimpleTaskExecutor::CreateTaskRunner(
    const TaskTraits& traits) {
  return task_queue_;
}

scoped_refptr<SequencedTaskRunner>
SimpleTaskExecutor::CreateSequencedTaskRunner(const TaskTraits& traits) {
  return sequenced_task_queue_;
}

// Both arguments are ignored: callers share one runner, whatever mode they name.
scoped_refptr<SingleThreadTaskRunner>
SimpleTaskExecutor::CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  return task_queue_;
}

scoped_refptr<SequencedTaskRunner>
SimpleTaskExecutor::GetContinuationTaskRunner() {
  if (sequence_manager_)
    return sequence_manager_->GetTaskRunnerForCurrentTask();
  return sequenced_task_queue_;
}

}  // namespace mav_base
