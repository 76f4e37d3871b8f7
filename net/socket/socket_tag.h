// SocketTag: a traffic tag for sockets. Tags have no effect on this
// platform: every two tags compare equal, so a socket never applies one.
// A plain value.
#ifndef NET_SOCKET_SOCKET_TAG_H_
#define NET_SOCKET_SOCKET_TAG_H_

namespace mav_net {

class SocketTag {
 public:
  SocketTag() = default;

  bool operator==(const SocketTag& other) const { return true; }
  bool operator!=(const SocketTag& other) const { return false; }
  bool operator<(const SocketTag& other) const { return false; }
};

}  // namespace mav_net

#endif  // NET_SOCKET_SOCKET_TAG_H_
