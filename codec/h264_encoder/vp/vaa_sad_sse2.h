// SSE2 form of the per-8x8 SAD walk of the visual analysis
// (Qv264VAACalcSad_c), equal to it on every input.
//
// Design: one 16-sample row of a macroblock is one register, and the
// SAD instruction sums its left and right eight absolute differences into
// the two 64-bit halves, which are exactly the two 8x8 blocks of that row
// band: eight rows added give the top pair of blocks, eight more the
// bottom pair. A block's SAD is at most 16,320 and the frame's fits 32
// bits as in the portable kernel. Guarded by pixel_kernels_simd_test.cc
// and the accelerated stream test of frame_driver_test.cc.
#ifndef CODEC_H264_ENCODER_VP_VAA_SAD_SSE2_H_
#define CODEC_H264_ENCODER_VP_VAA_SAD_SSE2_H_

#include <stdint.h>

namespace Qv264VP {

using PVaaCalcSadFunc = void (*)(const uint8_t* cur,
                                 const uint8_t* ref,
                                 int32_t width,
                                 int32_t height,
                                 int32_t stride,
                                 int32_t* frame_sad,
                                 int32_t (*sad8x8)[4]);

// The SSE2 kernel; null where this build has none (not x86).
PVaaCalcSadFunc Sse2VaaCalcSad();

}  // namespace Qv264VP

#endif  // CODEC_H264_ENCODER_VP_VAA_SAD_SSE2_H_
