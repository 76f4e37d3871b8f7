// ZyCVideoEncodeController: turns one published stream's preprocessed
// frames into encoded frames. It is a serial group whose chain is the
// frame-rate throttle, the encoder its supervisor picked (hardware or
// software, H.264 or HEVC) and the encode report; it owns the stream's
// shared configuration, decides which EncodeParams changes need a new
// encoder, re-creates the encoder when the supervisor switches, and tells
// the producer which input format the current encoder wants.
//
// Made by the producer through create(); every operation runs on the
// producer's queue (the "queued" ones move there, the rest expect to be
// called there). Each encoder gets its own encode queue; the configuration
// is shared with them under its lock. The delegate is held weakly.
#ifndef VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_CONTROLLER_H_
#define VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_CONTROLLER_H_

#include <stdint.h>

#include <memory>

#include "mavel_base/core/encode_params.h"
#include "video/encoder/encoder_interface.h"
#include "video/mac/Encode/Supervisor/zyc_video_encoder_supervisor.h"
#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Encode/zyc_video_encode_fps_throttle.h"
#include "video/mac/Encode/zyc_video_encode_report.h"
#include "video/mac/Encode/zyc_video_encoder_interface.h"
#include "video/mac/Encode/zyc_video_resolution_constraint.h"
#include "video/mac/Utils/Bindable/zyc_video_bindable_serial_group.h"

namespace mavel {

class ZyCVideoEncodeController;

// The producer. The defaults ignore the calls.
class ZyCVideoEncodeControllerDelegate : public ZyCVideoEncodeReportDelegate {
 public:
  ~ZyCVideoEncodeControllerDelegate() override = default;
  // `format`: 5 (BGRA) for hardware, 4 (I420 video range) for software.
  virtual void encodeControllerNeedsInputFormat(
      ZyCVideoEncodeController* controller,
      uint64_t format) {}
  virtual void encodeControllerOnEncoderTypeChanged(
      ZyCVideoEncodeController* controller,
      int32_t encoderType,
      int32_t codecType,
      int32_t streamType,
      uint64_t encoderFeatures) {}
  void onEncodeFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                     int32_t streamType,
                     bool isFirst) override {}
};

namespace video {

// Hands the software encoder's key-frame-mode changes to the controller's
// throttle. Holds its controller weakly; called on the encode queue.
class ZyCVideoRpsFramerateCallback : public RPSFramerateCallback {
 public:
  explicit ZyCVideoRpsFramerateCallback(
      std::weak_ptr<ZyCVideoEncodeController> controller);
  void OnRPSFramerate(bool rps_idr_mode, uint32_t fps) override;
  ~ZyCVideoRpsFramerateCallback() override;

 private:
  const std::weak_ptr<ZyCVideoEncodeController> controller_;
};

}  // namespace video

class ZyCVideoEncodeController : public ZyCVideoBindableSerialGroup,
                                 public ZyCVideoEncoderSupervisorDelegate {
 public:
  static std::shared_ptr<ZyCVideoEncodeController> create(
      std::shared_ptr<ZyCDispatchQueue> queue,
      int32_t streamType,
      std::weak_ptr<ZyCVideoEncodeControllerDelegate> delegate);
  ~ZyCVideoEncodeController() override;

  // Queued.
  void start();
  void stop();
  void setEncodeParams(const video::EncodeParams& params);
  void setEncodeStrategy(int32_t strategy);
  void setEncodeUsage(int32_t usage);
  void enablesHevc(bool enable);
  void setRpsIDRFramerate(int64_t framerate, bool isRpsIdr);
  void enableRoiEncoding(bool enable);

  bool isRunning() const { return encoder_ != nullptr; }
  // The current encoder when it has the RPS controls.
  ZyIVideoRpsEncoderInterface* rpsEncoder() const;

  static bool supportsSoftwareEncode();
  // Whether the hardware encoder codes HEVC on this device.
  static bool supportsHardwareHevcEncode();

  // ZyCVideoEncoderSupervisorDelegate.
  void supervisorOnChangeToHardware(ZyCVideoEncoderSupervisor* supervisor,
                                    bool hardware,
                                    bool hevc) override;

  const std::shared_ptr<ZyCVideoEncodeConfig>& config() const {
    return config_;
  }
  const std::shared_ptr<ZyIVideoEncoderInterface>& encoder() const {
    return encoder_;
  }
  ZyCVideoResolutionConstraint* resolutionFilter() const {
    return resolutionFilter_.get();
  }
  const std::shared_ptr<ZyCDispatchQueue>& queue() const { return queue_; }
  const std::shared_ptr<ZyCVideoEncodeFpsThrottle>& fpsThrottle() const {
    return fpsThrottle_;
  }
  const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor() const {
    return supervisor_;
  }
  const std::shared_ptr<ZyCVideoEncodeReport>& report() const {
    return report_;
  }
  std::shared_ptr<ZyCVideoEncodeControllerDelegate> delegate() const {
    return delegate_.lock();
  }

 private:
  ZyCVideoEncodeController(
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::weak_ptr<ZyCVideoEncodeControllerDelegate> delegate);
  void init(int32_t streamType);

  void applyConfig(const video::EncodeParams& params);
  void updateSupervisor();
  void createEncoder();
  void updateEncoder();
  void setupStreamLine();
  void notifyInputFormat();
  std::shared_ptr<ZyCVideoEncodeController> self();

  std::shared_ptr<video::RPSFramerateCallback> rpsFramerateCallback_;
  std::shared_ptr<ZyCVideoEncodeConfig> config_;
  std::shared_ptr<ZyIVideoEncoderInterface> encoder_;
  std::unique_ptr<ZyCVideoResolutionConstraint> resolutionFilter_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  std::shared_ptr<ZyCVideoEncodeFpsThrottle> fpsThrottle_;
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor_;
  std::shared_ptr<ZyCVideoEncodeReport> report_;
  const std::weak_ptr<ZyCVideoEncodeControllerDelegate> delegate_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_VIDEO_ENCODE_CONTROLLER_H_
