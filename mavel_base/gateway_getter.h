// GatewayGetter: finds the device's default IPv4 gateway in the kernel's
// routing table. Stateless and blocking (one small file read); call it on
// any thread.
#ifndef MAVEL_BASE_GATEWAY_GETTER_H_
#define MAVEL_BASE_GATEWAY_GETTER_H_

#include <stdint.h>

#include <string>

#include "net/base/ip_address.h"

namespace mavel {

class GatewayGetter {
 public:
  GatewayGetter() = delete;

  // 0 with the gateway of the default IPv4 route in *address. -1 when the
  // table cannot be read (*address untouched) or holds no default route
  // through a gateway (*address becomes 0.0.0.0).
  static int32_t GetGateway(mav_net::IPAddress* address);

  // The same over a table in the kernel's /proc/net/route text format.
  static int32_t GetGatewayFromRouteTable(const std::string& path,
                                          mav_net::IPAddress* address);
};

}  // namespace mavel

#endif  // MAVEL_BASE_GATEWAY_GETTER_H_
