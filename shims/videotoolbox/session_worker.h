// What the compression and decompression sessions share: the worker
// thread that runs a session's jobs in order, with a marker a caller can
// wait for and the hand-back of what the worker never ran; the fault hooks
// of one kind of session with its session counts; and the handle's
// reference count. Internal to the stand-ins.
#ifndef SHIMS_VIDEOTOOLBOX_SESSION_WORKER_H_
#define SHIMS_VIDEOTOOLBOX_SESSION_WORKER_H_

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "shims/videotoolbox/vt_compression_session.h"

namespace zy_shim {
namespace vt_internal {

// A session's state shared by its handle and its worker thread. Callers
// queue jobs from any thread under `mu_`; the worker runs them in order.
// After invalidation the worker stops, and every job it never ran and
// every output it held is handed back once, so callers can free their
// contexts. The derived session guards its own shared state with `mu_`
// too and waits on `cv_`, which is notified on invalidation.
template <typename Job>
class SessionWorker {
 public:
  virtual ~SessionWorker() = default;

  // Starts the worker thread, which keeps `self` until it ends.
  static void Start(std::shared_ptr<SessionWorker> self) {
    self->worker_ = std::thread([self] { self->Run(); });
  }

  void Invalidate() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (invalidated_) {
        return;
      }
      invalidated_ = true;
      OnInvalidatedLocked();
      cv_.notify_all();
    }
    if (OnWorker()) {
      worker_.detach();
    } else if (worker_.joinable()) {
      worker_.join();
    }
  }

 protected:
  // On the worker: runs a job and frees what it holds.
  virtual void RunJob(Job& job) = 0;
  // On the worker, for a marker: gives out every held output.
  virtual void RunMarker() = 0;
  // On the worker once it stopped: a job it never ran, then what it held.
  virtual void DropJob(Job& job) = 0;
  virtual void DropHeld() = 0;
  // With `mu_` held, as the session is invalidated (before any waiter
  // wakes).
  virtual void OnInvalidatedLocked() {}

  bool OnWorker() const {
    return std::this_thread::get_id() == worker_.get_id();
  }

  // With `mu_` held.
  void PushLocked(const Job& job) {
    entries_.push_back(Entry{job, false});
    cv_.notify_all();
  }

  // With `mu_` held in `lock`: queues a marker and waits until the worker
  // has run it or the session is invalidated.
  OSStatus WaitForMarker(std::unique_lock<std::mutex>& lock) {
    if (OnWorker()) {
      return kVTParameterErr;  // From the output callback: would wait forever.
    }
    entries_.push_back(Entry{Job(), true});
    const int64_t wanted = ++markers_asked_;
    cv_.notify_all();
    cv_.wait(lock, [&] { return markers_done_ >= wanted || invalidated_; });
    return noErr;
  }

  // Guarded by `mu_`.
  std::mutex mu_;
  std::condition_variable cv_;
  bool invalidated_ = false;

 private:
  struct Entry {
    Job job;
    bool marker;
  };

  void Run() {
    for (;;) {
      Entry entry;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return !entries_.empty() || invalidated_; });
        if (invalidated_) {
          break;
        }
        entry = entries_.front();
        entries_.pop_front();
      }
      if (entry.marker) {
        RunMarker();
        std::lock_guard<std::mutex> lock(mu_);
        ++markers_done_;
        cv_.notify_all();
        continue;
      }
      RunJob(entry.job);
    }
    std::deque<Entry> left;
    {
      std::lock_guard<std::mutex> lock(mu_);
      left.swap(entries_);
    }
    for (Entry& entry : left) {
      if (!entry.marker) {
        DropJob(entry.job);
      }
    }
    DropHeld();
  }

  std::thread worker_;

  // Guarded by `mu_`.
  std::deque<Entry> entries_;
  int64_t markers_asked_ = 0;
  int64_t markers_done_ = 0;
};

// The fault hooks of one kind of session (`Faults` has create_fail_count
// and create_status), the frames counted since they were set, and the
// sessions created and alive. One per kind, for the whole process; never
// destroyed, so sessions ending at exit still find it.
template <typename Faults>
struct FaultHooks {
  static FaultHooks& Get() {
    static FaultHooks* hooks = new FaultHooks;
    return *hooks;
  }

  void Set(const Faults& f) {
    std::lock_guard<std::mutex> lock(mu);
    faults = f;
    next_frame = 0;
  }

  // Whether this creation fails under the faults, with `*status`.
  bool CreationFails(OSStatus* status) {
    std::lock_guard<std::mutex> lock(mu);
    if (faults.create_fail_count == 0) {
      return false;
    }
    if (faults.create_fail_count > 0) {
      --faults.create_fail_count;
    }
    *status = faults.create_status;
    return true;
  }

  void NoteCreated() {
    {
      std::lock_guard<std::mutex> lock(mu);
      ++created;
    }
    ++live;
  }

  int64_t Created() {
    std::lock_guard<std::mutex> lock(mu);
    return created;
  }

  // Guarded by `mu`.
  std::mutex mu;
  Faults faults;
  int64_t next_frame = 0;
  int64_t created = 0;

  std::atomic<int64_t> live{0};
};

// The handle's reference count; the handle starts with one.
class HandleRefs {
 public:
  void Retain() { refs_.fetch_add(1, std::memory_order_relaxed); }
  // Whether that was the last reference.
  bool Release() { return refs_.fetch_sub(1, std::memory_order_acq_rel) == 1; }

 private:
  std::atomic<int> refs_{1};
};

}  // namespace vt_internal
}  // namespace zy_shim

#endif  // SHIMS_VIDEOTOOLBOX_SESSION_WORKER_H_
