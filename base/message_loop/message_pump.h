// MessagePump: the innermost loop of a thread. It sleeps until there is
// work, then calls its Delegate (the thread's controller) to do it. The
// concrete pumps (on the platform run loop, on kqueue) implement this
// interface. A pump is made for one thread and runs only there; only
// ScheduleWork() may be called from other threads.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_

#include <memory>

#include "base/time/time.h"

namespace mav_base {

// Which pump a thread binds, told by number.
enum class MessagePumpType : int {
  // The platform run loop of the thread.
  DEFAULT = 0,
  // From an installable factory; none is installed.
  UI = 1,
  // From the thread's own factory.
  CUSTOM = 2,
  // The kqueue I/O pump.
  IO = 3,
  NS_RUNLOOP = 4,
};

// Whether delayed wake-ups may be coalesced with other timers.
enum TimerSlack : int {
  TIMER_SLACK_NONE = 0,
  TIMER_SLACK_MAXIMUM = 1,
};

class MessagePump {
 public:
  // What the pump calls. Everything runs on the pump's thread.
  class Delegate {
   public:
    virtual ~Delegate() = default;

    // The answer of DoSomeWork.
    struct NextWorkInfo {
      // Null: call DoSomeWork again at once (`recent_now` is null too);
      // TimeTicks::Max(): no delayed work is pending.
      bool is_immediate() const { return delayed_run_time.is_null(); }

      // Time left till `delayed_run_time`, measured at `recent_now`.
      TimeDelta remaining_delay() const {
        return delayed_run_time - recent_now;
      }

      TimeTicks delayed_run_time;
      // A clock reading the pump may reuse; null when none was taken.
      TimeTicks recent_now;
    };

    // Called before any work, internal or not, that the pump does.
    virtual void BeforeDoInternalWork() = 0;
    // Runs some immediate or due delayed work and says when to call again.
    virtual NextWorkInfo DoSomeWork() = 0;
    // The older protocol: runs work; true when more immediate work waits.
    virtual bool DoWork() = 0;
    // Runs due delayed work and fills `next_delayed_work_time` (null when
    // none is pending); true when a task ran.
    virtual bool DoDelayedWork(TimeTicks* next_delayed_work_time) = 0;
    // Called when the pump is about to sleep; true when it did work.
    virtual bool DoIdleWork() = 0;
  };

  // What pump type 1 (UI) is made with.
  using MessagePumpFactory = std::unique_ptr<MessagePump>();

  // Installs the factory of pump type 1. Nothing in this system installs
  // one; call before any thread of type 1 starts.
  static void OverrideMessagePumpForUIFactory(MessagePumpFactory* factory);

  // A new pump of `type` for the calling thread, which will run it: the
  // run-loop pump (0), the installed UI pump (1, null without a factory),
  // the kqueue I/O pump (3) or the NSRunLoop pump (4). Null for type 2
  // (a thread of that type brings its own factory) and unknown types.
  static std::unique_ptr<MessagePump> Create(MessagePumpType type);

  MessagePump();
  MessagePump(const MessagePump&) = delete;
  MessagePump& operator=(const MessagePump&) = delete;
  virtual ~MessagePump();

  // Runs until Quit(); may nest.
  virtual void Run(Delegate* delegate) = 0;
  // Makes the innermost Run() return once the work in hand is done.
  virtual void Quit() = 0;
  // Wakes the pump to call DoSomeWork (or DoWork). Any thread.
  virtual void ScheduleWork() = 0;
  // Wakes the pump at `delayed_work_time` unless work comes first.
  virtual void ScheduleDelayedWork(const TimeTicks& delayed_work_time) = 0;
  virtual void SetTimerSlack(TimerSlack timer_slack);
};

}  // namespace mav_base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_H_
