/*
 * Fills a texture frame from a bare GL name, a GL frame buffer or a Metal texture. The name and
 * size are read once, at construction, and later changes to the source do not update them. Members
 * that a constructor does not set keep their zero or empty defaults.
 */
#include "video/mac/Utils/Frame/zyc_video_texture_frame.h"

#include <utility>

namespace mavel {

ZyCVideoTextureFrame::ZyCVideoTextureFrame(uint32_t texture,
                                           uint64_t width,
                                           uint64_t height)
    : texture_(texture), width_(width), height_(height) {}

ZyCVideoTextureFrame::ZyCVideoTextureFrame(
    const std::shared_ptr<ZyCGlFrameBuffer>& frameBuffer)
    : frameBuffer_(frameBuffer) {
  if (!frameBuffer)
    return;
  texture_ = frameBuffer->texture();
  const ZyCSize size = frameBuffer->size();
  // A fraction is cut off, so 639.9 becomes 639. The test keeps negative values away from the
  // unsigned cast, where the result would be undefined.
  width_ = size.width > 0 ? static_cast<uint64_t>(size.width) : 0;
  height_ = size.height > 0 ? static_cast<uint64_t>(size.height) : 0;
}

ZyCVideoTextureFrame::ZyCVideoTextureFrame(
    std::shared_ptr<zy_shim::MTLTexture> metalTexture,
    std::shared_ptr<ZyCMetalContext> metalContext)
    : metalTextue_(std::move(metalTexture)),
      metalContext_(std::move(metalContext)) {
  // Tests the member because the parameter has already been moved from. Without a texture the size
  // stays 0 by 0.
  if (metalTextue_) {
    width_ = metalTextue_->width();
    height_ = metalTextue_->height();
  }
}

ZyCVideoTextureFrame::~ZyCVideoTextureFrame() = default;

}  // namespace mavel
