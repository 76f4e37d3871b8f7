// SSE2 forms of the 4x4 and 16x16 luma and 8x8 chroma intra predictors
// (all 4x4 modes; vertical, horizontal, the DC forms and plane of the
// others), in the order of the kernel table, each equal to its portable
// predictor on every input and reading only the neighbours it reads.
//
// Design: the portable predictors first gather their neighbours into an
// edge of 32-bit values, which costs more than the prediction; these read
// the samples they need straight from the picture. A top row's sum is
// one PSADBW; a plane prediction's gradients are a few scalar sums, and
// its rows are a + b * (x - k) + c * (y - k) in 16-bit lanes (at most
// about 19,700 in size, so exact), shifted and saturated to bytes by
// PACKUSWB, the portable clip. A 4x4 directional mode filters its edge
// (left, corner and top, or top and top-right) in byte lanes, with
// PAVGB for the 2-tap filter and an exact PAVGB form of the 3-tap one,
// and each of its rows is a byte shift of a filtered edge (or of the two
// interleaved), so the block is one 16-byte store. The same register forms
// give the SSE2 plane SADs and the 4x4 nine-mode SADs of intra_sads_sse2.h
// without a store. Guarded by the intra case of h264_encoder_bench and
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_INTRA_PRED_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_INTRA_PRED_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct IntraPredKernels {
  KernelSlot<PIntraPred> i4x4[14];
  KernelSlot<PIntraPred> i16x16[7];
  KernelSlot<PIntraPred> chroma[7];
};

// The portable predictors.
const IntraPredKernels& PortableIntraPredKernels();
// The SSE2 predictors; null where this build has none (not x86).
const IntraPredKernels* Sse2IntraPredKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_INTRA_PRED_SSE2_H_
