// ipstack: prints "stack=N", what LocalIPStackDetect finds (bit 0 IPv4,
// bit 1 IPv6).
#include <stdio.h>

#include <string>
#include <vector>

#include "net/socket/local_ip_stack_detect.h"
#include "tools/kora-probe/net/net_commands.h"

namespace kora_probe {

int RunIpStack(const std::vector<std::string>& args) {
  if (!args.empty())
    return UsageError("ipstack");
  printf("stack=%d\n", mav_net::LocalIPStackDetect());
  return 0;
}

}  // namespace kora_probe
