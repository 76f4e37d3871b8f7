// ZyCIPCTunnelTransport: the framed stream under the screen-share tunnel.
// Each packet is an 8-byte preamble (type, body length) and the body. The
// app listens (accept) and serves one peer: the first peer that passes the
// check takes the connection and the listening socket is closed. The
// extension's side connects (connect).
//
// Everything the peer sends is outside data: a peer must run under the
// expected user id (the socket file's peer credentials, or the kernel's TCP
// table for loopback TCP), and a body longer than the limit ends the
// connection before anything of that size is allocated.
//
// The socket runs on the transport's own I/O thread
// ("com.norvane.ipc.tunnel.socketSend"); every delegate call is made there.
// Calls may come from any thread. The delegate must outlive the transport;
// destroying the transport closes its sockets and makes no further call.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IPC_TUNNEL_TRANSPORT_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IPC_TUNNEL_TRANSPORT_H_

#include <stdint.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <vector>

#include "base/threading/thread.h"
#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_end_point.h"

namespace mavel {

inline constexpr char kIPCTunnelSocketQueueName[] =
    "com.norvane.ipc.tunnel.socketSend";
inline constexpr uint32_t kIPCTunnelDefaultMaxBodyLength = 8u << 20;

// Every call is optional. Called on the transport's thread.
class ZyCIPCTunnelTransportDelegate {
 public:
  virtual ~ZyCIPCTunnelTransportDelegate() = default;
  virtual void onConnect() {}
  virtual void onAccept() {}
  virtual void onDisconnect() {}
  // `data` is null for an empty body; valid during the call.
  virtual void onReceivePacket(uint32_t type,
                               const std::vector<uint8_t>* data) {}
};

class ZyCIPCTunnelTransport {
 public:
  // Why a connection ended.
  enum class DisconnectReason {
    kPeerClosed,    // the peer closed its end
    kReadError,     // reading failed
    kWriteError,    // writing failed
    kBodyTooLarge,  // a preamble announced a body above the limit
    kLocal,         // disconnect() was called
  };
  // "peer_closed", "read_error", "write_error", "body_too_large", "local".
  static const char* DisconnectReasonName(DisconnectReason reason);

  struct Settings {
    Settings();
    // The longest body taken from the peer.
    uint32_t max_body_length = kIPCTunnelDefaultMaxBodyLength;
    // The user id a peer must run under: this process's own by default.
    uid_t peer_uid;
    // Tests and tools: told, on the transport's thread, of every peer
    // refused (its uid, -1 when it could not be read) and of why each
    // connection ended (before the delegate's onDisconnect).
    std::function<void(int64_t uid)> on_peer_refused;
    std::function<void(DisconnectReason reason)> on_disconnect;
  };

  ZyCIPCTunnelTransport(const ZyCIPCTunnelEndPoint& endPoint,
                        ZyCIPCTunnelTransportDelegate* delegate,
                        const Settings& settings = Settings());
  ~ZyCIPCTunnelTransport();
  ZyCIPCTunnelTransport(const ZyCIPCTunnelTransport&) = delete;
  ZyCIPCTunnelTransport& operator=(const ZyCIPCTunnelTransport&) = delete;

  // Server side: listens on the socket file, or on the first free port of
  // port … port + 7. Errors are logged only.
  void accept();
  // Client side; nothing when already connected.
  void connect();
  // Closes the connection (onDisconnect when there was one) and stops
  // listening.
  void disconnect();
  // Queues the bytes for writing.
  void sendBuffer(std::vector<uint8_t> bytes);

  // Tests and tools: the TCP port listened on (0 when none or a socket
  // file), after the calls made before it have run.
  int64_t listeningPort();
  // The TCP port last listened on, kept after a peer took the connection.
  int64_t boundPort();
  // Waits until the calls made before it have run on the socket thread.
  void Flush();

 private:
  class Core;

  mav_base::Thread thread_;
  // Used and destroyed on thread_; the pointer itself never changes, so any
  // thread may post to it.
  Core* const core_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IPC_TUNNEL_TRANSPORT_H_
