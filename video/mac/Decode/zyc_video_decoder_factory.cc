#include "video/mac/Decode/zyc_video_decoder_factory.h"

#include <utility>

#include "video/mac/Decode/zyc_custom_video_decoder.h"
#include "video/mac/Decode/zyc_hardware_video_decoder.h"
#include "video/mac/Decode/zyc_software_video_decoder.h"

namespace mavel {

// static
std::shared_ptr<ZyIVideoDecoderInterface>
ZyCVideoDecoderFactory::decoderWithHardware(
    bool isHardware,
    bool isHevc,
    std::shared_ptr<ZyCDispatchQueue> queue,
    std::shared_ptr<ZyCVideoDecodeConfig> config) {
  if (isHardware) {
    return std::make_shared<ZyCHardwareVideoDecoder>(std::move(queue), isHevc,
                                                     std::move(config));
  }
  if (isHevc) {
    return std::make_shared<ZyCCustomVideoDecoder>(std::move(queue),
                                                   std::move(config));
  }
  return std::make_shared<ZyCSoftwareVideoDecoder>(std::move(queue),
                                                   std::move(config));
}

}  // namespace mavel
