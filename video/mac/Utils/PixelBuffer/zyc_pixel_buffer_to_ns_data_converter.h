// ZyCPixelBufferToNSDataConverter: packs pixel buffers into plain byte
// blocks and back, for apps that exchange frames as bytes. The planes
// follow one another without row padding: I420 Y, U, V; NV12 Y, CbCr
// (Cb first); BGRA B, G, R, A. Chroma planes are (w+1)/2 x (h+1)/2, so an
// odd size still fits exactly and nothing is read or written past a block.
//
// Stateless; any thread, one buffer per owner.
#ifndef VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_TO_NS_DATA_CONVERTER_H_
#define VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_TO_NS_DATA_CONVERTER_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <vector>

#include "shims/corevideo/cv_pixel_buffer.h"

namespace mavel {

class ZyCPixelBufferToNSDataConverter {
 public:
  // The block length of a buffer of this pixel format type and size: 4 bytes
  // a pixel for 32-bit types, the 4:2:0 planes otherwise.
  static size_t expectedLength(zy_shim::OSType type,
                               size_t width,
                               size_t height);

  // A new block of the buffer; none when it cannot be locked. Pixel format
  // types other than the five layouts stay zero.
  static std::optional<std::vector<uint8_t>> dataFromPixelBuffer(
      zy_shim::CVPixelBufferRef buffer);
  // False, and nothing written, unless the block has the expected length.
  static bool copyPixelBufferToData(zy_shim::CVPixelBufferRef buffer,
                                    std::vector<uint8_t>* data);
  // False, and the buffer unchanged, unless the length is the expected one.
  static bool copyDataToPixelBuffer(const uint8_t* data,
                                    size_t length,
                                    zy_shim::CVPixelBufferRef buffer);
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_PIXELBUFFER_ZYC_PIXEL_BUFFER_TO_NS_DATA_CONVERTER_H_
