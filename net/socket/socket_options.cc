#include "net/socket/socket_options.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "net/base/net_errors.h"
#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

namespace {

int SetIntOption(SocketDescriptor fd, int level, int name, int32_t value) {
  const int rv = zy_shim::setsockopt(fd, level, name, &value, sizeof(value));
  return rv == 0 ? OK : MapSystemError(errno);
}

}  // namespace

int SetTCPNoDelay(SocketDescriptor fd, bool no_delay) {
  return SetIntOption(fd, IPPROTO_TCP, TCP_NODELAY, no_delay ? 1 : 0);
}

int SetReuseAddr(SocketDescriptor fd, bool reuse) {
  return SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, reuse ? 1 : 0);
}

int SetSocketReceiveBufferSize(SocketDescriptor fd, int32_t size) {
  return SetIntOption(fd, SOL_SOCKET, SO_RCVBUF, size);
}

int SetSocketSendBufferSize(SocketDescriptor fd, int32_t size) {
  return SetIntOption(fd, SOL_SOCKET, SO_SNDBUF, size);
}

}  // namespace mav_net
