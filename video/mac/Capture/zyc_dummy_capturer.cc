#include "video/mac/Capture/zyc_dummy_capturer.h"

#include <utility>

#include "video/mac/Capture/zyc_capturer_factory.h"

namespace mavel {

namespace {

std::shared_ptr<ZyICameraCapturerInterface> Camera(const std::string& id) {
  return std::dynamic_pointer_cast<ZyICameraCapturerInterface>(
      ZyCCameraDeviceManager::cameraCapturerWithId(id));
}

}  // namespace

ZyCDummyCapturer::ZyCDummyCapturer(std::shared_ptr<ZyCDispatchQueue> queue,
                                   const ZyCVideoCaptureConfig& config)
    : queue_(std::move(queue)), config_(config) {
  config_.encodeExpectResolution = config.encodeExpectResolution;
  config_.stillImage = config.stillImage;
}

std::weak_ptr<ZyIScreenCaptureDelegate> ZyCDummyCapturer::delegate() {
  std::lock_guard<std::mutex> hold(lock_);
  return delegate_;
}

void ZyCDummyCapturer::setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) {
  std::lock_guard<std::mutex> hold(lock_);
  delegate_ = std::move(d);
}

void ZyCDummyCapturer::setFrameRate(int64_t frameRate) {
  queue_->runSync(
      [&] { config_.setFrameRate(static_cast<double>(frameRate)); });
}

void ZyCDummyCapturer::setStillImage(std::shared_ptr<zy_shim::UIImage> image) {
  queue_->runSync([&] { config_.stillImage = image; });
}

void ZyCDummyCapturer::captureFrame(FrameBlock block) {
  if (!block)
    return;
  queue_->runOnQueueOrAsync([block] { block(nullptr); });
}

ZyCVideoCaptureConfig ZyCDummyCapturer::configForTesting() {
  ZyCVideoCaptureConfig copy;
  queue_->runSync([&] {
    copy = config_;
    copy.stillImage = config_.stillImage;
  });
  return copy;
}

void ZyCDummyCapturer::setCaptureResolution(zy_shim::CGSize size) {
  std::string id;
  queue_->runSync([&] { id = config_.selectedDeviceId.value_or(""); });
  if (auto camera = Camera(id))
    camera->setCaptureResolution(size);
}

bool ZyCDummyCapturer::isFrontCamera() {
  auto camera = Camera("");
  return camera && camera->isFrontCamera();
}

void ZyCDummyCapturer::setFront(bool front) {
  if (auto camera = Camera(""))
    camera->setFront(front);
}

bool ZyCDummyCapturer::isZoomSupported() {
  auto camera = Camera("");
  return camera && camera->isZoomSupported();
}

double ZyCDummyCapturer::zoomMaxRatio() {
  auto camera = Camera("");
  return camera ? camera->zoomMaxRatio() : 0;
}

void ZyCDummyCapturer::enableZoom(bool enabled) {
  if (auto camera = Camera(""))
    camera->enableZoom(enabled);
}

void ZyCDummyCapturer::setZoomScale(double scale, bool multiplyByZoomfactor) {
  if (auto camera = Camera(""))
    camera->setZoomScale(scale, multiplyByZoomfactor);
}

bool ZyCDummyCapturer::isAutoFocusSupported() {
  auto camera = Camera("");
  return camera && camera->isAutoFocusSupported();
}

void ZyCDummyCapturer::enablesFaceDetect(bool enabled) {
  if (auto camera = Camera(""))
    camera->enablesFaceDetect(enabled);
}

void ZyCDummyCapturer::setFocusPosition(zy_shim::CGPoint point) {
  if (auto camera = Camera(""))
    camera->setFocusPosition(point);
}

bool ZyCDummyCapturer::isTorchSupported() {
  auto camera = Camera("");
  return camera && camera->isTorchSupported();
}

void ZyCDummyCapturer::setTorchOn(bool on) {
  if (auto camera = Camera(""))
    camera->setTorchOn(on);
}

bool ZyCDummyCapturer::isFaceDetectEnabled() {
  auto camera = Camera("");
  return camera && camera->isFaceDetectEnabled();
}

void ZyCDummyCapturer::setExposureTargetBias(float bias) {
  if (auto camera = Camera(""))
    camera->setExposureTargetBias(bias);
}

}  // namespace mavel
