// SignalTaskController: owns the signal manager's signal tasks and decides
// when each runs. Tasks of room operations that must not overlap wait in a
// queue per signal type and run one after another; the others run at once,
// except that a burst of one frequency-limited command sends only its first
// and its newest task. Before queueing, waiting tasks the new one makes
// unnecessary are dropped, and a new task whose request is already under way
// is dropped.
//
// Owned by the signal manager; every call, and the limiters' deliveries, on
// the signal manager's sequence.
#ifndef VEXA_SIGNAL_TASK_CONTROLLER_H_
#define VEXA_SIGNAL_TASK_CONTROLLER_H_

#include <stdint.h>

#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/mavel_base/base/frequency_limiter.h"
#include "base/memory/weak_ptr.h"
#include "base/time/tick_clock.h"
#include "net/base/ip_endpoint.h"
#include "vexa/signal/signal_command.h"
#include "vexa/signal/signal_task.h"

namespace vexa {

class SignalTaskController final {
 public:
  class Client {
   public:
    // The task has just been sent for the first time.
    virtual void OnTaskRunningNotify(const SignalTask* task) = 0;
    virtual ~Client() = default;
  };

  // `tick_clock` (not owned; null: the system clock) times the frequency
  // limit windows.
  SignalTaskController(Client* client,
                       const std::string& name,
                       const mav_base::TickClock* tick_clock = nullptr);
  SignalTaskController(const SignalTaskController&) = delete;
  SignalTaskController& operator=(const SignalTaskController&) = delete;
  // Destroys every remaining task.
  ~SignalTaskController();

  // Filters `task`, then runs, queues, rate-limits or drops it.
  void QueueTask(std::unique_ptr<SignalTask> task);
  // When `task` (just finished) was sequenced: runs the front task of its
  // queue, if any.
  void ExecuteNextSequencedTaskIfNeeded(const SignalTask* task);
  // The first task with `seq`: from the running list, else from the queues.
  std::unique_ptr<SignalTask> RemoveTaskBySeq(uint32_t seq);
  // Every task of `cmd` in the running list, or when there is none there,
  // in the queues. True when any was removed.
  bool RemoveTaskByCmd(int32_t cmd);
  // The running tasks with both `seq` and `server`.
  void RemoveQueryAccessTask(uint32_t seq, const mav_net::IPEndPoint& server);
  SignalTask* PeekTask(uint32_t seq) const;
  SignalTask* PeekTaskByChannelId(uint32_t channel_id) const;
  // Destroys all tasks (but the enter-room requests when `keep_enter_room`)
  // and every frequency limiter.
  void ClearTasks(bool keep_enter_room);
  // 0 gives 50 ms; 1 to 1000 ms, and 0xFFFFFFFF (no limit), are taken; any
  // other value is ignored.
  void SetFrequencyLimitInterval(uint32_t interval);
  int32_t frequency_limit_interval_ms() const {
    return frequency_limit_interval_ms_;
  }

  virtual std::string ToString() const;

 private:
  using TaskList = std::list<std::unique_ptr<SignalTask>>;

  // Drops the waiting tasks of `task`'s queue that it makes unnecessary.
  void DropUnnecessaryTasks(const SignalTask& task);
  bool IsRepeat(const SignalTask& task) const;
  // Appends `task` to the running list and hands its seq to the limiter of
  // its command.
  void LimitFrequency(std::unique_ptr<SignalTask> task);
  // Runs the running task with `seq` and drops the waiting older ones of its
  // command.
  void ExecuteTaskBySeq(uint32_t seq);
  void RunTask(SignalTask* task);

  Client* const client_;
  const std::string name_;
  const mav_base::TickClock* const tick_clock_;
  int32_t frequency_limit_interval_ms_ = 50;
  // Tasks that are not sequenced, in arrival order.
  TaskList running_tasks_;
  // One queue per signal type; the front task is the one in flight.
  std::map<internal::SignalType, TaskList> sequenced_queues_;
  // Null where the command was looked up without a task runner.
  std::unordered_map<uint32_t,
                     std::unique_ptr<mavel::FrequencyLimiter<uint32_t>>>
      frequency_limiters_;
  mav_base::WeakPtrFactory<SignalTaskController> weak_factory_{this};
};

}  // namespace vexa

#endif  // VEXA_SIGNAL_TASK_CONTROLLER_H_
