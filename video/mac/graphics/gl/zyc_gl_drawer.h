// ZyCGLDrawer: the base of the drawers that put one pixel buffer (or one
// BGRA texture) onto the bound frame buffer as a textured quad, placed by
// the frame coordinates it is given. Type numbers: 0 none (this class), 1
// BGRA, 2 NV12, 3 I420. Drawers keep their last textures, so draw repeats
// the last image.
//
// Made, used and destroyed on the GL context's queue with the context
// current; the caller binds and activates the target first.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_GL_DRAWER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_GL_DRAWER_H_

#include <stdint.h>

#include <memory>
#include <vector>

#include "shims/corevideo/cv_opengles_texture_cache.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/opengles/gles.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"
#include "video/mac/graphics/gl/zyc_gl_program.h"
#include "video/mac/graphics/gl/zyc_video_frame_coords.h"

namespace mavel {

enum ZyEGLDrawerType : int64_t {
  ZyEGLDrawerTypeNone = 0,
  ZyEGLDrawerTypeBGRA = 1,
  ZyEGLDrawerTypeNV12 = 2,
  ZyEGLDrawerTypeI420 = 3,
};

class ZyCGLDrawer {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  // A drawer of that type; null for other types.
  static std::unique_ptr<ZyCGLDrawer> createDrawerWithType(
      int64_t type,
      std::shared_ptr<ZyIGlContext> context,
      std::shared_ptr<ZyCVideoFrameCoords> coords);

  ZyCGLDrawer(std::shared_ptr<ZyIGlContext> context,
              std::shared_ptr<ZyCVideoFrameCoords> coords);
  ZyCGLDrawer(const ZyCGLDrawer&) = delete;
  ZyCGLDrawer& operator=(const ZyCGLDrawer&) = delete;
  virtual ~ZyCGLDrawer();

  virtual int64_t getType() const { return ZyEGLDrawerTypeNone; }
  ZyCSize getTextureSize() const {
    return {static_cast<double>(textureWidth_),
            static_cast<double>(textureHeight_)};
  }
  virtual bool drawPixelBuffer(CVPixelBufferRef pixelBuffer) { return false; }
  virtual bool drawTexture(GLuint texture, double width, double height) {
    return false;
  }
  virtual void draw() {}

  const std::shared_ptr<ZyCGlProgram>& program() const { return program_; }
  const std::shared_ptr<ZyCVideoFrameCoords>& coords() const { return coords_; }

 protected:
  // A new texture name, linear and clamped on both axes.
  GLuint createTexture(GLenum target);
  // Input size from the last image, then the quad as a triangle strip.
  void setupCoordsAndDraw();
  // Through the texture cache into `slot` (its old texture released);
  // false (and an empty slot) when the cache gives none.
  bool textureCacheUploadTexture(zy_shim::CVOpenGLESTextureRef* slot,
                                 CVPixelBufferRef pixelBuffer,
                                 int64_t planeIndex,
                                 GLenum pixelFormat);
  // By copying the plane (the caller holds the buffer's lock).
  void texImageUploadTexture(GLuint texture,
                             GLenum textureTarget,
                             CVPixelBufferRef pixelBuffer,
                             int64_t planeIndex,
                             GLenum pixelFormat);

  std::vector<uint8_t> planeBuffer_;
  uint32_t positionAttr_ = ZyCGlProgram::kNoLocation;
  uint32_t textureCordAttr_ = ZyCGlProgram::kNoLocation;
  std::shared_ptr<ZyIGlContext> context_;
  std::shared_ptr<ZyCVideoFrameCoords> coords_;
  std::shared_ptr<ZyCGlProgram> program_;
  int64_t textureWidth_ = 0;
  int64_t textureHeight_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_GL_DRAWER_H_
