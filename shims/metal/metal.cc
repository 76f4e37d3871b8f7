#include "shims/metal/metal.h"

#include <string.h>

#include <atomic>
#include <map>
#include <mutex>

namespace zy_shim {
namespace {

std::atomic<int> g_fail_buffers{0};

struct Registry {
  std::mutex lock;
  std::map<std::string, std::vector<MTLShimFunctionDef>> sources;
};
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

bool ConsumeFailure(std::atomic<int>& counter) {
  int n = counter.load();
  while (n > 0) {
    if (counter.compare_exchange_weak(n, n - 1))
      return true;
  }
  return false;
}

}  // namespace

size_t MTLShimBytesPerPixel(MTLPixelFormat format) {
  switch (format) {
    case MTLPixelFormatR8Unorm:
      return 1;
    case MTLPixelFormatRG8Unorm:
      return 2;
    case MTLPixelFormatBGRA8Unorm:
      return 4;
    default:
      return 0;
  }
}

MTLShimTexture::MTLShimTexture(MTLPixelFormat format,
                               size_t width,
                               size_t height)
    : format_(format),
      width_(width),
      height_(height),
      own_(width * height * MTLShimBytesPerPixel(format)),
      bytes_(own_.data()),
      bytesPerRow_(width * MTLShimBytesPerPixel(format)) {}

MTLShimTexture::MTLShimTexture(MTLPixelFormat format,
                               size_t width,
                               size_t height,
                               uint8_t* bytes,
                               size_t bytesPerRow,
                               std::shared_ptr<void> owner)
    : format_(format),
      width_(width),
      height_(height),
      bytes_(bytes),
      bytesPerRow_(bytesPerRow),
      owner_(std::move(owner)) {}

void MTLShimTexture::getBytes(void* pixelBytes,
                              size_t bytesPerRow,
                              MTLRegion region,
                              size_t) const {
  const size_t bpp = MTLShimBytesPerPixel(format_);
  if (!pixelBytes || region.origin.x + region.size.width > width_ ||
      region.origin.y + region.size.height > height_)
    return;
  for (size_t y = 0; y < region.size.height; ++y) {
    memcpy(
        static_cast<uint8_t*>(pixelBytes) + y * bytesPerRow,
        bytes_ + (region.origin.y + y) * bytesPerRow_ + region.origin.x * bpp,
        region.size.width * bpp);
  }
}

void MTLShimTexture::replaceRegion(MTLRegion region,
                                   size_t,
                                   const void* pixelBytes,
                                   size_t bytesPerRow) {
  const size_t bpp = MTLShimBytesPerPixel(format_);
  if (!pixelBytes || region.origin.x + region.size.width > width_ ||
      region.origin.y + region.size.height > height_)
    return;
  for (size_t y = 0; y < region.size.height; ++y) {
    memcpy(
        bytes_ + (region.origin.y + y) * bytesPerRow_ + region.origin.x * bpp,
        static_cast<const uint8_t*>(pixelBytes) + y * bytesPerRow,
        region.size.width * bpp);
  }
}

void MTLShimRegisterLibrarySource(const std::string& source,
                                  std::vector<MTLShimFunctionDef> functions) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.sources[source] = std::move(functions);
}

std::shared_ptr<MTLFunction> MTLLibrary::newFunctionWithName(
    const std::string& name) const {
  for (const MTLShimFunctionDef& def : functions_) {
    if (def.name == name)
      return std::make_shared<MTLFunction>(def);
  }
  return nullptr;
}

void MTLComputeCommandEncoder::setTexture(std::shared_ptr<MTLTexture> texture,
                                          size_t index) {
  if (index < kMTLShimMaxBindings)
    textures_[index] = std::move(texture);
}

void MTLComputeCommandEncoder::setBuffer(std::shared_ptr<MTLBuffer> buffer,
                                         size_t offset,
                                         size_t index) {
  if (index < kMTLShimMaxBindings) {
    buffers_[index] = std::move(buffer);
    offsets_[index] = offset;
  }
}

void MTLComputeCommandEncoder::dispatchThreadgroups(MTLSize groups,
                                                    MTLSize threads) {
  if (!state_ || !state_->function().shimDef().compute)
    return;
  struct Pass {
    std::shared_ptr<MTLComputePipelineState> state;
    std::shared_ptr<MTLTexture> textures[kMTLShimMaxBindings];
    std::shared_ptr<MTLBuffer> buffers[kMTLShimMaxBindings];
    size_t offsets[kMTLShimMaxBindings];
    size_t grid_width, grid_height;
  };
  auto pass = std::make_shared<Pass>();
  pass->state = state_;
  for (size_t i = 0; i < kMTLShimMaxBindings; ++i) {
    pass->textures[i] = textures_[i];
    pass->buffers[i] = buffers_[i];
    pass->offsets[i] = offsets_[i];
  }
  pass->grid_width = groups.width * threads.width;
  pass->grid_height = groups.height * threads.height;
  owner_->shimAppend([pass] {
    MTLShimBindings bindings;
    for (size_t i = 0; i < kMTLShimMaxBindings; ++i) {
      bindings.textures[i] = pass->textures[i].get();
      if (pass->buffers[i]) {
        bindings.buffers[i] =
            static_cast<const uint8_t*>(pass->buffers[i]->contents()) +
            pass->offsets[i];
      }
    }
    MTLShimComputeRow row = pass->state->function().shimDef().compute;
    for (size_t y = 0; y < pass->grid_height; ++y)
      row(bindings, static_cast<uint32_t>(y), 0,
          static_cast<uint32_t>(pass->grid_width));
  });
}

void MTLBlitCommandEncoder::copyFromTexture(
    std::shared_ptr<MTLTexture> source,
    std::shared_ptr<MTLTexture> destination) {
  if (!source || !destination)
    return;
  owner_->shimAppend([source, destination] {
    if (source->width() != destination->width() ||
        source->height() != destination->height() ||
        source->pixelFormat() != destination->pixelFormat() ||
        !source->shimBytes())
      return;
    destination->replaceRegion(
        MTLRegionMake2D(0, 0, source->width(), source->height()), 0,
        source->shimBytes(), source->shimBytesPerRow());
  });
}

void MTLCommandBuffer::commit() {
  if (status_ == MTLCommandBufferStatusCompleted)
    return;
  std::vector<std::function<void()>> passes;
  passes.swap(passes_);
  for (const std::function<void()>& pass : passes)
    pass();
  status_ = MTLCommandBufferStatusCompleted;
}

std::shared_ptr<MTLTexture> MTLDevice::newTextureWithDescriptor(
    const MTLTextureDescriptor& descriptor) {
  if (!descriptor.width || !descriptor.height ||
      !MTLShimBytesPerPixel(descriptor.pixelFormat))
    return nullptr;
  return std::make_shared<MTLShimTexture>(descriptor.pixelFormat,
                                          descriptor.width, descriptor.height);
}

std::shared_ptr<MTLBuffer> MTLDevice::newBufferWithLength(size_t length) {
  if (!length || ConsumeFailure(g_fail_buffers))
    return nullptr;
  return std::make_shared<MTLBuffer>(length);
}

std::shared_ptr<MTLLibrary> MTLDevice::newLibraryWithSource(
    const std::string& source,
    std::string* error) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.lock);
  auto it = registry.sources.find(source);
  if (it == registry.sources.end()) {
    if (error)
      *error = "compile error: the source is not one of the program's";
    return nullptr;
  }
  return std::make_shared<MTLLibrary>(it->second);
}

std::shared_ptr<MTLComputePipelineState>
MTLDevice::newComputePipelineStateWithFunction(
    std::shared_ptr<MTLFunction> function,
    std::string* error) {
  if (!function || function->functionType() != MTLFunctionTypeKernel) {
    if (error)
      *error = "not a kernel function";
    return nullptr;
  }
  return std::make_shared<MTLComputePipelineState>(std::move(function));
}

std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice() {
  static std::shared_ptr<MTLDevice>* device =
      new std::shared_ptr<MTLDevice>(std::make_shared<MTLDevice>());
  return *device;
}

void MTLShimFailNextBuffers(int count) {
  g_fail_buffers.store(count);
}

}  // namespace zy_shim
