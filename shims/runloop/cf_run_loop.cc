#include "shims/runloop/cf_run_loop.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zy_shim {
namespace internal {

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();
constexpr int64_t kNanosecondsPerSecond = 1000000000;
// Spans at least this long (about 317 years) count as "forever".
constexpr double kForeverSeconds = 1e10;
constexpr uint64_t kWakeTag = 1;
constexpr uint64_t kTimerTag = 2;

int64_t MonotonicNowNs() {
  struct timespec ts = {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * kNanosecondsPerSecond + ts.tv_nsec;
}

// The monotonic deadline `seconds` after `now`; kNever for "forever".
int64_t DeadlineAfter(int64_t now, double seconds) {
  if (!(seconds > 0))  // Also NaN.
    return now;
  if (seconds >= kForeverSeconds)
    return kNever;
  return now + static_cast<int64_t>(seconds * kNanosecondsPerSecond);
}

// Reads both clocks once, so the wall clock only matters at this moment.
int64_t FireDateToMonotonic(CFAbsoluteTime date) {
  if (std::isnan(date))
    return kNever;
  const int64_t now = MonotonicNowNs();
  const double delta = date - CFAbsoluteTimeGetCurrent();
  if (delta >= kForeverSeconds)
    return kNever;
  if (delta <= -kForeverSeconds)
    return 1;
  // 0 would disarm the timerfd; anything in the past fires at once.
  return std::max<int64_t>(
      1, now + static_cast<int64_t>(delta * kNanosecondsPerSecond));
}

[[noreturn]] void Fatal(const char* what) {
  fprintf(stderr, "cf_run_loop: %s failed: %s\n", what, strerror(errno));
  abort();
}

// One lock for the mode tables of every loop and the membership fields of
// every source, timer and observer. Never held while user code runs.
// Leaked so that thread-exit releases after static destruction still work.
std::mutex& TablesLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

// The objects one step of a loop calls: a few, so kept on the stack; more
// spill to the heap.
template <typename T>
class CallList {
 public:
  void push_back(T* item) {
    if (size_ < kInline) {
      inline_[size_++] = item;
      return;
    }
    if (spilled_.empty())
      spilled_.assign(inline_, inline_ + kInline);
    spilled_.push_back(item);
    ++size_;
  }
  T** begin() { return size_ <= kInline ? inline_ : spilled_.data(); }
  T** end() { return begin() + size_; }

 private:
  static constexpr size_t kInline = 8;
  T* inline_[kInline];
  size_t size_ = 0;
  std::vector<T*> spilled_;
};

}  // namespace

// The reference-counted part of every run-loop object.
struct Object {
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object() = default;

  std::atomic<long> refs{1};
};

void Retain(Object* object) {
  object->refs.fetch_add(1, std::memory_order_relaxed);
}

void Release(Object* object) {
  if (object->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    delete object;
}

// What sources, timers and observers share: their order and where they are.
struct Member : Object {
  CFIndex order = 0;
  // Guarded by TablesLock().
  RunLoop* loop = nullptr;
  int mode_count = 0;
  bool valid = true;
};

struct RunLoopSource : Member {
  ~RunLoopSource() override {
    if (context.release)
      context.release(context.info);
  }

  CFRunLoopSourceContext context = {};
  std::atomic<bool> signalled{false};
};

struct RunLoopTimer : Member {
  ~RunLoopTimer() override {
    if (context.release)
      context.release(context.info);
  }

  CFRunLoopTimerCallBack callout = nullptr;
  CFRunLoopTimerContext context = {};
  CFTimeInterval interval = 0;
  // Guarded by TablesLock().
  CFAbsoluteTime fire_date = 0;
  int64_t fire_ns = kNever;
  CFTimeInterval tolerance = 0;
};

struct RunLoopObserver : Member {
  ~RunLoopObserver() override {
    if (context.release)
      context.release(context.info);
  }

  CFOptionFlags activities = 0;
  bool repeats = false;
  CFRunLoopObserverCallBack callout = nullptr;
  CFRunLoopObserverContext context = {};
};

// The objects of one mode, each list sorted by order (ties: first added
// first). Guarded by TablesLock().
struct Mode {
  std::string name;
  std::vector<RunLoopSource*> sources;
  std::vector<RunLoopTimer*> timers;
  std::vector<RunLoopObserver*> observers;
  CFOptionFlags observer_mask = 0;
};

std::vector<RunLoopSource*>& ListOf(Mode& mode, RunLoopSource*) {
  return mode.sources;
}
std::vector<RunLoopTimer*>& ListOf(Mode& mode, RunLoopTimer*) {
  return mode.timers;
}
std::vector<RunLoopObserver*>& ListOf(Mode& mode, RunLoopObserver*) {
  return mode.observers;
}

template <typename T>
bool Contains(const std::vector<T*>& list, const T* item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// One thread's loop: made by CFRunLoopGetCurrent() on that thread, held by
// the thread (released at its end) and by whoever retains it. Only its
// thread runs it; WakeUp() and `stopped` are for any thread; `modes` is
// guarded by TablesLock().
struct RunLoop : Object {
  RunLoop();
  ~RunLoop() override;

  // Null when the mode was never used. Needs TablesLock().
  Mode* FindMode(const char* name);
  // Makes the mode on first use. Needs TablesLock().
  Mode* GetMode(const char* name);

  bool OnLoopThread() const { return owner == std::this_thread::get_id(); }
  void WakeUp();

  SInt32 Run(const char* mode_name, double seconds, bool return_after_source);

  // Steps of Run(), on the loop's thread, without TablesLock().
  void Notify(Mode* mode, CFRunLoopActivity activity);
  bool PerformSources(Mode* mode, bool return_after_source);
  void Wait(Mode* mode, bool block, int64_t deadline);
  void FireTimers(Mode* mode);
  bool IsEmpty(Mode* mode);
  void Arm(int64_t wake_at);

  const std::thread::id owner = std::this_thread::get_id();
  int epoll_fd = -1;
  int wake_fd = -1;
  int timer_fd = -1;
  // The absolute time the timerfd is armed for, 0 when disarmed. Loop
  // thread only.
  int64_t armed_ns = 0;
  // The timerfd went off, or the wake-up eventfd was found readable, and
  // was not read: a woken loop goes to its work first and clears them
  // before it next sleeps (setting the timerfd clears it too). Loop thread
  // only.
  bool timer_fired = false;
  bool wake_pending = false;
  std::atomic<bool> stopped{false};
  // Guarded by TablesLock(). Modes live as long as the loop.
  std::vector<std::unique_ptr<Mode>> modes;
};

namespace {

const char* ResolveMode(CFStringRef mode) {
  return strcmp(mode, kCFRunLoopCommonModes) == 0 ? kCFRunLoopDefaultMode
                                                  : mode;
}

void OnAdded(Member*, RunLoop*, const char*) {}
void OnAdded(RunLoopSource* source, RunLoop* rl, const char* mode) {
  if (source->context.schedule)
    source->context.schedule(source->context.info, rl, mode);
}
void OnRemoved(Member*, RunLoop*, const char*) {}
void OnRemoved(RunLoopSource* source, RunLoop* rl, const char* mode) {
  if (source->context.cancel)
    source->context.cancel(source->context.info, rl, mode);
}

void RecomputeObserverMask(Mode* mode) {
  mode->observer_mask = 0;
  for (const RunLoopObserver* observer : mode->observers)
    mode->observer_mask |= observer->activities;
}
void AfterListChange(Mode*, Member*) {}
void AfterListChange(Mode* mode, RunLoopObserver*) {
  RecomputeObserverMask(mode);
}

template <typename T>
void AddToLoop(RunLoop* rl, T* item, CFStringRef mode_name) {
  if (!rl || !item || !mode_name)
    return;
  const char* stored_name = nullptr;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    if (!item->valid || (item->loop && item->loop != rl))
      return;
    Mode* mode = rl->GetMode(ResolveMode(mode_name));
    std::vector<T*>& list = ListOf(*mode, item);
    if (Contains(list, item))
      return;
    auto at = std::upper_bound(
        list.begin(), list.end(), item->order,
        [](CFIndex order, const T* other) { return order < other->order; });
    list.insert(at, item);
    AfterListChange(mode, item);
    item->loop = rl;
    ++item->mode_count;
    Retain(item);
    stored_name = mode->name.c_str();
  }
  OnAdded(item, rl, stored_name);
  // A waiting loop must see new timers and already signalled sources.
  if (!rl->OnLoopThread())
    rl->WakeUp();
}

template <typename T>
void RemoveFromLoop(RunLoop* rl, T* item, CFStringRef mode_name) {
  if (!rl || !item || !mode_name)
    return;
  const char* stored_name = nullptr;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    Mode* mode = rl->FindMode(ResolveMode(mode_name));
    if (!mode)
      return;
    std::vector<T*>& list = ListOf(*mode, item);
    auto it = std::find(list.begin(), list.end(), item);
    if (it == list.end())
      return;
    list.erase(it);
    AfterListChange(mode, item);
    if (--item->mode_count == 0)
      item->loop = nullptr;
    stored_name = mode->name.c_str();
  }
  OnRemoved(item, rl, stored_name);
  Release(item);
}

template <typename T>
Boolean LoopContains(RunLoop* rl, T* item, CFStringRef mode_name) {
  if (!rl || !item || !mode_name)
    return false;
  std::lock_guard<std::mutex> hold(TablesLock());
  Mode* mode = rl->FindMode(ResolveMode(mode_name));
  return mode && Contains(ListOf(*mode, item), item);
}

template <typename T>
void Invalidate(T* item) {
  if (!item)
    return;
  RunLoop* rl = nullptr;
  std::vector<const char*> left;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    if (!item->valid)
      return;
    item->valid = false;
    rl = item->loop;
    if (!rl)
      return;
    for (auto& mode : rl->modes) {
      std::vector<T*>& list = ListOf(*mode, item);
      auto it = std::find(list.begin(), list.end(), item);
      if (it == list.end())
        continue;
      list.erase(it);
      AfterListChange(mode.get(), item);
      left.push_back(mode->name.c_str());
    }
    item->loop = nullptr;
    item->mode_count = 0;
    // The mode names belong to the loop; keep it while we use them.
    Retain(rl);
  }
  for (const char* name : left) {
    OnRemoved(item, rl, name);
    Release(item);
  }
  Release(rl);
}

// Whether `item` is still in `mode` of `rl`. Needs TablesLock().
template <typename T>
bool StillIn(RunLoop* rl, Mode* mode, T* item) {
  return item->valid && item->loop == rl && Contains(ListOf(*mode, item), item);
}

void AdvanceRepeatingTimer(RunLoopTimer* timer, int64_t now) {
  const double interval_ns = timer->interval * kNanosecondsPerSecond;
  if (timer->interval >= kForeverSeconds || timer->fire_ns == kNever) {
    timer->fire_date += timer->interval;
    timer->fire_ns = kNever;
    return;
  }
  const int64_t step = std::max<int64_t>(1, static_cast<int64_t>(interval_ns));
  const int64_t periods = (now - timer->fire_ns) / step + 1;
  timer->fire_ns += periods * step;
  timer->fire_date += static_cast<double>(periods) * timer->interval;
}

struct CurrentLoop {
  ~CurrentLoop() {
    if (loop)
      Release(loop);
  }
  RunLoop* loop = nullptr;
};

thread_local CurrentLoop t_current;

}  // namespace

RunLoop::RunLoop() {
  epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd < 0)
    Fatal("epoll_create1");
  wake_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake_fd < 0)
    Fatal("eventfd");
  timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (timer_fd < 0)
    Fatal("timerfd_create");
  struct epoll_event event = {};
  event.events = EPOLLIN;
  event.data.u64 = kWakeTag;
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, wake_fd, &event) != 0)
    Fatal("epoll_ctl");
  event.data.u64 = kTimerTag;
  if (epoll_ctl(epoll_fd, EPOLL_CTL_ADD, timer_fd, &event) != 0)
    Fatal("epoll_ctl");
}

RunLoop::~RunLoop() {
  std::vector<std::unique_ptr<Mode>> left;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    left.swap(modes);
    for (auto& mode : left) {
      auto forget = [](Member* item) {
        if (--item->mode_count == 0)
          item->loop = nullptr;
      };
      std::for_each(mode->sources.begin(), mode->sources.end(), forget);
      std::for_each(mode->timers.begin(), mode->timers.end(), forget);
      std::for_each(mode->observers.begin(), mode->observers.end(), forget);
    }
  }
  for (auto& mode : left) {
    for (RunLoopSource* source : mode->sources) {
      OnRemoved(source, this, mode->name.c_str());
      Release(source);
    }
    for (RunLoopTimer* timer : mode->timers)
      Release(timer);
    for (RunLoopObserver* observer : mode->observers)
      Release(observer);
  }
  // The wake-up that ended the last sleep was not read (see Wait()): read
  // now, it orders the waker's write before the close.
  uint64_t value;
  while (read(wake_fd, &value, sizeof(value)) < 0 && errno == EINTR) {
  }
  close(timer_fd);
  close(wake_fd);
  close(epoll_fd);
}

Mode* RunLoop::FindMode(const char* name) {
  for (auto& mode : modes) {
    if (mode->name == name)
      return mode.get();
  }
  return nullptr;
}

Mode* RunLoop::GetMode(const char* name) {
  if (Mode* mode = FindMode(name))
    return mode;
  modes.push_back(std::make_unique<Mode>());
  modes.back()->name = name;
  return modes.back().get();
}

void RunLoop::WakeUp() {
  const uint64_t one = 1;
  // EAGAIN means the counter is already far from 0: the loop wakes anyway.
  while (write(wake_fd, &one, sizeof(one)) < 0 && errno == EINTR) {
  }
}

SInt32 RunLoop::Run(const char* mode_name,
                    double seconds,
                    bool return_after_source) {
  if (strcmp(mode_name, kCFRunLoopCommonModes) == 0)
    return kCFRunLoopRunFinished;
  Mode* mode = nullptr;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    mode = FindMode(mode_name);
  }
  if (!mode || IsEmpty(mode))
    return kCFRunLoopRunFinished;

  const int64_t deadline = DeadlineAfter(MonotonicNowNs(), seconds);
  Notify(mode, kCFRunLoopEntry);
  SInt32 result = 0;
  if (stopped.exchange(false))
    result = kCFRunLoopRunStopped;
  while (result == 0) {
    Notify(mode, kCFRunLoopBeforeTimers);
    Notify(mode, kCFRunLoopBeforeSources);
    const bool handled = PerformSources(mode, return_after_source);
    // After handled work, only look for more; don't sleep.
    const bool poll = handled || MonotonicNowNs() >= deadline;
    if (poll) {
      Wait(mode, false, deadline);
    } else {
      Notify(mode, kCFRunLoopBeforeWaiting);
      Wait(mode, true, deadline);
      Notify(mode, kCFRunLoopAfterWaiting);
    }
    FireTimers(mode);

    if (handled && return_after_source)
      result = kCFRunLoopRunHandledSource;
    else if (MonotonicNowNs() >= deadline)
      result = kCFRunLoopRunTimedOut;
    else if (stopped.exchange(false))
      result = kCFRunLoopRunStopped;
    else if (IsEmpty(mode))
      result = kCFRunLoopRunFinished;
  }
  Notify(mode, kCFRunLoopExit);
  return result;
}

void RunLoop::Notify(Mode* mode, CFRunLoopActivity activity) {
  CallList<RunLoopObserver> called;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    if (!(mode->observer_mask & activity))
      return;
    for (RunLoopObserver* observer : mode->observers) {
      if (observer->activities & activity) {
        Retain(observer);
        called.push_back(observer);
      }
    }
  }
  for (RunLoopObserver* observer : called) {
    bool present;
    {
      std::lock_guard<std::mutex> hold(TablesLock());
      present = StillIn(this, mode, observer);
    }
    if (present) {
      if (observer->callout)
        observer->callout(observer, activity, observer->context.info);
      if (!observer->repeats)
        Invalidate(observer);
    }
    Release(observer);
  }
}

bool RunLoop::PerformSources(Mode* mode, bool return_after_source) {
  CallList<RunLoopSource> signalled;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    for (RunLoopSource* source : mode->sources) {
      if (source->signalled.load(std::memory_order_relaxed)) {
        Retain(source);
        signalled.push_back(source);
      }
    }
  }
  bool handled = false;
  for (RunLoopSource* source : signalled) {
    if (!(handled && return_after_source)) {
      bool present;
      {
        std::lock_guard<std::mutex> hold(TablesLock());
        present = StillIn(this, mode, source);
      }
      if (present && source->signalled.exchange(false)) {
        if (source->context.perform)
          source->context.perform(source->context.info);
        handled = true;
      }
    }
    Release(source);
  }
  return handled;
}

void RunLoop::Wait(Mode* mode, bool block, int64_t deadline) {
  int timeout_ms = 0;
  if (block) {
    // Cleared before the look at the sources: a wake-up from now on stays
    // readable and ends the sleep.
    if (wake_pending) {
      uint64_t value;
      while (read(wake_fd, &value, sizeof(value)) < 0 && errno == EINTR) {
      }
      wake_pending = false;
    }
    bool ready = stopped.load();
    int64_t wake_at = deadline;
    {
      std::lock_guard<std::mutex> hold(TablesLock());
      for (const RunLoopSource* source : mode->sources)
        ready = ready || source->signalled.load(std::memory_order_relaxed);
      for (const RunLoopTimer* timer : mode->timers) {
        if (timer->valid)
          wake_at = std::min(wake_at, timer->fire_ns);
      }
    }
    // A source signalled by an observer without a wake-up still runs.
    if (!ready) {
      Arm(wake_at);
      timeout_ms = -1;
    }
  }
  struct epoll_event events[2];
  int count;
  // The timerfd holds an absolute deadline: an interrupted wait just waits
  // again for the same moment.
  do {
    count = epoll_wait(epoll_fd, events, 2, timeout_ms);
  } while (count < 0 && errno == EINTR);
  if (count < 0)
    Fatal("epoll_wait");
  for (int i = 0; i < count; ++i) {
    if (events[i].data.u64 == kWakeTag)
      wake_pending = true;
    else
      timer_fired = true;
  }
}

void RunLoop::Arm(int64_t wake_at) {
  // A timerfd that went off is set again even to the same time: that also
  // makes it unreadable.
  if (wake_at == kNever) {
    if (armed_ns == 0 && !timer_fired)
      return;
    struct itimerspec off = {};
    if (timerfd_settime(timer_fd, 0, &off, nullptr) != 0)
      Fatal("timerfd_settime");
    armed_ns = 0;
    timer_fired = false;
    return;
  }
  if (armed_ns == wake_at && !timer_fired)
    return;
  struct itimerspec at = {};
  at.it_value.tv_sec = wake_at / kNanosecondsPerSecond;
  at.it_value.tv_nsec = wake_at % kNanosecondsPerSecond;
  if (timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &at, nullptr) != 0)
    Fatal("timerfd_settime");
  armed_ns = wake_at;
  timer_fired = false;
}

void RunLoop::FireTimers(Mode* mode) {
  const int64_t now = MonotonicNowNs();
  CallList<RunLoopTimer> due;
  {
    std::lock_guard<std::mutex> hold(TablesLock());
    for (RunLoopTimer* timer : mode->timers) {
      if (timer->valid && timer->fire_ns <= now) {
        Retain(timer);
        due.push_back(timer);
      }
    }
    std::stable_sort(due.begin(), due.end(),
                     [](const RunLoopTimer* a, const RunLoopTimer* b) {
                       return a->fire_ns < b->fire_ns;
                     });
  }
  for (RunLoopTimer* timer : due) {
    bool fire = false;
    bool one_shot = false;
    {
      std::lock_guard<std::mutex> hold(TablesLock());
      if (StillIn(this, mode, timer) && timer->fire_ns <= now) {
        fire = true;
        one_shot = !(timer->interval > 0);
        if (one_shot)
          timer->fire_ns = kNever;
        else
          AdvanceRepeatingTimer(timer, now);
      }
    }
    if (fire) {
      if (timer->callout)
        timer->callout(timer, timer->context.info);
      if (one_shot)
        Invalidate(timer);
    }
    Release(timer);
  }
}

bool RunLoop::IsEmpty(Mode* mode) {
  std::lock_guard<std::mutex> hold(TablesLock());
  return mode->sources.empty() && mode->timers.empty();
}

}  // namespace internal

using internal::Release;
using internal::Retain;

CFRunLoopRef CFRetain(CFRunLoopRef rl) {
  Retain(rl);
  return rl;
}
CFRunLoopSourceRef CFRetain(CFRunLoopSourceRef source) {
  Retain(source);
  return source;
}
CFRunLoopTimerRef CFRetain(CFRunLoopTimerRef timer) {
  Retain(timer);
  return timer;
}
CFRunLoopObserverRef CFRetain(CFRunLoopObserverRef observer) {
  Retain(observer);
  return observer;
}
void CFRelease(CFRunLoopRef rl) {
  Release(rl);
}
void CFRelease(CFRunLoopSourceRef source) {
  Release(source);
}
void CFRelease(CFRunLoopTimerRef timer) {
  Release(timer);
}
void CFRelease(CFRunLoopObserverRef observer) {
  Release(observer);
}

CFRunLoopRef CFRunLoopGetCurrent() {
  if (!internal::t_current.loop)
    internal::t_current.loop = new internal::RunLoop;
  return internal::t_current.loop;
}

SInt32 CFRunLoopRunInMode(CFStringRef mode,
                          CFTimeInterval seconds,
                          Boolean returnAfterSourceHandled) {
  if (!mode)
    return kCFRunLoopRunFinished;
  return CFRunLoopGetCurrent()->Run(mode, seconds, returnAfterSourceHandled);
}

void CFRunLoopStop(CFRunLoopRef rl) {
  if (!rl)
    return;
  rl->stopped.store(true);
  rl->WakeUp();
}

void CFRunLoopWakeUp(CFRunLoopRef rl) {
  if (rl)
    rl->WakeUp();
}

void CFRunLoopAddSource(CFRunLoopRef rl,
                        CFRunLoopSourceRef source,
                        CFStringRef mode) {
  internal::AddToLoop(rl, source, mode);
}
void CFRunLoopRemoveSource(CFRunLoopRef rl,
                           CFRunLoopSourceRef source,
                           CFStringRef mode) {
  internal::RemoveFromLoop(rl, source, mode);
}
Boolean CFRunLoopContainsSource(CFRunLoopRef rl,
                                CFRunLoopSourceRef source,
                                CFStringRef mode) {
  return internal::LoopContains(rl, source, mode);
}
void CFRunLoopAddTimer(CFRunLoopRef rl,
                       CFRunLoopTimerRef timer,
                       CFStringRef mode) {
  internal::AddToLoop(rl, timer, mode);
}
void CFRunLoopRemoveTimer(CFRunLoopRef rl,
                          CFRunLoopTimerRef timer,
                          CFStringRef mode) {
  internal::RemoveFromLoop(rl, timer, mode);
}
Boolean CFRunLoopContainsTimer(CFRunLoopRef rl,
                               CFRunLoopTimerRef timer,
                               CFStringRef mode) {
  return internal::LoopContains(rl, timer, mode);
}
void CFRunLoopAddObserver(CFRunLoopRef rl,
                          CFRunLoopObserverRef observer,
                          CFStringRef mode) {
  internal::AddToLoop(rl, observer, mode);
}
void CFRunLoopRemoveObserver(CFRunLoopRef rl,
                             CFRunLoopObserverRef observer,
                             CFStringRef mode) {
  internal::RemoveFromLoop(rl, observer, mode);
}
Boolean CFRunLoopContainsObserver(CFRunLoopRef rl,
                                  CFRunLoopObserverRef observer,
                                  CFStringRef mode) {
  return internal::LoopContains(rl, observer, mode);
}

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef allocator,
                                         CFIndex order,
                                         CFRunLoopSourceContext* context) {
  if (!context || context->version != 0)
    return nullptr;
  auto* source = new internal::RunLoopSource;
  source->order = order;
  source->context = *context;
  if (context->retain)
    source->context.info = const_cast<void*>(context->retain(context->info));
  return source;
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  if (source)
    source->signalled.store(true, std::memory_order_release);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  internal::Invalidate(source);
}

CFRunLoopTimerRef CFRunLoopTimerCreate(CFAllocatorRef allocator,
                                       CFAbsoluteTime fireDate,
                                       CFTimeInterval interval,
                                       CFOptionFlags flags,
                                       CFIndex order,
                                       CFRunLoopTimerCallBack callout,
                                       CFRunLoopTimerContext* context) {
  auto* timer = new internal::RunLoopTimer;
  timer->order = order;
  timer->callout = callout;
  timer->interval = interval;
  timer->fire_date = fireDate;
  timer->fire_ns = internal::FireDateToMonotonic(fireDate);
  if (context) {
    timer->context = *context;
    if (context->retain)
      timer->context.info = const_cast<void*>(context->retain(context->info));
  }
  return timer;
}

void CFRunLoopTimerSetNextFireDate(CFRunLoopTimerRef timer,
                                   CFAbsoluteTime fireDate) {
  if (!timer)
    return;
  const int64_t fire_ns = internal::FireDateToMonotonic(fireDate);
  CFRunLoopRef to_wake = nullptr;
  {
    std::lock_guard<std::mutex> hold(internal::TablesLock());
    timer->fire_date = fireDate;
    timer->fire_ns = fire_ns;
    // The loop's own thread re-arms before it next waits.
    if (timer->loop && !timer->loop->OnLoopThread()) {
      to_wake = timer->loop;
      Retain(to_wake);
    }
  }
  if (to_wake) {
    to_wake->WakeUp();
    Release(to_wake);
  }
}

CFAbsoluteTime CFRunLoopTimerGetNextFireDate(CFRunLoopTimerRef timer) {
  if (!timer)
    return 0;
  std::lock_guard<std::mutex> hold(internal::TablesLock());
  return timer->fire_date;
}

void CFRunLoopTimerSetTolerance(CFRunLoopTimerRef timer,
                                CFTimeInterval tolerance) {
  if (!timer)
    return;
  std::lock_guard<std::mutex> hold(internal::TablesLock());
  timer->tolerance = tolerance > 0 ? tolerance : 0;
}

CFTimeInterval CFRunLoopTimerGetTolerance(CFRunLoopTimerRef timer) {
  if (!timer)
    return 0;
  std::lock_guard<std::mutex> hold(internal::TablesLock());
  return timer->tolerance;
}

void CFRunLoopTimerInvalidate(CFRunLoopTimerRef timer) {
  internal::Invalidate(timer);
}

CFRunLoopObserverRef CFRunLoopObserverCreate(
    CFAllocatorRef allocator,
    CFOptionFlags activities,
    Boolean repeats,
    CFIndex order,
    CFRunLoopObserverCallBack callout,
    CFRunLoopObserverContext* context) {
  auto* observer = new internal::RunLoopObserver;
  observer->order = order;
  observer->activities = activities;
  observer->repeats = repeats;
  observer->callout = callout;
  if (context) {
    observer->context = *context;
    if (context->retain) {
      observer->context.info =
          const_cast<void*>(context->retain(context->info));
    }
  }
  return observer;
}

void CFRunLoopObserverInvalidate(CFRunLoopObserverRef observer) {
  internal::Invalidate(observer);
}

}  // namespace zy_shim
