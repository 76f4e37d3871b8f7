// The FLV video tag parser on arbitrary tag bodies: the input is a run of
// bodies, each preceded by a two-byte length, parsed by one parser (so a
// sequence header's parameter sets reach later frames), with SEI types 5
// and 242 asked for; bit 0 of the first byte turns on decryption in mode
// 1. Every frame is Annex-B: it starts with a start code or is empty.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/live/common/demuxer/flv_video_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  mavel::live::FLVVideoParser parser;
  parser.EnableSEIMessage(true, 5);
  parser.EnableSEIMessage(true, 242);
  if (data[0] & 1) {
    mavel::live::AESCodecParams params;
    params.mode = 1;
    params.key = std::string(64, 'c');
    params.iv = std::string(32, 'd');
    parser.SetAESCodecParams(params);
  }
  size_t at = 1;
  while (at + 2 <= size) {
    const size_t n =
        std::min<size_t>((data[at] << 8) | data[at + 1], size - at - 2);
    const std::vector<uint8_t> body(data + at + 2, data + at + 2 + n);
    auto frames = parser.DoParse(body.empty() ? nullptr : body.data(),
                                 body.size(), static_cast<uint32_t>(at));
    for (const auto& f : frames) {
      if (f->frame_type != mavel::video::kVideoFrameTypeSEI &&
          !f->data.empty() && (f->data.size() < 4 || f->data.cdata()[3] != 1)) {
        abort();
      }
    }
    at += n + 2;
  }
  return 0;
}
