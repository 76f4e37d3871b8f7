// AVX2 forms of the 16-wide sample costs (SAD and SATD of 16x16 and
// 16x8); the four-neighbour SADs and the narrower blocks keep their SSE2
// kernels. Each equal to its portable kernel on every input.
//
// Design: a 16-wide SATD row is one 256-bit register of sixteen 16-bit
// differences, so the SSE2 kernel's pair of 4x4 blocks becomes four: the
// 128-bit halves run the same Hadamard and in-lane transpose side by
// side, and each block's sum is rounded on its own as the portable kernel
// rounds it. A SAD takes two rows a register (VPSADBW). The functions are
// compiled for AVX2 one by one (target attribute) and chosen only where
// the processor has AVX2 and the system saves the YMM registers.
// Guarded by h264_kernels_bench (BM_Satd16x16), the P and CABAC cases of
// h264_encoder_bench and pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_SAMPLE_COST_AVX2_H_
#define CODEC_H264_ENCODER_KERNELS_SAMPLE_COST_AVX2_H_

#include "codec/h264_encoder/kernels/sample_cost_sse2.h"

namespace Qv264Enc {

// The SSE2 kernels with the AVX2 ones in the 16-wide slots; null where
// this build has none (not x86).
const SampleCostKernels* Avx2SampleCostKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_SAMPLE_COST_AVX2_H_
