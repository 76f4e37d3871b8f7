// ZyCVideoEncoderSupervisor: decides for one stream whether the hardware
// or the software encoder runs and whether it codes H.264 or HEVC, again
// whenever a preference, a feature or the usage changes and whenever an
// encoder reports an error. A hardware failure sends the stream to
// software for the supervisor's life (unless HEVC, screen usage or a
// device without software encoding keep it on hardware). Codes 6002 and
// 6005 are also broadcast to the room layer (ids 51 and 52) from the
// engine's main queue.
//
// Owned by the encode controller, its delegate (held weakly). Lives on
// the controller's queue; notifyError may be called from any queue and
// moves there.
#ifndef VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODER_SUPERVISOR_H_
#define VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODER_SUPERVISOR_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "mavel_base/core/encode_params.h"
#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/Frame/zyc_video_frame_result.h"

namespace mavel {

class ZyCVideoEncoderSupervisor;

// The video warning "Start hardware encoder failed, switch to software
// encoder." carried by notification 51.
inline constexpr int kVideoWarningHardwareEncoderStartFailed = 1103;

class ZyCVideoEncoderSupervisorDelegate {
 public:
  virtual ~ZyCVideoEncoderSupervisorDelegate() = default;
  virtual void supervisorOnChangeToHardware(
      ZyCVideoEncoderSupervisor* supervisor,
      bool hardware,
      bool hevc) = 0;
};

class ZyCVideoEncoderSupervisor
    : public std::enable_shared_from_this<ZyCVideoEncoderSupervisor> {
 public:
  // Called with the error to pass on, or none when a fallback took over.
  using ErrorCompletion = std::function<void(ZyCErrorRef)>;

  ZyCVideoEncoderSupervisor(
      std::shared_ptr<ZyCDispatchQueue> queue,
      bool supportsSoftware,
      bool supportsHevc,
      int32_t streamType,
      std::shared_ptr<ZyCVideoEncodeConfig> encodeConfig,
      std::weak_ptr<ZyCVideoEncoderSupervisorDelegate> delegate);
  ZyCVideoEncoderSupervisor(const ZyCVideoEncoderSupervisor&) = delete;
  ZyCVideoEncoderSupervisor& operator=(const ZyCVideoEncoderSupervisor&) =
      delete;
  ~ZyCVideoEncoderSupervisor();

  void preferStrategy(int32_t strategy);
  void enablesHevc(bool enable);
  void enablesRps(bool enable);
  void enablesSvc(bool enable);
  void enablesRoi(bool enable);
  // Re-evaluates; the usage itself is read from the configuration.
  void setEncodeUsage(int32_t usage);
  void notifyConfigChanged();
  // Moves to the supervisor's queue (at once when already there).
  void notifyError(ZyCErrorRef error, ErrorCompletion onComplete);
  void publishErrorNotification(int64_t code);
  // True when the choice changed.
  bool updateStrategy();
  bool notifyUseHardware(bool hardware, bool hevc);

  // video::EncoderType and video::VideoCodec of the current choice.
  int32_t encoderType() const;
  int32_t codecType() const;

  bool isHardware() const { return isHardware_; }
  bool isHevc() const { return isHevc_; }
  bool supportsSoftware() const { return supportsSoftware_; }
  bool supportsHevc() const { return supportsHevc_; }
  // Tests and tools: the device's HEVC support (fixed on a device) as if
  // it had been so from the start; the next re-evaluation reads it. The
  // error flags stay.
  void setSupportsHevcForTesting(bool supports) { supportsHevc_ = supports; }
  bool hevcEnabled() const { return enablesHevc_; }
  bool rpsEnabled() const { return enablesRps_; }
  bool svcEnabled() const { return enablesSvc_; }
  bool roiEnabled() const { return enablesRoi_; }
  bool hardwareHevcError() const { return hardwareHevcError_; }
  bool hardwareError() const { return hardwareError_; }
  int32_t streamType() const { return streamType_; }
  int32_t strategy() const { return strategy_; }
  const std::shared_ptr<ZyCDispatchQueue>& queue() const { return queue_; }
  const std::shared_ptr<ZyCVideoEncodeConfig>& encodeConfig() const {
    return encodeConfig_;
  }

 private:
  void handleError(const ZyCErrorRef& error, const ErrorCompletion& done);

  bool isHardware_ = true;
  bool isHevc_ = false;
  const bool supportsSoftware_;
  bool supportsHevc_;
  bool enablesHevc_ = false;
  bool enablesRps_ = false;
  bool enablesSvc_ = false;
  bool hardwareHevcError_ = false;
  bool hardwareError_ = false;
  bool enablesRoi_ = false;
  const int32_t streamType_;
  int32_t strategy_ = video::kEncoderStrategyPreferHardware;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::weak_ptr<ZyCVideoEncoderSupervisorDelegate> delegate_;
  const std::shared_ptr<ZyCVideoEncodeConfig> encodeConfig_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_SUPERVISOR_ZYC_VIDEO_ENCODER_SUPERVISOR_H_
