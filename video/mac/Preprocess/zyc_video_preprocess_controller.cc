#include "video/mac/Preprocess/zyc_video_preprocess_controller.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace mavel {

// static
std::shared_ptr<ZyCVideoPreprocessController>
ZyCVideoPreprocessController::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context) {
  std::shared_ptr<ZyCVideoPreprocessController> controller(
      new ZyCVideoPreprocessController(std::move(queue), std::move(context)));
  controller->setupStreamLine();
  return controller;
}

ZyCVideoPreprocessController::ZyCVideoPreprocessController(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context)
    : gSensor_(ZyCGSensor::initWithQueue(queue)),
      queue_(std::move(queue)),
      glContext_(std::move(context)) {}

ZyCVideoPreprocessController::~ZyCVideoPreprocessController() = default;

void ZyCVideoPreprocessController::setupStreamLine() {
  // Frames go through unchanged: the group's head is its tail.
  setTail(nullptr);
}

void ZyCVideoPreprocessController::processVideoFrameResult(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  if (localRenderFilter_ || customRenderFilter_) {
    const auto begin = std::chrono::steady_clock::now();
    if (localRenderFilter_)
      localRenderFilter_->processVideoFrameResult(result);
    if (customRenderFilter_)
      customRenderFilter_->processVideoFrameResult(result);
    const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    if (std::shared_ptr<ZyCVideoPreprocessControllerDelegate> d = delegate())
      d->notifyPreprocessCost(static_cast<uint64_t>(cost.count()));
  }
  ZyCVideoBindableSerialGroup::processVideoFrameResult(result);
}

void ZyCVideoPreprocessController::update(
    std::function<void(ZyCVideoPreprocessController*)> change,
    bool wait) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  auto task = [weak, change = std::move(change)] {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock())
      change(static_cast<ZyCVideoPreprocessController*>(self.get()));
  };
  if (wait)
    queue_->runSync(std::move(task));
  else
    queue_->runOnQueueOrAsync(std::move(task));
}

void ZyCVideoPreprocessController::setEncoderFeatures(uint64_t features) {
  update([features](auto* c) { c->settings_.encoderFeatures = features; },
         true);
}

void ZyCVideoPreprocessController::setInputFillMode(uint64_t mode) {
  update([mode](auto* c) { c->settings_.inputFillMode = mode; }, true);
}

void ZyCVideoPreprocessController::setLocalRenderer(
    std::shared_ptr<ZyIVideoBindable> renderer) {
  update(
      [renderer = std::move(renderer)](auto* c) {
        c->localRenderFilter_ = renderer;
        c->setupStreamLine();
      },
      true);
}

void ZyCVideoPreprocessController::setCustomRenderer(
    std::shared_ptr<ZyIVideoBindable> renderer) {
  update(
      [renderer = std::move(renderer)](auto* c) {
        c->customRenderFilter_ = renderer;
        c->setupStreamLine();
      },
      true);
}

void ZyCVideoPreprocessController::setOutputResolution(ZyCSize size) {
  if (size.width == 0 || size.height == 0)
    return;
  update([size](auto* c) { c->settings_.outputResolution = size; }, false);
}

void ZyCVideoPreprocessController::setCustomPreprocessResolution(
    std::optional<ZyCSize> size) {
  update([size](auto* c) { c->settings_.customPreprocessResolution = size; },
         false);
}

void ZyCVideoPreprocessController::enableOutputMirror(bool mirror) {
  update([mirror](auto* c) { c->settings_.outputMirror = mirror; }, false);
}

void ZyCVideoPreprocessController::setOutputRotation(uint64_t rotation) {
  update(
      [rotation](auto* c) {
        c->settings_.outputRotation = rotation;
        c->gSensor_->setRotation(rotation);
      },
      false);
}

void ZyCVideoPreprocessController::setGSensorMode(uint64_t mode,
                                                  int32_t homeOrientation) {
  update(
      [mode, homeOrientation](auto* c) {
        c->settings_.gSensorMode = mode;
        c->settings_.homeOrientation = homeOrientation;
        c->gSensor_->setGSensorMode(mode);
      },
      false);
}

void ZyCVideoPreprocessController::setOutputFormat(uint64_t format) {
  update(
      [format](auto* c) {
        c->settings_.outputFormat = format;
        c->setupStreamLine();
      },
      false);
}

void ZyCVideoPreprocessController::setCustomPreprocess(
    std::weak_ptr<ZyCCustomVideoProcessDelegate> d,
    uint64_t pixelFormat,
    uint64_t bufferType) {
  update(
      [d, pixelFormat, bufferType](auto* c) {
        const bool on = d.lock() && pixelFormat != 0 && bufferType != 0;
        c->customDelegate_ = on ? d
                                : std::weak_ptr<ZyCCustomVideoProcessDelegate>();
        c->settings_.customPreprocessFormat = on ? pixelFormat : 0;
        c->settings_.customPreprocessBufferType = on ? bufferType : 0;
        c->setupStreamLine();
      },
      false);
}

void ZyCVideoPreprocessController::setBeautyStyle(int32_t style) {
  update([style](auto* c) { c->settings_.beautyStyle = style; }, false);
}

void ZyCVideoPreprocessController::setBeautyLevel(float level) {
  level = std::clamp(level, 0.0f, 1.0f);
  update([level](auto* c) { c->settings_.beautyLevel = level; }, false);
}

void ZyCVideoPreprocessController::setWhitenessLevel(float level) {
  level = std::clamp(level, 0.0f, 1.0f);
  update([level](auto* c) { c->settings_.whitenessLevel = level; }, false);
}

void ZyCVideoPreprocessController::setRuddinessLevel(float level) {
  level = std::clamp(level, 0.0f, 1.0f);
  update([level](auto* c) { c->settings_.ruddinessLevel = level; }, false);
}

void ZyCVideoPreprocessController::setEnableSharpnessEnhancement(bool enable) {
  update([enable](auto* c) { c->settings_.sharpnessEnhancement = enable; },
         false);
}

void ZyCVideoPreprocessController::setImageFilterImage(
    std::shared_ptr<zy_shim::UIImage> image) {
  update(
      [image = std::move(image)](auto* c) {
        c->settings_.imageFilterImage = image;
        c->settings_.imageFilterRightImage = nullptr;
      },
      false);
}

void ZyCVideoPreprocessController::setImageFilterStrength(float strength) {
  strength = std::clamp(strength, 0.0f, 1.0f);
  update([strength](auto* c) { c->settings_.imageFilterStrength = strength; },
         false);
}

void ZyCVideoPreprocessController::setImageFilterLeftImage(
    std::shared_ptr<zy_shim::UIImage> left,
    float leftStrength,
    std::shared_ptr<zy_shim::UIImage> right,
    float rightStrength,
    float leftRatio) {
  update(
      [left = std::move(left), leftStrength, right = std::move(right),
       rightStrength, leftRatio](auto* c) {
        c->settings_.imageFilterImage = left;
        c->settings_.imageFilterStrength = leftStrength;
        c->settings_.imageFilterRightImage = right;
        c->settings_.imageFilterRightStrength = rightStrength;
        c->settings_.imageFilterLeftRatio = leftRatio;
      },
      false);
}

void ZyCVideoPreprocessController::setWatermark(
    std::shared_ptr<zy_shim::UIImage> image,
    zy_shim::CGRect rect,
    bool isLocalVisiable) {
  update(
      [image = std::move(image), rect, isLocalVisiable](auto* c) {
        c->settings_.watermark = image;
        c->settings_.watermarkRect = rect;
        c->settings_.isWatermarkLocalVisible = isLocalVisiable;
      },
      false);
}

void ZyCVideoPreprocessController::setRoiConfig(
    std::vector<video::RoiConfigInfo> config,
    bool shouldSkipRoiRegionTransform) {
  enableRoiEncoding(true);
  settings_.roiConfig = std::move(config);
  settings_.shouldSkipRoiRegionTransform = shouldSkipRoiRegionTransform;
}

void ZyCVideoPreprocessController::enableRoiEncoding(bool enable) {
  settings_.roiEncoding = enable;
}

}  // namespace mavel
