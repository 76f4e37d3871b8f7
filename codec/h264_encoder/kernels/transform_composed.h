// The transform-and-quantise kernels that are a sequence of simpler
// kernels, written once over the kernels they call: the portable set and
// the SSE2 set are each these sequences of their own kernels (the AVX2
// set keeps the data in registers instead). What each computes is said
// beside its portable form in pixel_kernels.h.
#ifndef CODEC_H264_ENCODER_KERNELS_TRANSFORM_COMPOSED_H_
#define CODEC_H264_ENCODER_KERNELS_TRANSFORM_COMPOSED_H_

#include <stdint.h>

namespace Qv264Enc {
namespace composed {

// Whether one of the 16 values is not zero.
inline bool AnyOf16(const int16_t* v) {
  int32_t any = 0;
  for (int i = 0; i < 16; ++i)
    any |= v[i];
  return any != 0;
}

template <auto kDctFour, auto kQuantFourAcMax>
void DctQuantFour4x4AcMax(int16_t* coefficients,
                          const uint8_t* source,
                          int32_t ss,
                          const uint8_t* prediction,
                          int32_t ps,
                          const int16_t* ff,
                          const int16_t* mf,
                          int16_t* max) {
  kDctFour(coefficients, source, ss, prediction, ps);
  kQuantFourAcMax(coefficients, ff, mf, max);
}

template <auto kDctQuantFour, auto kHadamardDc, auto kQuantDc>
int32_t DctQuantI16x16Ac(int16_t* coefficients,
                         const uint8_t* source,
                         int32_t ss,
                         const uint8_t* prediction,
                         int32_t ps,
                         const int16_t* ff,
                         const int16_t* mf,
                         int16_t* max,
                         int16_t* dc) {
  for (int q = 0; q < 4; ++q) {
    const int x = 8 * (q & 1), y = 8 * (q >> 1);
    kDctQuantFour(coefficients + 64 * q, source + y * ss + x, ss,
                  prediction + y * ps + x, ps, ff, mf, max + 4 * q);
  }
  kHadamardDc(dc, coefficients);
  for (int b = 0; b < 16; ++b)
    coefficients[16 * b] = 0;
  kQuantDc(dc, static_cast<int16_t>(2 * ff[0]),
           static_cast<int16_t>(mf[0] >> 1));
  return AnyOf16(dc);
}

template <auto kDctQuantFour, auto kHadamardQuant2x2>
int32_t DctQuantChroma(int16_t* coefficients,
                       const uint8_t* source,
                       int32_t ss,
                       const uint8_t* prediction,
                       int32_t ps,
                       const int16_t* ff,
                       const int16_t* mf,
                       int16_t* max,
                       int16_t* dc_levels) {
  kDctQuantFour(coefficients, source, ss, prediction, ps, ff, mf, max);
  int16_t transformed[4];
  return kHadamardQuant2x2(coefficients, static_cast<int16_t>(2 * ff[0]),
                           static_cast<int16_t>(mf[0] >> 1), transformed,
                           dc_levels);
}

template <auto kDct, auto kQuant>
int32_t DctQuant4x4(int16_t* coefficients,
                    const uint8_t* source,
                    int32_t ss,
                    const uint8_t* prediction,
                    int32_t ps,
                    const int16_t* ff,
                    const int16_t* mf) {
  kDct(coefficients, source, ss, prediction, ps);
  kQuant(coefficients, ff, mf);
  return AnyOf16(coefficients);
}

}  // namespace composed
}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_TRANSFORM_COMPOSED_H_
