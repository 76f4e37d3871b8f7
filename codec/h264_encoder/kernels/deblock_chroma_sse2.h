// SSE2 forms of the chroma deblocking kernels (bS < 4 and bS 4, across
// horizontal and vertical edges, Cb and Cr together), equal to the
// portable ones on every input.
//
// Design: the eight lines of one plane's edge as the eight 16-bit lanes of
// p1, p0, q0 and q1; every line's filter decision becomes a lane mask and
// the filtered p0 and q0 are blended in, so no line branches. A horizontal
// edge loads its rows as they lie; a vertical edge reads four samples of
// each row and transposes them, and writes back the two that change.
// Guarded by the intra case of h264_encoder_bench (the loop filter on) and
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_DEBLOCK_CHROMA_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_DEBLOCK_CHROMA_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct ChromaDeblockKernels {
  KernelSlot<PChromaDeblockingLT4Func> lt4_ver;
  KernelSlot<PChromaDeblockingEQ4Func> eq4_ver;
  KernelSlot<PChromaDeblockingLT4Func> lt4_hor;
  KernelSlot<PChromaDeblockingEQ4Func> eq4_hor;
};

const ChromaDeblockKernels& PortableChromaDeblockKernels();
// The SSE2 kernels; null where this build has none (not x86).
const ChromaDeblockKernels* Sse2ChromaDeblockKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_DEBLOCK_CHROMA_SSE2_H_
