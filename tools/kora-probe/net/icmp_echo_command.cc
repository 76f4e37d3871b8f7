// icmp-echo ADDR: sends one ICMP echo request to ADDR through an
// ICMPServerSocket and prints "socket=raw|dgram type=T from=A bytes=N" for
// the echo reply (N: the message as the system delivered it, with the IP
// header on a raw socket), or "error=E".
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/icmp_server_socket.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

namespace {

constexpr int kTimeoutMs = 2000;
constexpr uint8_t kEchoRequest = 8;
constexpr uint8_t kEchoReply = 0;
constexpr uint16_t kIdentifier = 0x4b50;
constexpr uint16_t kSequence = 1;
constexpr int kPayloadBytes = 32;
constexpr int kHeaderBytes = 8;

uint16_t InternetChecksum(const uint8_t* data, size_t size) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < size; i += 2)
    sum += static_cast<uint32_t>(data[i] << 8 | data[i + 1]);
  if (size % 2)
    sum += static_cast<uint32_t>(data[size - 1] << 8);
  while (sum >> 16)
    sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<uint16_t>(~sum);
}

// The ICMP message inside what a socket delivered; null when too short.
const uint8_t* FindMessage(const uint8_t* data, int size, bool has_ip_header) {
  int offset = 0;
  if (has_ip_header) {
    if (size < 1)
      return nullptr;
    offset = (data[0] & 0x0f) * 4;
  }
  if (size - offset < kHeaderBytes)
    return nullptr;
  return data + offset;
}

}  // namespace

int RunIcmpEcho(const std::vector<std::string>& args) {
  mav_net::IPAddress address;
  if (args.size() != 1 || !address.AssignFromIPLiteral(args[0]))
    return UsageError("icmp-echo");
  const mav_net::IPEndPoint destination(address, 0);
  ProbeIOThread io;
  std::unique_ptr<mav_net::ICMPServerSocket> socket;
  int rv = mav_net::ERR_FAILED;
  bool raw = false;
  io.RunTask([&] {
    socket = std::make_unique<mav_net::ICMPServerSocket>();
    const mav_net::IPAddress any = address.IsIPv6()
                                       ? mav_net::IPAddress::IPv6AllZeros()
                                       : mav_net::IPAddress::IPv4AllZeros();
    rv = socket->Listen(mav_net::IPEndPoint(any, 0));
    raw = socket->socket().is_raw();
    if (rv == mav_net::OK)
      rv = socket->SetReceiveBufferSize(65536);
  });

  auto request = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(
      kHeaderBytes + kPayloadBytes);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(request->data());
  memset(bytes, 0, static_cast<size_t>(request->size()));
  bytes[0] = kEchoRequest;
  bytes[4] = kIdentifier >> 8;
  bytes[5] = kIdentifier & 0xff;
  bytes[6] = kSequence >> 8;
  bytes[7] = kSequence & 0xff;
  for (int i = 0; i < kPayloadBytes; ++i)
    bytes[kHeaderBytes + i] = static_cast<uint8_t>(i);
  const uint16_t checksum =
      InternetChecksum(bytes, static_cast<size_t>(request->size()));
  bytes[2] = checksum >> 8;
  bytes[3] = checksum & 0xff;

  if (rv == mav_net::OK) {
    const int sent = io.RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->SendTo(request.get(), request->size(), destination,
                                std::move(done));
        },
        kTimeoutMs);
    rv = sent < 0 ? sent : mav_net::OK;
  }

  // A raw socket also sees other ICMP traffic (our own request on
  // loopback): wait for the reply.
  auto reply = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(65536);
  bool answered = false;
  for (int tries = 0; rv == mav_net::OK && !answered && tries < 16; ++tries) {
    mav_net::IPEndPoint from;
    const int length = io.RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->RecvFrom(reply.get(), reply->size(), &from,
                                  std::move(done));
        },
        kTimeoutMs);
    if (length < 0) {
      rv = length;
      break;
    }
    const uint8_t* message =
        FindMessage(reinterpret_cast<const uint8_t*>(reply->data()), length,
                    raw && address.IsIPv4());
    if (!message || message[0] != kEchoReply)
      continue;
    printf("socket=%s type=%d from=%s bytes=%d\n", raw ? "raw" : "dgram",
           message[0], from.ToStringWithoutPort().c_str(), length);
    answered = true;
  }
  if (!answered)
    printf("error=%d\n", rv == mav_net::OK ? mav_net::ERR_TIMED_OUT : rv);
  io.RunTask([&] { socket.reset(); });
  return answered ? 0 : 1;
}

}  // namespace kora_probe
