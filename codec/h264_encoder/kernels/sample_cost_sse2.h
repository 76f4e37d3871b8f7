// SSE2 forms of the sample-cost kernels (SAD, SATD, the four-neighbour
// SADs and the 8x8 SA8D): one per portable kernel, in the table's
// block-size order, equal to it on every input.
//
// Design: a SAD row is one unaligned 16-byte load per block and PSADBW,
// which sums the absolute differences of eight bytes at once; rows
// narrower than 16 are packed two (8 wide) or four (4 wide) to a
// register; the 16-wide four-neighbour SADs load each block row once and
// slide a window of reference rows. A SATD works on two 4x4 blocks side
// by side: the differences of four rows as 16-bit lanes, the 4-point
// Hadamard across the rows, a 4x4 transpose within each half, the
// Hadamard again, then the absolute values summed and rounded per block
// as the portable kernel does (the transform is separable and exact, so
// its order does not change the sum). The SA8D keeps its eight rows of
// differences in eight registers: the 8-point Hadamard across them, an
// 8x8 transpose, the Hadamard again; every value stays within 16 bits
// (8 * 8 * 255). Guarded by h264_kernels_bench (BM_Satd16x16,
// BM_SadFour16x16, BM_Sa8d8x8) and equal to the portable kernels in
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_SAMPLE_COST_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_SAMPLE_COST_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct SampleCostKernels {
  KernelSlot<PSampleSadSatdCostFunc> sad[BLOCK_SIZE_ALL];
  KernelSlot<PSampleSadSatdCostFunc> satd[BLOCK_SIZE_ALL];
  KernelSlot<PSample4SadCostFunc> sad_four[BLOCK_SIZE_ALL];
  KernelSlot<PSampleSadSatdCostFunc> sa8d8x8;
};

// The portable kernels.
const SampleCostKernels& PortableSampleCostKernels();
// The SSE2 kernels; null where this build has none (not x86).
const SampleCostKernels* Sse2SampleCostKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_SAMPLE_COST_SSE2_H_
