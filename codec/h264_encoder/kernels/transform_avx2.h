// AVX2 forms of the forward core transform of four 4x4 blocks (an 8x8
// area), of their inverse with reconstruction and of their quantisation
// with each block's largest level; the other transform slots keep their
// SSE2 kernels. Equal to the portable kernels on every
// input.
//
// Design: the SSE2 kernel transforms the top two blocks, then the bottom
// two; here row y of the top pair and row y of the bottom pair share a
// 256-bit register, so all four blocks go through the same in-lane
// transform and transposes at once, and the lanes are regrouped on the
// way out. The inverse, in 32-bit lanes, takes two blocks side by side
// per register where SSE2 takes one. The quantisation takes a whole
// block per register (the SSE2 one half a block). Compiled for AVX2 function by
// function (target attribute); chosen only with kQvsCpuAvx2. Guarded by
// h264_kernels_bench (BM_Transform4x4RoundTripMb), the encoder bench and
// pixel_kernels_simd_test.cc.
//
// The AC quantisation of the Intra 16x16 luma and of chroma masks each
// DC out in the register and stores it back unchanged, so the DC
// Hadamard reads it from the transform's full-width stores; clearing the
// DCs in memory first made the quantiser's full-width reloads wait for
// the narrow stores (a failed store forward). BM_ChromaDctQuant: a chroma
// plane's transform, AC and DC quantisation 36.4 -> 32.8 ns (AMD EPYC).
//
// The transform and AC quantisation of four blocks in one pass (Intra
// 16x16 luma, intra chroma) quantise the transform's output registers
// before they are regrouped for the store: the coefficients are stored
// once and not reloaded, and the factors are two broadcasts (even and odd
// rows) instead of per-block loads. Written with named registers: GCC
// spilled arrays of AVX2 registers passed to inline helpers in an earlier
// fused form. 720p intra CAVLC QP 27, 30 pictures: 88.0 -> 85.1 ms (luma
// 87.0, then chroma) for that four-block form alone.
//
// The Intra 16x16 luma goes further in one call: a row of four blocks is
// one 16-sample load a row (the two blocks of each lane as in the 8x8
// form), the DCs leave each row in a register for the Hadamard at the end
// and are stored cleared, so no DC is gathered from or cleared in memory
// (narrow stores the dequantisation's and scan's block loads waited on).
// 84.2 -> 83.5 ms. It quantises the Hadamard's DCs in the same register
// and answers whether a level is left, so a macroblock without DC levels
// (most at usual QPs) skips their scan and count: 78.7 -> 77.4 ms. An intra chroma plane likewise keeps its four DCs in
// a register for their 2x2 transform and quantisation (32-bit lanes):
// 83.4 -> 81.4 ms. (Both chroma planes in one call, their DCs in one
// register, gained nothing beyond noise: 79.2 -> 78.9 ms.)
//
// An Intra 4x4 block is transformed and quantised in one call too (two
// rows a 128-bit register, the table's eight factors as they stand),
// which answers whether any level is left, so that a block without one
// (most, at usual QPs) is neither scanned nor counted: 81.3 -> 79.3 ms.
#ifndef CODEC_H264_ENCODER_KERNELS_TRANSFORM_AVX2_H_
#define CODEC_H264_ENCODER_KERNELS_TRANSFORM_AVX2_H_

#include "codec/h264_encoder/kernels/transform_sse2.h"

namespace Qv264Enc {

// The SSE2 kernels with the AVX2 ones in their slots; null where this build
// has none (not x86).
const TransformKernels* Avx2TransformKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_TRANSFORM_AVX2_H_
