// VideoHEVCParser: the H.265 NAL unit parser; reads a unit's kind from its
// header byte. See VideoParser for the splitting and the threading.
#ifndef VIDEO_COMMON_VIDEO_HEVC_PARSER_H_
#define VIDEO_COMMON_VIDEO_HEVC_PARSER_H_

#include "video/common/video_parser.h"

namespace mavel {
namespace video {

class VideoHEVCParser : public VideoParser {
 public:
  VideoHEVCParser();
  ~VideoHEVCParser() override;

 protected:
  NalUnit::Kind KindOf(uint8_t header) const override;
};

}  // namespace video
}  // namespace mavel

#endif  // VIDEO_COMMON_VIDEO_HEVC_PARSER_H_
