// System socket descriptors of the socket layer. Any thread.
#ifndef NET_SOCKET_SOCKET_DESCRIPTOR_H_
#define NET_SOCKET_SOCKET_DESCRIPTOR_H_

namespace mav_net {

using SocketDescriptor = int;
inline constexpr SocketDescriptor kInvalidSocket = -1;

// A new socket with SO_NOSIGPIPE set, so that writing to a closed
// connection is an error rather than a signal; closed again when the option
// cannot be set. kInvalidSocket with errno left for the caller on failure.
SocketDescriptor CreatePlatformSocket(int family, int type, int protocol);

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKET_DESCRIPTOR_H_
