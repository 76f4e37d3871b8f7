// The H.264 and H.265 NAL parsers on arbitrary bytes. The first byte picks
// the parser (bit 0: H.265), the three-byte start codes (bit 1) and the
// length size (bits 2-3: 4, 1, 2, or 3, which is refused); the rest is the
// frame's payload. Every unit is non-empty, its kind follows from its first
// byte, and together the units are no longer than the payload.
#include <stddef.h>
#include <stdint.h>

#include <cstdlib>
#include <memory>

#include "base/logging.h"
#include "video/common/video_avc_parser.h"
#include "video/common/video_hevc_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1)
    return 0;
  static const bool quiet = [] {
    mav_logging::SetMinLogLevel(mav_logging::LOG_FATAL);
    return true;
  }();
  (void)quiet;
  const uint8_t mode = data[0];
  ++data;
  --size;
  const bool hevc = mode & 1;
  std::unique_ptr<mavel::video::VideoParser> parser;
  if (hevc)
    parser = std::make_unique<mavel::video::VideoHEVCParser>();
  else
    parser = std::make_unique<mavel::video::VideoAVCParser>();
  parser->set_accepts_three_byte_start_code(mode & 2);
  static const uint8_t kLengthSizes[] = {4, 1, 2, 3};
  const uint8_t length_size = kLengthSizes[(mode >> 2) & 3];
  if (parser->SetAVCCNALULengthSizeMinusOne(length_size) != (length_size != 3))
    abort();

  // An exact copy: a read past it is a heap overflow under ASan.
  std::unique_ptr<uint8_t[]> exact(new uint8_t[size ? size : 1]);
  std::copy(data, data + size, exact.get());
  size_t total = 0;
  for (const auto& unit : parser->DoParse(exact.get(), size)) {
    if (unit->data.empty())
      abort();
    total += unit->data.size();
    const uint8_t header = unit->data.cdata()[0];
    const int type = hevc ? (header >> 1) & 63 : header & 31;
    int kind = 3;
    if (hevc && type >= 32 && type <= 34)
      kind = type - 32;
    if (!hevc && (type == 7 || type == 8))
      kind = type - 6;
    if (unit->kind != kind)
      abort();
  }
  if (total > size)
    abort();
  return 0;
}
