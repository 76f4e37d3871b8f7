#include "video/common/video_avc_parser.h"

namespace mavel {
namespace video {

VideoAVCParser::VideoAVCParser() = default;
VideoAVCParser::~VideoAVCParser() = default;

// H.264 has no VPS.
VideoParser::NalUnit::Kind VideoAVCParser::KindOf(uint8_t header) const {
  switch (header & 31) {
    case 7:
      return NalUnit::kSps;
    case 8:
      return NalUnit::kPps;
    default:
      return NalUnit::kOther;
  }
}

}  // namespace video
}  // namespace mavel
