// LocalIPStackDetect: whether IPv4 and IPv6 destinations are reachable,
// asked of the routing table through unconnected-then-connected UDP
// sockets (a UDP connect sends nothing). Blocks only for the system calls;
// any thread.
#ifndef NET_SOCKET_LOCAL_IP_STACK_DETECT_H_
#define NET_SOCKET_LOCAL_IP_STACK_DETECT_H_

namespace mav_net {

enum LocalIPStack {
  kLocalIPStackNone = 0,
  kLocalIPStackIPv4 = 1,
  kLocalIPStackIPv6 = 2,
  kLocalIPStackDual = 3,
};

// Bit 0: an IPv4 route exists; bit 1: an IPv6 route exists.
int LocalIPStackDetect();

}  // namespace mav_net

#endif  // NET_SOCKET_LOCAL_IP_STACK_DETECT_H_
