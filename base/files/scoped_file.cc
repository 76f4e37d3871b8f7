#include "base/files/scoped_file.h"

#include <errno.h>
#include <unistd.h>

#include "base/logging.h"

namespace mav_base {
namespace internal {

void ScopedFDCloseTraits::Free(int fd) {
  // Never retried: the descriptor is released even when close() reports
  // EINTR. Other errors (EIO on a network file system) are not actionable.
  int ret = close(fd);
  if (ret != 0 && errno == EBADF)
    PCHECK(0 == ret);
}

}  // namespace internal
}  // namespace mav_base
