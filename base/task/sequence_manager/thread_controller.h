// ThreadController: what a sequence manager uses to get its tasks run on
// its thread: waking the thread, setting delayed wake-ups, binding, and the
// thread's default task runner. Owned by the manager; see the
// implementation for which calls any thread may make.
#ifndef BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_H_
#define BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump.h"
#include "base/pending_task.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/lazy_now.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace mav_base {

class TickClock;

namespace sequence_manager {
namespace internal {

class SequencedTaskSource;

class ThreadController {
 public:
  virtual ~ThreadController() = default;

  // How many tasks one work pass may run.
  virtual void SetWorkBatchSize(int work_batch_size) = 0;
  virtual void WillQueueTask(PendingTask* pending_task,
                             const char* task_queue_name) = 0;
  // Any thread.
  virtual void ScheduleWork() = 0;
  // `run_time` TimeTicks::Max() means no delayed work.
  virtual void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) = 0;
  virtual void SetSequencedTaskSource(SequencedTaskSource* source) = 0;
  virtual void SetTimerSlack(TimerSlack timer_slack) = 0;
  // Binds to the calling thread and its pump.
  virtual void BindToCurrentThread(
      std::unique_ptr<MessagePump> message_pump) = 0;
  virtual void SetTaskExecutionAllowed(bool allowed) = 0;
  virtual bool IsTaskExecutionAllowed() const = 0;
  virtual MessagePump* GetBoundMessagePump() const = 0;
  virtual bool ShouldQuitRunLoopWhenIdle() = 0;
  virtual void AttachToMessagePump() = 0;
  virtual bool RunsTasksInCurrentSequence() = 0;
  virtual const TickClock* GetClock() = 0;
  virtual void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) = 0;
  virtual scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() = 0;
  virtual void RestoreDefaultTaskRunner() = 0;
  virtual void AddNestingObserver(RunLoop::NestingObserver* observer) = 0;
  virtual void RemoveNestingObserver(RunLoop::NestingObserver* observer) = 0;
  virtual const scoped_refptr<AssociatedThreadId>& GetAssociatedThread()
      const = 0;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_H_
