// AVX2 forms of the one-pass V, H and DC SADs of a 16x16 luma block and
// of an 8x8 chroma plane; the 4x4 kernel keeps its SSE2 form. Each equal
// to its portable kernel on every input.
//
// Design: as the SSE2 kernels, each source row is loaded once and its
// three SADs taken with VPSADBW, but a 256-bit register holds two 16-wide
// luma rows (chroma: four rows of eight), so the loop runs half as many
// times; the per-row left sample is broadcast into each 128-bit half.
// Compiled for AVX2 function by function (target attribute) and chosen
// only where the processor has AVX2 and the system saves the YMM
// registers. Guarded by the intra case of h264_encoder_bench and
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_INTRA_SADS_AVX2_H_
#define CODEC_H264_ENCODER_KERNELS_INTRA_SADS_AVX2_H_

#include "codec/h264_encoder/kernels/intra_sads_sse2.h"

namespace Qv264Enc {

// The SSE2 set with the AVX2 16x16 and chroma kernels; null where this
// build has none (not x86).
const IntraSadKernels* Avx2IntraSadKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_INTRA_SADS_AVX2_H_
