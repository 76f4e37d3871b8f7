// ZyCMetalPixelBufferUploader: Metal textures over the planes of a pixel
// buffer or a native frame, one per plane: shared with an IOSurface-backed
// NV12 or BGRA buffer through a Core Video Metal texture cache (no copy),
// otherwise copied into three reusable textures (remade only when a
// plane's size or format changes).
//
// Owned by a renderer and used from its queue; the class operations keep
// no state (the pixel transfer session uses them on its own queue).
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_PIXEL_BUFFER_UPLOADER_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_PIXEL_BUFFER_UPLOADER_H_

#include <memory>
#include <vector>

#include "shims/corevideo/cv_metal_texture_cache.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/metal/metal.h"
#include "video/common/native_pixel_frame.h"

namespace mavel {

class ZyCMetalContext;

class ZyCMetalPixelBufferUploader {
 public:
  using Textures = std::vector<std::shared_ptr<zy_shim::MTLTexture>>;

  explicit ZyCMetalPixelBufferUploader(
      std::shared_ptr<ZyCMetalContext> metalContext);

  // Empty for unknown formats, buffer types, or a plane with no texture.
  Textures uploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer);
  Textures uploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame);
  Textures cpuUploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer);
  Textures cpuUploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame);
  // Fills copy slot `index` (0-2), remaking its texture when the size or
  // format differs.
  bool updateTexture(size_t index,
                     size_t width,
                     size_t height,
                     const void* bytes,
                     size_t bytesPerRow,
                     zy_shim::MTLPixelFormat pixelFormat);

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

 private:
  std::shared_ptr<zy_shim::MTLTexture> cpuTexturesCache_[3];
  std::shared_ptr<ZyCMetalContext> metalContext_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_PIXEL_BUFFER_UPLOADER_H_
