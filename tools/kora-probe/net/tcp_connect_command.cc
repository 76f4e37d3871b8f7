// tcp-connect EP[,EP...] [--bind EP] [--send N]: connects a TCPClientSocket
// to the endpoints in order and prints "attempt=EP error=E" per failed
// endpoint, then "connected=EP local=EP" or "failed error=E". With --send,
// writes N bytes and reads them back: "echoed=N", or "write_error=E" /
// "read_error=E" (ERR_CONNECTION_CLOSED when the stream ends early).
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "net/base/address_list.h"
#include "net/base/io_buffer.h"
#include "net/base/net_errors.h"
#include "net/socket/tcp_client_socket.h"
#include "tools/kora-probe/net/net_commands.h"
#include "tools/kora-probe/net/net_probe_util.h"

namespace kora_probe {

namespace {

constexpr int kTimeoutMs = 30000;
constexpr int kMaxSendBytes = 64 << 20;

// Writes `size` bytes and reads as many back; prints the outcome.
bool Echo(ProbeIOThread* io, mav_net::TCPClientSocket* socket, int size) {
  auto out = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(size);
  for (int i = 0; i < size; ++i)
    out->data()[i] = static_cast<char>('a' + i % 26);
  auto drain = mav_base::MakeRefCounted<mav_net::DrainableIOBuffer>(out, size);
  while (drain->BytesRemaining() > 0) {
    const int rv = io->RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->Write(drain.get(), drain->BytesRemaining(),
                               std::move(done));
        },
        kTimeoutMs);
    if (rv <= 0) {
      printf("write_error=%d\n", rv);
      return false;
    }
    drain->DidConsume(rv);
  }
  auto in = mav_base::MakeRefCounted<mav_net::IOBufferWithSize>(65536);
  int received = 0;
  while (received < size) {
    const int rv = io->RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->Read(in.get(), in->size(), std::move(done));
        },
        kTimeoutMs);
    if (rv <= 0) {
      printf("read_error=%d\n", rv == 0 ? mav_net::ERR_CONNECTION_CLOSED : rv);
      return false;
    }
    if (memcmp(in->data(), out->data() + received, static_cast<size_t>(rv)) !=
        0) {
      printf("read_error=%d\n", mav_net::ERR_INVALID_RESPONSE);
      return false;
    }
    received += rv;
  }
  printf("echoed=%d\n", received);
  return true;
}

}  // namespace

int RunTcpConnect(const std::vector<std::string>& args) {
  std::vector<std::pair<std::string, std::string>> flags;
  std::vector<std::string> positional;
  if (!ParseFlags(args, {"bind", "send"}, &flags, &positional) ||
      positional.size() != 1) {
    return UsageError("tcp-connect");
  }
  mav_net::AddressList addresses;
  for (const std::string& text :
       mav_base::SplitString(positional[0], ",", mav_base::KEEP_WHITESPACE,
                             mav_base::SPLIT_WANT_ALL)) {
    mav_net::IPEndPoint endpoint;
    if (!ParseEndpoint(text, &endpoint))
      return UsageError("tcp-connect");
    addresses.push_back(endpoint);
  }
  mav_net::IPEndPoint bind_address;
  const std::string bind_text = FlagValue(flags, "bind", "");
  if (!bind_text.empty() && !ParseEndpoint(bind_text, &bind_address))
    return UsageError("tcp-connect");
  int send_bytes = 0;
  const std::string send_text = FlagValue(flags, "send", "");
  if (!send_text.empty() && (!mav_base::StringToInt(send_text, &send_bytes) ||
                             send_bytes <= 0 || send_bytes > kMaxSendBytes)) {
    return UsageError("tcp-connect");
  }

  ProbeIOThread io;
  if (!io.started()) {
    fprintf(stderr, "kora-probe: the I/O thread did not start\n");
    return 1;
  }
  std::unique_ptr<mav_net::TCPClientSocket> socket;
  int rv = mav_net::OK;
  io.RunTask([&] {
    socket = std::make_unique<mav_net::TCPClientSocket>(addresses);
    if (!bind_text.empty())
      rv = socket->Bind(bind_address);
  });
  if (rv == mav_net::OK) {
    rv = io.RunOperation(
        [&](mav_net::CompletionOnceCallback done) {
          return socket->Connect(std::move(done));
        },
        kTimeoutMs);
  }
  bool ok = false;
  io.RunTask([&] {
    mav_net::ConnectionAttempts attempts;
    socket->GetConnectionAttempts(&attempts);
    for (const auto& attempt : attempts) {
      printf("attempt=%s error=%d\n", attempt.endpoint.ToString().c_str(),
             attempt.result);
    }
    mav_net::IPEndPoint peer;
    mav_net::IPEndPoint local;
    if (rv == mav_net::OK && socket->GetPeerAddress(&peer) == mav_net::OK &&
        socket->GetLocalAddress(&local) == mav_net::OK) {
      printf("connected=%s local=%s\n", peer.ToString().c_str(),
             local.ToString().c_str());
      ok = true;
    } else {
      printf("failed error=%d\n", rv == mav_net::OK ? mav_net::ERR_FAILED : rv);
    }
  });
  if (ok && send_bytes > 0)
    ok = Echo(&io, socket.get(), send_bytes);
  io.RunTask([&] { socket.reset(); });
  return ok ? 0 : 1;
}

}  // namespace kora_probe
