// SSE2 forms of the 4x4 dequantisation of one and of four blocks
// (QvsDequant4x4_c, QvsDequantFour4x4_c), equal to them on every input.
//
// Design: the eight scale factors of a QP are rows 0 and 1 of the block's
// pattern, and rows 2 and 3 repeat them, so one register of factors
// serves each half of a block. The portable kernel keeps the low 16 bits
// of each product; a 16-bit low multiply gives exactly those, whatever
// the sign. Guarded by pixel_kernels_simd_test.cc and the accelerated
// stream test of frame_driver_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_DEQUANT_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_DEQUANT_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct DequantKernels {
  KernelSlot<PDeQuantizationFunc> dequant4x4;
  KernelSlot<PDeQuantizationFunc> dequant_four4x4;
};

// The SSE2 kernels; null where this build has none (not x86).
const DequantKernels* Sse2DequantKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_DEQUANT_SSE2_H_
