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
    : socket_(kInvalidSocket),
      socket_hash_(0),
      addr_family_(AF_UNSPEC),
      send_flags_(0),
      is_connected_(false),
      is_raw_(false) {}

ICMPSocketPosix::~ICMPSocketPosix() {
  Close();
}

int ICMPSocketPosix::Open(AddressFamily address_family) {
  DCHECK_EQ(socket_, kInvalidSocket);
  addr_family_ = ConvertAddressFamily(address_family);
  socket_ = CreatePlatformSocket(addr_family_, SOCK_RAW, kProtocolIcmp);
  is_raw_ = socket_ != kInvalidSocket;
  if (!is_raw_)
    socket_ = CreatePlatformSocket(addr_family_, SOCK_DGRAM, kProtocolIcmp);
  if (socket_ == kInvalidSocket) {
    addr_family_ = AF_UNSPEC;
    return MapSystemError(errno);
  }
  const int rv = MakeDatagramSocketNonBlocking(socket_);
  if (rv != OK) {
    socket_ = kInvalidSocket;
    addr_family_ = AF_UNSPEC;
    return rv;
  }
  socket_hash_ = DatagramSocketHash(socket_);
  pending_io_.set_socket(socket_);
  return OK;
}

int ICMPSocketPosix::Bind(const IPEndPoint& address) {
  DCHECK_NE(socket_, kInvalidSocket);
  const int rv = BindDatagramSocket(socket_, address);
  if (rv == OK)
    is_connected_ = true;
  return rv;
}

void ICMPSocketPosix::Close() {
  if (socket_ == kInvalidSocket)
    return;
  pending_io_.Reset();
  CloseDatagramSocket(socket_, socket_hash_);
  socket_ = kInvalidSocket;
  addr_family_ = AF_UNSPEC;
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
  DCHECK_NE(socket_, kInvalidSocket);
  return SetSocketReceiveBufferSize(socket_, size);
}

int ICMPSocketPosix::SetSendBufferSize(int32_t size) {
  DCHECK_NE(socket_, kInvalidSocket);
  return SetSocketSendBufferSize(socket_, size);
}

}  // namespace mav_net
