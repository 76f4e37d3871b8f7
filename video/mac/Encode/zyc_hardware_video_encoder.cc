#include "video/mac/Encode/zyc_hardware_video_encoder.h"

#include <utility>

#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"

namespace mavel {

namespace {
constexpr int kInfo = 2;
constexpr int kError = 4;
}  // namespace

ZyCHardwareVideoEncoder::ZyCHardwareVideoEncoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    bool enablesHevc,
    std::shared_ptr<ZyCVideoEncodeConfig> config)
    : enablesHevc_(enablesHevc),
      queue_(std::move(queue)),
      config_(std::move(config)) {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]Create hardware encoder: %p, hevc: %s", this,
      enablesHevc_ ? "YES" : "NO");
}

ZyCHardwareVideoEncoder::~ZyCHardwareVideoEncoder() {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kInfo, "[VideoEncode]Release hardware encoder: %p", this);
}

void ZyCHardwareVideoEncoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  if (!frame)
    return;
  if (frame->type() == ZyEVideoFrameTypeEncoded) {
    if (onComplete)
      onComplete(frame, nullptr);
    return;
  }
  auto self = std::static_pointer_cast<ZyCHardwareVideoEncoder>(
      std::static_pointer_cast<ZyIVideoEncoderInterface>(shared_from_this()));
  queue_->runOnQueueOrAsync([self, onComplete = std::move(onComplete)] {
    if (!self->createEncoder())
      self->notifyError(ZyCVideoEncodeError::hwEncoderCreateFailed(),
                        onComplete);
  });
}

bool ZyCHardwareVideoEncoder::createEncoder() {
  ZyCVideoLogger::sharedInstance()->logAtLevel(
      kError,
      "[VideoEncode]VTCompressionSessionCreate failed: no hardware "
      "encoder");
  return false;
}

void ZyCHardwareVideoEncoder::notifyError(ZyCErrorRef error,
                                          const Completion& onComplete) {
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor = supervisor_.lock();
  if (!supervisor) {
    if (onComplete)
      onComplete(nullptr, std::move(error));
    return;
  }
  supervisor->notifyError(std::move(error), [onComplete](ZyCErrorRef left) {
    if (left && onComplete)
      onComplete(nullptr, std::move(left));
  });
}

void ZyCHardwareVideoEncoder::setFrameRate(int64_t fps) {
  std::shared_ptr<ZyCVideoEncodeConfig> config = config_;
  queue_->runOnQueueOrAsync([config, fps] { config->setFrameRate(fps); });
}

void ZyCHardwareVideoEncoder::setBitrate(int64_t kbps) {
  std::shared_ptr<ZyCVideoEncodeConfig> config = config_;
  queue_->runOnQueueOrAsync([config, kbps] { config->setBitrate(kbps); });
}

void ZyCHardwareVideoEncoder::requestKeyFrame() {}

void ZyCHardwareVideoEncoder::enableTranscodingMode(bool enable) {
  std::shared_ptr<ZyCVideoEncodeConfig> config = config_;
  queue_->runOnQueueOrAsync(
      [config, enable] { config->setEnablesTranscoding(enable); });
}

std::shared_ptr<ZyCVideoEncoderSupervisor> ZyCHardwareVideoEncoder::supervisor()
    const {
  return supervisor_.lock();
}

void ZyCHardwareVideoEncoder::setSupervisor(
    const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor) {
  supervisor_ = supervisor;
}

}  // namespace mavel
