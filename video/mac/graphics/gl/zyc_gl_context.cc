#include "video/mac/graphics/gl/zyc_gl_context.h"

#include <utility>

#include "shims/foundation/ns_log.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_format.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {

using namespace zy_shim;

// static
bool ZyIGlContext::supportsFastTextureUpload(int format) {
  return format == ZyEVideoFormatBGRA ||
         format == ZyEVideoFormatNV12FullRange ||
         format == ZyEVideoFormatNV12VideoRange;
}

// static
std::shared_ptr<ZyCGlContext> ZyCGlContext::initWithContext(
    const std::shared_ptr<EAGLContext>& shared,
    std::shared_ptr<ZyCDispatchQueue> queue) {
  std::shared_ptr<EAGLContext> context;
  if (shared) {
    context = EAGLContext::initWithAPI(shared->API(), shared->sharegroup());
  } else {
    context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES3);
    if (!context)
      context = EAGLContext::initWithAPI(kEAGLRenderingAPIOpenGLES2);
  }
  if (!context)
    return nullptr;
  return std::shared_ptr<ZyCGlContext>(
      new ZyCGlContext(std::move(context), std::move(queue)));
}

ZyCGlContext::ZyCGlContext(std::shared_ptr<EAGLContext> context,
                           std::shared_ptr<ZyCDispatchQueue> queue)
    : context_(std::move(context)), queue_(std::move(queue)) {
  // A failure leaves no cache; later texture requests then fail and say so.
  if (CVOpenGLESTextureCacheCreate(nullptr, nullptr, context_, nullptr,
                                   &textureCache_) != kCVReturnSuccess) {
    textureCache_ = nullptr;
  }
}

ZyCGlContext::~ZyCGlContext() {
  if (textureCache_)
    CVOpenGLESTextureCacheRelease(textureCache_);
}

void ZyCGlContext::makeCurrent() {
  EAGLContext::setCurrentContext(context_);
}

void ZyCGlContext::unmakeCurrent() {
  EAGLContext::setCurrentContext(nullptr);
}

void ZyCGlContext::runActive(const Block& block,
                             const Block& handlerInBackground) {
  if (!ZyCVideoUtils::isAppActive()) {
    if (handlerInBackground)
      handlerInBackground();
    return;
  }
  std::shared_ptr<EAGLContext> previous = EAGLContext::currentContext();
  EAGLContext::setCurrentContext(context_);
  block();
  EAGLContext::setCurrentContext(std::move(previous));
}

void ZyCGlContext::syncRunGlCommands(Block block) {
  std::shared_ptr<ZyCGlContext> self = shared_from_this();
  queue_->runSync([self, &block] { self->runActive(block, nullptr); });
}

void ZyCGlContext::runGlCommands(Block block) {
  runGlCommands(std::move(block), nullptr);
}

void ZyCGlContext::runGlCommands(Block block, Block handlerInBackground) {
  std::shared_ptr<ZyCGlContext> self = shared_from_this();
  queue_->runOnQueueOrAsync([self, block = std::move(block),
                             handler = std::move(handlerInBackground)] {
    self->runActive(block, handler);
  });
}

void ZyCGlContext::runInGLQueue(Block block) {
  queue_->runOnQueueOrAsync(std::move(block));
}

bool ZyCGlContext::supportsSetUnpackRowLength() {
  return context_->API() == kEAGLRenderingAPIOpenGLES3;
}

GLuint ZyCGlContext::createTextureFromPixelBuffer(CVPixelBufferRef pixelBuffer,
                                                  int64_t plane,
                                                  GLenum format) {
  glActiveTexture(GL_TEXTURE0);
  const size_t index = static_cast<size_t>(plane);
  CVOpenGLESTextureRef texture = nullptr;
  const CVReturn error = CVOpenGLESTextureCacheCreateTextureFromImage(
      nullptr, textureCache_, pixelBuffer, nullptr, GL_TEXTURE_2D,
      format == GL_BGRA ? GL_RGBA : static_cast<GLint>(format),
      static_cast<GLsizei>(CVPixelBufferGetWidthOfPlane(pixelBuffer, index)),
      static_cast<GLsizei>(CVPixelBufferGetHeightOfPlane(pixelBuffer, index)),
      format, GL_UNSIGNED_BYTE, index, &texture);
  if (error != kCVReturnSuccess || !texture) {
    NSLog("Error at CVOpenGLESTextureCacheCreateTextureFromImage %d", error);
    return 0;
  }
  const GLuint name = CVOpenGLESTextureGetName(texture);
  glBindTexture(CVOpenGLESTextureGetTarget(texture), name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  CVOpenGLESTextureRelease(texture);
  return name;
}

// static
std::shared_ptr<ZyIGlContext> ZyCGlContextFactory::createContextWithQueue(
    std::shared_ptr<ZyCDispatchQueue> queue) {
  return ZyCGlContext::initWithContext(nullptr, std::move(queue));
}

// static
std::shared_ptr<ZyIGlContext>
ZyCGlContextFactory::createContextWithSharedContext(
    const std::shared_ptr<EAGLContext>& shared,
    std::shared_ptr<ZyCDispatchQueue> queue) {
  return ZyCGlContext::initWithContext(shared, std::move(queue));
}

}  // namespace mavel
