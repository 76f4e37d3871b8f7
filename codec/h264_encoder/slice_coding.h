// The slices of a layer: the macroblock-to-slice map of the four slice
// modes, the first macroblock and count of each slice, neighbour
// availability across slice edges, and the macroblock loops that code a
// slice (intra slices here; the inter and size-limited loops are entered
// by the same driver). Segmentation runs at initialisation on the
// encoder's thread; a slice's loop runs on the thread coding it.
#ifndef CODEC_H264_ENCODER_SLICE_CODING_H_
#define CODEC_H264_ENCODER_SLICE_CODING_H_

#include <stdint.h>

#include "codec/h264_encoder/cavlc_writer.h"
#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/encoder_context.h"

namespace Qv264Enc {

struct TagSliceHeaderExt;

// uiSliceNum for modes 0 to 2, 35 for size-limited, else -1.
int32_t GetInitialSliceNum(const SSliceArgument* argument);
// 0, or 1 without an argument, for an empty picture, an unknown mode or
// a failed allocation.
int32_t InitSliceSegment(TagDqLayer* layer,
                         Qv264Common::CMemoryAlign* memory,
                         const SSliceArgument* argument,
                         int32_t mb_width,
                         int32_t mb_height);
void UninitSliceSegment(TagDqLayer* layer, Qv264Common::CMemoryAlign* memory);
void AssignMbMapMultipleSlices(TagDqLayer* layer,
                               const SSliceArgument* argument);
int32_t GetCurrentSliceNum(const TagDqLayer* layer);
// 0xFFFF outside the picture.
uint16_t QvsMbToSliceIdc(const TagDqLayer* layer, int32_t mb);
// -1 after the last macroblock of the slice.
int32_t QvsGetNextMbOfSlice(const TagDqLayer* layer, int32_t mb);
// First macroblock and count of each planned slice; 0 or 4.
int32_t InitSliceBoundaryInfo(TagDqLayer* layer,
                              const SSliceArgument* argument,
                              int32_t count);

void UpdateMbNeighbor(TagDqLayer* layer,
                      TagMB* mb,
                      int32_t mb_width,
                      uint16_t slice);
void UpdateMbListNeighborParallel(TagDqLayer* layer, TagMB* mbs, int32_t slice);

// Allocates the map and boundary arrays of a layer; 0 or 1.
int32_t InitSliceInLayer(TagDqLayer* layer,
                         Qv264Common::CMemoryAlign* memory,
                         const SSliceArgument* argument);
void UninitSliceInLayer(TagDqLayer* layer, Qv264Common::CMemoryAlign* memory);

// Size-limited slices: whether the slice ends before `mb` (its bytes
// past the budget less 100), the rest of its partition then forming the
// next slice. Slices are cut only where a slot is free.
bool DynSlcJudgeSliceBoundaryStepBack(TagQvsEncCtx* ctx,
                                      TagSlice* slice,
                                      TagMB* mb,
                                      TagDynamicSlicingStack* stack);
// Ends `slice` before `first_mb`; the rest of its partition, up to
// `end_mb`, becomes the next slice of the partition (index + partitions),
// in the next slot of the coding thread's list when slices are coded on
// several threads. False when there is no slot for it.
bool AddSliceBoundary(TagQvsEncCtx* ctx,
                      TagDqLayer* layer,
                      TagSlice* slice,
                      int32_t first_mb,
                      int32_t end_mb);
// Neighbour availability of the macroblocks of a new size-limited slice
// whose neighbours may lie before `first` (its first row's span).
void UpdateMbNeighbourInfoForNextSlice(TagDqLayer* layer,
                                       TagMB* mbs,
                                       int32_t first,
                                       int32_t last);
// Before each picture of a size-limited layer: its macroblocks cut into
// `partitions` runs (one per coding thread; one when that leaves fewer
// than 2 macroblocks each), each one slice for now.
void QvsInitCurrentDlayerMltslc(TagDqLayer* layer, int32_t partitions);
// The one-partition form.
void ResetSizeLimitedSlices(TagDqLayer* layer);

// A macroblock that overflowed is coded again 2 QP coarser.
void UpdateQpForOverflow(TagMB* mb, int32_t chroma_qp_offset);

int32_t QvsISliceMdEnc(TagQvsEncCtx* ctx, TagSlice* slice);

// The inter decision of one P macroblock (installed by inter mode
// decision; without it every macroblock is skipped).
using PInterMbDecisionFunc =
    void (*)(TagQvsEncCtx*, TagQvsMD*, TagSlice*, TagMB*, TagMbCache*);
// P slices against the layer's one reference; the skip run left at the
// end is written before the stop bit.
int32_t QvsMdInterMbLoop(TagQvsEncCtx* ctx, TagSlice* slice, TagQvsMD* md);
int32_t QvsPSliceMdEnc(TagQvsEncCtx* ctx, TagSlice* slice, bool highest);
int32_t QvsCodePSlice(TagQvsEncCtx* ctx, TagSlice* slice);
int32_t QvsMdInterMbLoopOverDynamicSlice(TagQvsEncCtx* ctx,
                                         TagSlice* slice,
                                         TagQvsMD* md);
int32_t QvsCodePOverDynamicSlice(TagQvsEncCtx* ctx, TagSlice* slice);
// Adds the coded residual of an inter macroblock to the prediction in
// the reconstruction.
void OutputPMbWithoutConstructCsRsNoCopy(TagQvsEncCtx* ctx,
                                         TagDqLayer* layer,
                                         TagSlice* slice,
                                         TagMB* mb);
int32_t QvsISliceMdEncDynamic(TagQvsEncCtx* ctx, TagSlice* slice);

// The slice data of the header's slice into `slice`'s slot (a slice
// task's own slot) and `bs`.
int32_t QvsCodeSliceDataInSlot(TagQvsEncCtx* ctx,
                               TagBitStringAux* bs,
                               const TagSliceHeaderExt* header,
                               TagSlice* slice,
                               const TagPicture* src,
                               const TagPicture* ref,
                               TagPicture* rec);
// The slice data of the slice starting at the header's first macroblock,
// into `bs` (the frame driver writes the stop bit).
int32_t QvsCodeSliceData(TagQvsEncCtx* ctx,
                         TagBitStringAux* bs,
                         const TagSliceHeaderExt* header,
                         const TagPicture* src,
                         const TagPicture* ref,
                         TagPicture* rec);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_CODING_H_
