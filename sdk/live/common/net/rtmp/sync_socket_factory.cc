/*
 * Maps an integer transport code to a newly made socket owned by the caller. A QUIC or SRT object
 * that reports itself a dummy is freed on return, leaving a warning in the log and null for the
 * caller.
 */
#include "sdk/live/common/net/rtmp/sync_socket_factory.h"

#include "base/logging.h"
#include "sdk/live/common/net/rtmp/abortable_tcp_socket.h"

namespace mavel {

std::unique_ptr<SyncSocket> SyncSocketFactory::CreateSyncSocket(int type) {
  switch (type) {
    case kTcp:
      return std::make_unique<live::AbortableTcpSocket>();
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
    // A code outside the enum, such as 7, gives null without a log line.
    default:
      return nullptr;
  }
}

}  // namespace mavel
