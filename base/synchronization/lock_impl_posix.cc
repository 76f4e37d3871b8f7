#include "base/synchronization/lock_impl.h"

#include <errno.h>
#include <string.h>

#include "base/logging.h"

namespace mav_base {
namespace internal {

LockImpl::LockImpl() {
  pthread_mutexattr_t attributes;
  int rv = pthread_mutexattr_init(&attributes);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  rv = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_NORMAL);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  rv = pthread_mutex_init(&native_handle_, &attributes);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
  pthread_mutexattr_destroy(&attributes);
}

LockImpl::~LockImpl() {
  int rv = pthread_mutex_destroy(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void LockImpl::Lock() {
  int rv = pthread_mutex_lock(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

bool LockImpl::Try() {
  int rv = pthread_mutex_trylock(&native_handle_);
  DCHECK(rv == 0 || rv == EBUSY) << ". " << strerror(rv);
  return rv == 0;
}

}  // namespace internal
}  // namespace mav_base
