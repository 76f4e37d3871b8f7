// CDenoiser: smooths camera noise in place, an edge-keeping filter on
// luma and a weighted average on chroma; the picture's outer rows and
// columns are left as they are.
#ifndef CODEC_H264_ENCODER_VP_DENOISER_H_
#define CODEC_H264_ENCODER_VP_DENOISER_H_

#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CDenoiser : public IStrategy {
 public:
  explicit CDenoiser(uint32_t cpu_flags);

  // Filters the source's planes in place.
  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;

 private:
  static constexpr uint8_t kPlaneY = 1, kPlaneU = 2, kPlaneV = 4;
  const uint8_t planes_ = kPlaneY | kPlaneU | kPlaneV;
  const int32_t luma_margin_ = 1;
  const int32_t chroma_margin_ = 2;
};

// One row piece of 8 pixels at `p`: edge-keeping for luma, weighted 5x5
// average for chroma.
void Qv264BilateralLumaFilter8_c(uint8_t* p, int32_t stride);
void Qv264WaverageChromaFilter8_c(uint8_t* p, int32_t stride);
// One pixel: 1 2 1 / 2 4 2 / 1 2 1.
void Qv264Gaussian3x3Filter_c(uint8_t* p, int32_t stride);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_DENOISER_H_
