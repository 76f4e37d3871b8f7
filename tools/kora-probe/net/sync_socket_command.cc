// sync-socket connect HOST PORT [--timeout-ms T]: one blocking connect of a
// TcpSyncSocket; prints "connected=0|1 elapsed_ms=E".
#include <stdio.h>

#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/time/time.h"
#include "mavel_base/socket/tcp_sync_socket.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

int RunSyncSocket(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<std::string> positional;
  int port = 0;
  int timeout_ms = -1;
  if (!ParseFlags(args, {"timeout-ms"}, &flags, &positional) ||
      positional.size() != 3 || positional[0] != "connect" ||
      !mav_base::StringToInt(positional[2], &port) || port <= 0 ||
      port > 65535 ||
      !mav_base::StringToInt(FlagValue(flags, "timeout-ms", "-1"),
                             &timeout_ms) ||
      timeout_ms < -1 || timeout_ms > 600000) {
    return UsageError("sync-socket");
  }
  mavel::TcpSyncSocket socket;
  socket.SetTimeout(timeout_ms, -1, -1);
  const int64_t start = mav_base::TimeTicks::NowMs();
  const bool connected =
      socket.Connect(positional[1].c_str(), static_cast<unsigned short>(port));
  printf("connected=%d elapsed_ms=%lld\n", connected ? 1 : 0,
         static_cast<long long>(mav_base::TimeTicks::NowMs() - start));
  socket.Close();
  return connected ? 0 : 1;
}

}  // namespace kora_probe
