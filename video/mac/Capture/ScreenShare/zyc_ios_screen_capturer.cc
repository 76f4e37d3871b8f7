#include "video/mac/Capture/ScreenShare/zyc_ios_screen_capturer.h"

#include <utility>

#include "video/common/video_frame.h"
#include "video/mac/Capture/zyc_video_capture_config.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

// static
std::shared_ptr<ZyCIOSScreenCapturer> ZyCIOSScreenCapturer::create(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue) {
  return std::shared_ptr<ZyCIOSScreenCapturer>(
      new ZyCIOSScreenCapturer(std::move(queue), std::move(outputQueue)));
}

ZyCIOSScreenCapturer::ZyCIOSScreenCapturer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)), outputQueue_(std::move(outputQueue)) {
  currentEncodeParams_.is_annexb = 1;
  currentEncodeParams_.rc_method = 0;
  currentEncodeParams_.width = 1080;
  currentEncodeParams_.height = 1920;
  currentEncodeParams_.framerate = 20;
  currentEncodeParams_.bitrate = 1200;
  currentEncodeParams_.gop = 0;
}

std::weak_ptr<ZyIScreenCaptureDelegate> ZyCIOSScreenCapturer::delegate() {
  std::lock_guard<std::mutex> hold(delegateLock_);
  return delegate_;
}

void ZyCIOSScreenCapturer::setDelegate(
    std::weak_ptr<ZyIScreenCaptureDelegate> d) {
  std::lock_guard<std::mutex> hold(delegateLock_);
  delegate_ = std::move(d);
}

void ZyCIOSScreenCapturer::addObserver(
    std::shared_ptr<ZyIVideoBindable> subscriber) {
  if (!subscriber)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.insert(subscriber);
    if (!self->isRunning_.load()) {
      self->isRunning_ = true;
      self->start();
    }
  });
}

void ZyCIOSScreenCapturer::removeObserver(
    const std::shared_ptr<ZyIVideoBindable>& subscriber) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.erase(subscriber);
    if (self->subscribers_.empty() && self->isRunning_.load()) {
      self->isRunning_ = false;
      self->stop();
    }
  });
}

void ZyCIOSScreenCapturer::applyConfigs(const ZyCVideoCaptureConfig& config) {
  if (!config.appGroupId)
    return;
  std::lock_guard<std::mutex> hold(groupLock_);
  appGroupId_ = *config.appGroupId;
}

void ZyCIOSScreenCapturer::start() {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    std::string group;
    {
      std::lock_guard<std::mutex> hold(self->groupLock_);
      group = self->appGroupId_;
    }
    ZyReplayKitApp* link = ZyReplayKitApp::sharedInstance();
    link->startWithAppGroup(group);
    link->addDelegateWithKey(kIOSVideoScreenKey, self);
  });
}

void ZyCIOSScreenCapturer::stop() {
  queue_->runOnQueueOrAsync([] {
    ZyReplayKitApp* link = ZyReplayKitApp::sharedInstance();
    link->stop();
    link->removeDelegateWithKey(kIOSVideoScreenKey);
  });
}

void ZyCIOSScreenCapturer::sendHeader() {
  replayKit::EncodeParamsTypeHeader header;
  {
    std::lock_guard<std::mutex> hold(paramsLock_);
    header = currentEncodeParams_;
  }
  ZyReplayKitApp::sharedInstance()->updateEncoderParams(header);
}

void ZyCIOSScreenCapturer::setFrameRate(int64_t frameRate) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, frameRate] {
    {
      std::lock_guard<std::mutex> hold(self->paramsLock_);
      self->currentEncodeParams_.framerate = static_cast<uint32_t>(frameRate);
    }
    self->sendHeader();
  });
}

void ZyCIOSScreenCapturer::setBitrate(int64_t bitrate) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, bitrate] {
    {
      std::lock_guard<std::mutex> hold(self->paramsLock_);
      self->currentEncodeParams_.bitrate = static_cast<uint32_t>(bitrate);
    }
    self->sendHeader();
  });
}

void ZyCIOSScreenCapturer::setEncodeParams(const video::EncodeParams* params) {
  if (!params)
    return;
  {
    std::lock_guard<std::mutex> hold(paramsLock_);
    replayKit::EncodeParamsTypeHeader& p = currentEncodeParams_;
    if (params->bitrate)
      p.bitrate = static_cast<uint32_t>(*params->bitrate);
    if (params->framerate)
      p.framerate = static_cast<uint32_t>(*params->framerate);
    if (params->width)
      p.width = static_cast<uint32_t>(*params->width);
    if (params->height)
      p.height = static_cast<uint32_t>(*params->height);
    if (params->rc_method)
      p.rc_method = static_cast<uint16_t>(*params->rc_method);
    if (params->annexb)
      p.is_annexb = *params->annexb ? 1 : 0;
    if (params->gop)
      p.gop = *params->gop;
  }
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] { self->sendHeader(); });
}

void ZyCIOSScreenCapturer::setVideoEncodeParams(
    const video::VideoEncodeParams* params) {
  if (!params)
    return;
  const video::VideoEncodeParams copy = *params;
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, copy] {
    {
      std::lock_guard<std::mutex> hold(self->paramsLock_);
      replayKit::EncodeParamsTypeHeader& p = self->currentEncodeParams_;
      p.width = static_cast<uint32_t>(copy.width);
      p.height = static_cast<uint32_t>(copy.height);
      p.framerate = copy.fps;
      p.bitrate = copy.bitrate;
      p.gop = copy.gop;
      p.rc_method = static_cast<uint16_t>(copy.rc_method);
      p.is_annexb = copy.annexb ? 1 : 0;
    }
    self->sendHeader();
  });
}

void ZyCIOSScreenCapturer::requestKeyFrame() {
  queue_->runOnQueueOrAsync(
      [] { ZyReplayKitApp::sharedInstance()->requestIFrame(); });
}

void ZyCIOSScreenCapturer::captureFrame(FrameBlock block) {
  if (!block)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, block] {
    if (self->capturedVideoFrame_)
      block(self->capturedVideoFrame_);
  });
}

replayKit::EncodeParamsTypeHeader
ZyCIOSScreenCapturer::currentEncodeParamsForTesting() {
  std::lock_guard<std::mutex> hold(paramsLock_);
  return currentEncodeParams_;
}

void ZyCIOSScreenCapturer::onConnected() {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    replayKit::EncodeParamsTypeHeader header =
        self->currentEncodeParamsForTesting();
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        2,
        "ZyCIOSScreenCapturer onConnected, setEncoderParams width = %d, "
        "height = %d, isAnnexB = %d",
        static_cast<int>(header.width), static_cast<int>(header.height),
        static_cast<int>(header.is_annexb));
    self->sendHeader();
  });
}

void ZyCIOSScreenCapturer::onReceiveVideoPacket(
    const replayKit::VideoPacket* packet) {
  if (!packet || !packet->header)
    return;
  auto encoded = std::make_unique<video::VideoFrame>();
  encoded->data =
      CopyOnWriteBuffer(packet->payload.data(), packet->payload.size());
  encoded->pts = packet->header->pts;
  encoded->dts = packet->header->dts;
  encoded->frame_type = packet->header->frame_type;
  encoded->width = packet->header->width;
  encoded->height = packet->header->height;
  encoded->profile = 2;
  std::shared_ptr<ZyCVideoFrame> frame =
      ZyCVideoFrame::initWithEncodedData(std::move(encoded));
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, frame] {
    self->capturedVideoFrame_ = frame;
    auto result = std::make_shared<ZyCVideoFrameResult>(frame, nullptr);
    for (const auto& subscriber : self->subscribers_)
      subscriber->processVideoFrameResult(result);
  });
}

void ZyCIOSScreenCapturer::tellSubscribers(Event event) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, event] {
    for (const auto& subscriber : self->subscribers_) {
      auto* screen = dynamic_cast<ZyIScreenCaptureDelegate*>(subscriber.get());
      if (!screen)
        continue;
      switch (event) {
        case Event::kStarted:
          screen->onCapturerDidStart();
          break;
        case Event::kStopped:
          screen->onCapturerDidStop();
          break;
        case Event::kPaused:
          screen->onCapturerDidPause();
          break;
        case Event::kResumed:
          screen->onCapturerDidResume();
          break;
      }
    }
  });
}

void ZyCIOSScreenCapturer::onBroadcastExtStarted() {
  tellSubscribers(Event::kStarted);
}

void ZyCIOSScreenCapturer::onBroadcastExtFinished() {
  tellSubscribers(Event::kStopped);
  if (auto d = delegate().lock())
    d->onCapturerDidStop();
}

void ZyCIOSScreenCapturer::onBroadcastExtPaused() {
  tellSubscribers(Event::kPaused);
  if (auto d = delegate().lock())
    d->onCapturerDidPause();
}

void ZyCIOSScreenCapturer::onBroadcastExtResumed() {
  tellSubscribers(Event::kResumed);
  if (auto d = delegate().lock())
    d->onCapturerDidResume();
}

}  // namespace mavel
