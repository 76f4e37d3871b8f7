#include "codec/h264_encoder/vp/scene_change_detection.h"

#include "codec/h264_encoder/kernels/pixel_kernels.h"

namespace Qv264VP {

int32_t CSceneChangeDetectorVideo::CountChangedBlocks(
    const SPixMap& cur,
    const SPixMap& ref) const {
  const auto* c = static_cast<const uint8_t*>(cur.pPixel[0]);
  const auto* r = static_cast<const uint8_t*>(ref.pPixel[0]);
  const int32_t bw = cur.sRect.iRectWidth >> 3;
  const int32_t bh = cur.sRect.iRectHeight >> 3;
  int32_t count = 0;
  for (int32_t y = 0; y < bh; ++y) {
    for (int32_t x = 0; x < bw; ++x) {
      const int32_t sad = Qv264Enc::Qv264SampleSad8x8_c(
          c + 8 * (y * cur.iStride[0] + x), cur.iStride[0],
          r + 8 * (y * ref.iStride[0] + x), ref.iStride[0]);
      if (sad > kChangedBlockSad)
        ++count;
    }
  }
  return count;
}

CSceneChangeDetection::CSceneChangeDetection(uint32_t cpu_flags)
    : IStrategy(METHOD_SCENE_CHANGE_DETECTION, cpu_flags) {}

EResult CSceneChangeDetection::Process(int32_t /*method*/,
                                       SPixMap* source,
                                       SPixMap* destination,
                                       SProcessParam /*param*/) {
  if (!source || !destination || !source->pPixel[0] ||
      !destination->pPixel[0]) {
    return RET_INVALIDPARAM;
  }
  const int32_t blocks =
      (source->sRect.iRectWidth >> 3) * (source->sRect.iRectHeight >> 3);
  result_.iMotionBlockNum = detector_.CountChangedBlocks(*source, *destination);
  const int32_t large = static_cast<int32_t>(0.85 * blocks + 0.5 + 1e-6);
  const int32_t medium = static_cast<int32_t>(0.5 * blocks + 0.5 + 1e-6);
  if (result_.iMotionBlockNum >= large)
    result_.eSceneChangeIdc = 2;
  else if (result_.iMotionBlockNum >= medium)
    result_.eSceneChangeIdc = 1;
  else
    result_.eSceneChangeIdc = 0;
  return RET_SUCCESS;
}

EResult CSceneChangeDetection::Get(int32_t /*method*/, void* out) {
  if (!out)
    return RET_INVALIDPARAM;
  *static_cast<SSceneChangeResult*>(out) = result_;
  return RET_SUCCESS;
}

EResult CSceneChangeDetection::Set(int32_t /*method*/, void* in) {
  if (!in)
    return RET_INVALIDPARAM;
  result_ = *static_cast<const SSceneChangeResult*>(in);
  return RET_SUCCESS;
}

}  // namespace Qv264VP
