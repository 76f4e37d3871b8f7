/*
 * Turns the planes of a pixel buffer or native frame into Metal textures by one of two routes.
 * IOSurface-backed NV12 and BGRA buffers are wrapped through the Core Video texture cache and
 * share their memory; other supported input is copied into three slots kept by the uploader. Both
 * routes return the textures in plane order, and both return an empty list rather than a partial
 * one when a plane fails. The static methods cover the cache route and keep no state, while the
 * instance methods choose the route and own the slots.
 */
#include "video/mac/graphics/metal/zyc_metal_pixel_buffer_uploader.h"

#include "video/common/image_frame.h"
#include "video/common/video_defines.h"
#include "video/mac/graphics/metal/zyc_metal_context.h"

namespace mavel {
namespace {

using zy_shim::CVPixelBufferRef;

bool IsNv12(zy_shim::OSType f) {
  return f == zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange ||
         f == zy_shim::kCVPixelFormatType_420YpCbCr8BiPlanarFullRange;
}
bool IsI420(zy_shim::OSType f) {
  return f == zy_shim::kCVPixelFormatType_420YpCbCr8Planar ||
         f == zy_shim::kCVPixelFormatType_420YpCbCr8PlanarFullRange;
}

// Wraps one plane in a texture of the given format. The size is that of the plane, so plane 1 of a
// 1920 x 1080 NV12 buffer becomes a 960 x 540 RG8 texture, with one CbCr pair per texel.
std::shared_ptr<zy_shim::MTLTexture> PlaneTexture(
    CVPixelBufferRef buffer,
    size_t plane,
    zy_shim::MTLPixelFormat format,
    zy_shim::CVMetalTextureCacheRef cache) {
  if (!buffer || !cache)
    return nullptr;
  // A BGRA buffer reports no planes, so its size comes from the whole buffer and the plane index
  // passed is 0.
  const bool planar = zy_shim::CVPixelBufferGetPlaneCount(buffer) > 0;
  const size_t width =
      planar ? zy_shim::CVPixelBufferGetWidthOfPlane(buffer, plane)
             : zy_shim::CVPixelBufferGetWidth(buffer);
  const size_t height =
      planar ? zy_shim::CVPixelBufferGetHeightOfPlane(buffer, plane)
             : zy_shim::CVPixelBufferGetHeight(buffer);
  zy_shim::CVMetalTextureRef texture = nullptr;
  if (zy_shim::CVMetalTextureCacheCreateTextureFromImage(
          nullptr, cache, buffer, nullptr, format, width, height, plane,
          &texture) != zy_shim::kCVReturnSuccess)
    return nullptr;
  std::shared_ptr<zy_shim::MTLTexture> out =
      zy_shim::CVMetalTextureGetTexture(texture);
  // The Metal texture keeps what it needs; the Core Video one can go now.
  zy_shim::CVMetalTextureRelease(texture);
  return out;
}

}  // namespace

bool ZyCMetalPixelBufferUploader::supportGPUUpload(CVPixelBufferRef buffer) {
  if (!buffer)
    return false;
  const zy_shim::OSType f = zy_shim::CVPixelBufferGetPixelFormatType(buffer);
  // Planar I420 is left out, so the instance upload copies it even though the static upload can
  // wrap it.
  return (IsNv12(f) || f == zy_shim::kCVPixelFormatType_32BGRA) &&
         zy_shim::CVPixelBufferIsIOSurfaceBacked(buffer);
}

ZyCMetalPixelBufferUploader::Textures
ZyCMetalPixelBufferUploader::uploadPixelBuffer(
    CVPixelBufferRef buffer,
    zy_shim::CVMetalTextureCacheRef cache) {
  if (!buffer)
    return {};
  const zy_shim::OSType f = zy_shim::CVPixelBufferGetPixelFormatType(buffer);
  // Stays empty for an unknown format; the check below then has nothing to test and the empty list
  // is returned.
  Textures out;
  if (IsNv12(f)) {
    out = {metalTextureFromNV12PixelBuffer(buffer, 0, cache),
           metalTextureFromNV12PixelBuffer(buffer, 1, cache)};
  } else if (f == zy_shim::kCVPixelFormatType_32BGRA) {
    out = {metalTextureFromRGBPixelBuffer(buffer, cache)};
  } else if (IsI420(f)) {
    out = {metalTextureFromI420PixelBuffer(buffer, 0, cache),
           metalTextureFromI420PixelBuffer(buffer, 1, cache),
           metalTextureFromI420PixelBuffer(buffer, 2, cache)};
  }
  // A renderer needs the full set of planes, so one null texture discards the others as well.
  for (const auto& texture : out) {
    if (!texture)
      return {};
  }
  return out;
}

std::shared_ptr<zy_shim::MTLTexture>
ZyCMetalPixelBufferUploader::metalTextureFromRGBPixelBuffer(
    CVPixelBufferRef buffer,
    zy_shim::CVMetalTextureCacheRef cache) {
  return PlaneTexture(buffer, 0, zy_shim::MTLPixelFormatBGRA8Unorm, cache);
}

std::shared_ptr<zy_shim::MTLTexture>
ZyCMetalPixelBufferUploader::metalTextureFromI420PixelBuffer(
    CVPixelBufferRef buffer,
    size_t plane,
    zy_shim::CVMetalTextureCacheRef cache) {
  return PlaneTexture(buffer, plane, zy_shim::MTLPixelFormatR8Unorm, cache);
}

std::shared_ptr<zy_shim::MTLTexture>
ZyCMetalPixelBufferUploader::metalTextureFromNV12PixelBuffer(
    CVPixelBufferRef buffer,
    size_t plane,
    zy_shim::CVMetalTextureCacheRef cache) {
  return PlaneTexture(buffer, plane,
                      plane == 0 ? zy_shim::MTLPixelFormatR8Unorm
                                 : zy_shim::MTLPixelFormatRG8Unorm,
                      cache);
}

}  // namespace mavel

namespace mavel {
namespace {

using zy_shim::CVPixelBufferRef;

// Holds a read-only base address lock for the length of a scope. The unlock passes the same flag
// as the lock, as Core Video requires, and is skipped when the lock failed.
struct ReadLock {
  explicit ReadLock(CVPixelBufferRef b)
      : buffer(b),
        ok(zy_shim::CVPixelBufferLockBaseAddress(
               b,
               zy_shim::kCVPixelBufferLock_ReadOnly) ==
           zy_shim::kCVReturnSuccess) {}
  ~ReadLock() {
    if (ok)
      zy_shim::CVPixelBufferUnlockBaseAddress(
          buffer, zy_shim::kCVPixelBufferLock_ReadOnly);
  }
  CVPixelBufferRef buffer;
  bool ok;
};

}  // namespace

ZyCMetalPixelBufferUploader::ZyCMetalPixelBufferUploader(
    std::shared_ptr<ZyCMetalContext> metalContext)
    : metalContext_(std::move(metalContext)) {}

ZyCMetalPixelBufferUploader::Textures
ZyCMetalPixelBufferUploader::uploadPixelBuffer(CVPixelBufferRef buffer) {
  // The route is settled here: a failure on the cache route returns an empty list and does not
  // fall back to copying. A null buffer fails this test and comes back empty from the copy route.
  if (supportGPUUpload(buffer))
    return uploadPixelBuffer(buffer, metalContext_->metalTextureCache());
  return cpuUploadPixelBuffer(buffer);
}

ZyCMetalPixelBufferUploader::Textures
ZyCMetalPixelBufferUploader::uploadNativePixelFrame(
    const std::shared_ptr<video::NativePixelFrame>& frame) {
  if (!frame)
    return {};
  // A frame around a pixel buffer can still take the route without a copy; one holding plain bytes
  // is copied.
  switch (frame->GetBufferType()) {
    case video::kBufferTypePixelBuffer:
      return uploadPixelBuffer(
          static_cast<CVPixelBufferRef>(frame->GetCVPixelBuffer()));
    case video::kBufferTypeByteBuffer:
      return cpuUploadNativePixelFrame(frame);
    default:
      return {};
  }
}

ZyCMetalPixelBufferUploader::Textures
ZyCMetalPixelBufferUploader::cpuUploadPixelBuffer(CVPixelBufferRef buffer) {
  if (!buffer)
    return {};
  // The plane addresses are valid just while the lock is held, so it must outlive the
  // updateTexture calls; it is released on each return below.
  ReadLock lock(buffer);
  if (!lock.ok)
    return {};
  const zy_shim::OSType f = zy_shim::CVPixelBufferGetPixelFormatType(buffer);
  // Copies plane p into a slot with that plane's own size and stride.
  auto plane = [&](size_t slot, size_t p, zy_shim::MTLPixelFormat format) {
    return updateTexture(slot, zy_shim::CVPixelBufferGetWidthOfPlane(buffer, p),
                         zy_shim::CVPixelBufferGetHeightOfPlane(buffer, p),
                         zy_shim::CVPixelBufferGetBaseAddressOfPlane(buffer, p),
                         zy_shim::CVPixelBufferGetBytesPerRowOfPlane(buffer, p),
                         format);
  };
  if (IsNv12(f)) {
    // When plane 1 fails, slot 0 already holds the new luma, but the caller gets nothing.
    if (!plane(0, 0, zy_shim::MTLPixelFormatR8Unorm) ||
        !plane(1, 1, zy_shim::MTLPixelFormatRG8Unorm))
      return {};
    // These are the slots themselves, not snapshots: the next copy with the same size and format
    // overwrites the contents of the textures returned here.
    return {cpuTexturesCache_[0], cpuTexturesCache_[1]};
  }
  // BGRA has no planes, so it uses the whole-buffer getters instead of the lambda.
  if (f == zy_shim::kCVPixelFormatType_32BGRA) {
    if (!updateTexture(0, zy_shim::CVPixelBufferGetWidth(buffer),
                       zy_shim::CVPixelBufferGetHeight(buffer),
                       zy_shim::CVPixelBufferGetBaseAddress(buffer),
                       zy_shim::CVPixelBufferGetBytesPerRow(buffer),
                       zy_shim::MTLPixelFormatBGRA8Unorm))
      return {};
    return {cpuTexturesCache_[0]};
  }
  if (IsI420(f)) {
    for (size_t p = 0; p < 3; ++p) {
      if (!plane(p, p, zy_shim::MTLPixelFormatR8Unorm))
        return {};
    }
    return {cpuTexturesCache_[0], cpuTexturesCache_[1], cpuTexturesCache_[2]};
  }
  return {};
}

ZyCMetalPixelBufferUploader::Textures
ZyCMetalPixelBufferUploader::cpuUploadNativePixelFrame(
    const std::shared_ptr<video::NativePixelFrame>& frame) {
  // The image is held until the function returns, which covers the reads of its plane pointers by
  // updateTexture.
  std::shared_ptr<const video::ImageFrame> image =
      frame ? frame->LockImageFrame() : nullptr;
  if (!image)
    return {};
  const size_t w = static_cast<size_t>(image->width);
  const size_t h = static_cast<size_t>(image->height);
  // Chroma is halved in both directions and rounded up, so an odd edge keeps its last sample: 5 x
  // 3 luma has 3 x 2 chroma.
  const size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  switch (frame->GetPixelFormat()) {
    case video::kPixelFormatI420:
      if (!updateTexture(0, w, h, image->planes[0], image->strides[0],
                         zy_shim::MTLPixelFormatR8Unorm) ||
          !updateTexture(1, cw, ch, image->planes[1], image->strides[1],
                         zy_shim::MTLPixelFormatR8Unorm) ||
          !updateTexture(2, cw, ch, image->planes[2], image->strides[2],
                         zy_shim::MTLPixelFormatR8Unorm))
        return {};
      return {cpuTexturesCache_[0], cpuTexturesCache_[1], cpuTexturesCache_[2]};
    // The chroma plane is cw texels wide, not w, because each RG8 texel carries both chroma bytes.
    case video::kPixelFormatNV12:
      if (!updateTexture(0, w, h, image->planes[0], image->strides[0],
                         zy_shim::MTLPixelFormatR8Unorm) ||
          !updateTexture(1, cw, ch, image->planes[1], image->strides[1],
                         zy_shim::MTLPixelFormatRG8Unorm))
        return {};
      return {cpuTexturesCache_[0], cpuTexturesCache_[1]};
    case video::kPixelFormatBGRA:
      if (!updateTexture(0, w, h, image->planes[0], image->strides[0],
                         zy_shim::MTLPixelFormatBGRA8Unorm))
        return {};
      return {cpuTexturesCache_[0]};
    default:
      return {};
  }
}

bool ZyCMetalPixelBufferUploader::updateTexture(
    size_t index,
    size_t width,
    size_t height,
    const void* bytes,
    size_t bytesPerRow,
    zy_shim::MTLPixelFormat pixelFormat) {
  // Refuses a bad slot, missing bytes or an empty size before the slot is touched, so its earlier
  // texture survives.
  if (index >= 3 || !bytes || !width || !height || !metalContext_ ||
      !metalContext_->device())
    return false;
  // A reference, so that a new texture replaces the cached one.
  std::shared_ptr<zy_shim::MTLTexture>& slot = cpuTexturesCache_[index];
  // Format counts as well as size: slot 0 going from BGRA to R8 at the same dimensions still needs
  // a new texture.
  if (!slot || slot->width() != width || slot->height() != height ||
      slot->pixelFormat() != pixelFormat) {
    // The last argument asks for no mipmaps, which matches the single level 0 written below.
    slot = metalContext_->device()->newTextureWithDescriptor(
        zy_shim::MTLTextureDescriptor::texture2DDescriptorWithPixelFormat(
            pixelFormat, width, height, false));
    // The slot is null after a failure, so the next call tries to create the texture again.
    if (!slot)
      return false;
  }
  // Copies the bytes during the call, so the source may be unlocked or freed afterwards. The
  // stride is passed separately because rows may be padded beyond the visible width.
  slot->replaceRegion(zy_shim::MTLRegionMake2D(0, 0, width, height), 0, bytes,
                      bytesPerRow);
  return true;
}

}  // namespace mavel
