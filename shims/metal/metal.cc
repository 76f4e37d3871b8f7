#include "shims/metal/metal.h"

#include <math.h>
#include <string.h>

#include <atomic>
#include <map>
#include <mutex>

namespace zy_shim {
namespace {

std::atomic<int> g_fail_buffers{0};
std::atomic<bool> g_no_drawables{false};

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
  for (const auto& drawable : presents_)
    drawable->shimPresented();
  presents_.clear();
  status_ = MTLCommandBufferStatusCompleted;
  std::vector<std::function<void(MTLCommandBuffer*)>> handlers;
  handlers.swap(completedHandlers_);
  for (const auto& handler : handlers)
    handler(this);
}

void MTLCommandBuffer::presentDrawable(
    std::shared_ptr<CAMetalDrawable> drawable) {
  if (drawable)
    presents_.push_back(std::move(drawable));
}

void MTLShimSample(const MTLTexture* t, float u, float v, float out[4]) {
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
  const uint8_t* bytes = t ? t->shimBytes() : nullptr;
  if (!bytes || !t->width() || !t->height())
    return;
  const int w = static_cast<int>(t->width());
  const int h = static_cast<int>(t->height());
  const size_t row = t->shimBytesPerRow();
  const MTLPixelFormat format = t->pixelFormat();
  const int bpp = static_cast<int>(MTLShimBytesPerPixel(format));
  auto clamp = [](int x, int n) { return x < 0 ? 0 : (x >= n ? n - 1 : x); };
  const float px = u * w - 0.5f, py = v * h - 0.5f;
  const float fx = floorf(px), fy = floorf(py);
  const float ax = px - fx, ay = py - fy;
  const int xs[2] = {clamp(int(fx), w), clamp(int(fx) + 1, w)};
  const int ys[2] = {clamp(int(fy), h), clamp(int(fy) + 1, h)};
  float texel[4][4];
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const uint8_t* p = bytes + ys[j] * row + xs[i] * bpp;
      float* c = texel[j * 2 + i];
      if (format == MTLPixelFormatBGRA8Unorm) {
        c[0] = p[2];
        c[1] = p[1];
        c[2] = p[0];
        c[3] = p[3];
      } else {
        c[0] = p[0];
        c[1] = bpp > 1 ? p[1] : 0;
        c[2] = 0;
        c[3] = 255;
      }
    }
  }
  for (int k = 0; k < 4; ++k) {
    const float top = texel[0][k] + (texel[1][k] - texel[0][k]) * ax;
    const float bottom = texel[2][k] + (texel[3][k] - texel[2][k]) * ax;
    out[k] = (top + (bottom - top) * ay) / 255.0f;
  }
}

namespace {

uint8_t ToUnorm(float v) {
  if (!(v > 0))
    return 0;
  if (v >= 1)
    return 255;
  return static_cast<uint8_t>(v * 255.0f + 0.5f);
}

}  // namespace

MTLRenderCommandEncoder::MTLRenderCommandEncoder(
    MTLCommandBuffer* owner,
    const MTLRenderPassDescriptor& descriptor)
    : owner_(owner), target_(descriptor.colorAttachments[0].texture) {
  const MTLRenderPassColorAttachmentDescriptor& a =
      descriptor.colorAttachments[0];
  if (a.loadAction != MTLLoadActionClear || !target_)
    return;
  std::shared_ptr<MTLTexture> target = target_;
  const MTLClearColor c = a.clearColor;
  owner_->shimAppend([target, c] {
    uint8_t* bytes = target->shimBytes();
    if (!bytes || target->pixelFormat() != MTLPixelFormatBGRA8Unorm)
      return;
    const uint8_t px[4] = {ToUnorm(float(c.blue)), ToUnorm(float(c.green)),
                           ToUnorm(float(c.red)), ToUnorm(float(c.alpha))};
    for (size_t y = 0; y < target->height(); ++y) {
      for (size_t x = 0; x < target->width(); ++x)
        memcpy(bytes + y * target->shimBytesPerRow() + x * 4, px, 4);
    }
  });
}

void MTLRenderCommandEncoder::setVertexBytes(const void* bytes,
                                             size_t length,
                                             size_t index) {
  if (index < 2 && bytes) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    vertexBytes_[index].assign(b, b + length);
  }
}

void MTLRenderCommandEncoder::setFragmentTexture(
    std::shared_ptr<MTLTexture> texture,
    size_t index) {
  if (index < kMTLShimMaxBindings)
    textures_[index] = std::move(texture);
}

void MTLRenderCommandEncoder::setFragmentBuffer(
    std::shared_ptr<MTLBuffer> buffer,
    size_t offset,
    size_t index) {
  if (index < kMTLShimMaxBindings) {
    buffers_[index] = std::move(buffer);
    offsets_[index] = offset;
  }
}

void MTLRenderCommandEncoder::setFragmentBytes(const void* bytes,
                                               size_t length,
                                               size_t index) {
  if (index >= kMTLShimMaxBindings || !bytes || !length)
    return;
  auto buffer = std::make_shared<MTLBuffer>(length);
  memcpy(buffer->contents(), bytes, length);
  setFragmentBuffer(std::move(buffer), 0, index);
}

void MTLRenderCommandEncoder::drawPrimitives(MTLPrimitiveType type,
                                             size_t start,
                                             size_t count) {
  if (type != MTLPrimitiveTypeTriangleStrip || start != 0 || count != 4 ||
      !state_ || !target_ || vertexBytes_[0].size() < 32 ||
      vertexBytes_[1].size() < 32)
    return;
  MTLShimFragment fragment =
      state_->shimDescriptor().fragmentFunction
          ? state_->shimDescriptor().fragmentFunction->shimDef().fragment
          : nullptr;
  if (!fragment)
    return;
  struct Pass {
    std::shared_ptr<MTLTexture> target;
    float pos[8], tex[8];
    std::shared_ptr<MTLTexture> textures[kMTLShimMaxBindings];
    std::shared_ptr<MTLBuffer> buffers[kMTLShimMaxBindings];
    size_t offsets[kMTLShimMaxBindings];
    MTLShimFragment fragment;
  };
  auto pass = std::make_shared<Pass>();
  pass->target = target_;
  memcpy(pass->pos, vertexBytes_[0].data(), 32);
  memcpy(pass->tex, vertexBytes_[1].data(), 32);
  for (size_t i = 0; i < kMTLShimMaxBindings; ++i) {
    pass->textures[i] = textures_[i];
    pass->buffers[i] = buffers_[i];
    pass->offsets[i] = offsets_[i];
  }
  pass->fragment = fragment;
  owner_->shimAppend([pass] {
    MTLTexture* target = pass->target.get();
    uint8_t* bytes = target->shimBytes();
    if (!bytes || target->pixelFormat() != MTLPixelFormatBGRA8Unorm)
      return;
    MTLShimBindings bindings;
    for (size_t i = 0; i < kMTLShimMaxBindings; ++i) {
      bindings.textures[i] = pass->textures[i].get();
      if (pass->buffers[i]) {
        bindings.buffers[i] =
            static_cast<const uint8_t*>(pass->buffers[i]->contents()) +
            pass->offsets[i];
      }
    }
    const size_t w = target->width(), h = target->height();
    // The strip's two triangles: (0, 1, 2) and (1, 2, 3).
    const int tris[2][3] = {{0, 1, 2}, {1, 2, 3}};
    for (size_t y = 0; y < h; ++y) {
      const float ny = 1.0f - (2.0f * y + 1) / h;
      for (size_t x = 0; x < w; ++x) {
        const float nx = (2.0f * x + 1) / w - 1.0f;
        for (const auto& t : tris) {
          const float* a = &pass->pos[t[0] * 2];
          const float* b = &pass->pos[t[1] * 2];
          const float* c = &pass->pos[t[2] * 2];
          const float d =
              (b[1] - c[1]) * (a[0] - c[0]) + (c[0] - b[0]) * (a[1] - c[1]);
          if (d == 0)
            continue;
          const float l0 =
              ((b[1] - c[1]) * (nx - c[0]) + (c[0] - b[0]) * (ny - c[1])) / d;
          const float l1 =
              ((c[1] - a[1]) * (nx - c[0]) + (a[0] - c[0]) * (ny - c[1])) / d;
          const float l2 = 1.0f - l0 - l1;
          const float eps = -1e-6f;
          if (l0 < eps || l1 < eps || l2 < eps)
            continue;
          const float* ta = &pass->tex[t[0] * 2];
          const float* tb = &pass->tex[t[1] * 2];
          const float* tc = &pass->tex[t[2] * 2];
          const float u = l0 * ta[0] + l1 * tb[0] + l2 * tc[0];
          const float v = l0 * ta[1] + l1 * tb[1] + l2 * tc[1];
          float rgba[4];
          pass->fragment(bindings, u, v, rgba);
          uint8_t* p = bytes + y * target->shimBytesPerRow() + x * 4;
          p[0] = ToUnorm(rgba[2]);
          p[1] = ToUnorm(rgba[1]);
          p[2] = ToUnorm(rgba[0]);
          p[3] = ToUnorm(rgba[3]);
          break;
        }
      }
    }
  });
}

std::shared_ptr<CAMetalDrawable> CAMetalLayer::nextDrawable() {
  if (g_no_drawables.load() || !device_ || !drawableSize_.width ||
      !drawableSize_.height)
    return nullptr;
  return std::make_shared<CAMetalDrawable>(std::make_shared<MTLShimTexture>(
      MTLPixelFormatBGRA8Unorm, drawableSize_.width, drawableSize_.height));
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

std::shared_ptr<MTLRenderPipelineState>
MTLDevice::newRenderPipelineStateWithDescriptor(
    const MTLRenderPipelineDescriptor& descriptor,
    MTLRenderPipelineReflection* reflection,
    std::string* error) {
  if (!descriptor.vertexFunction || !descriptor.fragmentFunction ||
      descriptor.vertexFunction->functionType() != MTLFunctionTypeVertex ||
      descriptor.fragmentFunction->functionType() != MTLFunctionTypeFragment ||
      descriptor.colorAttachmentPixelFormat != MTLPixelFormatBGRA8Unorm) {
    if (error)
      *error = "invalid render pipeline descriptor";
    return nullptr;
  }
  if (reflection) {
    reflection->vertexArguments =
        descriptor.vertexFunction->shimDef().arguments;
    reflection->fragmentArguments =
        descriptor.fragmentFunction->shimDef().arguments;
  }
  return std::make_shared<MTLRenderPipelineState>(descriptor);
}

std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice() {
  static std::shared_ptr<MTLDevice>* device =
      new std::shared_ptr<MTLDevice>(std::make_shared<MTLDevice>());
  return *device;
}

void MTLShimFailNextBuffers(int count) {
  g_fail_buffers.store(count);
}

void CAMetalLayerShimSetNoDrawables(bool off) {
  g_no_drawables.store(off);
}

}  // namespace zy_shim
