#include "video/mac/graphics/gl/zyc_gl_drawer.h"

#include <string.h>

#include <utility>

#include "video/mac/graphics/gl/zyc_bgra_drawer.h"
#include "video/mac/graphics/gl/zyc_i420_drawer.h"
#include "video/mac/graphics/gl/zyc_ios_nv12_drawer.h"

namespace mavel {

using namespace zy_shim;

// static
std::unique_ptr<ZyCGLDrawer> ZyCGLDrawer::createDrawerWithType(
    int64_t type,
    std::shared_ptr<ZyIGlContext> context,
    std::shared_ptr<ZyCVideoFrameCoords> coords) {
  switch (type) {
    case ZyEGLDrawerTypeI420:
      return std::make_unique<ZyCI420Drawer>(std::move(context),
                                             std::move(coords));
    case ZyEGLDrawerTypeNV12:
      return std::make_unique<ZyCiOSNV12Drawer>(std::move(context),
                                                std::move(coords));
    case ZyEGLDrawerTypeBGRA:
      return std::make_unique<ZyCBGRADrawer>(std::move(context),
                                             std::move(coords));
    default:
      return nullptr;
  }
}

ZyCGLDrawer::ZyCGLDrawer(std::shared_ptr<ZyIGlContext> context,
                         std::shared_ptr<ZyCVideoFrameCoords> coords)
    : context_(std::move(context)), coords_(std::move(coords)) {}

ZyCGLDrawer::~ZyCGLDrawer() = default;

GLuint ZyCGLDrawer::createTexture(GLenum target) {
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(target, texture);
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return texture;
}

void ZyCGLDrawer::setupCoordsAndDraw() {
  coords_->setInputSize({static_cast<double>(textureWidth_),
                         static_cast<double>(textureHeight_)});
  if (positionAttr_ == ZyCGlProgram::kNoLocation ||
      textureCordAttr_ == ZyCGlProgram::kNoLocation) {
    return;
  }
  glEnableVertexAttribArray(positionAttr_);
  glEnableVertexAttribArray(textureCordAttr_);
  glVertexAttribPointer(positionAttr_, 2, GL_FLOAT, GL_FALSE, 0,
                        coords_->vertices());
  glVertexAttribPointer(textureCordAttr_, 2, GL_FLOAT, GL_FALSE, 0,
                        coords_->textureCoords());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

bool ZyCGLDrawer::textureCacheUploadTexture(CVOpenGLESTextureRef* slot,
                                            CVPixelBufferRef pixelBuffer,
                                            int64_t planeIndex,
                                            GLenum pixelFormat) {
  if (*slot) {
    CVOpenGLESTextureRelease(*slot);
    *slot = nullptr;
  }
  const size_t plane = static_cast<size_t>(planeIndex);
  const CVReturn error = CVOpenGLESTextureCacheCreateTextureFromImage(
      nullptr, context_->textureCache(), pixelBuffer, nullptr, GL_TEXTURE_2D,
      pixelFormat == GL_BGRA ? GL_RGBA : static_cast<GLint>(pixelFormat),
      static_cast<GLsizei>(CVPixelBufferGetWidthOfPlane(pixelBuffer, plane)),
      static_cast<GLsizei>(CVPixelBufferGetHeightOfPlane(pixelBuffer, plane)),
      pixelFormat, GL_UNSIGNED_BYTE, plane, slot);
  if (error != kCVReturnSuccess || !*slot) {
    CVOpenGLESTextureRelease(*slot);
    *slot = nullptr;
    return false;
  }
  glBindTexture(CVOpenGLESTextureGetTarget(*slot),
                CVOpenGLESTextureGetName(*slot));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return true;
}

void ZyCGLDrawer::texImageUploadTexture(GLuint texture,
                                        GLenum textureTarget,
                                        CVPixelBufferRef pixelBuffer,
                                        int64_t planeIndex,
                                        GLenum pixelFormat) {
  const size_t plane = static_cast<size_t>(planeIndex);
  const GLsizei width =
      static_cast<GLsizei>(CVPixelBufferGetWidthOfPlane(pixelBuffer, plane));
  const GLsizei height =
      static_cast<GLsizei>(CVPixelBufferGetHeightOfPlane(pixelBuffer, plane));
  const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(pixelBuffer, plane);
  const auto* base = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(pixelBuffer, plane));
  glBindTexture(textureTarget, texture);
  const GLint internal = pixelFormat == GL_BGRA
                             ? static_cast<GLint>(GL_RGBA8)
                             : static_cast<GLint>(pixelFormat);
  size_t bytes_per_pixel = 1;
  if (pixelFormat == GL_RG || pixelFormat == GL_LUMINANCE_ALPHA)
    bytes_per_pixel = 2;
  else if (pixelFormat == GL_BGRA)
    bytes_per_pixel = 4;
  const size_t source_pixels = stride / bytes_per_pixel;
  if (source_pixels == static_cast<size_t>(width)) {
    glTexImage2D(textureTarget, 0, internal, width, height, 0, pixelFormat,
                 GL_UNSIGNED_BYTE, base);
  } else if (context_->supportsSetUnpackRowLength()) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(source_pixels));
    glTexImage2D(textureTarget, 0, internal, width, height, 0, pixelFormat,
                 GL_UNSIGNED_BYTE, base);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    const size_t row = static_cast<size_t>(width) * bytes_per_pixel;
    if (planeBuffer_.size() < row * height)
      planeBuffer_.resize(row * height);
    for (GLsizei y = 0; y < height; ++y)
      memcpy(&planeBuffer_[y * row], base + y * stride, row);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(textureTarget, 0, internal, width, height, 0, pixelFormat,
                 GL_UNSIGNED_BYTE, planeBuffer_.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
}

}  // namespace mavel
