// udp-recv --bind EP --read-size N --count K: binds a UDPServerSocket,
// prints "bound=EP", then reads K datagrams of at most N bytes each and
// prints "len=L from=EP" or "error=E" per read.
#include <stdio.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/udp_server_socket.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

namespace {

constexpr int kTimeoutMs = 30000;

}  // namespace

int RunUdpRecv(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  mav_net::IPEndPoint endpoint;
  int read_size = 0;
  int count = 0;
  if (!ParseFlags(args, {"bind", "read-size", "count"}, &flags, nullptr) ||
      !ParseEndpoint(FlagValue(flags, "bind", ""), &endpoint) ||
      !mav_base::StringToInt(FlagValue(flags, "read-size", ""), &read_size) ||
      !mav_base::StringToInt(FlagValue(flags, "count", ""), &count) ||
      read_size <= 0 || read_size > 65536 || count < 0) {
    return UsageError("udp-recv");
  }
  ProbeIOThread io;
  std::unique_ptr<mav_net::UDPServerSocket> socket;
  int rv = mav_net::ERR_FAILED;
  io.RunTask([&] {
    socket = std::make_unique<mav_net::UDPServerSocket>();
    rv = socket->Listen(endpoint);
    mav_net::IPEndPoint local;
    if (rv == mav_net::OK)
      rv = socket->GetLocalAddress(&local);
    if (rv == mav_net::OK)
      printf("bound=%s\n", local.ToString().c_str());
    else
      printf("error=%d\n", rv);
    fflush(stdout);
  });
  bool ok = rv == mav_net::OK;
  auto buf = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(read_size);
  for (int i = 0; ok && i < count; ++i) {
    mav_net::IPEndPoint from;
    const int result = io.RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->RecvFrom(buf.get(), read_size, &from, std::move(done));
        },
        kTimeoutMs);
    if (result >= 0)
      printf("len=%d from=%s\n", result, from.ToString().c_str());
    else
      printf("error=%d\n", result);
    fflush(stdout);
    if (result == mav_net::ERR_TIMED_OUT)
      ok = false;
  }
  io.RunTask([&] { socket.reset(); });
  return ok ? 0 : 1;
}

}  // namespace kora_probe
