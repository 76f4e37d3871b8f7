// ZyCVideoDataFrame: a picture as one byte block, the format's planes one
// after the other without padding. Immutable once made; any thread.
#ifndef VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_DATA_FRAME_H_
#define VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_DATA_FRAME_H_

#include <stdint.h>

#include <utility>

#include "video/common/image_frame.h"

namespace mavel {

class ZyCVideoDataFrame {
 public:
  // initWithData:width:height:format: (`format` a ZyEVideoFormat code).
  ZyCVideoDataFrame(video::NSDataRef data,
                    uint64_t width,
                    uint64_t height,
                    uint64_t format)
      : data_(std::move(data)),
        width_(width),
        height_(height),
        format_(format) {}

  const video::NSDataRef& data() const { return data_; }
  uint64_t width() const { return width_; }
  uint64_t height() const { return height_; }
  uint64_t format() const { return format_; }

 private:
  const video::NSDataRef data_;
  const uint64_t width_;
  const uint64_t height_;
  const uint64_t format_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_DATA_FRAME_H_
