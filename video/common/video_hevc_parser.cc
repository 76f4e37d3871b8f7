#include "video/common/video_hevc_parser.h"

namespace mavel {
namespace video {

VideoHEVCParser::VideoHEVCParser() = default;
VideoHEVCParser::~VideoHEVCParser() = default;

VideoParser::NalUnit::Kind VideoHEVCParser::KindOf(uint8_t header) const {
  switch ((header >> 1) & 63) {
    case 32:
      return NalUnit::kVps;
    case 33:
      return NalUnit::kSps;
    case 34:
      return NalUnit::kPps;
    default:
      return NalUnit::kOther;
  }
}

}  // namespace video
}  // namespace mavel
