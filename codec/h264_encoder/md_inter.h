// Mode decision of one P-slice macroblock: P skip, P 16x16, the finer
// partitions 16x8, 8x16 and 8x8, or intra; the motion searches of each
// candidate partition, the quarter-sample refinement of the winner, and
// its transform with the prediction left in the reconstruction. Runs on
// the thread coding the slice, on the slice's cache and decision records.
#ifndef CODEC_H264_ENCODER_MD_INTER_H_
#define CODEC_H264_ENCODER_MD_INTER_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/mb_cache.h"

namespace Qv264Enc {

// Per P slice: the decision, search and partition slots of the table.
void QvsInitInterDecisionForSlice(TagQvsEncCtx* ctx);
// Per macroblock before its neighbours are read: the reference block and
// the picture's per-macroblock records.
void QvsMdInterInit(TagQvsEncCtx* ctx, TagMB* mb, TagMbCache* cache);

void QvsMdInterMb(TagQvsEncCtx* ctx,
                  TagQvsMD* md,
                  TagSlice* slice,
                  TagMB* mb,
                  TagMbCache* cache);
bool QvsMdInterJudgePskip(TagQvsEncCtx* ctx,
                          TagQvsMD* md,
                          TagSlice* slice,
                          TagMB* mb,
                          TagMbCache* cache,
                          bool any_neighbour_skip);
bool QvsMdPSkipEnc(TagQvsEncCtx* ctx,
                   TagQvsMD* md,
                   TagMB* mb,
                   TagMbCache* cache);
void QvsMdInterDecidedPskip(TagQvsEncCtx* ctx,
                            TagSlice* slice,
                            TagMB* mb,
                            TagMbCache* cache);
void QvsMdInterSecondaryModesEnc(TagQvsEncCtx* ctx,
                                 TagQvsMD* md,
                                 TagSlice* slice,
                                 TagMB* mb,
                                 TagMbCache* cache,
                                 bool skip_accepted);
bool QvsMdFirstIntraMode(TagQvsEncCtx* ctx,
                         TagQvsMD* md,
                         TagMB* mb,
                         TagMbCache* cache,
                         TagSlice* slice);
int32_t QvsMdP16x16(TagQvsEncCtx* ctx,
                    TagQvsMD* md,
                    TagSlice* slice,
                    TagMB* mb);
int32_t QvsMdP16x8(TagQvsEncCtx* ctx, TagQvsMD* md, TagSlice* slice, TagMB* mb);
int32_t QvsMdP8x16(TagQvsEncCtx* ctx, TagQvsMD* md, TagSlice* slice, TagMB* mb);
int32_t QvsMdP8x8(TagQvsEncCtx* ctx, TagQvsMD* md, TagSlice* slice, TagMB* mb);
void QvsMdInterFinePartition(TagQvsEncCtx* ctx,
                             TagQvsMD* md,
                             TagSlice* slice,
                             TagMB* mb,
                             int32_t best_cost);
void QvsMdInterFinePartitionVaa(TagQvsEncCtx* ctx,
                                TagQvsMD* md,
                                TagSlice* slice,
                                TagMB* mb,
                                int32_t best_cost);
using PInterFinePartitionFunc =
    void (*)(TagQvsEncCtx*, TagQvsMD*, TagSlice*, TagMB*, int32_t);
// 15 when the four 8x8 SADs are alike, else one bit per 8x8 above the
// mean (8 for the top-left, 4, 2, 1 for the bottom-right).
int32_t MdInterAnalysisVaaInfo_c(const int32_t* sad8x8);
void QvsMdInterMbRefinement(TagQvsEncCtx* ctx,
                            TagQvsMD* md,
                            TagMB* mb,
                            TagMbCache* cache);
void QvsMdInterEncode(TagQvsEncCtx* ctx,
                      TagSlice* slice,
                      TagMB* mb,
                      TagMbCache* cache);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MD_INTER_H_
