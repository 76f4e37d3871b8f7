// CImageRotating: turns a picture by 90, 180 or 270 degrees clockwise.
// Planes are taken as packed rows (strides are not used).
#ifndef CODEC_H264_ENCODER_VP_IMAGE_ROTATING_H_
#define CODEC_H264_ENCODER_VP_IMAGE_ROTATING_H_

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CImageRotating : public IStrategy {
 public:
  explicit CImageRotating(uint32_t cpu_flags);

  // `method` carries the angle.
  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
};

// One plane of `width` x `height` pixels of `bytes` bytes each.
void Qv264RotatePlane(const uint8_t* src,
                      int32_t width,
                      int32_t height,
                      int32_t bytes,
                      int32_t angle,
                      uint8_t* dst);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_IMAGE_ROTATING_H_
