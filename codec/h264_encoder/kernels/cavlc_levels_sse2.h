// SSE2 form of the CAVLC level and run gathering (Qv264CavlcParamCal_c),
// equal to it on every input.
//
// Design: the portable kernel walks the block one coefficient at a time
// and branches on each; most blocks at usual QPs hold a few levels among
// many zeros. Here one compare of the block against zero, packed to bytes,
// gives a 16-bit mask of the non-zero positions; the walk then jumps from
// one set bit to the next, so the work is per level, not per coefficient,
// and each run is the distance between two set bits. The words are
// reversed before the pack (two word shuffles and a dword one), so that
// the walk from the last coefficient down takes the lowest set bit each
// step: clearing it (mask & (mask - 1)) is the only step the next one
// waits for, where clearing the highest took a bit scan and a shift. That
// made this kernel and the block writer after it about 9 % faster on the
// blocks of the 720p intra bench (QP 30). The block is read as 4
// coefficients when `end_index` < 4 (chroma DC, whose store ends there)
// and as 16 otherwise: every other block this encoder codes sits in a
// 16-coefficient slot. Guarded by pixel_kernels_simd_test.cc and the
// accelerated stream test of frame_driver_test.cc.
#ifndef CODEC_H264_ENCODER_KERNELS_CAVLC_LEVELS_SSE2_H_
#define CODEC_H264_ENCODER_KERNELS_CAVLC_LEVELS_SSE2_H_

#include "codec/h264_encoder/cavlc_writer.h"

namespace Qv264Enc {

// The SSE2 kernel; null where this build has none (not x86).
PCavlcParamCalFunc Sse2CavlcParamCal();

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_KERNELS_CAVLC_LEVELS_SSE2_H_
