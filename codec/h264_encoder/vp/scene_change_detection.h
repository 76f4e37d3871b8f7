// CSceneChangeDetection: how much of a picture changed against its
// reference, counted in 8x8 luma blocks whose SAD is large.
#ifndef CODEC_H264_ENCODER_VP_SCENE_CHANGE_DETECTION_H_
#define CODEC_H264_ENCODER_VP_SCENE_CHANGE_DETECTION_H_

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

// The detector for camera pictures: a block counts as changed above this
// SAD.
class CSceneChangeDetectorVideo {
 public:
  static constexpr int32_t kChangedBlockSad = 320;
  int32_t CountChangedBlocks(const SPixMap& cur, const SPixMap& ref) const;
};

class CSceneChangeDetection : public IStrategy {
 public:
  explicit CSceneChangeDetection(uint32_t cpu_flags);

  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
  EResult Get(int32_t method, void* out) override;
  EResult Set(int32_t method, void* in) override;

 private:
  CSceneChangeDetectorVideo detector_;
  SSceneChangeResult result_ = {};
};

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_SCENE_CHANGE_DETECTION_H_
