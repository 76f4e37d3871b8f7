// Stand-in for Core Video's OpenGL ES texture cache on Linux. A texture of
// a buffer plane is a GL texture of the cache's context, filled from the
// buffer's memory when it is made (the platform shares the memory; here a
// later CPU write to the buffer is not seen by the texture). A texture
// attached to a frame buffer (glFramebufferTexture2D of gles.h) becomes a
// render target: at each glFlush / glFinish of gles.h made with its
// context current, its pixels are read back into the buffer, so that a
// CPU lock afterwards sees what was drawn. Only BGRA planes are read back.
//
// Caches and textures are reference counted. Making a texture and the
// flush need the cache's context current on the calling thread; a texture
// released elsewhere has its GL name deleted at the next call of its cache
// made with the context current.
#ifndef SHIMS_COREVIDEO_CV_OPENGLES_TEXTURE_CACHE_H_
#define SHIMS_COREVIDEO_CV_OPENGLES_TEXTURE_CACHE_H_

#include <stddef.h>

#include <memory>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/opengles/eagl_context.h"
#include "shims/opengles/gles.h"

namespace zy_shim {

struct __CVOpenGLESTextureCache;
using CVOpenGLESTextureCacheRef = __CVOpenGLESTextureCache*;
struct __CVOpenGLESTexture;
using CVOpenGLESTextureRef = __CVOpenGLESTexture*;

// A new cache with one reference for `context` (the allocator and the
// attribute dictionaries are not modelled).
CVReturn CVOpenGLESTextureCacheCreate(void* allocator,
                                      const void* cache_attributes,
                                      std::shared_ptr<EAGLContext> context,
                                      const void* texture_attributes,
                                      CVOpenGLESTextureCacheRef* out);
CVOpenGLESTextureCacheRef CVOpenGLESTextureCacheRetain(
    CVOpenGLESTextureCacheRef cache);
void CVOpenGLESTextureCacheRelease(CVOpenGLESTextureCacheRef cache);
// Deletes the names of textures released since (context current).
void CVOpenGLESTextureCacheFlush(CVOpenGLESTextureCacheRef cache,
                                 CVOptionFlags options);

// A texture of plane `plane_index` (0 for a single-plane buffer) of
// `width` × `height` pixels, filled from the buffer; `format` names the
// plane's layout (GL_BGRA, GL_RGBA, GL_LUMINANCE_ALPHA, GL_RG,
// GL_LUMINANCE, GL_RED, GL_ALPHA) and `type` must be GL_UNSIGNED_BYTE.
// kCVReturnInvalidArgument for a size beyond the plane, a plane the buffer
// lacks, another context current or an injected failure;
// kCVReturnInvalidPixelFormat for other formats.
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
    CVOpenGLESTextureRef* out);
CVOpenGLESTextureRef CVOpenGLESTextureRetain(CVOpenGLESTextureRef texture);
void CVOpenGLESTextureRelease(CVOpenGLESTextureRef texture);
GLenum CVOpenGLESTextureGetTarget(CVOpenGLESTextureRef texture);
GLuint CVOpenGLESTextureGetName(CVOpenGLESTextureRef texture);

// Linux only, for tests: the next `count` texture requests fail.
void CVOpenGLESTextureCacheShimFailNextTextures(int count);

}  // namespace zy_shim

#endif  // SHIMS_COREVIDEO_CV_OPENGLES_TEXTURE_CACHE_H_
