// PooledTaskRunnerDelegate: what the pool's task runners post through. The
// pool implements it; runners hold it by raw pointer and refuse every post
// once no delegate exists (the pool is gone). Implementations are called
// from any thread.
#ifndef BASE_TASK_THREAD_POOL_POOLED_TASK_RUNNER_DELEGATE_H_
#define BASE_TASK_THREAD_POOL_POOLED_TASK_RUNNER_DELEGATE_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/task_traits.h"
#include "base/task/thread_pool/sequence.h"
#include "base/task/thread_pool/task.h"
#include "base/task/thread_pool/task_source.h"

namespace mav_base {
namespace internal {

class PooledTaskRunnerDelegate {
 public:
  // Counted process-wide; the destructor uncounts it.
  PooledTaskRunnerDelegate();
  PooledTaskRunnerDelegate(const PooledTaskRunnerDelegate&) = delete;
  PooledTaskRunnerDelegate& operator=(const PooledTaskRunnerDelegate&) = delete;
  virtual ~PooledTaskRunnerDelegate();

  // Whether a delegate is alive; runners check it before every call.
  static bool Exists();

  // Whether the task of `task_source` now running on the calling thread
  // should give way to more urgent work.
  virtual bool ShouldYield(const TaskSource* task_source) const = 0;

  // Posts `task` (its closure must be set) into `sequence`. False when the
  // pool refuses it; the task is then destroyed unrun.
  virtual bool PostTaskWithSequence(Task task,
                                    scoped_refptr<Sequence> sequence) = 0;

  // Queue and unqueue a source that is not a sequence; nothing in this
  // system makes one.
  virtual bool EnqueueJobTaskSource(scoped_refptr<TaskSource> task_source) = 0;
  virtual void RemoveJobTaskSource(scoped_refptr<TaskSource> task_source) = 0;

  // Whether the calling thread runs tasks of the group that `traits` go to.
  virtual bool IsRunningPoolWithTraits(const TaskTraits& traits) const = 0;

  // Gives `task_source` a new priority, moving it to another group when the
  // priority calls for one.
  virtual void UpdatePriority(scoped_refptr<TaskSource> task_source,
                              TaskPriority priority) = 0;
};

}  // namespace internal
}  // namespace mav_base

#endif  // BASE_TASK_THREAD_POOL_POOLED_TASK_RUNNER_DELEGATE_H_
