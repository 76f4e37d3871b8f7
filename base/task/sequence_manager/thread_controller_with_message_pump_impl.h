// ThreadControllerWithMessagePumpImpl: connects a sequence manager to the
// message pump of its thread. As the pump's delegate it runs batches of the
// manager's tasks, says when the pump must wake next and handles idleness;
// as the thread's run-loop delegate it runs and quits (nested) run loops;
// through its work deduplicator it decides when a request for work must
// actually wake the pump. It also owns the thread's default task runner
// handle and sequence-local storage. Owned by the manager; ScheduleWork,
// EnsureWorkScheduled, the default task runner calls and
// RunsTasksInCurrentSequence may be called from any thread, everything else
// on the bound thread.
#ifndef BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_WITH_MESSAGE_PUMP_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_WITH_MESSAGE_PUMP_IMPL_H_

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump.h"
#include "base/run_loop.h"
#include "base/sequence_token.h"
#include "base/synchronization/lock.h"
#include "base/task/common/task_annotator.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/thread_controller.h"
#include "base/task/sequence_manager/work_deduplicator.h"
#include "base/threading/sequence_local_storage_map.h"
#include "base/threading/thread_task_runner_handle.h"
#include "base/time/time.h"

namespace mav_base {

class WorkIdProvider;

namespace sequence_manager {
namespace internal {

class ThreadControllerWithMessagePumpImpl : public ThreadController,
                                            public MessagePump::Delegate,
                                            public RunLoop::Delegate,
                                            public RunLoop::NestingObserver {
 public:
  // Delayed wake-ups are never set further ahead than this.
  static constexpr TimeDelta kMaxDelayedWakeUp =
      TimeDelta::FromMicroseconds(86400000000);

  ThreadControllerWithMessagePumpImpl(
      const ThreadControllerWithMessagePumpImpl&) = delete;
  ThreadControllerWithMessagePumpImpl& operator=(
      const ThreadControllerWithMessagePumpImpl&) = delete;
  ~ThreadControllerWithMessagePumpImpl() override;

  static std::unique_ptr<ThreadControllerWithMessagePumpImpl> CreateUnbound(
      const SequenceManager::Settings& settings);

  // ThreadController:
  void SetWorkBatchSize(int work_batch_size) override;
  void WillQueueTask(PendingTask* pending_task,
                     const char* task_queue_name) override;
  void ScheduleWork() override;
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time) override;
  void SetSequencedTaskSource(SequencedTaskSource* task_source) override;
  void SetTimerSlack(TimerSlack timer_slack) override;
  void BindToCurrentThread(std::unique_ptr<MessagePump> message_pump) override;
  void SetTaskExecutionAllowed(bool allowed) override;
  bool IsTaskExecutionAllowed() const override;
  MessagePump* GetBoundMessagePump() const override;
  bool ShouldQuitRunLoopWhenIdle() override;
  void AttachToMessagePump() override;
  bool RunsTasksInCurrentSequence() override;
  const TickClock* GetClock() override;
  void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) override;
  scoped_refptr<SingleThreadTaskRunner> GetDefaultTaskRunner() override;
  void RestoreDefaultTaskRunner() override;
  void AddNestingObserver(RunLoop::NestingObserver* observer) override;
  void RemoveNestingObserver(RunLoop::NestingObserver* observer) override;
  const scoped_refptr<AssociatedThreadId>& GetAssociatedThread() const override;

  // RunLoop::NestingObserver:
  void OnBeginNestedRunLoop() override;
  void OnExitNestedRunLoop() override;

  // MessagePump::Delegate:
  void BeforeDoInternalWork() override;
  NextWorkInfo DoSomeWork() override;
  bool DoWork() override;
  bool DoDelayedWork(TimeTicks* next_run_time) override;
  bool DoIdleWork() override;

  // RunLoop::Delegate:
  void Run(bool application_tasks_allowed, TimeDelta timeout) override;
  void Quit() override;
  void EnsureWorkScheduled() override;

  TimeTicks next_delayed_do_work_for_testing() const {
    return main_thread_only_.next_delayed_do_work;
  }

 protected:
  explicit ThreadControllerWithMessagePumpImpl(
      const SequenceManager::Settings& settings);

 private:
  struct MainThreadOnly {
    SequencedTaskSource* task_source = nullptr;
    RunLoop::NestingObserver* nesting_observer = nullptr;
    std::unique_ptr<ThreadTaskRunnerHandle> thread_task_runner_handle;
    bool quit_pending = false;
    int work_batch_size = 1;
    int runloop_count = 0;
    TimeTicks next_delayed_do_work = TimeTicks::Max();
    TimeTicks quit_runloop_after = TimeTicks::Max();
    bool task_execution_allowed = true;
  };

  // Runs up to a batch of tasks; returns the delay until more work.
  TimeDelta DoWorkImpl(LazyNow* continuation_lazy_now, bool* ran_task);
  void InitializeThreadTaskRunnerHandleLocked();
  static TimeTicks CapAtOneDay(TimeTicks next_run_time, LazyNow* lazy_now);

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  MainThreadOnly main_thread_only_;

  Lock task_runner_lock_;
  scoped_refptr<SingleThreadTaskRunner> task_runner_;

  WorkDeduplicator work_deduplicator_;
  std::unique_ptr<MessagePump> pump_;
  TaskAnnotator task_annotator_;
  const TickClock* const time_source_;
  WorkIdProvider* work_id_provider_ = nullptr;
  // Every task runs as a task of this sequence.
  const SequenceToken sequence_token_;

  mav_base::internal::SequenceLocalStorageMap sequence_local_storage_map_;
  std::unique_ptr<
      mav_base::internal::ScopedSetSequenceLocalStorageMapForCurrentThread>
      scoped_set_sequence_local_storage_map_for_current_thread_;
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_THREAD_CONTROLLER_WITH_MESSAGE_PUMP_IMPL_H_
