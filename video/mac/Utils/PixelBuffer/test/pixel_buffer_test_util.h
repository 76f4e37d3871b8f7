// Helpers for the pixel-buffer tests: buffers filled with a pattern and
// read back plane by plane.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_TEST_PIXEL_BUFFER_TEST_UTIL_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_TEST_PIXEL_BUFFER_TEST_UTIL_H_

#include <stdint.h>

#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mavel {
namespace testing_pb {

// A new buffer, every byte of plane p at (row, col) set to
// seed + p * 50 + row * 7 + col; padding left at zero.
zy_shim::CVPixelBufferRef MakeFilled(zy_shim::OSType type,
                                     size_t width,
                                     size_t height,
                                     uint8_t seed);

// The bytes of plane p within its width (bytes per sample included),
// rows concatenated.
std::vector<uint8_t> PlaneBytes(zy_shim::CVPixelBufferRef b, size_t plane);

}  // namespace testing_pb
}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_TEST_PIXEL_BUFFER_TEST_UTIL_H_
