#include "net/socket/icmp_socket_posix.h"

#include <errno.h>
#include <sys/socket.h>

#include <utility>

#include "base/logging.h"
#include "net/base/net_errors.h"
#include "net/socket/socket_options.h"

namespace mav_net {

namespace {

constexpr int kProtocolIcmp = 1;

}  // namespace

ICMPSocketPosix::ICMPSocketPosix()
    : send_flags_(0), is_connected_(false), is_raw_(false) {}

ICMPSocketPosix::~ICMPSocketPosix() {
  Close();
}

int ICMPSocketPosix::Open(AddressFamily address_family) {
  DCHECK_EQ(socket(), kInvalidSocket);
  const int family = ConvertAddressFamily(address_family);
  SocketDescriptor fd = CreatePlatformSocket(family, SOCK_RAW, kProtocolIcmp);
  is_raw_ = fd != kInvalidSocket;
  if (!is_raw_)
    fd = CreatePlatformSocket(family, SOCK_DGRAM, kProtocolIcmp);
  return pending_io_.Open(fd, family);
}

int ICMPSocketPosix::Bind(const IPEndPoint& address) {
  DCHECK_NE(socket(), kInvalidSocket);
  const int rv = BindDatagramSocket(socket(), address);
  if (rv == OK)
    is_connected_ = true;
  return rv;
}

void ICMPSocketPosix::Close() {
  if (socket() == kInvalidSocket)
    return;
  pending_io_.Close();
  is_connected_ = false;
}

int ICMPSocketPosix::RecvFrom(IOBuffer* buf,
                              int buf_len,
                              IPEndPoint* address,
                              CompletionOnceCallback callback) {
  return pending_io_.RecvFrom(buf, buf_len, address, std::move(callback));
}

int ICMPSocketPosix::SendTo(IOBuffer* buf,
                            int buf_len,
                            const IPEndPoint& address,
                            CompletionOnceCallback callback) {
  return pending_io_.SendTo(buf, buf_len, address, send_flags_,
                            std::move(callback));
}

int ICMPSocketPosix::SetReceiveBufferSize(int32_t size) {
  DCHECK_NE(socket(), kInvalidSocket);
  return SetSocketReceiveBufferSize(socket(), size);
}

int ICMPSocketPosix::SetSendBufferSize(int32_t size) {
  DCHECK_NE(socket(), kInvalidSocket);
  return SetSocketSendBufferSize(socket(), size);
}

}  // namespace mav_net
