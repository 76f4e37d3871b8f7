#include "video/mac/Encode/zyc_video_encode_controller.h"

#include <utility>

#include "video/mac/Encode/Supervisor/zyc_video_encoder_factory.h"
#include "video/mac/Encode/zyc_hardware_video_encoder.h"
#include "video/mac/Encode/zyc_software_video_encoder.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {

namespace video {

ZyCVideoRpsFramerateCallback::ZyCVideoRpsFramerateCallback(
    std::weak_ptr<ZyCVideoEncodeController> controller)
    : controller_(std::move(controller)) {}

ZyCVideoRpsFramerateCallback::~ZyCVideoRpsFramerateCallback() = default;

void ZyCVideoRpsFramerateCallback::OnRPSFramerate(bool rps_idr_mode,
                                                  uint32_t fps) {
  if (std::shared_ptr<ZyCVideoEncodeController> controller = controller_.lock())
    controller->setRpsIDRFramerate(fps, rps_idr_mode);
}

}  // namespace video

std::shared_ptr<ZyCVideoEncodeController> ZyCVideoEncodeController::create(
    std::shared_ptr<ZyCDispatchQueue> queue,
    int32_t streamType,
    std::weak_ptr<ZyCVideoEncodeControllerDelegate> delegate) {
  std::shared_ptr<ZyCVideoEncodeController> controller(
      new ZyCVideoEncodeController(std::move(queue), std::move(delegate)));
  controller->init(streamType);
  return controller;
}

ZyCVideoEncodeController::ZyCVideoEncodeController(
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::weak_ptr<ZyCVideoEncodeControllerDelegate> delegate)
    : config_(std::make_shared<ZyCVideoEncodeConfig>()),
      queue_(std::move(queue)),
      delegate_(std::move(delegate)) {}

void ZyCVideoEncodeController::init(int32_t streamType) {
  fpsThrottle_ =
      std::make_shared<ZyCVideoEncodeFpsThrottle>(config_->frameRate());
  rpsFramerateCallback_ =
      std::make_shared<video::ZyCVideoRpsFramerateCallback>(self());
  supervisor_ = std::make_shared<ZyCVideoEncoderSupervisor>(
      queue_, supportsSoftwareEncode(), supportsHardwareHevcEncode(),
      streamType, config_, self());
  supervisor_->preferStrategy(video::kEncoderStrategyPreferHardware);
  report_ =
      std::make_shared<ZyCVideoEncodeReport>(delegate_, streamType, config_);
  resolutionFilter_ = std::make_unique<ZyCVideoResolutionConstraint>();
}

ZyCVideoEncodeController::~ZyCVideoEncodeController() = default;

std::shared_ptr<ZyCVideoEncodeController> ZyCVideoEncodeController::self() {
  return std::static_pointer_cast<ZyCVideoEncodeController>(
      std::static_pointer_cast<ZyCVideoBindableSerialGroup>(
          shared_from_this()));
}

bool ZyCVideoEncodeController::supportsHardwareHevcEncode() {
  return ZyCHardwareVideoEncoder::supportsHevc();
}

bool ZyCVideoEncodeController::supportsSoftwareEncode() {
  return ZyCSoftwareVideoEncoder::isSupported();
}

ZyIVideoRpsEncoderInterface* ZyCVideoEncodeController::rpsEncoder() const {
  return dynamic_cast<ZyIVideoRpsEncoderInterface*>(encoder_.get());
}

void ZyCVideoEncodeController::start() {
  auto me = self();
  queue_->runOnQueueOrAsync([me] {
    if (!me->encoder_)
      me->createEncoder();
  });
}

void ZyCVideoEncodeController::stop() {
  auto me = self();
  queue_->runOnQueueOrAsync([me] {
    me->encoder_.reset();
    me->report_->reset();
    me->setupStreamLine();
  });
}

void ZyCVideoEncodeController::setEncodeParams(
    const video::EncodeParams& params) {
  auto me = self();
  queue_->runOnQueueOrAsync([me, params] {
    me->applyConfig(params);
    if (params.enables_hevc.has_value())
      me->supervisor_->enablesHevc(params.enables_hevc.value());
    me->supervisor_->notifyConfigChanged();
  });
}

void ZyCVideoEncodeController::setEncodeStrategy(int32_t strategy) {
  auto me = self();
  queue_->runOnQueueOrAsync([me, strategy] {
    me->config_->setStrategy(strategy);
    me->supervisor_->preferStrategy(strategy);
  });
}

void ZyCVideoEncodeController::setEncodeUsage(int32_t usage) {
  auto me = self();
  queue_->runOnQueueOrAsync([me, usage] {
    me->config_->setEncodeUsage(usage);
    me->supervisor_->setEncodeUsage(usage);
    // Screen content: longer GOPs, coarser quantiser; taken by the next
    // encoder made.
    if (usage == 1) {
      if (me->config_->gop() <= 2)
        me->config_->setGop(3);
      if (me->config_->maxQP() > 36)
        me->config_->setMaxQP(36);
    }
  });
}

void ZyCVideoEncodeController::enablesHevc(bool enable) {
  auto me = self();
  queue_->runOnQueueOrAsync(
      [me, enable] { me->supervisor_->enablesHevc(enable); });
}

void ZyCVideoEncodeController::setRpsIDRFramerate(int64_t framerate,
                                                  bool isRpsIdr) {
  auto me = self();
  queue_->runOnQueueOrAsync([me, framerate, isRpsIdr] {
    me->fpsThrottle_->setIsRpsIdrMode(isRpsIdr, framerate);
  });
}

void ZyCVideoEncodeController::enableRoiEncoding(bool enable) {
  auto me = self();
  queue_->runOnQueueOrAsync([me, enable] {
    if (enable == me->config_->enablesRoi())
      return;
    me->config_->setEnablesRoi(enable);
    me->supervisor_->enablesRoi(enable);
    me->updateEncoder();
  });
}

void ZyCVideoEncodeController::supervisorOnChangeToHardware(
    ZyCVideoEncoderSupervisor*,
    bool,
    bool) {
  fpsThrottle_->reset();
  updateEncoder();
}

void ZyCVideoEncodeController::applyConfig(const video::EncodeParams& params) {
  if (params.framerate.has_value()) {
    const int64_t fps = params.framerate.value();
    if (fps > 0 && fps != config_->frameRate()) {
      config_->setFrameRate(fps);
      fpsThrottle_->setFrameRate(fps);
      if (encoder_)
        encoder_->setFrameRate(fps);
    }
  }
  if (params.bitrate.has_value() &&
      params.bitrate.value() != config_->bitrate()) {
    config_->setBitrate(params.bitrate.value());
    if (encoder_)
      encoder_->setBitrate(params.bitrate.value());
  }
  if (params.annexb.has_value())
    config_->setIsAnnexB(params.annexb.value());
  if (params.is_transcoding_mode.has_value() &&
      params.is_transcoding_mode.value() != config_->enablesTranscoding()) {
    config_->setEnablesTranscoding(params.is_transcoding_mode.value());
    setupStreamLine();
    if (encoder_)
      encoder_->enableTranscodingMode(params.is_transcoding_mode.value());
  }
  if (config_->updateRestartNeededParams(params)) {
    updateSupervisor();
    updateEncoder();
  }
}

void ZyCVideoEncodeController::updateSupervisor() {
  supervisor_->enablesRps(config_->enablesRps());
  supervisor_->enablesSvc(config_->enablesSvc());
}

void ZyCVideoEncodeController::createEncoder() {
  std::shared_ptr<ZyIVideoEncoderInterface> encoder =
      ZyCVideoEncoderFactory::createEncoderUsingHardware(
          supervisor_->isHardware(), supervisor_->isHevc(),
          ZyCDispatchQueue::createEncodeQueue(), config_);
  encoder_ = std::move(encoder);
  encoder_->enableTranscodingMode(config_->enablesTranscoding());
  if (ZyIVideoRpsEncoderInterface* rps = rpsEncoder())
    rps->setRpsFramerateCallback(rpsFramerateCallback_);
  encoder_->setSupervisor(supervisor_);
  setupStreamLine();
  notifyInputFormat();
  if (std::shared_ptr<ZyCVideoEncodeControllerDelegate> delegate =
          delegate_.lock()) {
    delegate->encodeControllerOnEncoderTypeChanged(
        this, supervisor_->encoderType(), supervisor_->codecType(),
        report_->streamType(), encoder_->features());
  }
}

void ZyCVideoEncodeController::updateEncoder() {
  if (encoder_)
    createEncoder();
}

void ZyCVideoEncodeController::setupStreamLine() {
  head()->bindTo(nullptr);
  if (!encoder_) {
    setTail(nullptr);
    return;
  }
  std::shared_ptr<ZyIVideoBindable> last = head();
  if (!config_->enablesTranscoding())
    last = last->bindTo(fpsThrottle_);
  last = last->bindTo(encoder_);
  last = last->bindTo(report_);
  setTail(report_);
}

void ZyCVideoEncodeController::notifyInputFormat() {
  std::shared_ptr<ZyCVideoEncodeControllerDelegate> delegate = delegate_.lock();
  if (!delegate)
    return;
  delegate->encodeControllerNeedsInputFormat(
      this, supervisor_->isHardware() ? ZyEVideoFormatBGRA
                                      : ZyEVideoFormatI420VideoRange);
}

}  // namespace mavel
