// udp-send --to EP --size N [--count K]: sends K (default 1) datagrams of N
// bytes from a UDPServerSocket bound to the any-address and prints
// "sent=K" or the first "error=E".
#include <stdio.h>
#include <string.h>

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

int RunUdpSend(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  mav_net::IPEndPoint to;
  int size = 0;
  int count = 0;
  if (!ParseFlags(args, {"to", "size", "count"}, &flags, nullptr) ||
      !ParseEndpoint(FlagValue(flags, "to", ""), &to) ||
      !mav_base::StringToInt(FlagValue(flags, "size", ""), &size) ||
      !mav_base::StringToInt(FlagValue(flags, "count", "1"), &count) ||
      size < 0 || size > 65507 || count < 0) {
    return UsageError("udp-send");
  }
  ProbeIOThread io;
  std::unique_ptr<mav_net::UDPServerSocket> socket;
  int rv = mav_net::ERR_FAILED;
  io.RunTask([&] {
    socket = std::make_unique<mav_net::UDPServerSocket>();
    const mav_net::IPAddress any = to.address().IsIPv6()
                                       ? mav_net::IPAddress::IPv6AllZeros()
                                       : mav_net::IPAddress::IPv4AllZeros();
    rv = socket->Listen(mav_net::IPEndPoint(any, 0));
  });
  auto buf =
      mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(size > 0 ? size : 1);
  memset(buf->data(), 'u', static_cast<size_t>(buf->size()));
  int sent = 0;
  while (rv == mav_net::OK && sent < count) {
    const int result = io.RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->SendTo(buf.get(), size, to, std::move(done));
        },
        kTimeoutMs);
    if (result < 0)
      rv = result;
    else
      ++sent;
  }
  if (rv == mav_net::OK)
    printf("sent=%d\n", sent);
  else
    printf("error=%d\n", rv);
  io.RunTask([&] { socket.reset(); });
  return rv == mav_net::OK ? 0 : 1;
}

}  // namespace kora_probe
