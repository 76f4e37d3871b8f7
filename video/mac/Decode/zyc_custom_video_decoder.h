// ZyCCustomVideoDecoder: the decoder stage that hands HEVC frames to a
// decoder the app supplies through its factory. The app decoder is made on
// the first frame and reports each picture through its callback; the stage
// copies it into a 'y420' pixel buffer and completes the frame in flight
// with it. The engine gives the app decoder back only when the factory
// answers destroyHEVCDecoder; otherwise it is never released.
//
// Owned by the pipeline through std::shared_ptr; runs on the decode queue,
// except onDecodeData, which runs on the app decoder's thread and touches
// only the pool and the kept completion (both guarded by `lock_`).
#ifndef VIDEO_MAC_DECODE_ZYC_CUSTOM_VIDEO_DECODER_H_
#define VIDEO_MAC_DECODE_ZYC_CUSTOM_VIDEO_DECODER_H_

#include <stdint.h>

#include <memory>

#include "base/synchronization/lock.h"
#include "video/mac/Decode/zy_mavel_video_decoder.h"
#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_pool.h"

namespace mavel {

class ZyCCustomVideoDecoder : public ZyIVideoDecoderInterface {
 public:
  // initWithQueue:config:
  ZyCCustomVideoDecoder(std::shared_ptr<ZyCDispatchQueue> queue,
                        std::shared_ptr<ZyCVideoDecodeConfig> config);
  ~ZyCCustomVideoDecoder() override;

  void processVideoFrame(const std::shared_ptr<ZyCVideoFrame>& frame,
                         Completion onComplete) override;
  void resetDecoderOnComplete(std::function<void()> onComplete) override;

  // A picture of the app decoder.
  void onDecodeData(const DecodedDataS& data, uint32_t cost);

  // The app's code of an engine frame type.
  static int32_t convertFrameType(int32_t frameType);

 private:
  bool createDecoder();
  void releaseDecoder();

  IZyMavelVideoDecoder* decoder_ = nullptr;
  std::unique_ptr<CustomDecodeCallback> decoderCallback_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
  const std::shared_ptr<ZyCVideoDecodeConfig> config_;
  mav_base::Lock lock_;
  Completion complete_;      // Guarded by lock_.
  ZyCPixelBufferPool pool_;  // Guarded by lock_.
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_CUSTOM_VIDEO_DECODER_H_
