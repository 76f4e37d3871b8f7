// The encoder's portable thread primitives over POSIX threads: a plain
// mutex, an event (a condition variable paired with a mutex and a
// counter, signalled down to zero), joinable threads, a sleep and the
// wall clock. Plain functions, usable from any thread; each object is
// owned by whoever created it.
#ifndef CODEC_H264_ENCODER_COMMON_QV264_THREAD_H_
#define CODEC_H264_ENCODER_COMMON_QV264_THREAD_H_

#include <pthread.h>
#include <sched.h>
#include <stdint.h>

#include <atomic>
#include <chrono>

#include "shims/cpu/spin_pause.h"

namespace Qv264Common {

using Qv264Mutex = pthread_mutex_t;
using Qv264Event = pthread_cond_t;
using Qv264Thread = pthread_t;
using Qv264ThreadRoutine = void* (*)(void*);

// Each returns 0 or the error code of the failing call.
int Qv264MutexInit(Qv264Mutex* mutex);
int Qv264MutexLock(Qv264Mutex* mutex);
int Qv264MutexUnlock(Qv264Mutex* mutex);
int Qv264MutexDestroy(Qv264Mutex* mutex);

int Qv264EventOpen(Qv264Event* event);
int Qv264EventClose(Qv264Event* event);
// Under `mutex`: one count down; wakes one waiter once the count is 0 or
// below. With `mirror`, the new count is stored there too, for a waiter
// that looks at it without the mutex before it sleeps (Qv264SpinUntil).
int Qv264EventSignal(Qv264Event* event,
                     Qv264Mutex* mutex,
                     int* counter,
                     std::atomic<int>* mirror = nullptr);
// Under `mutex`: waits while the count is above 0; the last wait's status.
int Qv264EventWait(Qv264Event* event, Qv264Mutex* mutex, int* counter);

// Looks at `done` until it holds or `ns` have passed, with the
// processor's pause between looks and a yield to any other thread of the
// core; whether it held. For a thread about to sleep on what another
// thread is about to make true (the note of qvs_thread.h), so that it
// need not be woken; never with a lock held.
template <typename Done>
bool Qv264SpinUntil(const Done& done, int64_t ns) {
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::nanoseconds(ns);
  while (!done()) {
    for (int i = 0; i < 32; ++i)
      zy_shim::SpinPause();
    if (std::chrono::steady_clock::now() >= until)
      return false;
    sched_yield();
  }
  return true;
}

// A joinable thread of system contention scope with the scheduling it
// inherits from its creator (a real-time policy would be refused to an
// unprivileged process). 0 or the code of the first failing call.
int Qv264ThreadCreate(Qv264Thread* thread,
                      Qv264ThreadRoutine routine,
                      void* argument,
                      const pthread_attr_t* attributes);
int Qv264ThreadJoin(Qv264Thread thread);
// From the given count of further creations on, Qv264ThreadCreate fails
// with EAGAIN; a negative count restores it. For tests.
void Qv264FailThreadCreateAfterForTesting(int count);
// Threads keep their inherited names; returns 0.
int Qv264ThreadSetName(const char* name);
void Qv264Sleep(uint32_t milliseconds);

// A mutex object: initialised on construction, destroyed with it.
class CQvsLock {
 public:
  CQvsLock();
  ~CQvsLock();
  CQvsLock(const CQvsLock&) = delete;
  CQvsLock& operator=(const CQvsLock&) = delete;

  int Lock();
  int Unlock();
  Qv264Mutex* GetMutex() { return &mutex_; }

 private:
  Qv264Mutex mutex_;
};

// Holds a CQvsLock for a scope.
class CQvsAutoLock {
 public:
  explicit CQvsAutoLock(CQvsLock* lock) : lock_(lock) { lock_->Lock(); }
  ~CQvsAutoLock() { lock_->Unlock(); }
  CQvsAutoLock(const CQvsAutoLock&) = delete;
  CQvsAutoLock& operator=(const CQvsAutoLock&) = delete;

 private:
  CQvsLock* lock_;
};

// Wall-clock time in microseconds.
int64_t QvsTime();

}  // namespace Qv264Common

#endif  // CODEC_H264_ENCODER_COMMON_QV264_THREAD_H_
