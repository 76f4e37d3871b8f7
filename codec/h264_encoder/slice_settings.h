// Checks of a slice argument against a picture's macroblocks, used while
// validating parameters: they fill the per-slice macroblock counts of the
// fixed, row and raster layouts and fit the slice count to the rows that
// macroblock-row rate control needs. Each reads and writes only the
// argument's 35 entries.
#ifndef CODEC_H264_ENCODER_SLICE_SETTINGS_H_
#define CODEC_H264_ENCODER_SLICE_SETTINGS_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"

namespace Qv264Enc {

// The first uiSliceNum - 1 slices get MBs / uiSliceNum macroblocks each,
// the last the rest; usable when both are positive.
bool CheckFixedSliceNumMultiSliceSetting(int32_t mb_num,
                                         SSliceArgument* argument);
// One macroblock row per slice (uiSliceNum slices).
bool CheckRowMbMultiSliceSetting(int32_t mb_width, SSliceArgument* argument);
// Fits the list of per-slice counts to the picture and sets uiSliceNum.
bool CheckRasterMultiSliceSetting(int32_t mb_num, SSliceArgument* argument);
// Lowers `*slice_num` until every slice holds at least one rate-control
// group of rows; true when it stayed as it was.
bool GomValidCheckSliceNum(int32_t mb_width,
                           int32_t mb_height,
                           uint32_t* slice_num);
// Per-slice counts in whole rate-control groups; false when none fit.
bool GomValidCheckSliceMbNum(int32_t mb_width,
                             int32_t mb_height,
                             SSliceArgument* argument);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_SLICE_SETTINGS_H_
