// PixelFrameMetaData: the side data that travels with a native frame
// (render and encode transforms, the preprocess flips, the chain times).
// Every member optional, all absent when made; copied by value. A frame
// replaces its record rather than editing it, so a reader's copy stays put.
#ifndef VIDEO_COMMON_PIXEL_FRAME_META_DATA_H_
#define VIDEO_COMMON_PIXEL_FRAME_META_DATA_H_

#include <stdint.h>

#include "base/optional.h"
#include "video/common/chain_timestamp.h"

namespace mavel {
namespace video {

// Read by the view renderers (flip mask: horizontal plus 2 for vertical)
// and, as EncodeMetaData, by the transform filter before encoding.
struct RenderMetaData {
  uint8_t horizontal_flip = 0;
  uint8_t vertical_flip = 0;
  int32_t rotation = 0;
  int32_t reserved_0 = 0;
  int32_t reserved_1 = 0;
};
using EncodeMetaData = RenderMetaData;

// Read by the YUV-to-RGB filter.
struct PreprocessMetaData {
  uint8_t horizontal_flip = 0;
  uint8_t vertical_flip = 0;
  int32_t rotation = 0;
  int32_t reserved = 0;
};

struct PixelFrameMetaData {
  mav_base::Optional<RenderMetaData> render;
  mav_base::Optional<EncodeMetaData> encode;
  mav_base::Optional<PreprocessMetaData> preprocess;
  mav_base::Optional<ProducerChainTimestamp> producer_chain_timestamp;
  mav_base::Optional<ConsumerChainTimestamp> consumer_chain_timestamp;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_PIXEL_FRAME_META_DATA_H_
