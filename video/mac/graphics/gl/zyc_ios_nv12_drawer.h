// ZyCiOSNV12Drawer: draws a two-plane NV12 buffer ('420v' or '420f'): the
// luma plane as a luminance texture and the interleaved chroma plane as a
// luminance-alpha one (red Cb, alpha Cr), both through the texture cache.
//
// On the GL context's queue with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_IOS_NV12_DRAWER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_IOS_NV12_DRAWER_H_

#include "video/mac/graphics/gl/zyc_base_yuv_drawer.h"

namespace mavel {

class ZyCiOSNV12Drawer : public ZyCBaseYUVDrawer {
 public:
  ZyCiOSNV12Drawer(std::shared_ptr<ZyIGlContext> context,
                   std::shared_ptr<ZyCVideoFrameCoords> coords);
  ~ZyCiOSNV12Drawer() override;

  int64_t getType() const override { return ZyEGLDrawerTypeNV12; }
  bool drawPixelBuffer(CVPixelBufferRef pixelBuffer) override;
  // Not supported: NO.
  bool drawTexture(GLuint texture, double width, double height) override;
  void draw() override;

 private:
  zy_shim::CVOpenGLESTextureRef yTextureRef_ = nullptr;
  zy_shim::CVOpenGLESTextureRef uvTextureRef_ = nullptr;
  GLuint yUniform_ = 0;
  GLuint uvUniform_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_IOS_NV12_DRAWER_H_
