// ZyCHardwareVideoEncoder: the encoder stage of the platform's hardware
// encoder. This build has no compression session to make, so the first
// frame that needs one reports hwEncoderCreateFailed (6002) through the
// supervisor, which moves the stream to software (or hands the error back
// to the chain when it cannot). Encoded frames pass through untouched.
//
// Made by the encoder factory, owned by the encode controller's chain;
// frames move to this encoder's queue, settings are stored in the
// configuration there.
#ifndef VIDEO_MAC_ENCODE_ZYC_HARDWARE_VIDEO_ENCODER_H_
#define VIDEO_MAC_ENCODE_ZYC_HARDWARE_VIDEO_ENCODER_H_

#include <stdint.h>

#include <memory>

#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Encode/zyc_video_encoder_interface.h"

namespace mavel {

class ZyCHardwareVideoEncoder : public ZyIVideoEncoderInterface {
 public:
  static constexpr uint64_t kFeatures = 30;

  ZyCHardwareVideoEncoder(std::shared_ptr<ZyCDispatchQueue> queue,
                          bool enablesHevc,
                          std::shared_ptr<ZyCVideoEncodeConfig> config);
  ~ZyCHardwareVideoEncoder() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  void setFrameRate(int64_t fps) override;
  void setBitrate(int64_t kbps) override;
  void requestKeyFrame() override;
  void enableTranscodingMode(bool enable) override;
  const std::shared_ptr<ZyCDispatchQueue>& queue() const override {
    return queue_;
  }
  std::shared_ptr<ZyCVideoEncoderSupervisor> supervisor() const override;
  void setSupervisor(
      const std::shared_ptr<ZyCVideoEncoderSupervisor>& supervisor) override;
  uint64_t features() const override { return kFeatures; }

  // On the encode queue: false, no session can be made here.
  bool createEncoder();
  bool enablesHevc() const { return enablesHevc_; }

 private:
  // Hands the error to the supervisor; the completion hears it only when
  // no fallback took over.
  void notifyError(ZyCErrorRef error, const Completion& onComplete);

  const bool enablesHevc_;
  std::weak_ptr<ZyCVideoEncoderSupervisor> supervisor_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoEncodeConfig> config_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_HARDWARE_VIDEO_ENCODER_H_
