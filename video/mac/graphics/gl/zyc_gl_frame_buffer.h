// ZyCGlFrameBuffer: a GL frame buffer and its colour target, which is one
// of: its own BGRA pixel buffer shared with a texture (mode 0, the
// default), its own plain texture (mode 0 with sharing off), a caller's
// pixel buffer (mode 1) or a caller's texture (mode 2). Its pixels can be
// read back as BGRA rows padded to a multiple of 16 pixels. Frames refer
// to it weakly, through its texture name and size.
//
// Shared by its owner; made, used and dropped on its GL context's queue
// with the context current.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_GL_FRAME_BUFFER_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_GL_FRAME_BUFFER_H_

#include <stdint.h>

#include <memory>

#include "shims/corevideo/cv_opengles_texture_cache.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/opengles/gles.h"
#include "shims/uikit/cg_geometry.h"
#include "shims/uikit/ui_image.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

class ZyIGlContext;

class ZyCGlFrameBuffer {
 public:
  using CVPixelBufferRef = zy_shim::CVPixelBufferRef;

  // initWithContext: generates and binds the frame buffer.
  explicit ZyCGlFrameBuffer(std::shared_ptr<ZyIGlContext> glContext);
  ZyCGlFrameBuffer(const ZyCGlFrameBuffer&) = delete;
  ZyCGlFrameBuffer& operator=(const ZyCGlFrameBuffer&) = delete;
  virtual ~ZyCGlFrameBuffer();

  // Mode 0 only: a new own target when the size changes.
  void setSize(zy_shim::CGSize size);
  void activate() { activateWithClear(true); }
  void activateWithClear(bool clear);
  void setMode(uint64_t mode);
  void bindPixelBufferAsRenderTarget(CVPixelBufferRef pixelBuffer);
  // A BGRA buffer as the colour attachment; `size` stays.
  void bindPixelBuffer(CVPixelBufferRef pixelBuffer);
  // Mode 2 only.
  void bindTexture(uint32_t texture, uint64_t width, uint64_t height);
  // BGRA rows of (width + padding) pixels, bottom row of GL first.
  uint8_t* byteBuffer();
  uint64_t padding() const;
  std::shared_ptr<zy_shim::UIImage> dumpImage() { return nullptr; }

  // The colour texture's name and the target's size, as frames see them.
  virtual uint32_t texture() const { return texture_; }
  virtual ZyCSize size() const { return size_; }

  void setTexture(uint32_t texture) { texture_ = texture; }
  const std::shared_ptr<ZyIGlContext>& glContext() const { return glContext_; }
  GLuint framebuffer() const { return framebuffer_; }
  CVPixelBufferRef renderPixelBuffer() const { return renderPixelBuffer_; }
  // Retains the new buffer and releases the old one.
  void setRenderPixelBuffer(CVPixelBufferRef pixelBuffer);
  bool enableShareTexToPixelBuffer() const {
    return enableShareTexToPixelBuffer_;
  }
  void setEnableShareTexToPixelBuffer(bool v) {
    enableShareTexToPixelBuffer_ = v;
  }
  uint64_t mode() const { return mode_; }
  zy_shim::CVOpenGLESTextureRef renderTexture() const { return renderTexture_; }
  // Takes the given reference and releases the old one.
  void setRenderTexture(zy_shim::CVOpenGLESTextureRef renderTexture);
  uint8_t* outputBytes() const { return outputBytes_; }
  ZyCSize outputSize() const { return outputSize_; }
  void setOutputSize(ZyCSize size) { outputSize_ = size; }

 protected:
  // A frame buffer without GL objects, for stand-ins that only carry a
  // texture name and size.
  ZyCGlFrameBuffer() = default;

 private:
  void createRenderTarget();

  bool enableShareTexToPixelBuffer_ = true;
  GLuint framebuffer_ = 0;
  uint32_t texture_ = 0;
  std::shared_ptr<ZyIGlContext> glContext_;
  CVPixelBufferRef renderPixelBuffer_ = nullptr;
  uint64_t mode_ = 0;
  zy_shim::CVOpenGLESTextureRef renderTexture_ = nullptr;
  uint8_t* outputBytes_ = nullptr;
  ZyCSize size_;
  ZyCSize outputSize_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_GL_FRAME_BUFFER_H_
