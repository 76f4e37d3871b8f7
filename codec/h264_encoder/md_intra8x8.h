// Intra 8x8 decision of a macroblock (only with the 8x8 transform, that
// is only in CABAC streams): the mode of each 8x8 block from its filtered
// reference samples, with the block reconstructed before the next one is
// predicted. Runs on the thread coding the macroblock's slice.
#ifndef CODEC_H264_ENCODER_MD_INTRA8X8_H_
#define CODEC_H264_ENCODER_MD_INTRA8X8_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// The availability code (1 left, 2 top, 4 top-left, 8 top-right) of 8x8
// block `block` (0 to 3 in coding order) for a macroblock code.
uint8_t NeighborIntraOfI8x8(uint8_t mb_code, int32_t block);

// Cost of coding the luma as Intra 8x8: every candidate of each block
// (full), or the pruned tree of the fast 4x4 decision; stops once the
// running cost reaches `md->iCostLuma`.
int32_t QvsMdI8x8(TagQvsEncCtx* ctx, TagQvsMD* md, TagMB* mb, TagMbCache* c);
int32_t QvsMdI8x8Fast(TagQvsEncCtx* ctx,
                      TagQvsMD* md,
                      TagMB* mb,
                      TagMbCache* c);
// Codes the luma again from the chosen 8x8 modes and predictions (after
// a 4x4 decision overwrote the reconstruction).
void QvsRecodeI8x8(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MD_INTRA8X8_H_
