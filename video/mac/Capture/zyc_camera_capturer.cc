#include "video/mac/Capture/zyc_camera_capturer.h"

#include <stdio.h>

#include <algorithm>
#include <any>
#include <cmath>
#include <utility>
#include <vector>

#include "base/location.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/pts.h"
#include "mavel_base/core/thread_manager.h"
#include "shims/avfoundation/av_audio_session.h"
#include "shims/foundation/ns_notification_center.h"
#include "video/mac/Capture/zyc_capturer_factory.h"
#include "video/mac/Capture/zyc_video_capture_error.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

const char ZyCCameraDeviceWasSwitchedNotification[] = "com.mavel.camera.switch";

namespace {

using CaptureStartedCallback =
    std::function<void(int32_t, const std::string&, int32_t, int32_t)>;
using CaptureStuckCallback = std::function<void(int32_t, const std::string&)>;

constexpr int32_t kSourceTypeCamera = 1;
constexpr double kMaxZoom = 5;
constexpr uint32_t kOrientationFront = 5;  // turned 270 degrees, mirrored
constexpr uint32_t kOrientationBack = 8;   // turned 270 degrees

// The objects of the switch notification.
const int kSwitchStates[3] = {0, 1, 2};

struct PresetEntry {
  double width;  // the short side
  double height;
  const char* preset;
};

const PresetEntry kPresets[] = {
    {480, 640, zy_shim::AVCaptureSessionPreset640x480},
    {540, 960, zy_shim::AVCaptureSessionPresetiFrame960x540},
    {720, 1280, zy_shim::AVCaptureSessionPreset1280x720},
    {1080, 1920, zy_shim::AVCaptureSessionPreset1920x1080},
};

bool SameSize(const std::optional<zy_shim::CGSize>& a,
              const std::optional<zy_shim::CGSize>& b) {
  if (!a || !b)
    return !a && !b;
  return a->width == b->width && a->height == b->height;
}

std::string SizeText(const std::optional<zy_shim::CGSize>& size) {
  if (!size)
    return "(null)";
  char text[64];
  snprintf(text, sizeof(text), "NSSize: {%g, %g}", size->width, size->height);
  return text;
}

}  // namespace

std::shared_ptr<ZyCCameraCapturer> ZyCCameraCapturer::create(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue,
    std::shared_ptr<zy_shim::AVCaptureDevice> device) {
  std::shared_ptr<ZyCCameraCapturer> capturer(new ZyCCameraCapturer(
      std::move(queue), std::move(outputQueue), std::move(device)));
  capturer->observeNotifications();
  return capturer;
}

void ZyCCameraCapturer::observeNotifications() {
  // Any sender, as on the platform: the handlers only log and post.
  static const char* const kNames[] = {
      zy_shim::AVCaptureSessionWasInterruptedNotification,
      zy_shim::AVCaptureSessionInterruptionEndedNotification,
      zy_shim::AVCaptureSessionRuntimeErrorNotification,
      zy_shim::AVAudioSessionMediaServicesWereLostNotification,
      zy_shim::AVAudioSessionMediaServicesWereResetNotification,
      zy_shim::AVCaptureDeviceWasConnectedNotification,
      zy_shim::AVCaptureDeviceWasDisconnectedNotification,
  };
  std::weak_ptr<ZyCCameraCapturer> weak = weak_from_this();
  for (const char* name : kNames) {
    notificationObservers_.push_back(
        zy_shim::NSNotificationCenter::DefaultCenter()->AddObserverForName(
            name, nullptr, [weak](const zy_shim::NSNotification& n) {
              if (auto self = weak.lock())
                self->onSystemNotification(n);
            }));
  }
}

void ZyCCameraCapturer::notifyCameraDelegates(
    std::function<void(ZyICameraCapturerInterfaceDelegate*)> call) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, call] {
    const auto copy = self->subscribers_;
    for (const auto& subscriber : copy) {
      if (auto* d = dynamic_cast<ZyICameraCapturerInterfaceDelegate*>(
              subscriber.get()))
        call(d);
    }
  });
}

void ZyCCameraCapturer::onSystemNotification(const zy_shim::NSNotification& n) {
  ZyCVideoLogger* log = ZyCVideoLogger::sharedInstance();
  if (n.name == zy_shim::AVCaptureSessionWasInterruptedNotification) {
    uint64_t reason = 0;
    zy_shim::NSNotificationUserInfoNumber(
        n, zy_shim::AVCaptureSessionInterruptionReasonKey, &reason);
    log->logAtLevel(2, "ZyCCameraCapturer session interrupted, reason: %s",
                    zy_shim::NSNotificationDescription(n).c_str());
    notifyCameraDelegates([reason](ZyICameraCapturerInterfaceDelegate* d) {
      d->onCameraInterrupted(static_cast<int64_t>(reason));
    });
  } else if (n.name == zy_shim::AVCaptureSessionInterruptionEndedNotification) {
    log->logAtLevel(2, "ZyCCameraCapturer session interruption ended");
    notifyCameraDelegates([](ZyICameraCapturerInterfaceDelegate* d) {
      d->onCameraInterruptionEnd();
    });
  } else if (n.name == zy_shim::AVCaptureSessionRuntimeErrorNotification) {
    zy_shim::NSError error;
    auto found = n.user_info.find(zy_shim::AVCaptureSessionErrorKey);
    if (found != n.user_info.end()) {
      if (const auto* e = std::any_cast<zy_shim::NSError>(&found->second))
        error = *e;
    }
    log->logAtLevel(2, "ZyCCameraCapturer session error: %s",
                    error.description().c_str());
    broadcastStarted(static_cast<int32_t>(error.code), 0);
  } else if (n.name ==
             zy_shim::AVAudioSessionMediaServicesWereLostNotification) {
    log->logAtLevel(3, "ZyCCameraCapturer media service were lost");
  } else if (n.name ==
             zy_shim::AVAudioSessionMediaServicesWereResetNotification) {
    log->logAtLevel(3, "ZyCCameraCapturer media service were reset");
    auto self = shared_from_this();
    queue_->runOnQueueOrAsync([self] {
      self->stop();
      self->start();
    });
  } else {
    // Device connected or disconnected: cameras only.
    auto found = n.user_info.find(zy_shim::AVCaptureDeviceKey);
    if (found == n.user_info.end())
      return;
    const auto* device =
        std::any_cast<std::shared_ptr<zy_shim::AVCaptureDevice>>(
            &found->second);
    if (!device || !*device ||
        (*device)->activeFormat().mediaType != zy_shim::AVMediaTypeVideo)
      return;
    const bool connected =
        n.name == zy_shim::AVCaptureDeviceWasConnectedNotification;
    log->logAtLevel(2, "ZyCCameraCapturer device updated: %s, is connected: %d",
                    (*device)->localizedName().c_str(), connected ? 1 : 0);
    const std::string id = (*device)->uniqueID();
    notifyCameraDelegates(
        [id, connected](ZyICameraCapturerInterfaceDelegate* d) {
          d->onCameraStateChanged(id, connected);
        });
  }
}

ZyCCameraCapturer::ZyCCameraCapturer(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCDispatchQueue> outputQueue,
    std::shared_ptr<zy_shim::AVCaptureDevice> device)
    : queue_(std::move(queue)),
      outputQueue_(std::move(outputQueue)),
      delegateQueue_(zy_shim::dispatch_queue_create("com.mavel.captureDelegate",
                                                    nullptr)) {
  config_.enablesFaceDetect = true;
  config_.isFront = true;
  config_.enablesZoom = false;
  device_ = device ? std::move(device) : deviceWithConfig(config_);
  delayedRunner_ = [this](std::function<void()> task, int64_t delayMs) {
    queue_->runAsync(std::move(task), delayMs);
  };
}

ZyCCameraCapturer::~ZyCCameraCapturer() {
  for (zy_shim::NSNotificationObserver observer : notificationObservers_)
    zy_shim::NSNotificationCenter::DefaultCenter()->RemoveObserver(observer);
  session_.stopRunning();
  if (output_)
    output_->setSampleBufferDelegate(nullptr, nullptr);
  zy_shim::dispatch_release(delegateQueue_);
}

std::shared_ptr<zy_shim::AVCaptureDevice> ZyCCameraCapturer::deviceWithConfig(
    const ZyCCameraCaptureConfig& config) {
  return deviceOfPosition(config.isFront.value_or(true));
}

std::shared_ptr<zy_shim::AVCaptureDevice> ZyCCameraCapturer::deviceOfPosition(
    bool front) {
  return zy_shim::AVCaptureDevice::builtInWideAngleCamera(
      front ? zy_shim::AVCaptureDevicePositionFront
            : zy_shim::AVCaptureDevicePositionBack);
}

std::string ZyCCameraCapturer::presetOfResolution(zy_shim::CGSize size) {
  const double shortSide = std::min(size.width, size.height);
  const double longSide = std::max(size.width, size.height);
  for (const PresetEntry& entry : kPresets) {
    if (entry.width >= shortSide && entry.height >= longSide)
      return entry.preset;
  }
  return zy_shim::AVCaptureSessionPreset1920x1080;
}

std::shared_ptr<zy_shim::AVCaptureDevice> ZyCCameraCapturer::device() const {
  std::lock_guard<std::mutex> hold(deviceLock_);
  return device_;
}

void ZyCCameraCapturer::setDevice(
    std::shared_ptr<zy_shim::AVCaptureDevice> device) {
  std::lock_guard<std::mutex> hold(deviceLock_);
  device_ = std::move(device);
}

std::string ZyCCameraCapturer::deviceName() const {
  auto d = device();
  return d ? d->localizedName() : std::string();
}

void ZyCCameraCapturer::setDelayedRunnerForTesting(DelayedRunner runner) {
  delayedRunner_ = std::move(runner);
}

std::weak_ptr<ZyIScreenCaptureDelegate> ZyCCameraCapturer::delegate() {
  std::lock_guard<std::mutex> hold(delegateLock_);
  return delegate_;
}

void ZyCCameraCapturer::setDelegate(std::weak_ptr<ZyIScreenCaptureDelegate> d) {
  std::lock_guard<std::mutex> hold(delegateLock_);
  delegate_ = std::move(d);
}

// --- Subscribers -------------------------------------------------------------

void ZyCCameraCapturer::addObserver(
    std::shared_ptr<ZyIVideoBindable> subscriber) {
  if (!subscriber)
    return;
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.insert(subscriber);
    self->subscribersCount_ = static_cast<uint32_t>(self->subscribers_.size());
    if (!self->isRunning_.exchange(true)) {
      self->start();
    } else if (auto* hook =
                   dynamic_cast<ZyICaptureStartedDelegate*>(subscriber.get())) {
      hook->onCaptureStarted();
    }
  });
}

void ZyCCameraCapturer::removeObserver(
    const std::shared_ptr<ZyIVideoBindable>& subscriber) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, subscriber] {
    self->subscribers_.erase(subscriber);
    self->subscribersCount_ = static_cast<uint32_t>(self->subscribers_.size());
    if (self->subscribers_.empty() && self->isRunning_.exchange(false))
      self->stop();
  });
}

// --- Start and stop ----------------------------------------------------------

void ZyCCameraCapturer::start() {
  fprintf(stderr, "ZyCCameraCapturer start\n");
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    switch (zy_shim::AVCaptureDeviceAuthorizationStatusForMediaType(
        zy_shim::AVMediaTypeVideo)) {
      case zy_shim::AVAuthorizationStatusAuthorized:
        self->startOnQueue(true);
        return;
      case zy_shim::AVAuthorizationStatusNotDetermined:
        zy_shim::AVCaptureDeviceRequestAccessForMediaType(
            zy_shim::AVMediaTypeVideo, [self](bool granted) {
              self->queue_->runOnQueueOrAsync(
                  [self, granted] { self->startOnQueue(granted); });
            });
        return;
      default:
        self->startOnQueue(false);
    }
  });
}

void ZyCCameraCapturer::startOnQueue(bool granted) {
  if (!granted) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        4, "[VideoCapture]Camera capture is unauthorized");
    broadcastStarted(kAccessRefusedCode, 0);
    notifyError(ZyCVideoCaptureError::unauthorized());
    return;
  }
  std::shared_ptr<zy_shim::AVCaptureDevice> found;
  if (auto current = device())
    found = ZyCCameraDeviceManager::deviceWithUniqueID(current->uniqueID());
  setDevice(found);
  if (!found) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        4, "[VideoCapture]There is no available devices");
    notifyError(ZyCVideoCaptureError::noDevice());
    return;
  }
  startTime_ = PTS::NowMs();
  setupInput();
  setupOutputs();
  setVideoZoomFactor(config_.zoomScale.value_or(0), false);
  session_.startRunning();
  postSwitch(found->position() == zy_shim::AVCaptureDevicePositionFront ? 1
                                                                        : 2);
  outputQueue_->runOnQueueOrAsync([self = shared_from_this()] {
    if (self->subscribers_.empty())
      return;
    if (auto* hook = dynamic_cast<ZyICaptureStartedDelegate*>(
            self->subscribers_.begin()->get())) {
      hook->onCaptureStarted();
    }
  });
  // A capturer that is gone by then has nothing to check.
  std::weak_ptr<ZyCCameraCapturer> weak = weak_from_this();
  delayedRunner_(
      [weak] {
        if (auto self = weak.lock())
          self->checkStuck();
      },
      kStuckCheckDelayMs);
}

void ZyCCameraCapturer::checkStuck() {
  if (!session_.isRunning() || hasCapturedFrame_.load())
    return;
  const std::string name = deviceName();
  core::GetMainQueue()->RunAsync(FROM_HERE, std::function<void()>([name] {
                                   core::BroadcastEvent<CaptureStuckCallback>(
                                       core::NotificationId::kCameraStuck,
                                       std::string(), kSourceTypeCamera, name);
                                 }));
}

void ZyCCameraCapturer::stop() {
  fprintf(stderr, "[VideoCapture]ZyCCameraCapturer stop\n");
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self] {
    self->setZoomScale(1, false);
    self->setExposureTargetBias(0);
    self->session_.stopRunning();
    self->postSwitch(0);
  });
}

void ZyCCameraCapturer::broadcastStarted(int32_t code, int32_t costMs) {
  const std::string name = deviceName();
  core::GetMainQueue()->RunAsync(
      FROM_HERE, std::function<void()>([name, code, costMs] {
        core::BroadcastEvent<CaptureStartedCallback>(
            core::NotificationId::kCameraStarted, std::string(),
            kSourceTypeCamera, name, code, costMs);
      }));
}

void ZyCCameraCapturer::postSwitch(int state) {
  zy_shim::NSNotificationCenter::DefaultCenter()->PostNotificationName(
      ZyCCameraDeviceWasSwitchedNotification, &kSwitchStates[state]);
}

// --- Session building --------------------------------------------------------

bool ZyCCameraCapturer::setupInput() {
  session_.beginConfiguration();
  const std::shared_ptr<zy_shim::AVCaptureDeviceInput> previous = input_;
  if (previous)
    session_.removeInput(previous);
  const auto current = device();
  std::shared_ptr<zy_shim::AVCaptureDeviceInput> input;
  if (previous && current && previous->device() == current) {
    input = previous;
  } else {
    zy_shim::NSError error;
    input =
        zy_shim::AVCaptureDeviceInput::deviceInputWithDevice(current, &error);
    if (!input) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          4, "[VideoCapture]error getting video input device: %s",
          error.description().c_str());
      if (previous)
        session_.addInput(previous);
      session_.commitConfiguration();
      return false;
    }
  }
  updatePreset();
  bool ok = false;
  if (session_.canAddInput(input)) {
    session_.addInput(input);
    input_ = input;
    ok = true;
  } else {
    if (previous)
      session_.addInput(previous);
    ZyCVideoLogger::sharedInstance()->logAtLevel(4, "[VideoCapture]Error: %s",
                                                 "Cannot add input");
  }
  updateFrameRate();
  session_.commitConfiguration();
  return ok;
}

void ZyCCameraCapturer::setupOutputs() {
  session_.beginConfiguration();
  if (output_) {
    output_->setSampleBufferDelegate(nullptr, nullptr);
    session_.removeOutput(output_);
  }
  output_ = std::make_shared<zy_shim::AVCaptureVideoDataOutput>();
  std::weak_ptr<ZyCCameraCapturer> weak = weak_from_this();
  output_->setSampleBufferDelegate(
      [weak](zy_shim::CMSampleBufferRef buffer) {
        if (auto self = weak.lock())
          self->onSampleBuffer(buffer);
      },
      delegateQueue_);
  output_->setVideoPixelFormatType(
      zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange);
  output_->setAlwaysDiscardsLateVideoFrames(true);
  if (session_.canAddOutput(output_))
    session_.addOutput(output_);
  updateFrameRate();

  if (metaOutput_) {
    metaOutput_->setMetadataObjectsDelegate(nullptr, nullptr);
    session_.removeOutput(metaOutput_);
  }
  metaOutput_ = std::make_shared<zy_shim::AVCaptureMetadataOutput>();
  if (session_.canAddOutput(metaOutput_))
    session_.addOutput(metaOutput_);
  metaOutput_->setMetadataObjectsDelegate(
      [weak](const std::vector<zy_shim::AVMetadataObject>& objects) {
        if (auto self = weak.lock())
          self->onMetadataObjects(objects);
      },
      delegateQueue_);
  const std::vector<std::string> types =
      metaOutput_->availableMetadataObjectTypes();
  supportsFaceDetection_ =
      std::find(types.begin(), types.end(),
                zy_shim::AVMetadataObjectTypeFace) != types.end();
  if (supportsFaceDetection_)
    metaOutput_->setMetadataObjectTypes({zy_shim::AVMetadataObjectTypeFace});
  if (!config_.enablesFaceDetect.value_or(false))
    session_.removeOutput(metaOutput_);
  // Face focusing at most once a second.
  metaOutputHandler_ =
      ZyCCoalescingOperationCreator::createCoalescingOperationWithIntervals(
          {1});
  session_.commitConfiguration();
}

void ZyCCameraCapturer::onMetadataObjects(
    const std::vector<zy_shim::AVMetadataObject>& objects) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, objects] {
    for (const auto& object : objects) {
      if (object.type != zy_shim::AVMetadataObjectTypeFace)
        continue;
      // Only the first face is used.
      const zy_shim::CGPoint centre = zy_shim::CGPointMake(
          object.x + object.width / 2, object.y + object.height / 2);
      if (self->metaOutputHandler_) {
        self->metaOutputHandler_(
            [self, centre](int64_t, double) { self->focusAt(centre); });
      }
      return;
    }
  });
}

void ZyCCameraCapturer::focusAt(zy_shim::CGPoint point) {
  const auto d = device();
  if (!d || !d->lockForConfiguration())
    return;
  // The stand-in camera offers points of interest only, no focus modes.
  if (d->isFocusPointOfInterestSupported())
    d->setFocusPointOfInterest(point.x, point.y);
  d->unlockForConfiguration();
}

void ZyCCameraCapturer::updatePreset() {
  queue_->assertInQueue();
  const zy_shim::CGSize size =
      config_.resolution.value_or(zy_shim::CGSizeMake(1080, 1920));
  const std::string preset = presetOfResolution(size);
  if (session_.sessionPreset() == preset)
    return;
  if (session_.canSetSessionPreset(preset)) {
    session_.beginConfiguration();
    session_.setSessionPreset(preset);
    session_.commitConfiguration();
    return;
  }
  session_.setSessionPreset(zy_shim::AVCaptureSessionPresetHigh);
}

void ZyCCameraCapturer::updateFrameRate() {
  if (!config_.frameRate)
    return;
  const int fps = static_cast<int>(*config_.frameRate);
  const auto d = device();
  if (!d)
    return;
  bool supported = false;
  for (const auto& range : d->activeFormat().videoSupportedFrameRateRanges) {
    if (range.minFrameRate <= fps && fps <= range.maxFrameRate)
      supported = true;
  }
  if (!supported || !d->lockForConfiguration())
    return;
  d->setActiveVideoFrameDurationsFps(fps, fps);
  d->unlockForConfiguration();
}

// --- Settings
// ------------------------------------------------------------------

void ZyCCameraCapturer::applyConfigs(const ZyCVideoCaptureConfig& config) {
  auto self = shared_from_this();
  ZyCVideoCaptureConfig copy = config;
  copy.encodeExpectResolution = config.encodeExpectResolution;
  queue_->runOnQueueOrAsync([self, copy] {
    self->setFrameRate(static_cast<int64_t>(copy.frameRate()));
    if (copy.resolution) {
      self->setCaptureResolution(*copy.resolution);
      return;
    }
    if (self->isCustomCaptureSize_)
      return;
    if (copy.encodeExpectResolution) {
      self->setCaptureResolution(*copy.encodeExpectResolution);
    } else if (self->config_.resolution) {
      self->setCaptureResolution(zy_shim::CGSizeMake(0, 0));
    } else {
      return;
    }
    self->isCustomCaptureSize_ = false;
  });
}

void ZyCCameraCapturer::setFrameRate(int64_t frameRate) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, frameRate] {
    const int32_t rate = static_cast<int32_t>(frameRate);
    if (self->config_.frameRate &&
        static_cast<int32_t>(*self->config_.frameRate) == rate)
      return;
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        2, "ZyCCameraCapturer - setFrameRate: %d", rate);
    self->config_.frameRate = rate;
    self->updateFrameRate();
  });
}

void ZyCCameraCapturer::setCaptureResolution(zy_shim::CGSize size) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, size] {
    self->isCustomCaptureSize_ = true;
    ZyCCameraCaptureConfig& config = self->config_;
    if (size.width == 0 && size.height == 0) {
      if (!config.resolution)
        return;
      config.resolution.reset();
    } else {
      zy_shim::CGSize stored = size;
      if (self->subscribersCount_.load() >= 2) {
        const zy_shim::CGSize current =
            config.resolution.value_or(zy_shim::CGSize{});
        stored.width = std::max(size.width, current.width);
        stored.height = std::max(size.height, current.height);
      }
      if (SameSize(stored, config.resolution))
        return;
      config.resolution = stored;
    }
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        2, "ZyCCameraCapturer - setCaptureResolution: %s",
        SizeText(config.resolution).c_str());
    self->updatePreset();
  });
}

bool ZyCCameraCapturer::isFrontCamera() {
  auto d = device();
  return d && d->position() == zy_shim::AVCaptureDevicePositionFront;
}

void ZyCCameraCapturer::setFront(bool front) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, front] {
    if (self->config_.isFront == front)
      return;
    const auto kept = self->device();
    self->setDevice(deviceOfPosition(front));
    if (self->output_)
      self->output_->setSampleBufferDelegate(nullptr, nullptr);
    if (self->setupInput()) {
      self->config_.isFront = front;
    } else {
      self->setDevice(kept);
      self->updatePreset();
      self->updateFrameRate();
    }
    if (self->output_) {
      std::weak_ptr<ZyCCameraCapturer> weak = self;
      self->output_->setSampleBufferDelegate(
          [weak](zy_shim::CMSampleBufferRef buffer) {
            if (auto s = weak.lock())
              s->onSampleBuffer(buffer);
          },
          self->delegateQueue_);
    }
    self->postSwitch(front ? 1 : 2);
  });
}

bool ZyCCameraCapturer::isZoomSupported() {
  return zoomMaxRatio() > 1;
}

double ZyCCameraCapturer::zoomMaxRatio() {
  auto d = device();
  return d ? d->activeFormat().videoMaxZoomFactor : 0;
}

void ZyCCameraCapturer::enableZoom(bool enabled) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, enabled] {
    if (self->config_.enablesZoom == enabled)
      return;
    self->config_.enablesZoom = enabled;
    self->setVideoZoomFactor(1, false);
  });
}

void ZyCCameraCapturer::setZoomScale(double scale, bool multiplyByZoomfactor) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, scale, multiplyByZoomfactor] {
    if (!self->config_.enablesZoom.value_or(false) && multiplyByZoomfactor)
      return;
    self->setVideoZoomFactor(scale, multiplyByZoomfactor);
  });
}

void ZyCCameraCapturer::setVideoZoomFactor(double factor, bool multiply) {
  queue_->assertInQueue();
  const auto d = device();
  if (!d)
    return;
  const double current = d->videoZoomFactor();
  double target = multiply ? factor * current : factor;
  if (!std::isfinite(target))
    target = 1;
  target = std::min(target, kMaxZoom);
  if (std::fabs(target - current) < 0.001)
    return;
  target = std::max(target, 1.0);
  target = std::min(target, d->activeFormat().videoMaxZoomFactor);
  config_.zoomScale = target;
  if (d->lockForConfiguration()) {
    d->setVideoZoomFactor(target);
    d->unlockForConfiguration();
  }
}

void ZyCCameraCapturer::enablesFaceDetect(bool enabled) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, enabled] {
    if (self->config_.enablesFaceDetect != enabled)
      self->config_.enablesFaceDetect = enabled;
    if (!self->supportsFaceDetection_ || !self->metaOutput_)
      return;
    self->session_.beginConfiguration();
    if (enabled) {
      if (self->session_.canAddOutput(self->metaOutput_))
        self->session_.addOutput(self->metaOutput_);
    } else {
      self->session_.removeOutput(self->metaOutput_);
    }
    self->session_.commitConfiguration();
  });
}

bool ZyCCameraCapturer::isFaceDetectEnabled() {
  return config_.enablesFaceDetect.value_or(false);
}

void ZyCCameraCapturer::setFocusPosition(zy_shim::CGPoint point) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, point] {
    const auto d = self->device();
    if (!d || !d->lockForConfiguration())
      return;
    if (d->isFocusPointOfInterestSupported())
      d->setFocusPointOfInterest(point.x, point.y);
    d->unlockForConfiguration();
  });
}

bool ZyCCameraCapturer::isTorchSupported() {
  for (const auto& d : zy_shim::AVCaptureDevice::devicesWithMediaType(
           zy_shim::AVMediaTypeVideo)) {
    if (d->hasTorch() && d->isTorchModeSupported(zy_shim::AVCaptureTorchModeOn))
      return true;
  }
  return false;
}

void ZyCCameraCapturer::setTorchOn(bool on) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, on] {
    const auto d = self->device();
    if (!d || !d->hasTorch() ||
        !d->isTorchModeSupported(zy_shim::AVCaptureTorchModeOn))
      return;
    const auto mode =
        on ? zy_shim::AVCaptureTorchModeOn : zy_shim::AVCaptureTorchModeOff;
    if (d->torchMode() == mode)
      return;
    d->lockForConfiguration();
    d->setTorchMode(mode);
    d->unlockForConfiguration();
  });
}

void ZyCCameraCapturer::setExposureTargetBias(float bias) {
  auto self = shared_from_this();
  queue_->runOnQueueOrAsync([self, bias] {
    fprintf(stderr, "ZyCCameraCapturer - setExposureTargetBias:%f\n", bias);
    const auto d = self->device();
    if (!d || !d->lockForConfiguration())
      return;
    float value = bias;
    if (!(value < d->maxExposureTargetBias()))
      value = d->maxExposureTargetBias();
    if (!(value > d->minExposureTargetBias()))
      value = d->minExposureTargetBias();
    d->setExposureTargetBias(value);
    d->unlockForConfiguration();
  });
}

// --- Frames ------------------------------------------------------------------

void ZyCCameraCapturer::onSampleBuffer(zy_shim::CMSampleBufferRef buffer) {
  if (!hasCapturedFrame_.exchange(true))
    broadcastStarted(0, static_cast<int32_t>(PTS::NowMs() - startTime_.load()));
  const uint32_t orientation =
      isFrontCamera() ? kOrientationFront : kOrientationBack;
  zy_shim::CFRetain(buffer);
  outputQueue_->runSync([this, buffer, orientation] {
    for (const auto& subscriber : subscribers_) {
      auto frame = ZyCVideoFrame::initWithSampleBuffer(buffer);
      std::shared_ptr<ZyCVideoFrameResult> result;
      if (frame) {
        frame->setOrientation(orientation);
        result = std::make_shared<ZyCVideoFrameResult>(frame, nullptr);
      } else {
        result = std::make_shared<ZyCVideoFrameResult>(
            nullptr, ZyCVideoCaptureError::captureFrameFailed());
      }
      subscriber->processVideoFrameResult(result);
    }
  });
  zy_shim::CFRelease(buffer);
}

void ZyCCameraCapturer::notifyError(const ZyCErrorRef& error) {
  auto self = shared_from_this();
  outputQueue_->runOnQueueOrAsync([self, error] {
    for (const auto& subscriber : self->subscribers_) {
      subscriber->processVideoFrameResult(
          std::make_shared<ZyCVideoFrameResult>(nullptr, error));
    }
  });
}

}  // namespace mavel
