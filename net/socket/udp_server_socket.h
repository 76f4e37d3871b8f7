// UDPServerSocket: the datagram socket the asynchronous UDP channel owns. It
// opens and binds a UDPSocketPosix in Listen, applying the address-reuse,
// broadcast and multicast-sharing permissions asked for before; everything
// else passes straight to that socket. Used on one thread, which runs the
// IO message pump; owned by its client.
#ifndef NET_SOCKET_UDP_SERVER_SOCKET_H_
#define NET_SOCKET_UDP_SERVER_SOCKET_H_

#include <stdint.h>

#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/udp_socket_posix.h"

namespace mav_net {

class UDPServerSocket {
 public:
  UDPServerSocket();
  UDPServerSocket(const UDPServerSocket&) = delete;
  UDPServerSocket& operator=(const UDPServerSocket&) = delete;
  virtual ~UDPServerSocket();

  void Close();
  int GetPeerAddress(IPEndPoint* address) const;
  int GetLocalAddress(IPEndPoint* address) const;
  // Does nothing: the socket is always non-blocking.
  void UseNonBlockingIO() {}
  int SetDoNotFragment();
  void SetMsgConfirm(bool confirm);
  // Opens a socket of the endpoint's family, applies the permissions asked
  // for (each failure closes it) and binds.
  int Listen(const IPEndPoint& address);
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
  // Take effect in the next Listen.
  void AllowAddressReuse() { allow_address_reuse_ = true; }
  void AllowBroadcast() { allow_broadcast_ = true; }
  void AllowAddressSharingForMulticast() {
    allow_multicast_address_sharing_ = true;
  }
  int JoinGroup(const IPAddress& group_address) const;
  int LeaveGroup(const IPAddress& group_address) const;
  int SetMulticastInterface(uint32_t interface_index);
  int SetMulticastTimeToLive(int time_to_live);
  int SetMulticastLoopbackMode(bool loopback);
  int SetDiffServCodePoint(int dscp);
  void DetachFromThread();

  UDPSocketPosix* socket_for_testing() { return &socket_; }

 private:
  UDPSocketPosix socket_;
  bool allow_address_reuse_;
  bool allow_broadcast_;
  bool allow_multicast_address_sharing_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_UDP_SERVER_SOCKET_H_
