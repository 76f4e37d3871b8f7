// Stand-in for Core Video's Metal texture cache on Linux. A texture of a
// buffer plane is a CPU texture of metal.h over the plane's own memory, so
// kernels read and write the buffer without a copy; the buffer stays
// retained and locked while the texture lives. Only IOSurface-backed
// buffers can be shared this way, as on the platform.
//
// Caches and textures are reference counted; any thread.
#ifndef SHIMS_COREVIDEO_CV_METAL_TEXTURE_CACHE_H_
#define SHIMS_COREVIDEO_CV_METAL_TEXTURE_CACHE_H_

#include <stddef.h>

#include <memory>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/metal/metal.h"

namespace zy_shim {

struct __CVMetalTextureCache;
using CVMetalTextureCacheRef = __CVMetalTextureCache*;
struct __CVMetalTexture;
using CVMetalTextureRef = __CVMetalTexture*;

// A new cache with one reference; kCVReturnInvalidArgument without a
// device or for an injected failure.
CVReturn CVMetalTextureCacheCreate(void* allocator,
                                   const void* cache_attributes,
                                   std::shared_ptr<MTLDevice> device,
                                   const void* texture_attributes,
                                   CVMetalTextureCacheRef* out);
CVMetalTextureCacheRef CVMetalTextureCacheRetain(CVMetalTextureCacheRef cache);
void CVMetalTextureCacheRelease(CVMetalTextureCacheRef cache);
// A texture of `width` × `height` pixels of `format` over plane
// `plane_index` (0 for a single-plane buffer). kCVReturnInvalidArgument
// for a buffer that is not IOSurface-backed, a plane it lacks, a size or
// format beyond the plane, or an injected failure.
CVReturn CVMetalTextureCacheCreateTextureFromImage(
    void* allocator,
    CVMetalTextureCacheRef cache,
    CVImageBufferRef source_image,
    const void* texture_attributes,
    MTLPixelFormat format,
    size_t width,
    size_t height,
    size_t plane_index,
    CVMetalTextureRef* out);
// The Metal texture stays valid after the Core Video texture is released.
std::shared_ptr<MTLTexture> CVMetalTextureGetTexture(CVMetalTextureRef texture);
void CVMetalTextureRelease(CVMetalTextureRef texture);

// Linux only, for tests: the next `count` caches / textures fail.
void CVMetalTextureCacheShimFailNextCaches(int count);
void CVMetalTextureCacheShimFailNextTextures(int count);

}  // namespace zy_shim

#endif  // SHIMS_COREVIDEO_CV_METAL_TEXTURE_CACHE_H_
