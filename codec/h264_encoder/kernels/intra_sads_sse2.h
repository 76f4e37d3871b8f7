// The one-pass SADs of the V, H and DC intra predictions of a 16x16 luma
// block and of one 8x8 chroma plane (both neighbours present), portable
// and SSE2, the latter equal to the portable kernels
// on every input.
//
// Design: the low-complexity decision costs each candidate by its SAD;
// predicting V, H and DC into a buffer and reading it back costs three
// block stores and three more block loads per candidate list. These load
// each source row once and take the three SADs of it with PSADBW against
// the top row, the row's left sample broadcast and the DC value (chroma:
// two rows of eight per register, its DC per 4x4 quarter as the
// predictor has it). The decision then predicts only the winner. Guarded
// by the intra case of h264_encoder_bench and pixel_kernels_simd_test.cc.
//
// The four-mode and nine-mode kernels go further. A plane prediction is
// costed row by row in registers beside V, H and DC and never stored (the
// decision forms it again only when it wins), so a 16x16 block or both
// chroma planes cost one call and one load of the source. The 4x4 kernel
// costs all nine modes of a block from its edge in one call: the three
// filtered edges (left, corner and top; top and top-right; left) are
// formed once, each mode's four rows are byte shifts of them in one
// register, and the source block is loaded once, where predicting and
// costing each mode the pruned tree visits (five or six) reads the edge,
// stores the block and loads both again per mode. The SSE2 four-mode
// kernels are the three-mode kernels and a plane pass. At 720p intra
// CAVLC QP 30 (h264_encoder_bench) the plane and nine-mode kernels took
// 30 pictures from about 122.9 ms to 119.7 ms, the four-mode AVX2 ones
// to 119.0 ms. Neither folding the nine-mode SADs four to a register
// with one store, nor gathering the 4x4 left column from row loads as the
// AVX2 16x16 and chroma kernels do, made the 720p intra encode faster.
#ifndef CODEC_H264_ENCODER_KERNELS_INTRA_SADS_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_INTRA_SADS_SSE2_H_

#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

// The SADs against `source` of a 16x16 block's V, H, DC and plane
// predictions (internal modes 0 to 3) with its left, top and top-left
// neighbours.
using PIntraFourSadsFunc = void (*)(const uint8_t* block,
                                    int32_t stride,
                                    const uint8_t* source,
                                    int32_t source_stride,
                                    int32_t* sads);
// The same for the two 8x8 chroma planes (`block`, `source` and their
// strides: Cb, then Cr), each mode's SADs of both planes summed, by
// internal chroma mode (DC, H, V, plane).
using PChromaFourSadsFunc = void (*)(const uint8_t* const* block,
                                     const int32_t* stride,
                                     const uint8_t* const* source,
                                     const int32_t* source_stride,
                                     int32_t* sads);
// The SADs against `source` of a 4x4 block's nine predictions by internal
// mode (V, H, DC, Ddl, Ddr, Vr, Hd, Vl, Hu) with its left, top and
// top-left neighbours; Ddl and Vl read the top-right only when
// `top_right`, else repeat the last top sample as for a missing one.
using PIntraNineSadsFunc = void (*)(const uint8_t* block,
                                    int32_t stride,
                                    const uint8_t* source,
                                    int32_t source_stride,
                                    bool top_right,
                                    int32_t* sads);

struct IntraSadKernels {
  KernelSlot<PIntraThreeSadsFunc> i16x16;
  KernelSlot<PIntraThreeSadsFunc> chroma;
  // Not in the kernel table: the decisions pick these beside the table
  // (IntraSadKernelsOf).
  KernelSlot<PIntraFourSadsFunc> i16x16_four;
  KernelSlot<PChromaFourSadsFunc> chroma_four;
  KernelSlot<PIntraNineSadsFunc> i4x4_nine;
};

// The portable kernels.
const IntraSadKernels& PortableIntraSadKernels();
// The SSE2 kernels; null where this build has none (not x86).
const IntraSadKernels* Sse2IntraSadKernels();
// The set whose 16x16 kernel `table` holds (the AVX2 or SSE2 one, else
// the portable one), so that the kernels beside the table follow its
// processor level.
const IntraSadKernels& IntraSadKernelsOf(const TagQvsFuncPointerList* table);

// The portable forms: predict, then cost.
void QvsI16x16FourSads_c(const uint8_t* block,
                         int32_t stride,
                         const uint8_t* source,
                         int32_t source_stride,
                         int32_t* sads);
void QvsChromaFourSads_c(const uint8_t* const* block,
                         const int32_t* stride,
                         const uint8_t* const* source,
                         const int32_t* source_stride,
                         int32_t* sads);
void QvsI4x4NineSads_c(const uint8_t* block,
                       int32_t stride,
                       const uint8_t* source,
                       int32_t source_stride,
                       bool top_right,
                       int32_t* sads);

#if defined(__SSE2__)
// The SSE2 plane and 4x4 forms, beside the SSE2 predictors whose edge
// code they share (intra_pred_sse2.cc).
namespace intra_sse2 {
int32_t I16x16PlaneSad(const uint8_t* block,
                       int32_t stride,
                       const uint8_t* source,
                       int32_t source_stride);
int32_t ChromaPlaneSad(const uint8_t* block,
                       int32_t stride,
                       const uint8_t* source,
                       int32_t source_stride);
void I4x4NineSads(const uint8_t* block,
                  int32_t stride,
                  const uint8_t* source,
                  int32_t source_stride,
                  bool top_right,
                  int32_t* sads);
}  // namespace intra_sse2
#endif

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_INTRA_SADS_SSE2_H_
