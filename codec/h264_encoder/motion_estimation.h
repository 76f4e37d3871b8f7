// Motion search of one partition against the single reference of a P
// slice: the best of a few candidate starts, a small diamond descent
// bounded in rounds, for screen content full line searches, a SATD
// evaluation of the result, and after the partition is chosen the half-
// and quarter-sample refinement. Costs are SAD or SATD plus the
// partition's MVD cost row. Works on the slice's cache and the partition's
// TagQvsME on the thread coding the slice, without allocating.
#ifndef CODEC_H264_ENCODER_MOTION_ESTIMATION_H_
#define CODEC_H264_ENCODER_MOTION_ESTIMATION_H_

#include <stdint.h>

#include "codec/h264_encoder/encoder_context.h"
#include "codec/h264_encoder/func_pointer_list.h"
#include "codec/h264_encoder/mb_cache.h"

namespace Qv264Enc {

using PMotionSearchFunc = void (*)(TagQvsFuncPointerList*,
                                   TagDqLayer*,
                                   TagQvsME*,
                                   TagSlice*);
using PSearchMethodFunc =
    void (*)(TagQvsFuncPointerList*, TagQvsME*, TagSlice*, int32_t, int32_t);
using PCalculateSatdFunc = void (*)(PSampleSadSatdCostFunc,
                                    TagQvsME*,
                                    int32_t,
                                    int32_t);
using PCheckDirectionalMvFunc = bool (*)(PSampleSadSatdCostFunc,
                                         TagQvsME*,
                                         SMVUnitXY,
                                         SMVUnitXY,
                                         int32_t,
                                         int32_t,
                                         int32_t,
                                         int32_t*);
using PLineFullSearchFunc = void (*)(TagQvsFuncPointerList*,
                                     TagQvsME*,
                                     const uint16_t*,
                                     int32_t,
                                     int32_t,
                                     int32_t,
                                     int32_t,
                                     int32_t,
                                     bool);

// The MVD cost of a difference `d` in quarter samples; differences beyond
// the row's reach cost as much as its end.
inline int32_t MvdCostOf(const uint16_t* row, int32_t range, int32_t d) {
  return row[d < -range ? -range : (d > range ? range : d)];
}

// The whole-sample window of macroblock (x, y): a block starts at most 13
// samples outside the picture and moves at most `range`.
void SetMvWithinIntegerMvRange(int32_t mb_width,
                               int32_t mb_height,
                               int32_t mb_x,
                               int32_t mb_y,
                               int32_t range,
                               SMVUnitXY* min,
                               SMVUnitXY* max);
// min <= mv < max in both components.
bool CheckMvInRange(SMVUnitXY mv, SMVUnitXY min, SMVUnitXY max);
// Adds the MVD costs of the four steps (up, down, left, right) around
// difference (dx, dy) to `sads` and takes each that beats `best`; true
// when none did.
bool QvsMeSadCostSelect(int32_t* sads,
                        const uint16_t* mvd_cost,
                        int32_t mvd_range,
                        int32_t* best,
                        int32_t dx,
                        int32_t dy,
                        int32_t* step_x,
                        int32_t* step_y);
// Whole samples to quarter samples; the SAD cost becomes the SATD cost.
void MeEndIntepelSearch(TagQvsME* me);
// True when the start already beats the predicted SAD.
bool QvsMotionEstimateInitialPoint(TagQvsFuncPointerList* table,
                                   TagQvsME* me,
                                   TagSlice* slice,
                                   int32_t enc_stride,
                                   int32_t ref_stride);
void QvsDiamondSearch(TagQvsFuncPointerList* table,
                      TagQvsME* me,
                      TagSlice* slice,
                      int32_t enc_stride,
                      int32_t ref_stride);
void QvsDiamondCrossSearch(TagQvsFuncPointerList* table,
                           TagQvsME* me,
                           TagSlice* slice,
                           int32_t enc_stride,
                           int32_t ref_stride);
void QvsMotionCrossSearch(TagQvsFuncPointerList* table,
                          TagQvsME* me,
                          TagSlice* slice,
                          int32_t enc_stride,
                          int32_t ref_stride);
// Every whole-sample offset in [min, max) along one axis from the
// co-located block.
void LineFullSearch_c(TagQvsFuncPointerList* table,
                      TagQvsME* me,
                      const uint16_t* mvd_cost,
                      int32_t mvd_range,
                      int32_t enc_stride,
                      int32_t ref_stride,
                      int32_t min,
                      int32_t max,
                      bool vertical);
bool CheckDirectionalMv(PSampleSadSatdCostFunc sad,
                        TagQvsME* me,
                        SMVUnitXY min,
                        SMVUnitXY max,
                        int32_t mvd_range,
                        int32_t enc_stride,
                        int32_t ref_stride,
                        int32_t* cost);
bool CheckDirectionalMvFalse(PSampleSadSatdCostFunc sad,
                             TagQvsME* me,
                             SMVUnitXY min,
                             SMVUnitXY max,
                             int32_t mvd_range,
                             int32_t enc_stride,
                             int32_t ref_stride,
                             int32_t* cost);
// The raw SATD of the result in `uiSadPred`, with the MVD cost in
// `uiSatdCost`; the null form leaves both.
void CalculateSatdCost(PSampleSadSatdCostFunc satd,
                       TagQvsME* me,
                       int32_t enc_stride,
                       int32_t ref_stride);
void NotCalculateSatdCost(PSampleSadSatdCostFunc satd,
                          TagQvsME* me,
                          int32_t enc_stride,
                          int32_t ref_stride);
void QvsMotionEstimateSearch(TagQvsFuncPointerList* table,
                             TagDqLayer* layer,
                             TagQvsME* me,
                             TagSlice* slice);

// The screen-content thresholds of a reference coded at `qp`: 16x16 and
// 8x8 from the quantiser step, the other sizes never met.
void CalculateSadCostThreshold(int32_t qp, uint32_t thresholds[7]);

// Refines `me` (whole-sample result in quarter units) to quarter samples
// and writes its best prediction (stride 16) into `pred`. `satd_known`:
// `uiSadPred` already holds the SATD at the whole-sample result.
void MeRefineFracPixel(TagQvsFuncPointerList* table,
                       uint8_t* pred,
                       TagQvsME* me,
                       int32_t mvd_range,
                       int32_t enc_stride,
                       int32_t ref_stride,
                       int32_t width,
                       int32_t height,
                       bool sub_pel,
                       bool satd_known);

// The kernel slots of the search by usage, and per P slice.
void QvsInitMeFunc(TagQvsFuncPointerList* table, uint32_t cpu, int32_t usage);
void QvsPrepareMeForPSlice(TagQvsFuncPointerList* table,
                           int32_t usage,
                           bool low_complexity);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_MOTION_ESTIMATION_H_
