/*
 * Moves frames between pixel buffers, whose rows may be padded, and tightly packed byte blocks.
 * Each public copy works out the expected block length, locks the buffer, lets Pack walk the
 * planes in the direction asked for, and unlocks again. Pack does no bounds checks of its own, so
 * its callers must settle the block length first.
 */
#include "video/mac/Utils/PixelBuffer/zyc_pixel_buffer_to_ns_data_converter.h"

#include <string.h>

#include "video/mac/Utils/PixelBuffer/zyc_video_utils.h"

namespace mavel {
namespace {

using namespace zy_shim;

// Luma plus two chroma planes with sides rounded up: 5x3 gives 15 + 2 * 3 * 2 = 27 bytes. NV12
// comes to the same total, as it holds the same samples interleaved.
size_t Yuv420Length(size_t width, size_t height) {
  return width * height + 2 * ((width + 1) / 2) * ((height + 1) / 2);
}

// Planes and bytes per sample of the layouts that are packed; 0 planes for
// the others.
size_t PackedPlanes(OSType type) {
  switch (type) {
    case kCVPixelFormatType_420YpCbCr8Planar:
    case kCVPixelFormatType_420YpCbCr8PlanarFullRange:
      return 3;
    case kCVPixelFormatType_420YpCbCr8BiPlanarVideoRange:
    case kCVPixelFormatType_420YpCbCr8BiPlanarFullRange:
      return 2;
    case kCVPixelFormatType_32BGRA:
      return 1;
    default:
      return 0;
  }
}

// Bytes of real pixels in a row, without padding. In the second NV12 plane a sample is a Cb and Cr
// pair, so a 5 pixel wide frame has 3 * 2 = 6 bytes there.
size_t RowBytes(CVPixelBufferRef b, OSType type, size_t plane) {
  size_t per_sample = 1;
  if (type == kCVPixelFormatType_32BGRA)
    per_sample = 4;
  else if (PackedPlanes(type) == 2 && plane == 1)
    per_sample = 2;
  return CVPixelBufferGetWidthOfPlane(b, plane) * per_sample;
}

// Copies between a locked buffer and a block of its expected length.
void Pack(CVPixelBufferRef b, uint8_t* block, bool to_block) {
  const OSType type = CVPixelBufferGetPixelFormatType(b);
  const size_t planes = PackedPlanes(type);
  // Runs on across the planes, so each plane starts in the block right where the one before it
  // ended.
  size_t offset = 0;
  for (size_t p = 0; p < planes; ++p) {
    auto* base =
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, p));
    const size_t stride = CVPixelBufferGetBytesPerRowOfPlane(b, p);
    const size_t row = RowBytes(b, type, p);
    const size_t rows = CVPixelBufferGetHeightOfPlane(b, p);
    // The offset moves on even for a plane without a base address, which keeps the later planes at
    // their proper place in the block.
    for (size_t r = 0; r < rows; ++r, offset += row) {
      if (!base)
        continue;
      if (to_block)
        memcpy(block + offset, base + r * stride, row);
      else
        memcpy(base + r * stride, block + offset, row);
    }
  }
}

}  // namespace

size_t ZyCPixelBufferToNSDataConverter::expectedLength(OSType type,
                                                       size_t width,
                                                       size_t height) {
  if (type == kCVPixelFormatType_32BGRA || type == kCVPixelFormatType_32ARGB)
    return width * height * 4;
  return Yuv420Length(width, height);
}

std::optional<std::vector<uint8_t>>
ZyCPixelBufferToNSDataConverter::dataFromPixelBuffer(CVPixelBufferRef buffer) {
  if (!buffer || CVPixelBufferLockBaseAddress(
                     buffer, kCVPixelBufferLock_ReadOnly) != kCVReturnSuccess)
    return std::nullopt;
  std::vector<uint8_t> data(expectedLength(
      CVPixelBufferGetPixelFormatType(buffer), CVPixelBufferGetWidth(buffer),
      CVPixelBufferGetHeight(buffer)));
  Pack(buffer, data.data(), /*to_block=*/true);
  // The unlock must pass the same flags as the lock, here read-only.
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return data;
}

bool ZyCPixelBufferToNSDataConverter::copyPixelBufferToData(
    CVPixelBufferRef buffer,
    std::vector<uint8_t>* data) {
  // The null tests come first because the size test reads through both pointers. The exact length
  // is what keeps Pack inside the vector.
  if (!buffer || !data ||
      data->size() != expectedLength(CVPixelBufferGetPixelFormatType(buffer),
                                     CVPixelBufferGetWidth(buffer),
                                     CVPixelBufferGetHeight(buffer)))
    return false;
  if (CVPixelBufferLockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly) !=
      kCVReturnSuccess)
    return false;
  Pack(buffer, data->data(), /*to_block=*/true);
  CVPixelBufferUnlockBaseAddress(buffer, kCVPixelBufferLock_ReadOnly);
  return true;
}

bool ZyCPixelBufferToNSDataConverter::copyDataToPixelBuffer(
    const uint8_t* data,
    size_t length,
    CVPixelBufferRef buffer) {
  if (!buffer || !data)
    return false;
  const size_t width = CVPixelBufferGetWidth(buffer);
  const size_t height = CVPixelBufferGetHeight(buffer);
  // The check goes by format code: BGRA 4 bytes a pixel, any other 4:2:0.
  const size_t expected =
      ZyCVideoUtils::formatOfPixelBuffer(buffer) == ZyEVideoFormatBGRA
          ? width * height * 4
          : Yuv420Length(width, height);
  if (length != expected)
    return false;
  if (CVPixelBufferLockBaseAddress(buffer, 0) != kCVReturnSuccess)
    return false;
  // Pack takes a mutable block for both directions; with to_block false it only reads from it, so
  // the caller's data is not modified.
  Pack(buffer, const_cast<uint8_t*>(data), /*to_block=*/false);
  CVPixelBufferUnlockBaseAddress(buffer, 0);
  return true;
}

}  // namespace mavel
