#include "base/synchronization/condition_variable.h"

#include <string.h>
#include <time.h>

#include "base/logging.h"

namespace mav_base {

ConditionVariable::ConditionVariable(Lock* user_lock)
    : user_mutex_(user_lock->impl()->native_handle()) {
  pthread_condattr_t attributes;
  int rv = pthread_condattr_init(&attributes);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  // Monotonic, so that a wall-clock change never stretches a timed wait.
  rv = pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  rv = pthread_cond_init(&condition_, &attributes);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  pthread_condattr_destroy(&attributes);
}

ConditionVariable::~ConditionVariable() {
  int rv = pthread_cond_destroy(&condition_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void ConditionVariable::Wait() {
  int rv = pthread_cond_wait(&condition_, user_mutex_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void ConditionVariable::Signal() {
  int rv = pthread_cond_signal(&condition_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void ConditionVariable::Broadcast() {
  int rv = pthread_cond_broadcast(&condition_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

}  // namespace mav_base
