// ScopedFD owns a POSIX file descriptor and closes it once when it goes out
// of scope. Move-only; an instance belongs to one thread at a time.
#ifndef BASE_FILES_SCOPED_FILE_H_
#define BASE_FILES_SCOPED_FILE_H_

#include "base/files/scoped_generic.h"

namespace mav_base {
namespace internal {

struct ScopedFDCloseTraits {
  static int InvalidValue() { return -1; }
  // Closes once; closing a descriptor that was not open (EBADF) means some
  // other owner closed it, which is a programming error.
  static void Free(int fd);
};

}  // namespace internal

using ScopedFD = ScopedGeneric<int, internal::ScopedFDCloseTraits>;

}  // namespace mav_base

#endif  // BASE_FILES_SCOPED_FILE_H_
