// CScrollDetection: finds a vertical scroll of screen content, the rows
// of the reference a test line of the picture (and its neighbourhood)
// moved to. Tried in up to nine regions, or in the one a mask gives.
#ifndef CODEC_H264_ENCODER_VP_SCROLL_DETECTION_H_
#define CODEC_H264_ENCODER_VP_SCROLL_DETECTION_H_

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CScrollDetection : public IStrategy {
 public:
  explicit CScrollDetection(uint32_t cpu_flags);

  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
  EResult Get(int32_t method, void* out) override;
  EResult Set(int32_t method, void* in) override;

 private:
  // Whether the region (clipped to the picture) shows a scroll; sets the
  // offset when it does.
  bool DetectInRegion(const SPixMap& cur,
                      const SPixMap& ref,
                      int32_t top,
                      int32_t left,
                      int32_t width,
                      int32_t height);

  SScrollDetectionParam param_ = {};
};

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_SCROLL_DETECTION_H_
