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
    : bind_type_(bind_type),
      socket_options_(SOCKET_OPTION_MULTICAST_LOOP),
      multicast_interface_(0),
      multicast_time_to_live_(1),
      is_connected_(false) {}

UDPSocketPosix::~UDPSocketPosix() {
  Close();
}

int UDPSocketPosix::Open(AddressFamily address_family) {
  DCHECK_EQ(socket(), kInvalidSocket);
  const int family = ConvertAddressFamily(address_family);
  return pending_io_.Open(CreatePlatformSocket(family, SOCK_DGRAM, 0), family);
}

void UDPSocketPosix::Close() {
  if (socket() == kInvalidSocket)
    return;
  pending_io_.Close();
  is_connected_ = false;
  local_address_.reset();
  remote_address_.reset();
}

int UDPSocketPosix::GetPeerAddress(IPEndPoint* address) const {
  return GetCachedAddress(getpeername, &remote_address_, address);
}

int UDPSocketPosix::GetLocalAddress(IPEndPoint* address) const {
  return GetCachedAddress(getsockname, &local_address_, address);
}

int UDPSocketPosix::GetCachedAddress(int (*get_name)(int,
                                                     sockaddr*,
                                                     socklen_t*),
                                     std::unique_ptr<IPEndPoint>* cache,
                                     IPEndPoint* address) const {
  if (!is_connected())
    return ERR_SOCKET_NOT_CONNECTED;
  if (!*cache) {
    SockaddrStorage storage;
    if (get_name(socket(), storage.addr, &storage.addr_len))
      return MapSystemError(errno);
    auto endpoint = std::make_unique<IPEndPoint>();
    if (!endpoint->FromSockAddr(storage.addr, storage.addr_len))
      return ERR_ADDRESS_INVALID;
    *cache = std::move(endpoint);
  }
  *address = **cache;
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
  DCHECK_NE(socket(), kInvalidSocket);
  DCHECK(!is_connected());
  int rv = SetMulticastOptions();
  if (rv < 0)
    return rv;
  rv = BindDatagramSocket(socket(), address);
  if (rv < 0)
    return rv;
  is_connected_ = true;
  local_address_.reset();
  return rv;
}

int UDPSocketPosix::SetReceiveBufferSize(int32_t size) {
  DCHECK_NE(socket(), kInvalidSocket);
  return SetSocketReceiveBufferSize(socket(), size);
}

int UDPSocketPosix::SetSendBufferSize(int32_t size) {
  DCHECK_NE(socket(), kInvalidSocket);
  return SetSocketSendBufferSize(socket(), size);
}

int UDPSocketPosix::SetDoNotFragment() {
  return ERR_NOT_IMPLEMENTED;
}

int UDPSocketPosix::AllowAddressReuse() {
  DCHECK_NE(socket(), kInvalidSocket);
  DCHECK(!is_connected());
  return SetReuseAddr(socket(), true);
}

int UDPSocketPosix::SetBroadcast(bool broadcast) {
  DCHECK_NE(socket(), kInvalidSocket);
  const int value = broadcast ? 1 : 0;
  int rv = SetIntOption(socket(), SOL_SOCKET, SO_REUSEPORT, value);
  if (rv != OK)
    return rv;
  return SetIntOption(socket(), SOL_SOCKET, SO_BROADCAST, value);
}

int UDPSocketPosix::AllowAddressSharingForMulticast() {
  DCHECK_NE(socket(), kInvalidSocket);
  DCHECK(!is_connected());
  int rv = AllowAddressReuse();
  if (rv != OK)
    return rv;
  const int on = 1;
  if (zy_shim::setsockopt(socket(), SOL_SOCKET, SO_REUSEPORT, &on,
                          sizeof(on)) != 0 &&
      errno != ENOPROTOOPT) {
    return MapSystemError(errno);
  }
  return OK;
}

int UDPSocketPosix::SetMulticastOptions() {
  if (!(socket_options_ & SOCKET_OPTION_MULTICAST_LOOP)) {
    int rv;
    if (pending_io_.family() == AF_INET) {
      const uint8_t loop = 0;
      rv = zy_shim::setsockopt(socket(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop,
                               sizeof(loop));
    } else {
      const int loop = 0;
      rv = zy_shim::setsockopt(socket(), IPPROTO_IPV6, IPV6_MULTICAST_LOOP,
                               &loop, sizeof(loop));
    }
    if (rv < 0)
      return MapSystemError(errno);
  }
  if (multicast_time_to_live_ != 1) {
    int rv;
    if (pending_io_.family() == AF_INET) {
      const uint8_t ttl = static_cast<uint8_t>(multicast_time_to_live_);
      rv = zy_shim::setsockopt(socket(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl,
                               sizeof(ttl));
    } else {
      const int ttl = multicast_time_to_live_;
      rv = zy_shim::setsockopt(socket(), IPPROTO_IPV6, IPV6_MULTICAST_HOPS,
                               &ttl, sizeof(ttl));
    }
    if (rv < 0)
      return MapSystemError(errno);
  }
  if (multicast_interface_ != 0) {
    switch (pending_io_.family()) {
      case AF_INET: {
        ip_mreq mreq;
        memset(&mreq, 0, sizeof(mreq));
        const int error = GetIPv4AddressFromIndex(
            socket(), multicast_interface_, &mreq.imr_interface.s_addr);
        if (error != OK)
          return error;
        if (zy_shim::setsockopt(socket(), IPPROTO_IP, IP_MULTICAST_IF, &mreq,
                                sizeof(mreq)) < 0) {
          return MapSystemError(errno);
        }
        break;
      }
      case AF_INET6: {
        const uint32_t interface_index = multicast_interface_;
        if (zy_shim::setsockopt(socket(), IPPROTO_IPV6, IPV6_MULTICAST_IF,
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
  return ChangeMembership(group_address, true);
}

int UDPSocketPosix::LeaveGroup(const IPAddress& group_address) const {
  return ChangeMembership(group_address, false);
}

int UDPSocketPosix::ChangeMembership(const IPAddress& group_address,
                                     bool join) const {
  DCHECK_NE(socket(), kInvalidSocket);
  if (!is_connected())
    return ERR_SOCKET_NOT_CONNECTED;
  int rv;
  switch (group_address.size()) {
    case IPAddress::kIPv4AddressSize: {
      if (pending_io_.family() != AF_INET)
        return ERR_ADDRESS_INVALID;
      if (join) {
        // Joins on the interface's address.
        ip_mreq mreq;
        memset(&mreq, 0, sizeof(mreq));
        const int error = GetIPv4AddressFromIndex(
            socket(), multicast_interface_, &mreq.imr_interface.s_addr);
        if (error != OK)
          return error;
        memcpy(&mreq.imr_multiaddr, group_address.bytes().data(),
               IPAddress::kIPv4AddressSize);
        rv = zy_shim::setsockopt(socket(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &mreq,
                                 sizeof(mreq));
      } else {
        // Leaves by interface index, the form that carries one.
        ip_mreqn mreq;
        memset(&mreq, 0, sizeof(mreq));
        mreq.imr_ifindex = static_cast<int>(multicast_interface_);
        mreq.imr_address.s_addr = htonl(INADDR_ANY);
        memcpy(&mreq.imr_multiaddr, group_address.bytes().data(),
               IPAddress::kIPv4AddressSize);
        rv = zy_shim::setsockopt(socket(), IPPROTO_IP, IP_DROP_MEMBERSHIP,
                                 &mreq, sizeof(mreq));
      }
      break;
    }
    case IPAddress::kIPv6AddressSize: {
      if (pending_io_.family() != AF_INET6)
        return ERR_ADDRESS_INVALID;
      ipv6_mreq mreq;
      memset(&mreq, 0, sizeof(mreq));
      mreq.ipv6mr_interface = join ? multicast_interface_ : 0;
      memcpy(&mreq.ipv6mr_multiaddr, group_address.bytes().data(),
             IPAddress::kIPv6AddressSize);
      rv = zy_shim::setsockopt(socket(), IPPROTO_IPV6,
                               join ? IPV6_JOIN_GROUP : IPV6_LEAVE_GROUP, &mreq,
                               sizeof(mreq));
      break;
    }
    default:
      return ERR_ADDRESS_INVALID;
  }
  return rv < 0 ? MapSystemError(errno) : OK;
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
      zy_shim::setsockopt(socket(), IPPROTO_IP, IP_TOS, &tos, sizeof(tos));
  if (pending_io_.family() == AF_INET6) {
    // The traffic class decides on IPv6 sockets.
    const int v6_rv = zy_shim::setsockopt(socket(), IPPROTO_IPV6, IPV6_TCLASS,
                                          &tos, sizeof(tos));
    return v6_rv == 0 ? OK : MapSystemError(errno);
  }
  return rv == 0 ? OK : MapSystemError(errno);
}

}  // namespace mav_net
