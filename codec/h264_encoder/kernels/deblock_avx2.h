// AVX2 forms of the luma deblocking kernels (bS < 4 and bS 4, across
// horizontal and vertical edges), equal to the portable ones on every
// input.
//
// Design: the SSE2 kernels' filter with all sixteen lines of an edge in
// one pass: one 16-bit lane per line in 256-bit registers, p3..q3 in
// eight of them, every decision a lane mask. A horizontal edge widens its
// sixteen-sample rows as they lie; a vertical edge transposes its rows of
// eight bytes to sample columns (rows paired into 16-bit lanes, one 8x8
// transpose) and back the same way. The
// functions are compiled for AVX2 one by one (target attribute) and
// chosen only where the processor has AVX2 and the system saves the YMM
// registers. Guarded by the intra case of h264_encoder_bench (the loop
// filter on) and pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_DEBLOCK_AVX2_H_
#define CODEC_H264_ENCODER_KERNELS_DEBLOCK_AVX2_H_

#include <stdint.h>

#include "codec/h264_encoder/kernels/deblock_sse2.h"
#include "codec/h264_encoder/kernels/kernel_slot.h"

namespace Qv264Enc {

// Null where this build has none (not x86).
const LumaDeblockKernels* Avx2LumaDeblockKernels();

// The vertical edges of an intra macroblock in one pass, beside the
// per-edge kernels of the table: the four luma edges, and the two of
// both chroma planes.
//
// Design: per edge, the AVX2 vertical-edge kernels spend most of their
// time turning rows into sample columns and back. This one transposes the
// macroblock's sixteen rows once (columns -4..15, two 16x16 byte
// transposes of rows paired into 16-bit lanes), runs the same lane filters
// on edge 0 (bS 4) and the inner edges (bS 3) in turn on the columns, and
// transposes back once; it writes the macroblock's sixteen columns and
// the three left of it that edge 0 changes, as the per-edge kernels do.
// Chroma: the eight rows of Cb and of Cr share the sixteen lanes, and
// columns -2..5 (edge 0's and edge 2's p1..q1) are one 8x8 transpose of
// row pairs; p0 and q0 of each edge are written back.
// Chosen where the table holds the AVX2 luma kernels; elsewhere the
// driver calls the table's per-edge kernels. Guarded by the intra case of
// h264_encoder_bench and pixel_kernels_simd_test.cc.
struct IntraEdges {
  // Edge 0, bS 4; not filtered when alpha0 is 0.
  int32_t alpha0;
  int32_t beta0;
  // Edges 1..3 (2 alone for an 8x8 transform; chroma: 2, the one inner
  // edge), bS 3; not filtered when alpha is 0.
  int32_t alpha;
  int32_t beta;
  int8_t tc0;
  bool transform8x8;
};

using PLumaIntraVerticalEdgesFunc = void (*)(uint8_t* pix,
                                             int32_t stride,
                                             const IntraEdges& edges);

using PChromaIntraVerticalEdgesFunc = void (*)(uint8_t* cb,
                                               uint8_t* cr,
                                               int32_t stride,
                                               const IntraEdges& edges);

struct IntraMbDeblockKernels {
  KernelSlot<PLumaIntraVerticalEdgesFunc> luma_vertical_edges;
  KernelSlot<PChromaIntraVerticalEdgesFunc> chroma_vertical_edges;
};

// The per-edge portable kernels in the driver's order: the reference.
const IntraMbDeblockKernels& PortableIntraMbDeblockKernels();
// Null where this build has none (not x86).
const IntraMbDeblockKernels* Avx2IntraMbDeblockKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_DEBLOCK_AVX2_H_
