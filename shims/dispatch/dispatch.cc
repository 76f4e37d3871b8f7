#include "shims/dispatch/dispatch.h"

#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace zy_shim {

namespace {

// Beyond this many pool threads, submitted blocks wait for a free thread.
constexpr size_t kMaxPoolThreads = 64;
// A serial queue gives its pool thread back after this many blocks in a row
// so that one busy queue cannot hold a thread against the others forever.
constexpr int kSerialBatch = 64;
constexpr long kOnceDone = ~0l;
constexpr long kOnceRunning = 1;

std::atomic<int64_t> g_idle_timeout_ns{5 * static_cast<int64_t>(NSEC_PER_SEC)};

[[noreturn]] void Fatal(const char* message) {
  fprintf(stderr, "dispatch: %s\n", message);
  fflush(stderr);
  abort();
}

uint64_t NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * NSEC_PER_SEC +
         static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t Resolve(dispatch_time_t when) {
  return when == DISPATCH_TIME_NOW ? NowNs() : when;
}

// std::chrono's steady clock reads CLOCK_MONOTONIC, so the two share their
// origin.
std::chrono::steady_clock::time_point ToTimePoint(uint64_t ns) {
  return std::chrono::steady_clock::time_point(
      std::chrono::nanoseconds(static_cast<int64_t>(ns)));
}

std::chrono::nanoseconds IdleTimeout() {
  return std::chrono::nanoseconds(
      g_idle_timeout_ns.load(std::memory_order_relaxed));
}

void NameThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

// Starts a detached thread; false when the system refuses one.
template <typename F>
bool StartDetached(F&& body) {
  try {
    std::thread(std::forward<F>(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

namespace internal {

struct DispatchObject {
  explicit DispatchObject(bool immortal) : immortal(immortal) {}
  virtual ~DispatchObject() = default;

  void Retain() {
    if (immortal)
      return;
    if (refs.fetch_add(1, std::memory_order_relaxed) <= 0)
      Fatal("retain of a released object");
  }
  void Release() {
    if (immortal)
      return;
    int before = refs.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 1)
      delete this;
    else if (before <= 0)
      Fatal("over-release of an object");
  }

  const bool immortal;
  std::atomic<int> refs{1};
};

struct Queue : DispatchObject {
  Queue(const char* label, bool concurrent, bool main, bool immortal)
      : DispatchObject(immortal),
        label(label ? label : ""),
        concurrent(concurrent),
        main(main) {}

  const std::string label;
  const bool concurrent;
  const bool main;

  std::mutex mu;
  std::condition_variable main_cv;       // Main queue: a block arrived.
  std::deque<dispatch_block_t> pending;  // Serial and main queues.
  bool scheduled = false;                // Serial: a drain is in the pool.
  bool draining = false;                 // Main: a thread drains.
};

struct Group : DispatchObject {
  Group() : DispatchObject(false) {}
  ~Group() override {
    if (count != 0)
      Fatal("group destroyed while blocks are in it");
  }

  std::mutex mu;
  std::condition_variable cv;
  long count = 0;
};

struct Source : DispatchObject {
  explicit Source(Queue* queue) : DispatchObject(false), queue(queue) {
    queue->Retain();
  }
  ~Source() override { queue->Release(); }

  void ScheduleLocked(uint64_t when);
  void Fire(uint64_t gen, uint64_t when);
  void RunHandler();

  Queue* const queue;
  std::mutex mu;
  std::shared_ptr<const dispatch_block_t> handler;
  uint64_t start = DISPATCH_TIME_FOREVER;
  uint64_t interval = DISPATCH_TIME_FOREVER;
  uint64_t generation = 0;  // Bumped by every new setting and by cancel.
  bool resumed = false;
  bool firing_queued = false;
  std::atomic<bool> cancelled{false};
};

}  // namespace internal

namespace {

using internal::Group;
using internal::Queue;
using internal::Source;

thread_local Queue* tls_current_queue = nullptr;

// The elastic pool all queues but the main queue run on. Leaked, so that
// detached threads never outlive it.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool;
    return *pool;
  }

  void Submit(dispatch_block_t item) {
    bool start = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      items_.push_back(std::move(item));
      if (idle_ > 0)
        cv_.notify_one();
      // Each idle thread takes one item; the rest need new threads.
      if (items_.size() > idle_ && threads_ < kMaxPoolThreads) {
        ++threads_;
        start = true;
      }
    }
    if (start && !StartDetached([this] { ThreadMain(); })) {
      std::lock_guard<std::mutex> lock(mu_);
      if (--threads_ == 0)
        Fatal("cannot start a pool thread");
    }
  }

  size_t ThreadCount() {
    std::lock_guard<std::mutex> lock(mu_);
    return threads_;
  }

  // Idle threads wait again, with the idle time as it is now.
  void WakeIdle() {
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  }

 private:
  void ThreadMain() {
    NameThisThread("dispatch_worker");
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      while (items_.empty()) {
        ++idle_;
        bool timed_out =
            cv_.wait_for(lock, IdleTimeout()) == std::cv_status::timeout;
        --idle_;
        if (timed_out && items_.empty()) {
          --threads_;
          return;
        }
      }
      dispatch_block_t item = std::move(items_.front());
      items_.pop_front();
      lock.unlock();
      item();
      item = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<dispatch_block_t> items_;
  size_t threads_ = 0;
  size_t idle_ = 0;
};

// Keeps delayed submissions and timer firings; one thread waits for the
// earliest. Leaked like the pool.
class TimerThread {
 public:
  static TimerThread& Get() {
    static TimerThread* timers = new TimerThread;
    return *timers;
  }

  void WakeIdle() {
    std::lock_guard<std::mutex> lock(mu_);
    cv_.notify_all();
  }

  void Add(uint64_t when, dispatch_block_t fire) {
    bool start = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      heap_.push_back(Entry{when, next_seq_++, std::move(fire)});
      std::push_heap(heap_.begin(), heap_.end(), Later);
      if (!running_) {
        running_ = true;
        start = true;
      } else if (heap_.front().seq == next_seq_ - 1) {
        cv_.notify_one();  // The new entry is the earliest.
      }
    }
    if (start && !StartDetached([this] { ThreadMain(); }))
      Fatal("cannot start the timer thread");
  }

 private:
  struct Entry {
    uint64_t when;
    uint64_t seq;
    dispatch_block_t fire;
  };
  // Heap order: the earliest time, then the earliest call, on top.
  static bool Later(const Entry& a, const Entry& b) {
    return a.when != b.when ? a.when > b.when : a.seq > b.seq;
  }

  void ThreadMain() {
    NameThisThread("dispatch_timer");
    std::unique_lock<std::mutex> lock(mu_);
    for (;;) {
      if (heap_.empty()) {
        bool timed_out =
            cv_.wait_for(lock, IdleTimeout()) == std::cv_status::timeout;
        if (timed_out && heap_.empty()) {
          running_ = false;
          return;
        }
        continue;
      }
      uint64_t when = heap_.front().when;
      if (when > NowNs()) {
        if (when >= static_cast<uint64_t>(INT64_MAX))
          cv_.wait(lock);
        else
          cv_.wait_until(lock, ToTimePoint(when));
        continue;
      }
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      dispatch_block_t fire = std::move(heap_.back().fire);
      heap_.pop_back();
      lock.unlock();
      fire();
      fire = nullptr;
      lock.lock();
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Entry> heap_;
  uint64_t next_seq_ = 0;
  bool running_ = false;
};

void RunBlock(Queue* queue, const dispatch_block_t& block) {
  Queue* outer = tls_current_queue;
  tls_current_queue = queue;
  block();
  tls_current_queue = outer;
}

void DrainSerial(Queue* queue) {
  for (int ran = 0;; ++ran) {
    dispatch_block_t block;
    {
      std::unique_lock<std::mutex> lock(queue->mu);
      if (queue->pending.empty()) {
        queue->scheduled = false;
        lock.unlock();
        queue->Release();  // The drain's reference.
        return;
      }
      if (ran == kSerialBatch) {
        // Still scheduled, with the reference: go round the pool again.
        lock.unlock();
        Pool::Get().Submit([queue] { DrainSerial(queue); });
        return;
      }
      block = std::move(queue->pending.front());
      queue->pending.pop_front();
    }
    RunBlock(queue, block);
  }
}

Queue* MainQueue() {
  static Queue* main = new Queue("zy.main-queue", false, true, true);
  return main;
}

Queue* CheckedQueue(dispatch_queue_t queue) {
  if (!queue)
    Fatal("null queue");
  return queue;
}

// Runs the main-queue blocks queued now; see DispatchMainQueueDrain.
size_t DrainMain() {
  Queue* main = MainQueue();
  if (tls_current_queue == main)
    return 0;
  size_t count;
  {
    std::lock_guard<std::mutex> lock(main->mu);
    if (main->draining)
      return 0;
    main->draining = true;
    count = main->pending.size();
  }
  for (size_t i = 0; i < count; ++i) {
    dispatch_block_t block;
    {
      std::lock_guard<std::mutex> lock(main->mu);
      block = std::move(main->pending.front());
      main->pending.pop_front();
    }
    RunBlock(main, block);
  }
  {
    std::lock_guard<std::mutex> lock(main->mu);
    main->draining = false;
    if (!main->pending.empty())
      main->main_cv.notify_all();
  }
  return count;
}

}  // namespace

dispatch_time_t dispatch_time(dispatch_time_t when, int64_t delta) {
  if (when == DISPATCH_TIME_FOREVER)
    return DISPATCH_TIME_FOREVER;
  uint64_t base = Resolve(when);
  if (delta >= 0) {
    uint64_t d = static_cast<uint64_t>(delta);
    return d >= DISPATCH_TIME_FOREVER - base ? DISPATCH_TIME_FOREVER - 1
                                             : base + d;
  }
  uint64_t d = static_cast<uint64_t>(-(delta + 1)) + 1;
  // Never DISPATCH_TIME_NOW, which would read the clock again.
  return d >= base ? 1 : base - d;
}

namespace {

void RetainObject(internal::DispatchObject* object) {
  if (!object)
    Fatal("retain of null");
  object->Retain();
}

void ReleaseObject(internal::DispatchObject* object) {
  if (!object)
    Fatal("release of null");
  object->Release();
}

}  // namespace

void dispatch_retain(dispatch_queue_t object) {
  RetainObject(object);
}
void dispatch_retain(dispatch_group_t object) {
  RetainObject(object);
}
void dispatch_retain(dispatch_source_t object) {
  RetainObject(object);
}
void dispatch_release(dispatch_queue_t object) {
  ReleaseObject(object);
}
void dispatch_release(dispatch_group_t object) {
  ReleaseObject(object);
}
void dispatch_release(dispatch_source_t object) {
  ReleaseObject(object);
}

dispatch_queue_t dispatch_queue_create(const char* label,
                                       dispatch_queue_attr_t attr) {
  return new Queue(label, attr && attr->concurrent, false, false);
}

const char* dispatch_queue_get_label(dispatch_queue_t queue) {
  if (!queue)
    queue = tls_current_queue;
  return queue ? queue->label.c_str() : "";
}

dispatch_queue_t dispatch_get_global_queue(long identifier,
                                           unsigned long flags) {
  static Queue* high = new Queue("zy.global.high", true, false, true);
  static Queue* normal = new Queue("zy.global.default", true, false, true);
  static Queue* low = new Queue("zy.global.low", true, false, true);
  static Queue* background =
      new Queue("zy.global.background", true, false, true);
  switch (identifier) {
    case DISPATCH_QUEUE_PRIORITY_HIGH:
      return high;
    case DISPATCH_QUEUE_PRIORITY_LOW:
      return low;
    case DISPATCH_QUEUE_PRIORITY_BACKGROUND:
      return background;
    default:
      return normal;
  }
}

dispatch_queue_t dispatch_get_main_queue() {
  return MainQueue();
}

void dispatch_async(dispatch_queue_t queue, dispatch_block_t block) {
  Queue* q = CheckedQueue(queue);
  if (!block)
    Fatal("null block");
  if (q->concurrent) {
    q->Retain();
    Pool::Get().Submit([q, block = std::move(block)]() mutable {
      RunBlock(q, block);
      block = nullptr;
      q->Release();
    });
    return;
  }
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    q->pending.push_back(std::move(block));
    if (q->main) {
      q->main_cv.notify_all();
    } else if (!q->scheduled) {
      q->scheduled = true;
      schedule = true;
    }
  }
  if (schedule) {
    q->Retain();  // Held by the drain until the queue is empty.
    Pool::Get().Submit([q] { DrainSerial(q); });
  }
}

void dispatch_async_f(dispatch_queue_t queue,
                      void* context,
                      dispatch_function_t work) {
  if (!work)
    Fatal("null function");
  dispatch_async(queue, [context, work] { work(context); });
}

void dispatch_after(dispatch_time_t when,
                    dispatch_queue_t queue,
                    dispatch_block_t block) {
  Queue* q = CheckedQueue(queue);
  if (!block)
    Fatal("null block");
  if (when == DISPATCH_TIME_FOREVER)
    return;  // Never due; the platform drops it too.
  q->Retain();
  TimerThread::Get().Add(Resolve(when),
                         [q, block = std::move(block)]() mutable {
                           dispatch_async(q, std::move(block));
                           q->Release();
                         });
}

dispatch_group_t dispatch_group_create() {
  return new Group;
}

void dispatch_group_enter(dispatch_group_t group) {
  if (!group)
    Fatal("null group");
  std::lock_guard<std::mutex> lock(group->mu);
  ++group->count;
}

void dispatch_group_leave(dispatch_group_t group) {
  if (!group)
    Fatal("null group");
  std::lock_guard<std::mutex> lock(group->mu);
  if (group->count <= 0)
    Fatal("unbalanced dispatch_group_leave");
  if (--group->count == 0)
    group->cv.notify_all();
}

void dispatch_group_async(dispatch_group_t group,
                          dispatch_queue_t queue,
                          dispatch_block_t block) {
  if (!block)
    Fatal("null block");
  dispatch_group_enter(group);
  group->Retain();
  dispatch_async(queue, [group, block = std::move(block)]() mutable {
    block();
    // What the block holds goes before a waiter may go on.
    block = nullptr;
    dispatch_group_leave(group);
    group->Release();
  });
}

long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) {
  if (!group)
    Fatal("null group");
  std::unique_lock<std::mutex> lock(group->mu);
  auto done = [group] { return group->count == 0; };
  if (timeout == DISPATCH_TIME_FOREVER) {
    group->cv.wait(lock, done);
    return 0;
  }
  uint64_t deadline = Resolve(timeout);
  if (deadline >= static_cast<uint64_t>(INT64_MAX)) {
    group->cv.wait(lock, done);
    return 0;
  }
  return group->cv.wait_until(lock, ToTimePoint(deadline), done) ? 0 : 1;
}

void dispatch_once(dispatch_once_t* predicate, dispatch_block_t block) {
  static std::mutex* mu = new std::mutex;
  static std::condition_variable* cv = new std::condition_variable;
  std::atomic_ref<long> state(*predicate);
  if (state.load(std::memory_order_acquire) == kOnceDone)
    return;
  long expected = 0;
  if (state.compare_exchange_strong(expected, kOnceRunning,
                                    std::memory_order_acquire)) {
    block();
    {
      std::lock_guard<std::mutex> lock(*mu);
      state.store(kOnceDone, std::memory_order_release);
    }
    cv->notify_all();
    return;
  }
  std::unique_lock<std::mutex> lock(*mu);
  cv->wait(lock, [&state] {
    return state.load(std::memory_order_acquire) == kOnceDone;
  });
}

namespace internal {

void Source::ScheduleLocked(uint64_t when) {
  uint64_t gen = generation;
  Retain();  // Held by the timer entry.
  TimerThread::Get().Add(when, [this, gen, when] {
    Fire(gen, when);
    Release();
  });
}

void Source::Fire(uint64_t gen, uint64_t when) {
  bool queue_handler = false;
  {
    std::lock_guard<std::mutex> lock(mu);
    if (gen != generation || cancelled.load(std::memory_order_relaxed))
      return;
    if (!firing_queued) {
      firing_queued = true;
      queue_handler = true;
    }
    if (interval != DISPATCH_TIME_FOREVER && interval > 0) {
      // Skip the firings that were missed; keep the phase.
      uint64_t now = NowNs();
      uint64_t next = when + interval;
      if (next <= now)
        next = when + ((now - when) / interval + 1) * interval;
      ScheduleLocked(next);
    }
  }
  if (queue_handler) {
    Retain();
    dispatch_async(queue, [this] {
      RunHandler();
      Release();
    });
  }
}

void Source::RunHandler() {
  std::shared_ptr<const dispatch_block_t> h;
  {
    std::lock_guard<std::mutex> lock(mu);
    firing_queued = false;
    if (cancelled.load(std::memory_order_relaxed))
      return;
    h = handler;
  }
  if (h && *h)
    (*h)();
}

}  // namespace internal

dispatch_source_t dispatch_source_create(dispatch_source_type_t type,
                                         uintptr_t handle,
                                         unsigned long mask,
                                         dispatch_queue_t queue) {
  if (type != DISPATCH_SOURCE_TYPE_TIMER || handle != 0 || mask != 0)
    return nullptr;
  return new Source(
      queue ? queue
            : dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0));
}

void dispatch_source_set_timer(dispatch_source_t source,
                               dispatch_time_t start,
                               uint64_t interval,
                               uint64_t leeway) {
  if (!source)
    Fatal("null source");
  std::lock_guard<std::mutex> lock(source->mu);
  if (source->cancelled.load(std::memory_order_relaxed))
    return;
  source->start = Resolve(start);
  source->interval = interval;
  ++source->generation;
  if (source->resumed && source->start != DISPATCH_TIME_FOREVER)
    source->ScheduleLocked(source->start);
}

void dispatch_source_set_event_handler(dispatch_source_t source,
                                       dispatch_block_t handler) {
  if (!source)
    Fatal("null source");
  auto h = std::make_shared<const dispatch_block_t>(std::move(handler));
  std::lock_guard<std::mutex> lock(source->mu);
  if (!source->cancelled.load(std::memory_order_relaxed))
    source->handler = std::move(h);
}

void dispatch_source_cancel(dispatch_source_t source) {
  if (!source)
    Fatal("null source");
  std::shared_ptr<const dispatch_block_t> dropped;
  {
    std::lock_guard<std::mutex> lock(source->mu);
    source->cancelled.store(true, std::memory_order_relaxed);
    ++source->generation;
    dropped = std::move(source->handler);
  }
  // The handler's captures go here, outside the lock (a running handler
  // keeps its own copy until it returns).
}

long dispatch_source_testcancel(dispatch_source_t source) {
  if (!source)
    Fatal("null source");
  return source->cancelled.load(std::memory_order_relaxed) ? 1 : 0;
}

void dispatch_resume(dispatch_source_t source) {
  if (!source)
    Fatal("null source");
  std::lock_guard<std::mutex> lock(source->mu);
  if (source->resumed)
    Fatal("over-resume of a source");
  source->resumed = true;
  if (!source->cancelled.load(std::memory_order_relaxed) &&
      source->start != DISPATCH_TIME_FOREVER)
    source->ScheduleLocked(source->start);
}

size_t DispatchMainQueueDrain() {
  return DrainMain();
}

size_t DispatchMainQueueDrainWait(int64_t timeout_ns) {
  Queue* main = MainQueue();
  if (tls_current_queue == main)
    return 0;
  {
    std::unique_lock<std::mutex> lock(main->mu);
    main->main_cv.wait_for(
        lock, std::chrono::nanoseconds(std::max<int64_t>(timeout_ns, 0)),
        [main] { return !main->pending.empty() && !main->draining; });
  }
  return DrainMain();
}

bool DispatchIsMainQueueThread() {
  return tls_current_queue == MainQueue();
}

void DispatchSetIdleThreadTimeout(int64_t timeout_ns) {
  g_idle_timeout_ns.store(std::max<int64_t>(timeout_ns, 1),
                          std::memory_order_relaxed);
  Pool::Get().WakeIdle();
  TimerThread::Get().WakeIdle();
}

size_t DispatchPoolThreadCount() {
  return Pool::Get().ThreadCount();
}

}  // namespace zy_shim
