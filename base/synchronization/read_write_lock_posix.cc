#include "base/synchronization/read_write_lock.h"

#include <errno.h>
#include <string.h>

#include "base/logging.h"

namespace mav_base {
namespace subtle {

ReadWriteLock::~ReadWriteLock() {
  int rv = pthread_rwlock_destroy(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void ReadWriteLock::ReadAcquire() {
  int rv = pthread_rwlock_rdlock(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

bool ReadWriteLock::TryReadAcquire() {
  int rv = pthread_rwlock_tryrdlock(&native_handle_);
  DCHECK(rv == 0 || rv == EBUSY) << ". " << strerror(rv);
  return rv == 0;
}

void ReadWriteLock::ReadRelease() {
  int rv = pthread_rwlock_unlock(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void ReadWriteLock::WriteAcquire() {
  int rv = pthread_rwlock_wrlock(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void ReadWriteLock::WriteRelease() {
  int rv = pthread_rwlock_unlock(&native_handle_);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

}  // namespace subtle
}  // namespace mav_base
