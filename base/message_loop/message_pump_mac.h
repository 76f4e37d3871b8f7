// The message pumps on the thread's run loop (pump types 0 and 4). The
// engine's tasks run from a work source, a delayed-work timer and an
// idle-work source of the CFRunLoop of the thread that made the pump, beside
// whatever else is attached to that run loop; observers of the loop run idle
// work before it sleeps and hand work left by a nested run loop back to the
// outer one.
//
// A pump is made on the thread that will run it, runs there inside Run()
// until Quit(), and is destroyed there with the thread's sequence manager.
// Only ScheduleWork() may be called from other threads: it uses only the
// run loop's thread-safe source-signal and wake-up calls.
#ifndef BASE_MESSAGE_LOOP_MESSAGE_PUMP_MAC_H_
#define BASE_MESSAGE_LOOP_MESSAGE_PUMP_MAC_H_

#include <memory>

#include "base/message_loop/message_pump.h"
#include "shims/runloop/cf_run_loop.h"

namespace mav_base {

class MessagePumpCFRunLoopBase : public MessagePump {
 public:
  MessagePumpCFRunLoopBase(const MessagePumpCFRunLoopBase&) = delete;
  MessagePumpCFRunLoopBase& operator=(const MessagePumpCFRunLoopBase&) = delete;
  ~MessagePumpCFRunLoopBase() override;

  // MessagePump:
  void Run(Delegate* delegate) override;
  void Quit() override;
  void ScheduleWork() override;
  void ScheduleDelayedWork(const TimeTicks& delayed_work_time) override;
  void SetTimerSlack(TimerSlack timer_slack) override;

  // The tolerance set on the delayed-work timer by the last
  // ScheduleDelayedWork().
  zy_shim::CFTimeInterval delayed_work_tolerance_for_testing() const;

 protected:
  // Bit i of a mode mask enables mode i of the mode table.
  static constexpr int kCommonModeMask = 0x1;
  static constexpr int kNumModes = 4;

  // `initial_mode_mask` says in which modes the pump's sources, timer and
  // observers are added.
  explicit MessagePumpCFRunLoopBase(int initial_mode_mask);

  // Runs the run loop until DoQuit() takes effect.
  virtual void DoRun(Delegate* delegate) = 0;
  // True when the pump's own run of the loop was stopped at once.
  virtual bool DoQuit() = 0;
  // Told of the loop's entry and exit activities, after the bookkeeping.
  virtual void EnterExitRunLoop(zy_shim::CFRunLoopActivity activity);

  zy_shim::CFRunLoopRef run_loop() const { return run_loop_; }
  int nesting_level() const { return nesting_level_; }
  int run_nesting_level() const { return run_nesting_level_; }
  bool keep_running() const { return keep_running_; }
  void set_keep_running(bool keep_running) { keep_running_ = keep_running; }

  // Adds the pump to, or takes it out of, the modes of `mode_mask`.
  void SetModeMask(int mode_mask);

 private:
  // Adds the pump's timer, sources and observers to one mode of the run
  // loop for its lifetime.
  class ScopedModeEnabler;

  void SetDelegate(Delegate* delegate);

  // The timer fired: work is due.
  static void RunDelayedWorkTimer(zy_shim::CFRunLoopTimerRef timer, void* info);
  static void RunWorkSource(void* info);
  bool RunWork();
  static void RunIdleWorkSource(void* info);
  bool RunIdleWork();
  static void RunNestingDeferredWorkSource(void* info);
  bool RunNestingDeferredWork();
  // When a nested loop has ended, lets the outer loop take over the work
  // it left.
  void MaybeScheduleNestingDeferredWork();

  static void PreWaitObserver(zy_shim::CFRunLoopObserverRef observer,
                              zy_shim::CFRunLoopActivity activity,
                              void* info);
  static void PreSourceObserver(zy_shim::CFRunLoopObserverRef observer,
                                zy_shim::CFRunLoopActivity activity,
                                void* info);
  static void EnterExitObserver(zy_shim::CFRunLoopObserverRef observer,
                                zy_shim::CFRunLoopActivity activity,
                                void* info);

  // The run loop of the thread that made the pump (retained).
  zy_shim::CFRunLoopRef run_loop_;
  std::unique_ptr<ScopedModeEnabler> enabled_modes_[kNumModes];

  zy_shim::CFRunLoopTimerRef delayed_work_timer_;
  zy_shim::CFRunLoopSourceRef work_source_;
  zy_shim::CFRunLoopSourceRef idle_work_source_;
  zy_shim::CFRunLoopSourceRef nesting_deferred_work_source_;
  zy_shim::CFRunLoopObserverRef pre_wait_observer_;
  zy_shim::CFRunLoopObserverRef pre_source_observer_;
  zy_shim::CFRunLoopObserverRef enter_exit_observer_;

  // Not owned; null outside Run().
  Delegate* delegate_ = nullptr;

  // The largest double while no delayed work is scheduled.
  zy_shim::CFAbsoluteTime delayed_work_fire_time_;

  TimerSlack timer_slack_ = TIMER_SLACK_NONE;

  // Depth of the run loop as the observers see it.
  int nesting_level_ = 0;
  // The depth at which the innermost Run() of this pump runs the loop.
  int run_nesting_level_ = 0;
  // The deepest level seen since nested work was last handed back.
  int deepest_nesting_level_ = 0;

  bool keep_running_ = true;

  // Work that arrived while no delegate was set, run once one is.
  bool delegateless_work_ = false;
  bool delegateless_idle_work_ = false;
};

// Pump type 0: runs the run loop in its default mode.
class MessagePumpCFRunLoop : public MessagePumpCFRunLoopBase {
 public:
  MessagePumpCFRunLoop();
  MessagePumpCFRunLoop(const MessagePumpCFRunLoop&) = delete;
  MessagePumpCFRunLoop& operator=(const MessagePumpCFRunLoop&) = delete;
  ~MessagePumpCFRunLoop() override;

 private:
  void DoRun(Delegate* delegate) override;
  bool DoQuit() override;
  void EnterExitRunLoop(zy_shim::CFRunLoopActivity activity) override;

  // Quit() came while someone else's nested run of the loop ran: the
  // pump's own run stops when that one exits.
  bool quit_pending_ = false;
};

// Pump type 4: runs the loop one source at a time until told to quit, as
// an NSRunLoop driven with runMode:beforeDate: does.
class MessagePumpNSRunLoop : public MessagePumpCFRunLoopBase {
 public:
  MessagePumpNSRunLoop();
  MessagePumpNSRunLoop(const MessagePumpNSRunLoop&) = delete;
  MessagePumpNSRunLoop& operator=(const MessagePumpNSRunLoop&) = delete;
  ~MessagePumpNSRunLoop() override;

 private:
  void DoRun(Delegate* delegate) override;
  bool DoQuit() override;

  // Does nothing when performed; signalling it ends the current run.
  zy_shim::CFRunLoopSourceRef quit_source_;
};

}  // namespace mav_base

#endif  // BASE_MESSAGE_LOOP_MESSAGE_PUMP_MAC_H_
