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
  *rgba = presented_;
  *width = width_;
  *height = height_;
  return true;
}

void CAEAGLLayer::SetPresentedImage(std::vector<uint8_t> rgba,
                                    size_t width,
                                    size_t height) {
  std::lock_guard<std::mutex> hold(lock_);
  presented_ = std::move(rgba);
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
  // Read through a frame buffer of its own, so the caller's bindings stay.
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fb = 0;
  glGenFramebuffers(1, &fb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                            GL_RENDERBUFFER, static_cast<GLuint>(name));
  const size_t row = static_cast<size_t>(w) * 4;
  std::vector<uint8_t> bottom_up(row * static_cast<size_t>(h));
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fb);
  std::vector<uint8_t> top_down(bottom_up.size());
  for (GLint y = 0; y < h; ++y) {
    const size_t from = static_cast<size_t>(h - 1 - y) * row;
    std::copy(bottom_up.begin() + from, bottom_up.begin() + from + row,
              top_down.begin() + static_cast<size_t>(y) * row);
  }
  layer->SetPresentedImage(std::move(top_down), static_cast<size_t>(w),
                           static_cast<size_t>(h));
  return true;
}

}  // namespace zy_shim
