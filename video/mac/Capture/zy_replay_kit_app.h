// ZyReplayKitApp: the app's end of the link to its broadcast extension, one
// per process. It fans the extension's state changes and audio packets out
// to any number of delegates, each registered under its own key.
//
// The link keeps its delegates (shared ownership) until they are removed.
// Every delivery runs on the link's serial output queue ("ZyReplayKitApp"):
// the delegates registered when a delivery runs each get it, in key order,
// outside the link's lock, so a delegate removed meanwhile may still get
// one delivery that had already begun. Registration may be called from any
// thread.
//
// startWithAppGroup makes the tunnel server (kept for the process) and
// follows the extension by cross-process notifications: on the extension's
// start the server listens and the link posts the listen notification; the
// extension then connects and its packets are copied and delivered. The
// connection itself is reported (onConnected) at once, on the tunnel's
// thread. Notifications arrive on the main queue, which the host serves.
#ifndef VIDEO_MAC_CAPTURE_ZY_REPLAY_KIT_APP_H_
#define VIDEO_MAC_CAPTURE_ZY_REPLAY_KIT_APP_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "shims/dispatch/dispatch.h"
#include "video/mac/Capture/ScreenShare/ipc_tunnel_packet.h"
#include "video/mac/Capture/ScreenShare/zyc_media_stream_ipc_tunnel_server.h"

namespace mavel {

// Every call is optional: the defaults do nothing. Called on the link's
// output queue.
class ZyReplayKitAppDelegate {
 public:
  virtual ~ZyReplayKitAppDelegate() = default;

  virtual void onBroadcastExtStarted() {}
  virtual void onBroadcastExtPaused() {}
  virtual void onBroadcastExtResumed() {}
  virtual void onBroadcastExtFinished() {}
  // On the tunnel's thread.
  virtual void onConnected() {}
  // The link's own copy of the packet, valid during the call.
  virtual void onReceiveVideoPacket(const replayKit::VideoPacket* packet) {}
  virtual void onReceiveAudioPacket(const replayKit::AudioPacket* packet) {}
};

class ZyCDarwinNotificationCenter;

// The short names of the notifications between the app and its extension.
inline constexpr char kZyBroadcastCheckExtensionStarted[] =
    "ZyBroadcastCheckExtensionStarted";
inline constexpr char kZyBroadcastExtensionStarted[] =
    "ZyBroadcastExtensionStarted";
inline constexpr char kZyBroadcastNotificatinListen[] =
    "ZyBroadcastNotificatinListen";
inline constexpr char kZyBroadcastExtensionPaused[] =
    "ZyBroadcastExtensionPaused";
inline constexpr char kZyBroadcastExtensionResumed[] =
    "ZyBroadcastExtensionResumed";
inline constexpr char kZyBroadcastExtensionFinish[] =
    "ZyBroadcastExtensionFinish";

class ZyReplayKitApp : public ZyCMediaStreamIPCTunnelServerDelegate {
 public:
  enum class BroadcastEvent { kStarted, kPaused, kResumed, kFinished };

  static ZyReplayKitApp* sharedInstance();

  ZyReplayKitApp(const ZyReplayKitApp&) = delete;
  ZyReplayKitApp& operator=(const ZyReplayKitApp&) = delete;

  // Keeps `delegate` under `key`; a key already taken keeps its first
  // delegate.
  void addDelegateWithKey(const std::string& key,
                          std::shared_ptr<ZyReplayKitAppDelegate> delegate);
  void removeDelegateWithKey(const std::string& key);

  zy_shim::dispatch_queue_t outputQueue() const { return output_queue_; }

  // Makes the server for `appGroup` when there is none yet, sets the
  // notification observers again and asks a running extension to announce
  // itself.
  void startWithAppGroup(const std::string& appGroup);
  // Sends the extension the stop command and ends the observers.
  void stop();
  // Forwarded to the server when there is one.
  void pause();
  void resume();
  void requestIFrame();
  void updateEncoderParams(replayKit::EncodeParamsTypeHeader params);

  // ZyCMediaStreamIPCTunnelServerDelegate:
  void onConnected() override;
  void onDisconnected() override {}
  void onReceiveVideoPacket(
      std::unique_ptr<replayKit::VideoPacket> packet) override;
  void onReceiveAudioPacket(
      std::unique_ptr<replayKit::AudioPacket> packet) override;

  // Tests and tools: the settings the next server's tunnel gets.
  void setTunnelSettingsForTesting(
      const ZyCIPCTunnelTransport::Settings& settings);
  // Tests: drops the server, the observers and every delegate, as in a new
  // process.
  void ResetForTesting();
  std::shared_ptr<ZyCMediaStreamIPCTunnelServer> serverForTesting();

  // Tests: as the tunnel would, hands a copy of `packet`, or the extension's
  // state change, to every delegate on the output queue.
  void DeliverAudioPacketForTesting(const replayKit::AudioPacket& packet);
  void DeliverBroadcastEventForTesting(BroadcastEvent event);

 private:
  ZyReplayKitApp();
  ~ZyReplayKitApp() = default;

  std::vector<std::shared_ptr<ZyReplayKitAppDelegate>> Delegates();
  std::shared_ptr<ZyCMediaStreamIPCTunnelServer> Server();
  void setupObserver();
  void removeObserver();
  // On the output queue.
  void OnExtensionStarted();
  void DeliverEvent(BroadcastEvent event);

  const zy_shim::dispatch_queue_t output_queue_;
  mav_base::Lock lock_;
  std::map<std::string, std::shared_ptr<ZyReplayKitAppDelegate>>
      delegate_table_;                                     // Guarded by lock_.
  std::shared_ptr<ZyCMediaStreamIPCTunnelServer> server_;  // Guarded by lock_.
  std::shared_ptr<ZyCDarwinNotificationCenter> center_;    // Guarded by lock_.
  ZyCIPCTunnelTransport::Settings settings_;               // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZY_REPLAY_KIT_APP_H_
