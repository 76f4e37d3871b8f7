// SSE2 forms of the motion-compensation kernels: the three luma half-sample
// planes, the luma quarter-sample prediction, the chroma eighth-sample
// prediction and the rounded average of two blocks, each equal to its
// portable kernel on every input and reading no sample the portable one
// does not read.
//
// Design: eight output samples a step, as 16-bit lanes. The 6-tap filter
// of a horizontal or vertical half sample stays within 16 bits (its sum
// lies in -2550..10710) and is rounded, shifted and saturated back to
// bytes by PACKUSWB, which is the portable clip. The centre half sample
// filters the unrounded vertical sums across, which can pass 16 bits: the
// vertical sums of the thirteen columns an output step needs sit in two
// registers, the shifted copies are put together from both, and the
// horizontal taps run in 32 bits as PMADDWD of tap pairs. A quarter
// sample is the average (PAVGB: (a + b + 1) >> 1) of the two planes the
// portable kernel averages, built for the block at hand. Chroma weighs
// four neighbours in 16-bit lanes (at most 64 * 255). Widths that are no
// multiple of 8 end with a 4-wide step and single samples. Guarded by
// the P and CABAC cases of h264_encoder_bench and by
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_MOTION_COMP_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_MOTION_COMP_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct McKernels {
  KernelSlot<PHalfPelFunc> half_hor;
  KernelSlot<PHalfPelFunc> half_ver;
  KernelSlot<PHalfPelFunc> half_centre;
  KernelSlot<PMcFunc> luma;
  KernelSlot<PMcFunc> chroma;
  KernelSlot<PPixelAvgFunc> average;
};

// The portable kernels.
const McKernels& PortableMcKernels();
// The SSE2 kernels; null where this build has none (not x86).
const McKernels* Sse2McKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_MOTION_COMP_SSE2_H_
