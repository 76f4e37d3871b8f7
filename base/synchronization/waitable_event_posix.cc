#include "base/synchronization/waitable_event.h"

#include <errno.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include "base/logging.h"
#include "base/memory/ref_counted.h"
#include "base/synchronization/lock.h"

namespace mav_base {

namespace {

struct timespec MonotonicNow() {
  struct timespec now;
  int rv = clock_gettime(CLOCK_MONOTONIC, &now);
  DCHECK_EQ(rv, 0);
  return now;
}

bool ReachedDeadline(const struct timespec& deadline) {
  const struct timespec now = MonotonicNow();
  return now.tv_sec > deadline.tv_sec ||
         (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// Now + delta for a positive, finite delta; false when that lies beyond the
// clock's range, which then counts as no deadline at all.
bool ComputeDeadline(TimeDelta delta, struct timespec* deadline) {
  const struct timespec now = MonotonicNow();
  const int64_t whole_seconds = delta.InSeconds();
  long nanoseconds = static_cast<long>(
      (delta - TimeDelta::FromSeconds(whole_seconds)).InMicroseconds() *
      TimeDelta::kNanosecondsPerMicrosecond);
  time_t seconds;
  if (__builtin_add_overflow(now.tv_sec, whole_seconds, &seconds))
    return false;
  nanoseconds += now.tv_nsec;
  if (nanoseconds >= TimeDelta::kNanosecondsPerSecond) {
    nanoseconds -= TimeDelta::kNanosecondsPerSecond;
    if (__builtin_add_overflow(seconds, 1, &seconds))
      return false;
  }
  deadline->tv_sec = seconds;
  deadline->tv_nsec = nanoseconds;
  return true;
}

}  // namespace

class WaitableEvent::Kernel : public RefCountedThreadSafe<Kernel> {
 public:
  Kernel(bool manual_reset, bool signaled)
      : manual_reset_(manual_reset), signaled_(signaled) {
    pthread_condattr_t attributes;
    int rv = pthread_condattr_init(&attributes);
    DCHECK_EQ(rv, 0) << ". " << strerror(rv);
    // Deadlines are on the monotonic clock: wall-clock changes don't move
    // them.
    rv = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    DCHECK_EQ(rv, 0) << ". " << strerror(rv);
    rv = pthread_cond_init(&condition_, &attributes);
    DCHECK_EQ(rv, 0) << ". " << strerror(rv);
    pthread_condattr_destroy(&attributes);
  }
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  void Signal() {
    AutoLock auto_lock(lock_);
    if (signaled_)
      return;
    signaled_ = true;
    // Only one waiter can consume an automatic event: wake one. The others
    // would find it gone and go back to sleep.
    int rv = manual_reset_ ? pthread_cond_broadcast(&condition_)
                           : pthread_cond_signal(&condition_);
    DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  }

  void Reset() {
    AutoLock auto_lock(lock_);
    signaled_ = false;
  }

  bool IsSignaled() {
    AutoLock auto_lock(lock_);
    return ConsumeLocked();
  }

  // Null `deadline`: no time limit.
  bool Wait(const struct timespec* deadline) {
    AutoLock auto_lock(lock_);
    for (;;) {
      // Woken, spuriously or by a signal the thread received, or timed out:
      // the flag and the clock decide, not the reason for waking.
      if (ConsumeLocked())
        return true;
      int rv;
      if (deadline) {
        if (ReachedDeadline(*deadline))
          return false;
        rv = pthread_cond_timedwait(&condition_, lock_.impl()->native_handle(),
                                    deadline);
        DCHECK(rv == 0 || rv == ETIMEDOUT) << strerror(rv);
      } else {
        rv = pthread_cond_wait(&condition_, lock_.impl()->native_handle());
        DCHECK_EQ(rv, 0) << ". " << strerror(rv);
      }
    }
  }

 private:
  friend class RefCountedThreadSafe<Kernel>;

  ~Kernel() {
    int rv = pthread_cond_destroy(&condition_);
    DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  }

  bool ConsumeLocked() {
    if (!signaled_)
      return false;
    if (!manual_reset_)
      signaled_ = false;
    return true;
  }

  const bool manual_reset_;
  Lock lock_;
  pthread_cond_t condition_;
  bool signaled_;  // Guarded by lock_.
};

WaitableEvent::WaitableEvent(ResetPolicy reset_policy,
                             InitialState initial_state)
    : kernel_(MakeRefCounted<Kernel>(reset_policy == ResetPolicy::MANUAL,
                                     initial_state == InitialState::SIGNALED)) {
}

WaitableEvent::~WaitableEvent() = default;

void WaitableEvent::Signal() {
  // The moment the flag is set a waiter may return and destroy this event:
  // from then on only the local reference is touched.
  scoped_refptr<Kernel> kernel = kernel_;
  kernel->Signal();
}

void WaitableEvent::Reset() {
  kernel_->Reset();
}

bool WaitableEvent::IsSignaled() {
  return kernel_->IsSignaled();
}

void WaitableEvent::Wait() {
  TimedWait(TimeDelta::Max());
}

bool WaitableEvent::TimedWait(TimeDelta wait_delta) {
  if (wait_delta <= TimeDelta())
    return IsSignaled();
  scoped_refptr<Kernel> kernel = kernel_;
  struct timespec deadline;
  if (!wait_delta.is_max() && ComputeDeadline(wait_delta, &deadline))
    return kernel->Wait(&deadline);
  return kernel->Wait(nullptr);
}

}  // namespace mav_base
