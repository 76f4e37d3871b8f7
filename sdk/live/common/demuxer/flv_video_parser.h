// FLVVideoParser: turns the body of one FLV video tag (or RTMP video
// message) of H.264 or HEVC into Annex-B video frames: reads decoder
// configuration records into the stored parameter sets and splits NALU
// packets into units for LiveVideoParser to assemble.
//
// Owned by the demuxer (or the RTMP connection); used on its sequence.
#ifndef SDK_LIVE_COMMON_DEMUXER_FLV_VIDEO_PARSER_H_
#define SDK_LIVE_COMMON_DEMUXER_FLV_VIDEO_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include "sdk/live/common/demuxer/live_video_parser.h"

namespace mavel {
namespace live {

class FLVVideoParser : public LiveVideoParser {
 public:
  FLVVideoParser();
  ~FLVVideoParser() override;

  // Empty when the body gives no frame.
  FrameList DoParse(const uint8_t* data, size_t len, uint32_t timestamp);

 private:
  FrameList DoParseInner(const uint8_t* data,
                         size_t len,
                         bool key_frame,
                         uint32_t dts);
  void DoParseAVCDecoderConfigurationRecord(const uint8_t* data, size_t len);
  void DoParseHEVCDecoderConfigurationRecord(const uint8_t* data, size_t len);
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_DEMUXER_FLV_VIDEO_PARSER_H_
