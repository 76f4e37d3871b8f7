#include "video/mac/Capture/zy_replay_kit_app.h"

#include <utility>

namespace mavel {

// static
ZyReplayKitApp* ZyReplayKitApp::sharedInstance() {
  // Lives until the process ends, as the platform's shared instance does.
  static ZyReplayKitApp* const instance = new ZyReplayKitApp();
  return instance;
}

ZyReplayKitApp::ZyReplayKitApp()
    : output_queue_(
          zy_shim::dispatch_queue_create("ZyReplayKitApp",
                                         zy_shim::DISPATCH_QUEUE_SERIAL)) {}

void ZyReplayKitApp::addDelegateWithKey(
    const std::string& key,
    std::shared_ptr<ZyReplayKitAppDelegate> delegate) {
  if (!delegate)
    return;
  mav_base::AutoLock lock(lock_);
  delegate_table_.emplace(key, std::move(delegate));
}

void ZyReplayKitApp::removeDelegateWithKey(const std::string& key) {
  std::shared_ptr<ZyReplayKitAppDelegate> removed;
  {
    mav_base::AutoLock lock(lock_);
    auto it = delegate_table_.find(key);
    if (it == delegate_table_.end())
      return;
    removed = std::move(it->second);
    delegate_table_.erase(it);
  }
  // The delegate may go here, outside the lock.
}

std::vector<std::shared_ptr<ZyReplayKitAppDelegate>>
ZyReplayKitApp::Delegates() {
  std::vector<std::shared_ptr<ZyReplayKitAppDelegate>> delegates;
  mav_base::AutoLock lock(lock_);
  delegates.reserve(delegate_table_.size());
  for (const auto& entry : delegate_table_)
    delegates.push_back(entry.second);
  return delegates;
}

void ZyReplayKitApp::DeliverAudioPacketForTesting(
    const replayKit::AudioPacket& packet) {
  auto copy = std::make_shared<replayKit::AudioPacket>(packet);
  zy_shim::dispatch_async(output_queue_, [this, copy] {
    for (const auto& delegate : Delegates())
      delegate->onReceiveAudioPacket(copy.get());
  });
}

void ZyReplayKitApp::DeliverBroadcastEventForTesting(BroadcastEvent event) {
  zy_shim::dispatch_async(output_queue_, [this, event] {
    for (const auto& delegate : Delegates()) {
      switch (event) {
        case BroadcastEvent::kStarted:
          delegate->onBroadcastExtStarted();
          break;
        case BroadcastEvent::kPaused:
          delegate->onBroadcastExtPaused();
          break;
        case BroadcastEvent::kResumed:
          delegate->onBroadcastExtResumed();
          break;
        case BroadcastEvent::kFinished:
          delegate->onBroadcastExtFinished();
          break;
      }
    }
  });
}

}  // namespace mavel
