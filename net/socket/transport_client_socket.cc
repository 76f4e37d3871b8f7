#include "net/socket/transport_client_socket.h"

namespace mav_net {

TransportClientSocket::~TransportClientSocket() = default;

bool TransportClientSocket::SetNoDelay(bool no_delay) {
  return false;
}

bool TransportClientSocket::SetKeepAlive(bool enable, int delay_secs) {
  return false;
}

}  // namespace mav_net
