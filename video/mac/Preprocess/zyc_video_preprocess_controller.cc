#include "video/mac/Preprocess/zyc_video_preprocess_controller.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "video/mac/Utils/Frame/zyc_video_enum_converter.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/graphics/gl/zyc_bgra_drawer.h"

namespace mavel {

namespace {

// The default encode size of a fresh stream configuration.
constexpr ZyCSize kDefaultOutputResolution{360, 640};

zy_shim::CGSize ToCGSize(ZyCSize size) {
  return zy_shim::CGSizeMake(size.width, size.height);
}

// Holds a user level to [0, 1]; a level outside is logged as it was given.
void ClampToUnit(float* value, const char* format) {
  const float given = *value;
  if (!ZyCVideoPreprocessController::fixValue(value, 0, 1)) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(2, format,
                                                 static_cast<double>(given));
  }
}

}  // namespace

// static
std::shared_ptr<ZyCVideoPreprocessController>
ZyCVideoPreprocessController::initWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context) {
  std::shared_ptr<ZyCVideoPreprocessController> controller(
      new ZyCVideoPreprocessController(std::move(queue), std::move(context)));
  controller->init();
  return controller;
}

ZyCVideoPreprocessController::ZyCVideoPreprocessController(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyIGlContext> context)
    : gSensor_(ZyCGSensor::initWithQueue(queue)),
      queue_(std::move(queue)),
      glContext_(std::move(context)) {}

ZyCVideoPreprocessController::~ZyCVideoPreprocessController() {
  zy_shim::NSNotificationCenter* center =
      zy_shim::NSNotificationCenter::DefaultCenter();
  if (resignObserver_)
    center->RemoveObserver(resignObserver_);
  if (activeObserver_)
    center->RemoveObserver(activeObserver_);
}

void ZyCVideoPreprocessController::init() {
  std::shared_ptr<ZyCVideoPreprocessController> self =
      std::static_pointer_cast<ZyCVideoPreprocessController>(
          shared_from_this());
  if (!glContext_) {
    // No GL: nothing can be drawn, so every frame goes on as captured.
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        3,
        "preprocess controller without a GL context: frames pass as "
        "captured");
    queue_->runSync([this] {
      setTail(std::make_shared<ZyCDummyFilter>());
      supervisor_ = std::make_unique<ZyCVideoPreprocessSupervisor>();
    });
    return;
  }
  gSensor_->setDelegate(std::shared_ptr<ZyCGSensorDelegate>(self, this));
  observeAppState();
  // The stages and their links belong to the queue from the start.
  queue_->runSync([this, self] {
    setupFilters();
    setupStreamLine();
    head()->bindTo(yuvToRgbFilter_);
    setOutputResolution(kDefaultOutputResolution);
    supervisor_ = std::make_unique<ZyCVideoPreprocessSupervisor>();
    supervisor_->setDelegate(
        std::shared_ptr<ZyCVideoPreprocessSupervisorDelegate>(self, this));
  });
}

void ZyCVideoPreprocessController::observeAppState() {
  ZyCAppStateMonitor::start();
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  auto handler = [weak](const zy_shim::NSNotification&) {
    if (std::shared_ptr<ZyIVideoBindable> self = weak.lock())
      static_cast<ZyCVideoPreprocessController*>(self.get())
          ->onAppStateChanged();
  };
  zy_shim::NSNotificationCenter* center =
      zy_shim::NSNotificationCenter::DefaultCenter();
  resignObserver_ = center->AddObserverForName(ZyCApplicationWillResignActive,
                                               nullptr, handler);
  activeObserver_ = center->AddObserverForName(ZyCApplicationDidBecomeActive,
                                               nullptr, handler);
}

void ZyCVideoPreprocessController::onAppStateChanged() {
  update([](auto* c) { c->setupStreamLine(); }, false);
}

// static
bool ZyCVideoPreprocessController::isAppInBackground() {
  return !ZyCAppStateMonitor::isAppActive();
}

// static
bool ZyCVideoPreprocessController::fixValue(float* value,
                                            float minValue,
                                            float maxValue) {
  if (*value < minValue) {
    *value = minValue;
    return false;
  }
  if (*value > maxValue) {
    *value = maxValue;
    return false;
  }
  return true;
}

void ZyCVideoPreprocessController::setupFilters() {
  yuvToRgbFilter_ = ZyCYuvToRgbFilter::initWithContext(glContext_);
  rgbToYuvFilter_ = ZyCRgbToYuvFilter::initWithContext(glContext_, 5);
  beautifyFilter_ = std::make_shared<ZyCBeautifyFilter>(glContext_);
  encodeTransformFilter_ = ZyCTransformFilter::initWithContext(glContext_);
}

void ZyCVideoPreprocessController::setupStreamLine() {
  if (!yuvToRgbFilter_)
    return;
  std::shared_ptr<ZyIVideoBindable> last = yuvToRgbFilter_;
  last = last->bindTo(beautifyFilter_);
  last = last->bindTo(lutFilter_);
  last = last->bindTo(customFilter_);
  if (config_.isWatermarkLocalVisible)
    last = last->bindTo(watermark_);
  last = last->bindTo(localRenderFilter_);
  last = last->bindTo(customRenderFilter_);
  last = last->bindTo(roiRegionTransformFilter_);

  const bool remoteOnlyWatermark =
      watermark_ && !config_.isWatermarkLocalVisible;
  const bool needsTransform =
      remoteOnlyWatermark || !isBgra(rgbToYuvFilter_->outputFormat());
  if (needsTransform)
    last = last->bindTo(encodeTransformFilter_);
  if (!config_.isWatermarkLocalVisible)
    last = last->bindTo(watermark_);

  if (supervisor_ && supervisor_->skipPreprocess()) {
    // The chain serves the preview taps only; the tail hands the captured
    // frame on.
    last->bindTo(nullptr);
    if (tail() == head() || !std::dynamic_pointer_cast<ZyCDummyFilter>(tail()))
      setTail(std::make_shared<ZyCDummyFilter>());
  } else if (isAppInBackground()) {
    // The CPU path of the RGB-to-YUV stage applies the encode geometry.
    rgbToYuvFilter_->setFrameCoords(encodeTransformFilter_->frameCoords());
    setTail(rgbToYuvFilter_);
  } else {
    rgbToYuvFilter_->setFrameCoords(
        needsTransform ? std::make_shared<ZyCVideoFrameCoords>()
                       : encodeTransformFilter_->frameCoords());
    last->bindTo(rgbToYuvFilter_);
    setTail(rgbToYuvFilter_);
  }
}

void ZyCVideoPreprocessController::processVideoFrameResult(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  if (!yuvToRgbFilter_) {
    tail()->processVideoFrameResult(result);
    return;
  }
  updateInputForSupervisor(result);
  if ((supervisor_ && supervisor_->skipPreprocess()) || isAppInBackground()) {
    tail()->processVideoFrameResult(result);
    if (!localRenderFilter_ && !customRenderFilter_)
      return;
  }
  const auto begin = std::chrono::steady_clock::now();
  ZyCVideoBindableSerialGroup::processVideoFrameResult(result);
  const auto cost = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - begin);
  if (std::shared_ptr<ZyCVideoPreprocessControllerDelegate> d = delegate())
    d->notifyPreprocessCost(static_cast<uint64_t>(cost.count()));
}

void ZyCVideoPreprocessController::updateInputForSupervisor(
    const std::shared_ptr<ZyCVideoFrameResult>& result) {
  if (!supervisor_ || !result || !result->videoFrame())
    return;
  const std::shared_ptr<ZyCVideoFrame>& frame = result->videoFrame();
  if (zy_shim::CVPixelBufferRef buffer = frame->pixelBuffer()) {
    const bool swap = zy_shim::CVBufferGetAttachment(buffer, kZyColorChannelKey,
                                                     nullptr) != nullptr;
    if (supervisor_->swapColorChannels() != swap)
      supervisor_->setSwapColorChannels(swap);
    supervisor_->setInputFormat(
        zy_shim::CVPixelBufferGetPixelFormatType(buffer));
    supervisor_->setInputSize(zy_shim::CGSizeMake(
        static_cast<double>(zy_shim::CVPixelBufferGetWidth(buffer)),
        static_cast<double>(zy_shim::CVPixelBufferGetHeight(buffer))));
  }
  supervisor_->setOrientation(frame->orientation());
}

void ZyCVideoPreprocessController::updateInputRatio(ZyCSize size) {
  if (size.width == 0 || size.height == 0)
    return;
  double ratio = size.width / size.height;
  if (gSensor_->enabled()) {
    if (gSensor_->gSensorMode() == ZyCGSensor::kHomeOrientation) {
      const int64_t home = gSensor_->homeOrientation();
      if (home == 3 || home == 4)
        ratio = size.height / size.width;
    } else {
      ratio =
          std::min(size.width, size.height) / std::max(size.width, size.height);
    }
  }
  yuvToRgbFilter_->setOutputRatio(ratio);
}

void ZyCVideoPreprocessController::gSensorOnRotationChange(
    ZyCGSensor* sensor,
    uint64_t rotation,
    bool isViewInLandscape) {
  const std::shared_ptr<ZyCVideoFrameCoords>& coords =
      encodeTransformFilter_->frameCoords();
  coords->setViewInLandscape(isViewInLandscape);
  coords->setRotation(rotation);
  if (supervisor_) {
    supervisor_->setViewInLandscape(isViewInLandscape);
    supervisor_->setRotation(rotation);
  }
  if (std::optional<ZyCSize> size = encodeTransformFilter_->outputSize())
    updateInputRatio(*size);
}

void ZyCVideoPreprocessController::preprocessSupervisorDidUpdateStrategy() {
  update([](auto* c) { c->setupStreamLine(); }, false);
}

void ZyCVideoPreprocessController::update(
    std::function<void(ZyCVideoPreprocessController*)> change,
    bool wait) {
  std::weak_ptr<ZyIVideoBindable> weak = weak_from_this();
  auto task = [weak, change = std::move(change)] {
    std::shared_ptr<ZyIVideoBindable> self = weak.lock();
    auto* controller = static_cast<ZyCVideoPreprocessController*>(self.get());
    // Without GL there are no stages to change.
    if (controller && controller->yuvToRgbFilter_)
      change(controller);
  };
  if (wait)
    queue_->runSync(std::move(task));
  else
    queue_->runOnQueueOrAsync(std::move(task));
}

void ZyCVideoPreprocessController::updateBeautyEnabled() {
  if (supervisor_)
    supervisor_->setBeautyFilterEnabled(beautifyFilter_->isEnabled());
}

void ZyCVideoPreprocessController::setEncoderFeatures(uint64_t features) {
  update(
      [features](auto* c) {
        c->settings_.encoderFeatures = features;
        c->supervisor_->setEncoderFeatures(features);
      },
      true);
}

void ZyCVideoPreprocessController::setInputFillMode(uint64_t mode) {
  update(
      [mode](auto* c) {
        c->settings_.inputFillMode = mode;
        c->yuvToRgbFilter_->frameCoords()->setFillMode(mode);
      },
      true);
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
  update(
      [size](auto* c) {
        c->settings_.outputResolution = size;
        if (c->supervisor_)
          c->supervisor_->setOutputSize(ToCGSize(size));
        c->encodeTransformFilter_->setOutputSize(size);
        if (c->roiRegionTransformFilter_)
          c->roiRegionTransformFilter_->setOutputSize(size);
        c->rgbToYuvFilter_->setOutputSize(size);
        c->updateInputRatio(size);
      },
      false);
}

void ZyCVideoPreprocessController::setCustomPreprocessResolution(
    std::optional<ZyCSize> size) {
  update(
      [size](auto* c) {
        c->settings_.customPreprocessResolution = size;
        c->yuvToRgbFilter_->setOutputSize(size);
      },
      false);
}

void ZyCVideoPreprocessController::enableOutputMirror(bool mirror) {
  update(
      [mirror](auto* c) {
        c->settings_.outputMirror = mirror;
        const uint64_t mode = mirror ? 1 : 2;
        c->encodeTransformFilter_->frameCoords()->setMirrorMode(mode);
        c->supervisor_->setMirrorMode(mode);
      },
      false);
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
        c->gSensor_->setHomeOrientation(
            convertHomeOrientation(homeOrientation));
      },
      false);
}

void ZyCVideoPreprocessController::setOutputFormat(uint64_t format) {
  update(
      [format](auto* c) {
        c->settings_.outputFormat = format;
        c->rgbToYuvFilter_->setOutputFormat(static_cast<int>(format));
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
        c->customDelegate_ =
            on ? d : std::weak_ptr<ZyCCustomVideoProcessDelegate>();
        c->settings_.customPreprocessFormat = on ? pixelFormat : 0;
        c->settings_.customPreprocessBufferType = on ? bufferType : 0;
        if (c->customFilter_)
          c->customFilter_->bindTo(nullptr);
        c->customFilter_ = on ? ZyCCustomProcessor::initWithContext(
                                    c->glContext_, d, pixelFormat, bufferType)
                              : nullptr;
        c->supervisor_->setCustomFilterEnabled(c->customFilter_ != nullptr);
        c->setupStreamLine();
      },
      false);
}

void ZyCVideoPreprocessController::setBeautyStyle(int32_t style) {
  update(
      [style](auto* c) {
        c->settings_.beautyStyle = style;
        c->beautifyFilter_->setBeautyStyle(style);
        c->updateBeautyEnabled();
      },
      false);
}

void ZyCVideoPreprocessController::setBeautyLevel(float level) {
  ClampToUnit(&level, "setBeautyLevel level %f out of range");
  update(
      [level](auto* c) {
        c->settings_.beautyLevel = level;
        c->beautifyFilter_->setBeautyLevel(level);
        c->updateBeautyEnabled();
      },
      false);
}

void ZyCVideoPreprocessController::setWhitenessLevel(float level) {
  ClampToUnit(&level, "setWhitenessLevel level %f out of range");
  update(
      [level](auto* c) {
        c->settings_.whitenessLevel = level;
        c->beautifyFilter_->setWhitenessLevel(level);
        c->updateBeautyEnabled();
      },
      false);
}

void ZyCVideoPreprocessController::setRuddinessLevel(float level) {
  ClampToUnit(&level, "setRuddinessLevel level %f out of range");
  update(
      [level](auto* c) {
        c->settings_.ruddinessLevel = level;
        c->beautifyFilter_->setRuddinessLevel(level);
        c->updateBeautyEnabled();
      },
      false);
}

void ZyCVideoPreprocessController::setEnableSharpnessEnhancement(bool enable) {
  update(
      [enable](auto* c) {
        c->settings_.sharpnessEnhancement = enable;
        c->beautifyFilter_->setEnableSharpnessEnhancement(enable);
        c->updateBeautyEnabled();
      },
      false);
}

void ZyCVideoPreprocessController::setImageFilterImage(
    std::shared_ptr<zy_shim::UIImage> image) {
  update(
      [image = std::move(image)](auto* c) {
        c->settings_.imageFilterImage = image;
        c->settings_.imageFilterRightImage = nullptr;
        if (image && c->lutFilter_ && c->lutFilter_->leftLutImage() == image &&
            !c->lutFilter_->isGroupLUT()) {
          return;
        }
        if (c->lutFilter_)
          c->lutFilter_->bindTo(nullptr);
        c->lutFilter_ =
            image ? ZyCLookupFilter::initWithContext(c->glContext_, image)
                  : nullptr;
        if (c->lutFilter_)
          c->lutFilter_->setLeftIntensity(c->config_.imageFilterStrength);
        c->supervisor_->setLutFilterEnabled(c->lutFilter_ != nullptr);
        c->setupStreamLine();
      },
      false);
}

void ZyCVideoPreprocessController::setImageFilterStrength(float strength) {
  ClampToUnit(&strength, "setImageFilterStrength strength %f out of range");
  update(
      [strength](auto* c) {
        c->settings_.imageFilterStrength = strength;
        c->config_.imageFilterStrength = strength;
        if (c->lutFilter_)
          c->lutFilter_->setLeftIntensity(strength);
      },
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
        const bool keep = c->lutFilter_ &&
                          c->lutFilter_->leftLutImage() == left &&
                          c->lutFilter_->rightLutImage() == right;
        if (!keep) {
          if (c->lutFilter_)
            c->lutFilter_->bindTo(nullptr);
          c->lutFilter_ = (left || right)
                              ? ZyCLookupFilter::initWithContext(
                                    c->glContext_, left, right, leftRatio)
                              : nullptr;
        }
        if (c->lutFilter_) {
          c->lutFilter_->setLeftIntensity(leftStrength);
          c->lutFilter_->setRightIntensity(rightStrength);
          c->lutFilter_->setLeftRatio(leftRatio);
        }
        c->supervisor_->setLutFilterEnabled(c->lutFilter_ != nullptr);
        c->setupStreamLine();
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
        if (c->watermark_)
          c->watermark_->bindTo(nullptr);
        c->watermark_ = image ? ZyCImageBlendFilter::initWithContext(
                                    c->glContext_, image, rect)
                              : nullptr;
        c->config_.isWatermarkLocalVisible = isLocalVisiable;
        c->setupStreamLine();
        c->supervisor_->setWatermarkFilterEnabled(c->watermark_ != nullptr);
      },
      false);
}

void ZyCVideoPreprocessController::setRoiConfig(
    std::vector<video::RoiConfigInfo> config,
    bool shouldSkipRoiRegionTransform) {
  enableRoiEncoding(true);
  std::vector<ZyCVideoRoiConfigInfo> entries;
  entries.reserve(config.size());
  for (const video::RoiConfigInfo& e : config) {
    ZyCVideoRoiConfigInfo entry;
    entry.roiStrength = e.strength;
    entry.roiRect = zy_shim::CGRectMake(e.x, e.y, e.width, e.height);
    entries.push_back(entry);
  }
  settings_.roiConfig = std::move(config);
  settings_.shouldSkipRoiRegionTransform = shouldSkipRoiRegionTransform;
  if (!roiRegionTransformFilter_)
    return;
  roiRegionTransformFilter_->setRoiConfig(std::move(entries));
  roiRegionTransformFilter_->setShouldSkipRoiRegionTransform(
      shouldSkipRoiRegionTransform);
}

void ZyCVideoPreprocessController::enableRoiEncoding(bool enable) {
  settings_.roiEncoding = enable;
  if (!yuvToRgbFilter_)
    return;
  supervisor_->setRoiRegionTransformFilterEnabled(enable);
  if (enable && !roiRegionTransformFilter_) {
    roiRegionTransformFilter_ =
        std::make_shared<ZyCRoiRegionTransformFilter>(queue_);
    roiRegionTransformFilter_->setFrameCoords(
        encodeTransformFilter_->frameCoords());
    roiRegionTransformFilter_->setOutputSize(
        encodeTransformFilter_->outputSize());
    setupStreamLine();
  } else if (!enable && roiRegionTransformFilter_) {
    roiRegionTransformFilter_->bindTo(nullptr);
    roiRegionTransformFilter_ = nullptr;
    setupStreamLine();
  }
}

}  // namespace mavel
