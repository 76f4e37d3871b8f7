/*
 * Drives a delegate's work from callbacks of a CFRunLoop. ScheduleWork() and the delayed-work
 * timer both signal the work source, whose callback ends in RunWork(); that calls the delegate,
 * then either signals the source again or sets the timer for the next due time. Entry and exit
 * observers count how deep the loop is nested, which decides when leftover work is handed back and
 * when MessagePumpCFRunLoop may stop the loop. The two subclasses differ in how a run ends: one
 * through CFRunLoopStop(), the other by a signalled source and a flag read between runs.
 */
#include "base/message_loop/message_pump_mac.h"

#include <float.h>

#include "base/logging.h"
#include "base/mac/call_with_eh_frame.h"

namespace mav_base {

using zy_shim::CFRunLoopActivity;
using zy_shim::CFRunLoopObserverRef;
using zy_shim::CFRunLoopTimerRef;
using zy_shim::CFStringRef;
using zy_shim::kCFAllocatorDefault;

namespace {

// The run-loop modes a pump may be added to, by bit of the mode mask.
const CFStringRef kModeTable[] = {
    zy_shim::kCFRunLoopCommonModes,
    "kMessageLoopExclusiveRunLoopMode",
    "com.apple.hitoolbox.windows.windowfadingmode",
    "NSUnhighlightMenuRunLoopMode",
};

// Never: both the far fire date and the interval that keeps the timer
// valid between fire dates.
constexpr double kNever = DBL_MAX;

// The zeroed context leaves the retain and release callbacks null, so a source holds `info` as a
// bare pointer. The pump must therefore take its sources out of the loop before it dies.
zy_shim::CFRunLoopSourceContext MakeSourceContext(void* info,
                                                  void (*perform)(void*)) {
  zy_shim::CFRunLoopSourceContext context = {};
  context.version = 0;
  context.info = info;
  context.perform = perform;
  return context;
}

}  // namespace

// Reads the owner's run loop, timer, sources and observers both when made and when destroyed, so
// it has to be created after them and destroyed before they are released.
class MessagePumpCFRunLoopBase::ScopedModeEnabler {
 public:
  ScopedModeEnabler(MessagePumpCFRunLoopBase* owner, int mode_index)
      : owner_(owner), mode_(kModeTable[mode_index]) {
    zy_shim::CFRunLoopRef loop = owner_->run_loop_;
    zy_shim::CFRunLoopAddTimer(loop, owner_->delayed_work_timer_, mode_);
    zy_shim::CFRunLoopAddSource(loop, owner_->work_source_, mode_);
    zy_shim::CFRunLoopAddSource(loop, owner_->idle_work_source_, mode_);
    zy_shim::CFRunLoopAddSource(loop, owner_->nesting_deferred_work_source_,
                                mode_);
    zy_shim::CFRunLoopAddObserver(loop, owner_->pre_wait_observer_, mode_);
    zy_shim::CFRunLoopAddObserver(loop, owner_->pre_source_observer_, mode_);
    zy_shim::CFRunLoopAddObserver(loop, owner_->enter_exit_observer_, mode_);
  }
  ScopedModeEnabler(const ScopedModeEnabler&) = delete;
  ScopedModeEnabler& operator=(const ScopedModeEnabler&) = delete;

  ~ScopedModeEnabler() {
    zy_shim::CFRunLoopRef loop = owner_->run_loop_;
    zy_shim::CFRunLoopRemoveObserver(loop, owner_->enter_exit_observer_, mode_);
    zy_shim::CFRunLoopRemoveObserver(loop, owner_->pre_source_observer_, mode_);
    zy_shim::CFRunLoopRemoveObserver(loop, owner_->pre_wait_observer_, mode_);
    zy_shim::CFRunLoopRemoveSource(loop, owner_->nesting_deferred_work_source_,
                                   mode_);
    zy_shim::CFRunLoopRemoveSource(loop, owner_->idle_work_source_, mode_);
    zy_shim::CFRunLoopRemoveSource(loop, owner_->work_source_, mode_);
    zy_shim::CFRunLoopRemoveTimer(loop, owner_->delayed_work_timer_, mode_);
  }

 private:
  MessagePumpCFRunLoopBase* const owner_;
  const CFStringRef mode_;
};

MessagePumpCFRunLoopBase::MessagePumpCFRunLoopBase(int initial_mode_mask)
    : delayed_work_fire_time_(kNever) {
  run_loop_ = zy_shim::CFRetain(zy_shim::CFRunLoopGetCurrent());

  zy_shim::CFRunLoopTimerContext timer_context = {};
  timer_context.info = this;
  // The huge interval makes this a repeating timer. A one-shot timer would be invalidated by its
  // first firing, and ScheduleDelayedWork() could not set a new date on it.
  delayed_work_timer_ = zy_shim::CFRunLoopTimerCreate(
      kCFAllocatorDefault, kNever, kNever, /*flags=*/0, /*order=*/0,
      RunDelayedWorkTimer, &timer_context);

  zy_shim::CFRunLoopSourceContext source_context =
      MakeSourceContext(this, RunWorkSource);
  // Sources with a lower order are performed first: nesting-deferred work (0), then work (1), then
  // idle work (2).
  work_source_ = zy_shim::CFRunLoopSourceCreate(kCFAllocatorDefault,
                                                /*order=*/1, &source_context);
  source_context = MakeSourceContext(this, RunIdleWorkSource);
  idle_work_source_ = zy_shim::CFRunLoopSourceCreate(
      kCFAllocatorDefault, /*order=*/2, &source_context);
  source_context = MakeSourceContext(this, RunNestingDeferredWorkSource);
  nesting_deferred_work_source_ = zy_shim::CFRunLoopSourceCreate(
      kCFAllocatorDefault, /*order=*/0, &source_context);

  zy_shim::CFRunLoopObserverContext observer_context = {};
  observer_context.info = this;
  pre_wait_observer_ = zy_shim::CFRunLoopObserverCreate(
      kCFAllocatorDefault, zy_shim::kCFRunLoopBeforeWaiting,
      /*repeats=*/true, /*order=*/0, PreWaitObserver, &observer_context);
  pre_source_observer_ = zy_shim::CFRunLoopObserverCreate(
      kCFAllocatorDefault, zy_shim::kCFRunLoopBeforeSources,
      /*repeats=*/true, /*order=*/0, PreSourceObserver, &observer_context);
  enter_exit_observer_ = zy_shim::CFRunLoopObserverCreate(
      kCFAllocatorDefault, zy_shim::kCFRunLoopEntry | zy_shim::kCFRunLoopExit,
      /*repeats=*/true, /*order=*/0, EnterExitObserver, &observer_context);

  // Comes last because the enablers add the objects created above to the loop.
  SetModeMask(initial_mode_mask);
}

MessagePumpCFRunLoopBase::~MessagePumpCFRunLoopBase() {
  // Takes everything out of the loop while the references are still held; afterwards no callback
  // can arrive with a pointer to the dead pump.
  SetModeMask(0);

  zy_shim::CFRelease(enter_exit_observer_);
  zy_shim::CFRelease(pre_source_observer_);
  zy_shim::CFRelease(pre_wait_observer_);
  zy_shim::CFRelease(nesting_deferred_work_source_);
  zy_shim::CFRelease(idle_work_source_);
  zy_shim::CFRelease(work_source_);
  zy_shim::CFRelease(delayed_work_timer_);
  zy_shim::CFRelease(run_loop_);
}

// Compares each mode's bit with whether an enabler exists and acts on the differences alone. With
// mask 0x1 only index 0, the common modes, ends up enabled; mask 0 removes the pump from every
// mode.
void MessagePumpCFRunLoopBase::SetModeMask(int mode_mask) {
  for (int i = 0; i < kNumModes; ++i) {
    const bool enable = (mode_mask & (1 << i)) != 0;
    if (enable == static_cast<bool>(enabled_modes_[i]))
      continue;
    if (enable)
      enabled_modes_[i] = std::make_unique<ScopedModeEnabler>(this, i);
    else
      enabled_modes_[i].reset();
  }
}

// May be called again from inside a task. The flag, run level and delegate of the outer call are
// kept on the stack and put back at the end, so a Quit() that ends the inner run leaves the outer
// one going.
void MessagePumpCFRunLoopBase::Run(Delegate* delegate) {
  const bool saved_keep_running = keep_running_;
  keep_running_ = true;
  const int saved_run_nesting_level = run_nesting_level_;
  // The entry observer raises nesting_level_ by one once the loop starts, so this is the level
  // DoRun() will run at: 1 for an outermost run, 2 for one started from a task of that run.
  run_nesting_level_ = nesting_level_ + 1;

  Delegate* const saved_delegate = delegate_;
  SetDelegate(delegate);

  // Work queued before Run() is seen at once.
  ScheduleWork();
  DoRun(delegate);

  SetDelegate(saved_delegate);
  run_nesting_level_ = saved_run_nesting_level;
  keep_running_ = saved_keep_running;
}

void MessagePumpCFRunLoopBase::Quit() {
  // When DoQuit() has to postpone the stop, the flag stays true so that the delegate keeps being
  // served; EnterExitRunLoop() clears it later.
  if (DoQuit())
    keep_running_ = false;
}

void MessagePumpCFRunLoopBase::SetDelegate(Delegate* delegate) {
  delegate_ = delegate;
  if (!delegate)
    return;
  // A source's signal is used up when it is performed, even if there was no delegate to call. The
  // flags remember such a call, and the source is signalled again here.
  if (delegateless_work_) {
    zy_shim::CFRunLoopSourceSignal(work_source_);
    delegateless_work_ = false;
  }
  if (delegateless_idle_work_) {
    zy_shim::CFRunLoopSourceSignal(idle_work_source_);
    delegateless_idle_work_ = false;
  }
}

void MessagePumpCFRunLoopBase::ScheduleWork() {
  // Signalling alone does not wake a sleeping loop, hence the second call. The signal goes first
  // so that the woken loop finds the source ready.
  zy_shim::CFRunLoopSourceSignal(work_source_);
  zy_shim::CFRunLoopWakeUp(run_loop_);
}

void MessagePumpCFRunLoopBase::ScheduleDelayedWork(
    const TimeTicks& delayed_work_time) {
  const TimeDelta delta = delayed_work_time - TimeTicks::Now();
  // A time at or near the maximum never fires.
  delayed_work_fire_time_ =
      delta.is_max() ? kNever
                     : zy_shim::CFAbsoluteTimeGetCurrent() + delta.InSecondsF();
  // With maximum slack the timer may fire late by up to half the delay: a task due in 10 s gets a
  // tolerance of 5 s. Otherwise the tolerance is reset to 0, clearing one left by an earlier call.
  zy_shim::CFRunLoopTimerSetTolerance(
      delayed_work_timer_,
      timer_slack_ == TIMER_SLACK_MAXIMUM && !delta.is_max()
          ? delta.InSecondsF() * 0.5
          : 0);
  // There is a single timer, so each call replaces the date set before it.
  zy_shim::CFRunLoopTimerSetNextFireDate(delayed_work_timer_,
                                         delayed_work_fire_time_);
}

void MessagePumpCFRunLoopBase::SetTimerSlack(TimerSlack timer_slack) {
  // Takes effect at the next ScheduleDelayedWork(); a timer already set keeps its tolerance.
  timer_slack_ = timer_slack;
}

zy_shim::CFTimeInterval
MessagePumpCFRunLoopBase::delayed_work_tolerance_for_testing() const {
  return zy_shim::CFRunLoopTimerGetTolerance(delayed_work_timer_);
}

void MessagePumpCFRunLoopBase::EnterExitRunLoop(CFRunLoopActivity activity) {}

// static
void MessagePumpCFRunLoopBase::RunDelayedWorkTimer(CFRunLoopTimerRef timer,
                                                   void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  self->delayed_work_fire_time_ = kNever;
  // Leaves the delegate call to RunWork(), which runs due delayed work along with the rest.
  zy_shim::CFRunLoopSourceSignal(self->work_source_);
}

// static
void MessagePumpCFRunLoopBase::RunWorkSource(void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] { self->RunWork(); });
}

// Makes one round of delegate calls. True means that more work is expected at once and the work
// source has been signalled again; false means there was no delegate, the pump is quitting, or the
// next work, if any, waits for the timer.
bool MessagePumpCFRunLoopBase::RunWork() {
  if (!delegate_) {
    delegateless_work_ = true;
    return false;
  }
  if (!keep_running_)
    return false;

  // The task may call Quit(), which is why keep_running_ is tested again before the delegate is
  // asked for delayed work.
  const bool did_work = delegate_->DoWork();
  TimeTicks next_time;
  // Only what it says of the next time is used here.
  if (keep_running_)
    delegate_->DoDelayedWork(&next_time);

  // If DoWork() did nothing and the next time is 5 ms ahead, the timer is set below; if that time
  // has already come, the source is signalled instead.
  if (did_work || (!next_time.is_null() && next_time <= TimeTicks::Now())) {
    // Come back for more before sleeping.
    zy_shim::CFRunLoopSourceSignal(work_source_);
    return true;
  }
  if (!next_time.is_null())
    ScheduleDelayedWork(next_time);
  return false;
}

// static
void MessagePumpCFRunLoopBase::RunIdleWorkSource(void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] { self->RunIdleWork(); });
}

bool MessagePumpCFRunLoopBase::RunIdleWork() {
  if (!delegate_) {
    delegateless_idle_work_ = true;
    return false;
  }
  if (!keep_running_)
    return false;
  const bool did_work = delegate_->DoIdleWork();
  // Idle work is done one call at a time, repeated through the source until the delegate reports
  // none, so other sources get their turn in between.
  if (did_work)
    zy_shim::CFRunLoopSourceSignal(idle_work_source_);
  return did_work;
}

// static
void MessagePumpCFRunLoopBase::RunNestingDeferredWorkSource(void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] { self->RunNestingDeferredWork(); });
}

bool MessagePumpCFRunLoopBase::RunNestingDeferredWork() {
  if (!delegate_)
    return false;
  // Idle work waits while ordinary work remains: it is then only signalled, and its source's
  // higher order places it after the work source. With no immediate work left it runs right here.
  if (RunWork()) {
    zy_shim::CFRunLoopSourceSignal(idle_work_source_);
    return true;
  }
  return RunIdleWork();
}

// A current level below the deepest one seen means that a nested loop has ended. With the outer
// loop at 1 and a nested one at 2, the first check back at level 1 finds 1 < 2, lowers the mark to
// 1 and signals; the next finds 1 < 1 and does nothing, so each return is handled once.
void MessagePumpCFRunLoopBase::MaybeScheduleNestingDeferredWork() {
  if (nesting_level_ < deepest_nesting_level_) {
    deepest_nesting_level_ = nesting_level_;
    zy_shim::CFRunLoopSourceSignal(nesting_deferred_work_source_);
  }
}

// static
void MessagePumpCFRunLoopBase::PreWaitObserver(CFRunLoopObserverRef observer,
                                               CFRunLoopActivity activity,
                                               void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self] {
    self->RunIdleWork();
    self->MaybeScheduleNestingDeferredWork();
  });
}

// static
void MessagePumpCFRunLoopBase::PreSourceObserver(CFRunLoopObserverRef observer,
                                                 CFRunLoopActivity activity,
                                                 void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  // Checks before sources are handled as well as before sleeping, since a busy outer loop may not
  // sleep for a long time.
  mac::CallWithEHFrame([self] { self->MaybeScheduleNestingDeferredWork(); });
}

// static
void MessagePumpCFRunLoopBase::EnterExitObserver(CFRunLoopObserverRef observer,
                                                 CFRunLoopActivity activity,
                                                 void* info) {
  MessagePumpCFRunLoopBase* self = static_cast<MessagePumpCFRunLoopBase*>(info);
  mac::CallWithEHFrame([self, activity] {
    switch (activity) {
      case zy_shim::kCFRunLoopEntry:
        ++self->nesting_level_;
        if (self->nesting_level_ > self->deepest_nesting_level_)
          self->deepest_nesting_level_ = self->nesting_level_;
        break;
      case zy_shim::kCFRunLoopExit:
        // The level is still that of the loop that exits: work it left is
        // handed to the loop it returns to.
        self->MaybeScheduleNestingDeferredWork();
        // Lowered before the EnterExitRunLoop() call below, so on exit the hook sees the level of
        // the loop being returned to. MessagePumpCFRunLoop's pending quit relies on this.
        --self->nesting_level_;
        break;
      default:
        break;
    }
    self->EnterExitRunLoop(activity);
  });
}

MessagePumpCFRunLoop::MessagePumpCFRunLoop()
    : MessagePumpCFRunLoopBase(kCommonModeMask) {}

MessagePumpCFRunLoop::~MessagePumpCFRunLoop() = default;

void MessagePumpCFRunLoop::DoRun(Delegate* delegate) {
  // A run returns after each stop or when the mode empties; others keep
  // the loop going.
  zy_shim::SInt32 result;
  do {
    result = zy_shim::CFRunLoopRunInMode(zy_shim::kCFRunLoopDefaultMode, kNever,
                                         false);
  } while (result != zy_shim::kCFRunLoopRunFinished &&
           result != zy_shim::kCFRunLoopRunStopped);
}

bool MessagePumpCFRunLoop::DoQuit() {
  // Equal levels mean that the innermost run is the one DoRun() started, which is the one
  // CFRunLoopStop() acts on.
  if (nesting_level() == run_nesting_level()) {
    zy_shim::CFRunLoopStop(run_loop());
    return true;
  }
  // Someone else's nested run of the loop is innermost: stopping now would
  // stop that one.
  quit_pending_ = true;
  return false;
}

// Carries out a postponed quit. If the pump runs at level 1 and Quit() came at level 2, the exit
// of the nested loop brings the level to 1, the test matches and the pump's own run is stopped.
void MessagePumpCFRunLoop::EnterExitRunLoop(CFRunLoopActivity activity) {
  if (activity == zy_shim::kCFRunLoopExit &&
      nesting_level() == run_nesting_level() && quit_pending_) {
    zy_shim::CFRunLoopStop(run_loop());
    quit_pending_ = false;
    // Quit() left the flag set when DoQuit() returned false; clearing it now keeps RunWork() and
    // RunIdleWork() from calling the delegate again.
    set_keep_running(false);
  }
}

namespace {

void NoOp(void* info) {}

}  // namespace

MessagePumpNSRunLoop::MessagePumpNSRunLoop()
    : MessagePumpCFRunLoopBase(kCommonModeMask) {
  zy_shim::CFRunLoopSourceContext source_context =
      MakeSourceContext(this, NoOp);
  quit_source_ = zy_shim::CFRunLoopSourceCreate(kCFAllocatorDefault,
                                                /*order=*/0, &source_context);
  // The common modes include the default mode that DoRun() uses, so the signal is seen there.
  zy_shim::CFRunLoopAddSource(run_loop(), quit_source_,
                              zy_shim::kCFRunLoopCommonModes);
}

MessagePumpNSRunLoop::~MessagePumpNSRunLoop() {
  // Runs ahead of the base destructor, which releases the run loop used here.
  zy_shim::CFRunLoopRemoveSource(run_loop(), quit_source_,
                                 zy_shim::kCFRunLoopCommonModes);
  zy_shim::CFRelease(quit_source_);
}

void MessagePumpNSRunLoop::DoRun(Delegate* delegate) {
  // runMode:NSDefaultRunLoopMode beforeDate:[NSDate distantFuture]: one
  // handled source per run.
  while (keep_running()) {
    // The last argument makes the call return after one source is handled, so keep_running() is
    // read again each time.
    zy_shim::CFRunLoopRunInMode(zy_shim::kCFRunLoopDefaultMode, kNever, true);
  }
}

bool MessagePumpNSRunLoop::DoQuit() {
  // Handling this source makes a waiting run return. The result is true at any nesting level, so
  // Quit() clears the flag at once and DoRun() sees it when control is back in its loop.
  zy_shim::CFRunLoopSourceSignal(quit_source_);
  zy_shim::CFRunLoopWakeUp(run_loop());
  return true;
}

}  // namespace mav_base
