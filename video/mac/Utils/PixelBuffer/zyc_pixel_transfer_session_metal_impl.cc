#include "video/mac/Utils/PixelBuffer/zyc_pixel_transfer_session_metal_impl.h"

#include <string.h>

#include <utility>

#include "base/synchronization/lock.h"
#include "video/mac/Utils/Logger/zyc_video_logger.h"
#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"
#include "video/mac/graphics/metal/zyc_metal_pixel_buffer_uploader.h"

namespace mavel {
namespace {

using namespace zy_shim;

bool IsNv12(OSType f) {
  return f == kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}
bool IsI420(OSType f) {
  return f == kCVPixelFormatType_420YpCbCr8Planar ||
         f == kCVPixelFormatType_420YpCbCr8PlanarFullRange;
}
bool IsFullRange(OSType f) {
  return f == kCVPixelFormatType_420YpCbCr8BiPlanarFullRange ||
         f == kCVPixelFormatType_420YpCbCr8PlanarFullRange;
}
// BT.709 only when tagged so; untagged buffers are BT.601.
bool Is709(CVPixelBufferRef buffer) {
  const char* matrix =
      CVBufferGetAttachment(buffer, kCVImageBufferYCbCrMatrixKey, nullptr);
  return matrix && strcmp(matrix, kCVImageBufferYCbCrMatrix_ITU_R_709_2) == 0;
}
std::string MatrixKeyOf(CVPixelBufferRef buffer) {
  return Is709(buffer) ? kCVImageBufferYCbCrMatrix_ITU_R_709_2
                       : kCVImageBufferYCbCrMatrix_ITU_R_601_4;
}

vImage_Buffer PlaneOf(CVPixelBufferRef b, size_t plane) {
  if (CVPixelBufferGetPlaneCount(b) == 0) {
    return {CVPixelBufferGetBaseAddress(b), CVPixelBufferGetHeight(b),
            CVPixelBufferGetWidth(b), CVPixelBufferGetBytesPerRow(b)};
  }
  return {CVPixelBufferGetBaseAddressOfPlane(b, plane),
          CVPixelBufferGetHeightOfPlane(b, plane),
          CVPixelBufferGetWidthOfPlane(b, plane),
          CVPixelBufferGetBytesPerRowOfPlane(b, plane)};
}

// B, G, R, A in memory read as A, R, G, B.
constexpr uint8_t kBgraPermute[4] = {3, 2, 1, 0};

}  // namespace

const char* ZyCPixelTransferSessionMetalImpl::NameOfPath(Path path) {
  switch (path) {
    case Path::kGpu:
      return "gpu";
    case Path::kCpu:
      return "cpu";
    default:
      return "none";
  }
}

std::shared_ptr<ZyCPixelTransferSessionMetalImpl>
ZyCPixelTransferSessionMetalImpl::create(
    std::shared_ptr<ZyCMetalContext> metalContext) {
  std::shared_ptr<ZyCPixelTransferSessionMetalImpl> session(
      new ZyCPixelTransferSessionMetalImpl);
  if (metalContext) {
    // The context keeps its cache; the session only borrows it.
    session->metalDevice_ = metalContext->device();
    session->commandQueue_ = metalContext->commandQueue();
    session->metalTextureCache_ = metalContext->metalTextureCache();
    session->metalContext_ = std::move(metalContext);
    if (!session->metalTextureCache_ || !session->commandQueue_) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          4, "CVMetalTextureCacheCreate fail %d", kCVReturnInvalidArgument);
      return nullptr;
    }
    return session;
  }
  session->metalDevice_ = MTLCreateSystemDefaultDevice();
  if (session->metalDevice_)
    session->commandQueue_ = session->metalDevice_->newCommandQueue();
  CVReturn status =
      CVMetalTextureCacheCreate(nullptr, nullptr, session->metalDevice_,
                                nullptr, &session->metalTextureCache_);
  if (status != kCVReturnSuccess || !session->commandQueue_) {
    ZyCVideoLogger::sharedInstance()->logAtLevel(
        4, "CVMetalTextureCacheCreate fail %d", status);
    return nullptr;
  }
  return session;
}

ZyCPixelTransferSessionMetalImpl::ZyCPixelTransferSessionMetalImpl()
    : appActive_(&ZyCVideoUtils::isAppActive),
      kernelSource_(PixelTransferKernelSource()) {
  RegisterPixelTransferKernels();
}

ZyCPixelTransferSessionMetalImpl::~ZyCPixelTransferSessionMetalImpl() {
  // Only a cache the session made itself is its to release.
  if (metalTextureCache_ && !metalContext_)
    CVMetalTextureCacheRelease(metalTextureCache_);
}

bool ZyCPixelTransferSessionMetalImpl::transferPixelBuffer(
    CVPixelBufferRef source,
    CVPixelBufferRef destination) {
  if (!source || !destination)
    return false;
  mav_base::AutoLock hold(lock_);
  outcome_ = Outcome();
  const OSType from = CVPixelBufferGetPixelFormatType(source);
  const OSType to = CVPixelBufferGetPixelFormatType(destination);
  ZyCVideoLogger* log = ZyCVideoLogger::sharedInstance();
  if (!appActive_()) {
    if (from == kCVPixelFormatType_32BGRA && IsI420(to))
      return vImageTransfer(source, destination);
    log->logAtLevel(4, "vImage %u to %u not support", from, to);
    return false;
  }
  if (from == kCVPixelFormatType_32BGRA) {
    if (IsI420(to)) {
      enableColorConversion_ = true;
      if (setupKernelFunc(kKernelRGBToI420) &&
          metalTransfer(source, destination))
        return true;
      return vImageTransfer(source, destination);
    }
    if (IsNv12(to)) {
      enableColorConversion_ = true;
      return setupKernelFunc(kKernelRGBToNV12) &&
             metalTransfer(source, destination);
    }
    log->logAtLevel(4, "bgr to %u not support", to);
    return false;
  }
  if (IsNv12(from) && IsI420(to)) {
    enableColorConversion_ = false;
    return setupKernelFunc(kKernelNV12ToI420) &&
           metalTransfer(source, destination);
  }
  if (IsI420(from) && IsI420(to)) {
    enableColorConversion_ = false;
    return setupKernelFunc(kKernelI420ToI420) &&
           metalTransfer(source, destination);
  }
  log->logAtLevel(4, "%u to %u not support", from, to);
  return false;
}

bool ZyCPixelTransferSessionMetalImpl::setupKernelFunc(const char* name) {
  if (kernelFunc_ == name && computePipelineState_)
    return true;
  kernelFunc_.clear();
  computePipelineState_.reset();
  if (!library_) {
    std::string error;
    library_ = metalDevice_->newLibraryWithSource(kernelSource_, &error);
    if (!library_) {
      ZyCVideoLogger::sharedInstance()->logAtLevel(
          4, "newLibraryWithSource error %s", error.c_str());
      return false;
    }
  }
  std::shared_ptr<MTLFunction> function = library_->newFunctionWithName(name);
  std::string error;
  computePipelineState_ =
      metalDevice_->newComputePipelineStateWithFunction(function, &error);
  if (!computePipelineState_)
    return false;
  kernelFunc_ = name;
  return true;
}

bool ZyCPixelTransferSessionMetalImpl::updateColorConversion(
    CVPixelBufferRef destination) {
  const std::string matrix = MatrixKeyOf(destination);
  const bool full = IsFullRange(CVPixelBufferGetPixelFormatType(destination));
  if (colorConversionBuffer_ && matrix == colorConversionMartixKey_ &&
      full == colorConversionFullRange_)
    return true;
  std::shared_ptr<MTLBuffer> buffer =
      metalDevice_->newBufferWithLength(sizeof(ZyCColorConversionRecord));
  if (!buffer)
    return false;
  ZyCColorConversionRecord r;
  const bool bt709 = matrix == kCVImageBufferYCbCrMatrix_ITU_R_709_2;
  r.Kr = bt709 ? 0.2126f : 0.299f;
  r.Kb = bt709 ? 0.0722f : 0.114f;
  r.yOffset = full ? 0.0f : 16.0f / 255.0f;
  r.yMulti = full ? 1.0f : 219.0f / 255.0f;
  r.uvOffset = 128.0f / 255.0f;
  r.uvMulti = full ? 0.5f : 112.0f / 255.0f;
  memcpy(buffer->contents(), &r, sizeof(r));
  colorConversionBuffer_ = std::move(buffer);
  colorConversionMartixKey_ = matrix;
  colorConversionFullRange_ = full;
  record_ = r;
  ++recordBuilds_;
  return true;
}

bool ZyCPixelTransferSessionMetalImpl::metalTransfer(
    CVPixelBufferRef source,
    CVPixelBufferRef destination) {
  if (!computePipelineState_)
    return false;
  if (enableColorConversion_ && !updateColorConversion(destination))
    return false;
  ZyCMetalPixelBufferUploader::Textures in =
      ZyCMetalPixelBufferUploader::uploadPixelBuffer(source,
                                                     metalTextureCache_);
  ZyCMetalPixelBufferUploader::Textures out =
      ZyCMetalPixelBufferUploader::uploadPixelBuffer(destination,
                                                     metalTextureCache_);
  if (in.empty() || out.empty())
    return false;
  std::shared_ptr<MTLCommandBuffer> commands = commandQueue_->commandBuffer();
  ZyCMetalPixelBufferUploader::Textures all = in;
  all.insert(all.end(), out.begin(), out.end());
  encodeKernel(commands.get(), all, destination);
  commands->commit();
  commands->waitUntilCompleted();
  outcome_ = {Path::kGpu, kernelFunc_};
  return true;
}

void ZyCPixelTransferSessionMetalImpl::encodeKernel(
    MTLCommandBuffer* commands,
    const std::vector<std::shared_ptr<MTLTexture>>& textures,
    CVPixelBufferRef destination) {
  std::unique_ptr<MTLComputeCommandEncoder> encoder =
      commands->computeCommandEncoder();
  encoder->setComputePipelineState(computePipelineState_);
  for (size_t i = 0; i < textures.size(); ++i)
    encoder->setTexture(textures[i], i);
  if (enableColorConversion_)
    encoder->setBuffer(colorConversionBuffer_, 0, 0);
  const size_t w = computePipelineState_->threadExecutionWidth();
  const size_t h = computePipelineState_->maxTotalThreadsPerThreadgroup() / w;
  const size_t width = CVPixelBufferGetWidth(destination);
  const size_t height = CVPixelBufferGetHeight(destination);
  encoder->dispatchThreadgroups({(width + w - 1) / w, (height + h - 1) / h, 1},
                                {w, h, 1});
  encoder->endEncoding();
}

bool ZyCPixelTransferSessionMetalImpl::transferMetalTexture(
    std::shared_ptr<MTLTexture> texture,
    CVPixelBufferRef destination) {
  if (!texture || !destination)
    return false;
  mav_base::AutoLock hold(lock_);
  outcome_ = Outcome();
  if (!metalContext_)
    return false;
  std::shared_ptr<MTLCommandBuffer> commands =
      metalContext_->sharedCommandBuffer();
  if (!commands)
    return false;
  const OSType to = CVPixelBufferGetPixelFormatType(destination);
  ZyCMetalPixelBufferUploader::Textures out =
      ZyCMetalPixelBufferUploader::uploadPixelBuffer(destination,
                                                     metalTextureCache_);
  if (out.empty())
    return false;
  if (to == kCVPixelFormatType_32BGRA) {
    std::unique_ptr<MTLBlitCommandEncoder> blit =
        commands->blitCommandEncoder();
    blit->copyFromTexture(texture, out[0]);
    blit->endEncoding();
    outcome_ = {Path::kGpu, "blit"};
    return true;
  }
  if (!IsNv12(to) && !IsI420(to))
    return false;
  enableColorConversion_ = true;
  if (!setupKernelFunc(IsNv12(to) ? kKernelRGBToNV12 : kKernelRGBToI420) ||
      !updateColorConversion(destination))
    return false;
  ZyCMetalPixelBufferUploader::Textures all = {texture};
  all.insert(all.end(), out.begin(), out.end());
  encodeKernel(commands.get(), all, destination);
  outcome_ = {Path::kGpu, kernelFunc_};
  return true;
}

bool ZyCPixelTransferSessionMetalImpl::vImageTransfer(
    CVPixelBufferRef source,
    CVPixelBufferRef destination) {
  ZyCVideoLogger* log = ZyCVideoLogger::sharedInstance();
  const std::string matrix = MatrixKeyOf(destination);
  const bool full = IsFullRange(CVPixelBufferGetPixelFormatType(destination));
  if (!vImageColorConInitialized_ || matrix != vImageMatrixKey_ ||
      full != vImageFullRange_) {
    const vImage_YpCbCrPixelRange range =
        full ? vImage_YpCbCrPixelRange{0, 128, 255, 255, 255, 255, 0, 0}
             : vImage_YpCbCrPixelRange{16, 128, 235, 240, 255, 255, 0, 0};
    vImage_Error e = vImageConvert_ARGBToYpCbCr_GenerateConversion(
        matrix == kCVImageBufferYCbCrMatrix_ITU_R_709_2
            ? kvImage_ARGBToYpCbCrMatrix_ITU_R_709_2
            : kvImage_ARGBToYpCbCrMatrix_ITU_R_601_4,
        &range, &vImageColorConversionInfo_, kvImageARGB8888,
        kvImage420Yp8_Cb8_Cr8, kvImageNoFlags);
    vImageColorConInitialized_ = e == kvImageNoError;
    if (!vImageColorConInitialized_) {
      log->logAtLevel(
          4, "vImageConvert_ARGBToYpCbCr_GenerateConversion error:%ld", e);
      return false;
    }
    vImageMatrixKey_ = matrix;
    vImageFullRange_ = full;
  }
  if (CVPixelBufferLockBaseAddress(source, kCVPixelBufferLock_ReadOnly) !=
      kCVReturnSuccess)
    return false;
  if (CVPixelBufferLockBaseAddress(destination, 0) != kCVReturnSuccess) {
    CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
    return false;
  }
  vImage_Buffer in = PlaneOf(source, 0);
  vImage_Buffer y = PlaneOf(destination, 0);
  vImage_Buffer cb = PlaneOf(destination, 1);
  vImage_Buffer cr = PlaneOf(destination, 2);
  vImage_Error e = vImageConvert_ARGB8888To420Yp8_Cb8_Cr8(
      &in, &y, &cb, &cr, &vImageColorConversionInfo_, kBgraPermute,
      kvImageNoFlags);
  CVPixelBufferUnlockBaseAddress(destination, 0);
  CVPixelBufferUnlockBaseAddress(source, kCVPixelBufferLock_ReadOnly);
  if (e != kvImageNoError) {
    log->logAtLevel(4, "vImageConvert_ARGB8888To420Yp8_Cb8_Cr8 error:%ld", e);
    return false;
  }
  outcome_ = {Path::kCpu, ""};
  return true;
}

ZyCPixelTransferSessionMetalImpl::Outcome
ZyCPixelTransferSessionMetalImpl::lastOutcome() const {
  mav_base::AutoLock hold(lock_);
  return outcome_;
}

ZyCColorConversionRecord ZyCPixelTransferSessionMetalImpl::colorRecord() const {
  mav_base::AutoLock hold(lock_);
  return record_;
}

int ZyCPixelTransferSessionMetalImpl::colorRecordBuilds() const {
  mav_base::AutoLock hold(lock_);
  return recordBuilds_;
}

void ZyCPixelTransferSessionMetalImpl::setAppActiveProviderForTesting(
    std::function<bool()> provider) {
  mav_base::AutoLock hold(lock_);
  appActive_ = std::move(provider);
}

void ZyCPixelTransferSessionMetalImpl::setKernelSourceForTesting(
    std::string source) {
  mav_base::AutoLock hold(lock_);
  kernelSource_ = std::move(source);
  library_.reset();
  kernelFunc_.clear();
  computePipelineState_.reset();
}

}  // namespace mavel
