// ZyCMediaStreamIPCTunnelServer: the app's end of the screen-share tunnel.
// It listens for the broadcast extension, sends it commands (key frame,
// encoder settings, pause, resume, stop, the clock offset) and hands the
// video and audio packets it sends to the delegate.
//
// Owned by the extension link for the life of the process. Commands may be
// sent from any thread; delegate calls come on the transport's thread. The
// delegate must outlive the server.
#ifndef VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_MEDIA_STREAM_IPC_TUNNEL_SERVER_H_
#define VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_MEDIA_STREAM_IPC_TUNNEL_SERVER_H_

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"
#include "video/mac/Capture/ScreenShare/zyc_ipc_tunnel_transport.h"

namespace mavel {

// Every call is optional.
class ZyCMediaStreamIPCTunnelServerDelegate {
 public:
  virtual ~ZyCMediaStreamIPCTunnelServerDelegate() = default;
  virtual void onConnected() {}
  virtual void onDisconnected() {}
  virtual void onReceiveVideoPacket(
      std::unique_ptr<replayKit::VideoPacket> packet) {}
  virtual void onReceiveAudioPacket(
      std::unique_ptr<replayKit::AudioPacket> packet) {}
};

class ZyCMediaStreamIPCTunnelServer : public ZyCIPCTunnelTransportDelegate {
 public:
  ZyCMediaStreamIPCTunnelServer(
      const std::string& appGroup,
      ZyCMediaStreamIPCTunnelServerDelegate* delegate,
      const ZyCIPCTunnelTransport::Settings& settings =
          ZyCIPCTunnelTransport::Settings());
  ~ZyCMediaStreamIPCTunnelServer() override;

  // Returns once the socket listens (or listening failed).
  void startListen();
  // Listening or connected; cleared only by stop.
  bool isAccept() const { return is_accept_.load(); }

  // A header-less packet of that type with an empty body.
  void sendSamplePacketWithCmd(uint32_t type);
  void requestIFrame();
  void pause();
  void resume();
  void stop();
  // Sends nothing: the extension has no use for the app's version.
  void sendVersion() {}
  void sendTime();
  void updateEncoderParams(replayKit::EncodeParamsTypeHeader params);

  ZyCIPCTunnelTransport* transport() { return &transport_; }

  // The clock offset sent at each connection.
  static int64_t ClockOffset();

  // ZyCIPCTunnelTransportDelegate:
  void onAccept() override;
  void onDisconnect() override;
  void onReceivePacket(uint32_t type,
                       const std::vector<uint8_t>* data) override;

 private:
  ZyCMediaStreamIPCTunnelServerDelegate* const delegate_;
  std::atomic<bool> is_accept_{false};
  ZyCIPCTunnelTransport transport_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_SCREENSHARE_ZYC_MEDIA_STREAM_IPC_TUNNEL_SERVER_H_
