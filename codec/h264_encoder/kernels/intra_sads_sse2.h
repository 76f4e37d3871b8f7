// The one-pass SADs of the V, H and DC intra predictions of a 16x16 luma
// block, of one 8x8 chroma plane and of a 4x4 luma block (both neighbours
// present), portable and SSE2, the latter equal to the portable kernels
// on every input.
//
// Design: the low-complexity decision costs each candidate by its SAD;
// predicting V, H and DC into a buffer and reading it back costs three
// block stores and three more block loads per candidate list. These load
// each source row once and take the three SADs of it with PSADBW against
// the top row, the row's left sample broadcast and the DC value (chroma:
// two rows of eight per register, its DC per 4x4 quarter as the
// predictor has it; 4x4: the whole block in one register, the left
// samples four bytes each). The decision then predicts only the winner. Guarded
// by the intra case of h264_encoder_bench and pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_INTRA_SADS_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_INTRA_SADS_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct IntraSadKernels {
  KernelSlot<PIntraThreeSadsFunc> i16x16;
  KernelSlot<PIntraThreeSadsFunc> chroma;
  // Not in the kernel table: the 4x4 decision picks it beside the table
  // (IntraSadKernelsOf).
  KernelSlot<PIntraThreeSadsFunc> i4x4;
};

// The portable kernels.
const IntraSadKernels& PortableIntraSadKernels();
// The SSE2 kernels; null where this build has none (not x86).
const IntraSadKernels* Sse2IntraSadKernels();
// The set whose 16x16 kernel `table` holds (the AVX2 or SSE2 one, else
// the portable one), so that the 4x4 kernel follows the table's
// processor level.
const IntraSadKernels& IntraSadKernelsOf(const TagQvsFuncPointerList* table);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_INTRA_SADS_SSE2_H_
