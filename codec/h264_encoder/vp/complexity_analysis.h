// CComplexityAnalysis: how hard a picture is to code, for rate control:
// the frame SAD, the SAD of its foreground, or per group of macroblocks
// (GOM) the SAD or the variance.
#ifndef CODEC_H264_ENCODER_VP_COMPLEXITY_ANALYSIS_H_
#define CODEC_H264_ENCODER_VP_COMPLEXITY_ANALYSIS_H_

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CComplexityAnalysis : public IStrategy {
 public:
  explicit CComplexityAnalysis(uint32_t cpu_flags);

  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
  // Get gives the frame complexity (int64_t).
  EResult Get(int32_t method, void* out) override;
  EResult Set(int32_t method, void* in) override;

 private:
  bool IsBackground(int32_t mb) const;
  EResult GomSad(int32_t mbs);
  EResult GomVar(int32_t mbs);

  SComplexityAnalysisParam param_ = {};
};

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_COMPLEXITY_ANALYSIS_H_
