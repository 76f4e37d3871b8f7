#include "video/mac/graphics/gl/zyc_framebuffer_drawer.h"

#include <utility>

#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"

namespace mavel {

ZyCFramebufferDrawer::ZyCFramebufferDrawer(
    std::shared_ptr<ZyIGlContext> context,
    std::shared_ptr<ZyCVideoFrameCoords> coords,
    int pixelFormat)
    : context_(std::move(context)), coords_(std::move(coords)) {
  updateDrawerWithFormatIfNeed(pixelFormat);
}

// static
int64_t ZyCFramebufferDrawer::getDrawerTypeWithFormat(int format) {
  switch (format) {
    case ZyEVideoFormatNV12FullRange:
    case ZyEVideoFormatNV12VideoRange:
      return ZyEGLDrawerTypeNV12;
    case ZyEVideoFormatI420FullRange:
    case ZyEVideoFormatI420VideoRange:
      return ZyEGLDrawerTypeI420;
    case ZyEVideoFormatBGRA:
      return ZyEGLDrawerTypeBGRA;
    default:
      return ZyEGLDrawerTypeNone;
  }
}

void ZyCFramebufferDrawer::updateDrawerWithFormatIfNeed(int format) {
  const int64_t type = getDrawerTypeWithFormat(format);
  const int64_t current = drawer_ ? drawer_->getType() : ZyEGLDrawerTypeNone;
  if (type == current)
    return;
  drawer_ = ZyCGLDrawer::createDrawerWithType(type, context_, coords_);
}

ZyCSize ZyCFramebufferDrawer::imageSize() const {
  return drawer_ ? drawer_->getTextureSize() : ZyCSize{};
}

bool ZyCFramebufferDrawer::drawPixelBuffer(CVPixelBufferRef pixelBuffer) {
  updateDrawerWithFormatIfNeed(ZyCVideoUtils::formatOfPixelBuffer(pixelBuffer));
  return drawer_ ? drawer_->drawPixelBuffer(pixelBuffer) : false;
}

bool ZyCFramebufferDrawer::drawTexture(GLuint texture,
                                       double width,
                                       double height) {
  updateDrawerWithFormatIfNeed(ZyEVideoFormatBGRA);
  return drawer_ ? drawer_->drawTexture(texture, width, height) : false;
}

void ZyCFramebufferDrawer::redrawCurrentFrame() {
  if (drawer_)
    drawer_->draw();
}

}  // namespace mavel
