#include "net/socket/socket_descriptor.h"

#include <errno.h>
#include <unistd.h>

#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

SocketDescriptor CreatePlatformSocket(int family, int type, int protocol) {
  const SocketDescriptor fd = zy_shim::socket(family, type, protocol);
  if (fd == kInvalidSocket)
    return kInvalidSocket;
  const int on = 1;
  if (zy_shim::setsockopt(fd, SOL_SOCKET, zy_shim::SO_NOSIGPIPE, &on,
                          sizeof(on)) != 0) {
    const int saved_errno = errno;
    close(fd);
    errno = saved_errno;
    return kInvalidSocket;
  }
  return fd;
}

}  // namespace mav_net
