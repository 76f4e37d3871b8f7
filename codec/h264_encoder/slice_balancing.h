// Load balancing of fixed slices coded on several threads: after a
// picture, each slice's share of the coding speed (macroblocks per
// microsecond of its task); before the next, when the times spread too
// far, the slices are resized so that faster slices take more macroblocks
// and the tasks end together. Runs on the frame thread, between the slice
// tasks of two pictures.
#ifndef CODEC_H264_ENCODER_SLICE_BALANCING_H_
#define CODEC_H264_ENCODER_SLICE_BALANCING_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

// iSliceComplexRatio of the layer's slices, in percent of the summed
// speed: the mean of this picture's share and the ratio before.
void CalcSliceComplexRatio(TagDqLayer* layer);
// Whether the slices' times spread beyond the threshold of their count.
bool NeedDynamicAdjust(const TagSlice* slices, int32_t count);
// Resizes the slices of layer `d` by their ratios (an even count of 2 or
// more only; at least one macroblock row each, or one rate-control group
// with rate control on) and records it in bSliceLayoutChanged.
void DynamicAdjustSlicing(TagQvsEncCtx* ctx, TagDqLayer* layer, int32_t d);
// Writes the new macroblock counts (first macroblocks and map follow);
// 0 when the layout changed, 1 when every count was already so.
int32_t DynamicAdjustSlicePEncCtxAll(TagDqLayer* layer, const int32_t* counts);

// Whether balancing applies to layer `d`: fixed slices, several threads,
// the switch on and no more slices than threads.
bool SliceBalancingWanted(const TagQvsEncCtx* ctx, int32_t d);
// Layer 0 with its own slices; 0 when nothing was adjusted.
bool AdjustBaseLayer(TagQvsEncCtx* ctx);
// Layer `d` measured by the slices of layer d - 1 where that one is
// balanced too, else by its own.
bool AdjustEnhanceLayer(TagQvsEncCtx* ctx, int32_t d);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_BALANCING_H_
