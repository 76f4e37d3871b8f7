/*
 * Fills Core Video buffers with a predictable byte pattern and reads planes back for comparison.
 * Both directions lock the buffer, step from row to row by the plane's bytes-per-row and touch
 * just width times sample size bytes, so row padding never enters a comparison.
 */
#include "video/mac/Utils/PixelBuffer/test/pixel_buffer_test_util.h"

#include <string.h>

#include <algorithm>

namespace mavel {
namespace testing_pb {

using namespace zy_shim;

namespace {
// Bytes per horizontal step: 4 for packed 32-bit pixels, 2 for the interleaved chroma plane of a
// two-plane buffer, otherwise 1.
size_t BytesPerSample(CVPixelBufferRef b, size_t plane) {
  const OSType t = CVPixelBufferGetPixelFormatType(b);
  if (t == kCVPixelFormatType_32BGRA || t == kCVPixelFormatType_32ARGB)
    return 4;
  if (CVPixelBufferGetPlaneCount(b) == 2 && plane == 1)
    return 2;
  return 1;
}
}  // namespace

CVPixelBufferRef MakeFilled(OSType type,
                            size_t width,
                            size_t height,
                            uint8_t seed) {
  CVPixelBufferRef b = nullptr;
  if (CVPixelBufferCreate(nullptr, width, height, type, nullptr, &b) !=
      kCVReturnSuccess)
    return nullptr;
  CVPixelBufferLockBaseAddress(b, 0);
  // Packed formats report zero planes; the floor of 1 still fills them, as plane 0.
  const size_t planes = std::max<size_t>(1, CVPixelBufferGetPlaneCount(b));
  for (size_t p = 0; p < planes; ++p) {
    auto* base =
        static_cast<uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, p));
    const size_t row =
        CVPixelBufferGetWidthOfPlane(b, p) * BytesPerSample(b, p);
    for (size_t r = 0; r < CVPixelBufferGetHeightOfPlane(b, p); ++r) {
      uint8_t* line = base + r * CVPixelBufferGetBytesPerRowOfPlane(b, p);
      // The sum wraps modulo 256: seed 150, p 2, r 1, c 4 gives 261, stored as 5.
      for (size_t c = 0; c < row; ++c)
        line[c] = static_cast<uint8_t>(seed + p * 50 + r * 7 + c);
    }
  }
  CVPixelBufferUnlockBaseAddress(b, 0);
  return b;
}

std::vector<uint8_t> PlaneBytes(CVPixelBufferRef b, size_t plane) {
  std::vector<uint8_t> out;
  CVPixelBufferLockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
  auto* base =
      static_cast<const uint8_t*>(CVPixelBufferGetBaseAddressOfPlane(b, plane));
  const size_t row =
      CVPixelBufferGetWidthOfPlane(b, plane) * BytesPerSample(b, plane);
  // A null base yields an empty vector, and the unlock is still reached.
  for (size_t r = 0; base && r < CVPixelBufferGetHeightOfPlane(b, plane); ++r) {
    const uint8_t* line =
        base + r * CVPixelBufferGetBytesPerRowOfPlane(b, plane);
    out.insert(out.end(), line, line + row);
  }
  CVPixelBufferUnlockBaseAddress(b, kCVPixelBufferLock_ReadOnly);
  return out;
}

}  // namespace testing_pb
}  // namespace mavel
