// SequenceManager: runs the tasks of one thread, taken from its task queues
// by priority, with delayed tasks kept by time domains. Created unbound on
// any thread (queues may be made and posted to at once), then bound to the
// thread that runs it, with a message pump or without; from then on it is
// used on that thread only, except through its queues' task runners.
#ifndef BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_H_
#define BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_H_

#include <stddef.h>

#include <memory>

#include "base/memory/scoped_refptr.h"
#include "base/message_loop/message_pump.h"
#include "base/task/sequence_manager/task_observer.h"
#include "base/task/sequence_manager/task_queue.h"
#include "base/task/sequence_manager/task_time_observer.h"
#include "base/task/single_thread_task_runner.h"
#include "base/time/time.h"

namespace mav_base {

class TickClock;

namespace sequence_manager {

class TimeDomain;

// While it lives, queues less urgent than its priority get no task: native
// (non-task) work of that priority is pending on the thread. Destroy it on
// the manager's thread.
class NativeWorkHandle {
 public:
  virtual ~NativeWorkHandle() = default;

 protected:
  NativeWorkHandle() = default;
};

class SequenceManager {
 public:
  // Told on the manager's thread when nested run loops begin and end.
  class Observer {
   public:
    virtual ~Observer() = default;

    virtual void OnBeginNestedRunLoop() = 0;
    virtual void OnExitNestedRunLoop() = 0;
  };

  struct MetricRecordingSettings {
    // Thread time is not read on this platform: the rate is always 0,
    // whatever is asked.
    explicit MetricRecordingSettings(
        double task_sampling_rate_for_recording_cpu_time);

    bool records_cpu_time_for_some_tasks() const {
      return task_sampling_rate_for_recording_cpu_time > 0.0;
    }

    double task_sampling_rate_for_recording_cpu_time = 0;
  };

  struct Settings {
    class Builder;

    Settings();
    Settings(const Settings& other);
    Settings& operator=(const Settings& other);
    ~Settings();

    MessagePumpType message_loop_type = MessagePumpType::DEFAULT;
    bool randomised_sampling_enabled = false;
    // Not owned; must outlive the manager.
    const TickClock* clock;
    bool add_queue_time_to_tasks = false;
    bool anti_starvation_logic_for_priorities_disabled = false;
  };

  virtual ~SequenceManager() = default;

  // Binds to the calling thread without a pump (the controller is driven
  // by hand).
  virtual void BindToCurrentThread() = 0;
  // The runner of the task now running, or null outside tasks.
  virtual scoped_refptr<SequencedTaskRunner> GetTaskRunnerForCurrentTask() = 0;
  // Binds to the calling thread and `message_pump`, which drives the
  // manager from then on.
  virtual void BindToMessagePump(std::unique_ptr<MessagePump> message_pump) = 0;
  virtual void SetObserver(Observer* observer) = 0;
  virtual void AddTaskTimeObserver(TaskTimeObserver* task_time_observer) = 0;
  virtual void RemoveTaskTimeObserver(TaskTimeObserver* task_time_observer) = 0;
  // `time_domain` must outlive its registration.
  virtual void RegisterTimeDomain(TimeDomain* time_domain) = 0;
  virtual void UnregisterTimeDomain(TimeDomain* time_domain) = 0;
  virtual TimeDomain* GetRealTimeDomain() const = 0;
  virtual const TickClock* GetTickClock() const = 0;
  virtual TimeTicks NowTicks() const = 0;
  // Also installed as the thread's ThreadTaskRunnerHandle once bound.
  virtual void SetDefaultTaskRunner(
      scoped_refptr<SingleThreadTaskRunner> task_runner) = 0;
  // Drops cancelled delayed tasks and lets the queues' stores shrink.
  virtual void ReclaimMemory() = 0;
  // True when no task of a quiescence-monitored queue ran since the last
  // call.
  virtual bool GetAndClearSystemIsQuiescentBit() = 0;
  virtual void SetWorkBatchSize(int work_batch_size) = 0;
  virtual void SetTimerSlack(TimerSlack timer_slack) = 0;
  virtual const MetricRecordingSettings& GetMetricRecordingSettings() const = 0;
  // The first reference of the new queue is the caller's.
  virtual scoped_refptr<TaskQueue> CreateTaskQueue(
      const TaskQueue::Spec& spec) = 0;
  virtual bool IsIdleForTesting() = 0;
  virtual size_t GetPendingTaskCountForTesting() const = 0;
  virtual std::unique_ptr<NativeWorkHandle> OnNativeWorkPending(
      TaskQueue::QueuePriority priority) = 0;
  virtual void AddTaskObserver(TaskObserver* task_observer) = 0;
  virtual void RemoveTaskObserver(TaskObserver* task_observer) = 0;
};

class SequenceManager::Settings::Builder {
 public:
  Builder();
  ~Builder();

  Builder& SetMessagePumpType(MessagePumpType message_loop_type);
  // For tests that drive time by hand.
  Builder& SetTickClock(const TickClock* clock);

  Settings Build();

 private:
  Settings settings_;
};

// A manager not yet bound to any thread.
std::unique_ptr<SequenceManager> CreateUnboundSequenceManager(
    SequenceManager::Settings settings = SequenceManager::Settings());

}  // namespace sequence_manager
}  // namespace mav_base

#endif  // BASE_TASK_SEQUENCE_MANAGER_SEQUENCE_MANAGER_H_
