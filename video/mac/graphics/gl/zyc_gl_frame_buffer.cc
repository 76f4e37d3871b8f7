#include "video/mac/graphics/gl/zyc_gl_frame_buffer.h"

#include <stdlib.h>

#include <utility>

#include "shims/foundation/ns_log.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/graphics/gl/zyc_gl_context.h"

namespace mavel {

using namespace zy_shim;
using zy_shim::glFramebufferTexture2D;

ZyCGlFrameBuffer::ZyCGlFrameBuffer(std::shared_ptr<ZyIGlContext> glContext)
    : glContext_(std::move(glContext)) {
  glGenFramebuffers(1, &framebuffer_);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
}

ZyCGlFrameBuffer::~ZyCGlFrameBuffer() {
  // Deleting needs the GL context, which is not used in the background;
  // the buffer and the read-back block go with the GL objects.
  if (!glContext_ || !ZyCVideoUtils::isAppActive())
    return;
  glDeleteFramebuffers(1, &framebuffer_);
  if (renderPixelBuffer_)
    CVPixelBufferRelease(renderPixelBuffer_);
  if (renderTexture_) {
    CVOpenGLESTextureRelease(renderTexture_);
    texture_ = 0;
  } else if (texture_ && glIsTexture(texture_)) {
    glDeleteTextures(1, &texture_);
  }
  free(outputBytes_);
}

void ZyCGlFrameBuffer::setRenderPixelBuffer(CVPixelBufferRef pixelBuffer) {
  if (pixelBuffer)
    CVPixelBufferRetain(pixelBuffer);
  if (renderPixelBuffer_)
    CVPixelBufferRelease(renderPixelBuffer_);
  renderPixelBuffer_ = pixelBuffer;
}

void ZyCGlFrameBuffer::setRenderTexture(CVOpenGLESTextureRef renderTexture) {
  if (renderTexture_)
    CVOpenGLESTextureRelease(renderTexture_);
  renderTexture_ = renderTexture;
}

void ZyCGlFrameBuffer::setSize(CGSize size) {
  if (mode_ != 0 || (size.width == size_.width && size.height == size_.height))
    return;
  size_ = {size.width, size.height};
  createRenderTarget();
}

void ZyCGlFrameBuffer::createRenderTarget() {
  const GLsizei width = static_cast<GLsizei>(size_.width);
  const GLsizei height = static_cast<GLsizei>(size_.height);
  if (enableShareTexToPixelBuffer_) {
    setRenderPixelBuffer(nullptr);
    CVPixelBufferAttributes attributes;
    attributes.io_surface = true;
    CVPixelBufferRef buffer = nullptr;
    const CVReturn error =
        CVPixelBufferCreate(nullptr, static_cast<size_t>(size_.width),
                            static_cast<size_t>(size_.height),
                            kCVPixelFormatType_32BGRA, &attributes, &buffer);
    if (error != kCVReturnSuccess) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          4, "CVPixelBufferCreate failed, size: (%f, %f), error: %d",
          size_.width, size_.height, error);
      return;
    }
    renderPixelBuffer_ = buffer;
    bindPixelBuffer(buffer);
    return;
  }
  if (!glIsTexture(texture_)) {
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  }
  glBindTexture(GL_TEXTURE_2D, texture_);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_BGRA,
               GL_UNSIGNED_BYTE, nullptr);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         texture_, 0);
}

void ZyCGlFrameBuffer::activateWithClear(bool clear) {
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, static_cast<GLsizei>(size_.width),
             static_cast<GLsizei>(size_.height));
  if (clear) {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
  }
}

void ZyCGlFrameBuffer::setMode(uint64_t mode) {
  if (mode == mode_)
    return;
  mode_ = mode;
  if (mode == 1) {
    size_ = {};
    setRenderPixelBuffer(nullptr);
    if (texture_ && glIsTexture(texture_)) {
      // A texture of the own pixel buffer goes with its cache object.
      if (renderTexture_)
        setRenderTexture(nullptr);
      else
        glDeleteTextures(1, &texture_);
      texture_ = 0;
    }
  } else if (mode == 2) {
    size_ = {};
  }
}

void ZyCGlFrameBuffer::bindPixelBufferAsRenderTarget(
    CVPixelBufferRef pixelBuffer) {
  size_ = {static_cast<double>(CVPixelBufferGetWidth(pixelBuffer)),
           static_cast<double>(CVPixelBufferGetHeight(pixelBuffer))};
  bindPixelBuffer(pixelBuffer);
}

void ZyCGlFrameBuffer::bindPixelBuffer(CVPixelBufferRef pixelBuffer) {
  setRenderTexture(nullptr);
  CVOpenGLESTextureRef texture = nullptr;
  const CVReturn error = CVOpenGLESTextureCacheCreateTextureFromImage(
      nullptr, glContext_->textureCache(), pixelBuffer, nullptr, GL_TEXTURE_2D,
      GL_RGBA, static_cast<GLsizei>(CVPixelBufferGetWidth(pixelBuffer)),
      static_cast<GLsizei>(CVPixelBufferGetHeight(pixelBuffer)), GL_BGRA,
      GL_UNSIGNED_BYTE, 0, &texture);
  if (error != kCVReturnSuccess || !texture) {
    NSLog("CVOpenGLESTextureCacheCreateTextureFromImage failed %d", error);
    return;
  }
  renderTexture_ = texture;
  glBindTexture(CVOpenGLESTextureGetTarget(texture),
                CVOpenGLESTextureGetName(texture));
  texture_ = CVOpenGLESTextureGetName(texture);
  // Sampled later by the next stage: without these filters the texture
  // would want mipmaps and sample as black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         texture_, 0);
}

void ZyCGlFrameBuffer::bindTexture(uint32_t texture,
                                   uint64_t width,
                                   uint64_t height) {
  if (mode_ != 2)
    return;
  size_ = {static_cast<double>(width), static_cast<double>(height)};
  texture_ = texture;
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         texture_, 0);
}

uint8_t* ZyCGlFrameBuffer::byteBuffer() {
  const GLsizei width = static_cast<GLsizei>(size_.width);
  const GLsizei height = static_cast<GLsizei>(size_.height);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
  glViewport(0, 0, width, height);
  const GLsizei p = (16 - width % 16) % 16;
  if (!(size_ == outputSize_)) {
    outputSize_ = size_;
    free(outputBytes_);
    outputBytes_ = static_cast<uint8_t*>(
        malloc(static_cast<size_t>(width + p) * height * 4));
  }
  if (outputBytes_) {
    glReadPixels(0, 0, width + p, height, GL_BGRA, GL_UNSIGNED_BYTE,
                 outputBytes_);
  }
  return outputBytes_;
}

uint64_t ZyCGlFrameBuffer::padding() const {
  const uint64_t width = static_cast<uint64_t>(size_.width);
  return (16 - width % 16) % 16;
}

}  // namespace mavel
