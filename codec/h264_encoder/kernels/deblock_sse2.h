// SSE2 forms of the luma deblocking kernels (bS < 4 and bS 4, across
// horizontal and vertical edges), equal to the portable ones on every
// input (the chroma kernels are in deblock_chroma_sse2.h; the strengths
// stay portable).
//
// Design: eight lines across the edge at a time, one 16-bit lane per
// line, p3..q3 in eight registers; every line's filter decision becomes a
// lane mask and the filtered values are blended in, so no line branches.
// A horizontal edge loads its rows as they lie; a vertical edge
// transposes eight rows of eight samples first and back afterwards.
// Guarded by h264_kernels_bench (BM_Deblock*) and
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_DEBLOCK_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_DEBLOCK_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct LumaDeblockKernels {
  KernelSlot<PLumaDeblockingLT4Func> lt4_ver;
  KernelSlot<PLumaDeblockingEQ4Func> eq4_ver;
  KernelSlot<PLumaDeblockingLT4Func> lt4_hor;
  KernelSlot<PLumaDeblockingEQ4Func> eq4_hor;
};

const LumaDeblockKernels& PortableLumaDeblockKernels();
// The SSE2 kernels; null where this build has none (not x86).
const LumaDeblockKernels* Sse2LumaDeblockKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_DEBLOCK_SSE2_H_
