// ConnectionAttempt: one failed connect, its endpoint and net error.
#ifndef NET_SOCKET_CONNECTION_ATTEMPTS_H_
#define NET_SOCKET_CONNECTION_ATTEMPTS_H_

#include <vector>

#include "net/base/ip_endpoint.h"

namespace mav_net {

struct ConnectionAttempt {
  ConnectionAttempt(const IPEndPoint& endpoint, int result)
      : endpoint(endpoint), result(result) {}

  IPEndPoint endpoint;
  int result;
};

using ConnectionAttempts = std::vector<ConnectionAttempt>;

}  // namespace mav_net

#endif  // NET_SOCKET_CONNECTION_ATTEMPTS_H_
