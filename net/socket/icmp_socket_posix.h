// ICMPSocketPosix: a non-blocking socket for whole ICMP messages, raw where
// the process may open one, else the unprivileged datagram kind (which the
// system grants only to the groups in net.ipv4.ping_group_range, and which
// delivers no IP header). Building and parsing the messages is the
// caller's work. Behaves like UDPSocketPosix without multicast settings.
//
// Owned by ICMPServerSocket; used only on the thread that opened it, which
// runs the IO message pump. Close drops pending operations unrun.
#ifndef NET_SOCKET_ICMP_SOCKET_POSIX_H_
#define NET_SOCKET_ICMP_SOCKET_POSIX_H_

#include <stdint.h>

#include "net/base/address_family.h"
#include "net/base/io_buffer.h"
#include "net/base/ip_endpoint.h"
#include "net/socket/completion_once_callback.h"
#include "net/socket/datagram_io_posix.h"
#include "net/socket/socket_descriptor.h"

namespace mav_net {

class ICMPSocketPosix {
 public:
  ICMPSocketPosix();
  ICMPSocketPosix(const ICMPSocketPosix&) = delete;
  ICMPSocketPosix& operator=(const ICMPSocketPosix&) = delete;
  ~ICMPSocketPosix();

  // SOCK_RAW with protocol 1 (ICMP, for either family), else SOCK_DGRAM.
  int Open(AddressFamily address_family);
  // EADDRNOTAVAIL gives ERR_ADDRESS_IN_USE.
  int Bind(const IPEndPoint& address);
  void Close();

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

  // Whether Open got a raw socket (messages carry their IP header).
  bool is_raw() const { return is_raw_; }
  bool is_connected() const { return is_connected_; }

 private:
  SocketDescriptor socket() const { return pending_io_.socket(); }

  // Always 0.
  int send_flags_;
  bool is_connected_;
  bool is_raw_;
  // Owns the descriptor.
  DatagramPendingIO pending_io_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_ICMP_SOCKET_POSIX_H_
