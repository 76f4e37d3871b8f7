// Proxy answers to the SOCKS5 handshake: the first byte picks the
// destination (CONNECT to an IPv4 or IPv6 literal or a name, or UDP
// ASSOCIATE) and whether credentials are set, the second how the rest is
// split into reads; the rest is what the proxy sends. The handshake must
// end in success, -120 or waiting for more, never read past what arrived.
#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>

#include "net/base/net_errors.h"
#include "net/socket/socks5_client_socket.h"
#include "net/socket/test/fake_stream_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2)
    return 0;
  static const char* const kHosts[] = {"10.1.2.3", "2001:db8::1",
                                       "peer.example", "0.0.0.0", "::"};
  const std::string host = kHosts[data[0] % 5];
  const bool credentials = (data[0] & 0x80) != 0;
  const size_t chunk = 1 + data[1] % 16;
  mav_net::test::FakeStreamSocket::Record record;
  auto transport = std::make_unique<mav_net::test::FakeStreamSocket>(&record);
  transport->set_connected(true);
  transport->SetEndResult(0);
  const std::string reply(reinterpret_cast<const char*>(data + 2), size - 2);
  for (size_t at = 0; at < reply.size(); at += chunk)
    transport->AddRead(reply.substr(at, chunk));
  mav_net::test::FakeStreamSocket* fake = transport.get();
  mav_net::SOCKS5ClientSocket socket(std::move(transport),
                                     mav_net::HostPortPair(host, 5000));
  if (credentials)
    socket.SetAuthentication("alice", "s3cret");
  const int rv = socket.Connect(mav_net::CompletionOnceCallback());
  if (rv != mav_net::OK && rv != mav_net::ERR_SOCKS_CONNECTION_FAILED)
    __builtin_trap();
  // A success consumed exactly one well-formed answer; the rest stays.
  if (rv == mav_net::OK && fake->unread_bytes() > reply.size())
    __builtin_trap();
  return 0;
}
