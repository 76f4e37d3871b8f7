// ip TEXT: reads TEXT as an IP literal and prints "address=A family=F"
// (1 IPv4, 2 IPv6), or "invalid" with exit code 1.
#include <stdio.h>

#include <string>
#include <vector>

#include "net/base/address_family.h"
#include "net/base/ip_address.h"
#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

int RunIp(const std::vector<std::string>& args) {
  if (args.size() != 1)
    return UsageError("ip");
  mav_net::IPAddress address;
  if (!address.AssignFromIPLiteral(args[0])) {
    printf("invalid\n");
    return 1;
  }
  printf("address=%s family=%d\n", address.ToString().c_str(),
         static_cast<int>(mav_net::GetAddressFamily(address)));
  return 0;
}

}  // namespace kora_probe
