// ZyCGlFrameBuffer: a GL frame buffer with its colour texture, as far as
// the frame objects see it (the texture name and the size in pixels). The
// GL context's classes build it; frames refer to it weakly.
//
// Used on its GL context's queue.
#ifndef VIDEO_MAC_GRAPHICS_ZYC_GL_FRAME_BUFFER_H_
#define VIDEO_MAC_GRAPHICS_ZYC_GL_FRAME_BUFFER_H_

#include <stdint.h>

#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

class ZyCGlFrameBuffer {
 public:
  virtual ~ZyCGlFrameBuffer() = default;
  // The GL name of the colour texture.
  virtual uint32_t texture() const = 0;
  virtual ZyCSize size() const = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_ZYC_GL_FRAME_BUFFER_H_
