#include "video/mac/Capture/zyc_video_producer.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>

#include <utility>

#include "mavel_base/system/zyc_app_state_monitor.h"
#include "video/mac/Capture/ScreenShare/zyc_ios_screen_capturer.h"
#include "video/mac/Capture/zyc_capturer_factory.h"
#include "video/mac/Capture/zyc_dummy_capturer.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {
namespace {

const char* SourceTypeName(int32_t type) {
  switch (type) {
    case video::kVideoSourceTypeCamera:
      return "camera";
    case video::kVideoSourceTypeScreenShare:
      return "screen";
    case video::kVideoSourceTypeVirtualCamera:
      return "still image";
    case video::kVideoSourceTypeCustom:
      return "custom";
    case video::kVideoSourceTypeAppScreenShare:
      return "app screen";
    default:
      return "none";
  }
}

const char* ProducerModeName(int32_t mode) {
  switch (mode) {
    case video::kProducerModeAuto:
      return "auto";
    case video::kProducerModePerformance:
      return "performance";
    case video::kProducerModeHighQuality:
      return "high quality";
    case video::kProducerModeManual:
      return "manual";
    default:
      return "unknown";
  }
}

bool IsScreenType(int32_t type) {
  return type == video::kVideoSourceTypeScreenShare ||
         type == video::kVideoSourceTypeAppScreenShare;
}

}  // namespace

// static
std::shared_ptr<ZyCVideoProducer> ZyCVideoProducer::create() {
  std::shared_ptr<ZyCVideoProducer> producer(new ZyCVideoProducer());
  producer->init();
  return producer;
}

ZyCVideoProducer::ZyCVideoProducer()
    : queue_(ZyCDispatchQueue::producerQueue()) {
  char tag[32];
  snprintf(tag, sizeof(tag), "%p", static_cast<const void*>(this));
  tag_ = tag;
}

void ZyCVideoProducer::init() {
  logApi("Create producer");
  std::weak_ptr<ZyCVideoProducer> self = weak_from_this();
  captureReport_ = std::make_shared<ZyCVideoCaptureReport>();
  captureReport_->setDelegate(self);
  captureReport_->setTag(tag_);
  queue_->runOnQueueOrAsync([self] {
    if (std::shared_ptr<ZyCVideoProducer> producer = self.lock())
      producer->setup();
  });
  observeAppState();
}

void ZyCVideoProducer::setup() {
  std::weak_ptr<ZyCVideoProducer> self = weak_from_this();
  glContext_ = ZyCGlContextFactory::createContextWithQueue(queue_);
  preprocessor_ = ZyCVideoPreprocessController::initWithQueue(queue_,
                                                              glContext_);
  preprocessor_->setDelegate(self);
  renderConfig_ = std::make_shared<ZyCVideoRenderConfig>();
  renderReporter_ = std::make_shared<ZyCVideoRenderReport>(self);
  renderReporter_->setTag(tag_);
  preprocessor_->setLocalRenderer(localRenderer_);
  encoderGroup_ = std::make_shared<ZyCVideoBindableParallelGroup>();
  resultHandler_ = std::make_shared<ZyCVideoResultHandler>(self);
}

ZyCVideoProducer::~ZyCVideoProducer() {
  logApi("Release producer");
  zy_shim::NSNotificationCenter* center =
      zy_shim::NSNotificationCenter::DefaultCenter();
  if (resignObserver_)
    center->RemoveObserver(resignObserver_);
  if (activeObserver_)
    center->RemoveObserver(activeObserver_);
  if (std::shared_ptr<ZyIVideoCaptureInterface> c = capturer())
    c->removeObserver(captureReport_);
}

void ZyCVideoProducer::logApi(const char* format, ...) {
  char message[512];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof(message), format, args);
  va_end(args);
  ZyCVideoLogger::sharedInstance()->logAtLevel(2, "[Producer: %s] - %s",
                                               tag_.c_str(), message);
}

void ZyCVideoProducer::post(std::function<void(ZyCVideoProducer*)> task) {
  std::weak_ptr<ZyCVideoProducer> self = weak_from_this();
  queue_->runOnQueueOrAsync([self, task = std::move(task)] {
    if (std::shared_ptr<ZyCVideoProducer> producer = self.lock())
      task(producer.get());
  });
}

void ZyCVideoProducer::flush() {
  queue_->runSync([] {});
}

std::shared_ptr<ZyIVideoProducerDelegate> ZyCVideoProducer::delegate() const {
  mav_base::AutoLock hold(lock_);
  return delegate_.lock();
}

void ZyCVideoProducer::setDelegate(
    std::weak_ptr<ZyIVideoProducerDelegate> delegate) {
  mav_base::AutoLock hold(lock_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<ZyIVideoCaptureInterface> ZyCVideoProducer::capturer() const {
  mav_base::AutoLock hold(lock_);
  return capturer_;
}

void ZyCVideoProducer::setCapturer(
    std::shared_ptr<ZyIVideoCaptureInterface> capturer) {
  mav_base::AutoLock hold(lock_);
  capturer_ = std::move(capturer);
}

int32_t ZyCVideoProducer::captureType() const {
  std::shared_ptr<ZyIVideoCaptureInterface> c = capturer();
  return c ? c->captureType() : video::kVideoSourceTypeNone;
}

bool ZyCVideoProducer::isScreenCapture() const {
  return IsScreenType(captureType());
}

video::EncodeParams ZyCVideoProducer::lastSettingEncodeParams() const {
  mav_base::AutoLock hold(paramsLock_);
  return lastSettingEncodeParams_;
}

void ZyCVideoProducer::setCapturerMakerForTesting(CapturerMaker maker) {
  post([maker = std::move(maker)](ZyCVideoProducer* p) {
    p->capturerMaker_ = maker;
  });
}

bool ZyCVideoProducer::startCapture(int32_t type) {
  logApi("startCapture: %s", SourceTypeName(type));
  post([type](ZyCVideoProducer* p) {
    if (p->isPausing_)
      p->setIsPausing(false);
    if (std::shared_ptr<ZyIVideoCaptureInterface> running = p->capturer()) {
      if (running->isRunning())
        return;
    }
    std::shared_ptr<ZyIVideoCaptureInterface> capturer;
    if (p->capturerMaker_) {
      capturer = p->capturerMaker_(type);
    } else if (ZyICapturerFactoryInterface* factory =
                   ZyCCapturerFactoryProducer::factoryOfType(type)) {
      // Every type is filed under the empty identifier.
      capturer = factory->capturerOfType(type, std::string());
    }
    p->setCapturer(capturer);
    if (capturer) {
      mav_base::AutoLock hold(p->configLock_);
      capturer->applyConfigs(p->captureConfig_);
    }
    const int32_t actual = p->captureType();
    for (const auto& entry : p->encoders_) {
      entry.second->setEncodeUsage(
          actual == video::kVideoSourceTypeScreenShare ? 1 : 0);
    }
    const bool camera = actual == video::kVideoSourceTypeCamera;
    if (p->localRenderer_ && p->localRenderer_->gSensor())
      p->localRenderer_->gSensor()->setEnabled(camera);
    p->preprocessor_->gSensor()->setEnabled(camera);
    p->preprocessor_->setInputFillMode(
        actual == video::kVideoSourceTypeScreenShare ? 1 : 0);
    p->preprocessor_->setupStreamLine();
    p->setupStreamLine();
    std::shared_ptr<ZyIVideoProducerDelegate> d = p->delegate();
    if (IsScreenType(actual)) {
      if (actual != video::kVideoSourceTypeScreenShare && d)
        d->onVideoProducerScreenStarted(p);
    } else if (camera && d) {
      d->onVideoProducerCameraStarted(p);
    }
    if (d)
      d->onGLContextCreated(p);
  });
  return true;
}

void ZyCVideoProducer::stopCapture() {
  logApi("stopCapture");
  post([](ZyCVideoProducer* p) {
    std::shared_ptr<ZyIVideoCaptureInterface> capturer = p->capturer();
    if (!capturer)
      return;
    std::shared_ptr<ZyIVideoProducerDelegate> d = p->delegate();
    if (d)
      d->onGLContextDestroy(p);
    capturer->removeObserver(p->captureReport_);
    p->captureReport_->reset();
    if (IsScreenType(capturer->captureType()) && d)
      d->onVideoProducerScreenStopped(p, true);
    p->sendCameraInterruptionEnd();
    p->setCapturer(nullptr);
  });
}

void ZyCVideoProducer::pauseCapture() {
  logApi("pauseCapture");
  post([](ZyCVideoProducer* p) {
    p->setIsPausing(true);
    if (p->isScreenCapture()) {
      if (std::shared_ptr<ZyIVideoProducerDelegate> d = p->delegate())
        d->onVideoProducerScreenPaused(p, true);
    }
  });
}

void ZyCVideoProducer::resumeCapture() {
  logApi("resumeCapture");
  post([](ZyCVideoProducer* p) {
    p->setIsPausing(false);
    if (p->isScreenCapture()) {
      if (std::shared_ptr<ZyIVideoProducerDelegate> d = p->delegate())
        d->onVideoProducerScreenResumed(p, true);
    }
  });
}

void ZyCVideoProducer::setIsPausing(bool pausing) {
  post([pausing](ZyCVideoProducer* p) {
    if (p->isPausing_ == pausing)
      return;
    p->isPausing_ = pausing;
    p->setupStreamLine();
  });
}

void ZyCVideoProducer::setProducerMode(int32_t mode) {
  logApi("setProducerMode: %s", ProducerModeName(mode));
  post([mode](ZyCVideoProducer* p) { p->producerMode_ = mode; });
}

void ZyCVideoProducer::setCaptureFramerate(int64_t fps) {
  logApi("setCaptureFramerate: %lld", static_cast<long long>(fps));
  post([fps](ZyCVideoProducer* p) {
    if (fps < 1)
      return;
    {
      mav_base::AutoLock hold(p->configLock_);
      if (static_cast<double>(fps) == p->captureConfig_.frameRate())
        return;
      p->captureConfig_.setFrameRate(static_cast<double>(fps));
    }
    if (std::shared_ptr<ZyIVideoCaptureInterface> c = p->capturer())
      c->setFrameRate(fps);
  });
}

void ZyCVideoProducer::selectCameraDevice(
    std::shared_ptr<zy_shim::AVCaptureDevice> device) {
  logApi("selectCameraDevice: %s",
         device ? device->uniqueID().c_str() : "(none)");
  post([device](ZyCVideoProducer* p) {
    std::optional<std::string> id;
    if (device)
      id = device->uniqueID();
    {
      mav_base::AutoLock hold(p->configLock_);
      if (p->captureConfig_.selectedDeviceId == id)
        return;
      p->captureConfig_.selectedDeviceId = id;
    }
    if (p->captureType() == video::kVideoSourceTypeCamera) {
      p->stopCapture();
      p->startCapture(video::kVideoSourceTypeCamera);
    }
  });
}

std::shared_ptr<zy_shim::AVCaptureDevice>
ZyCVideoProducer::currentCameraDevice() {
  std::optional<std::string> id;
  {
    mav_base::AutoLock hold(configLock_);
    id = captureConfig_.selectedDeviceId;
  }
  if (id)
    return ZyCCameraDeviceManager::deviceWithUniqueID(*id);
  return zy_shim::AVCaptureDevice::defaultDeviceWithMediaType(
      zy_shim::AVMediaTypeVideo);
}

void ZyCVideoProducer::getCapturer(CapturerBlock block) {
  post([block = std::move(block)](ZyCVideoProducer* p) {
    std::shared_ptr<ZyIVideoCaptureInterface> c = p->capturer();
    if (c) {
      block(c.get());
      return;
    }
    mav_base::AutoLock hold(p->configLock_);
    ZyCDummyCapturer dummy(p->queue_, p->captureConfig_);
    block(&dummy);
  });
}

namespace {

// Runs `block` with the capturer as `Interface`, or with a fresh dummy on
// which the block's settings are lost.
template <typename Interface, typename Block>
void WithCapturerAs(const std::shared_ptr<ZyIVideoCaptureInterface>& capturer,
                    const std::shared_ptr<ZyCDispatchQueue>& queue,
                    const ZyCVideoCaptureConfig& config,
                    const Block& block) {
  if (auto* as = dynamic_cast<Interface*>(capturer.get())) {
    block(as);
    return;
  }
  ZyCDummyCapturer dummy(queue, config);
  block(static_cast<Interface*>(&dummy));
}

}  // namespace

void ZyCVideoProducer::getCameraCapturer(CameraBlock block) {
  post([block = std::move(block)](ZyCVideoProducer* p) {
    ZyCVideoCaptureConfig config;
    {
      mav_base::AutoLock hold(p->configLock_);
      config = p->captureConfig_;
    }
    WithCapturerAs<ZyICameraCapturerInterface>(p->capturer(), p->queue_,
                                               config, block);
  });
}

void ZyCVideoProducer::getCustomCapturer(CustomBlock block) {
  std::weak_ptr<ZyCVideoProducer> self = weak_from_this();
  auto task = [self, block = std::move(block)] {
    std::shared_ptr<ZyCVideoProducer> p = self.lock();
    if (!p)
      return;
    ZyCVideoCaptureConfig config;
    {
      mav_base::AutoLock hold(p->configLock_);
      config = p->captureConfig_;
    }
    WithCapturerAs<ZyICustomCapturerInterface>(p->capturer(), p->queue_,
                                               config, block);
  };
  // In transcoding mode frames are handed over in the caller's order.
  if (isTranscodingMode_.load())
    queue_->runSync(std::move(task));
  else
    queue_->runOnQueueOrAsync(std::move(task));
}

void ZyCVideoProducer::getVirtualCapturer(VirtualBlock block) {
  post([block = std::move(block)](ZyCVideoProducer* p) {
    ZyCVideoCaptureConfig config;
    {
      mav_base::AutoLock hold(p->configLock_);
      config = p->captureConfig_;
    }
    WithCapturerAs<ZyIVirtualCapturerInterface>(p->capturer(), p->queue_,
                                                config, block);
  });
}

void ZyCVideoProducer::getPreprocessor(PreprocessorBlock block) {
  post([block = std::move(block)](ZyCVideoProducer* p) {
    block(p->preprocessor_.get());
  });
}

void ZyCVideoProducer::setCameraFocusPosition(zy_shim::CGPoint point) {
  post([point](ZyCVideoProducer* p) {
    std::shared_ptr<ZyIVideoCaptureInterface> c = p->capturer();
    if (!c || c->captureType() != video::kVideoSourceTypeCamera)
      return;
    auto* camera = dynamic_cast<ZyICameraCapturerInterface*>(c.get());
    if (!camera || !p->localRenderer_)
      return;
    std::optional<zy_shim::CGPoint> converted =
        p->localRenderer_->convertPointToVideoFrame(point,
                                                    camera->isFrontCamera());
    if (converted && !camera->isFaceDetectEnabled()) {
      p->localRenderer_->showFocusViewAtPoint(point);
      camera->setFocusPosition(*converted);
    }
  });
}

void ZyCVideoProducer::setCustomPreprocess(
    std::weak_ptr<ZyCCustomVideoProcessDelegate> d,
    uint64_t pixelFormat,
    uint64_t bufferType) {
  logApi("setCustomPreprocess: %p, format: %llu, type: %llu",
         static_cast<const void*>(d.lock().get()),
         static_cast<unsigned long long>(pixelFormat),
         static_cast<unsigned long long>(bufferType));
  post([d, pixelFormat, bufferType](ZyCVideoProducer* p) {
    std::shared_ptr<ZyIVideoProducerDelegate> delegate = p->delegate();
    if (!d.lock()) {
      if (delegate)
        delegate->onGLContextDestroy(p);
    } else if (pixelFormat != 0 && bufferType != 0 && delegate) {
      delegate->onGLContextCreated(p);
    }
    p->preprocessor_->setCustomPreprocess(d, pixelFormat, bufferType);
  });
}

void ZyCVideoProducer::setLocalRenderView(
    std::shared_ptr<zy_shim::UIView> view) {
  logApi("setLocalRenderView: %p", static_cast<const void*>(view.get()));
  post([view](ZyCVideoProducer* p) {
    if (p->localRenderer_ && p->localRenderer_->superView() == view)
      return;
    if (!p->localRenderer_ && !view)
      return;
    p->localRenderer_ =
        view ? ZyCViewVideoRenderer::initWithQueue(p->queue_, p->glContext_,
                                                   p->renderConfig_, view)
             : nullptr;
    if (p->localRenderer_) {
      p->renderReporter_->reset();
      if (p->localRenderer_->gSensor()) {
        p->localRenderer_->gSensor()->setEnabled(
            p->captureType() == video::kVideoSourceTypeCamera);
      }
      p->localRenderer_->setRendererDelegate(p->weak_from_this());
    }
    p->preprocessor_->setLocalRenderer(p->localRenderer_);
    p->setupStreamLine();
  });
}

void ZyCVideoProducer::setCustomRender(
    std::weak_ptr<ZyCCustomVideoRendererDelegate> d,
    uint64_t pixelFormat,
    uint64_t bufferType) {
  logApi("setCustomRender: %p, format: %llu, type: %llu",
         static_cast<const void*>(d.lock().get()),
         static_cast<unsigned long long>(pixelFormat),
         static_cast<unsigned long long>(bufferType));
  post([d, pixelFormat, bufferType](ZyCVideoProducer* p) {
    p->renderConfig_->customRenderFormat = pixelFormat;
    p->renderConfig_->customRenderBufferType = bufferType;
    p->customRenderer_ =
        d.lock() ? ZyCCustomVideoRenderer::initWithQueue(
                       p->queue_, p->glContext_, p->renderConfig_, d)
                 : nullptr;
    if (p->customRenderer_)
      p->renderReporter_->reset();
    p->preprocessor_->setCustomRenderer(p->customRenderer_);
  });
}

void ZyCVideoProducer::setRenderFillMode(uint64_t mode) {
  logApi("setRenderFillMode: %llu", static_cast<unsigned long long>(mode));
  post([mode](ZyCVideoProducer* p) {
    p->renderConfig_->fillMode = mode;
    if (p->localRenderer_)
      p->localRenderer_->setFillMode(mode);
    if (p->customRenderer_)
      p->customRenderer_->setFillMode(mode);
  });
}

void ZyCVideoProducer::setRenderMirrorMode(uint64_t mode) {
  logApi("setRenderMirrorMode: %llu", static_cast<unsigned long long>(mode));
  post([mode](ZyCVideoProducer* p) {
    p->renderConfig_->mirrorMode = mode;
    if (p->localRenderer_)
      p->localRenderer_->setMirrorMode(mode);
    if (p->customRenderer_)
      p->customRenderer_->setMirrorMode(mode);
  });
}

void ZyCVideoProducer::setRenderRotation(uint64_t rotation) {
  logApi("setRenderRotation: %llu", static_cast<unsigned long long>(rotation));
  post([rotation](ZyCVideoProducer* p) {
    p->renderConfig_->rotation = rotation;
    if (p->localRenderer_)
      p->localRenderer_->setRotation(rotation);
    if (p->customRenderer_)
      p->customRenderer_->setRotation(rotation);
  });
}

void ZyCVideoProducer::setBackgroundColor(uint32_t color) {
  logApi("setBackgroundColor: %u", color);
  post([color](ZyCVideoProducer* p) {
    p->renderConfig_->backgroundColor = color;
    if (p->localRenderer_)
      p->localRenderer_->setBackgroundColor(color);
  });
}

void ZyCVideoProducer::setGSensorMode(uint64_t mode) {
  logApi("setGSensorMode: %llu", static_cast<unsigned long long>(mode));
  post([mode](ZyCVideoProducer* p) {
    p->renderConfig_->gSensorMode = mode;
    p->renderConfig_->homeOrientation = 0;
    if (p->localRenderer_)
      p->localRenderer_->setGSensorMode(mode, 0);
    p->preprocessor_->setGSensorMode(mode, 0);
  });
}

void ZyCVideoProducer::setHomeOrientation(int32_t orientation) {
  logApi("setHomeOrientation: %d", orientation);
  post([orientation](ZyCVideoProducer* p) {
    p->renderConfig_->gSensorMode = 3;
    p->renderConfig_->homeOrientation = orientation;
    if (p->localRenderer_)
      p->localRenderer_->setGSensorMode(3, orientation);
    p->preprocessor_->setGSensorMode(3, orientation);
  });
}

std::shared_ptr<ZyCVideoEncodeController> ZyCVideoProducer::encoderForStream(
    int32_t stream) {
  queue_->assertInQueue();
  auto found = encoders_.find(stream);
  if (found != encoders_.end())
    return found->second;
  std::shared_ptr<ZyCVideoEncodeController> controller =
      ZyCVideoEncodeController::create(queue_, stream, weak_from_this());
  controller->setEncodeUsage(
      captureType() == video::kVideoSourceTypeScreenShare ? 1 : 0);
  encoders_[stream] = controller;
  return controller;
}

void ZyCVideoProducer::startEncodeForStream(int32_t stream) {
  logApi("startEncodeForStream: %d", stream);
  post([stream](ZyCVideoProducer* p) {
    std::shared_ptr<ZyCVideoEncodeController> c = p->encoderForStream(stream);
    p->encoderGroup_->addFilter(c);
    c->start();
    p->setupStreamLine();
  });
}

void ZyCVideoProducer::stopEncodeForStream(int32_t stream) {
  logApi("stopEncodeForStream: %d", stream);
  post([stream](ZyCVideoProducer* p) {
    auto found = p->encoders_.find(stream);
    if (found != p->encoders_.end()) {
      p->encoderGroup_->removeFilter(found->second);
      found->second->stop();
    }
    p->setupStreamLine();
  });
}

void ZyCVideoProducer::setEncodeParams(const video::EncodeParams& params,
                                       int32_t stream) {
  if (params.ToString() == video::EncodeParams().ToString())
    return;
  {
    // Callers on several threads may set parameters at once.
    mav_base::AutoLock hold(paramsLock_);
    if (!params.isEqual(lastSettingEncodeParams_)) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          1, "type:%d, setEncodeParams:%s", stream, params.ToString().c_str());
      lastSettingEncodeParams_ = params;
    }
  }
  post([params, stream](ZyCVideoProducer* p) {
    video::EncodeParams copy = params;
    std::shared_ptr<ZyIVideoCaptureInterface> c = p->capturer();
    if (c && c->captureType() == video::kVideoSourceTypeScreenShare) {
      if (auto* screen = dynamic_cast<ZyIIOSScreenCapturerInterface*>(c.get()))
        screen->setEncodeParams(&copy);
    }
    if (copy.width.has_value() && copy.height.has_value())
      p->updateEncodeResolution(&copy, stream);
    if (copy.is_transcoding_mode.has_value())
      p->enableTranscodingMode(copy.is_transcoding_mode.value());
    p->encoderForStream(stream)->setEncodeParams(copy);
  });
}

void ZyCVideoProducer::updateEncodeResolution(video::EncodeParams* params,
                                              int32_t stream) {
  std::shared_ptr<ZyCVideoEncodeController> c = encoderForStream(stream);
  ZyCVideoResolutionConstraint* r = c->resolutionFilter();
  if (params) {
    r->setOriginEncodeResolution(
        ZyCSize{static_cast<double>(params->width.value()),
                static_cast<double>(params->height.value())});
  }
  r->setMaxEncodeResolution(serverVideoConfig_.enable_4k_resolution
                                ? ZyCSize{3840, 2160}
                                : ZyCSize{1920, 1080});
  ZyCSize screen;
  std::shared_ptr<ZyIVideoCaptureInterface> capturer = this->capturer();
  if (auto* s = dynamic_cast<ZyIScreenCaptureInterface*>(capturer.get())) {
    const zy_shim::CGSize size = s->screenSize();
    screen = ZyCSize{size.width, size.height};
  }
  ZyCSize size = r->adjustResolutionWithScreenResolution(screen);
  const int32_t width = static_cast<int32_t>(size.width);
  const int32_t height = static_cast<int32_t>(size.height);
  if (params) {
    params->width = width;
    params->height = height;
  }
  video::EncodeParams adjusted;
  adjusted.width = width;
  adjusted.height = height;
  if (isScreenCapture()) {
    if (params && params->bitrate.has_value())
      r->setOriginEncodeBitrate(params->bitrate.value());
    adjusted.bitrate =
        r->originEncodeBitrate() >= 1
            ? static_cast<int32_t>(r->originEncodeBitrate())
            : static_cast<int32_t>(
                  1.5 * sqrt(static_cast<double>(width) * height));
  }
  c->setEncodeParams(adjusted);
  notifyEncodeParamsChanged(stream);
  if (stream != video::kVideoStreamTypeLow) {
    const ZyCSize truncated{static_cast<double>(width),
                            static_cast<double>(height)};
    preprocessor_->setOutputResolution(truncated);
    if (producerMode_ == video::kProducerModePerformance)
      preprocessor_->setCustomPreprocessResolution(truncated);
    if (params && stream == video::kVideoStreamTypeHigh)
      updateCameraCaptureResolution(truncated);
  }
}

void ZyCVideoProducer::updateCameraCaptureResolution(ZyCSize size) {
  std::optional<zy_shim::CGSize> expected;
  if (producerMode_ == video::kProducerModeAuto) {
    expected = size.width * size.height > 1280 * 720
                   ? zy_shim::CGSizeMake(1920, 1080)
                   : zy_shim::CGSizeMake(1280, 720);
  } else if (producerMode_ == video::kProducerModePerformance) {
    expected = zy_shim::CGSizeMake(size.width, size.height);
  }
  std::shared_ptr<ZyIVideoCaptureInterface> c = capturer();
  mav_base::AutoLock hold(configLock_);
  captureConfig_.encodeExpectResolution = expected;
  if (c && c->captureType() == video::kVideoSourceTypeCamera)
    c->applyConfigs(captureConfig_);
}

void ZyCVideoProducer::notifyEncodeParamsChanged(int32_t stream) {
  std::weak_ptr<ZyCVideoProducer> self = weak_from_this();
  queue_->forceAsync([self, stream] {
    std::shared_ptr<ZyCVideoProducer> p = self.lock();
    if (!p)
      return;
    auto found = p->encoders_.find(stream);
    if (found == p->encoders_.end())
      return;
    const std::shared_ptr<ZyCVideoEncodeController>& c = found->second;
    if (!c->isRunning() ||
        c->resolutionFilter()->originEncodeResolution().has_value()) {
      return;
    }
    video::EncodeParams params;
    const ZyCSize resolution = c->config()->resolution();
    params.width = static_cast<int32_t>(resolution.width);
    params.height = static_cast<int32_t>(resolution.height);
    params.bitrate = static_cast<int32_t>(c->config()->bitrate());
    params.framerate = static_cast<int32_t>(c->config()->frameRate());
    if (std::shared_ptr<ZyIVideoProducerDelegate> d = p->delegate())
      d->videoProducerOnEncodeParamsChanged(p.get(), params, stream);
  });
}

void ZyCVideoProducer::enableTranscodingMode(bool on) {
  std::shared_ptr<ZyIVideoCaptureInterface> c = capturer();
  if (!c || c->captureType() != video::kVideoSourceTypeCustom)
    return;
  logApi("enableTranscodingMode: %d", on ? 1 : 0);
  isTranscodingMode_.store(on);
  if (auto* custom = dynamic_cast<ZyICustomCapturerInterface*>(c.get()))
    custom->enableTranscodingMode(on);
}

void ZyCVideoProducer::setEncodeStrategy(int32_t strategy, int32_t stream) {
  logApi("setEncodeStrategy: %d, forStream: %d", strategy, stream);
  post([strategy, stream](ZyCVideoProducer* p) {
    p->encoderForStream(stream)->setEncodeStrategy(strategy);
  });
}

void ZyCVideoProducer::enableEncodeMirror(bool mirror) {
  logApi("enableEncodeMirror: %d", mirror ? 1 : 0);
  post([mirror](ZyCVideoProducer* p) {
    p->preprocessor_->enableOutputMirror(mirror);
  });
}

void ZyCVideoProducer::setEncodeRotation(uint64_t rotation) {
  logApi("setEncodeRotation: %llu", static_cast<unsigned long long>(rotation));
  post([rotation](ZyCVideoProducer* p) {
    p->preprocessor_->setOutputRotation(rotation);
  });
}

void ZyCVideoProducer::setRpsIdrFrameRate(int64_t fps, int32_t stream) {
  logApi("setRpsIdrFrameRate: %lld, forStream: %d", static_cast<long long>(fps),
         stream);
  post([fps, stream](ZyCVideoProducer* p) {
    if (ZyIVideoRpsEncoderInterface* rps =
            p->encoderForStream(stream)->rpsEncoder()) {
      rps->setRpsIdrFrameRate(fps);
    }
  });
}

void ZyCVideoProducer::enableNearestRps(int64_t period, int32_t stream) {
  post([period, stream](ZyCVideoProducer* p) {
    if (ZyIVideoRpsEncoderInterface* rps =
            p->encoderForStream(stream)->rpsEncoder()) {
      rps->enableNearestRps(period);
    }
  });
}

void ZyCVideoProducer::setRPSRefBitmap(int64_t frame,
                                       uint16_t bitmap,
                                       int32_t stream) {
  post([frame, bitmap, stream](ZyCVideoProducer* p) {
    if (ZyIVideoRpsEncoderInterface* rps =
            p->encoderForStream(stream)->rpsEncoder()) {
      rps->setRPSRefBitmap(frame, bitmap);
    }
  });
}

void ZyCVideoProducer::requestKeyFrameForStream(int32_t stream) {
  logApi("requestKeyFrameForStream: %d", stream);
  post([stream](ZyCVideoProducer* p) {
    std::shared_ptr<ZyIVideoCaptureInterface> c = p->capturer();
    if (c && c->captureType() == video::kVideoSourceTypeScreenShare) {
      if (auto* screen = dynamic_cast<ZyIIOSScreenCapturerInterface*>(c.get()))
        screen->requestKeyFrame();
      return;
    }
    if (const std::shared_ptr<ZyIVideoEncoderInterface>& encoder =
            p->encoderForStream(stream)->encoder()) {
      encoder->requestKeyFrame();
    }
  });
}

void ZyCVideoProducer::snapshotFromSource(int32_t source, SnapshotBlock block) {
  logApi("snapshotFromSource: %d", source);
  post([source, block = std::move(block)](ZyCVideoProducer* p) {
    if (source == video::kSnapshotSourceTypeView) {
      if (p->localRenderer_)
        p->localRenderer_->snapshotOnComplete(block);
      else if (block)
        block(nullptr);
      return;
    }
    if (!p->streamSnapshot_) {
      p->streamSnapshot_ = std::make_shared<ZyCVideoStreamSnapshot>(p->queue_);
      p->setupStreamLine();
    }
    p->streamSnapshot_->addSnapshotBlocks(block);
  });
}

void ZyCVideoProducer::setAppGroupId(const std::string& appGroupId) {
  mav_base::AutoLock hold(configLock_);
  captureConfig_.appGroupId = appGroupId;
}

void ZyCVideoProducer::setServerConfig(const ServerVideoConfig& config) {
  logApi("setServerConfig, roi enabled: %d, 4k enabled: %d",
         config.enable_roi ? 1 : 0, config.enable_4k_resolution ? 1 : 0);
  post([config](ZyCVideoProducer* p) {
    p->serverVideoConfig_ = config;
    if (!config.enable_roi)
      p->enableRoiEncoding(false);
  });
}

void ZyCVideoProducer::enableRoiEncoding(bool on) {
  post([on](ZyCVideoProducer* p) {
    p->encoderForStream(video::kVideoStreamTypeHigh)->enableRoiEncoding(on);
    p->preprocessor_->enableRoiEncoding(on);
  });
}

void ZyCVideoProducer::setRoiConfig(
    const std::vector<video::RoiConfigInfo>& list) {
  post([list](ZyCVideoProducer* p) {
    if (!p->serverVideoConfig_.enable_roi)
      return;
    p->enableRoiEncoding(true);
    p->preprocessor_->setRoiConfig(
        list, p->captureType() != video::kVideoSourceTypeCustom);
  });
}

// static
uint32_t ZyCVideoProducer::encodeAbility() {
  uint32_t ability = 0;
  if (ZyCVideoEncodeController::supportsHardwareHevcEncode())
    ability |= video::kEncodeAbilityHevc;
  if (ZyCVideoEncodeController::supportsSoftwareEncode())
    ability |= video::kEncodeAbilityRps | video::kEncodeAbilitySvc;
  return ability;
}

void ZyCVideoProducer::setupStreamLine() {
  queue_->assertInQueue();
  std::shared_ptr<ZyIVideoCaptureInterface> c = capturer();
  if (c)
    c->addObserver(captureReport_);
  if (isPausing_) {
    captureReport_->bindTo(nullptr);
    return;
  }
  std::shared_ptr<ZyIVideoBindable> tail = captureReport_;
  const int32_t type = c ? c->captureType() : video::kVideoSourceTypeNone;
  if (c && type != video::kVideoSourceTypeVirtualCamera &&
      type != video::kVideoSourceTypeScreenShare) {
    tail = tail->bindTo(preprocessor_);
    if (localRenderer_ || customRenderer_)
      tail = tail->bindTo(renderReporter_);
    tail = tail->bindTo(streamSnapshot_);
  }
  tail = tail->bindTo(encoderGroup_);
  encoderGroup_->bindTo(resultHandler_);
}

void ZyCVideoProducer::observeAppState() {
  ZyCAppStateMonitor::start();
  std::weak_ptr<ZyCVideoProducer> self = weak_from_this();
  zy_shim::NSNotificationCenter* center =
      zy_shim::NSNotificationCenter::DefaultCenter();
  resignObserver_ = center->AddObserverForName(
      ZyCApplicationWillResignActive, nullptr,
      [self](const zy_shim::NSNotification&) {
        if (std::shared_ptr<ZyCVideoProducer> p = self.lock())
          p->onAppWillResignActive();
      });
  activeObserver_ = center->AddObserverForName(
      ZyCApplicationDidBecomeActive, nullptr,
      [self](const zy_shim::NSNotification&) {
        if (std::shared_ptr<ZyCVideoProducer> p = self.lock())
          p->onAppDidBecomeActive();
      });
}

void ZyCVideoProducer::onAppWillResignActive() {
  std::shared_ptr<ZyCVideoProducer> self = shared_from_this();
  queue_->runSync([self] {
    if (self->localRenderer_)
      self->localRenderer_->clearRenderTask();
    if (self->captureType() == video::kVideoSourceTypeCamera)
      self->sendCameraInterrupted(1);
  });
}

void ZyCVideoProducer::onAppDidBecomeActive() {
  std::shared_ptr<ZyCVideoProducer> self = shared_from_this();
  queue_->runSync([self] {
    if (self->captureType() == video::kVideoSourceTypeCamera)
      self->sendCameraInterruptionEnd();
  });
}

void ZyCVideoProducer::sendCameraInterrupted(int64_t reason) {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerCameraInterrupted(this, reason);
}

void ZyCVideoProducer::sendCameraInterruptionEnd() {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerCameraInterruptionEnd(this);
}

void ZyCVideoProducer::onCaptureFirstFrame() {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerCaptureFirstFrame(this);
}

void ZyCVideoProducer::onCaptureFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame) {
  if (isPausing_)
    return;
  capturedFrames_.fetch_add(1);
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->videoProducerOnCaptureVideoFrame(this, frame);
}

void ZyCVideoProducer::onCameraStateChanged(const std::string& uniqueId,
                                            bool isConnected) {
  bool selected = false;
  {
    mav_base::AutoLock hold(configLock_);
    selected = captureConfig_.selectedDeviceId == uniqueId;
  }
  if (selected)
    selectCameraDevice(nullptr);
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerCameraStateUpdated(this, uniqueId, isConnected);
}

void ZyCVideoProducer::onCameraInterrupted(int64_t reason) {
  sendCameraInterrupted(reason);
}

void ZyCVideoProducer::onCameraInterruptionEnd() {
  sendCameraInterruptionEnd();
}

void ZyCVideoProducer::onCapturerDidStart() {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerScreenStarted(this);
}

void ZyCVideoProducer::onCapturerDidStop() {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerScreenStopped(this, false);
}

void ZyCVideoProducer::onCapturerDidPause() {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerScreenPaused(this, false);
}

void ZyCVideoProducer::onCapturerDidResume() {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->onVideoProducerScreenResumed(this, false);
}

void ZyCVideoProducer::onScreenSizeChange(zy_shim::CGSize size) {
  post([](ZyCVideoProducer* p) {
    for (const auto& entry : p->encoders_) {
      if (entry.first != video::kVideoStreamTypeLow)
        p->updateEncodeResolution(nullptr, entry.first);
    }
  });
}

void ZyCVideoProducer::onRenderFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                                     bool isFirst) {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->videoProducerOnRenderVideoFrame(this, frame, isFirst);
}

void ZyCVideoProducer::notifyPreprocessCost(uint64_t cost) {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->videoProducerOnNotifyPreprocessCost(this, cost);
}

void ZyCVideoProducer::encodeControllerNeedsInputFormat(
    ZyCVideoEncodeController* controller,
    uint64_t format) {
  if (preprocessor_)
    preprocessor_->setOutputFormat(format);
}

void ZyCVideoProducer::encodeControllerOnEncoderTypeChanged(
    ZyCVideoEncodeController* controller,
    int32_t encoderType,
    int32_t codecType,
    int32_t streamType,
    uint64_t encoderFeatures) {
  if (preprocessor_)
    preprocessor_->setEncoderFeatures(encoderFeatures);
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate()) {
    d->videoProducerOnEncoderTypeChanged(this, encoderType, codecType,
                                         streamType);
  }
}

void ZyCVideoProducer::onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                                     int32_t streamType,
                                     bool isFirst) {
  if (isFirst)
    notifyEncodeParamsChanged(streamType);
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->videoProducerOnEncodeVideoFrame(this, frame, streamType);
}

void ZyCVideoProducer::resultHandlerOnError(ZyCVideoResultHandler* handler,
                                            const ZyCErrorRef& error) {
  if (std::shared_ptr<ZyIVideoProducerDelegate> d = delegate())
    d->videoProducerOnError(this, error);
}

void ZyCVideoProducer::videoRendererOnTouchPoint(
    ZyILocalVideoRenderer* renderer,
    zy_shim::CGPoint point) {
  setCameraFocusPosition(point);
}

void ZyCVideoProducer::videoRendererOnPinchScale(
    ZyILocalVideoRenderer* renderer,
    double scale) {
  post([scale](ZyCVideoProducer* p) {
    std::shared_ptr<ZyIVideoCaptureInterface> c = p->capturer();
    auto* camera = dynamic_cast<ZyICameraCapturerInterface*>(c.get());
    if (camera && camera->isZoomSupported())
      camera->setZoomScale(scale, true);
  });
}

}  // namespace mavel
