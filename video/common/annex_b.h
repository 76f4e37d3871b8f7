// Annex B byte streams: the one place that finds start codes and splits a
// block of H.264 or HEVC data into its NAL units. Every reader of start-code
// data in the engine (the NAL parsers, the codec utilities of the platform
// decoders, the remote channel's SEI reader, the MP4 writer) goes through it,
// so they agree on the edges:
// - 00 00 01 and 00 00 00 01 are start codes (the three-byte form can be
//   turned off for callers that accept only the four-byte one);
// - zero bytes before a start code belong to neither unit (Annex B's
//   trailing_zero_8bits), so 00 00 00 00 01 is one start code;
// - bytes before the first start code are not a unit;
// - a start code that ends the block ends the unit before it and begins
//   none; empty units are not reported.
//
// Plain functions on caller-owned bytes; no state, any thread. The visitor
// form allocates nothing.
#ifndef VIDEO_COMMON_ANNEX_B_H_
#define VIDEO_COMMON_ANNEX_B_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace mavel {
namespace video {

struct AnnexBStartCode {
  size_t position = 0;  // of its first byte
  size_t length = 0;    // 3 or 4
  size_t payload() const { return position + length; }
};

// The first start code at or after `from` (one that ends the block
// included).
bool FindAnnexBStartCode(const uint8_t* data,
                         size_t size,
                         size_t from,
                         bool accept_three_byte,
                         AnnexBStartCode* code);

// Whether the block opens with a start code (after any zero bytes);
// `payload` is then where the first unit begins.
bool BeginsWithAnnexBStartCode(const uint8_t* data,
                               size_t size,
                               bool accept_three_byte,
                               size_t* payload);

struct AnnexBUnit {
  size_t offset = 0;  // of the NAL header
  size_t size = 0;
};

// Calls `visit(const uint8_t* unit, size_t size)` for every unit, in order.
template <typename Visit>
void ForEachAnnexBUnit(const uint8_t* data,
                       size_t size,
                       bool accept_three_byte,
                       Visit&& visit) {
  if (!data)
    return;
  AnnexBStartCode code;
  if (!FindAnnexBStartCode(data, size, 0, accept_three_byte, &code))
    return;
  for (;;) {
    const size_t begin = code.payload();
    AnnexBStartCode next;
    const bool more =
        FindAnnexBStartCode(data, size, begin, accept_three_byte, &next);
    size_t end = more ? next.position : size;
    while (end > begin && data[end - 1] == 0)
      --end;
    if (end > begin)
      visit(data + begin, end - begin);
    if (!more)
      return;
    code = next;
  }
}

std::vector<AnnexBUnit> SplitAnnexB(const uint8_t* data,
                                    size_t size,
                                    bool accept_three_byte = true);

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_ANNEX_B_H_
