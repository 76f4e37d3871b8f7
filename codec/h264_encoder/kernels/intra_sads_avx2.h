// AVX2 forms of the one-pass V, H and DC SADs of a 16x16 luma block and
// of an 8x8 chroma plane, and of the four-mode SADs (with plane) of a
// 16x16 block and of both chroma planes; the 4x4 kernels keep their SSE2
// forms. Each equal to its portable kernel on every input.
//
// Design: as the SSE2 kernels, each source row is loaded once and its
// three SADs taken with VPSADBW, but a 256-bit register holds two 16-wide
// luma rows (chroma: four rows of eight), so the loop runs half as many
// times. The four-mode kernels form the plane rows in 16-bit lanes beside
// the other modes (the 16x16 block's left and right eight samples of two
// rows in two registers, so that one PACKUSWB gives both rows in order;
// Cb's row in one half, Cr's in the other), so the plane is never stored
// and the source is read once for all four modes: at 720p intra QP 30
// the decision's share fell by about 1 ms of 120 against costing plane in
// a pass of its own. The edges are vector work too: the left column is
// gathered from whole-row loads of the left macroblock (sixteen luma or
// eight chroma samples up to the block in each row: the decision calls
// these kernels only with the left neighbour there) by three rounds of
// unpacking (chroma: Cb's in one half, Cr's in the other, beside the top
// rows), each row pair's H prediction is one byte shuffle of it, the DC
// sums are PSADBWs of it and the plane's gradient sums one PMADDUBSW
// against the weights x - k, where loading, summing and broadcasting the
// samples one by one in scalar code took as long as the costing. That
// took 720p intra CAVLC QP 27 from 88.3 to 86.6 ms for 30 pictures
// (chroma) and by about 0.9 ms more (16x16: h264_kernels_bench's tight
// loop times that kernel no faster than the scalar edges, but the
// encoder runs faster with it, and the scalar edges with the new plane
// rows about 1 ms slower). The four totals are folded two accumulators
// to a register and stored at once (four separate stores, for the
// decision's single loads, measured 0.7 ms slower). Storing the chroma DC
// prediction, the usual winner, from the kernel so that the decision
// need not form it measured no faster and is not kept. An AVX2 form of
// the 4x4 nine-mode kernel (two modes per register, each one byte
// shuffle of the filtered edges) measured no faster than the SSE2 one
// and is not kept.
// Compiled for AVX2 function by function (target attribute) and chosen
// only where the processor has AVX2 and the system saves the YMM
// registers. Guarded by the intra case of h264_encoder_bench and
// pixel_kernels_simd_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_INTRA_SADS_AVX2_H_
#define CODEC_H264_ENCODER_KERNELS_INTRA_SADS_AVX2_H_

#include "codec/h264_encoder/kernels/intra_sads_sse2.h"

namespace Qv264Enc {

// The SSE2 set with the AVX2 16x16 and chroma kernels; null where this
// build has none (not x86).
const IntraSadKernels* Avx2IntraSadKernels();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_INTRA_SADS_AVX2_H_
