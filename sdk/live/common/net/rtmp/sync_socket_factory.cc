#include "sdk/live/common/net/rtmp/sync_socket_factory.h"

#include "base/logging.h"
#include "mavel_base/socket/tcp_sync_socket.h"

namespace mavel {

std::unique_ptr<SyncSocket> SyncSocketFactory::CreateSyncSocket(int type) {
  switch (type) {
    case kTcp:
      return std::make_unique<TcpSyncSocket>();
    case kQuic: {
      auto socket = std::make_unique<QuicSyncSocket>();
      if (!socket->IsDummy())
        return socket;
      LOG(WARNING) << "quic not Packed";
      return nullptr;
    }
    case kSrt: {
      auto socket = std::make_unique<SrtSyncSocket>();
      if (!socket->IsDummy())
        return socket;
      LOG(WARNING) << "srt not Packed";
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // namespace mavel
