// ZyIGlContext: one OpenGL ES context with its Core Video texture cache and
// the serial queue on which all of its GL work runs. ZyCGlContext is the
// implementation, made by ZyCGlContextFactory; the video producer and the
// consumer each make one of their own, bound to their own queue.
//
// GL blocks run on the queue with the context current (the thread's
// previous context is made current again afterwards, so several contexts
// can take turns on one thread), and only while the application is active;
// otherwise a background handler runs in their place, if given. Any
// thread may post; the blocks run on the queue.
#ifndef VIDEO_MAC_GRAPHICS_GL_ZYC_GL_CONTEXT_H_
#define VIDEO_MAC_GRAPHICS_GL_ZYC_GL_CONTEXT_H_

#include <stdint.h>

#include <functional>
#include <memory>

#include "shims/corevideo/cv_opengles_texture_cache.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/opengles/eagl_context.h"
#include "shims/opengles/gles.h"
#include "video/mac/Utils/Dispatch/zyc_dispatch_queue.h"

namespace mavel {

class ZyIGlContext {
 public:
  using Block = std::function<void()>;

  // YES for BGRA and both NV12 codes of ZyEVideoFormat: those go to
  // textures through the texture cache.
  static bool supportsFastTextureUpload(int format);

  virtual ~ZyIGlContext() = default;

  virtual void makeCurrent() = 0;
  virtual void unmakeCurrent() = 0;
  virtual void assertContextIsCurrent() = 0;
  // On the queue, waiting for it (at once when already on it).
  virtual void syncRunGlCommands(Block block) = 0;
  virtual void runGlCommands(Block block) = 0;
  // On the queue without waiting (at once when already on it).
  virtual void runGlCommands(Block block, Block handlerInBackground) = 0;
  // On the queue without waiting; no application check, no context switch.
  virtual void runInGLQueue(Block block) = 0;
  virtual bool supportsSetUnpackRowLength() = 0;
  // A texture name of the plane (bound, linear, clamped) or 0; the cache's
  // texture object is released before returning.
  virtual GLuint createTextureFromPixelBuffer(
      zy_shim::CVPixelBufferRef pixelBuffer,
      int64_t plane,
      GLenum format) = 0;
  virtual zy_shim::CVOpenGLESTextureCacheRef textureCache() = 0;
  virtual const std::shared_ptr<zy_shim::EAGLContext>& context() = 0;
  virtual const std::shared_ptr<ZyCDispatchQueue>& queue() = 0;
};

class ZyCGlContext : public ZyIGlContext,
                     public std::enable_shared_from_this<ZyCGlContext> {
 public:
  // initWithContext:queue: (`shared` may be null): an ES 3 context, else an
  // ES 2 one, or one of the shared context's API in its share group. Null
  // when no context can be made.
  static std::shared_ptr<ZyCGlContext> initWithContext(
      const std::shared_ptr<zy_shim::EAGLContext>& shared,
      std::shared_ptr<ZyCDispatchQueue> queue);

  ZyCGlContext(const ZyCGlContext&) = delete;
  ZyCGlContext& operator=(const ZyCGlContext&) = delete;
  ~ZyCGlContext() override;

  void makeCurrent() override;
  void unmakeCurrent() override;
  void assertContextIsCurrent() override {}
  void syncRunGlCommands(Block block) override;
  void runGlCommands(Block block) override;
  void runGlCommands(Block block, Block handlerInBackground) override;
  void runInGLQueue(Block block) override;
  bool supportsSetUnpackRowLength() override;
  GLuint createTextureFromPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer,
                                      int64_t plane,
                                      GLenum format) override;
  zy_shim::CVOpenGLESTextureCacheRef textureCache() override {
    return textureCache_;
  }
  const std::shared_ptr<zy_shim::EAGLContext>& context() override {
    return context_;
  }
  const std::shared_ptr<ZyCDispatchQueue>& queue() override { return queue_; }

 private:
  ZyCGlContext(std::shared_ptr<zy_shim::EAGLContext> context,
               std::shared_ptr<ZyCDispatchQueue> queue);

  // The GL block with the context current, or the handler when the
  // application is not active.
  void runActive(const Block& block, const Block& handlerInBackground);

  zy_shim::CVOpenGLESTextureCacheRef textureCache_ = nullptr;
  const std::shared_ptr<zy_shim::EAGLContext> context_;
  const std::shared_ptr<ZyCDispatchQueue> queue_;
};

class ZyCGlContextFactory {
 public:
  static std::shared_ptr<ZyIGlContext> createContextWithQueue(
      std::shared_ptr<ZyCDispatchQueue> queue);
  static std::shared_ptr<ZyIGlContext> createContextWithSharedContext(
      const std::shared_ptr<zy_shim::EAGLContext>& shared,
      std::shared_ptr<ZyCDispatchQueue> queue);
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_GL_ZYC_GL_CONTEXT_H_
