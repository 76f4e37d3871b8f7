// The Metal renderers: ZyIMetalRenderer is what a view renderer draws
// through; the format renderers (RGB for BGRA/RGBA, NV12, I420) keep the
// textures of the last upload and draw them with their kernel into a
// target; ZyCMetalRenderer dispatches to the format renderer of the last
// upload's format, replacing it when the format changes.
//
// Owned by a view renderer and used from its queue.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_RENDERER_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_RENDERER_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"
#include "shims/metal/metal.h"
#include "video/common/native_pixel_frame.h"
#include "video/mac/graphics/metal/zyc_metal_color_conversion.h"
#include "video/mac/graphics/metal/zyc_metal_context.h"
#include "video/mac/graphics/metal/zyc_metal_pixel_buffer_uploader.h"
#include "video/mac/graphics/metal/zyc_metal_render_kernel.h"

namespace mavel {

class ZyIMetalRenderer {
 public:
  // 0 base, 1 RGB, 2 NV12, 3 I420, 4 the dispatcher.
  enum Type : uint64_t { kBase = 0, kRGB = 1, kNV12 = 2, kI420 = 3, kAuto = 4 };
  virtual ~ZyIMetalRenderer() = default;
  virtual uint64_t rendererType() const = 0;
  virtual void uploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer) = 0;
  virtual void uploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame) = 0;
  // The command buffer of a view target; null for a texture target or
  // when nothing is drawn.
  virtual std::shared_ptr<zy_shim::MTLCommandBuffer> drawToTarget(
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) = 0;
  virtual std::shared_ptr<zy_shim::MTLCommandBuffer> drawMetalTexture(
      std::shared_ptr<zy_shim::MTLTexture> texture,
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) {
    return nullptr;
  }
};

class ZyCMetalBaseRenderer : public ZyIMetalRenderer {
 public:
  explicit ZyCMetalBaseRenderer(std::shared_ptr<ZyCMetalContext> context)
      : context_(std::move(context)) {}
  uint64_t rendererType() const override { return kBase; }
  void uploadPixelBuffer(zy_shim::CVPixelBufferRef) override {}
  void uploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>&) override {}
  std::shared_ptr<zy_shim::MTLCommandBuffer> drawToTarget(
      ZyCMetalRenderTarget*,
      ZyCRenderCoordinate*) override {
    return nullptr;
  }
  ZyCMetalPixelBufferUploader* pixelBufferUploader();
  const std::shared_ptr<ZyCMetalContext>& context() const { return context_; }

 private:
  std::unique_ptr<ZyCMetalPixelBufferUploader> pixelBufferUploader_;
  std::shared_ptr<ZyCMetalContext> context_;
};

// NV12 (two textures) or I420 (three) with a colour conversion.
class ZyCMetalYuvRenderer : public ZyCMetalBaseRenderer {
 public:
  ZyCMetalYuvRenderer(std::shared_ptr<ZyCMetalContext> context, bool i420);
  uint64_t rendererType() const override { return i420_ ? kI420 : kNV12; }
  void uploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer) override;
  void uploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame) override;
  std::shared_ptr<zy_shim::MTLCommandBuffer> drawToTarget(
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) override;
  // Compiled on first use; retried after a failure.
  std::shared_ptr<ZyCMetalRenderKernel> renderKernel();
  const SimdColorConversion* colorConversion() const {
    return colorConversion_;
  }
  const ZyCMetalPixelBufferUploader::Textures& textures() const {
    return textures_;
  }
  // The renderer's fragment text.
  static const char* FragmentSource(bool i420);

 private:
  const bool i420_;
  std::shared_ptr<ZyCMetalRenderKernel> renderKernel_;
  const SimdColorConversion* colorConversion_ = nullptr;
  ZyCMetalPixelBufferUploader::Textures textures_;
};

class ZyCMetalRGBRenderer : public ZyCMetalBaseRenderer {
 public:
  using ZyCMetalBaseRenderer::ZyCMetalBaseRenderer;
  uint64_t rendererType() const override { return kRGB; }
  void uploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer) override;
  void uploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame) override;
  std::shared_ptr<zy_shim::MTLCommandBuffer> drawToTarget(
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) override;
  std::shared_ptr<zy_shim::MTLCommandBuffer> drawMetalTexture(
      std::shared_ptr<zy_shim::MTLTexture> texture,
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) override;
  bool swapColorChannels() const { return swapColorChannels_; }

 private:
  ZyCMetalPixelBufferUploader::Textures textures_;
  bool swapColorChannels_ = false;
};

class ZyCMetalRenderer : public ZyIMetalRenderer {
 public:
  explicit ZyCMetalRenderer(std::shared_ptr<ZyCMetalContext> context)
      : context_(std::move(context)) {}
  uint64_t rendererType() const override { return kAuto; }
  // 420f/420v → NV12, BGRA → RGB, f420/y420 → I420, others none.
  void updateRenderWithFormatIfNeed(zy_shim::OSType format);
  void uploadPixelBuffer(zy_shim::CVPixelBufferRef pixelBuffer) override;
  void uploadNativePixelFrame(
      const std::shared_ptr<video::NativePixelFrame>& frame) override;
  std::shared_ptr<zy_shim::MTLCommandBuffer> drawToTarget(
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) override;
  std::shared_ptr<zy_shim::MTLCommandBuffer> drawMetalTexture(
      std::shared_ptr<zy_shim::MTLTexture> texture,
      ZyCMetalRenderTarget* target,
      ZyCRenderCoordinate* coordinate) override;
  ZyIMetalRenderer* rendererImpl() const { return rendererImpl_.get(); }

 private:
  std::unique_ptr<ZyIMetalRenderer> rendererImpl_;
  std::shared_ptr<ZyCMetalContext> context_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_RENDERER_H_
