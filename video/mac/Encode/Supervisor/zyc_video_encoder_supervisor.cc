#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"

#include <utility>

#include "base/location.h"
#include "mavel_base/core/notification_center.h"
#include "mavel_base/core/thread_manager.h"
#include "video/common/video_frame.h"
#include "video/mac/Encode/Supervisor/zyc_video_encode_error.h"

namespace mavel {

ZyCVideoEncoderSupervisor::ZyCVideoEncoderSupervisor(
    std::shared_ptr<ZyCDispatchQueue> queue,
    bool supportsSoftware,
    bool supportsHevc,
    int32_t streamType,
    std::shared_ptr<ZyCVideoEncodeConfig> encodeConfig,
    std::weak_ptr<ZyCVideoEncoderSupervisorDelegate> delegate)
    : supportsSoftware_(supportsSoftware),
      supportsHevc_(supportsHevc),
      streamType_(streamType),
      queue_(std::move(queue)),
      delegate_(std::move(delegate)),
      encodeConfig_(std::move(encodeConfig)) {}

ZyCVideoEncoderSupervisor::~ZyCVideoEncoderSupervisor() = default;

void ZyCVideoEncoderSupervisor::preferStrategy(int32_t strategy) {
  if (strategy == strategy_)
    return;
  strategy_ = strategy;
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::enablesHevc(bool enable) {
  if (enable == enablesHevc_)
    return;
  enablesHevc_ = enable;
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::enablesRps(bool enable) {
  if (enable == enablesRps_)
    return;
  enablesRps_ = enable;
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::enablesSvc(bool enable) {
  if (enable == enablesSvc_)
    return;
  enablesSvc_ = enable;
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::enablesRoi(bool enable) {
  if (enable == enablesRoi_)
    return;
  enablesRoi_ = enable;
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::setEncodeUsage(int32_t) {
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::notifyConfigChanged() {
  updateStrategy();
}

void ZyCVideoEncoderSupervisor::notifyError(ZyCErrorRef error,
                                            ErrorCompletion onComplete) {
  std::weak_ptr<ZyCVideoEncoderSupervisor> weak = weak_from_this();
  queue_->runOnQueueOrAsync(
      [weak, error = std::move(error), onComplete = std::move(onComplete)] {
        if (std::shared_ptr<ZyCVideoEncoderSupervisor> self = weak.lock())
          self->handleError(error, onComplete);
      });
}

void ZyCVideoEncoderSupervisor::handleError(const ZyCErrorRef& error,
                                            const ErrorCompletion& done) {
  const long code = error ? error->code : 0;
  publishErrorNotification(code);
  if (code == ZyCVideoEncodeError::kHevcUnsupported)
    hardwareHevcError_ = true;
  else if (isHardware_)
    hardwareError_ = true;
  const bool changed = updateStrategy();
  if (done)
    done(changed ? nullptr : error);
}

void ZyCVideoEncoderSupervisor::publishErrorNotification(int64_t code) {
  const auto stream = static_cast<video::VideoStreamType>(streamType_);
  if (code == ZyCVideoEncodeError::kHwEncoderCreateFailed) {
    core::GetMainQueue()->RunAsync(
        FROM_HERE, std::function<void()>([stream] {
          core::BroadcastEvent<
              std::function<void(video::VideoStreamType, int)>>(
              core::NotificationId::kVideoEncoderError, std::string(), stream,
              kVideoWarningHardwareEncoderStartFailed);
        }));
  } else if (code == ZyCVideoEncodeError::kHwEncoderStucked) {
    core::GetMainQueue()->RunAsync(
        FROM_HERE, std::function<void()>([stream] {
          core::BroadcastEvent<std::function<void(video::VideoStreamType)>>(
              core::NotificationId::kVideoEncoderEvent, std::string(), stream);
        }));
  }
}

bool ZyCVideoEncoderSupervisor::updateStrategy() {
  bool hardware = false;
  bool hevc = false;
  if (enablesHevc_ && supportsHevc_ && !hardwareHevcError_) {
    hardware = true;
    hevc = true;
  } else if (!supportsSoftware_ || encodeConfig_->encodeUsage() == 1) {
    hardware = true;
  } else if (enablesRps_ || enablesSvc_ || enablesRoi_) {
    hardware = false;
  } else if (strategy_ == video::kEncoderStrategyPreferHardware ||
             strategy_ == video::kEncoderStrategyForceHardware) {
    hardware = !hardwareError_;
  }
  return notifyUseHardware(hardware, hevc);
}

bool ZyCVideoEncoderSupervisor::notifyUseHardware(bool hardware, bool hevc) {
  if (hardware == isHardware_ && hevc == isHevc_)
    return false;
  isHardware_ = hardware;
  isHevc_ = hevc;
  if (std::shared_ptr<ZyCVideoEncoderSupervisorDelegate> delegate =
          delegate_.lock()) {
    delegate->supervisorOnChangeToHardware(this, hardware, hevc);
  }
  return true;
}

int32_t ZyCVideoEncoderSupervisor::encoderType() const {
  return isHardware_ ? video::kEncoderTypeHardware
                     : video::kEncoderTypeSoftware;
}

int32_t ZyCVideoEncoderSupervisor::codecType() const {
  return isHevc_ ? video::kVideoCodecH265 : video::kVideoCodecH264;
}

}  // namespace mavel
