#include "codec/h264_encoder/common/qv264_thread.h"

#include <errno.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>

namespace Qv264Common {

namespace {

std::atomic<int> g_creations_before_failure{-1};

}  // namespace

int Qv264MutexInit(Qv264Mutex* mutex) {
  return pthread_mutex_init(mutex, nullptr);
}

int Qv264MutexLock(Qv264Mutex* mutex) {
  return pthread_mutex_lock(mutex);
}

int Qv264MutexUnlock(Qv264Mutex* mutex) {
  return pthread_mutex_unlock(mutex);
}

int Qv264MutexDestroy(Qv264Mutex* mutex) {
  return pthread_mutex_destroy(mutex);
}

int Qv264EventOpen(Qv264Event* event) {
  return pthread_cond_init(event, nullptr);
}

int Qv264EventClose(Qv264Event* event) {
  return pthread_cond_destroy(event);
}

int Qv264EventSignal(Qv264Event* event,
                     Qv264Mutex* mutex,
                     int* counter,
                     std::atomic<int>* mirror) {
  int result = pthread_mutex_lock(mutex);
  if (result != 0)
    return result;
  --*counter;
  if (mirror)
    mirror->store(*counter, std::memory_order_release);
  if (*counter <= 0)
    result = pthread_cond_signal(event);
  pthread_mutex_unlock(mutex);
  return result;
}

int Qv264EventWait(Qv264Event* event, Qv264Mutex* mutex, int* counter) {
  int result = pthread_mutex_lock(mutex);
  if (result != 0)
    return result;
  while (*counter > 0) {
    result = pthread_cond_wait(event, mutex);
    if (result != 0)
      break;
  }
  pthread_mutex_unlock(mutex);
  return result;
}

int Qv264ThreadCreate(Qv264Thread* thread,
                      Qv264ThreadRoutine routine,
                      void* argument,
                      const pthread_attr_t* attributes) {
  (void)attributes;
  if (g_creations_before_failure.load() >= 0 &&
      g_creations_before_failure.fetch_sub(1) <= 0) {
    g_creations_before_failure.store(0);
    return EAGAIN;
  }
  pthread_attr_t attr;
  int result = pthread_attr_init(&attr);
  if (result != 0)
    return result;
  result = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  if (result == 0)
    result = pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM);
  if (result == 0)
    result = pthread_attr_setinheritsched(&attr, PTHREAD_INHERIT_SCHED);
  if (result == 0)
    result = pthread_create(thread, &attr, routine, argument);
  pthread_attr_destroy(&attr);
  return result;
}

int Qv264ThreadJoin(Qv264Thread thread) {
  return pthread_join(thread, nullptr);
}

void Qv264FailThreadCreateAfterForTesting(int count) {
  g_creations_before_failure.store(count < 0 ? -1 : count);
}

int Qv264ThreadSetName(const char* /*name*/) {
  return 0;
}

void Qv264Sleep(uint32_t milliseconds) {
  usleep(milliseconds * 1000);
}

CQvsLock::CQvsLock() {
  Qv264MutexInit(&mutex_);
}

CQvsLock::~CQvsLock() {
  Qv264MutexDestroy(&mutex_);
}

int CQvsLock::Lock() {
  return Qv264MutexLock(&mutex_);
}

int CQvsLock::Unlock() {
  return Qv264MutexUnlock(&mutex_);
}

int64_t QvsTime() {
  struct timeval now;
  gettimeofday(&now, nullptr);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_usec;
}

}  // namespace Qv264Common
