// The FLV audio tag parser on arbitrary tag bodies: the input is a run of
// bodies, each preceded by a one-byte length, parsed by one parser (so a
// sequence header affects later frames); bit 0 of the first byte turns on
// decryption in mode 5. A payload is never longer than its body.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdk/live/common/demuxer/flv_audio_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  mavel::live::FLVAudioParser parser;
  if (data[0] & 1) {
    mavel::live::AESCodecParams params;
    params.mode = 5;
    params.key = std::string(32, 'a');
    params.iv = std::string(32, 'b');
    parser.SetAESCodecParams(params);
  }
  size_t at = 1;
  while (at < size) {
    const size_t n = std::min<size_t>(data[at], size - at - 1);
    const std::vector<uint8_t> body(data + at + 1, data + at + 1 + n);
    auto packet = parser.DoParse(body.empty() ? nullptr : body.data(),
                                 body.size(), static_cast<uint32_t>(at));
    if (packet && packet->payload.size() > body.size())
      abort();
    at += n + 1;
  }
  return 0;
}
