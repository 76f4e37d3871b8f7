// SequenceManagerImpl: the sequence manager of one thread. It owns the
// thread's task queues (once they are shut down), the selector over their
// work queues, the time domains it keeps delayed tasks with, and the thread
// controller that drives it from the thread's message pump. The controller
// asks it for the next task, tells it when that task has run, asks how long
// the thread may sleep and tells it when the thread is idle.
//
// Created unbound on any thread, then bound to the thread it runs on; from
// then on every method runs on that thread, except GetNextSequenceNumber,
// GetAddQueueTimeToTasks, ScheduleWork and WillQueueTask, which posting
// threads call.
#ifndef BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_IMPL_H_
#define BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_IMPL_H_

#include <stddef.h>
#include <stdint.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "base/containers/circular_deque.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/pending_task.h"
#include "base/run_loop.h"
#include "base/task/sequence_manager/associated_thread_id.h"
#include "base/task/sequence_manager/atomic_flag_set.h"
#include "base/task/sequence_manager/enqueue_order.h"
#include "base/task/sequence_manager/sequence_manager.h"
#include "base/task/sequence_manager/sequenced_task_source.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/task_queue_impl.h"
#include "base/task/sequence_manager/task_queue_selector.h"
#include "base/task/sequence_manager/thread_controller.h"

namespace mav_base {
namespace sequence_manager {

class TimeDomain;

namespace internal {

class RealTimeDomain;

class SequenceManagerImpl : public SequenceManager,
                            public SequencedTaskSource,
                            public TaskQueueSelector::Observer,
                            public RunLoop::NestingObserver {
 public:
  using Observer = SequenceManager::Observer;

  // Told on the manager's thread right before the manager is destroyed.
  class DestructionObserver {
   public:
    virtual ~DestructionObserver() = default;

    virtual void WillDestroyCurrentMessageLoop() = 0;
  };

  // The sentinel every selection checks.
  static constexpr uint32_t kMemoryCorruptionSentinelValue = 0xDEADBEEF;
  // How often an idle thread may sweep its queues.
  static constexpr TimeDelta kReclaimMemoryInterval =
      TimeDelta::FromMicroseconds(30000000);
  // The floor entry of the native-work priorities.
  static constexpr TaskQueue::QueuePriority kNativeWorkFloorPriority =
      TaskQueue::kBestEffortPriority;

  SequenceManagerImpl(const SequenceManagerImpl&) = delete;
  SequenceManagerImpl& operator=(const SequenceManagerImpl&) = delete;
  ~SequenceManagerImpl() override;

  // A manager around a fresh controller that binds a message pump.
  static std::unique_ptr<SequenceManagerImpl> CreateUnbound(
      SequenceManager::Settings settings);
  // A manager around `controller`; for tests.
  static std::unique_ptr<SequenceManagerImpl> CreateUnboundWithController(
      std::unique_ptr<ThreadController> controller,
      SequenceManager::Settings settings);

  // The manager bound to the calling thread with a pump, or null.
  static SequenceManagerImpl* GetCurrent();

  // SequenceManager:
  void BindToCurrentThread() override;
  scoped_refptr<SequencedTaskRunner> GetTaskRunnerForCurrentTask() override;
  void BindToMessagePump(std::unique_ptr<MessagePump> message_pump) override;
  void SetObserver(Observer* observer) override;
  void AddTaskTimeObserver(TaskTimeObserver* task_time_observer) override;
  void RemoveTaskTimeObserver(TaskTimeObserver* task_time_observer) override;
  void RegisterTimeDomain(TimeDomain* time_domain) override;
  void UnregisterTimeDomain(TimeDomain* time_domain) override;
  TimeDomain* GetRealTimeDomain() const override;
  const TickClock* GetTickClock() const override;
  TimeTicks NowTicks() const override;
  void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) override;
  void ReclaimMemory() override;
  bool GetAndClearSystemIsQuiescentBit() override;
  void SetWorkBatchSize(int work_batch_size) override;
  void SetTimerSlack(TimerSlack timer_slack) override;
  const MetricRecordingSettings& GetMetricRecordingSettings() const override;
  scoped_refptr<TaskQueue> CreateTaskQueue(
      const TaskQueue::Spec& spec) override;
  bool IsIdleForTesting() override;
  size_t GetPendingTaskCountForTesting() const override;
  std::unique_ptr<NativeWorkHandle> OnNativeWorkPending(
      TaskQueue::QueuePriority priority) override;
  void AddTaskObserver(TaskObserver* task_observer) override;
  void RemoveTaskObserver(TaskObserver* task_observer) override;

  // The implementation of a new queue, registered with this manager.
  virtual std::unique_ptr<TaskQueueImpl> CreateTaskQueueImpl(
      const TaskQueue::Spec& spec);

  // SequencedTaskSource:
  PendingTask* SelectNextTask() override;
  void DidRunTask() override;
  TimeDelta DelayTillNextTask(LazyNow* lazy_now) override;
  bool HasPendingHighResolutionTasks() override;
  bool OnSystemIdle() override;

  // TaskQueueSelector::Observer:
  void OnTaskQueueEnabled(TaskQueueImpl* queue) override;

  // RunLoop::NestingObserver:
  void OnBeginNestedRunLoop() override;
  void OnExitNestedRunLoop() override;

  // For the queues and time domains. ScheduleWork, WillQueueTask,
  // GetNextSequenceNumber and GetAddQueueTimeToTasks: any thread.
  void ScheduleWork();
  void SetNextDelayedDoWork(LazyNow* lazy_now, TimeTicks run_time);
  void WillQueueTask(Task* pending_task, const char* task_queue_name);
  EnqueueOrder GetNextSequenceNumber();
  bool GetAddQueueTimeToTasks();
  AtomicFlagSet::AtomicFlag GetFlagToRequestReloadForEmptyQueue(
      TaskQueueImpl* task_queue);
  void UnregisterTaskQueueImpl(std::unique_ptr<TaskQueueImpl> task_queue);
  void ShutdownTaskQueueGracefully(std::unique_ptr<TaskQueueImpl> task_queue);
  void MoveReadyDelayedTasksToWorkQueues(LazyNow* lazy_now);

  scoped_refptr<SingleThreadTaskRunner> GetTaskRunner();
  MessagePump* GetMessagePump() const;
  WeakPtr<SequenceManagerImpl> GetWeakPtr();
  const scoped_refptr<AssociatedThreadId>& associated_thread() const {
    return associated_thread_;
  }
  const Settings& settings() const { return settings_; }

  void AddDestructionObserver(DestructionObserver* destruction_observer);
  void RemoveDestructionObserver(DestructionObserver* destruction_observer);

  int nesting_depth_for_testing() const {
    return main_thread_only_.nesting_depth;
  }
  size_t deferred_task_count_for_testing() const {
    return main_thread_only_.non_nestable_task_queue.size();
  }
  TaskQueueSelector* selector_for_testing() {
    return &main_thread_only_.selector;
  }
  TimeTicks next_time_to_reclaim_memory_for_testing() const {
    return main_thread_only_.next_time_to_reclaim_memory;
  }

 protected:
  SequenceManagerImpl(std::unique_ptr<ThreadController> controller,
                      SequenceManager::Settings settings);

 private:
  class NativeWorkHandleImpl;

  // One task being run; nested run loops stack them.
  struct ExecutingTask {
    ExecutingTask(Task&& task,
                  TaskQueueImpl* task_queue,
                  TaskQueue::TaskTiming task_timing);

    Task pending_task;
    TaskQueueImpl* task_queue = nullptr;
    const char* task_queue_name;
    TaskQueue::TaskTiming task_timing;
    TaskQueue::QueuePriority priority;
    TaskType task_type;
  };

  enum class TimeRecordingPolicy { DoRecord, DoNotRecord };

  struct MainThreadOnly {
    MainThreadOnly(const scoped_refptr<AssociatedThreadId>& associated_thread,
                   const SequenceManager::Settings& settings);
    ~MainThreadOnly();

    int nesting_depth = 0;
    circular_deque<TaskQueueImpl::DeferredNonNestableTask>
        non_nestable_task_queue;
    std::mt19937_64 random_generator;
    std::uniform_real_distribution<double> uniform_distribution;
    TaskQueueSelector selector;
    ObserverList<TaskObserver> task_observers;
    ObserverList<TaskTimeObserver> task_time_observers;
    // How many each list holds: most threads have none, and every task
    // asks.
    int task_observer_count = 0;
    int task_time_observer_count = 0;
    std::set<TimeDomain*> time_domains;
    std::unique_ptr<RealTimeDomain> real_time_domain;
    bool memory_reclaim_scheduled = false;
    TimeTicks next_time_to_reclaim_memory;
    std::set<TaskQueueImpl*> active_queues;
    std::map<TaskQueueImpl*, std::unique_ptr<TaskQueueImpl>>
        queues_to_gracefully_shutdown;
    std::map<TaskQueueImpl*, std::unique_ptr<TaskQueueImpl>> queues_to_delete;
    bool task_was_run_on_quiescence_monitored_queue = false;
    bool bound = false;
    // A deque, not a vector: the controller holds a pointer to an outer
    // task across the nested tasks pushed behind it.
    std::deque<ExecutingTask> task_execution_stack;
    Observer* observer = nullptr;
    ObserverList<DestructionObserver> destruction_observers;
    std::multiset<TaskQueue::QueuePriority> pending_native_work{
        kNativeWorkFloorPriority};
  };

  void CompleteInitializationOnBoundThread();
  PendingTask* SelectNextTaskImpl();
  TimeDelta GetDelayTillNextDelayedTask(LazyNow* lazy_now) const;
  void NotifyWillProcessTask(ExecutingTask* task, LazyNow* time_before_task);
  void NotifyDidProcessTask(ExecutingTask* task, LazyNow* time_after_task);
  TimeRecordingPolicy ShouldRecordTaskTiming(const TaskQueueImpl* task_queue);
  bool ShouldRecordCPUTimeForTask();
  TaskQueue::TaskTiming InitializeTaskTiming(TaskQueueImpl* task_queue);
  void CleanUpQueues();
  void MaybeReclaimMemory();
  void RemoveAllCanceledTasksFromFrontOfWorkQueues();
  TaskQueue::QueuePriority GetEffectiveNativeWorkPriority() const;
  bool Validate() const {
    return memory_corruption_sentinel_ == kMemoryCorruptionSentinelValue;
  }

  const scoped_refptr<AssociatedThreadId> associated_thread_;
  // Every post draws from it: kept off the lines of the fields the
  // manager's thread reads (the generator fills its line).
  EnqueueOrderGenerator enqueue_order_generator_;
  const std::unique_ptr<ThreadController> controller_;
  const Settings settings_;
  const MetricRecordingSettings metric_recording_settings_;
  // Read by posting threads.
  std::atomic<int> add_queue_time_to_tasks_;
  AtomicFlagSet empty_queues_to_reload_;
  volatile uint32_t memory_corruption_sentinel_;
  MainThreadOnly main_thread_only_;
  WeakPtrFactory<SequenceManagerImpl> weak_factory_{this};
};

}  // namespace internal
}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_IMPL_H_
