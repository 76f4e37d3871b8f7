#include "net/socket/stream_socket.h"

#include "net/base/net_errors.h"

namespace mav_net {

StreamSocket::~StreamSocket() = default;

void StreamSocket::SetBeforeConnectCallback(
    const BeforeConnectCallback& before_connect_callback) {}

int StreamSocket::ConfirmHandshake(CompletionOnceCallback callback) {
  return OK;
}

void StreamSocket::DumpMemoryStats(SocketMemoryStats* stats) const {}

}  // namespace mav_net
