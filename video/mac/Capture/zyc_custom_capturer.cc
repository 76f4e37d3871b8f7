#include "video/mac/Capture/zyc_custom_capturer.h"

#include <inttypes.h>

#include <utility>

#include "base/time/time.h"
#include "mavel_base/core/pts.h"
#include "video/mac/Utils/Frame/zyc_video_data_frame.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"

namespace mavel {

namespace {

constexpr double kDefaultFrameRate = 15;

ZyCCoalescingOperation NewLogger() {
  return ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
      {1, 5, 20}, nullptr);
}

}  // namespace

std::shared_ptr<ZyCCustomCapturer> ZyCCustomCapturer::create(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue) {
  std::shared_ptr<ZyCCustomCapturer> capturer(
      new ZyCCustomCapturer(std::move(queue), std::move(outputQueue)));
  capturer->timedOutput_ = ZyCTimedOutput::create(
      capturer, capturer->outputQueue_, 1000.0 / kDefaultFrameRate, 2, true);
  return capturer;
}

ZyCCustomCapturer::ZyCCustomCapturer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue)
    : queue_(std::move(queue)),
      outputQueue_(std::move(outputQueue)),
      bufferPool_(ZyEVideoFormatBGRA),
      logger_(NewLogger()),
      clock_([] { return mav_base::TimeTicks::NowMs(); }) {}

ZyCCustomCapturer::~ZyCCustomCapturer() {
  if (timedOutput_)
    timedOutput_->stop();
}

std::weak_ptr<ZyIScreenCaptureDelegate> ZyCCustomCapturer::delegate() {
  std::lock_guard<std::mutex> hold(delegateLock_);
  return delegate_;
}

void ZyCCustomCapturer::setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) {
  std::lock_guard<std::mutex> hold(delegateLock_);
  delegate_ = std::move(d);
}

void ZyCCustomCapturer::addObserver(
    std::shared_ptr<ZyIVideoBindable> subscriber) {
  if (!subscriber)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.insert(subscriber);
    if (!self->isRunning_.exchange(true) && !self->isTranscodingMode_.load())
      self->queue_->runOnQueueOrAsync([self] { self->startTimedOutput(); });
  });
}

void ZyCCustomCapturer::removeObserver(
    const std::shared_ptr<ZyIVideoBindable>& subscriber) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.erase(subscriber);
    if (self->subscribers_.empty() && self->isRunning_.exchange(false) &&
        !self->isTranscodingMode_.load())
      self->queue_->runOnQueueOrAsync([self] { self->stopTimedOutput(); });
  });
}

void ZyCCustomCapturer::startTimedOutput() {
  if (!manualTicks_)
    timedOutput_->start();
}

void ZyCCustomCapturer::stopTimedOutput() {
  timedOutput_->stop();
  // The next frame starts a new timeline and a new log cadence.
  auto self = shared_from_this();
  outputQueue_->runSync([self] {
    self->logger_ = NewLogger();
    self->lastTicks_ = 0;
    self->currentPtsMs_ = 0;
    self->firstPtsMs_ = 0;
    self->firstOutputMs_ = 0;
  });
}

void ZyCCustomCapturer::applyConfigs(const ZyCVideoCaptureConfig& config) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, config] {
    self->config_ = config;
    const double rate = static_cast<int64_t>(config.frameRate()) == 0
                            ? kDefaultFrameRate
                            : config.frameRate();
    self->updateFrameRate(rate);
  });
}

void ZyCCustomCapturer::setFrameRate(int64_t frameRate) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, frameRate] {
    if (frameRate <= 0) {
      // 1000 / 0 is no interval; the previous rate stays.
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          3,
          "[CustomVideoCapture] - ignored frame rate %" PRId64 ", keeping %g",
          frameRate, self->config_.frameRate());
      return;
    }
    self->config_.setFrameRate(static_cast<double>(frameRate));
    self->updateFrameRate(static_cast<double>(frameRate));
  });
}

void ZyCCustomCapturer::updateFrameRate(double rate) {
  queue_->assertInQueue();
  if (rate > 0)
    timedOutput_->setInterval(1000.0 / rate);
}

void ZyCCustomCapturer::enableTranscodingMode(bool enabled) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, enabled] {
    if (self->isTranscodingMode_.exchange(enabled) == enabled)
      return;
    if (!self->isRunning_.load())
      return;
    if (enabled)
      self->stopTimedOutput();
    else
      self->startTimedOutput();
  });
}

std::shared_ptr<ZyCVideoFrame> ZyCCustomCapturer::convert(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (frame->type() == ZyEVideoFrameTypePixelBuffer)
    return frame->pixelBuffer() ? frame : nullptr;
  if (frame->type() != ZyEVideoFrameTypeData || !frame->dataFrame())
    return nullptr;
  const ZyCVideoDataFrame& data = *frame->dataFrame();
  const int format = static_cast<int>(data.format());
  const bool rgba = format == ZyEVideoFormatRGBA;
  zy_shim::CVPixelBufferRef buffer;
  {
    std::lock_guard<std::mutex> hold(poolLock_);
    bufferPool_.setFormat(rgba ? ZyEVideoFormatBGRA : format);
    bufferPool_.setSize(ZyCSize{static_cast<double>(data.width()),
                                static_cast<double>(data.height())});
    buffer = bufferPool_.createPixelBuffer();
  }
  if (!buffer)
    return nullptr;
  if (rgba) {
    zy_shim::CVBufferSetAttachment(buffer, kZyColorChannelKey,
                                   kZyColorRGBAValue,
                                   zy_shim::kCVAttachmentMode_ShouldPropagate);
  }
  // A block that does not fill the buffer exactly would send a recycled
  // pooled picture under this frame's timestamp: the frame goes nowhere.
  const bool copied =
      data.data() && ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
                         data.data()->data(), data.data()->size(), buffer);
  if (!copied) {
    zy_shim::CVPixelBufferRelease(buffer);
    const uint64_t dropped = droppedByteFrames_.fetch_add(1) + 1;
    if (!inBadBytesEpisode_.exchange(true)) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          3,
          "[CustomVideoCapture] - dropped a %" PRIu64 "x%" PRIu64
          " frame of %zu bytes (format %d): not the picture's size; %" PRIu64
          " dropped so far",
          data.width(), data.height(),
          data.data() ? data.data()->size() : static_cast<size_t>(0), format,
          dropped);
    }
    return nullptr;
  }
  inBadBytesEpisode_.store(false);
  auto converted = ZyCVideoFrame::initWithPixelBuffer(buffer, frame->pts());
  zy_shim::CVPixelBufferRelease(buffer);
  return converted;
}

void ZyCCustomCapturer::sendVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (!frame)
    return;
  if (frame->pts() == 0)
    frame->setPts(PTS::NowMs());
  std::shared_ptr<ZyCVideoFrame> converted = convert(frame);
  if (!converted)
    return;
  auto self = shared_from_this();
  if (isTranscodingMode_.load()) {
    outputQueue_->runSync([self, converted] { self->emit(converted); });
    return;
  }
  outputQueue_->runOnQueueOrAsync([self, converted] {
    if (self->logger_) {
      const uint32_t width = static_cast<uint32_t>(
          zy_shim::CVPixelBufferGetWidth(converted->pixelBuffer()));
      const uint32_t height = static_cast<uint32_t>(
          zy_shim::CVPixelBufferGetHeight(converted->pixelBuffer()));
      ZyCCustomCapturer* raw = self.get();
      self->logger_([raw, width, height](int64_t count, double seconds) {
        ZyCVideoLogger::sharedInstance()->logAtLevel(
            2,
            "[CustomVideoCapture] - received %" PRId64
            " frames in last %g s, cur_pts: %u, width: %u, height: %u",
            count - raw->lastTicks_, seconds, raw->currentPtsMs_, width,
            height);
        raw->lastTicks_ = count;
      });
    }
    self->timedOutput_->pushObject(converted);
  });
}

void ZyCCustomCapturer::timedOutput(ZyCTimedOutput*,
                                    const std::shared_ptr<void>& object) {
  emit(std::static_pointer_cast<ZyCVideoFrame>(object));
}

void ZyCCustomCapturer::emit(const std::shared_ptr<ZyCVideoFrame>& frame) {
  outputQueue_->assertInQueue();
  if (!frame)
    return;
  const int64_t now = clock_();
  if (currentPtsMs_ == 0) {
    currentPtsMs_ = frame->pts();
    firstPtsMs_ = frame->pts();
    firstOutputMs_ = static_cast<uint64_t>(now);
  } else {
    currentPtsMs_ =
        firstPtsMs_ +
        static_cast<uint32_t>(static_cast<uint64_t>(now) - firstOutputMs_);
  }
  auto out =
      ZyCVideoFrame::initWithPixelBuffer(frame->pixelBuffer(), currentPtsMs_);
  if (!out)
    return;
  auto result = std::make_shared<ZyCVideoFrameResult>(out, nullptr);
  for (const auto& subscriber : subscribers_)
    subscriber->processVideoFrameResult(result);
}

}  // namespace mavel
