#include "video/mac/Decode/zyc_hardware_video_decoder.h"

#include <utility>

#include "video/mac/Decode/zyc_video_decode_error.h"
#include "video/mac/Decode/zyc_video_decoder_supervisor.h"

namespace mavel {

ZyCHardwareVideoDecoder::ZyCHardwareVideoDecoder(
    std::shared_ptr<ZyCDispatchQueue> queue,
    bool usingHevc,
    std::shared_ptr<ZyCVideoDecodeConfig> config)
    : queue_(std::move(queue)),
      usingHevc_(usingHevc),
      config_(std::move(config)) {}

ZyCHardwareVideoDecoder::~ZyCHardwareVideoDecoder() = default;

void ZyCHardwareVideoDecoder::processVideoFrame(
    const std::shared_ptr<ZyCVideoFrame>& frame,
    Completion onComplete) {
  const video::VideoFrame* encoded = frame ? frame->encodedData() : nullptr;
  if (!encoded || encoded->frame_type != video::kVideoFrameTypeIDR)
    return;
  // No session can be made here.
  ZyCErrorRef error = ZyCVideoDecodeError::decoderCreateFailed();
  if (std::shared_ptr<ZyCVideoDecoderSupervisor> owner = supervisor())
    error = owner->notifyError(error, frame);
  if (error && onComplete)
    onComplete(frame, error);
}

void ZyCHardwareVideoDecoder::resetDecoderOnComplete(
    std::function<void()> onComplete) {
  queue_->runOnQueueOrAsync([onComplete = std::move(onComplete)] {
    if (onComplete)
      onComplete();
  });
}

}  // namespace mavel
