#include "net/socket/icmp_server_socket.h"

#include <utility>

#include "net/base/net_errors.h"

namespace mav_net {

ICMPServerSocket::ICMPServerSocket() = default;
ICMPServerSocket::~ICMPServerSocket() = default;

int ICMPServerSocket::Listen(const IPEndPoint& address) {
  const int rv = socket_.Open(address.GetFamily());
  if (rv != OK)
    return rv;
  return socket_.Bind(address);
}

int ICMPServerSocket::RecvFrom(IOBuffer* buf,
                               int buf_len,
                               IPEndPoint* address,
                               CompletionOnceCallback callback) {
  return socket_.RecvFrom(buf, buf_len, address, std::move(callback));
}

int ICMPServerSocket::SendTo(IOBuffer* buf,
                             int buf_len,
                             const IPEndPoint& address,
                             CompletionOnceCallback callback) {
  return socket_.SendTo(buf, buf_len, address, std::move(callback));
}

int ICMPServerSocket::SetReceiveBufferSize(int32_t size) {
  return socket_.SetReceiveBufferSize(size);
}

int ICMPServerSocket::SetSendBufferSize(int32_t size) {
  return socket_.SetSendBufferSize(size);
}

}  // namespace mav_net
