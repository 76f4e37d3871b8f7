// ZyCPixelTransferSessionMetalImpl: turns BGRA buffers into the encoders'
// YUV layouts (NV12, I420) with compute kernels, and resamples NV12 and
// I420 into I420; the destination's size is the output size. BGRA to I420
// falls back to the CPU (vImage) when the app is not active or the GPU
// transfer fails. The kernel and its pipeline are remade only when the
// kernel changes, the colour record only when the destination's matrix or
// range does.
//
// Shared by the process (copyPixelBuffer) and owned by the RGB-to-YUV
// filter; one lock keeps concurrent callers apart, and each transfer has
// finished when the call returns.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_TRANSFER_SESSION_METAL_IMPL_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_TRANSFER_SESSION_METAL_IMPL_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/synchronization/lock.h"
#include "shims/accelerate/vimage_conversion.h"
#include "shims/corevideo/cv_metal_texture_cache.h"
#include "shims/metal/metal.h"
#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session.h"
#include "video/mac/graphics/metal/zyc_metal_context.h"
#include "video/mac/graphics/metal/zyc_pixel_transfer_kernels.h"

namespace mavel {

class ZyCPixelTransferSessionMetalImpl : public ZyCPixelTransferSession {
 public:
  enum class Path { kNone, kGpu, kCpu };
  struct Outcome {
    Path path = Path::kNone;
    std::string kernel;  // the kernel of the GPU path, else empty
  };

  // Without a context: on the default device with its own queue and
  // texture cache. Over a context: its device, cache and queue. Null (and
  // an error line) when there is no texture cache.
  static std::shared_ptr<ZyCPixelTransferSessionMetalImpl> create(
      std::shared_ptr<ZyCMetalContext> metalContext = nullptr);
  ~ZyCPixelTransferSessionMetalImpl() override;

  bool transferPixelBuffer(zy_shim::CVPixelBufferRef source,
                           zy_shim::CVPixelBufferRef destination) override;
  // Sessions over a context: a BGRA texture into an NV12 or I420
  // destination (the RGB kernels) or copied into a BGRA one, encoded on
  // the context's shared command buffer; the context's owner commits.
  bool transferMetalTexture(std::shared_ptr<zy_shim::MTLTexture> texture,
                            zy_shim::CVPixelBufferRef destination);

  // The path the last transfer took.
  Outcome lastOutcome() const;
  // The record the RGB kernels were last given and how often it was made.
  ZyCColorConversionRecord colorRecord() const;
  int colorRecordBuilds() const;

  // Tests: the app-state source (default: the app-state monitor) and the
  // kernel text to compile (default: the program's own).
  void setAppActiveProviderForTesting(std::function<bool()> provider);
  void setKernelSourceForTesting(std::string source);

  static const char* NameOfPath(Path path);

 private:
  ZyCPixelTransferSessionMetalImpl();
  bool metalTransfer(zy_shim::CVPixelBufferRef source,
                     zy_shim::CVPixelBufferRef destination);
  void encodeKernel(
      zy_shim::MTLCommandBuffer* commands,
      const std::vector<std::shared_ptr<zy_shim::MTLTexture>>& textures,
      zy_shim::CVPixelBufferRef destination);
  bool setupKernelFunc(const char* name);
  bool updateColorConversion(zy_shim::CVPixelBufferRef destination);
  bool vImageTransfer(zy_shim::CVPixelBufferRef source,
                      zy_shim::CVPixelBufferRef destination);

  mutable mav_base::Lock lock_;
  zy_shim::vImage_ARGBToYpCbCr vImageColorConversionInfo_ = {};
  bool vImageColorConInitialized_ = false;
  bool vImageFullRange_ = false;
  std::string vImageMatrixKey_;
  bool colorConversionFullRange_ = false;
  bool enableColorConversion_ = false;
  std::shared_ptr<zy_shim::MTLDevice> metalDevice_;
  std::shared_ptr<zy_shim::MTLLibrary> library_;
  std::shared_ptr<zy_shim::MTLBuffer> colorConversionBuffer_;
  std::shared_ptr<zy_shim::MTLCommandQueue> commandQueue_;
  zy_shim::CVMetalTextureCacheRef metalTextureCache_ = nullptr;
  std::string kernelFunc_;
  std::shared_ptr<zy_shim::MTLComputePipelineState> computePipelineState_;
  std::shared_ptr<ZyCMetalContext> metalContext_;
  std::string colorConversionMartixKey_;
  ZyCColorConversionRecord record_ = {};
  int recordBuilds_ = 0;
  Outcome outcome_;
  std::function<bool()> appActive_;
  std::string kernelSource_;
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_TRANSFER_SESSION_METAL_IMPL_H_
