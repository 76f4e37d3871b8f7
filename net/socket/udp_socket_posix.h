// UDPSocketPosix: a non-blocking UDP socket of one address family. It opens
// and binds a datagram socket, receives into and sends straight from the
// caller's buffers, and carries the multicast, broadcast, address-sharing
// and DSCP settings. An operation that cannot complete at once returns
// ERR_IO_PENDING and completes through its callback when the IO pump of the
// socket's thread reports the descriptor ready.
//
// Owned by one client and used only on the thread that opened it, which
// runs the IO message pump (pump type 3); it takes no locks. At most one
// receive and one send are pending; closing or destroying the socket drops
// them without running their callbacks.
#ifndef NET_SOCKET_UDP_SOCKET_POSIX_H_
#define NET_SOCKET_UDP_SOCKET_POSIX_H_

#include <stdint.h>

#include <memory>

#include "net/base/address_family.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/datagram_io_posix.h"
#include "net/socket/socket_descriptor.h"

namespace mav_net {

// How a datagram socket picks its local port; kept, never read here.
enum class DatagramBindType {
  RANDOM_BIND = 0,
  DEFAULT_BIND = 1,
};

class UDPSocketPosix {
 public:
  explicit UDPSocketPosix(DatagramBindType bind_type);
  UDPSocketPosix(const UDPSocketPosix&) = delete;
  UDPSocketPosix& operator=(const UDPSocketPosix&) = delete;
  ~UDPSocketPosix();

  int Open(AddressFamily address_family);
  // Applies the multicast settings, then binds. EADDRNOTAVAIL gives
  // ERR_ADDRESS_IN_USE. A failed bind leaves the socket open and unbound.
  int Bind(const IPEndPoint& address);
  // Nothing on a closed socket.
  void Close();

  // ERR_SOCKET_NOT_CONNECTED until bound; cached after the first answer.
  int GetPeerAddress(IPEndPoint* address) const;
  int GetLocalAddress(IPEndPoint* address) const;

  // Receives one datagram of at most `buf_len` bytes into `buf`, and its
  // sender into `address` (may be null). A longer datagram is lost and gives
  // ERR_MSG_TOO_BIG.
  int RecvFrom(IOBuffer* buf,
               int buf_len,
               IPEndPoint* address,
               CompletionOnceCallback callback);
  int SendTo(IOBuffer* buf,
             int buf_len,
             const IPEndPoint& address,
             CompletionOnceCallback callback);

  int SetReceiveBufferSize(int32_t size);
  int SetSendBufferSize(int32_t size);
  // ERR_NOT_IMPLEMENTED.
  int SetDoNotFragment();
  void SetMsgConfirm(bool confirm) {}

  // SO_REUSEADDR.
  int AllowAddressReuse();
  // SO_REUSEPORT, then SO_BROADCAST, so that every socket on the port gets
  // broadcast datagrams.
  int SetBroadcast(bool broadcast);
  // SO_REUSEADDR, then SO_REUSEPORT where the system has it.
  int AllowAddressSharingForMulticast();

  // Need a bound socket of the group's family.
  int JoinGroup(const IPAddress& group_address) const;
  int LeaveGroup(const IPAddress& group_address) const;

  // Only before Bind (ERR_SOCKET_IS_CONNECTED after).
  int SetMulticastInterface(uint32_t interface_index);
  // 0 to 255.
  int SetMulticastTimeToLive(int time_to_live);
  int SetMulticastLoopbackMode(bool loopback);

  // The type-of-service byte is `dscp` << 2; -1 changes nothing.
  int SetDiffServCodePoint(int dscp);

  void DetachFromThread() {}

  bool is_connected() const { return is_connected_; }
  DatagramBindType bind_type() const { return bind_type_; }
  SocketDescriptor SocketDescriptorForTesting() const { return socket(); }

 private:
  enum SocketOptions {
    SOCKET_OPTION_MULTICAST_LOOP = 1 << 0,
  };

  SocketDescriptor socket() const { return pending_io_.socket(); }
  int SetMulticastOptions();
  int ChangeMembership(const IPAddress& group_address, bool join) const;
  // getsockname or getpeername, converted once and kept in `cache`.
  int GetCachedAddress(int (*get_name)(int, sockaddr*, socklen_t*),
                       std::unique_ptr<IPEndPoint>* cache,
                       IPEndPoint* address) const;

  const DatagramBindType bind_type_;

  int socket_options_;
  uint32_t multicast_interface_;
  int multicast_time_to_live_;

  bool is_connected_;

  mutable std::unique_ptr<IPEndPoint> local_address_;
  mutable std::unique_ptr<IPEndPoint> remote_address_;

  // Owns the descriptor.
  DatagramPendingIO pending_io_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_UDP_SOCKET_POSIX_H_
