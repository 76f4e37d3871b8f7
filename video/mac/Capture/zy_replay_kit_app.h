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
// Here the tunnel's server is not part of the link: packets and state
// changes enter through the calls marked for tests.
#ifndef VIDEO_MAC_CAPTURE_ZY_REPLAY_KIT_APP_H_
#define VIDEO_MAC_CAPTURE_ZY_REPLAY_KIT_APP_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "shims/dispatch/dispatch.h"
#include "video/mac/Capture/ipc_tunnel_packet.h"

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
  // The link's own copy of the packet, valid during the call.
  virtual void onReceiveAudioPacket(const replayKit::AudioPacket* packet) {}
};

class ZyReplayKitApp {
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

  // Tests: as the tunnel would, hands a copy of `packet`, or the extension's
  // state change, to every delegate on the output queue.
  void DeliverAudioPacketForTesting(const replayKit::AudioPacket& packet);
  void DeliverBroadcastEventForTesting(BroadcastEvent event);

 private:
  ZyReplayKitApp();
  ~ZyReplayKitApp() = default;

  std::vector<std::shared_ptr<ZyReplayKitAppDelegate>> Delegates();

  const zy_shim::dispatch_queue_t output_queue_;
  mav_base::Lock lock_;
  std::map<std::string, std::shared_ptr<ZyReplayKitAppDelegate>>
      delegate_table_;  // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_CAPTURE_ZY_REPLAY_KIT_APP_H_
