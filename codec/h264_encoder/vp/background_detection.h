// CBackgroundDetection: marks the 16x16 units of a picture that did not
// change against the reference (background), from the statistics of the
// visual analysis, then settles each unit against its four neighbours
// (luma figures, and chroma along the shared edge).
#ifndef CODEC_H264_ENCODER_VP_BACKGROUND_DETECTION_H_
#define CODEC_H264_ENCODER_VP_BACKGROUND_DETECTION_H_

#include <vector>

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CBackgroundDetection : public IStrategy {
 public:
  explicit CBackgroundDetection(uint32_t cpu_flags);

  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
  EResult Set(int32_t method, void* in) override;

 private:
  struct Unit {
    int32_t sad;
    int32_t sd;
    int32_t mad;
    int32_t min_mad;
    int32_t spread;
    bool background;
  };
  void GetOUParameters(int32_t units);
  void ForegroundBackgroundDivision(int32_t units);
  bool LumaSaysForeground(const Unit& u, const Unit* const n[4]) const;
  bool ChromaSaysForeground(const SPixMap& cur,
                            const SPixMap& ref,
                            int32_t ux,
                            int32_t uy,
                            const Unit* const n[4]) const;
  void Dilate(const SPixMap& cur,
              const SPixMap& ref,
              int32_t mb_w,
              int32_t mb_h);

  SBGDInterface param_ = {};
  std::vector<Unit> units_;
};

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_BACKGROUND_DETECTION_H_
