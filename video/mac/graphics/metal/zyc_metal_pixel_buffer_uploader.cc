#include "video/mac/graphics/metal/zyc_metal_pixel_buffer_uploader.h"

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

std::shared_ptr<zy_shim::MTLTexture> PlaneTexture(
    CVPixelBufferRef buffer,
    size_t plane,
    zy_shim::MTLPixelFormat format,
    zy_shim::CVMetalTextureCacheRef cache) {
  if (!buffer || !cache)
    return nullptr;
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
