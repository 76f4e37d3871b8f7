/*
 * Copies pixel buffer planes into GL textures and copies drawn pixels back. Creation uploads a
 * plane and enters the texture in a process-wide list; the attach hook marks entries of that list
 * as render targets, and the flush hook reads the marked ones back into their buffers. A texture
 * holds a reference on its cache and on its buffer. GL names are deleted only with a context of
 * the cache's share group current, so a release made elsewhere parks the name in the cache for a
 * later call.
 */
#include "shims/corevideo/cv_opengles_texture_cache.h"

#include <string.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "shims/opengles/gles_hooks.h"

struct zy_shim::__CVOpenGLESTextureCache {
  std::atomic<int> refs{1};
  std::shared_ptr<zy_shim::EAGLContext> context;
  std::mutex lock;
  std::vector<GLuint> released_names;  // Guarded by lock.
};

struct zy_shim::__CVOpenGLESTexture {
  std::atomic<int> refs{1};
  zy_shim::CVOpenGLESTextureCacheRef cache = nullptr;
  zy_shim::CVPixelBufferRef buffer = nullptr;
  size_t plane = 0;
  GLenum target = 0;
  GLuint name = 0;
  GLenum format = 0;
  GLsizei width = 0;
  GLsizei height = 0;
  bool render_target = false;  // Guarded by g_live_lock.
};

namespace zy_shim {
namespace {

std::atomic<int> g_fail_textures{0};

// Every live texture, for the flush and the attach hook.
std::mutex g_live_lock;
// The vector is allocated once and never freed, so code that runs during static destruction still
// finds it.
std::vector<CVOpenGLESTextureRef>& Live() {
  static auto* live = new std::vector<CVOpenGLESTextureRef>();
  return *live;
}

// Whether the calling thread's current context shares GL names with the
// cache's.
bool CurrentSharesWith(CVOpenGLESTextureCacheRef cache) {
  // Share groups are compared, not contexts, so another context of the same group also qualifies.
  // Having no current context counts as not sharing.
  std::shared_ptr<EAGLContext> current = EAGLContext::currentContext();
  return current && current->sharegroup() == cache->context->sharegroup();
}

// Callers check CurrentSharesWith first. The swap empties the list under the lock, so each name is
// deleted once and GL is called with the lock free.
void DeleteReleasedNames(CVOpenGLESTextureCacheRef cache) {
  std::vector<GLuint> names;
  {
    std::lock_guard<std::mutex> hold(cache->lock);
    names.swap(cache->released_names);
  }
  if (!names.empty())
    glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

// Size of a pixel with one byte per component. 0 marks a format that creation refuses, so Upload
// never divides by zero.
size_t BytesPerPixel(GLenum format) {
  switch (format) {
    case GL_BGRA:
    case GL_RGBA:
      return 4;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
      return 2;
    case GL_LUMINANCE:
    case GL_RED:
    case GL_ALPHA:
      return 1;
    default:
      return 0;
  }
}

// CVPixelBufferGetPlaneCount gives 0 for a buffer of one plane, yet the per-plane getters accept
// index 0 for it, so it counts as 1 here.
size_t PlaneCount(CVPixelBufferRef buffer) {
  const size_t planes = CVPixelBufferGetPlaneCount(buffer);
  return planes ? planes : 1;
}

// The buffer's plane into the bound texture. Rows of the buffer are
// padded; ES 3 skips the padding with the unpack row length, ES 2 gets
// tight rows.
void Upload(CVPixelBufferRef buffer,
            size_t plane,
            GLint internal_format,
            GLsizei width,
            GLsizei height,
            GLenum format,
            bool es3) {
  // The base address is null without a lock; a read-only lock leaves the buffer's seed alone.
  CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  const size_t bpp = BytesPerPixel(format);
  const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buffer, plane);
  const auto* base = static_cast<const uint8_t*>(
      CVPixelBufferGetBaseAddressOfPlane(buffer, plane));
  // Stops GL from rounding rows up to 4 bytes: a one-byte format 5 pixels wide has tight rows of 5
  // bytes, not 8.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  if (stride == width * bpp) {
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format,
                 GL_UNSIGNED_BYTE, base);
  } else if (es3) {
    // The row length is in pixels: a BGRA plane 100 wide has 400 bytes of pixels in a 448-byte
    // stride, so GL is told 112. The later reset to 0 makes uploads use their own width again.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(stride / bpp));
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format,
                 GL_UNSIGNED_BYTE, base);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    const size_t row = width * bpp;
    std::vector<uint8_t> tight(row * height);
    for (GLsizei y = 0; y < height; ++y)
      memcpy(&tight[y * row], base + y * stride, row);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format,
                 GL_UNSIGNED_BYTE, tight.data());
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
}

// Reads the texture's pixels into its buffer through a frame buffer of
// its own, leaving the caller's binding as it was.
void ReadBack(CVOpenGLESTextureRef texture) {
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
  GLuint fbo = 0;
  glGenFramebuffers(1, &fbo);
  // The attachment that follows names the global function explicitly, so a function of the same
  // name in zy_shim is not chosen.
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  ::glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                           texture->name, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
    CVPixelBufferRef buffer = texture->buffer;
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto* base =
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(buffer, 0));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(buffer, 0);
    const size_t row = static_cast<size_t>(texture->width) * 4;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The pack row length counts whole 4-byte pixels, so it can express only a stride divisible by
    // 4: 448 gives 112. Otherwise the rows are read tightly and copied one by one.
    if (stride % 4 == 0) {
      glPixelStorei(GL_PACK_ROW_LENGTH, static_cast<GLint>(stride / 4));
      glReadPixels(0, 0, texture->width, texture->height, GL_BGRA,
                   GL_UNSIGNED_BYTE, base);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    } else {
      std::vector<uint8_t> tight(row * texture->height);
      glReadPixels(0, 0, texture->width, texture->height, GL_BGRA,
                   GL_UNSIGNED_BYTE, tight.data());
      for (GLsizei y = 0; y < texture->height; ++y)
        memcpy(base + y * stride, &tight[y * row], row);
    }
    // Flags of 0 raise the buffer's seed, which shows that its pixels changed.
    CVPixelBufferUnlockBaseAddress(buffer, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
  glDeleteFramebuffers(1, &fbo);
}

}  // namespace

void GlesShimAfterFlush() {
  std::shared_ptr<EAGLContext> current = EAGLContext::currentContext();
  if (!current)
    return;
  // Targets are collected under the lock but read back after it ends: CVOpenGLESTextureRelease may
  // take g_live_lock itself, and a std::mutex must not be locked twice by one thread.
  std::vector<CVOpenGLESTextureRef> targets;
  {
    std::lock_guard<std::mutex> hold(g_live_lock);
    for (CVOpenGLESTextureRef t : Live()) {
      if (t->render_target &&
          t->cache->context->sharegroup() == current->sharegroup()) {
        targets.push_back(CVOpenGLESTextureRetain(t));
      }
    }
  }
  for (CVOpenGLESTextureRef t : targets) {
    ReadBack(t);
    CVOpenGLESTextureRelease(t);
  }
}

void GlesShimDidAttachTexture(GLuint texture) {
  std::shared_ptr<EAGLContext> current = EAGLContext::currentContext();
  if (!current || !texture)
    return;
  std::lock_guard<std::mutex> hold(g_live_lock);
  // GL names are unique only within a share group, so the same number in another group must not
  // match. A mark is not cleared on detaching; the texture is then read back at each flush for as
  // long as it lives.
  for (CVOpenGLESTextureRef t : Live()) {
    if (t->name == texture && t->format == GL_BGRA &&
        t->cache->context->sharegroup() == current->sharegroup()) {
      t->render_target = true;
    }
  }
}

CVReturn CVOpenGLESTextureCacheCreate(void* allocator,
                                      const void* cache_attributes,
                                      std::shared_ptr<EAGLContext> context,
                                      const void* texture_attributes,
                                      CVOpenGLESTextureCacheRef* out) {
  if (!out || !context)
    return kCVReturnInvalidArgument;
  auto* cache = new __CVOpenGLESTextureCache();
  cache->context = std::move(context);
  *out = cache;
  return kCVReturnSuccess;
}

CVOpenGLESTextureCacheRef CVOpenGLESTextureCacheRetain(
    CVOpenGLESTextureCacheRef cache) {
  if (cache)
    cache->refs.fetch_add(1);
  return cache;
}

void CVOpenGLESTextureCacheRelease(CVOpenGLESTextureCacheRef cache) {
  if (!cache || cache->refs.fetch_sub(1) != 1)
    return;
  if (CurrentSharesWith(cache))
    DeleteReleasedNames(cache);
  delete cache;
}

void CVOpenGLESTextureCacheFlush(CVOpenGLESTextureCacheRef cache,
                                 CVOptionFlags options) {
  if (cache && CurrentSharesWith(cache))
    DeleteReleasedNames(cache);
}

CVReturn CVOpenGLESTextureCacheCreateTextureFromImage(
    void* allocator,
    CVOpenGLESTextureCacheRef cache,
    CVImageBufferRef source_image,
    const void* texture_attributes,
    GLenum target,
    GLint internal_format,
    GLsizei width,
    GLsizei height,
    GLenum format,
    GLenum type,
    size_t plane_index,
    CVOpenGLESTextureRef* out) {
  if (!out)
    return kCVReturnInvalidArgument;
  *out = nullptr;
  if (!cache || !source_image || target != GL_TEXTURE_2D)
    return kCVReturnInvalidArgument;
  if (BytesPerPixel(format) == 0 || type != GL_UNSIGNED_BYTE)
    return kCVReturnInvalidPixelFormat;
  // Limits come from the plane, not the whole buffer: a 4:2:0 buffer 101 wide has a second plane
  // 51 wide, so a width of 52 is refused there.
  if (plane_index >= PlaneCount(source_image) || width <= 0 || height <= 0 ||
      static_cast<size_t>(width) >
          CVPixelBufferGetWidthOfPlane(source_image, plane_index) ||
      static_cast<size_t>(height) >
          CVPixelBufferGetHeightOfPlane(source_image, plane_index) ||
      !CurrentSharesWith(cache)) {
    return kCVReturnInvalidArgument;
  }
  // Only a request that passed the checks above uses up an injected failure. A failed exchange
  // reloads n, which ends the loop once the count reaches 0.
  for (int n = g_fail_textures.load(); n > 0;) {
    if (g_fail_textures.compare_exchange_weak(n, n - 1))
      return kCVReturnInvalidArgument;
  }
  // The share group was checked just above, so names parked by earlier releases can be deleted
  // here.
  DeleteReleasedNames(cache);

  auto* texture = new __CVOpenGLESTexture();
  texture->cache = CVOpenGLESTextureCacheRetain(cache);
  texture->buffer = CVPixelBufferRetain(source_image);
  texture->plane = plane_index;
  texture->target = target;
  texture->format = format;
  texture->width = width;
  texture->height = height;
  glGenTextures(1, &texture->name);
  // Upload fills whichever texture is bound. The new one stays bound on return, replacing the
  // caller's GL_TEXTURE_2D binding.
  glBindTexture(GL_TEXTURE_2D, texture->name);
  Upload(source_image, plane_index, internal_format, width, height, format,
         EAGLContext::currentContext()->API() == kEAGLRenderingAPIOpenGLES3);
  {
    std::lock_guard<std::mutex> hold(g_live_lock);
    // Entered only after the upload, so the hooks do not meet a half-filled texture.
    Live().push_back(texture);
  }
  *out = texture;
  return kCVReturnSuccess;
}

CVOpenGLESTextureRef CVOpenGLESTextureRetain(CVOpenGLESTextureRef texture) {
  if (texture)
    texture->refs.fetch_add(1);
  return texture;
}

void CVOpenGLESTextureRelease(CVOpenGLESTextureRef texture) {
  if (!texture || texture->refs.fetch_sub(1) != 1)
    return;
  {
    std::lock_guard<std::mutex> hold(g_live_lock);
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), texture), live.end());
  }
  CVOpenGLESTextureCacheRef cache = texture->cache;
  if (CurrentSharesWith(cache)) {
    glDeleteTextures(1, &texture->name);
  } else {
    std::lock_guard<std::mutex> hold(cache->lock);
    cache->released_names.push_back(texture->name);
  }
  CVPixelBufferRelease(texture->buffer);
  // The cache is let go after the name is parked in it, since this call may drop its last
  // reference and delete it.
  CVOpenGLESTextureCacheRelease(cache);
  delete texture;
}

GLenum CVOpenGLESTextureGetTarget(CVOpenGLESTextureRef texture) {
  return texture ? texture->target : 0;
}

GLuint CVOpenGLESTextureGetName(CVOpenGLESTextureRef texture) {
  return texture ? texture->name : 0;
}

void CVOpenGLESTextureCacheShimFailNextTextures(int count) {
  g_fail_textures.store(count);
}

}  // namespace zy_shim
