// FLVVideoParser: turns the body of one FLV video tag (or RTMP video
// message) of H.264 or HEVC into Annex-B video frames: reads decoder
// configuration records into the stored parameter sets and copies the
// units of a length-prefixed NALU packet straight from the body into the
// frame, behind start codes (one copy of each byte).
//
// Owned by the demuxer (or the RTMP connection); used on its sequence.
#ifndef SDK_LIVE_COMMON_DEMUXER_FLV_VIDEO_PARSER_H_
#define SDK_LIVE_COMMON_DEMUXER_FLV_VIDEO_PARSER_H_

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "sdk/live/common/demuxer/live_video_parser.h"

namespace mavel {
namespace live {

class FLVVideoParser : public LiveVideoParser {
 public:
  // Where a tag body is read from: the demuxer reads from its ring, so
  // that the bytes of a frame leave the ring only into the frame.
  class Body {
   public:
    virtual size_t size() const = 0;
    // [offset, offset + n) lies within size().
    virtual void Read(size_t offset, size_t n, uint8_t* out) const = 0;

   protected:
    ~Body() = default;
  };

  FLVVideoParser();
  ~FLVVideoParser() override;

  // Empty when the body gives no frame.
  FrameList DoParse(const uint8_t* data, size_t len, uint32_t timestamp);
  FrameList DoParse(const Body& body, uint32_t timestamp);

 private:
  struct Unit {
    size_t offset = 0;  // of the NAL header, in the body
    size_t size = 0;
    video::VideoParser::NalUnit::Kind kind = video::VideoParser::NalUnit::kOther;
  };

  FrameList DoParseInner(const Body& body, bool key_frame, uint32_t dts);
  // The units of `size` length-prefixed bytes from `begin`; false when
  // one runs past the end.
  bool SplitLengthPrefixed(const Body& body, size_t begin, size_t size);
  FrameList AssembleUnits(const Body& body,
                          bool key_frame,
                          uint32_t pts,
                          uint32_t dts);
  // Whether the packet from `begin` opens with a start code instead of a
  // length.
  bool BeginsWithStartCode(const Body& body, size_t begin, size_t size) const;
  void DoParseAVCDecoderConfigurationRecord(const uint8_t* data, size_t len);
  void DoParseHEVCDecoderConfigurationRecord(const uint8_t* data, size_t len);

  // The current packet's units; kept across packets.
  std::vector<Unit> units_;
};

}  // namespace live
}  // namespace mavel

#endif  // SDK_LIVE_COMMON_DEMUXER_FLV_VIDEO_PARSER_H_
