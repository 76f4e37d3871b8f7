// Stand-in for CoreFoundation's run loop on Linux: one loop per thread over
// epoll, an eventfd for wake-ups and a CLOCK_MONOTONIC timerfd for timers
// and run time-outs.
//
// A CFRunLoop belongs to the thread that first asked for it with
// CFRunLoopGetCurrent(); only that thread runs it. Sources, timers and
// observers are reference-counted objects (CFRetain / CFRelease); a loop
// holds a reference to each object while the object is in one of its modes.
//
// Thread-safety: CFRunLoopSourceSignal, CFRunLoopWakeUp, CFRunLoopStop,
// CFRetain and CFRelease may be called from any thread without taking the
// lock of the tables. The add/remove/contains calls, the timer setters and
// the invalidate calls may be called from any thread too (one lock guards
// the tables of every loop); callbacks always run on the loop's thread,
// outside that lock.
#ifndef SHIMS_RUNLOOP_CF_RUN_LOOP_H_
#define SHIMS_RUNLOOP_CF_RUN_LOOP_H_

#include <stdint.h>

#include "shims/corefoundation/cf_date.h"

namespace zy_shim {

using Boolean = unsigned char;
using SInt32 = int32_t;
using CFIndex = long;
using CFOptionFlags = unsigned long;
using CFHashCode = unsigned long;

// Allocators are not modelled; pass kCFAllocatorDefault.
using CFAllocatorRef = const void*;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

// A run-loop mode is named by a plain C string, compared by content.
using CFStringRef = const char*;

namespace internal {
struct RunLoop;
struct RunLoopSource;
struct RunLoopTimer;
struct RunLoopObserver;
}  // namespace internal

using CFRunLoopRef = internal::RunLoop*;
using CFRunLoopSourceRef = internal::RunLoopSource*;
using CFRunLoopTimerRef = internal::RunLoopTimer*;
using CFRunLoopObserverRef = internal::RunLoopObserver*;

// The mode a thread normally runs in.
inline constexpr CFStringRef kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
// The set of common modes. It holds only the default mode here; an object
// added "in the common modes" is an object of the default mode. A loop is
// never run in this pseudo-mode.
inline constexpr CFStringRef kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

// Results of CFRunLoopRunInMode.
inline constexpr SInt32 kCFRunLoopRunFinished = 1;  // No source or timer.
inline constexpr SInt32 kCFRunLoopRunStopped = 2;   // CFRunLoopStop.
inline constexpr SInt32 kCFRunLoopRunTimedOut = 3;  // The seconds passed.
inline constexpr SInt32 kCFRunLoopRunHandledSource = 4;

// Activities an observer may ask for (a bit mask).
using CFRunLoopActivity = CFOptionFlags;
inline constexpr CFRunLoopActivity kCFRunLoopEntry = 1UL << 0;
inline constexpr CFRunLoopActivity kCFRunLoopBeforeTimers = 1UL << 1;
inline constexpr CFRunLoopActivity kCFRunLoopBeforeSources = 1UL << 2;
inline constexpr CFRunLoopActivity kCFRunLoopBeforeWaiting = 1UL << 5;
inline constexpr CFRunLoopActivity kCFRunLoopAfterWaiting = 1UL << 6;
inline constexpr CFRunLoopActivity kCFRunLoopExit = 1UL << 7;
inline constexpr CFRunLoopActivity kCFRunLoopAllActivities = 0x0FFFFFFFUL;

// Context of a version-0 source. `info` is handed to every callback; when
// `retain` is set it is called on `info` at creation and `release` when the
// source is freed. `schedule` / `cancel` are told when the source enters or
// leaves a mode of a loop; `perform` runs when the loop finds the source
// signalled. `copyDescription`, `equal` and `hash` are accepted and unused.
struct CFRunLoopSourceContext {
  CFIndex version;  // Only 0 is supported.
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
  Boolean (*equal)(const void* info1, const void* info2);
  CFHashCode (*hash)(const void* info);
  void (*schedule)(void* info, CFRunLoopRef rl, CFStringRef mode);
  void (*cancel)(void* info, CFRunLoopRef rl, CFStringRef mode);
  void (*perform)(void* info);
};

struct CFRunLoopTimerContext {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
};

struct CFRunLoopObserverContext {
  CFIndex version;
  void* info;
  const void* (*retain)(const void* info);
  void (*release)(const void* info);
  CFStringRef (*copyDescription)(const void* info);
};

using CFRunLoopTimerCallBack = void (*)(CFRunLoopTimerRef timer, void* info);
using CFRunLoopObserverCallBack = void (*)(CFRunLoopObserverRef observer,
                                           CFRunLoopActivity activity,
                                           void* info);

// Reference counting. Create calls return one reference; CFRunLoopGetCurrent
// returns a reference owned by the thread (retain it to keep it).
CFRunLoopRef CFRetain(CFRunLoopRef rl);
CFRunLoopSourceRef CFRetain(CFRunLoopSourceRef source);
CFRunLoopTimerRef CFRetain(CFRunLoopTimerRef timer);
CFRunLoopObserverRef CFRetain(CFRunLoopObserverRef observer);
void CFRelease(CFRunLoopRef rl);
void CFRelease(CFRunLoopSourceRef source);
void CFRelease(CFRunLoopTimerRef timer);
void CFRelease(CFRunLoopObserverRef observer);

// The calling thread's loop, made on first use and released when the
// thread ends.
CFRunLoopRef CFRunLoopGetCurrent();

// Runs the current thread's loop in `mode` until it is stopped, `seconds`
// have passed (0 or less: one pass without waiting; 1e10 or more: no limit)
// or, when `returnAfterSourceHandled`, one source has been performed.
// Returns kCFRunLoopRunFinished at once when the mode holds no source and no
// timer. Re-entrant: a callback may run the loop again, in any mode.
SInt32 CFRunLoopRunInMode(CFStringRef mode,
                          CFTimeInterval seconds,
                          Boolean returnAfterSourceHandled);

// Makes the innermost run of `rl` return kCFRunLoopRunStopped. When no run
// is active, the next run to start returns it at once.
void CFRunLoopStop(CFRunLoopRef rl);

// Makes a waiting run of `rl` look at its sources and timers again.
void CFRunLoopWakeUp(CFRunLoopRef rl);

// Membership. An object belongs to at most one loop at a time (adding it to
// a second loop is ignored); within that loop it may be in several modes.
// Adding an invalidated object is ignored.
void CFRunLoopAddSource(CFRunLoopRef rl,
                        CFRunLoopSourceRef source,
                        CFStringRef mode);
void CFRunLoopRemoveSource(CFRunLoopRef rl,
                           CFRunLoopSourceRef source,
                           CFStringRef mode);
Boolean CFRunLoopContainsSource(CFRunLoopRef rl,
                                CFRunLoopSourceRef source,
                                CFStringRef mode);
void CFRunLoopAddTimer(CFRunLoopRef rl,
                       CFRunLoopTimerRef timer,
                       CFStringRef mode);
void CFRunLoopRemoveTimer(CFRunLoopRef rl,
                          CFRunLoopTimerRef timer,
                          CFStringRef mode);
Boolean CFRunLoopContainsTimer(CFRunLoopRef rl,
                               CFRunLoopTimerRef timer,
                               CFStringRef mode);
void CFRunLoopAddObserver(CFRunLoopRef rl,
                          CFRunLoopObserverRef observer,
                          CFStringRef mode);
void CFRunLoopRemoveObserver(CFRunLoopRef rl,
                             CFRunLoopObserverRef observer,
                             CFStringRef mode);
Boolean CFRunLoopContainsObserver(CFRunLoopRef rl,
                                  CFRunLoopObserverRef observer,
                                  CFStringRef mode);

// Sources: performed, lowest `order` first, by a run that finds them
// signalled. Returns null for a missing context or a version other than 0.
CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator,
                                         CFIndex order,
                                         CFRunLoopSourceContext* context);
// Marks the source for performing; does not wake the loop (CFRunLoopWakeUp
// does). A source signalled again before it ran is performed once.
void CFRunLoopSourceSignal(CFRunLoopSourceRef source);
// Removes the source from its loop for good.
void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source);

// Timers. Fire dates are CFAbsoluteTime (wall-clock seconds); each date is
// turned into a monotonic deadline when it is set, so later changes of the
// wall clock don't move it. An `interval` above 0 repeats the timer (the
// next date is the first multiple of the interval after now); otherwise the
// timer is invalidated after it fires. A date that is infinite or very far
// ahead never fires. `flags` is unused. The tolerance is kept and reported,
// but the timer always fires on its date (microsecond precision).
CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator,
                                       CFAbsoluteTime fireDate,
                                       CFTimeInterval interval,
                                       CFOptionFlags flags,
                                       CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context);
void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer,
                                   CFAbsoluteTime fireDate);
CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer);
void CFRunLoopTimerSetTolerance(CFRunLoopTimerRef timer,
                                CFTimeInterval tolerance);
CFTimeInterval CFRunLoopTimerGetTolerance(CFRunLoopTimerRef timer);
void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer);

// Observers: called, lowest `order` first, for the activities in their
// mask. A non-repeating observer is invalidated after its first call.
CFRunLoopObserverRef CFRunLoopObserverCreate(CFAllocatorRef allocator,
                                             CFOptionFlags activities,
                                             Boolean repeats,
                                             CFIndex order,
                                             CFRunLoopObserverCallBack callout,
                                             CFRunLoopObserverContext* context);
void CFRunLoopObserverInvalidate(CFRunLoopObserverRef observer);

}  // namespace zy_shim

#endif  // SHIMS_RUNLOOP_CF_RUN_LOOP_H_
