// SSE2 forms of the hottest 4x4 transform kernels: the forward core
// transform of one and of four blocks, their quantisation (also with each
// block's largest level) and the 8x8 quantisation, the zig-zag scans, the
// non-zero count, the inverse transform with reconstruction and the luma
// DC Hadamard and quantisation of Intra 16x16 and the chroma DC
// transform and quantisation; each equal to its portable kernel on every
// input.
//
// Design: the forward transform and the quantisation stay in 16-bit lanes
// (the differences are at most 255, the transform grows them at most 36
// times, and (|x| + ff) * mf >> 16 is an unsigned high multiply since
// |x| + ff fits 16 bits unsigned), two blocks side by side per register;
// the DC quantisation is the same with factors from 0 to 32767 (the
// tables'; others take the portable path). The DC Hadamard's sums pass
// 16 bits, so it runs in 32-bit lanes and saturates with PACKSSDW; the
// chroma DC's quantisation of such sums multiplies 32-bit lanes two at a
// time (PMULUDQ), there being no 32-bit low multiply in SSE2. The
// inverse transform has a halving step, so its row pass must come before
// its column pass as in the portable kernel, and its sums can pass 16
// bits: it runs in 32-bit lanes, one row of a block per register. The
// scan moves whole registers (double-word shuffles, a byte shift and one
// word insert per half): a scan stored sample by sample stalls the
// non-zero count's 16-byte load that follows it. For the same reason the
// AC quantisation with each block's DC left in place masks the DC in the
// register rather than clearing it in memory. A chroma plane that keeps
// only its DCs (most that keep anything, at usual QPs) is reconstructed
// as the prediction plus each block's rounded DC, which is what the whole
// inverse transform of such blocks gives, at a fraction of its work
// (720p intra CAVLC, 30 pictures: QP 27 77.6 -> 77.1 ms, QP 30 75.3 ->
// 74.6 ms). Guarded
// by h264_kernels_bench (BM_Transform*) and pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_TRANSFORM_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_TRANSFORM_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

struct TransformKernels {
  KernelSlot<PDctFunc> dct4x4;
  KernelSlot<PDctFunc> dct_four4x4;
  KernelSlot<PQuantizationFunc> quant4x4;
  KernelSlot<PQuantizationFunc> quant_four4x4;
  KernelSlot<PQuantizationMaxFunc> quant_four4x4_max;
  KernelSlot<PGetNoneZeroCount> non_zero_count4x4;
  KernelSlot<PScanFunc> scan4x4_dc_ac;
  KernelSlot<PScanFunc> scan4x4_ac;
  KernelSlot<PIDctFunc> idct4x4_rec;
  KernelSlot<PIDctFunc> idct_four4x4_rec;
  KernelSlot<PQuant8x8Func> quant8x8;
  KernelSlot<PTransformHadamard4x4Func> hadamard4x4_dc;
  KernelSlot<PQuantizationDcFunc> quant4x4_dc;
  KernelSlot<PQuantizationHadamardFunc> hadamard_quant2x2;
  KernelSlot<PQuantizationMaxFunc> quant_four4x4_ac_max;
  // dct_four4x4 and quant_four4x4_ac_max of the four quadrants,
  // hadamard4x4_dc, each block's DC cleared, quant4x4_dc.
  KernelSlot<PDctQuantI16x16Func> dct_quant_i16x16_ac;
  // dct_four4x4, quant_four4x4_ac_max, then hadamard_quant2x2.
  KernelSlot<PDctQuantChromaFunc> dct_quant_chroma;
  // dct4x4, then quant4x4.
  KernelSlot<PDctQuant4x4Func> dct_quant4x4;
  // idct_four4x4_rec of blocks that keep only their DCs (coefficients 0,
  // 16, 32 and 48; the others are not read): the prediction plus each
  // block's (dc + 32) >> 6.
  KernelSlot<PIDctFunc> idct_dc_four4x4_rec;
};

// The portable kernels.
const TransformKernels& PortableTransformKernels();
// The SSE2 kernels; null where this build has none (not x86).
const TransformKernels* Sse2TransformKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_TRANSFORM_SSE2_H_
