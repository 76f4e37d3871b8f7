// ZyCFramebufferDrawer: draws any pixel buffer with the drawer of its
// format class (BGRA, NV12, I420), making a new drawer only when the class
// changes; the two ranges of a class share one drawer.
//
// On the GL context's queue with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_FRAMEBUFFER_DRAWER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_FRAMEBUFFER_DRAWER_H_

#include <memory>

#include "video/mac/graphics/gl/zyc_gl_drawer.h"

namespace mavel {

class ZyCFramebufferDrawer {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  ZyCFramebufferDrawer(std::shared_ptr<ZyIGlContext> context,
                       std::shared_ptr<ZyCVideoFrameCoords> coords,
                       int pixelFormat);

  // The drawer type of a ZyEVideoFormat code (0 for none).
  static int64_t getDrawerTypeWithFormat(int format);
  void updateDrawerWithFormatIfNeed(int format);
  ZyCSize imageSize() const;
  bool drawPixelBuffer(CVPixelBufferRef pixelBuffer);
  bool drawTexture(GLuint texture, double width, double height);
  void redrawCurrentFrame();

  ZyCGLDrawer* drawer() const { return drawer_.get(); }
  const std::shared_ptr<ZyCVideoFrameCoords>& coords() const { return coords_; }

 private:
  std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCVideoFrameCoords> coords_;
  std::unique_ptr<ZyCGLDrawer> drawer_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_FRAMEBUFFER_DRAWER_H_
