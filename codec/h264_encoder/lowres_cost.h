// The lowres analysis of the lookahead: per 8x8 block of a picture's
// half-size luma copy (one block per macroblock) an intra cost, an inter
// cost against an earlier picture with its vector, and the macroblock
// tree over the queue of waiting pictures, which lowers the QP offsets of
// the blocks later pictures predict from. Runs on the encoder's calling
// thread over pictures that carry lowres arrays.
#ifndef CODEC_H264_ENCODER_LOWRES_COST_H_
#define CODEC_H264_ENCODER_LOWRES_COST_H_

#include <stdint.h>

#include "codec/h264_encoder/picture.h"

namespace Qv264Enc {

struct TagLowresSearch {
  const uint16_t* pMvdCost;  // centre of the MVD cost row (lambda 1)
  int32_t iMvdCostRange;     // how far the row reaches either side
  int32_t iRange;            // whole lowres samples either way
};

// Intra and inter costs of block (x, y) of `pic` against `ref` (null:
// intra only). Blocks right of and below it must be done already.
void LowresMbCost(TagPicture* pic,
                  const TagPicture* ref,
                  const TagLowresSearch& search,
                  int32_t x,
                  int32_t y);
// Every block, last to first, unless the picture's costs are done; sets
// the cost sums. 1 when the picture has no lowres plane, else 0.
int32_t LowresFrameCost(TagPicture* pic,
                        const TagPicture* ref,
                        const TagLowresSearch& search);
// The tree over `queue` (oldest first, `count` pictures): each picture's
// costs against the one before it, what each inherits handed back, and
// the QP offsets and their mean added to queue[0].
void MacroBlockTree(TagPicture** queue,
                    int32_t count,
                    const TagLowresSearch& search);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_LOWRES_COST_H_
