// Small socket-option setters shared by the TCP and UDP sockets. Each sets
// one option as a 32-bit integer and returns a net error code. Any thread,
// on a descriptor its owner is not closing.
#ifndef NET_SOCKET_SOCKET_OPTIONS_H_
#define NET_SOCKET_SOCKET_OPTIONS_H_

#include <stdint.h>

#include "net/socket/socket_descriptor.h"

namespace mav_net {

// TCP_NODELAY.
int SetTCPNoDelay(SocketDescriptor fd, bool no_delay);
// SO_REUSEADDR.
int SetReuseAddr(SocketDescriptor fd, bool reuse);
// SO_RCVBUF and SO_SNDBUF.
int SetSocketReceiveBufferSize(SocketDescriptor fd, int32_t size);
int SetSocketSendBufferSize(SocketDescriptor fd, int32_t size);

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKET_OPTIONS_H_
