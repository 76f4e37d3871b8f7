#include "shims/dispatch/dispatch.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "shims/cpu/spin_pause.h"
#include "shims/dispatch/process_exit.h"

namespace zy_shim {

namespace {

// Beyond this many pool threads, submitted blocks wait for a free thread.
constexpr size_t kMaxPoolThreads = 64;
// While work waits and no pool thread is free, one more thread is started
// per tick in which no block finished.
constexpr uint64_t kStallTickNs = 4 * NSEC_PER_MSEC;
// Threads that are all runnable are taken as preempted, not blocked: the
// pool grows past them only after this many ticks without progress (blocks
// that spin on each other still get their thread).
constexpr int kRunnableStallTicks = 25;
// A worker drops its references to a concurrent queue in batches of at
// most this many, while it runs that queue's blocks back to back.
constexpr uint32_t kMaxOwedReleases = 64;
// A worker that runs out of work looks again this many times before it
// sleeps: a worker woken for every block would cost a system call each.
constexpr int kSpinRounds = 32;
constexpr int kPausesPerSpin = 16;
constexpr int kYieldRounds = 2;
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

// Written in one call, so that the line does not mix with other threads'
// output.
void ReportCapReached() {
  char line[128];
  const int n = snprintf(line, sizeof(line),
                         "dispatch: the pool reached its cap of %zu threads; "
                         "while they are all busy, blocks wait\n",
                         kMaxPoolThreads);
  if (n <= 0)
    return;
  const size_t size = std::min(static_cast<size_t>(n), sizeof(line) - 1);
  while (write(STDERR_FILENO, line, size) < 0 && errno == EINTR) {
  }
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

// The processors this process may run on.
size_t ProcessorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<size_t>(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<size_t>(online) : 1;
}

void NameThisThread(const char* name) {
  pthread_setname_np(pthread_self(), name);
}

// Starts a detached thread; false when the system refuses one. Returns once
// the thread runs: by then the runtime (a sanitizer's too) has set it up,
// so a process that ends right after starting one never ends, or checks
// its memory, in the middle of a thread's start.
template <typename F>
bool StartDetached(F&& body) {
  std::promise<void> running;
  std::future<void> started = running.get_future();
  try {
    std::thread([running = std::move(running),
                 body = std::forward<F>(body)]() mutable {
      running.set_value();
      body();
    }).detach();
  } catch (const std::system_error&) {
    return false;
  }
  started.wait();
  return true;
}

}  // namespace

namespace internal {

// The reference count shares one word with what a group counts (its
// unfinished blocks and its waiters), so that a group block is entered and
// retained, and later left and released, by one atomic operation each.
struct DispatchObject {
  static constexpr uint64_t kRefOne = 1;
  static constexpr uint64_t kRefMask = (uint64_t{1} << 26) - 1;
  static constexpr int kWaiterShift = 26;
  static constexpr uint64_t kWaiterOne = uint64_t{1} << kWaiterShift;
  static constexpr uint64_t kWaiterMax = (uint64_t{1} << 12) - 1;
  static constexpr int kCountShift = 38;
  static constexpr uint64_t kCountOne = uint64_t{1} << kCountShift;
  static constexpr uint64_t kCountMax = (uint64_t{1} << 26) - 1;
  static uint64_t Refs(uint64_t word) { return word & kRefMask; }
  static uint64_t Waiters(uint64_t word) {
    return (word >> kWaiterShift) & kWaiterMax;
  }
  static uint64_t Count(uint64_t word) { return word >> kCountShift; }

  explicit DispatchObject(bool immortal) : immortal(immortal) {}
  virtual ~DispatchObject() = default;

  void Retain() {
    if (immortal)
      return;
    CheckRetained(word.fetch_add(kRefOne, std::memory_order_relaxed));
  }
  void Release(uint64_t n = 1) {
    if (immortal)
      return;
    ReleasedFrom(this, word.fetch_sub(n * kRefOne, std::memory_order_acq_rel),
                 n);
  }

  static void CheckRetained(uint64_t before) {
    if (Refs(before) == 0)
      Fatal("retain of a released object");
    if (Refs(before) == kRefMask)
      Fatal("too many references to an object");
  }
  // After a release of `n` references that found `before` in the word.
  // Static: unless its references are gone with this release, `object` may
  // have been destroyed by another thread already.
  static void ReleasedFrom(DispatchObject* object,
                           uint64_t before,
                           uint64_t n = 1) {
    if (Refs(before) == n)
      delete object;
    else if (Refs(before) < n)
      Fatal("over-release of an object");
  }

  const bool immortal;
  std::atomic<uint64_t> word{kRefOne};
};

// A block waiting on a serial or the main queue, with the group it counts
// in (entered and retained for it), if any.
struct PendingBlock {
  Group* group = nullptr;
  dispatch_block_t block;
};

// Values of dispatch_queue_set_specific; their destructors run when the
// queue goes.
struct QueueSpecifics {
  struct Entry {
    const void* key;
    void* context;
    dispatch_function_t destructor;
  };
  ~QueueSpecifics() {
    for (const Entry& entry : entries) {
      if (entry.destructor)
        entry.destructor(entry.context);
    }
  }
  std::mutex mu;
  std::vector<Entry> entries;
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
  std::condition_variable main_cv;   // Main queue: a block arrived.
  std::deque<PendingBlock> pending;  // Serial and main queues.
  bool scheduled = false;            // Serial: a drain is in the pool.
  bool draining = false;             // Main: a thread drains.
  QueueSpecifics specifics;
};

// Counts its unfinished blocks and its waiters in the object's word.
// Waiters sleep on a condition shared with other groups (GroupWaitSlot), so
// that a block leaving never touches a group it no longer holds.
struct Group : DispatchObject {
  Group() : DispatchObject(false) {}
  ~Group() override {
    if (Count(word.load(std::memory_order_relaxed)) != 0)
      Fatal("group destroyed while blocks are in it");
  }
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
using internal::PendingBlock;
using internal::Queue;
using internal::Source;

thread_local Queue* tls_current_queue = nullptr;

// Where waiters of groups sleep; a group's slot is picked by its address.
struct GroupWaitSlot {
  std::mutex mu;
  std::condition_variable cv;
};

GroupWaitSlot& WaitSlotOf(const Group* group) {
  constexpr size_t kSlots = 16;
  static GroupWaitSlot* slots = new GroupWaitSlot[kSlots];
  return slots[(reinterpret_cast<uintptr_t>(group) >> 6) % kSlots];
}

// `with_ref`: the block also takes a reference to the group.
void GroupEnter(Group* group, bool with_ref) {
  const uint64_t before =
      group->word.fetch_add(Group::kCountOne + (with_ref ? Group::kRefOne : 0),
                            std::memory_order_relaxed);
  if (with_ref)
    Group::CheckRetained(before);
  if (Group::Count(before) == Group::kCountMax)
    Fatal("too many blocks in a group");
}

// `with_ref`: gives up the block's reference too. Touches nothing of the
// group once the count is down (but to destroy it): a waiter may release it
// at once.
void GroupLeave(Group* group, bool with_ref) {
  const uint64_t before =
      group->word.fetch_sub(Group::kCountOne + (with_ref ? Group::kRefOne : 0),
                            std::memory_order_acq_rel);
  if (Group::Count(before) == 0)
    Fatal("unbalanced dispatch_group_leave");
  if (Group::Count(before) == 1 && Group::Waiters(before) != 0) {
    // Waiters hold the slot's lock from their look at the count until they
    // sleep: taking it here means none misses the notification.
    GroupWaitSlot& slot = WaitSlotOf(group);
    { std::lock_guard<std::mutex> lock(slot.mu); }
    slot.cv.notify_all();
  }
  if (with_ref)
    Group::ReleasedFrom(group, before);
}

// Keeps delayed submissions and timer firings; one thread waits for the
// earliest. Leaked, so that its detached thread never outlives it.
class TimerThread {
 public:
  static TimerThread& Get() {
    static TimerThread* timers = (WatchProcessExit(), new TimerThread);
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
        if (timed_out && heap_.empty() && !ProcessIsExiting()) {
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

// One unit of pool work: a block of a concurrent queue, or (empty block) a
// turn at draining a serial queue. Holds a reference to `queue`, and to
// `group` (entered for it) when there is one.
struct PoolItem {
  Queue* queue = nullptr;
  Group* group = nullptr;
  dispatch_block_t block;
};

Queue* RunPoolItem(PoolItem item);

// A mutex that spins a little before it sleeps: a shard's lock is held for
// a few dozen instructions, far less than a sleep and a wake-up cost.
class SpinningMutex {
 public:
  SpinningMutex() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mu_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  SpinningMutex(const SpinningMutex&) = delete;
  SpinningMutex& operator=(const SpinningMutex&) = delete;
  ~SpinningMutex() { pthread_mutex_destroy(&mu_); }

  void lock() { pthread_mutex_lock(&mu_); }
  bool try_lock() { return pthread_mutex_trylock(&mu_) == 0; }
  void unlock() { pthread_mutex_unlock(&mu_); }

 private:
  pthread_mutex_t mu_;
};

// A FIFO of pool items behind its own lock, kept in chunks so that a burst
// never copies what is queued. The pool spreads producers and workers over
// several, so that they seldom meet on one lock. `size_` may be read without
// the lock to skip empty shards.
class alignas(64) Shard {
 public:
  Shard() = default;
  Shard(const Shard&) = delete;
  Shard& operator=(const Shard&) = delete;
  ~Shard() {
    while (head_) {
      Chunk* next = head_->next;
      delete head_;
      head_ = next;
    }
    delete spare_;
  }

  void Push(PoolItem&& item) {
    Chunk* fresh = nullptr;
    std::unique_lock<SpinningMutex> lock(mu_);
    if (!tail_ || tail_->end == kChunkItems) {
      if (!spare_) {
        // Allocated outside the lock; the queue may have moved on since.
        lock.unlock();
        fresh = new Chunk;
        lock.lock();
      }
      if (!tail_ || tail_->end == kChunkItems) {
        Chunk* chunk = fresh ? fresh : spare_;
        if (chunk == spare_)
          spare_ = nullptr;
        else
          fresh = nullptr;
        chunk->begin = chunk->end = 0;
        chunk->next = nullptr;
        (tail_ ? tail_->next : head_) = chunk;
        tail_ = chunk;
      }
    }
    tail_->items[tail_->end++] = std::move(item);
    // Seen by a worker that is about to sleep or a searcher that is about
    // to stop, each of which looks again after its own change to the
    // pool's state (both sequentially consistent).
    size_.store(size_.load(std::memory_order_relaxed) + 1,
                std::memory_order_seq_cst);
    lock.unlock();
    delete fresh;
  }

  // False when the shard is empty or its lock is taken.
  bool TryPop(PoolItem* item) {
    std::unique_lock<SpinningMutex> lock(mu_, std::try_to_lock);
    if (!lock.owns_lock())
      return false;
    if (!head_ || head_->begin == head_->end)
      return false;
    PoolItem& slot = head_->items[head_->begin++];
    *item = std::move(slot);
    slot.block = nullptr;
    size_.store(size_.load(std::memory_order_relaxed) - 1,
                std::memory_order_relaxed);
    Chunk* done = nullptr;
    if (head_->begin == head_->end) {
      if (head_ == tail_) {
        head_->begin = head_->end = 0;  // Keep the last chunk.
      } else {
        done = head_;
        head_ = head_->next;
        if (!spare_) {
          spare_ = done;
          done = nullptr;
        }
      }
    }
    lock.unlock();
    delete done;
    return true;
  }

  bool MaybeNonEmpty() const {
    return size_.load(std::memory_order_relaxed) != 0;
  }
  size_t SizeSeqCst() const { return size_.load(std::memory_order_seq_cst); }

 private:
  static constexpr size_t kChunkItems = 128;
  struct Chunk {
    Chunk* next = nullptr;
    size_t begin = 0;
    size_t end = 0;
    PoolItem items[kChunkItems];
  };

  SpinningMutex mu_;
  Chunk* head_ = nullptr;   // Taken from at begin.
  Chunk* tail_ = nullptr;   // Added to at end.
  Chunk* spare_ = nullptr;  // One emptied chunk, kept for the next.
  std::atomic<size_t> size_{0};
};

thread_local size_t tls_shard = SIZE_MAX;

// The elastic pool all queues but the main queue run on. Leaked, so that
// detached threads never outlive it.
//
// Threads are started on demand up to the number of processors. A thread
// that runs out of work searches for a while, then sleeps on its own
// condition in a stack of idle threads (the most recently idle is woken
// first, so the others time out and exit). A submission wakes or starts a
// thread only when no thread is searching; a woken thread counts as
// searching, so one submission wakes one thread, and a searcher that finds
// work wakes the next one if more is queued. Past the processor count the
// pool grows only through the blocked-thread detector (CheckStall), a tick
// on the timer thread that runs while work waits with no thread free.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = (WatchProcessExit(), new Pool);
    return *pool;
  }

  void Submit(PoolItem item) {
    if (tls_shard == SIZE_MAX)
      tls_shard =
          next_shard_.fetch_add(1, std::memory_order_relaxed) % shard_count_;
    shards_[tls_shard].Push(std::move(item));
    if (NeedsHelp(state_.load(std::memory_order_seq_cst)))
      Help();
  }

  size_t ThreadCount() const {
    return Threads(state_.load(std::memory_order_relaxed));
  }

  // Idle threads wait again, with the idle time as it is now.
  void WakeIdle() {
    std::lock_guard<std::mutex> lock(mu_);
    for (Worker* worker : idle_)
      worker->cv.notify_one();
  }

 private:
  struct Worker {
    std::condition_variable cv;  // Waited on with the pool's mu_.
    bool idle = false;           // On the idle stack; guarded by mu_.
    size_t home = 0;             // The shard it looks at first.
    uint32_t random = 1;
    uint32_t pops = 0;
    // Blocks this thread finished; read by the blocked-thread detector.
    std::atomic<uint64_t> completed{0};
    std::atomic<pid_t> tid{0};  // 0 until the thread runs.
    std::atomic<bool> in_block{false};
    // References to `owed` this thread still has to drop.
    Queue* owed = nullptr;
    uint32_t owed_count = 0;
    // It is the thread that brings the pool to its cap.
    bool last_allowed = false;
  };

  // state_ packs the counts a submission reads in one load, so that it
  // never sees a thread between searching and sleeping.
  static constexpr uint64_t kSearchingOne = 1;
  static constexpr uint64_t kSleepingOne = uint64_t{1} << 16;
  static constexpr uint64_t kThreadOne = uint64_t{1} << 32;
  static constexpr uint64_t kArmedBit = uint64_t{1} << 48;
  static size_t Searching(uint64_t s) { return s & 0xffff; }
  static size_t Sleeping(uint64_t s) { return (s >> 16) & 0xffff; }
  static size_t Threads(uint64_t s) { return (s >> 32) & 0xffff; }

  Pool()
      : eager_threads_(std::min(ProcessorCount(), kMaxPoolThreads)),
        shard_count_(eager_threads_),
        shards_(new Shard[shard_count_]) {}

  // Whether queued work may find no thread without help.
  bool NeedsHelp(uint64_t s) const {
    if (Searching(s) != 0)
      return false;
    if (Sleeping(s) != 0 || Threads(s) < eager_threads_)
      return true;
    return !(s & kArmedBit) && Threads(s) < kMaxPoolThreads;
  }

  bool AnyQueuedSeqCst() const {
    for (size_t i = 0; i < shard_count_; ++i) {
      if (shards_[i].SizeSeqCst() != 0)
        return true;
    }
    return false;
  }

  // Sees that some thread will look at the queued work: wakes an idle
  // thread, starts one while there are fewer than processors, or arms the
  // blocked-thread detector.
  void Help() {
    Worker* start = nullptr;
    bool arm = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const uint64_t s = state_.load(std::memory_order_seq_cst);
      if (Searching(s) != 0)
        return;
      if (!idle_.empty()) {
        Worker* worker = idle_.back();
        idle_.pop_back();
        worker->idle = false;
        state_.fetch_add(kSearchingOne - kSleepingOne,
                         std::memory_order_seq_cst);
        // Under the lock: once woken, the worker may go on and exit.
        worker->cv.notify_one();
        return;
      }
      if (Threads(s) < eager_threads_) {
        start = NewWorkerLocked();
      } else if (!(s & kArmedBit) && Threads(s) < kMaxPoolThreads) {
        state_.fetch_or(kArmedBit, std::memory_order_seq_cst);
        last_completed_ = CompletedLocked();
        arm = true;
      }
    }
    if (start)
      StartWorker(start);
    if (arm)
      ScheduleStallTick();
  }

  // The new worker counts as a thread and as searching from here on.
  Worker* NewWorkerLocked() {
    auto* worker = new Worker;
    worker->home =
        next_shard_.fetch_add(1, std::memory_order_relaxed) % shard_count_;
    worker->random = static_cast<uint32_t>(worker->home) * 2654435761u + 1;
    workers_.push_back(worker);
    const uint64_t before =
        state_.fetch_add(kThreadOne + kSearchingOne, std::memory_order_seq_cst);
    worker->last_allowed = Threads(before) + 1 == kMaxPoolThreads;
    return worker;
  }

  void StartWorker(Worker* worker) {
    // Read first: once started, the worker belongs to its thread.
    const bool last_allowed = worker->last_allowed;
    if (StartDetached([this, worker] { ThreadMain(worker); })) {
      // Said once per process, outside the pool's lock: from here on,
      // blocks may wait for a thread while the pool stays as it is.
      if (last_allowed && !cap_reported_.exchange(true))
        ReportCapReached();
      return;
    }
    std::lock_guard<std::mutex> lock(mu_);
    workers_.erase(std::find(workers_.begin(), workers_.end(), worker));
    delete worker;
    const uint64_t before =
        state_.fetch_sub(kThreadOne + kSearchingOne, std::memory_order_seq_cst);
    if (Threads(before) == 1)
      Fatal("cannot start a pool thread");
  }

  uint64_t CompletedLocked() const {
    uint64_t sum = retired_completed_;
    for (const Worker* worker : workers_)
      sum += worker->completed.load(std::memory_order_relaxed);
    return sum;
  }

  void ScheduleStallTick() {
    TimerThread::Get().Add(NowNs() + kStallTickNs, [this] { CheckStall(); });
  }

  // The blocked-thread detector. Armed while work waits with every thread
  // busy; each tick in which no block finished and no thread is free starts
  // one more thread, so blocks that wait for blocks queued behind them
  // still run, while short blocks never make the pool grow past the
  // processors.
  void CheckStall() {
    Worker* start = nullptr;
    {
      std::lock_guard<std::mutex> lock(mu_);
      const uint64_t completed = CompletedLocked();
      const bool progressed = completed != last_completed_;
      last_completed_ = completed;
      const uint64_t s = state_.load(std::memory_order_seq_cst);
      if (Threads(s) >= kMaxPoolThreads || !AnyQueuedSeqCst()) {
        state_.fetch_and(~kArmedBit, std::memory_order_seq_cst);
        // A submission that saw the detector armed left its work to it.
        if (Threads(s) >= kMaxPoolThreads || !AnyQueuedSeqCst())
          return;
        state_.fetch_or(kArmedBit, std::memory_order_seq_cst);
      }
      if (progressed || Searching(s) != 0 || !idle_.empty()) {
        stalled_ticks_ = 0;
      } else if (++stalled_ticks_ >= kRunnableStallTicks ||
                 AnyWorkerBlockedLocked()) {
        stalled_ticks_ = 0;
        start = NewWorkerLocked();
      }
    }
    if (start)
      StartWorker(start);
    ScheduleStallTick();
  }

  // Whether every worker runs a block and one of them sleeps in the kernel
  // there, rather than runs or waits for a processor.
  bool AnyWorkerBlockedLocked() const {
    bool blocked = false;
    for (const Worker* worker : workers_) {
      const pid_t tid = worker->tid.load(std::memory_order_relaxed);
      if (tid == 0 || !worker->in_block.load(std::memory_order_relaxed))
        return false;  // About to look for work.
      if (!blocked && !ThreadIsRunnable(tid))
        blocked = true;
    }
    return blocked;
  }

  // From /proc/self/task/TID/stat; a thread whose state cannot be read
  // counts as blocked, so that the pool still grows.
  static bool ThreadIsRunnable(pid_t tid) {
    char path[64];
    snprintf(path, sizeof(path), "/proc/self/task/%d/stat",
             static_cast<int>(tid));
    FILE* file = fopen(path, "re");
    if (!file)
      return false;
    char line[512];
    const size_t n = fread(line, 1, sizeof(line) - 1, file);
    fclose(file);
    line[n] = '\0';
    // "TID (NAME) STATE ...": the name may hold spaces and parentheses.
    const char* close = strrchr(line, ')');
    return close && close[1] == ' ' && close[2] == 'R';
  }

  enum class Take { kTaken, kEmpty, kBusy };

  // The home shard first, then the others from a random one; now and then
  // the random one first, so that no shard waits behind a busy home. Never
  // waits for a shard's lock: workers queued up behind one preempted holder
  // would all stop. kBusy: work was seen behind a lock.
  Take TryTake(Worker* worker, PoolItem* item) {
    size_t first = worker->home;
    if ((++worker->pops & 15) == 0 || !shards_[first].MaybeNonEmpty()) {
      worker->random ^= worker->random << 13;
      worker->random ^= worker->random >> 17;
      worker->random ^= worker->random << 5;
      first = worker->random % shard_count_;
    }
    Take result = Take::kEmpty;
    for (size_t i = 0; i < shard_count_; ++i) {
      Shard& shard = shards_[(first + i) % shard_count_];
      if (shard.MaybeNonEmpty()) {
        if (shard.TryPop(item))
          return Take::kTaken;
        result = Take::kBusy;
      }
    }
    return result;
  }

  Take Spin(Worker* worker, PoolItem* item) {
    Take result = Take::kEmpty;
    for (int i = 0; i < kSpinRounds; ++i) {
      for (int j = 0; j < kPausesPerSpin; ++j)
        SpinPause();
      result = TryTake(worker, item);
      if (result == Take::kTaken)
        return result;
    }
    for (int i = 0; i < kYieldRounds; ++i) {
      sched_yield();
      result = TryTake(worker, item);
      if (result == Take::kTaken)
        return result;
    }
    return result;
  }

  // At most half of the threads search at once; the rest go to sleep.
  bool TryStartSearching() {
    uint64_t s = state_.load(std::memory_order_relaxed);
    do {
      if (2 * Searching(s) >= Threads(s))
        return false;
    } while (!state_.compare_exchange_weak(s, s + kSearchingOne,
                                           std::memory_order_seq_cst,
                                           std::memory_order_relaxed));
    return true;
  }

  // The last searcher to find work hands the search on if more is queued:
  // submissions made while it searched woke nobody.
  void StopSearching() {
    const uint64_t before =
        state_.fetch_sub(kSearchingOne, std::memory_order_seq_cst);
    if (Searching(before) == 1 && AnyQueuedSeqCst())
      Help();
  }

  // Puts the worker on the idle stack until it is woken (true: it goes on
  // as a searcher) or stays idle for the idle time (false: it has left the
  // pool and must exit).
  bool Sleep(Worker* worker, bool searching) {
    std::unique_lock<std::mutex> lock(mu_);
    state_.fetch_add(kSleepingOne - (searching ? kSearchingOne : 0),
                     std::memory_order_seq_cst);
    worker->idle = true;
    idle_.push_back(worker);
    lock.unlock();
    // A submission that still saw this thread searching woke nobody.
    bool queued = AnyQueuedSeqCst();
    lock.lock();
    for (;;) {
      if (!worker->idle)
        return true;  // Woken; the waker counted it as searching.
      if (queued) {
        idle_.erase(std::find(idle_.begin(), idle_.end(), worker));
        worker->idle = false;
        state_.fetch_add(kSearchingOne - kSleepingOne,
                         std::memory_order_seq_cst);
        return true;
      }
      const bool timed_out =
          worker->cv.wait_for(lock, IdleTimeout()) == std::cv_status::timeout;
      if (!worker->idle)
        return true;
      if (!timed_out || ProcessIsExiting())
        continue;  // The idle time changed, or no thread leaves now.
      queued = AnyQueuedSeqCst();
      if (queued)
        continue;
      idle_.erase(std::find(idle_.begin(), idle_.end(), worker));
      workers_.erase(std::find(workers_.begin(), workers_.end(), worker));
      retired_completed_ += worker->completed.load(std::memory_order_relaxed);
      state_.fetch_sub(kSleepingOne + kThreadOne, std::memory_order_seq_cst);
      return false;
    }
  }

  static void OweRelease(Worker* worker, Queue* queue) {
    if (queue->immortal)
      return;
    if (worker->owed == queue && worker->owed_count < kMaxOwedReleases) {
      ++worker->owed_count;
      return;
    }
    PayReleases(worker);
    worker->owed = queue;
    worker->owed_count = 1;
  }

  static void PayReleases(Worker* worker) {
    if (!worker->owed)
      return;
    worker->owed->Release(worker->owed_count);
    worker->owed = nullptr;
    worker->owed_count = 0;
  }

  void ThreadMain(Worker* worker) {
    NameThisThread("dispatch_worker");
    worker->tid.store(static_cast<pid_t>(syscall(SYS_gettid)),
                      std::memory_order_relaxed);
    tls_shard = worker->home;
    bool searching = true;  // So it was counted when started or woken.
    for (;;) {
      PoolItem item;
      Take take = TryTake(worker, &item);
      if (take != Take::kTaken) {
        // Out of work: a queue released by its owner goes now.
        PayReleases(worker);
        if (!searching)
          searching = TryStartSearching();
        if (searching)
          take = Spin(worker, &item);
      }
      if (take == Take::kBusy) {
        sched_yield();  // Work is there; its holder will let go.
        continue;
      }
      if (take == Take::kTaken) {
        if (searching) {
          searching = false;
          StopSearching();
        }
        worker->in_block.store(true, std::memory_order_relaxed);
        Queue* done = RunPoolItem(std::move(item));
        worker->in_block.store(false, std::memory_order_relaxed);
        if (done)
          OweRelease(worker, done);
        worker->completed.store(
            worker->completed.load(std::memory_order_relaxed) + 1,
            std::memory_order_relaxed);
        continue;
      }
      if (!Sleep(worker, searching))
        break;
      searching = true;
    }
    delete worker;
  }

  const size_t eager_threads_;
  const size_t shard_count_;
  const std::unique_ptr<Shard[]> shards_;
  std::atomic<size_t> next_shard_{0};
  std::atomic<uint64_t> state_{0};
  std::atomic<bool> cap_reported_{false};

  std::mutex mu_;
  std::vector<Worker*> idle_;       // The idle stack; top at the back.
  std::vector<Worker*> workers_;    // Every live worker.
  uint64_t retired_completed_ = 0;  // Finished by workers that exited.
  uint64_t last_completed_ = 0;     // At the detector's last tick.
  int stalled_ticks_ = 0;           // In a row, all threads runnable.
};

void RunBlock(Queue* queue, const dispatch_block_t& block) {
  Queue* outer = tls_current_queue;
  tls_current_queue = queue;
  block();
  tls_current_queue = outer;
}

// What the block holds goes before a group waiter may go on.
void RunPending(Queue* queue, PendingBlock pending) {
  RunBlock(queue, pending.block);
  pending.block = nullptr;
  if (pending.group)
    GroupLeave(pending.group, /*with_ref=*/true);
}

void DrainSerial(Queue* queue) {
  for (int ran = 0;; ++ran) {
    PendingBlock pending;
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
        Pool::Get().Submit(PoolItem{queue, nullptr, nullptr});
        return;
      }
      pending = std::move(queue->pending.front());
      queue->pending.pop_front();
    }
    RunPending(queue, std::move(pending));
  }
}

// Returns the queue whose reference the caller now has to drop, if any.
Queue* RunPoolItem(PoolItem item) {
  Queue* queue = item.queue;
  if (!item.block) {
    DrainSerial(queue);  // Takes over the item's reference.
    return nullptr;
  }
  RunPending(queue, PendingBlock{item.group, std::move(item.block)});
  return queue;
}

// Queues `block` (counted in `group`, entered and retained for it, if not
// null) on `queue`.
void Submit(Queue* queue, Group* group, dispatch_block_t block) {
  if (queue->concurrent) {
    queue->Retain();
    Pool::Get().Submit(PoolItem{queue, group, std::move(block)});
    return;
  }
  bool schedule = false;
  {
    std::lock_guard<std::mutex> lock(queue->mu);
    queue->pending.push_back(PendingBlock{group, std::move(block)});
    if (queue->main) {
      queue->main_cv.notify_all();
    } else if (!queue->scheduled) {
      queue->scheduled = true;
      schedule = true;
    }
  }
  if (schedule) {
    queue->Retain();  // Held by the drain until the queue is empty.
    Pool::Get().Submit(PoolItem{queue, nullptr, nullptr});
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
    PendingBlock pending;
    {
      std::lock_guard<std::mutex> lock(main->mu);
      pending = std::move(main->pending.front());
      main->pending.pop_front();
    }
    RunPending(main, std::move(pending));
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
  Submit(q, nullptr, std::move(block));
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
  GroupEnter(group, /*with_ref=*/false);
}

void dispatch_group_leave(dispatch_group_t group) {
  if (!group)
    Fatal("null group");
  GroupLeave(group, /*with_ref=*/false);
}

void dispatch_group_async(dispatch_group_t group,
                          dispatch_queue_t queue,
                          dispatch_block_t block) {
  if (!group)
    Fatal("null group");
  Queue* q = CheckedQueue(queue);
  if (!block)
    Fatal("null block");
  GroupEnter(group, /*with_ref=*/true);
  Submit(q, group, std::move(block));
}

long dispatch_group_wait(dispatch_group_t group, dispatch_time_t timeout) {
  if (!group)
    Fatal("null group");
  auto done = [group] {
    return Group::Count(group->word.load(std::memory_order_acquire)) == 0;
  };
  if (done())
    return 0;
  const uint64_t deadline =
      timeout == DISPATCH_TIME_FOREVER ? timeout : Resolve(timeout);
  GroupWaitSlot& slot = WaitSlotOf(group);
  std::unique_lock<std::mutex> lock(slot.mu);
  const uint64_t before =
      group->word.fetch_add(Group::kWaiterOne, std::memory_order_acq_rel);
  if (Group::Waiters(before) == Group::kWaiterMax)
    Fatal("too many waiters on a group");
  bool finished = true;
  if (deadline >= static_cast<uint64_t>(INT64_MAX))
    slot.cv.wait(lock, done);
  else
    finished = slot.cv.wait_until(lock, ToTimePoint(deadline), done);
  group->word.fetch_sub(Group::kWaiterOne, std::memory_order_relaxed);
  return finished ? 0 : 1;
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

void dispatch_sync(dispatch_queue_t queue, dispatch_block_t block) {
  Queue* q = CheckedQueue(queue);
  if (!block)
    Fatal("null block");
  if (tls_current_queue == q && !q->concurrent)
    Fatal("dispatch_sync onto the queue that runs the caller");
  struct Waiter {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
  } waiter;
  Submit(q, nullptr, [&waiter, &block] {
    block();
    // The caller may destroy the waiter as soon as it sees `done`.
    std::lock_guard<std::mutex> lock(waiter.mu);
    waiter.done = true;
    waiter.cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(waiter.mu);
  waiter.cv.wait(lock, [&waiter] { return waiter.done; });
}

void dispatch_queue_set_specific(dispatch_queue_t queue,
                                 const void* key,
                                 void* context,
                                 dispatch_function_t destructor) {
  Queue* q = CheckedQueue(queue);
  if (!key)
    return;
  internal::QueueSpecifics::Entry old{nullptr, nullptr, nullptr};
  {
    std::lock_guard<std::mutex> lock(q->specifics.mu);
    auto& entries = q->specifics.entries;
    auto it = std::find_if(entries.begin(), entries.end(),
                           [key](const auto& e) { return e.key == key; });
    if (it != entries.end()) {
      old = *it;
      entries.erase(it);
    }
    if (context)
      entries.push_back({key, context, destructor});
  }
  if (old.destructor)
    old.destructor(old.context);
}

void* dispatch_queue_get_specific(dispatch_queue_t queue, const void* key) {
  Queue* q = CheckedQueue(queue);
  std::lock_guard<std::mutex> lock(q->specifics.mu);
  for (const auto& entry : q->specifics.entries) {
    if (entry.key == key)
      return entry.context;
  }
  return nullptr;
}

void* dispatch_get_specific(const void* key) {
  Queue* current = tls_current_queue;
  return current ? dispatch_queue_get_specific(current, key) : nullptr;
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
