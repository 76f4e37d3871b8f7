// H264SpsParser: reads the picture width and height from the H.264 sequence
// parameter set at the start of a key frame (Annex B form). A plain bit
// reader over the caller's bytes; it owns nothing and is used by one caller
// at a time (the remote video channel reads it under its lock).
#ifndef VEXA_VIDEO_H264_SPS_PARSER_H_
#define VEXA_VIDEO_H264_SPS_PARSER_H_

#include <stdint.h>

namespace vexa {

class H264SpsParser {
 public:
  H264SpsParser();

  // Parses when the first NAL unit is an SPS; sets width and height when
  // the parse succeeds, leaves them unchanged otherwise. True on success.
  bool Parse(const unsigned char* data, unsigned length);

  int GetWidth() const { return width_; }
  int GetHeight() const { return height_; }

  // Bits of the SPS, most significant first. A read past the end returns 0
  // and marks the parse failed.
  uint32_t ReadBit();
  uint64_t ReadBits(unsigned count);
  uint64_t ReadExponentialGolombCode();
  int64_t ReadSE();

 private:
  bool ParseSps();
  void SkipScalingList(int size);

  int width_ = 0;
  int height_ = 0;
  const unsigned char* data_ = nullptr;
  unsigned length_ = 0;
  unsigned position_ = 0;
  bool overrun_ = false;
};

}  // namespace vexa

#endif  // VEXA_VIDEO_H264_SPS_PARSER_H_
