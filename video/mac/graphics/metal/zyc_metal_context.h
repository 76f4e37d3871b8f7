// ZyCMetalContext: the Metal device, its command queue, a Core Video Metal
// texture cache, and a shared command buffer that texture-target draws
// accumulate in until flush, finish or waitUntilScheduled submits it. It
// also keeps the two shared RGB render kernels (made on first use).
//
// ZyCMetalTexture: a Metal texture over a pixel buffer it retains.
//
// Owned by a renderer or the pixel transfer session; used from one serial
// queue at a time (its owner's).
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_CONTEXT_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_CONTEXT_H_

#include <memory>

#include "shims/corevideo/cv_metal_texture_cache.h"
#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/metal/metal.h"

namespace mavel {

class ZyCMetalRenderKernel;

class ZyCMetalTexture {
 public:
  ZyCMetalTexture(std::shared_ptr<zy_shim::MTLTexture> texture,
                  zy_shim::CVPixelBufferRef pixelBuffer);
  ~ZyCMetalTexture();
  ZyCMetalTexture(const ZyCMetalTexture&) = delete;
  ZyCMetalTexture& operator=(const ZyCMetalTexture&) = delete;

  const std::shared_ptr<zy_shim::MTLTexture>& texture() const {
    return texture_;
  }
  zy_shim::CVPixelBufferRef pixelBuffer() const { return pixelBuffer_; }

 private:
  std::shared_ptr<zy_shim::MTLTexture> texture_;
  zy_shim::CVPixelBufferRef pixelBuffer_;
};

class ZyCMetalContext : public std::enable_shared_from_this<ZyCMetalContext> {
 public:
  // On the system's default device; the cache stays null (and an error
  // line is written) when it cannot be made.
  static std::shared_ptr<ZyCMetalContext> create();
  ~ZyCMetalContext();
  ZyCMetalContext(const ZyCMetalContext&) = delete;
  ZyCMetalContext& operator=(const ZyCMetalContext&) = delete;

  // Made from the queue when there is none.
  std::shared_ptr<zy_shim::MTLCommandBuffer> sharedCommandBuffer();
  std::shared_ptr<ZyCMetalRenderKernel> sharedBGRARenderKernel();
  std::shared_ptr<ZyCMetalRenderKernel> sharedRGBARenderKernel();

  // A texture over a new IOSurface-backed BGRA buffer of that size.
  std::unique_ptr<ZyCMetalTexture> newZyCMetalTexture(size_t width,
                                                      size_t height);
  // The BGRA texture of a BGRA buffer through the cache.
  std::shared_ptr<zy_shim::MTLTexture> textureFromCVPixelBuffer(
      zy_shim::CVPixelBufferRef pixelBuffer);

  // Submit the shared buffer (nothing without one) and forget it.
  void flush();
  void finish();
  void waitUntilScheduled();

  const std::shared_ptr<zy_shim::MTLDevice>& device() const { return device_; }
  const std::shared_ptr<zy_shim::MTLCommandQueue>& commandQueue() const {
    return commandQueue_;
  }
  zy_shim::CVMetalTextureCacheRef metalTextureCache() const {
    return metalTextureCache_;
  }

 private:
  ZyCMetalContext() = default;

  std::shared_ptr<zy_shim::MTLCommandBuffer> sharedCommandBuffer_;
  std::shared_ptr<ZyCMetalRenderKernel> sharedBGRARenderKernel_;
  std::shared_ptr<ZyCMetalRenderKernel> sharedRGBARenderKernel_;
  std::shared_ptr<zy_shim::MTLDevice> device_;
  std::shared_ptr<zy_shim::MTLCommandQueue> commandQueue_;
  zy_shim::CVMetalTextureCacheRef metalTextureCache_ = nullptr;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_CONTEXT_H_
