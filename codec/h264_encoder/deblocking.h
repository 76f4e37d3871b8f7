// The in-loop deblocking filter of the reconstruction: boundary strengths
// per 4x4 edge segment, the per-macroblock edge order and thresholds, and
// the picture and slice drivers. The encoder filters its reference
// pictures exactly as a decoder does, so that both predict from the same
// samples; the sample filters are the kernels of the function table. It
// runs on the thread that coded the picture (or the slice, for the slice
// driver), after the macroblocks it touches are reconstructed.
#ifndef CODEC_H264_ENCODER_DEBLOCKING_H_
#define CODEC_H264_ENCODER_DEBLOCKING_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/kernels/deblock_avx2.h"
#include "codec/h264_encoder/mb_cache.h"

namespace Qv264Enc {

// The filter state carried from macroblock to macroblock.
struct TagDeblockingFilter {
  uint8_t* pCsData[3];  // at the current macroblock
  int32_t iCsStride[3];
  int16_t iMbStride;
  int8_t iSliceAlphaC0Offset;  // FilterOffsetA
  int8_t iSliceBetaOffset;     // FilterOffsetB
  uint8_t uiLumaQP;            // averaged over the edge being filtered
  uint8_t uiChromaQP;
  // 1: edges to another slice are left alone.
  uint8_t uiFilterIdc;
  // The first macroblock of the slice being filtered: a slice is a run of
  // macroblocks, so a neighbour before it is in another slice (and may be
  // coded by another thread at the time) and is not read.
  int32_t iFirstMbOfSlice;
  // The vertical edges of an intra macroblock in one pass, where the
  // table's luma kernels have such a form; null: edge by edge.
  const IntraMbDeblockKernels* pIntraMbKernels;
};

// Strengths of one macroblock: [0] vertical edges, [1] horizontal edges;
// edge 0 is the macroblock edge, segment s the s-th 4 samples along it.
using DeblockStrengths = uint8_t[2][4][4];

using PBoundaryStrengthFunc = void (*)(TagQvsFuncPointerList*,
                                       const TagMB*,
                                       DeblockStrengths,
                                       uint32_t,
                                       int32_t,
                                       bool,
                                       bool);
using PDeblockSliceFunc = void (*)(TagDqLayer*,
                                   TagQvsFuncPointerList*,
                                   const TagSlice*);

// Strengths of an inter macroblock `mb` whose neighbours are mb[-1] and
// mb[-mb_width]; an edge that is not usable gets 0.
void Qv264DeblockingBSCalc_c(TagQvsFuncPointerList* table,
                             const TagMB* mb,
                             DeblockStrengths bs,
                             uint32_t mb_type,
                             int32_t mb_width,
                             bool left_usable,
                             bool top_usable);
// The four strengths of the edge to `neighbour` (0 left, 1 top), packed
// one byte each, segment 0 in the low byte.
uint32_t DeblockingBSMarginalMBAvcbase(const TagMB* mb,
                                       const TagMB* neighbour,
                                       int32_t direction);
// Internal strengths from coefficients alone (2 or 0); `nz` are the 16
// luma flags in raster order, `shift` unused by the plain form.
void DeblockingBSInsideMBAvsbase(const int8_t* nz,
                                 DeblockStrengths bs,
                                 int32_t shift);
// Internal strengths from coefficients, references and motion.
void DeblockingBSInsideMBNormal(const TagMB* mb,
                                DeblockStrengths bs,
                                const int8_t* nz);

void DeblockingMbAvcbase(TagQvsFuncPointerList* table,
                         TagMB* mb,
                         TagDeblockingFilter* filter);
// Every macroblock of the layer's reconstruction in raster order.
void DeblockingFilterFrameAvcbase(TagDqLayer* layer,
                                  TagQvsFuncPointerList* table);
// The macroblocks of one slice; nothing when its value is 1.
void DeblockingFilterSliceAvcbase(TagDqLayer* layer,
                                  TagQvsFuncPointerList* table,
                                  const TagSlice* slice);
void DeblockingFilterSliceAvcbaseNull(TagDqLayer* layer,
                                      TagQvsFuncPointerList* table,
                                      const TagSlice* slice);

// Whether the picture just coded is filtered: a reference picture below
// the layer's highest temporal level (or of a layer with one level), and
// every picture while the reconstruction is dumped.
bool DeblockingWanted(const TagQvsEncCtx* ctx, int32_t highest_temporal_id);
// Filters the current layer after all its slices are coded, by its
// disable value: 0 the whole picture, 2 slice by slice, else nothing.
void PerformDeblockingFilter(TagQvsEncCtx* ctx);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_DEBLOCKING_H_
