// TransportClientSocket: a StreamSocket directly over a transport, which
// can be bound to a local endpoint before connecting and carries the TCP
// options.
#ifndef NET_SOCKET_TRANSPORT_CLIENT_SOCKET_H_
#define NET_SOCKET_TRANSPORT_CLIENT_SOCKET_H_

#include "net/base/ip_endpoint.h"
#include "net/socket/stream_socket.h"

namespace mav_net {

class TransportClientSocket : public StreamSocket {
 public:
  ~TransportClientSocket() override;

  virtual int Bind(const IPEndPoint& local_addr) = 0;
  // False: not supported unless a socket says otherwise.
  virtual bool SetNoDelay(bool no_delay);
  virtual bool SetKeepAlive(bool enable, int delay_secs);
};

}  // namespace mav_net

#endif  // NET_SOCKET_TRANSPORT_CLIENT_SOCKET_H_
