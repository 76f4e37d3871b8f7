/*
 * Wraps the memory of a pixel buffer plane as a Metal texture and counts references to the objects
 * around it. Creation checks the request against the plane's layout, locks the buffer through a
 * shared PlaneHold and passes that hold to the texture along with the plane's address. Both handle
 * types start with one reference, and a texture takes none on its cache. Two global counters let
 * failures be injected from any thread.
 */
#include "shims/corevideo/cv_metal_texture_cache.h"

#include <atomic>

namespace zy_shim {
namespace {

std::atomic<int> g_fail_caches{0};
std::atomic<int> g_fail_textures{0};

// Takes one unit from an armed counter and tells whether the caller must fail. A failed exchange
// reloads n, so racing callers never take the same unit: armed with 2, exactly two calls return
// true and later ones leave the counter at 0.
bool ConsumeFailure(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1))
      return true;
  }
  return false;
}

// Keeps the plane's memory mapped while a texture uses it.
class PlaneHold {
 public:
  // Retains before locking; the destructor undoes this in reverse, so the buffer still exists when
  // it is unlocked.
  explicit PlaneHold(CVPixelBufferRef buffer)
      : buffer_(CVPixelBufferRetain(buffer)) {
    CVPixelBufferLockBaseAddress(buffer_, 0);
  }
  ~PlaneHold() {
    // Flags of 0 make this a writable unlock, so the buffer's seed rises once when the hold ends,
    // not at each write through the texture.
    CVPixelBufferUnlockBaseAddress(buffer_, 0);
    CVPixelBufferRelease(buffer_);
  }
  PlaneHold(const PlaneHold&) = delete;
  PlaneHold& operator=(const PlaneHold&) = delete;

 private:
  CVPixelBufferRef buffer_;
};

}  // namespace
}  // namespace zy_shim

struct zy_shim::__CVMetalTextureCache {
  std::atomic<int> refs{1};
  std::shared_ptr<MTLDevice> device;
};

struct zy_shim::__CVMetalTexture {
  std::atomic<int> refs{1};
  std::shared_ptr<MTLTexture> texture;
};

namespace zy_shim {

CVReturn CVMetalTextureCacheCreate(void*,
                                   const void*,
                                   std::shared_ptr<MTLDevice> device,
                                   const void*,
                                   CVMetalTextureCacheRef* out) {
  if (!out)
    return kCVReturnInvalidArgument;
  *out = nullptr;
  if (!device || ConsumeFailure(g_fail_caches))
    return kCVReturnInvalidArgument;
  *out = new __CVMetalTextureCache;
  (*out)->device = std::move(device);
  return kCVReturnSuccess;
}

CVMetalTextureCacheRef CVMetalTextureCacheRetain(CVMetalTextureCacheRef cache) {
  if (cache)
    cache->refs.fetch_add(1);
  return cache;
}

void CVMetalTextureCacheRelease(CVMetalTextureCacheRef cache) {
  if (cache && cache->refs.fetch_sub(1) == 1)
    delete cache;
}

CVReturn CVMetalTextureCacheCreateTextureFromImage(void*,
                                                   CVMetalTextureCacheRef cache,
                                                   CVImageBufferRef buffer,
                                                   const void*,
                                                   MTLPixelFormat format,
                                                   size_t width,
                                                   size_t height,
                                                   size_t plane,
                                                   CVMetalTextureRef* out) {
  if (!out)
    return kCVReturnInvalidArgument;
  *out = nullptr;
  if (!cache || !buffer || !CVPixelBufferIsIOSurfaceBacked(buffer) ||
      ConsumeFailure(g_fail_textures))
    return kCVReturnInvalidArgument;
  const size_t planes = CVPixelBufferGetPlaneCount(buffer);
  // A buffer that is not planar reports 0 planes and accepts only index 0; one with 2 planes
  // accepts 0 and 1.
  if (planes == 0 ? plane != 0 : plane >= planes)
    return kCVReturnInvalidArgument;
  const size_t plane_width = planes
                                 ? CVPixelBufferGetWidthOfPlane(buffer, plane)
                                 : CVPixelBufferGetWidth(buffer);
  const size_t plane_height = planes
                                  ? CVPixelBufferGetHeightOfPlane(buffer, plane)
                                  : CVPixelBufferGetHeight(buffer);
  const size_t row = planes ? CVPixelBufferGetBytesPerRowOfPlane(buffer, plane)
                            : CVPixelBufferGetBytesPerRow(buffer);
  const size_t bpp = MTLShimBytesPerPixel(format);
  // The last test catches a format too wide for the plane: 4 bytes per pixel over a plane 100 wide
  // with 128-byte rows needs 400 bytes and is refused.
  if (!bpp || !width || !height || width > plane_width ||
      height > plane_height || width * bpp > row)
    return kCVReturnInvalidArgument;
  // The lock must come first, because the base address is null while the buffer is unlocked.
  auto hold = std::make_shared<PlaneHold>(buffer);
  uint8_t* bytes = static_cast<uint8_t*>(
      planes ? CVPixelBufferGetBaseAddressOfPlane(buffer, plane)
             : CVPixelBufferGetBaseAddress(buffer));
  if (!bytes)
    return kCVReturnInvalidArgument;
  *out = new __CVMetalTexture;
  (*out)->texture =
      std::make_shared<MTLShimTexture>(format, width, height, bytes, row, hold);
  return kCVReturnSuccess;
}

std::shared_ptr<MTLTexture> CVMetalTextureGetTexture(
    CVMetalTextureRef texture) {
  return texture ? texture->texture : nullptr;
}

void CVMetalTextureRelease(CVMetalTextureRef texture) {
  if (texture && texture->refs.fetch_sub(1) == 1)
    delete texture;
}

void CVMetalTextureCacheShimFailNextCaches(int count) {
  g_fail_caches.store(count);
}

void CVMetalTextureCacheShimFailNextTextures(int count) {
  g_fail_textures.store(count);
}

}  // namespace zy_shim
