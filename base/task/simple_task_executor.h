// SimpleTaskExecutor: the current-thread executor of a thread that runs a
// sequence manager. Every task it is given goes to the thread's default
// runner, whatever the traits say. Made and destroyed on the thread it
// serves (by the thread's delegate when it binds); it installs itself as
// that thread's executor and puts the previous one back when it goes.
#ifndef BASE_TASK_SIMPLE_TASK_EXECUTOR_H_
#define BASE_TASK_SIMPLE_TASK_EXECUTOR_H_

#include "base/memory/scoped_refptr.h"
#include "base/task/single_thread_task_runner.h"
#include "base/task/task_executor.h"

namespace mav_base {

namespace sequence_manager {
class SequenceManager;
}  // namespace sequence_manager

class SimpleTaskExecutor : public TaskExecutor {
 public:
  // `sequence_manager` (not owned, may be null) must outlive the executor.
  SimpleTaskExecutor(sequence_manager::SequenceManager* sequence_manager,
                     scoped_refptr<SingleThreadTaskRunner> task_queue);
  explicit SimpleTaskExecutor(scoped_refptr<SingleThreadTaskRunner> task_queue);
  SimpleTaskExecutor(const SimpleTaskExecutor&) = delete;
  SimpleTaskExecutor& operator=(const SimpleTaskExecutor&) = delete;
  ~SimpleTaskExecutor() override;

  // TaskExecutor:
  bool PostDelayedTask(const Location& from_here,
                       const TaskTraits& traits,
                       OnceClosure task,
                       TimeDelta delay) override;
  scoped_refptr<TaskRunner> CreateTaskRunner(const TaskTraits& traits) override;
  scoped_refptr<SequencedTaskRunner> CreateSequencedTaskRunner(
      const TaskTraits& traits) override;
  scoped_refptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunner(
      const TaskTraits& traits,
      SingleThreadTaskRunnerThreadMode thread_mode) override;
  // The runner of the task now running when there is a sequence manager
  // (null outside tasks), else the default runner.
  scoped_refptr<SequencedTaskRunner> GetContinuationTaskRunner() override;

 private:
  sequence_manager::SequenceManager* const sequence_manager_;
  const scoped_refptr<SequencedTaskRunner> sequenced_task_queue_;
  const scoped_refptr<SingleThreadTaskRunner> task_queue_;
  TaskExecutor* const previous_task_executor_;
};

}  // namespace mav_base

#endif  // BASE_TASK_SIMPLE_TASK_EXECUTOR_H_
