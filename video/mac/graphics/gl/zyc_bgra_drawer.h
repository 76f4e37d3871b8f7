// ZyCBGRADrawer: draws a BGRA pixel buffer (through the texture cache) or
// a BGRA texture. A buffer whose "ZyColorChannel" attachment is "RGBA"
// holds RGBA bytes and is drawn with red and blue exchanged.
//
// On the GL context's queue with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_BGRA_DRAWER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_BGRA_DRAWER_H_

#include "video/mac/graphics/gl/zyc_gl_drawer.h"

namespace mavel {

// The attachment that marks a BGRA-format buffer holding RGBA bytes.
inline constexpr char kZyColorChannelKey[] = "ZyColorChannel";
inline constexpr char kZyColorRGBAValue[] = "RGBA";

class ZyCBGRADrawer : public ZyCGLDrawer {
 public:
  ZyCBGRADrawer(std::shared_ptr<ZyIGlContext> context,
                std::shared_ptr<ZyCVideoFrameCoords> coords);
  ~ZyCBGRADrawer() override;

  int64_t getType() const override { return ZyEGLDrawerTypeBGRA; }
  bool drawPixelBuffer(CVPixelBufferRef pixelBuffer) override;
  bool drawTexture(GLuint texture, double width, double height) override;
  void draw() override;

  bool swapColorChannels() const { return swapColorChannels_; }

 private:
  void setupProgramIfNeed(GLenum textureTarget, bool swapColorChannels);

  zy_shim::CVOpenGLESTextureRef textureRef_ = nullptr;
  bool swapColorChannels_ = false;
  GLuint rgbaTextureUniform_ = 0;
  GLenum textureTarget_ = 0;
  GLuint rgbaTexture_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_BGRA_DRAWER_H_
