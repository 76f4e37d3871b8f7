// ZyCSoftwareVideoDecoder: the decoder stage over the engine's software
// decoder. It makes its codec on the first key frame (earlier frames are
// dropped), decodes one frame at a time and completes with each picture as
// a planar 4:2:0 pixel buffer ('f420' for full range, 'y420' for video
// range) in the order the codec returns them. A frame without a picture
// completes nothing; the supervisor's watch catches a codec that never
// outputs.
//
// Owned by the pipeline; runs on the decode queue.
#ifndef VIDEO_MAC_DECODE_ZYC_SOFTWARE_VIDEO_DECODER_H_
#define VIDEO_MAC_DECODE_ZYC_SOFTWARE_VIDEO_DECODER_H_

#include <memory>

#include "video/common/video_defines.h"
#include "video/decoder/ffmpeg_video_decoder.h"
#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_pool.h"

namespace mavel {

class ZyCSoftwareVideoDecoder : public ZyIVideoDecoderInterface {
 public:
  using CodecMaker =
      std::function<std::unique_ptr<video::FFMpegVideoDecoder>()>;

  // initWithQueue:config:
  ZyCSoftwareVideoDecoder(std::shared_ptr<ZyCDispatchQueue> queue,
                          std::shared_ptr<ZyCVideoDecodeConfig> config);
  ~ZyCSoftwareVideoDecoder() override;

  static bool isSupported() { return true; }

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  void resetDecoderOnComplete(std::function<void()> onComplete) override;

  // Tests: the codecs this stage makes.
  void setCodecMakerForTesting(CodecMaker maker) {
    codecMaker_ = std::move(maker);
  }

 private:
  std::shared_ptr<ZyCVideoFrame> videoFrameWithPicture(
      const video::YUVFrame& picture);
  void releaseDecoder();

  std::unique_ptr<video::FFMpegVideoDecoder> decoder_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoDecodeConfig> config_;
  ZyCPixelBufferPool pool_;
  CodecMaker codecMaker_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_SOFTWARE_VIDEO_DECODER_H_
