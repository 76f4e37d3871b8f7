// udp-bind EP: binds a UDPServerSocket to EP and prints "bound=EP" (the
// local address the system gave) or "error=E".
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "net/base/net_errors.h"
#include "net/socket/udp_server_socket.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

int RunUdpBind(const std::vector<std::string>& args) {
  mav_net::IPEndPoint endpoint;
  if (args.size() != 1 || !ParseEndpoint(args[0], &endpoint))
    return UsageError("udp-bind");
  ProbeIOThread io;
  int rv = mav_net::ERR_FAILED;
  io.RunTask([&] {
    mav_net::UDPServerSocket socket;
    rv = socket.Listen(endpoint);
    mav_net::IPEndPoint local;
    if (rv == mav_net::OK)
      rv = socket.GetLocalAddress(&local);
    if (rv == mav_net::OK)
      printf("bound=%s\n", local.ToString().c_str());
    else
      printf("error=%d\n", rv);
  });
  return rv == mav_net::OK ? 0 : 1;
}

}  // namespace kora_probe
