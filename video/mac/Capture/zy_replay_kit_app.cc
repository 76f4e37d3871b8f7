#include "video/mac/Capture/zy_replay_kit_app.h"

#include <utility>

#include "video/mac/Capture/ScreenShare/zyc_darwin_notification_center.h"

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
  zy_shim::dispatch_async(output_queue_,
                          [this, event] { DeliverEvent(event); });
}

void ZyReplayKitApp::DeliverEvent(BroadcastEvent event) {
  {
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
  }
}

std::shared_ptr<ZyCMediaStreamIPCTunnelServer> ZyReplayKitApp::Server() {
  mav_base::AutoLock lock(lock_);
  return server_;
}

void ZyReplayKitApp::startWithAppGroup(const std::string& appGroup) {
  {
    mav_base::AutoLock lock(lock_);
    if (!server_) {
      server_ = std::make_shared<ZyCMediaStreamIPCTunnelServer>(appGroup, this,
                                                                settings_);
    }
  }
  setupObserver();
  std::shared_ptr<ZyCDarwinNotificationCenter> center;
  {
    mav_base::AutoLock lock(lock_);
    center = center_;
  }
  center->postNotificationName(kZyBroadcastCheckExtensionStarted);
}

void ZyReplayKitApp::setupObserver() {
  auto center = ZyCDarwinNotificationCenter::create();
  // The link lives for the process; the callbacks hop to its queue.
  auto on = [this](BroadcastEvent event) {
    return [this, event](const std::string&) {
      zy_shim::dispatch_async(output_queue_, [this, event] {
        if (event == BroadcastEvent::kStarted)
          OnExtensionStarted();
        else
          DeliverEvent(event);
      });
    };
  };
  center->addObserverWithName(kZyBroadcastExtensionStarted,
                              on(BroadcastEvent::kStarted));
  center->addObserverWithName(kZyBroadcastExtensionPaused,
                              on(BroadcastEvent::kPaused));
  center->addObserverWithName(kZyBroadcastExtensionResumed,
                              on(BroadcastEvent::kResumed));
  center->addObserverWithName(kZyBroadcastExtensionFinish,
                              on(BroadcastEvent::kFinished));
  std::shared_ptr<ZyCDarwinNotificationCenter> previous;
  {
    mav_base::AutoLock lock(lock_);
    previous = std::move(center_);
    center_ = std::move(center);
  }
  // The previous centre's observers end with it, outside the lock.
}

void ZyReplayKitApp::removeObserver() {
  std::shared_ptr<ZyCDarwinNotificationCenter> center;
  {
    mav_base::AutoLock lock(lock_);
    center = center_;
  }
  if (!center)
    return;
  for (const char* name :
       {kZyBroadcastExtensionStarted, kZyBroadcastExtensionPaused,
        kZyBroadcastExtensionResumed, kZyBroadcastExtensionFinish}) {
    center->removeObserverWithName(name);
  }
}

void ZyReplayKitApp::OnExtensionStarted() {
  auto server = Server();
  if (!server || server->isAccept())
    return;
  server->startListen();
  std::shared_ptr<ZyCDarwinNotificationCenter> center;
  {
    mav_base::AutoLock lock(lock_);
    center = center_;
  }
  if (center)
    center->postNotificationName(kZyBroadcastNotificatinListen);
  DeliverEvent(BroadcastEvent::kStarted);
}

void ZyReplayKitApp::stop() {
  if (auto server = Server())
    server->stop();
  removeObserver();
}

void ZyReplayKitApp::pause() {
  if (auto server = Server())
    server->pause();
}

void ZyReplayKitApp::resume() {
  if (auto server = Server())
    server->resume();
}

void ZyReplayKitApp::requestIFrame() {
  if (auto server = Server())
    server->requestIFrame();
}

void ZyReplayKitApp::updateEncoderParams(
    replayKit::EncodeParamsTypeHeader params) {
  if (auto server = Server())
    server->updateEncoderParams(params);
}

void ZyReplayKitApp::onConnected() {
  for (const auto& delegate : Delegates())
    delegate->onConnected();
}

void ZyReplayKitApp::onReceiveVideoPacket(
    std::unique_ptr<replayKit::VideoPacket> packet) {
  std::shared_ptr<replayKit::VideoPacket> copy(std::move(packet));
  zy_shim::dispatch_async(output_queue_, [this, copy] {
    for (const auto& delegate : Delegates())
      delegate->onReceiveVideoPacket(copy.get());
  });
}

void ZyReplayKitApp::onReceiveAudioPacket(
    std::unique_ptr<replayKit::AudioPacket> packet) {
  std::shared_ptr<replayKit::AudioPacket> copy(std::move(packet));
  zy_shim::dispatch_async(output_queue_, [this, copy] {
    for (const auto& delegate : Delegates())
      delegate->onReceiveAudioPacket(copy.get());
  });
}

void ZyReplayKitApp::setTunnelSettingsForTesting(
    const ZyCIPCTunnelTransport::Settings& settings) {
  mav_base::AutoLock lock(lock_);
  settings_ = settings;
}

void ZyReplayKitApp::ResetForTesting() {
  std::shared_ptr<ZyCMediaStreamIPCTunnelServer> server;
  std::shared_ptr<ZyCDarwinNotificationCenter> center;
  std::map<std::string, std::shared_ptr<ZyReplayKitAppDelegate>> delegates;
  {
    mav_base::AutoLock lock(lock_);
    server = std::move(server_);
    center = std::move(center_);
    delegates.swap(delegate_table_);
    settings_ = ZyCIPCTunnelTransport::Settings();
  }
  // Deliveries already queued finish before the server goes.
  zy_shim::dispatch_sync(output_queue_, [] {});
}

std::shared_ptr<ZyCMediaStreamIPCTunnelServer>
ZyReplayKitApp::serverForTesting() {
  return Server();
}

}  // namespace mavel
