// Timers: OneShotTimer runs a task once after a delay, RepeatingTimer runs
// a task every period. Both post delayed wake-ups to a sequenced runner (by
// default the current sequence's) and belong to one sequence, the one their
// tasks run on: start, reset, stop and destroy them there. They have no
// lock. The owner holds the timer by value or unique_ptr; destroying it
// cancels the task.
//
// Restarting a running timer with a later deadline keeps the wake-up that is
// already posted: when it comes early it posts itself again for the time
// left. So a timer that is reset often (a keep-alive, a time-out pushed back
// by traffic) costs one post per period, not one per reset.
//
//   class Pinger {
//     void Begin() {
//       timer_.Start(FROM_HERE, TimeDelta::FromSeconds(1), this,
//                    &Pinger::Ping);
//     }
//     void Ping();
//     RepeatingTimer timer_;
//   };
#ifndef BASE_TIMER_TIMER_H_
#define BASE_TIMER_TIMER_H_

#include <atomic>

#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/memory/ref_counted.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/platform_thread.h"
#include "base/time/time.h"

namespace mav_base {

class TickClock;

namespace internal {

class TimerBase;

// The link between a timer and the one wake-up it has posted. The posted
// callback and the timer both hold it, so that neither can see it freed;
// the timer forgets it (abandons it) when the wake-up is no longer wanted.
// Run and abandoned on the timer's sequence; a wake-up dropped by its
// runner may be destroyed on any thread, and then reaches the timer only
// through the timer's own sequence.
class BaseTimerTaskInternal
    : public RefCountedThreadSafe<BaseTimerTaskInternal> {
 public:
  explicit BaseTimerTaskInternal(TimerBase* timer);
  BaseTimerTaskInternal(const BaseTimerTaskInternal&) = delete;
  BaseTimerTaskInternal& operator=(const BaseTimerTaskInternal&) = delete;

  // The wake-up came: tells the timer, unless abandoned.
  void Run();
  // The wake-up will do nothing.
  void Abandon();
  bool is_abandoned() const {
    return timer_.load(std::memory_order_acquire) == nullptr;
  }

  // The runner destroyed the wake-up unrun (shutdown, refused post). The
  // timer stops, on its own sequence. Any thread.
  void OnDropped();

 private:
  friend class RefCountedThreadSafe<BaseTimerTaskInternal>;
  ~BaseTimerTaskInternal();

  bool RunsOnTimerSequence() const;
  void AbandonAndStopTimer();

  // Null once abandoned or run. Written on the timer's sequence only.
  std::atomic<TimerBase*> timer_;
  // The timer's sequence: its runner when it had one, else its thread.
  const scoped_refptr<SequencedTaskRunner> origin_task_runner_;
  const PlatformThreadId origin_thread_;
};

// What the two timers share. Used on one sequence.
class TimerBase {
 public:
  // `tick_clock` (not owned) must outlive the timer; null means the system
  // clock. Give the same clock to the sequence manager in tests.
  explicit TimerBase(const TickClock* tick_clock = nullptr);
  TimerBase(const TimerBase&) = delete;
  TimerBase& operator=(const TimerBase&) = delete;
  // Abandons the posted wake-up, which then does nothing.
  virtual ~TimerBase();

  bool IsRunning() const { return is_running_; }
  // The delay (period) of the last Start.
  TimeDelta GetCurrentDelay() const { return delay_; }

  // Where the wake-ups go from the next post on (default: the current
  // sequence's runner). The previous runner is released with the argument.
  // Call it before Start; the runner must run its tasks on this sequence.
  virtual void SetTaskRunner(scoped_refptr<SequencedTaskRunner> task_runner);

  // The task will not run until the next Start or Reset; a posted wake-up
  // stays posted and does nothing.
  virtual void Stop();
  // Stop(), and the posted wake-up is forgotten as well.
  void AbandonAndStop();
  // Starts the delay again from now, with the task of the last Start. Does
  // nothing when there is no task to run.
  virtual void Reset();

 protected:
  // Keeps the location and the delay, then Reset().
  void StartInternal(const Location& posted_from, TimeDelta delay);

  // Posts the wake-up for the next run.
  void PostNewScheduledTask(TimeDelta delay);

  TimeTicks Now() const;

  virtual void OnStop() = 0;
  virtual void RunUserTask() = 0;
  virtual bool HasUserTask() const = 0;

 private:
  friend class BaseTimerTaskInternal;

  const scoped_refptr<SequencedTaskRunner>& GetTaskRunner() const;
  void AbandonScheduledTask();
  // The wake-up came (from BaseTimerTaskInternal::Run).
  void RunScheduledTask();

  scoped_refptr<SequencedTaskRunner> task_runner_;
  scoped_refptr<BaseTimerTaskInternal> scheduled_task_;
  Location posted_from_;
  TimeDelta delay_;
  // When the posted wake-up runs; null for an undelayed post.
  TimeTicks scheduled_run_time_;
  // When the user task is due; later than the wake-up after a restart.
  TimeTicks desired_run_time_;
  const TickClock* const tick_clock_;
  bool is_running_ = false;
};

}  // namespace internal

// Runs its task once, `delay` after Start (or the last Reset). Stopping it
// drops the task. Used on one sequence.
class OneShotTimer : public internal::TimerBase {
 public:
  OneShotTimer();
  explicit OneShotTimer(const TickClock* tick_clock);
  OneShotTimer(const OneShotTimer&) = delete;
  OneShotTimer& operator=(const OneShotTimer&) = delete;
  ~OneShotTimer() override;

  // Replaces the task and the delay of a running timer. The task may
  // restart or destroy the timer.
  virtual void Start(const Location& posted_from,
                     TimeDelta delay,
                     OnceClosure user_task);

  // Calls `receiver->method()`; the receiver must outlive the timer.
  template <class Receiver, class Method>
  void Start(const Location& posted_from,
             TimeDelta delay,
             Receiver* receiver,
             Method method) {
    Start(posted_from, delay, BindOnce(method, Unretained(receiver)));
  }

 private:
  void OnStop() final;
  void RunUserTask() final;
  bool HasUserTask() const final;

  OnceClosure user_task_;
};

// Runs its task every `delay`; each period starts when the task starts.
// Stopping keeps the task for a later Reset. Used on one sequence.
class RepeatingTimer : public internal::TimerBase {
 public:
  RepeatingTimer();
  explicit RepeatingTimer(const TickClock* tick_clock);
  RepeatingTimer(const RepeatingTimer&) = delete;
  RepeatingTimer& operator=(const RepeatingTimer&) = delete;
  ~RepeatingTimer() override;

  // The first run is one period after the start. A period that is not
  // positive would spin the sequence: it is refused with an error line and
  // the timer is left stopped. The task may stop or destroy the timer.
  virtual void Start(const Location& posted_from,
                     TimeDelta delay,
                     RepeatingClosure user_task);

  // Calls `receiver->method()`; the receiver must outlive the timer.
  template <class Receiver, class Method>
  void Start(const Location& posted_from,
             TimeDelta delay,
             Receiver* receiver,
             Method method) {
    Start(posted_from, delay, BindRepeating(method, Unretained(receiver)));
  }

 private:
  void OnStop() final;
  void RunUserTask() final;
  bool HasUserTask() const final;

  RepeatingClosure user_task_;
};

}  // namespace mav_base

#endif  // BASE_TIMER_TIMER_H_
