#include "base/synchronization/read_write_lock.h"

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
