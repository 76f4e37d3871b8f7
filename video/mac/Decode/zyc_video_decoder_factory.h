// ZyCVideoDecoderFactory: makes the decoder stage for a choice of the
// supervisor. Software HEVC is always the app's custom decoder. Any thread.
#ifndef VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_FACTORY_H_
#define VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_FACTORY_H_

#include <memory>

#include "video/mac/Decode/zyc_video_decode_config.h"
#include "video/mac/Decode/zyc_video_decoder_interface.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyCVideoDecoderFactory {
 public:
  // Hardware: the hardware decoder; software HEVC: the custom decoder;
  // otherwise the software decoder.
  static std::shared_ptr<ZyIVideoDecoderInterface> decoderWithHardware(
      bool isHardware,
      bool isHevc,
      std::shared_ptr<ZyCDispatchQueue> queue,
      std::shared_ptr<ZyCVideoDecodeConfig> config);
};

}  // namespace mavel

#endif  // VIDEO_MAC_DECODE_ZYC_VIDEO_DECODER_FACTORY_H_
