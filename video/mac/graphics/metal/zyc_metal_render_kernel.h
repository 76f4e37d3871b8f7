// ZyCMetalRenderKernel: a render pipeline compiled at run time from
// shading-language source, drawing its textures as one quad into a render
// target; fragment parameters are bound by name through the pipeline's
// reflection. Holds its context weakly: once the context is gone it draws
// nothing.
//
// Render targets: a view's drawable (type 0; its descriptor is set for each
// frame; draws go on a new command buffer returned to the caller) and a
// texture (type 1; draws wait in the context's shared buffer).
//
// Used from the owning renderer's queue.
#ifndef VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_RENDER_KERNEL_H_
#define VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_RENDER_KERNEL_H_

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shims/metal/metal.h"
#include "video/mac/graphics/metal/zyc_render_coordinate.h"

namespace mavel {

class ZyCMetalContext;

class ZyCMetalRenderTarget {
 public:
  virtual ~ZyCMetalRenderTarget() = default;
  virtual int type() const = 0;  // 0 view, 1 texture
  virtual const zy_shim::MTLRenderPassDescriptor* renderPassDescriptor()
      const = 0;
};

class ZyCMetalRenderTargetView : public ZyCMetalRenderTarget {
 public:
  int type() const override { return 0; }
  const zy_shim::MTLRenderPassDescriptor* renderPassDescriptor()
      const override {
    return hasDescriptor_ ? &renderPassDescriptor_ : nullptr;
  }
  void updateRenderPassDescriptor(
      const zy_shim::MTLRenderPassDescriptor* descriptor) {
    hasDescriptor_ = descriptor != nullptr;
    if (descriptor)
      renderPassDescriptor_ = *descriptor;
  }

 private:
  bool hasDescriptor_ = false;
  zy_shim::MTLRenderPassDescriptor renderPassDescriptor_;
};

class ZyCMetalRenderTargetTexture : public ZyCMetalRenderTarget {
 public:
  // Colour attachment 0: the texture, load don't-care, store.
  explicit ZyCMetalRenderTargetTexture(
      std::shared_ptr<zy_shim::MTLTexture> texture);
  int type() const override { return 1; }
  const zy_shim::MTLRenderPassDescriptor* renderPassDescriptor()
      const override {
    return &renderPassDesc_;
  }

 private:
  zy_shim::MTLRenderPassDescriptor renderPassDesc_;
};

// A fragment parameter: a Metal buffer, or bytes (the argument's declared
// size is read from `bytes`).
struct ZyCMetalParameter {
  std::shared_ptr<zy_shim::MTLBuffer> buffer;
  const void* bytes = nullptr;
};

class ZyCMetalRenderKernel {
 public:
  // Null when the source does not compile, a function is missing or the
  // pipeline cannot be made.
  static std::shared_ptr<ZyCMetalRenderKernel> kernelWithSource(
      const std::string& source,
      const std::shared_ptr<ZyCMetalContext>& context,
      const std::string& vertexFunction,
      const std::string& fragmentFunction);
  ZyCMetalRenderKernel(
      std::weak_ptr<ZyCMetalContext> context,
      std::shared_ptr<zy_shim::MTLRenderPipelineState> renderPipelineState,
      zy_shim::MTLRenderPipelineReflection reflection);

  // The command buffer to present and commit for a view target; null for a
  // texture target (or when nothing could be drawn).
  std::shared_ptr<zy_shim::MTLCommandBuffer> renderTextures(
      const std::vector<std::shared_ptr<zy_shim::MTLTexture>>& textures,
      ZyCMetalRenderTarget* target,
      const std::map<std::string, ZyCMetalParameter>* parameters,
      ZyCRenderCoordinate* coordinate);
  void applyFragmentParameters(
      const std::map<std::string, ZyCMetalParameter>& parameters,
      zy_shim::MTLRenderCommandEncoder* encoder);
  std::shared_ptr<zy_shim::MTLDevice> device() const;

 private:
  std::weak_ptr<ZyCMetalContext> context_;
  std::shared_ptr<zy_shim::MTLRenderPipelineState> renderPipelineState_;
  zy_shim::MTLRenderPipelineReflection reflection_;
};

extern const float gDefaultPositionVertexData[8];
extern const float gDefaultTexcoordVertexData[8];

}  // namespace mavel

#endif  // VIDEO_MAC_GRAPHICS_METAL_ZYC_METAL_RENDER_KERNEL_H_
