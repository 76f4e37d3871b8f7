// ZyCCodecUtils: moves H.264/HEVC bitstreams between Annex B (units after
// start codes, as encoded frames and the network carry them) and the
// length-prefixed layout (each unit after its 4-byte big-endian length) of
// the platform codec's sample buffers. Input comes from the network:
// lengths that run past the end end a walk, and nothing is read past the
// block.
//
// Stateless; any thread.
#ifndef VIDEO_MAC_UTILS_CODEC_ZYC_CODEC_UTILS_H_
#define VIDEO_MAC_UTILS_CODEC_ZYC_CODEC_UTILS_H_

#include <stddef.h>
#include <stdint.h>

#include <optional>
#include <vector>

namespace mavel {

class ZyCCodecUtils {
 public:
  struct StartCode {
    size_t position;  // just after the code
    int length;       // 3 or 4
  };

  // The first start code (0,0,1 or 0,0,0,1) that has at least one byte
  // after it; none for blocks under 4 bytes.
  static std::optional<StartCode> searchNalStartFrom(const uint8_t* data,
                                                     size_t length);
  // The units between start codes, without them; bytes before the first
  // code form a unit of their own.
  static std::vector<std::vector<uint8_t>> annexBNalusFrom(const uint8_t* data,
                                                           size_t length);
  // Length-prefixed units rewritten after four-byte start codes; a length
  // past the end of the block ends the walk.
  static std::vector<uint8_t> annexBFromLengthPrefixed(const uint8_t* data,
                                                       size_t length);
  // Each unit after its 4-byte big-endian length, in order.
  static std::vector<uint8_t> lengthPrefixedFromNalus(
      const std::vector<std::vector<uint8_t>>& nalus);
};

}  // namespace mavel

#endif  // VIDEO_MAC_UTILS_CODEC_ZYC_CODEC_UTILS_H_
