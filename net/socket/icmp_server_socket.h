// ICMPServerSocket: the owning wrapper through which the ping tool uses an
// ICMPSocketPosix: Listen opens and binds it, everything else passes
// through. Used on one thread, which runs the IO message pump.
#ifndef NET_SOCKET_ICMP_SERVER_SOCKET_H_
#define NET_SOCKET_ICMP_SERVER_SOCKET_H_

#include <stdint.h>

#include "net/socket/icmp_socket_posix.h"

namespace mav_net {

class ICMPServerSocket {
 public:
  ICMPServerSocket();
  ICMPServerSocket(const ICMPServerSocket&) = delete;
  ICMPServerSocket& operator=(const ICMPServerSocket&) = delete;
  ~ICMPServerSocket();

  // Opens a socket of the endpoint's family and binds it; the first
  // failure.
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
  // Does nothing: the socket is always non-blocking.
  void UseNonBlockingIO() {}

  const ICMPSocketPosix& socket() const { return socket_; }

 private:
  ICMPSocketPosix socket_;
};

}  // namespace mav_net

#endif  // NET_SOCKET_ICMP_SERVER_SOCKET_H_
