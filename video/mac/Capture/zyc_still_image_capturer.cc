#include "video/mac/Capture/zyc_still_image_capturer.h"

#include <inttypes.h>

#include <utility>

#include "mavel_base/core/pts.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

std::shared_ptr<ZyCStillImageCapturer> ZyCStillImageCapturer::create(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue) {
  std::shared_ptr<ZyCStillImageCapturer> capturer(
      new ZyCStillImageCapturer(std::move(queue), std::move(outputQueue)));
  capturer->timedOutput_ = ZyCTimedOutput::create(
      capturer, capturer->outputQueue_, 1000.0 / kDefaultFps, 1, true);
  return capturer;
}

ZyCStillImageCapturer::ZyCStillImageCapturer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)), outputQueue_(std::move(outputQueue)) {}

ZyCStillImageCapturer::~ZyCStillImageCapturer() {
  if (timedOutput_)
    timedOutput_->stop();
}

std::weak_ptr<ZyIScreenCaptureDelegate> ZyCStillImageCapturer::delegate() {
  std::lock_guard<std::mutex> hold(delegateLock_);
  return delegate_;
}

void ZyCStillImageCapturer::setDelegate(
    std::weak_ptr<ZyIScreenCaptureDelegate> d) {
  std::lock_guard<std::mutex> hold(delegateLock_);
  delegate_ = std::move(d);
}

void ZyCStillImageCapturer::addObserver(
    std::shared_ptr<ZyIVideoBindable> subscriber) {
  if (!subscriber)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.insert(subscriber);
    if (!self->isRunning_.load())
      self->start();
  });
}

void ZyCStillImageCapturer::removeObserver(
    const std::shared_ptr<ZyIVideoBindable>& subscriber) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.erase(subscriber);
    if (self->subscribers_.empty())
      self->stop();
  });
}

void ZyCStillImageCapturer::start() {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    if (!self->manualTicks_)
      self->timedOutput_->start();
    self->isRunning_ = true;
  });
}

void ZyCStillImageCapturer::stop() {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    self->timedOutput_->stop();
    self->isRunning_ = false;
  });
}

void ZyCStillImageCapturer::applyConfigs(const ZyCVideoCaptureConfig& config) {
  auto self = shared_from_this();
  std::shared_ptr<zy_shim::UIImage> image = config.stillImage;
  queue_->runOnQueueOrAsync([self, config, image] {
    self->config_ = config;
    const double rate = static_cast<int64_t>(config.frameRate()) == 0
                            ? static_cast<double>(kDefaultFps)
                            : config.frameRate();
    self->updateFrameRate(rate);
    self->image_ = image;
    self->updateStillImage(image);
  });
}

void ZyCStillImageCapturer::setFrameRate(int64_t frameRate) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, frameRate] {
    if (frameRate <= 0) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          3, "[VirtualCapture] - ignored frame rate %" PRId64, frameRate);
      return;
    }
    self->config_.setFrameRate(static_cast<double>(frameRate));
    self->updateFrameRate(static_cast<double>(frameRate));
  });
}

void ZyCStillImageCapturer::updateFrameRate(double rate) {
  if (rate > 0)
    timedOutput_->setInterval(1000.0 / rate);
}

void ZyCStillImageCapturer::setStillImage(
    std::shared_ptr<zy_shim::UIImage> image) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, image] {
    if (image == self->image_)
      return;
    self->image_ = image;
    self->updateStillImage(image);
  });
}

void ZyCStillImageCapturer::updateStillImage(
    const std::shared_ptr<zy_shim::UIImage>& image) {
  queue_->assertInQueue();
  std::shared_ptr<ZyCVideoFrame> frame;
  if (image) {
    zy_shim::CVPixelBufferRef buffer =
        ZyCVideoUtils::pixelBufferFromImage(image);
    if (buffer) {
      frame = ZyCVideoFrame::initWithPixelBuffer(buffer, 0);
      zy_shim::CVPixelBufferRelease(buffer);
    }
  }
  ++pushes_;
  // Nothing empties the buffer: output stops until a picture is set.
  timedOutput_->pushObject(frame);
}

void ZyCStillImageCapturer::timedOutput(ZyCTimedOutput*,
                                        const std::shared_ptr<void>& object) {
  outputQueue_->assertInQueue();
  auto frame = std::static_pointer_cast<ZyCVideoFrame>(object);
  if (!frame)
    return;
  frame->setPts(PTS::NowMs());
  auto result = std::make_shared<ZyCVideoFrameResult>(frame, nullptr);
  for (const auto& subscriber : subscribers_)
    subscriber->processVideoFrameResult(result);
}

}  // namespace mavel
