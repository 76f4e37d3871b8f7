// AVX2 forms of the luma deblocking kernels (bS < 4 and bS 4, across
// horizontal and vertical edges), equal to the portable ones on every
// input.
//
// Design: the SSE2 kernels' filter with all sixteen lines of an edge in
// one pass: one 16-bit lane per line in 256-bit registers, p3..q3 in
// eight of them, every decision a lane mask. A horizontal edge widens its
// sixteen-sample rows as they lie; a vertical edge transposes its rows of
// eight bytes to sample columns (rows paired into 16-bit lanes, one 8x8
// transpose) and back the same way. The
// functions are compiled for AVX2 one by one (target attribute) and
// chosen only where the processor has AVX2 and the system saves the YMM
// registers. Guarded by the intra case of h264_encoder_bench (the loop
// filter on) and pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_DEBLOCK_AVX2_H_
#define CODEC_H264_ENCODER_KERNELS_DEBLOCK_AVX2_H_

#include "codec/h264_encoder/kernels/deblock_sse2.h"

namespace Qv264Enc {

// Null where this build has none (not x86).
const LumaDeblockKernels* Avx2LumaDeblockKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_DEBLOCK_AVX2_H_
