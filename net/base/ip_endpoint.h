// IPEndPoint: an IP address and a 16-bit port (host byte order), with its
// text form and conversions to and from system socket addresses. A plain
// value: copy it between threads freely.
#ifndef NET_BASE_IP_ENDPOINT_H_
#define NET_BASE_IP_ENDPOINT_H_

#include <stdint.h>
#include <sys/socket.h>

#include <string>

#include "net/base/address_family.h"
#include "net/base/ip_address.h"

namespace mav_net {

class IPEndPoint {
 public:
  // An empty address and port 0.
  IPEndPoint();
  IPEndPoint(const IPAddress& address, uint16_t port);
  IPEndPoint(const IPEndPoint& other);
  IPEndPoint& operator=(const IPEndPoint& other);
  ~IPEndPoint();

  const IPAddress& address() const { return address_; }
  uint16_t port() const { return port_; }

  AddressFamily GetFamily() const;
  // AF_INET, AF_INET6 or AF_UNSPEC.
  int GetSockAddrFamily() const;

  // Writes the endpoint into `address`, which has room for `*address_length`
  // bytes, and sets `*address_length` to the bytes used (16 for IPv4, 28 for
  // IPv6). False for an empty address or too little room.
  bool ToSockAddr(struct sockaddr* address, socklen_t* address_length) const;

  // Reads an AF_INET or AF_INET6 address of `address_length` bytes. False,
  // leaving the endpoint as it was, for a short or foreign address.
  bool FromSockAddr(const struct sockaddr* address, socklen_t address_length);

  // "192.0.2.1:80", "[2001:db8::1]:443"; empty for an empty address.
  std::string ToString() const;
  std::string ToStringWithoutPort() const;

  // IPv4 before IPv6, then by address bytes, then by port.
  bool operator<(const IPEndPoint& other) const;
  bool operator==(const IPEndPoint& other) const;
  bool operator!=(const IPEndPoint& other) const { return !(*this == other); }

 private:
  IPAddress address_;
  uint16_t port_;
};

}  // namespace mav_net

#endif  // NET_BASE_IP_ENDPOINT_H_
