// ZyCI420Drawer: draws a three-plane I420 buffer ('y420' or 'f420'); the
// planes are copied into three textures of its own.
//
// On the GL context's queue with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_I420_DRAWER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_I420_DRAWER_H_

#include "video/mac/graphics/gl/zyc_base_yuv_drawer.h"

namespace mavel {

class ZyCI420Drawer : public ZyCBaseYUVDrawer {
 public:
  ZyCI420Drawer(std::shared_ptr<ZyIGlContext> context,
                std::shared_ptr<ZyCVideoFrameCoords> coords);
  ~ZyCI420Drawer() override;

  int64_t getType() const override { return ZyEGLDrawerTypeI420; }
  bool drawPixelBuffer(CVPixelBufferRef pixelBuffer) override;
  // Not supported: NO.
  bool drawTexture(GLuint texture, double width, double height) override;
  void draw() override;

 private:
  GLuint yTexture_ = 0;
  GLuint uTexture_ = 0;
  GLuint vTexture_ = 0;
  GLuint yUniform_ = 0;
  GLuint uUniform_ = 0;
  GLuint vUniform_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_I420_DRAWER_H_
