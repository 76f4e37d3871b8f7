// CVAACalculation: per-macroblock statistics of a picture against its
// reference (SADs, sums, squares, signed differences, largest
// differences), the figures rate control and background detection work
// from. Which arrays are filled is chosen by Set.
#ifndef CODEC_H264_ENCODER_VP_VAA_CALCULATION_H_
#define CODEC_H264_ENCODER_VP_VAA_CALCULATION_H_

#include "codec/h264_encoder/vp/vaa_sad_sse2.h"
#include "codec/h264_encoder/vp/vp_strategy.h"

namespace Qv264VP {

class CVAACalculation : public IStrategy {
 public:
  explicit CVAACalculation(uint32_t cpu_flags);

  EResult Process(int32_t method,
                  SPixMap* source,
                  SPixMap* destination,
                  SProcessParam param) override;
  EResult Set(int32_t method, void* in) override;

 private:
  SVAACalcParam param_ = {};
  PVaaCalcSadFunc calc_sad_;  // the plain SAD walk, by processor
};

// The kernel of the plain SAD walk for the processor `cpu_flags` names.
PVaaCalcSadFunc VaaCalcSadFor(uint32_t cpu_flags);

// The statistics `param` asks for over the macroblock rows [mb_row_begin,
// mb_row_end) of `width` x `height` luma with one stride, written where
// the whole picture's walk writes them (`param.pCalcResult`'s arrays, in
// raster order of the picture); the rows' SAD is returned and the frame
// SAD left alone. Reads nothing else, so disjoint row bands may run on
// several threads at once and their SADs add up to the picture's. -1 when
// an array the statistics need is missing.
int32_t VaaCalcRows(const SVAACalcParam& param,
                    PVaaCalcSadFunc calc_sad,
                    const uint8_t* cur,
                    const uint8_t* ref,
                    int32_t width,
                    int32_t height,
                    int32_t stride,
                    int32_t mb_row_begin,
                    int32_t mb_row_end);

// The kernels: current and reference luma of `width` x `height` with one
// stride; each fills the arrays its name says and the frame SAD.
void Qv264VAACalcSad_c(const uint8_t* cur,
                       const uint8_t* ref,
                       int32_t width,
                       int32_t height,
                       int32_t stride,
                       int32_t* frame_sad,
                       int32_t (*sad8x8)[4]);
void Qv264VAACalcSadVar_c(const uint8_t* cur,
                          const uint8_t* ref,
                          int32_t width,
                          int32_t height,
                          int32_t stride,
                          int32_t* frame_sad,
                          int32_t (*sad8x8)[4],
                          int32_t* sum16x16,
                          int32_t* sqsum16x16);
void Qv264VAACalcSadSsd_c(const uint8_t* cur,
                          const uint8_t* ref,
                          int32_t width,
                          int32_t height,
                          int32_t stride,
                          int32_t* frame_sad,
                          int32_t (*sad8x8)[4],
                          int32_t* sum16x16,
                          int32_t* sqsum16x16,
                          int32_t* ssd16x16);
void Qv264VAACalcSadBgd_c(const uint8_t* cur,
                          const uint8_t* ref,
                          int32_t width,
                          int32_t height,
                          int32_t stride,
                          int32_t* frame_sad,
                          int32_t (*sad8x8)[4],
                          int32_t (*sd8x8)[4],
                          uint8_t (*mad8x8)[4]);
void Qv264VAACalcSadSsdBgd_c(const uint8_t* cur,
                             const uint8_t* ref,
                             int32_t width,
                             int32_t height,
                             int32_t stride,
                             int32_t* frame_sad,
                             int32_t (*sad8x8)[4],
                             int32_t* sum16x16,
                             int32_t* sqsum16x16,
                             int32_t* ssd16x16,
                             int32_t (*sd8x8)[4],
                             uint8_t (*mad8x8)[4]);

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_VAA_CALCULATION_H_
