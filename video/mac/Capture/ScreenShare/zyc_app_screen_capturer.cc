#include "video/mac/Capture/ScreenShare/zyc_app_screen_capturer.h"

#include <utility>

#include "base/logging.h"
#include "mavel_base/core/pts.h"
#include "shims/uikit/ui_view.h"
#include "video/mac/Capture/zyc_video_capture_error.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

namespace {

zy_shim::RPScreenRecorder* Recorder() {
  return zy_shim::RPScreenRecorder::sharedRecorder();
}

}  // namespace

// static
std::shared_ptr<ZyCAppScreenCapturer> ZyCAppScreenCapturer::create(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue) {
  std::shared_ptr<ZyCAppScreenCapturer> capturer(
      new ZyCAppScreenCapturer(std::move(queue), std::move(outputQueue)));
  capturer->timedOutput_ = ZyCTimedOutput::create(
      capturer, capturer->outputQueue_,
      1000.0 / ZyCVideoCaptureConfig::kDefaultFrameRate, 2, true);
  return capturer;
}

ZyCAppScreenCapturer::ZyCAppScreenCapturer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)), outputQueue_(std::move(outputQueue)) {}

ZyCAppScreenCapturer::~ZyCAppScreenCapturer() {
  if (timedOutput_)
    timedOutput_->stop();
}

std::weak_ptr<ZyIScreenCaptureDelegate> ZyCAppScreenCapturer::delegate() {
  std::lock_guard<std::mutex> hold(delegateLock_);
  return delegate_;
}

void ZyCAppScreenCapturer::setDelegate(
    std::weak_ptr<ZyIScreenCaptureDelegate> d) {
  std::lock_guard<std::mutex> hold(delegateLock_);
  delegate_ = std::move(d);
}

zy_shim::CGSize ZyCAppScreenCapturer::screenSize() {
  // The stand-in's screen has a scale of 1: bounds are pixels.
  const zy_shim::CGRect bounds = zy_shim::UIScreenMainScreenBounds();
  return bounds.size;
}

void ZyCAppScreenCapturer::addObserver(
    std::shared_ptr<ZyIVideoBindable> subscriber) {
  if (!subscriber)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.insert(subscriber);
    if (self->isRunning_.load())
      return;
    self->isRunning_ = true;
    self->start();
    if (auto* screen =
            dynamic_cast<ZyIScreenCaptureDelegate*>(subscriber.get()))
      screen->onScreenSizeChange(self->screenSize());
  });
}

void ZyCAppScreenCapturer::removeObserver(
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

void ZyCAppScreenCapturer::applyConfigs(const ZyCVideoCaptureConfig& config) {
  setFrameRate(static_cast<int64_t>(config.frameRate()));
}

void ZyCAppScreenCapturer::setFrameRate(int64_t frameRate) {
  if (frameRate <= 0) {
    // The timed output takes no infinite interval.
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        3, "ZyCAppScreenCapturer setFrameRate %lld ignored",
        static_cast<long long>(frameRate));
    return;
  }
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, frameRate] {
    self->timedOutput_->setInterval(1000.0 / static_cast<double>(frameRate));
  });
}

void ZyCAppScreenCapturer::captureFrame(FrameBlock block) {
  if (!block)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, block] {
    if (self->capturedVideoFrame_)
      block(self->capturedVideoFrame_);
  });
}

void ZyCAppScreenCapturer::start() {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    if (self->isAppCapturerLaunching_.load())
      return;
    self->isAppCapturerLaunching_ = true;
    Recorder()->setDelegate(self);
    Recorder()->setMicrophoneEnabled(false);
    if (Recorder()->isAvailable()) {
      self->startCaptureWithRestRetryCount(kStartAttempts);
    } else {
      // The availability notice starts the attempts.
      LOG(ERROR) << "RPScreenRecorder is not available";
    }
  });
}

void ZyCAppScreenCapturer::stop() {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] { self->stopScreenCaptureInternal(false); });
}

void ZyCAppScreenCapturer::startCaptureWithRestRetryCount(int rest) {
  if (!isAppCapturerLaunching_.load())
    return;
  if (rest <= 0) {
    LOG(ERROR) << "startScreenCapture failed.";
    notifyError(ZyCVideoCaptureError::screenCaptureStartFailed());
    stopScreenCaptureInternal(true);
    return;
  }
  if (isAppCapturing_.exchange(true))
    return;
  std::weak_ptr<ZyCAppScreenCapturer> weak = weak_from_this();
  Recorder()->startCaptureWithHandler(
      [weak](zy_shim::CMSampleBufferRef sample,
             zy_shim::RPSampleBufferType type, zy_shim::RPErrorRef error) {
        auto self = weak.lock();
        if (!self)
          return;
        if (error) {
          ZyCVideoLogger::sharedInstance()->logAtLevel(
              4, "startScreenCapture failed, code: %ld, msg: %s", error->code,
              error->localizedDescription.c_str());
          self->notifyError(ZyCVideoCaptureError::screenInterrupted());
          self->queue_->runOnQueueOrAsync(
              [self] { self->stopScreenCaptureInternal(true); });
          return;
        }
        if (type == zy_shim::RPSampleBufferTypeVideo && sample &&
            zy_shim::CMSampleBufferGetImageBuffer(sample)) {
          if (auto frame = ZyCVideoFrame::initWithSampleBuffer(sample))
            self->timedOutput_->pushObject(frame);
        }
        self->isAppCapturerLaunching_ = false;
      },
      [weak, rest](zy_shim::RPErrorRef error) {
        auto self = weak.lock();
        if (!self)
          return;
        if (!error) {
          self->timedOutput_->start();
          return;
        }
        ZyCVideoLogger::sharedInstance()->logAtLevel(
            4, "startScreenCapture failed: %s", error->description().c_str());
        self->isAppCapturing_ = false;
        if (error->code == zy_shim::RPRecordingErrorUserDeclined) {
          self->queue_->runOnQueueOrAsync([self] {
            self->stopScreenCaptureInternal(true);
            self->notifyError(ZyCVideoCaptureError::screenCaptureStartFailed());
          });
          return;
        }
        self->queue_->runOnQueueOrAsync(
            [self, rest] { self->startCaptureWithRestRetryCount(rest - 1); });
      });
}

void ZyCAppScreenCapturer::stopScreenCaptureInternal(bool notice) {
  isAppCapturing_ = false;
  isAppCapturerLaunching_ = false;
  timedOutput_->stop();
  Recorder()->stopCaptureWithHandler([](zy_shim::RPErrorRef error) {
    if (error) {
      LOG(ERROR) << "stopScreenCapture failed, code: " << error->code
                 << ", msg: " << error->localizedDescription;
    }
  });
  if (notice)
    tellDelegateStopped();
}

void ZyCAppScreenCapturer::tellDelegateStopped() {
  if (auto d = delegate().lock())
    d->onCapturerDidStop();
}

void ZyCAppScreenCapturer::notifyError(const ZyCErrorRef& error) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, error] {
    auto result = std::make_shared<ZyCVideoFrameResult>(nullptr, error);
    for (const auto& subscriber : self->subscribers_)
      subscriber->processVideoFrameResult(result);
  });
  tellDelegateStopped();
}

void ZyCAppScreenCapturer::timedOutput(ZyCTimedOutput*,
                                       const std::shared_ptr<void>& object) {
  auto frame = std::static_pointer_cast<ZyCVideoFrame>(object);
  if (!frame)
    return;
  frame->setPts(PTS::NowMs());
  capturedVideoFrame_ = frame;
  auto result = std::make_shared<ZyCVideoFrameResult>(frame, nullptr);
  for (const auto& subscriber : subscribers_)
    subscriber->processVideoFrameResult(result);
}

void ZyCAppScreenCapturer::screenRecorderDidStopRecording(
    zy_shim::RPScreenRecorder*,
    const zy_shim::RPErrorRef& error) {
  if (error) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        4, "screenRecorder didStop: %s", error->description().c_str());
    notifyError(ZyCVideoCaptureError::screenCaptureStartFailed());
  }
  if (isAppCapturerLaunching_.load())
    return;
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] { self->stopScreenCaptureInternal(true); });
}

void ZyCAppScreenCapturer::screenRecorderDidChangeAvailability(
    zy_shim::RPScreenRecorder* recorder) {
  const bool available = recorder->isAvailable();
  LOG(INFO) << "screenRecorder changeAvailability:" << (available ? 1 : 0);
  if (!available)
    return;
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync(
      [self] { self->startCaptureWithRestRetryCount(kStartAttempts); });
}

}  // namespace mavel
