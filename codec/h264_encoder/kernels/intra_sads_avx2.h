// AVX2 forms of the one-pass V, H and DC SADs of a 16x16 luma block and
// of an 8x8 chroma plane, and of the four-mode SADs (with plane) of a
// 16x16 block and of both chroma planes; the 4x4 kernels keep their SSE2
// forms. Each equal to its portable kernel on every input.
//
// Design: as the SSE2 kernels, each source row is loaded once and its
// three SADs taken with VPSADBW, but a 256-bit register holds two 16-wide
// luma rows (chroma: four rows of eight), so the loop runs half as many
// times; the per-row left sample is broadcast into each 128-bit half.
// The four-mode kernels form the plane rows in 16-bit lanes beside the
// other modes (one 16-wide luma row per register; Cb's row in one half,
// Cr's in the other), two rows packed to bytes per SAD, so the plane is
// never stored and the source is read once for all four modes: at 720p
// intra QP 30 the decision's share fell by about 1 ms of 120 against
// costing plane in a pass of its own. An AVX2 form of the 4x4 nine-mode
// kernel (two modes per register, each one byte shuffle of the filtered
// edges) measured no faster than the SSE2 one and is not kept.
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
