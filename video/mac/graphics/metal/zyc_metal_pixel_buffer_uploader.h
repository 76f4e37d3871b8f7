// ZyCMetalPixelBufferUploader: Metal textures over the planes of a pixel
// buffer, one per plane, shared with the buffer through a Core Video Metal
// texture cache (no copy). Used by the pixel transfer session on its own
// queue; no state of its own.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_PIXEL_BUFFER_UPLOADER_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_PIXEL_BUFFER_UPLOADER_H_

#include <memory>
#include <vector>

#include "shims/corevideo/cv_metal_texture_cache.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/metal/metal.h"

namespace mavel {

class ZyCMetalPixelBufferUploader {
 public:
  using Textures = std::vector<std::shared_ptr<zy_shim::MTLTexture>>;

  // 420f/420v or BGRA, IOSurface-backed.
  static bool supportGPUUpload(zy_shim::CVPixelBufferRef pixelBuffer);
  // NV12: [plane 0 as R8, plane 1 as RG8]; BGRA: [BGRA8]; f420/y420:
  // [planes 0, 1, 2 as R8]. Empty when any plane yields no texture or the
  // format is another.
  static Textures uploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer,
                                    zy_shim::CVMetalTextureCacheRef cache);
  static std::shared_ptr<zy_shim::MTLTexture> metalTextureFromRGBPixelBuffer(
      zy_shim::CVPixelBufferRef pixelBuffer,
      zy_shim::CVMetalTextureCacheRef cache);
  static std::shared_ptr<zy_shim::MTLTexture> metalTextureFromI420PixelBuffer(
      zy_shim::CVPixelBufferRef pixelBuffer,
      size_t planeIndex,
      zy_shim::CVMetalTextureCacheRef cache);
  static std::shared_ptr<zy_shim::MTLTexture> metalTextureFromNV12PixelBuffer(
      zy_shim::CVPixelBufferRef pixelBuffer,
      size_t planeIndex,
      zy_shim::CVMetalTextureCacheRef cache);
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_PIXEL_BUFFER_UPLOADER_H_
