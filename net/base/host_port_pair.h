// HostPortPair: a host name or literal and a 16-bit port. A plain value.
#ifndef NET_BASE_HOST_PORT_PAIR_H_
#define NET_BASE_HOST_PORT_PAIR_H_

#include <stdint.h>

#include <string>

namespace mav_net {

class HostPortPair {
 public:
  HostPortPair() = default;
  HostPortPair(const std::string& host, uint16_t port)
      : host_(host), port_(port) {}

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  void set_host(const std::string& host) { host_ = host; }
  void set_port(uint16_t port) { port_ = port; }

 private:
  std::string host_;
  uint16_t port_ = 0;
};

}  // namespace mav_net

#endif  // NET_BASE_HOST_PORT_PAIR_H_
