// Stand-in for the operating system's dispatch queues on Linux: serial and
// concurrent queues, the global queues, groups, delayed submission, one-time
// initialisation, timer sources and the main queue.
//
// Every queue except the main queue runs its blocks on one process-wide
// elastic pool of threads. Threads are started as blocks arrive while none
// is free, up to the number of processors; past that, the pool grows only
// while blocks wait and every thread is busy in a block: one more thread
// every few milliseconds in which no block finished and one of them sleeps
// in the kernel (every 100 ms when none sleeps), up to 64 threads; beyond
// that, blocks wait (said once per process, on standard error). So blocks
// that block on blocks queued behind them still run, while short blocks keep
// the pool near the processor count. A thread that stays idle for a few
// seconds exits. Serial queues run one block at a time in submission order;
// concurrent queues run their blocks in parallel. Delayed blocks and timers
// are kept by one timer thread, which exits in the same way when it has
// nothing left to wait for.
//
// The main queue is a serial queue whose blocks run only where the
// application drains it (DispatchMainQueueDrain and its waiting variant,
// the stand-in's own calls below).
//
// Objects are reference counted: created with one reference, kept by
// dispatch_retain, given up by dispatch_release. A queue, group or source
// stays alive while blocks submitted to or through it are pending. The main
// queue and the global queues are never destroyed; retaining or releasing
// them does nothing. Every call may be made from any thread.
#ifndef SHIMS_DISPATCH_DISPATCH_H_
#define SHIMS_DISPATCH_DISPATCH_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>

namespace zy_shim {

using dispatch_block_t = std::function<void()>;
using dispatch_function_t = void (*)(void*);

namespace internal {
struct DispatchObject;
struct Queue;
struct Group;
struct Source;
struct QueueAttr {
  bool concurrent;
};
struct SourceType {
  int kind;
};
inline constexpr QueueAttr kConcurrentQueueAttr{true};
inline constexpr SourceType kTimerSourceType{1};
}  // namespace internal

using dispatch_queue_t = internal::Queue*;
using dispatch_group_t = internal::Group*;
using dispatch_source_t = internal::Source*;
using dispatch_queue_attr_t = const internal::QueueAttr*;
using dispatch_source_type_t = const internal::SourceType*;

inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_SERIAL = nullptr;
inline constexpr dispatch_queue_attr_t DISPATCH_QUEUE_CONCURRENT =
    &internal::kConcurrentQueueAttr;
inline constexpr dispatch_source_type_t DISPATCH_SOURCE_TYPE_TIMER =
    &internal::kTimerSourceType;

// Nanoseconds on the monotonic clock (CLOCK_MONOTONIC). DISPATCH_TIME_NOW
// stands for "now" wherever a time is read.
using dispatch_time_t = uint64_t;
inline constexpr dispatch_time_t DISPATCH_TIME_NOW = 0;
inline constexpr dispatch_time_t DISPATCH_TIME_FOREVER = ~uint64_t{0};
inline constexpr uint64_t NSEC_PER_SEC = 1000000000ull;
inline constexpr uint64_t NSEC_PER_MSEC = 1000000ull;
inline constexpr uint64_t NSEC_PER_USEC = 1000ull;
inline constexpr uint64_t USEC_PER_SEC = 1000000ull;

// `when` (DISPATCH_TIME_NOW for now) plus `delta` nanoseconds, saturating;
// DISPATCH_TIME_FOREVER stays forever.
dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta);

// One overload per kind of object (the platform's object union).
void dispatch_retain(dispatch_queue_t object);
void dispatch_retain(dispatch_group_t object);
void dispatch_retain(dispatch_source_t object);
void dispatch_release(dispatch_queue_t object);
void dispatch_release(dispatch_group_t object);
void dispatch_release(dispatch_source_t object);

// Queues. The label is copied; a null label reads back as "".
dispatch_queue_t dispatch_queue_create(const char* label,
                                       dispatch_queue_attr_t attr);
// The label of `queue`; with a null queue, the label of the queue whose
// block runs on the calling thread ("" when none).
const char* dispatch_queue_get_label(dispatch_queue_t queue);

// Priorities of the global queues; flags must be 0. Each priority names
// one concurrent queue; all of them share the one pool.
inline constexpr long DISPATCH_QUEUE_PRIORITY_HIGH = 2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_DEFAULT = 0;
inline constexpr long DISPATCH_QUEUE_PRIORITY_LOW = -2;
inline constexpr long DISPATCH_QUEUE_PRIORITY_BACKGROUND = -32768;
dispatch_queue_t dispatch_get_global_queue(long identifier,
                                           unsigned long flags);

dispatch_queue_t dispatch_get_main_queue();

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block);
void dispatch_async_f(dispatch_queue_t queue,
                      void* context,
                      dispatch_function_t work);
// Submits `block` to `queue` at `when` (never earlier); blocks due at the
// same time are submitted in the order of the calls.
void dispatch_after(dispatch_time_t when,
                    dispatch_queue_t queue,
                    dispatch_block_t block);

// Groups count blocks that are not finished yet.
dispatch_group_t dispatch_group_create();
void dispatch_group_async(dispatch_group_t group,
                          dispatch_queue_t queue,
                          dispatch_block_t block);
void dispatch_group_enter(dispatch_group_t group);
void dispatch_group_leave(dispatch_group_t group);
// 0 once every block of the group is done; non-zero when `timeout` (an
// absolute time; DISPATCH_TIME_NOW only tests) passes first.
long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout);

// Runs `block` once per predicate in the process; callers that arrive while
// the first one's block runs wait until it is done. The predicate must start
// as 0 and live in static or otherwise long-lived storage.
using dispatch_once_t = long;
void dispatch_once(dispatch_once_t* predicate, dispatch_block_t block);

// Timer sources. A source is created suspended; dispatch_resume starts it.
// The handler runs on the source's queue; firings that come while an earlier
// one still waits on the queue are merged into it. A resumed source keeps
// firing until it is cancelled, even when its owner has released it.
// `handle` and `mask` must be 0.
dispatch_source_t dispatch_source_create(dispatch_source_type_t type,
                                         uintptr_t handle,
                                         unsigned long mask,
                                         dispatch_queue_t queue);
// First firing at `start` (DISPATCH_TIME_NOW: at once), then every
// `interval` nanoseconds (DISPATCH_TIME_FOREVER: once). The leeway is not
// used. Replaces an earlier setting.
void dispatch_source_set_timer(dispatch_source_t source,
                               dispatch_time_t start,
                               uint64_t interval,
                               uint64_t leeway);
void dispatch_source_set_event_handler(dispatch_source_t source,
                                       dispatch_block_t handler);
// Stops the source for good. Called on the source's (serial) queue, no
// handler runs after it returns; from elsewhere, a handler already running
// finishes.
void dispatch_source_cancel(dispatch_source_t source);
long dispatch_source_testcancel(dispatch_source_t source);
// Starts a source made by dispatch_source_create. Only sources can be
// resumed here (queues are never suspended); resuming a running source is a
// fatal error, as on the platform.
void dispatch_resume(dispatch_source_t source);

// Runs `block` on `queue` and returns when it is done. Here the block runs
// on the queue's thread, not the caller's. Called from a block of a serial
// `queue` itself it would wait for itself: a fatal error, as on the
// platform. A main-queue block waits for the next drain.
void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block);

// Queue-specific values: `context` under `key` (compared by address) on
// `queue`; a null context removes the key. `destructor` (may be null) is
// called with the context when it is replaced, removed or the queue goes.
// dispatch_get_specific reads the value of the queue whose block runs on
// the calling thread (null when none, or the key is not set there); target
// queues are not modelled, so only that queue's own values count.
void dispatch_queue_set_specific(dispatch_queue_t queue,
                                 const void* key,
                                 void* context,
                                 dispatch_function_t destructor);
void* dispatch_queue_get_specific(dispatch_queue_t queue, const void* key);
void* dispatch_get_specific(const void* key);

// ---- Calls of this stand-in alone (no platform counterpart). ----

// Runs, on the calling thread, the main-queue blocks that are queued when
// the call begins, in order; blocks they queue wait for a later drain.
// Returns how many ran. Returns 0 without running anything when called from
// a main-queue block or while another thread drains.
size_t DispatchMainQueueDrain();
// Waits until a main-queue block is queued or `timeout_ns` nanoseconds pass,
// then drains as DispatchMainQueueDrain does. For the thread a test or the
// application dedicates to serving the main queue.
size_t DispatchMainQueueDrainWait(int64_t timeout_ns);
// True while the calling thread runs a main-queue block.
bool DispatchIsMainQueueThread();

// How long an idle pool thread or the idle timer thread lingers before it
// exits (default 5 s). Tests shorten it.
void DispatchSetIdleThreadTimeout(int64_t timeout_ns);
// Threads of the pool alive now (busy or idle), for tests.
size_t DispatchPoolThreadCount();

}  // namespace zy_shim

#endif  // SHIMS_DISPATCH_DISPATCH_H_
