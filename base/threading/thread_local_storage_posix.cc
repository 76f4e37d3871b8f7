/*
 * Wraps the pthread key calls; each key gets OnThreadExit as its destructor, which pthreads runs
 * at thread end for a non-null value.
 */
#include <string.h>

#include "base/logging.h"
#include "base/threading/thread_local_storage.h"

namespace mav_base {
namespace internal {

bool PlatformThreadLocalStorage::AllocTLS(TLSKey* key) {
  return pthread_key_create(key, &PlatformThreadLocalStorage::OnThreadExit) ==
         0;
}

void PlatformThreadLocalStorage::FreeTLS(TLSKey key) {
  int rv = pthread_key_delete(key);
  // pthread calls return the error number and don't set errno.
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

void PlatformThreadLocalStorage::SetTLSValue(TLSKey key, void* value) {
  int rv = pthread_setspecific(key, value);
  DCHECK_EQ(rv, 0) << ". " << strerror(rv);
}

}  // namespace internal
}  // namespace mav_base
