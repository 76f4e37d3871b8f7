// SSE2 form of the intra busy-area measure (AnalysisVaaInfoIntra_c, the
// spread of a macroblock's sixteen 4x4 means), equal to it on every
// input.
//
// Design: four rows of a 4x4 band are widened to 16-bit lanes and added
// (column sums, at most 1,020), two multiply-adds against ones fold each
// group of four columns into one block sum in a 32-bit lane, and a shift
// gives the four means of the band. The means stay below 256, so their
// squares are a 16-bit multiply-add of a lane with itself; the sums and
// squares of the four bands are added in registers and folded once at
// the end, with the final spread in the same unsigned arithmetic as the
// portable kernel. Guarded by pixel_kernels_simd_test.cc and the
// accelerated stream test of frame_driver_test.cc. An AVX2 form (two
// bands a register, PMADDUBSW against ones) took a call from 10.8 to
// 6.6 ns alone but left 720p intra CAVLC unchanged over 21 interleaved
// runs, and is not kept.
#ifndef CODEC_H264_ENCODER_KERNELS_INTRA_VAA_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_INTRA_VAA_SSE2_H_

#include "codec/h264_encoder/md_intra.h"

namespace Qv264Enc {

// The SSE2 kernel; null where this build has none (not x86).
PIntraVaaVarianceFunc Sse2IntraVaaVariance();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_INTRA_VAA_SSE2_H_
