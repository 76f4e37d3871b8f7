// ZyCVideoTextureFrame: a picture as a texture: a GL texture name, the GL
// frame buffer it belongs to (kept weakly: the frame never keeps it alive,
// and frameBuffer reads empty once it is gone, while the name and size
// stay), or a Metal texture with its context.
//
// No lock: used by one stage at a time.
#ifndef VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_TEXTURE_FRAME_H_
#define VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_TEXTURE_FRAME_H_

#include <stdint.h>

#include <memory>

#include "shims/metal/mtl_texture.h"
#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

namespace mavel {

class ZyCMetalContext;

class ZyCVideoTextureFrame {
 public:
  // initWithTexture:width:height:
  ZyCVideoTextureFrame(uint32_t texture, uint64_t width, uint64_t height);
  // initWithFrameBuffer: the frame buffer's texture and its size, each
  // dimension truncated.
  explicit ZyCVideoTextureFrame(
      const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer);
  // initWithMetalTexture:context: the texture's size.
  ZyCVideoTextureFrame(std::shared_ptr<zy_shim::MTLTexture> metalTexture,
                       std::shared_ptr<ZyCMetalContext> metalContext);
  ~ZyCVideoTextureFrame();

  uint32_t texture() const { return texture_; }
  void setTexture(uint32_t texture) { texture_ = texture; }
  std::shared_ptr<ZyCGlFrameBuffer> frameBuffer() const {
    return frameBuffer_.lock();
  }
  // Spelled as the platform class spells it.
  const std::shared_ptr<zy_shim::MTLTexture>& metalTextue() const {
    return metalTextue_;
  }
  const std::shared_ptr<ZyCMetalContext>& metalContext() const {
    return metalContext_;
  }
  uint64_t width() const { return width_; }
  uint64_t height() const { return height_; }

 private:
  uint32_t texture_ = 0;
  std::weak_ptr<ZyCGlFrameBuffer> frameBuffer_;
  std::shared_ptr<zy_shim::MTLTexture> metalTextue_;
  std::shared_ptr<ZyCMetalContext> metalContext_;
  uint64_t width_ = 0;
  uint64_t height_ = 0;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_FRAME_ZYC_VIDEO_TEXTURE_FRAME_H_
