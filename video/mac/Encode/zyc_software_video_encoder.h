// ZyCSoftwareVideoEncoder: the encoder stage that codes one stream in
// software H.264 through the engine's EncoderInterface. Per frame it brings
// the input to an I420 buffer of exactly the encoder's size (an I420 input
// of that size is coded in place; an input buffer whose surface has not
// changed since its last conversion is not converted again), codes it with
// the frame's regions of interest, and emits the coded frame as an encoded
// ZyCVideoFrame. The only encoder with reference-picture selection,
// temporal layers and region-of-interest maps.
//
// Made by the encoder factory, owned by the encode controller's chain.
// Frames come from the controller's queue and move to this encoder's queue
// through a droppable dispatcher (at most one waits); every encoder call,
// conversion and setting change runs on the encode queue. The resolution
// is fixed for the object's life.
#ifndef VIDEO_MAC_ENCODE_ZYC_SOFTWARE_VIDEO_ENCODER_H_
#define VIDEO_MAC_ENCODE_ZYC_SOFTWARE_VIDEO_ENCODER_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "base/time/tick_clock.h"
#include "video/encoder/encoder_interface.h"
#include "video/mac/Encode/zyc_key_frame_request_rule.h"
#include "video/mac/Encode/zyc_video_encode_config.h"
#include "video/mac/Encode/zyc_video_encoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_droppable_dispatcher.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_transform.h"

namespace mavel {

class ZyCSoftwareVideoEncoder : public ZyIVideoEncoderInterface,
                                public ZyIVideoRpsEncoderInterface {
 public:
  using EncoderMaker =
      std::function<std::unique_ptr<video::EncoderInterface>()>;

  static constexpr uint64_t kFeatures = 8;

  // `maker` (default: EncoderInterface::CreateEncoder) makes each encoder;
  // `clock` (default: the process clock) times key-frame spacing and must
  // outlive the stage.
  ZyCSoftwareVideoEncoder(std::shared_ptr<ZyCDispatchQueue> queue,
                          std::shared_ptr<ZyCVideoEncodeConfig> config,
                          EncoderMaker maker = nullptr,
                          const mav_base::TickClock* clock = nullptr);
  ~ZyCSoftwareVideoEncoder() override;

  static bool isSupported() { return true; }

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;

  // ZyIVideoEncoderInterface.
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

  // ZyIVideoRpsEncoderInterface.
  void setRpsIdrFrameRate(int64_t fps) override;
  void enableNearestRps(int64_t period) override;
  void setRPSRefBitmap(int64_t frame, uint16_t bitmap) override;
  void setRpsFramerateCallback(
      std::shared_ptr<video::RPSFramerateCallback> callback) override;

  // On the encode queue. True when the new encoder started; a failed start
  // keeps the encoder, so later frames go to it.
  bool create264Encoder();
  void releaseEncoder();
  // The frame to code: the input itself, or this encoder's own buffer.
  std::shared_ptr<ZyCVideoFrame> formatVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame);
  // The coded frame, or none (with `error` set when the encoder failed).
  std::shared_ptr<ZyCVideoFrame> encodeVideoFrame(
      const std::shared_ptr<ZyCVideoFrame>& frame,
      ZyCErrorRef* error);

  ZyCSize resolution() const { return resolution_; }
  const std::shared_ptr<ZyCVideoEncodeConfig>& config() const {
    return config_;
  }
  bool hasEncoder() const { return encoder_ != nullptr; }
  bool nextKeyFrame() const { return keyFrames_.pending(); }
  const std::shared_ptr<ZyCVideoFrame>& formattedFrame() const {
    return formattedFrame_;
  }

 private:
  void encodeOnQueue(const std::shared_ptr<ZyCVideoFrame>& frame,
                     const Completion& onComplete);

  std::unique_ptr<video::EncoderInterface> encoder_;
  std::shared_ptr<video::RPSFramerateCallback> rpsFramerateCallback_;
  uint32_t lastInputPBSeed_ = 0;
  std::weak_ptr<ZyCVideoEncoderSupervisor> supervisor_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoEncodeConfig> config_;
  std::unique_ptr<ZyCPixelBufferTransform> pixelTransferSession_;
  std::shared_ptr<ZyCVideoFrame> formattedFrame_;
  const std::shared_ptr<ZyCDroppableDispatcher> dispatcher_;
  // Retained.
  zy_shim::CVPixelBufferRef lastInputPB_ = nullptr;
  const ZyCSize resolution_;
  const EncoderMaker maker_;
  const mav_base::TickClock* const clock_;
  // Encode queue.
  ZyCKeyFrameRequestRule keyFrames_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_ENCODE_ZYC_SOFTWARE_VIDEO_ENCODER_H_
