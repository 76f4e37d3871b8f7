/*
 * Sets up the Metal objects that the renderers share and hands them out, making the command buffer
 * and the RGB kernels on first request. Draws into textures collect in one shared command buffer;
 * flush, finish and waitUntilScheduled each commit it and drop it, and differ in how long they
 * block. Textures are made through the Core Video cache over pixel buffers, so both views share
 * one piece of memory.
 */
#include "video/mac/graphics/metal/zyc_metal_context.h"

#include "base/logging.h"
#include "video/mac/graphics/metal/zyc_metal_pixel_buffer_uploader.h"
#include "video/mac/graphics/metal/zyc_metal_render_kernel.h"
#include "video/mac/graphics/metal/zyc_metal_shaders.h"

namespace mavel {

// Takes its own reference on the pixel buffer, so the caller may release its reference after
// construction; the destructor gives this one back.
ZyCMetalTexture::ZyCMetalTexture(std::shared_ptr<zy_shim::MTLTexture> texture,
                                 zy_shim::CVPixelBufferRef pixelBuffer)
    : texture_(std::move(texture)),
      pixelBuffer_(zy_shim::CVPixelBufferRetain(pixelBuffer)) {}

ZyCMetalTexture::~ZyCMetalTexture() {
  zy_shim::CVPixelBufferRelease(pixelBuffer_);
}

std::shared_ptr<ZyCMetalContext> ZyCMetalContext::create() {
  // The constructor is private, so make_shared cannot reach it.
  std::shared_ptr<ZyCMetalContext> context(new ZyCMetalContext);
  context->device_ = zy_shim::MTLCreateSystemDefaultDevice();
  // Without a device the queue stays null too, and sharedCommandBuffer() then returns null.
  if (context->device_)
    context->commandQueue_ = context->device_->newCommandQueue();
  const zy_shim::CVReturn status =
      zy_shim::CVMetalTextureCacheCreate(nullptr, nullptr, context->device_,
                                         nullptr, &context->metalTextureCache_);
  if (status != zy_shim::kCVReturnSuccess) {
    LOG(ERROR) << "CVMetalTextureCacheCreate fail " << status;
    context->metalTextureCache_ = nullptr;
  }
  return context;
}

ZyCMetalContext::~ZyCMetalContext() {
  if (metalTextureCache_)
    zy_shim::CVMetalTextureCacheRelease(metalTextureCache_);
}

std::shared_ptr<zy_shim::MTLCommandBuffer>
ZyCMetalContext::sharedCommandBuffer() {
  // A committed Metal command buffer takes no more encoding, which is why the submitting methods
  // reset this member and the next draw starts a fresh one here.
  if (!sharedCommandBuffer_ && commandQueue_)
    sharedCommandBuffer_ = commandQueue_->commandBuffer();
  return sharedCommandBuffer_;
}

std::shared_ptr<ZyCMetalRenderKernel>
ZyCMetalContext::sharedBGRARenderKernel() {
  // A failed build leaves the member null, so the next call compiles again.
  if (!sharedBGRARenderKernel_) {
    RegisterMetalRgbShaders();
    // The kernel keeps this context as a weak pointer, so owning the kernel here makes no
    // reference cycle. shared_from_this() needs the context to be held by a shared_ptr, as
    // create() arranges.
    sharedBGRARenderKernel_ = ZyCMetalRenderKernel::kernelWithSource(
        ZyCMetalShaders::buildShaderSourceWithFragmentSource(
            ZyCMetalShaders::bgraFragmentFunc()),
        shared_from_this(), ZyCMetalShaders::defaultVertexFuncName(),
        ZyCMetalShaders::defaultFragmentFuncName());
  }
  return sharedBGRARenderKernel_;
}

std::shared_ptr<ZyCMetalRenderKernel>
ZyCMetalContext::sharedRGBARenderKernel() {
  if (!sharedRGBARenderKernel_) {
    RegisterMetalRgbShaders();
    sharedRGBARenderKernel_ = ZyCMetalRenderKernel::kernelWithSource(
        ZyCMetalShaders::buildShaderSourceWithFragmentSource(
            ZyCMetalShaders::rgbaFragmentFunc()),
        shared_from_this(), ZyCMetalShaders::defaultVertexFuncName(),
        ZyCMetalShaders::defaultFragmentFuncName());
  }
  return sharedRGBARenderKernel_;
}

std::unique_ptr<ZyCMetalTexture> ZyCMetalContext::newZyCMetalTexture(
    size_t width,
    size_t height) {
  zy_shim::CVPixelBufferAttributes attributes;
  attributes.io_surface = true;
  attributes.metal_compatible = true;
  zy_shim::CVPixelBufferRef buffer = nullptr;
  if (zy_shim::CVPixelBufferCreate(
          nullptr, width, height, zy_shim::kCVPixelFormatType_32BGRA,
          &attributes, &buffer) != zy_shim::kCVReturnSuccess)
    return nullptr;
  std::shared_ptr<zy_shim::MTLTexture> texture =
      textureFromCVPixelBuffer(buffer);
  std::unique_ptr<ZyCMetalTexture> out;
  if (texture)
    out = std::make_unique<ZyCMetalTexture>(std::move(texture), buffer);
  // Drops the reference from CVPixelBufferCreate. On success the wrapper's own reference keeps the
  // buffer alive; without a texture this was the last one held here.
  zy_shim::CVPixelBufferRelease(buffer);
  return out;
}

std::shared_ptr<zy_shim::MTLTexture> ZyCMetalContext::textureFromCVPixelBuffer(
    zy_shim::CVPixelBufferRef pixelBuffer) {
  return ZyCMetalPixelBufferUploader::metalTextureFromRGBPixelBuffer(
      pixelBuffer, metalTextureCache_);
}

// Returns without waiting, so the GPU may still be working on the targets.
void ZyCMetalContext::flush() {
  if (!sharedCommandBuffer_)
    return;
  sharedCommandBuffer_->commit();
  sharedCommandBuffer_.reset();
}

// Blocks until the GPU has finished, so the results can be read by the CPU afterwards.
void ZyCMetalContext::finish() {
  if (!sharedCommandBuffer_)
    return;
  sharedCommandBuffer_->commit();
  sharedCommandBuffer_->waitUntilCompleted();
  sharedCommandBuffer_.reset();
}

// Blocks until the work is scheduled on the GPU, which is earlier than its completion.
void ZyCMetalContext::waitUntilScheduled() {
  if (!sharedCommandBuffer_)
    return;
  sharedCommandBuffer_->commit();
  sharedCommandBuffer_->waitUntilScheduled();
  sharedCommandBuffer_.reset();
}

}  // namespace mavel
