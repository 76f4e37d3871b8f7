#include "base/task/post_task.h"

#include <utility>

#include "base/logging.h"
#include "base/task/scoped_set_task_priority_for_current_thread.h"
#include "base/task/task_executor.h"
#include "base/task/thread_pool/thread_pool_impl.h"
#include "base/task/thread_pool/thread_pool_instance.h"

namespace mav_base {

namespace {

// The worker pool as an executor, or null before one is made.
TaskExecutor* GetThreadPoolTaskExecutor() {
  // ThreadPoolImpl is the only kind of instance.
  return static_cast<internal::ThreadPoolImpl*>(ThreadPoolInstance::Get());
}

TaskExecutor* GetTaskExecutorForTraits(const TaskTraits& traits) {
  if (traits.use_current_thread()) {
    TaskExecutor* executor = GetTaskExecutorForCurrentThread();
    CHECK(executor) << "No task executor on this thread: CurrentThread() "
                       "traits need a thread that runs a sequence manager";
    return executor;
  }
  if (!traits.use_thread_pool()) {
    if (TaskExecutor* executor = GetRegisteredTaskExecutorForTraits(traits))
      return executor;
  }
  return GetThreadPoolTaskExecutor();
}

}  // namespace

bool PostTask(const Location& from_here,
              const TaskTraits& traits,
              OnceClosure task) {
  return PostDelayedTask(from_here, traits, std::move(task), TimeDelta());
}

bool PostDelayedTask(const Location& from_here,
                     const TaskTraits& traits,
                     OnceClosure task,
                     TimeDelta delay) {
  TaskTraits adjusted_traits = traits;
  adjusted_traits.InheritPriority(GetTaskPriorityForCurrentThread());
  TaskExecutor* executor = GetTaskExecutorForTraits(adjusted_traits);
  if (!executor)
    return false;
  return executor->PostDelayedTask(from_here, adjusted_traits, std::move(task),
                                   delay);
}

scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
    const TaskTraits& traits) {
  TaskExecutor* executor = GetTaskExecutorForTraits(traits);
  if (!executor)
    return nullptr;
  return executor->CreateSequencedTaskRunner(traits);
}

scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
    const TaskTraits& traits,
    SingleThreadTaskRunnerThreadMode thread_mode) {
  TaskExecutor* executor = GetTaskExecutorForTraits(traits);
  if (!executor)
    return nullptr;
  return executor->CreateSingleThreadTaskRunner(traits, thread_mode);
}

}  // namespace mav_base
