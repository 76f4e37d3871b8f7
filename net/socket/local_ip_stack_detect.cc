#include "net/socket/local_ip_stack_detect.h"

#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

namespace {

constexpr int kMaxEintrRetries = 10;
constexpr uint16_t kProbePort = 65535;

// Whether the system has a route to `address`: a UDP connect only looks it
// up.
bool TestUdpConnect(int family, const sockaddr* address, socklen_t length) {
  const int fd = zy_shim::socket(family, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0)
    return false;
  int rv;
  int retries = 0;
  do {
    rv = connect(fd, address, length);
  } while (rv == -1 && errno == EINTR && retries++ < kMaxEintrRetries);
  const bool connected = rv == 0;
  // Not retried: on Linux the descriptor is gone even when close reports
  // EINTR, and a retry could close a descriptor another thread just got.
  close(fd);
  return connected;
}

bool HaveIPv4() {
  sockaddr_in addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kProbePort);
  // 8.8.8.8
  addr.sin_addr.s_addr = htonl(0x08080808);
  return TestUdpConnect(AF_INET, reinterpret_cast<const sockaddr*>(&addr),
                        sizeof(addr));
}

bool HaveIPv6() {
  sockaddr_in6 addr;
  memset(&addr, 0, sizeof(addr));
  addr.sin6_family = AF_INET6;
  addr.sin6_port = htons(kProbePort);
  // 2000::
  addr.sin6_addr.s6_addr[0] = 0x20;
  return TestUdpConnect(AF_INET6, reinterpret_cast<const sockaddr*>(&addr),
                        sizeof(addr));
}

}  // namespace

int LocalIPStackDetect() {
  int stack = kLocalIPStackNone;
  if (HaveIPv4())
    stack |= kLocalIPStackIPv4;
  if (HaveIPv6())
    stack |= kLocalIPStackIPv6;
  return stack;
}

}  // namespace mav_net
