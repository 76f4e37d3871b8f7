#include "net/socket/udp_socket_posix.h"

#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "base/logging.h"
#include "net/base/net_errors.h"
#include "net/base/sockaddr_storage.h"
#include "net/socket/datagram_io_posix.h"
#include "net/socket/socket_options.h"
#include "shims/bsd_socket/bsd_socket.h"

namespace mav_net {

namespace {

// The IPv4 address of the interface with `index`; the any-address for 0.
int GetIPv4AddressFromIndex(SocketDescriptor socket,
                            uint32_t index,
                            uint32_t* address) {
  if (!index) {
    *address = htonl(INADDR_ANY);
    return OK;
  }
  ifreq ifr;
  memset(&ifr, 0, sizeof(ifr));
  ifr.ifr_addr.sa_family = AF_INET;
  if (!if_indextoname(index, ifr.ifr_name))
    return MapSystemError(errno);
  if (ioctl(socket, SIOCGIFADDR, &ifr) != 0)
    return MapSystemError(errno);
  sockaddr_in sin;
  memcpy(&sin, &ifr.ifr_addr, sizeof(sin));
  *address = sin.sin_addr.s_addr;
  return OK;
}

int SetIntOption(SocketDescriptor fd, int level, int name, int value) {
  const int rv = zy_shim::setsockopt(fd, level, name, &value, sizeof(value));
  return rv == 0 ? OK : MapSystemError(errno);
}

}  // namespace

UDPSocketPosix::UDPSocketPosix(DatagramBindType bind_type)
    : socket_(kInvalidSocket),
      socket_hash_(0),
      addr_family_(AF_UNSPEC),
      bind_type_(bind_type),
      socket_options_(SOCKET_OPTION_MULTICAST_LOOP),
      multicast_interface_(0),
      multicast_time_to_live_(1),
      is_connected_(false) {}

UDPSocketPosix::~UDPSocketPosix() {
  Close();
}

int UDPSocketPosix::Open(AddressFamily address_family) {
  DCHECK_EQ(socket_, kInvalidSocket);
  addr_family_ = ConvertAddressFamily(address_family);
  socket_ = CreatePlatformSocket(addr_family_, SOCK_DGRAM, 0);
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

void UDPSocketPosix::Close() {
  if (socket_ == kInvalidSocket)
    return;

  pending_io_.Reset();

  CloseDatagramSocket(socket_, socket_hash_);

  socket_ = kInvalidSocket;
  addr_family_ = AF_UNSPEC;
  is_connected_ = false;
  local_address_.reset();
  remote_address_.reset();
}

int UDPSocketPosix::GetPeerAddress(IPEndPoint* address) const {
  if (!is_connected())
    return ERR_SOCKET_NOT_CONNECTED;
  if (!remote_address_) {
    SockaddrStorage storage;
    if (getpeername(socket_, storage.addr, &storage.addr_len))
      return MapSystemError(errno);
    auto endpoint = std::make_unique<IPEndPoint>();
    if (!endpoint->FromSockAddr(storage.addr, storage.addr_len))
      return ERR_ADDRESS_INVALID;
    remote_address_ = std::move(endpoint);
  }
  *address = *remote_address_;
  return OK;
}

int UDPSocketPosix::GetLocalAddress(IPEndPoint* address) const {
  if (!is_connected())
    return ERR_SOCKET_NOT_CONNECTED;
  if (!local_address_) {
    SockaddrStorage storage;
    if (getsockname(socket_, storage.addr, &storage.addr_len))
      return MapSystemError(errno);
    auto endpoint = std::make_unique<IPEndPoint>();
    if (!endpoint->FromSockAddr(storage.addr, storage.addr_len))
      return ERR_ADDRESS_INVALID;
    local_address_ = std::move(endpoint);
  }
  *address = *local_address_;
  return OK;
}

int UDPSocketPosix::RecvFrom(IOBuffer* buf,
                             int buf_len,
                             IPEndPoint* address,
                             CompletionOnceCallback callback) {
  return pending_io_.RecvFrom(buf, buf_len, address, std::move(callback));
}

int UDPSocketPosix::SendTo(IOBuffer* buf,
                           int buf_len,
                           const IPEndPoint& address,
                           CompletionOnceCallback callback) {
  return pending_io_.SendTo(buf, buf_len, address, 0, std::move(callback));
}

int UDPSocketPosix::Bind(const IPEndPoint& address) {
  DCHECK_NE(socket_, kInvalidSocket);
  DCHECK(!is_connected());
  int rv = SetMulticastOptions();
  if (rv < 0)
    return rv;
  rv = BindDatagramSocket(socket_, address);
  if (rv < 0)
    return rv;
  is_connected_ = true;
  local_address_.reset();
  return rv;
}

int UDPSocketPosix::SetReceiveBufferSize(int32_t size) {
  DCHECK_NE(socket_, kInvalidSocket);
  return SetSocketReceiveBufferSize(socket_, size);
}

int UDPSocketPosix::SetSendBufferSize(int32_t size) {
  DCHECK_NE(socket_, kInvalidSocket);
  return SetSocketSendBufferSize(socket_, size);
}

int UDPSocketPosix::SetDoNotFragment() {
  return ERR_NOT_IMPLEMENTED;
}

int UDPSocketPosix::AllowAddressReuse() {
  DCHECK_NE(socket_, kInvalidSocket);
  DCHECK(!is_connected());
  return SetReuseAddr(socket_, true);
}

int UDPSocketPosix::SetBroadcast(bool broadcast) {
  DCHECK_NE(socket_, kInvalidSocket);
  const int value = broadcast ? 1 : 0;
  int rv = SetIntOption(socket_, SOL_SOCKET, SO_REUSEPORT, value);
  if (rv != OK)
    return rv;
  return SetIntOption(socket_, SOL_SOCKET, SO_BROADCAST, value);
}

int UDPSocketPosix::AllowAddressSharingForMulticast() {
  DCHECK_NE(socket_, kInvalidSocket);
  DCHECK(!is_connected());
  int rv = AllowAddressReuse();
  if (rv != OK)
    return rv;
  const int on = 1;
  if (zy_shim::setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof(on)) !=
          0 &&
      errno != ENOPROTOOPT) {
    return MapSystemError(errno);
  }
  return OK;
}

int UDPSocketPosix::SetMulticastOptions() {
  if (!(socket_options_ & SOCKET_OPTION_MULTICAST_LOOP)) {
    int rv;
    if (addr_family_ == AF_INET) {
      const uint8_t loop = 0;
      rv = zy_shim::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop,
                               sizeof(loop));
    } else {
      const int loop = 0;
      rv = zy_shim::setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_LOOP,
                               &loop, sizeof(loop));
    }
    if (rv < 0)
      return MapSystemError(errno);
  }
  if (multicast_time_to_live_ != 1) {
    int rv;
    if (addr_family_ == AF_INET) {
      const uint8_t ttl = static_cast<uint8_t>(multicast_time_to_live_);
      rv = zy_shim::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl,
                               sizeof(ttl));
    } else {
      const int ttl = multicast_time_to_live_;
      rv = zy_shim::setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &ttl,
                               sizeof(ttl));
    }
    if (rv < 0)
      return MapSystemError(errno);
  }
  if (multicast_interface_ != 0) {
    switch (addr_family_) {
      case AF_INET: {
        ip_mreq mreq;
        memset(&mreq, 0, sizeof(mreq));
        const int error = GetIPv4AddressFromIndex(socket_, multicast_interface_,
                                                  &mreq.imr_interface.s_addr);
        if (error != OK)
          return error;
        if (zy_shim::setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &mreq,
                                sizeof(mreq)) < 0) {
          return MapSystemError(errno);
        }
        break;
      }
      case AF_INET6: {
        const uint32_t interface_index = multicast_interface_;
        if (zy_shim::setsockopt(socket_, IPPROTO_IPV6, IPV6_MULTICAST_IF,
                                &interface_index,
                                sizeof(interface_index)) < 0) {
          return MapSystemError(errno);
        }
        break;
      }
      default:
        return ERR_ADDRESS_INVALID;
    }
  }
  return OK;
}

int UDPSocketPosix::JoinGroup(const IPAddress& group_address) const {
  DCHECK_NE(socket_, kInvalidSocket);
  if (!is_connected())
    return ERR_SOCKET_NOT_CONNECTED;
  switch (group_address.size()) {
    case IPAddress::kIPv4AddressSize: {
      if (addr_family_ != AF_INET)
        return ERR_ADDRESS_INVALID;
      ip_mreq mreq;
      memset(&mreq, 0, sizeof(mreq));
      const int error = GetIPv4AddressFromIndex(socket_, multicast_interface_,
                                                &mreq.imr_interface.s_addr);
      if (error != OK)
        return error;
      memcpy(&mreq.imr_multiaddr, group_address.bytes().data(),
             IPAddress::kIPv4AddressSize);
      if (zy_shim::setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq,
                              sizeof(mreq)) < 0) {
        return MapSystemError(errno);
      }
      return OK;
    }
    case IPAddress::kIPv6AddressSize: {
      if (addr_family_ != AF_INET6)
        return ERR_ADDRESS_INVALID;
      ipv6_mreq mreq;
      memset(&mreq, 0, sizeof(mreq));
      mreq.ipv6mr_interface = multicast_interface_;
      memcpy(&mreq.ipv6mr_multiaddr, group_address.bytes().data(),
             IPAddress::kIPv6AddressSize);
      if (zy_shim::setsockopt(socket_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &mreq,
                              sizeof(mreq)) < 0) {
        return MapSystemError(errno);
      }
      return OK;
    }
    default:
      return ERR_ADDRESS_INVALID;
  }
}

int UDPSocketPosix::LeaveGroup(const IPAddress& group_address) const {
  DCHECK_NE(socket_, kInvalidSocket);
  if (!is_connected())
    return ERR_SOCKET_NOT_CONNECTED;
  switch (group_address.size()) {
    case IPAddress::kIPv4AddressSize: {
      if (addr_family_ != AF_INET)
        return ERR_ADDRESS_INVALID;
      ip_mreqn mreq;
      memset(&mreq, 0, sizeof(mreq));
      mreq.imr_ifindex = static_cast<int>(multicast_interface_);
      mreq.imr_address.s_addr = htonl(INADDR_ANY);
      memcpy(&mreq.imr_multiaddr, group_address.bytes().data(),
             IPAddress::kIPv4AddressSize);
      if (zy_shim::setsockopt(socket_, IPPROTO_IP, IP_DROP_MEMBERSHIP, &mreq,
                              sizeof(mreq)) < 0) {
        return MapSystemError(errno);
      }
      return OK;
    }
    case IPAddress::kIPv6AddressSize: {
      if (addr_family_ != AF_INET6)
        return ERR_ADDRESS_INVALID;
      ipv6_mreq mreq;
      memset(&mreq, 0, sizeof(mreq));
      mreq.ipv6mr_interface = 0;
      memcpy(&mreq.ipv6mr_multiaddr, group_address.bytes().data(),
             IPAddress::kIPv6AddressSize);
      if (zy_shim::setsockopt(socket_, IPPROTO_IPV6, IPV6_LEAVE_GROUP, &mreq,
                              sizeof(mreq)) < 0) {
        return MapSystemError(errno);
      }
      return OK;
    }
    default:
      return ERR_ADDRESS_INVALID;
  }
}

int UDPSocketPosix::SetMulticastInterface(uint32_t interface_index) {
  if (is_connected())
    return ERR_SOCKET_IS_CONNECTED;
  multicast_interface_ = interface_index;
  return OK;
}

int UDPSocketPosix::SetMulticastTimeToLive(int time_to_live) {
  if (is_connected())
    return ERR_SOCKET_IS_CONNECTED;
  if (time_to_live < 0 || time_to_live > 255)
    return ERR_INVALID_ARGUMENT;
  multicast_time_to_live_ = time_to_live;
  return OK;
}

int UDPSocketPosix::SetMulticastLoopbackMode(bool loopback) {
  if (is_connected())
    return ERR_SOCKET_IS_CONNECTED;
  if (loopback)
    socket_options_ |= SOCKET_OPTION_MULTICAST_LOOP;
  else
    socket_options_ &= ~SOCKET_OPTION_MULTICAST_LOOP;
  return OK;
}

int UDPSocketPosix::SetDiffServCodePoint(int dscp) {
  if (dscp == -1)
    return OK;
  const int tos = dscp << 2;
  const int rv =
      zy_shim::setsockopt(socket_, IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  if (addr_family_ == AF_INET6) {
    // The traffic class decides on IPv6 sockets.
    const int v6_rv = zy_shim::setsockopt(socket_, IPPROTO_IPV6, IPV6_TCLASS,
                                          &tos, sizeof(tos));
    return v6_rv == 0 ? OK : MapSystemError(errno);
  }
  return rv == 0 ? OK : MapSystemError(errno);
}

}  // namespace mav_net
