#include "shims/opengles/eagl_layer.h"

#include <GLES3/gl3.h>

#include <utility>

#include "shims/opengles/eagl_context.h"

namespace zy_shim {

CGRect CAEAGLLayer::bounds() const {
  std::lock_guard<std::mutex> hold(lock_);
  return bounds_;
}

void CAEAGLLayer::setBounds(CGRect bounds) {
  std::lock_guard<std::mutex> hold(lock_);
  bounds_ = bounds;
}

CGFloat CAEAGLLayer::contentsScale() const {
  std::lock_guard<std::mutex> hold(lock_);
  return scale_;
}

void CAEAGLLayer::setContentsScale(CGFloat scale) {
  std::lock_guard<std::mutex> hold(lock_);
  scale_ = scale;
}

bool CAEAGLLayer::CopyPresentedImage(std::vector<uint8_t>* rgba,
                                     size_t* width,
                                     size_t* height) const {
  std::lock_guard<std::mutex> hold(lock_);
  if (presented_.empty())
    return false;
  // Top row first for the reader.
  const size_t row = width_ * 4;
  rgba->resize(presented_.size());
  for (size_t y = 0; y < height_; ++y) {
    std::copy(presented_.begin() + (height_ - 1 - y) * row,
              presented_.begin() + (height_ - y) * row,
              rgba->begin() + y * row);
  }
  *width = width_;
  *height = height_;
  return true;
}

void CAEAGLLayer::SetPresentObserver(PresentObserver observer) {
  std::shared_ptr<const PresentObserver> held;
  if (observer)
    held = std::make_shared<const PresentObserver>(std::move(observer));
  std::lock_guard<std::mutex> hold(lock_);
  observer_.swap(held);
}

void CAEAGLLayer::SwapPresentedImage(std::vector<uint8_t>* rgba,
                                     size_t width,
                                     size_t height) {
  std::shared_ptr<const PresentObserver> observer;
  {
    std::lock_guard<std::mutex> hold(lock_);
    observer = observer_;
  }
  if (observer && rgba->size() >= width * height * 4)
    (*observer)(rgba->data(), width, height);
  std::lock_guard<std::mutex> hold(lock_);
  presented_.swap(*rgba);
  width_ = width;
  height_ = height;
}

bool EAGLContext::renderbufferStorage(
    unsigned target,
    const std::shared_ptr<CAEAGLLayer>& drawable) {
  if (currentContext().get() != this || !drawable)
    return false;
  GLint name = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &name);
  const CGRect bounds = drawable->bounds();
  const CGFloat scale = drawable->contentsScale();
  const GLsizei w = static_cast<GLsizei>(bounds.size.width * scale);
  const GLsizei h = static_cast<GLsizei>(bounds.size.height * scale);
  if (name == 0 || w <= 0 || h <= 0)
    return false;
  glRenderbufferStorage(target, GL_RGBA8, w, h);
  std::lock_guard<std::mutex> hold(drawables_lock_);
  drawables_[static_cast<unsigned>(name)] = drawable;
  return true;
}

bool EAGLContext::presentRenderbuffer(unsigned target) {
  if (currentContext().get() != this)
    return false;
  GLint name = 0;
  glGetIntegerv(GL_RENDERBUFFER_BINDING, &name);
  std::shared_ptr<CAEAGLLayer> layer;
  {
    std::lock_guard<std::mutex> hold(drawables_lock_);
    auto it = drawables_.find(static_cast<unsigned>(name));
    if (it != drawables_.end())
      layer = it->second.lock();
  }
  if (!layer)
    return false;
  GLint w = 0;
  GLint h = 0;
  glGetRenderbufferParameteriv(target, GL_RENDERBUFFER_WIDTH, &w);
  glGetRenderbufferParameteriv(target, GL_RENDERBUFFER_HEIGHT, &h);
  if (w <= 0 || h <= 0)
    return false;
  // Read from the bound frame buffer when the buffer is its colour target
  // (the usual present); otherwise through a frame buffer of its own, so
  // the caller's bindings stay.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLint attachedType = GL_NONE;
  GLint attached = 0;
  if (previous) {
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE,
                                          &attachedType);
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                          GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME,
                                          &attached);
  }
  GLuint fb = 0;
  if (attachedType != GL_RENDERBUFFER || attached != name) {
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                              GL_RENDERBUFFER, static_cast<GLuint>(name));
  }
  std::vector<uint8_t> pixels;
  {
    // The memory of the image before the last one comes back for reuse.
    std::lock_guard<std::mutex> hold(drawables_lock_);
    pixels.swap(spare_pixels_);
  }
  pixels.resize(static_cast<size_t>(w) * 4 * static_cast<size_t>(h));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  if (fb) {
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &fb);
  }
  layer->SwapPresentedImage(&pixels, static_cast<size_t>(w),
                            static_cast<size_t>(h));
  std::lock_guard<std::mutex> hold(drawables_lock_);
  spare_pixels_.swap(pixels);
  return true;
}

}  // namespace zy_shim
