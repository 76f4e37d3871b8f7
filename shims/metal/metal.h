// Stand-in for the Metal device calls the video classes make, on the CPU.
// Textures (R8Unorm, RG8Unorm, BGRA8Unorm) live in memory; a command
// buffer records its passes and runs them, in order, when it is committed.
// Shading-language source cannot be compiled here: newLibraryWithSource
// matches the text against the texts the program registered with
// MTLShimRegisterLibrarySource and binds the C++ function given for each
// named function; any other text fails with a compile error. Compute
// pipelines report a fixed thread execution width (32) and maximum group
// size (512).
//
// Devices, queues and pipelines may be shared across threads; one command
// buffer and its encoders belong to one thread at a time.
#ifndef SHIMS_METAL_METAL_H_
#define SHIMS_METAL_METAL_H_

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shims/metal/mtl_texture.h"

namespace zy_shim {

inline constexpr size_t kMTLShimThreadExecutionWidth = 32;
inline constexpr size_t kMTLShimMaxTotalThreadsPerThreadgroup = 512;
inline constexpr size_t kMTLShimMaxBindings = 8;

enum MTLDataType : uint32_t {
  MTLDataTypeNone = 0,
  MTLDataTypeStruct = 1,
  MTLDataTypeFloat = 3,
  MTLDataTypeFloat2 = 4,
  MTLDataTypeFloat3 = 5,
  MTLDataTypeFloat4 = 6,
  MTLDataTypeFloat3x3 = 11,
};
enum MTLArgumentType : uint32_t {
  MTLArgumentTypeBuffer = 0,
  MTLArgumentTypeTexture = 2,
};
enum MTLFunctionType : uint32_t {
  MTLFunctionTypeVertex = 1,
  MTLFunctionTypeFragment = 2,
  MTLFunctionTypeKernel = 3,
};
enum MTLCommandBufferStatus : uint32_t {
  MTLCommandBufferStatusNotEnqueued = 0,
  MTLCommandBufferStatusCompleted = 4,
};

// A texture over CPU memory: its own, or memory another object (a pixel
// buffer plane) keeps alive through `owner`.
class MTLShimTexture : public MTLTexture {
 public:
  MTLShimTexture(MTLPixelFormat format, size_t width, size_t height);
  MTLShimTexture(MTLPixelFormat format,
                 size_t width,
                 size_t height,
                 uint8_t* bytes,
                 size_t bytesPerRow,
                 std::shared_ptr<void> owner);
  size_t width() const override { return width_; }
  size_t height() const override { return height_; }
  MTLPixelFormat pixelFormat() const override { return format_; }
  void getBytes(void* pixelBytes,
                size_t bytesPerRow,
                MTLRegion region,
                size_t mipmapLevel) const override;
  void replaceRegion(MTLRegion region,
                     size_t mipmapLevel,
                     const void* pixelBytes,
                     size_t bytesPerRow) override;
  uint8_t* shimBytes() const override { return bytes_; }
  size_t shimBytesPerRow() const override { return bytesPerRow_; }

 private:
  MTLPixelFormat format_;
  size_t width_, height_;
  std::vector<uint8_t> own_;
  uint8_t* bytes_;
  size_t bytesPerRow_;
  std::shared_ptr<void> owner_;
};

// Bytes per pixel of the three formats; 0 for others.
size_t MTLShimBytesPerPixel(MTLPixelFormat format);

struct MTLTextureDescriptor {
  MTLPixelFormat pixelFormat = MTLPixelFormatInvalid;
  size_t width = 0, height = 0;
  bool mipmapped = false;
  static MTLTextureDescriptor texture2DDescriptorWithPixelFormat(
      MTLPixelFormat format,
      size_t width,
      size_t height,
      bool mipmapped) {
    return {format, width, height, mipmapped};
  }
};

class MTLBuffer {
 public:
  explicit MTLBuffer(size_t length) : bytes_(length) {}
  void* contents() { return bytes_.data(); }
  size_t length() const { return bytes_.size(); }

 private:
  std::vector<uint8_t> bytes_;
};

// What one compute thread row or one fragment sees: the bound textures and
// buffers by index (null where nothing is bound).
struct MTLShimBindings {
  MTLTexture* textures[kMTLShimMaxBindings] = {};
  const uint8_t* buffers[kMTLShimMaxBindings] = {};
};
// Runs the threads (x_begin .. x_end - 1, y) of a grid of `grid_width` ×
// `grid_height` threads.
using MTLShimComputeRow = void (*)(const MTLShimBindings& bindings,
                                   uint32_t y,
                                   uint32_t x_begin,
                                   uint32_t x_end);
// The colour of a fragment at texture coordinate (u, v): rgba in 0..1.
using MTLShimFragment = void (*)(const MTLShimBindings& bindings,
                                 float u,
                                 float v,
                                 float rgba[4]);

struct MTLArgument {
  std::string name;
  MTLArgumentType type = MTLArgumentTypeBuffer;
  size_t index = 0;
  MTLDataType bufferDataType = MTLDataTypeNone;
  size_t bufferDataSize = 0;
};

struct MTLShimFunctionDef {
  std::string name;
  MTLFunctionType functionType = MTLFunctionTypeKernel;
  MTLShimComputeRow compute = nullptr;
  MTLShimFragment fragment = nullptr;
  std::vector<MTLArgument> arguments;  // reflection: the buffer arguments
};

// The program's own texts, with the functions each defines. Registering a
// text again replaces its functions.
void MTLShimRegisterLibrarySource(const std::string& source,
                                  std::vector<MTLShimFunctionDef> functions);

class MTLFunction {
 public:
  explicit MTLFunction(MTLShimFunctionDef def) : def_(std::move(def)) {}
  const std::string& name() const { return def_.name; }
  MTLFunctionType functionType() const { return def_.functionType; }
  const MTLShimFunctionDef& shimDef() const { return def_; }

 private:
  MTLShimFunctionDef def_;
};

class MTLLibrary {
 public:
  explicit MTLLibrary(std::vector<MTLShimFunctionDef> functions)
      : functions_(std::move(functions)) {}
  // Null for a name the library lacks.
  std::shared_ptr<MTLFunction> newFunctionWithName(
      const std::string& name) const;

 private:
  std::vector<MTLShimFunctionDef> functions_;
};

class MTLComputePipelineState {
 public:
  explicit MTLComputePipelineState(std::shared_ptr<MTLFunction> function)
      : function_(std::move(function)) {}
  size_t threadExecutionWidth() const { return kMTLShimThreadExecutionWidth; }
  size_t maxTotalThreadsPerThreadgroup() const {
    return kMTLShimMaxTotalThreadsPerThreadgroup;
  }
  const MTLFunction& function() const { return *function_; }

 private:
  std::shared_ptr<MTLFunction> function_;
};

class MTLCommandBuffer;

class MTLComputeCommandEncoder {
 public:
  explicit MTLComputeCommandEncoder(MTLCommandBuffer* owner) : owner_(owner) {}
  void setComputePipelineState(std::shared_ptr<MTLComputePipelineState> state) {
    state_ = std::move(state);
  }
  void setTexture(std::shared_ptr<MTLTexture> texture, size_t index);
  void setBuffer(std::shared_ptr<MTLBuffer> buffer,
                 size_t offset,
                 size_t index);
  // Records one dispatch of groups × threads per group.
  void dispatchThreadgroups(MTLSize threadgroups, MTLSize threadsPerGroup);
  void endEncoding() {}

 private:
  MTLCommandBuffer* owner_;
  std::shared_ptr<MTLComputePipelineState> state_;
  std::shared_ptr<MTLTexture> textures_[kMTLShimMaxBindings];
  std::shared_ptr<MTLBuffer> buffers_[kMTLShimMaxBindings];
  size_t offsets_[kMTLShimMaxBindings] = {};
};

class MTLBlitCommandEncoder {
 public:
  explicit MTLBlitCommandEncoder(MTLCommandBuffer* owner) : owner_(owner) {}
  // Whole-texture copy of slice 0, level 0 (sizes and formats must match).
  void copyFromTexture(std::shared_ptr<MTLTexture> source,
                       std::shared_ptr<MTLTexture> destination);
  void endEncoding() {}

 private:
  MTLCommandBuffer* owner_;
};

enum MTLLoadAction : uint32_t {
  MTLLoadActionDontCare = 0,
  MTLLoadActionLoad = 1,
  MTLLoadActionClear = 2,
};
enum MTLStoreAction : uint32_t {
  MTLStoreActionDontCare = 0,
  MTLStoreActionStore = 1,
};
enum MTLPrimitiveType : uint32_t {
  MTLPrimitiveTypeTriangleStrip = 4,
};
struct MTLClearColor {
  double red = 0, green = 0, blue = 0, alpha = 1;
};
inline MTLClearColor MTLClearColorMake(double r, double g, double b, double a) {
  return {r, g, b, a};
}

struct MTLRenderPassColorAttachmentDescriptor {
  std::shared_ptr<MTLTexture> texture;
  MTLLoadAction loadAction = MTLLoadActionDontCare;
  MTLStoreAction storeAction = MTLStoreActionStore;
  MTLClearColor clearColor;
};
// Colour attachment 0 only.
struct MTLRenderPassDescriptor {
  MTLRenderPassColorAttachmentDescriptor colorAttachments[1];
};

struct MTLRenderPipelineDescriptor {
  std::shared_ptr<MTLFunction> vertexFunction;
  std::shared_ptr<MTLFunction> fragmentFunction;
  MTLPixelFormat colorAttachmentPixelFormat = MTLPixelFormatInvalid;
};
struct MTLRenderPipelineReflection {
  std::vector<MTLArgument> vertexArguments;
  std::vector<MTLArgument> fragmentArguments;
};

class MTLRenderPipelineState {
 public:
  explicit MTLRenderPipelineState(MTLRenderPipelineDescriptor descriptor)
      : descriptor_(std::move(descriptor)) {}
  const MTLRenderPipelineDescriptor& shimDescriptor() const {
    return descriptor_;
  }

 private:
  MTLRenderPipelineDescriptor descriptor_;
};

// Draws 4-vertex triangle strips: positions (x, y) from vertex buffer 0,
// texture coordinates from vertex buffer 1, interpolated across each
// triangle; the fragment function colours each covered pixel centre of
// the BGRA8 colour attachment.
class MTLRenderCommandEncoder {
 public:
  MTLRenderCommandEncoder(MTLCommandBuffer* owner,
                          const MTLRenderPassDescriptor& descriptor);
  void setRenderPipelineState(std::shared_ptr<MTLRenderPipelineState> state) {
    state_ = std::move(state);
  }
  // The bytes are copied.
  void setVertexBytes(const void* bytes, size_t length, size_t index);
  void setFragmentTexture(std::shared_ptr<MTLTexture> texture, size_t index);
  void setFragmentBuffer(std::shared_ptr<MTLBuffer> buffer,
                         size_t offset,
                         size_t index);
  void setFragmentBytes(const void* bytes, size_t length, size_t index);
  void drawPrimitives(MTLPrimitiveType type,
                      size_t vertexStart,
                      size_t vertexCount);
  void endEncoding() {}

 private:
  MTLCommandBuffer* owner_;
  std::shared_ptr<MTLTexture> target_;
  std::shared_ptr<MTLRenderPipelineState> state_;
  std::vector<uint8_t> vertexBytes_[2];
  std::shared_ptr<MTLTexture> textures_[kMTLShimMaxBindings];
  std::shared_ptr<MTLBuffer> buffers_[kMTLShimMaxBindings];
  size_t offsets_[kMTLShimMaxBindings] = {};
};

class CAMetalDrawable;

class MTLCommandBuffer {
 public:
  std::unique_ptr<MTLRenderCommandEncoder> renderCommandEncoderWithDescriptor(
      const MTLRenderPassDescriptor& descriptor) {
    return std::make_unique<MTLRenderCommandEncoder>(this, descriptor);
  }
  // Counted by the drawable when the buffer commits.
  void presentDrawable(std::shared_ptr<CAMetalDrawable> drawable);
  std::unique_ptr<MTLComputeCommandEncoder> computeCommandEncoder() {
    return std::make_unique<MTLComputeCommandEncoder>(this);
  }
  std::unique_ptr<MTLBlitCommandEncoder> blitCommandEncoder() {
    return std::make_unique<MTLBlitCommandEncoder>(this);
  }
  // Runs after the passes, at commit, in the order added.
  void addCompletedHandler(std::function<void(MTLCommandBuffer*)> handler) {
    completedHandlers_.push_back(std::move(handler));
  }
  // Runs the recorded passes, then the completed handlers; a buffer
  // commits once.
  void commit();
  void waitUntilCompleted() {}
  void waitUntilScheduled() {}
  MTLCommandBufferStatus status() const { return status_; }

  // For the encoders.
  void shimAppend(std::function<void()> pass) {
    passes_.push_back(std::move(pass));
  }

 private:
  std::vector<std::function<void()>> passes_;
  std::vector<std::shared_ptr<CAMetalDrawable>> presents_;
  std::vector<std::function<void(MTLCommandBuffer*)>> completedHandlers_;
  MTLCommandBufferStatus status_ = MTLCommandBufferStatusNotEnqueued;
};

class MTLDevice;

class MTLCommandQueue {
 public:
  explicit MTLCommandQueue(MTLDevice* device) : device_(device) {}
  std::shared_ptr<MTLCommandBuffer> commandBuffer() {
    return std::make_shared<MTLCommandBuffer>();
  }
  MTLDevice* device() const { return device_; }

 private:
  MTLDevice* device_;
};

class MTLDevice : public std::enable_shared_from_this<MTLDevice> {
 public:
  std::shared_ptr<MTLCommandQueue> newCommandQueue() {
    return std::make_shared<MTLCommandQueue>(this);
  }
  // Null for a size of 0 or another format.
  std::shared_ptr<MTLTexture> newTextureWithDescriptor(
      const MTLTextureDescriptor& descriptor);
  // Null for a length of 0 or an injected failure.
  std::shared_ptr<MTLBuffer> newBufferWithLength(size_t length);
  // Null with `error` set ("compile error: ...") for a text the program
  // did not register.
  std::shared_ptr<MTLLibrary> newLibraryWithSource(const std::string& source,
                                                   std::string* error);
  std::shared_ptr<MTLComputePipelineState> newComputePipelineStateWithFunction(
      std::shared_ptr<MTLFunction> function,
      std::string* error);
  // Null with `error` unless both functions are given, of their kinds, and
  // the attachment is BGRA8. The reflection lists the fragment function's
  // buffer arguments.
  std::shared_ptr<MTLRenderPipelineState> newRenderPipelineStateWithDescriptor(
      const MTLRenderPipelineDescriptor& descriptor,
      MTLRenderPipelineReflection* reflection,
      std::string* error);
};

// A layer's drawable: a BGRA8 texture of the layer's drawable size.
class CAMetalDrawable {
 public:
  explicit CAMetalDrawable(std::shared_ptr<MTLTexture> texture)
      : texture_(std::move(texture)) {}
  const std::shared_ptr<MTLTexture>& texture() const { return texture_; }
  int presentCount() const { return presents_; }
  void shimPresented() { ++presents_; }

 private:
  std::shared_ptr<MTLTexture> texture_;
  int presents_ = 0;
};

class CAMetalLayer {
 public:
  void setDevice(std::shared_ptr<MTLDevice> device) {
    device_ = std::move(device);
  }
  const std::shared_ptr<MTLDevice>& device() const { return device_; }
  void setPixelFormat(MTLPixelFormat format) { pixelFormat_ = format; }
  MTLPixelFormat pixelFormat() const { return pixelFormat_; }
  void setFramebufferOnly(bool only) { framebufferOnly_ = only; }
  bool framebufferOnly() const { return framebufferOnly_; }
  void setDrawableSize(MTLSize size) {
    drawableSize_ = size;
    ++drawableSizeSets_;
  }
  MTLSize drawableSize() const { return drawableSize_; }
  // Linux only: how often the drawable size was set.
  int shimDrawableSizeSets() const { return drawableSizeSets_; }
  // Null without a device, a size of 0 or while drawables are switched off.
  std::shared_ptr<CAMetalDrawable> nextDrawable();

 private:
  std::shared_ptr<MTLDevice> device_;
  MTLPixelFormat pixelFormat_ = MTLPixelFormatBGRA8Unorm;
  bool framebufferOnly_ = true;
  MTLSize drawableSize_ = {0, 0, 1};
  int drawableSizeSets_ = 0;
};

// Bilinear, clamp-to-edge sample at normalised (u, v): channels 0..1 as
// the shading language sees them (r, g, b, a; BGRA texels are reordered).
void MTLShimSample(const MTLTexture* texture, float u, float v, float out[4]);

// One device per process.
std::shared_ptr<MTLDevice> MTLCreateSystemDefaultDevice();

// Linux only, for tests: the next `count` buffers fail to be made; layers
// give no drawable while `off`.
void MTLShimFailNextBuffers(int count);
void CAMetalLayerShimSetNoDrawables(bool off);

}  // namespace zy_shim

#endif  // SHIMS_METAL_METAL_H_
