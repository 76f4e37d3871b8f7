// ZyCHardwareVideoDecoder: the decoder stage over the platform's hardware
// decompression session. This platform offers no such session, so every
// key frame reports decoder-creation-failed to the supervisor, which moves
// the stream to software; frames before a session are dropped.
//
// Owned by the pipeline; runs on the decode queue.
#ifndef VIDEO_MAC_DECODE_ZYC_HARDWARE_VIDEO_DECODER_H_
#define VIDEO_MAC_DECODE_ZYC_HARDWARE_VIDEO_DECODER_H_

#include <memory>

#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCHardwareVideoDecoder : public ZyIVideoDecoderInterface {
 public:
  // initWithQueue:usingHevc:config:
  ZyCHardwareVideoDecoder(std::shared_ptr<ZyCDispatchQueue> queue,
                          bool usingHevc,
                          std::shared_ptr<ZyCVideoDecodeConfig> config);
  ~ZyCHardwareVideoDecoder() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  void resetDecoderOnComplete(std::function<void()> onComplete) override;

  bool usingHevc() const { return usingHevc_; }

 private:
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const bool usingHevc_;
  const std::shared_ptr<ZyCVideoDecodeConfig> config_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_HARDWARE_VIDEO_DECODER_H_
