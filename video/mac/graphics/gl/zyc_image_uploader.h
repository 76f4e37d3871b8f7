// ZyCImageUploader: puts a still image into a GL frame buffer (its own
// target is sized to the image's pixels).
//
// On the GL context's queue with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_IMAGE_UPLOADER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_IMAGE_UPLOADER_H_

#include <memory>

#include "shims/uikit/ui_image.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {

class ZyCImageUploader {
 public:
  // NO for an image of no pixels (nothing is uploaded) or no image.
  static bool uploadImage(const std::shared_ptr<zy_shim::UIImage>& image,
                          ZyCGlFrameBuffer* toFrameBuffer);
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_IMAGE_UPLOADER_H_
