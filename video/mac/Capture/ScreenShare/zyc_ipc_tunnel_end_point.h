// ZyCIPCTunnelEndPoint: where the screen-share tunnel lives: a socket file in
// the app group's shared container, or TCP on the loopback address when the
// group has no container. A plain value.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IPC_TUNNEL_END_POINT_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IPC_TUNNEL_END_POINT_H_

#include <stdint.h>

#include <string>

namespace mavel {

inline constexpr char kIPCTunnelSocketFileName[] = "__rp.X.vexa_";
inline constexpr char kIPCTunnelHost[] = "127.0.0.1";
inline constexpr int64_t kIPCTunnelDefaultPort = 19200;
// Listening tries the port and the next ones, this many in all.
inline constexpr int kIPCTunnelPortAttempts = 8;

struct ZyCIPCTunnelEndPoint {
  enum : int64_t { kTypeTcp = 0, kTypeUnix = 1 };

  static ZyCIPCTunnelEndPoint initWithAppGroup(const std::string& appGroup);
  static ZyCIPCTunnelEndPoint initWithPort(int64_t port);

  int64_t type = kTypeTcp;
  // The socket file (type 1).
  std::string url;
  // Type 0.
  std::string host;
  int64_t port = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_IPC_TUNNEL_END_POINT_H_
