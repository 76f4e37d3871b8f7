/*
 * Checks the encoder's coding parameters and repairs them in place: a setting with a usable
 * fallback is rewritten, often with a log line, and one without makes the check return an error
 * code. ParamValidationExt is the outer pass, settling the general options and then layer 0's
 * size, slices and profile, before it hands the same record to ParamValidation for frame rates,
 * bitrates, QP range and reference counts. Order matters, because later checks read values that
 * earlier ones have already corrected. The derived members, such as the GOP size, the used
 * rectangle and the per-layer source sizes and frame rates, must be filled in beforehand. A failed
 * check can leave the record partly rewritten.
 */
#include "codec/h264_encoder/param_validation.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/common/cpu_info.h"
#include "codec/h264_encoder/level_limits.h"
#include "codec/h264_encoder/slice_settings.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;

namespace {

// Below this many macroblocks a picture is one slice.
constexpr int32_t kMinNumMbPerSlice = 48;
// Slice size limits in bytes must be larger than this, and it is also part of the smallest
// uiMaxNalSize accepted.
constexpr uint32_t kMaxMacroblockSizeInByte = 400;
// Bytes set aside for headers when a slice size limit is derived. With the constant above it makes
// 420 the least uiMaxNalSize for size-limited slices.
constexpr uint32_t kNalHeaderAdd0x30Bytes = 20;
// With long-term references on, iLTRRefNum is forced to exactly this count.
constexpr int32_t kMaxLtrRefNum = 9;
// Cap on long-term plus short-term references when the needed count is worked out.
constexpr int32_t kMaxReferenceReserveNum = 16;
// Upper bound in CheckReferenceNumSetting alone. ParamValidationExt later applies its own bound,
// kMaxRefPicCount.
constexpr int32_t kMaxRefPicNum = 25;
// Frame rates this close to zero count as zero.
constexpr float kEpsilon = 0.000001f;

// Rounds up to whole macroblocks, so a partly covered one counts: 1080 gives (1080 + 15) >> 4 =
// 68, and 1280 gives 80. Zero and negative sizes give 0.
int32_t MbCount(int32_t samples) {
  return samples > 0 ? (samples + 15) >> 4 : 0;
}

// Clears the per-slice macroblock counts too, so that no layout from an earlier mode stays behind
// in the record.
void SetSingleSlice(SSliceArgument* argument) {
  argument->uiSliceMode = SM_SINGLE_SLICE;
  argument->uiSliceNum = 1;
  memset(argument->uiSliceMbNum, 0, sizeof(argument->uiSliceMbNum));
}

// Tests one bit rather than equality, so each strategy value that contains the SPS_LISTING bit
// counts as listing.
bool IsListingStrategy(int strategy) {
  return (strategy & SPS_LISTING) != 0;
}

// Row of the level table for `level`, the level 5.2 row when none.
int32_t LevelRow(int level) {
  // A level that matches no row, such as one reset by CheckLevelSetting, ends at the last row, so
  // its bitrate is held to the loosest limit in use here.
  for (int32_t i = 0; i < kLevelNumber; ++i) {
    if (g_ksLevelLimits[i].uiLevelIdc == level)
      return i;
  }
  return kLevelNumber - 1;
}

// Widens to 64 bits before multiplying, so the product cannot wrap in 32 bits.
int64_t LevelMaxBitrate(int32_t row) {
  return static_cast<int64_t>(g_ksLevelLimits[row].uiMaxBR) * kLevelBitRateUnit;
}

// Slices of one layer (step 15 of the whole check).
int32_t ValidateLayerSlices(TagLogContext* log,
                            TagQvsSvcCodingParam* param,
                            SSpatialLayerConfig* layer) {
  // The caller must have bounded the layer size already. ParamValidationExt caps the area at
  // 9437184 samples, which is 36864 macroblocks for sizes that are multiples of 16, so the 32-bit
  // product below cannot overflow.
  SSliceArgument* argument = &layer->sSliceArgument;
  const int32_t mb_width = MbCount(layer->iVideoWidth);
  const int32_t mb_height = MbCount(layer->iVideoHeight);
  const int32_t mb_num = mb_width * mb_height;
  // A picture of one macroblock cannot be divided, so whichever mode was asked for becomes a
  // single slice and the checks for that mode are skipped.
  if (layer->iVideoWidth <= 16 && layer->iVideoHeight <= 16) {
    SetSingleSlice(argument);
    return kEncReturnSuccess;
  }
  switch (argument->uiSliceMode) {
    case SM_SINGLE_SLICE:
      argument->uiSliceNum = 1;
      argument->uiSliceSizeConstraint = 0;
      memset(argument->uiSliceMbNum, 0, sizeof(argument->uiSliceMbNum));
      return kEncReturnSuccess;
    case SM_FIXEDSLCNUM_SLICE:
      return SliceArgumentValidationFixedSliceMode(
          log, argument, param->iRCMode, layer->iVideoWidth,
          layer->iVideoHeight);
    case SM_RASTER_SLICE: {
      // The byte limit belongs to size-limited slices, so it is cleared here.
      argument->uiSliceSizeConstraint = 0;
      // A zero first entry asks for one slice per macroblock row. A 1280x720 layer would then need
      // 45 slices of 80 macroblocks, which passes only if kMaxSlicesNum is at least 45.
      if (argument->uiSliceMbNum[0] == 0) {
        if (mb_height > kMaxSlicesNum) {
          Qv264Log(log, kQv264LogError,
                   "ParamValidationExt(), invalid uiSliceNum (%d) settings "
                   "more than MAX(%d)!",
                   mb_height, kMaxSlicesNum);
          return kEncReturnUnsupportedPara;
        }
        argument->uiSliceNum = static_cast<uint32_t>(mb_height);
        if (!CheckRowMbMultiSliceSetting(mb_width, argument)) {
          Qv264Log(log, kQv264LogError,
                   "ParamValidationExt(), invalid uiSliceMbNum (%d) settings!",
                   argument->uiSliceMbNum[0]);
          return kEncReturnUnsupportedPara;
        }
      } else {
        // Here the caller gave explicit macroblock counts per slice, which are checked against the
        // macroblock total of the picture. The slice count must also end up between 1 and
        // kMaxSlicesNum.
        if (!CheckRasterMultiSliceSetting(mb_num, argument)) {
          Qv264Log(log, kQv264LogError,
                   "ParamValidationExt(), invalid uiSliceMbNum (%d) settings!",
                   argument->uiSliceMbNum[0]);
          return kEncReturnUnsupportedPara;
        }
        if (argument->uiSliceNum == 0 ||
            argument->uiSliceNum > static_cast<uint32_t>(kMaxSlicesNum)) {
          Qv264Log(log, kQv264LogError,
                   "ParamValidationExt(), invalid uiSliceNum (%d) in "
                   "SM_RASTER_SLICE settings!",
                   argument->uiSliceNum);
          return kEncReturnUnsupportedPara;
        }
      }
      // A raster layout that comes down to one slice is stored as single-slice mode, so later code
      // has one form of that case to handle.
      if (argument->uiSliceNum == 1) {
        Qv264Log(log, kQv264LogWarning,
                 "ParamValidationExt(), pSlice setting for SM_RASTER_SLICE "
                 "now turn to SM_SINGLE_SLICE!");
        SetSingleSlice(argument);
        return kEncReturnSuccess;
      }
      if (param->iRCMode != RC_MODE_OFF) {
        Qv264Log(log, kQv264LogError,
                 "ParamValidationExt(), WARNING: GOM based RC do not support "
                 "SM_RASTER_SLICE!");
      }
      // The limit itself is included: 128x96 is 8 x 6 = 48 macroblocks and becomes one slice,
      // while 176x144 with 99 macroblocks keeps its layout.
      if (mb_num <= kMinNumMbPerSlice)
        SetSingleSlice(argument);
      return kEncReturnSuccess;
    }
    case SM_SIZELIMITED_SLICE: {
      // The limit must be strictly greater than 400, so that after the header bytes are taken off
      // below there are at least 380 left and the unsigned value cannot wrap.
      if (argument->uiSliceSizeConstraint <= kMaxMacroblockSizeInByte) {
        Qv264Log(log, kQv264LogError,
                 "ParamValidationExt(), invalid iSliceSize (%d) settings!"
                 "should be larger than  MAX_MACROBLOCK_SIZE_IN_BYTE(%d)",
                 argument->uiSliceSizeConstraint, kMaxMacroblockSizeInByte);
        return kEncReturnUnsupportedPara;
      }
      // A uiMaxNalSize of 0 means no NAL limit, and the slice limit is then taken as given.
      if (param->uiMaxNalSize > 0) {
        const uint32_t least =
            kNalHeaderAdd0x30Bytes + kMaxMacroblockSizeInByte;
        // This test has to come before the subtraction below. With uiMaxNalSize at 420 or more,
        // taking off 20 leaves at least 400 and cannot wrap around.
        if (param->uiMaxNalSize < least) {
          Qv264Log(log, kQv264LogError,
                   "ParamValidationExt(), invalid uiMaxNalSize (%d) settings! "
                   "should be larger than (NAL_HEADER_ADD_0X30BYTES + "
                   "MAX_MACROBLOCK_SIZE_IN_BYTE)(%d)",
                   param->uiMaxNalSize, least);
          return kEncReturnUnsupportedPara;
        }
        if (argument->uiSliceSizeConstraint >
            param->uiMaxNalSize - kNalHeaderAdd0x30Bytes) {
          Qv264Log(log, kQv264LogWarning,
                   "ParamValidationExt(), slice mode = SM_SIZELIMITED_SLICE, "
                   "uiSliceSizeConstraint = %d ,uiMaxNalsize = %d, will take "
                   "uiMaxNalsize!",
                   argument->uiSliceSizeConstraint, param->uiMaxNalSize);
          argument->uiSliceSizeConstraint =
              param->uiMaxNalSize - kNalHeaderAdd0x30Bytes;
        }
      }
      // Applies whether or not the limit was capped above. With no NAL limit, 1500 becomes 1480;
      // with uiMaxNalSize 1200 it is first capped to 1180 and then becomes 1160. The result is
      // written back into the record, so validating the same record again takes off another 20.
      argument->uiSliceSizeConstraint -= kNalHeaderAdd0x30Bytes;
      return kEncReturnSuccess;
    }
    default:
      return kEncReturnUnsupportedPara;
  }
}

}  // namespace

// Settles the slice count for the fixed-count mode in stages: a count of 0 is filled in, small
// pictures drop to one slice, large counts are clamped, and the layout is then checked in one of
// two ways depending on rate control. With rate control off a bad layout falls back to a single
// slice and still succeeds; with it on a bad layout is an error.
int32_t SliceArgumentValidationFixedSliceMode(TagLogContext* log,
                                              SSliceArgument* argument,
                                              RC_MODES rc_mode,
                                              int32_t width,
                                              int32_t height) {
  if (!argument)
    return kEncReturnUnsupportedPara;
  argument->uiSliceSizeConstraint = 0;
  // Zero means automatic: one slice per detected core. On a one-core machine this gives 1 and ends
  // in single-slice mode just below.
  if (argument->uiSliceNum == 0) {
    argument->uiSliceNum =
        static_cast<uint32_t>(Qv264Common::DynamicDetectCpuCores());
  }
  const int32_t mb_width = MbCount(width);
  const int32_t mb_height = MbCount(height);
  // Computed in 64 bits because this function takes width and height directly and does not rely on
  // the area limit in ParamValidationExt.
  const int64_t mb_num = static_cast<int64_t>(mb_width) * mb_height;
  if (argument->uiSliceNum <= 1) {
    Qv264Log(log, kQv264LogInfo,
             "SliceArgumentValidationFixedSliceMode(), uiSliceNum(%d) you set "
             "for SM_FIXEDSLCNUM_SLICE, now turn to SM_SINGLE_SLICE type!",
             argument->uiSliceNum);
  }
  // Either reason is enough on its own. Asking for 4 slices at 128x96, which has 48 macroblocks,
  // still gives a single slice.
  if (argument->uiSliceNum <= 1 || mb_num <= kMinNumMbPerSlice) {
    if (mb_num <= kMinNumMbPerSlice) {
      Qv264Log(log, kQv264LogInfo,
               "SliceArgumentValidationFixedSliceMode(), uiSliceNum(%d) you "
               "set for SM_FIXEDSLCNUM_SLICE, now turn to SM_SINGLE_SLICE "
               "type as CountMbNum less than MIN_NUM_MB_PER_SLICE!",
               argument->uiSliceNum);
    }
    SetSingleSlice(argument);
    return kEncReturnSuccess;
  }
  // Clamping comes before the layout checks, so they work with a count no greater than
  // kMaxSlicesNum.
  if (argument->uiSliceNum > static_cast<uint32_t>(kMaxSlicesNum)) {
    argument->uiSliceNum = kMaxSlicesNum;
    Qv264Log(log, kQv264LogWarning,
             "SliceArgumentValidationFixedSliceMode(), uiSliceNum exceed "
             "MAX_SLICES_NUM! So setting slice num eqaul to "
             "MAX_SLICES_NUM(%d)!",
             argument->uiSliceNum);
  }
  if (rc_mode == RC_MODE_OFF) {
    if (!CheckFixedSliceNumMultiSliceSetting(static_cast<int32_t>(mb_num),
                                             argument)) {
      Qv264Log(log, kQv264LogError,
               "SliceArgumentValidationFixedSliceMode(), invalid uiSliceMbNum "
               "(%d) settings!,now turn to SM_SINGLE_SLICE type",
               argument->uiSliceMbNum[0]);
      SetSingleSlice(argument);
    }
    return kEncReturnSuccess;
  }
  // The count is passed by address because this check may replace it with one that suits the
  // picture size. The message therefore prints the new count.
  if (!GomValidCheckSliceNum(mb_width, mb_height, &argument->uiSliceNum)) {
    Qv264Log(log, kQv264LogWarning,
             "SliceArgumentValidationFixedSliceMode(), unsupported setting "
             "with Resolution and uiSliceNum combination under RC on! So "
             "uiSliceNum is changed to %d!",
             argument->uiSliceNum);
  }
  // The count is tested again because the step above may have brought it down to 1. That case is
  // refused rather than turned into a single slice.
  if (argument->uiSliceNum > 1 &&
      GomValidCheckSliceMbNum(mb_width, mb_height, argument)) {
    return kEncReturnSuccess;
  }
  Qv264Log(log, kQv264LogError,
           "SliceArgumentValidationFixedSliceMode(), unsupported setting with "
           "Resolution and uiSliceNum (%d) combination  under RC on! Consider "
           "setting single slice with this resolution!",
           argument->uiSliceNum);
  return kEncReturnUnsupportedPara;
}

// Stores the requested profile first and then replaces it if the layer cannot use it. Layers above
// 0 without simulcast accept the two scalable profiles and fall back to scalable baseline. Other
// layers accept baseline, main and high, and fall back to PRO_UNKNOWN, which ParamValidationExt
// later turns into a real profile according to the entropy coder. A null record or a layer index
// out of range changes nothing.
void CheckProfileSetting(TagLogContext* log,
                         TagQvsSvcCodingParam* param,
                         int32_t layer,
                         EProfileIdc profile) {
  if (!param || layer < 0 || layer >= kMaxSpatialLayerNum)
    return;
  SSpatialLayerConfig& config = param->sSpatialLayers[layer];
  config.uiProfileIdc = profile;
  if (layer > 0 && !param->bSimulcastAVC) {
    if (profile != PRO_SCALABLE_BASELINE && profile != PRO_SCALABLE_HIGH) {
      Qv264Log(log, kQv264LogWarning,
               "layerId(%d) doesn't support profile(%d), change to scalable "
               "baseline profile",
               layer, profile);
      config.uiProfileIdc = PRO_SCALABLE_BASELINE;
    }
    return;
  }
  if (profile != PRO_BASELINE && profile != PRO_MAIN && profile != PRO_HIGH) {
    Qv264Log(log, kQv264LogWarning,
             "layerId(%d) doesn't support profile(%d), change to UNSPECIFIC "
             "profile",
             layer, profile);
    config.uiProfileIdc = PRO_UNKNOWN;
  }
}

// A level missing from the limits table becomes LEVEL_UNKNOWN instead of an error. The bitrate
// check then finds no matching row and uses the limit of the last one.
void CheckLevelSetting(TagLogContext* log,
                       TagQvsSvcCodingParam* param,
                       int32_t layer,
                       ELevelIdc level) {
  if (!param || layer < 0 || layer >= kMaxSpatialLayerNum)
    return;
  param->sSpatialLayers[layer].uiLevelIdc =
      FindLevelLimits(level) ? level : LEVEL_UNKNOWN;
}

// Accepts 1 to 25 and turns anything else into -1, the automatic value. This is a first filter:
// ParamValidationExt resets the number to -1 when reference control is off, and otherwise requires
// 2 to kMaxRefPicCount.
void CheckReferenceNumSetting(TagLogContext* log,
                              TagQvsSvcCodingParam* param,
                              int32_t number) {
  if (!param)
    return;
  param->iNumRefFrame = number;
  if (number < 1 || number > kMaxRefPicNum) {
    Qv264Log(log, kQv264LogWarning,
             "doesn't support the number of reference frame(%d) change to "
             "auto select mode",
             number);
    param->iNumRefFrame = -1;
  }
}

// Searches upward from the given row for the first level whose bitrate limit covers the layer's
// maximum, so the level can rise but not fall. Returns 0 once a level is stored. Returns 1, with
// the layer unchanged, when the search finds none, the layer is null or the row is out of range.
int32_t QvsAdjustLevel(SSpatialLayerConfig* layer, int32_t level_row) {
  if (!layer || level_row < 0 || level_row >= kLevelNumber)
    return 1;
  for (int32_t row = level_row; row < kLevelNumber - 1; ++row) {
    if (LevelMaxBitrate(row) >= layer->iMaxSpatialBitrate) {
      layer->uiLevelIdc = g_ksLevelLimits[row].uiLevelIdc;
      return 0;
    }
  }
  return 1;
}

// Brings a layer's target bitrate, maximum bitrate and level into agreement. A missing or
// excessive maximum is taken from the level, and a maximum above the level's limit raises the
// level instead. The maximum must then be no lower than the target. May rewrite iMaxSpatialBitrate
// and uiLevelIdc even when the result is an error.
int32_t QvsBitRateVerification(TagLogContext* log,
                               SSpatialLayerConfig* layer,
                               int32_t layer_index) {
  if (!layer)
    return kEncReturnUnsupportedPara;
  // A frame rate above the bitrate would leave less than one bit per frame.
  if (layer->iSpatialBitrate <= 0 ||
      layer->fFrameRate > static_cast<float>(layer->iSpatialBitrate)) {
    Qv264Log(log, kQv264LogError,
             "Invalid bitrate settings in layer %d, bitrate= %d at "
             "FrameRate(%f)",
             layer_index, layer->iSpatialBitrate,
             static_cast<double>(layer->fFrameRate));
    return kEncReturnUnsupportedPara;
  }
  const int32_t row = LevelRow(layer->uiLevelIdc);
  const int64_t max = LevelMaxBitrate(row);
  // Zero stands for an unspecified maximum. The replacement still goes through the comparison with
  // the target below, so a low level whose limit is under the target bitrate makes the layer fail.
  if (layer->iMaxSpatialBitrate == 0 ||
      layer->iMaxSpatialBitrate > LevelMaxBitrate(kLevelNumber - 1)) {
    layer->iMaxSpatialBitrate = static_cast<int32_t>(max);
    Qv264Log(log, kQv264LogInfo,
             "Current MaxSpatialBitrate is invalid (UNSPECIFIED_BIT_RATE or "
             "larger than LEVEL5_2) but level setting is valid, set "
             "iMaxSpatialBitrate to %d from level (%d)",
             layer->iMaxSpatialBitrate, layer->uiLevelIdc);
  } else if (layer->iMaxSpatialBitrate > max) {
    const ELevelIdc old_level = layer->uiLevelIdc;
    if (QvsAdjustLevel(layer, row) == 0) {
      Qv264Log(log, kQv264LogInfo,
               "LevelIdc is changed from (%d) to (%d) according to the "
               "iMaxSpatialBitrate(%d)",
               old_level, layer->uiLevelIdc, layer->iMaxSpatialBitrate);
    }
  }
  // Equal values are allowed and only logged; a maximum below the target is refused.
  if (layer->iMaxSpatialBitrate == layer->iSpatialBitrate) {
    Qv264Log(log, kQv264LogInfo,
             "Setting MaxSpatialBitrate (%d) the same at SpatialBitrate (%d) "
             "will make the actual bit rate lower than SpatialBitrate",
             layer->iMaxSpatialBitrate, layer->iSpatialBitrate);
  } else if (layer->iMaxSpatialBitrate < layer->iSpatialBitrate) {
    Qv264Log(log, kQv264LogError,
             "MaxSpatialBitrate (%d) should be larger than SpatialBitrate "
             "(%d), considering it as error setting",
             layer->iMaxSpatialBitrate, layer->iSpatialBitrate);
    return kEncReturnUnsupportedPara;
  }
  return kEncReturnSuccess;
}

// Works out how many reference frames the stream needs and raises the stored counts to match.
// Reads uiGopSize, uiIntraPeriod and the long-term settings, so those must be final by now. The
// record must not be null.
void QvsCheckNumRefSetting(TagLogContext* log, TagQvsSvcCodingParam* param) {
  if (param->bEnableLongTermReference) {
    if (param->iLTRRefNum != kMaxLtrRefNum) {
      Qv264Log(log, kQv264LogWarning,
               "iLTRRefNum(%d) does not equal to currently supported num: %d, "
               "will be reset to %d",
               param->iLTRRefNum, kMaxLtrRefNum, kMaxLtrRefNum);
      param->iLTRRefNum = kMaxLtrRefNum;
    }
  } else {
    // With long-term references off the count is zeroed, so a leftover value cannot inflate the
    // sum below.
    param->iLTRRefNum = 0;
  }
  int32_t number = param->iNumRefFrame;
  // Without reference control the caller's number is ignored and the GOP size decides: a GOP of 8
  // gives 4, and a GOP of 1 gives 0, which is raised to 1 below.
  if (!param->bEnableRefCtrl) {
    number = static_cast<int32_t>(param->uiGopSize / 2);
    param->iNumRefFrame = number;
  }
  // One frame is enough when uiIntraPeriod is 1. Otherwise the need is long-term plus short-term
  // frames, at least one of the latter, capped at 16. With 9 long-term frames, a number of 2 needs
  // 11, and a number of 16 would need 25 and is cut to 16.
  int32_t need = 1;
  if (param->uiIntraPeriod != 1) {
    need = static_cast<int32_t>(std::min<int64_t>(
        static_cast<int64_t>(param->iLTRRefNum) + std::max(number, 1),
        kMaxReferenceReserveNum));
  }
  if (number == -1) {
    number = need;
  } else if (number < need) {
    Qv264Log(log, kQv264LogWarning,
             "iNumRefFrame(%d) setting does not support the temporal and LTR "
             "setting, will be reset to %d",
             number, need);
    number = need;
  }
  // The two fields can differ. With a GOP of 8 and uiIntraPeriod 1, number is 4 and need is 1, so
  // iMaxNumRefFrame becomes at least 4 while iNumRefFrame becomes 1. The maximum is not lowered
  // here, and its automatic value of -1 gives way to the computed number.
  param->iMaxNumRefFrame = std::max(param->iMaxNumRefFrame, number);
  param->iNumRefFrame = need;
}

// Returns success in all cases, since the reference counts are adjusted rather than refused.
int32_t QvsCheckRefFrameLimitationNumRefFirst(TagLogContext* log,
                                              TagQvsSvcCodingParam* param) {
  QvsCheckNumRefSetting(log, param);
  return kEncReturnSuccess;
}

// Second pass over the record, run at the end of ParamValidationExt. It relies on the entropy
// mode, GOP size and reference control having been settled there.
int32_t ParamValidation(TagLogContext* log, TagQvsSvcCodingParam* param) {
  if (!param)
    return kEncReturnInvalidInput;
  // Reads the entropy mode after the profile step in ParamValidationExt, so a baseline profile
  // that has just switched CABAC off also loses the 8x8 transform here.
  if (param->iEntropyCodingModeFlag == 0 && param->bTransform8x8) {
    Qv264Log(log, kQv264LogWarning,
             "ParamValidation(), cavlc doesn't support transform8x8, change "
             "bTransform8x8 as false");
    param->bTransform8x8 = false;
  }
  // Adaptive quantisation stays off in every configuration.
  param->bEnableAdaptiveQuant = false;

  const int16_t alpha = static_cast<int16_t>(param->iLoopFilterAlphaC0Offset);
  const int16_t beta = static_cast<int16_t>(param->iLoopFilterBetaOffset);
  if (param->iLoopFilterDisableIdc < 0 || param->iLoopFilterDisableIdc > 2 ||
      alpha < -6 || alpha > 6 || beta < -6 || beta > 6) {
    Qv264Log(log, kQv264LogError,
             "ParamValidation, Invalid iLoopFilterDisableIdc(%d) or "
             "iLoopFilterAlphaC0Offset(%d) or iLoopFilterBetaOffset(%d)!",
             param->iLoopFilterDisableIdc, param->iLoopFilterAlphaC0Offset,
             param->iLoopFilterBetaOffset);
    return kEncReturnUnsupportedPara;
  }

  // Clamped so that the loops stay inside the layer arrays even if this function is called without
  // the layer count check of ParamValidationExt.
  const int layers =
      std::min(std::max(param->iSpatialLayerNum, 1), kMaxSpatialLayerNum);
  for (int i = 0; i < layers; ++i) {
    TagDLayerParam& d = param->sDependencyLayers[i];
    const float in = d.fInputFrameRate;
    const float out = d.fOutputFrameRate;
    // The output rate may not exceed the input rate, and rates near zero are turned away before
    // GetLogFactor takes their ratio.
    if (in < out || fabsf(in) <= kEpsilon || fabsf(out) <= kEpsilon) {
      Qv264Log(log, kQv264LogError,
               "Invalid settings in input frame rate(%.6f) or output frame "
               "rate(%.6f) of layer #%d config file..",
               static_cast<double>(in), static_cast<double>(out), i);
      return kEncReturnInvalidInput;
    }
    // The input rate must be a power of two times the output rate: 30 to 7.5 is 4 = 2^2 and
    // passes, while 30 to 20 is 1.5, so the output becomes 30. Both copies of the output rate are
    // changed together, because the bitrate check below reads the one in sSpatialLayers.
    if (GetLogFactor(out, in) == -1) {
      Qv264Log(log, kQv264LogWarning,
               "AUTO CORRECT: Invalid settings in input frame rate(%.6f) and "
               "output frame rate(%.6f) of layer #%d config file: iResult of "
               "output frame rate divided by input frame rate should be power "
               "of 2(i.e,in/pOut=2^n). \n Auto correcting Output Framerate to "
               "Input Framerate %f!\n",
               static_cast<double>(in), static_cast<double>(out), i,
               static_cast<double>(in));
      d.fOutputFrameRate = in;
      param->sSpatialLayers[i].fFrameRate = in;
    }
  }

  // The test relies on the rate-controlled modes being consecutive enum values from
  // RC_MODE_QUALITY to RC_MODE_TIMESTAMP. A mode outside that range passes only if it is
  // RC_MODE_OFF.
  if (param->iRCMode >= RC_MODE_QUALITY &&
      param->iRCMode <= RC_MODE_TIMESTAMP) {
    if (param->iTargetBitrate <= 0) {
      Qv264Log(log, kQv264LogError,
               "Invalid bitrate settings in total configure, bitrate= %d",
               param->iTargetBitrate);
      return kEncReturnInvalidInput;
    }
    // Summed in 64 bits so that several large layer bitrates cannot overflow before the comparison
    // with the total.
    int64_t sum = 0;
    for (int i = 0; i < layers; ++i) {
      SSpatialLayerConfig* layer = &param->sSpatialLayers[i];
      // Whatever code the layer check gives, its failure is reported to the caller as
      // kEncReturnInvalidInput.
      if (QvsBitRateVerification(log, layer, i) != kEncReturnSuccess)
        return kEncReturnInvalidInput;
      sum += layer->iSpatialBitrate;
    }
    if (sum > param->iTargetBitrate) {
      Qv264Log(log, kQv264LogError,
               "Invalid settings in bitrate. the sum of each layer bitrate(%d) "
               "is larger than total bitrate setting(%d)",
               static_cast<int>(sum), param->iTargetBitrate);
      return kEncReturnInvalidInput;
    }
    // If either end is unset, both are replaced, so (0, 40) becomes (12, 42).
    if (param->iMinQp <= 0 || param->iMaxQp <= 0) {
      Qv264Log(log, kQv264LogInfo, "Change QP Range from(%d,%d) to (%d,%d)",
               param->iMinQp, param->iMaxQp, 12, 42);
      param->iMinQp = 12;
      param->iMaxQp = 42;
    } else {
      // The minimum is clipped first because it is the lower bound for the maximum, which keeps
      // the range from being inverted: (5, 60) becomes (12, 51) and (30, 20) becomes (30, 30).
      param->iMinQp = std::min(std::max(param->iMinQp, 12), 51);
      param->iMaxQp = std::min(std::max(param->iMaxQp, param->iMinQp), 51);
    }
  } else if (param->iRCMode != RC_MODE_OFF) {
    Qv264Log(log, kQv264LogError, "ParamValidation(),Invalid iRCMode = %d",
             param->iRCMode);
    return kEncReturnUnsupportedPara;
  }

  if (QvsCheckRefFrameLimitationNumRefFirst(log, param) != kEncReturnSuccess) {
    Qv264Log(log, kQv264LogError, "QvsCheckRefFrameLimitation failed");
    return kEncReturnInvalidInput;
  }
  return kEncReturnSuccess;
}

// Outer check of the whole record. Stops at the first setting it cannot repair and returns that
// error code; otherwise returns the result of ParamValidation. A null record is invalid input.
int32_t ParamValidationExt(TagLogContext* log, TagQvsSvcCodingParam* param) {
  if (!param)
    return kEncReturnInvalidInput;

  if (param->iUsageType == SCREEN_CONTENT_REAL_TIME) {
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), SCREEN_CONTENT_REAL_TIME is not supported "
             "now! Auto reset to SCREEN_CONTENT_NEW!");
    param->iUsageType = SCREEN_CONTENT_NEW;
  } else if (param->iUsageType != CAMERA_VIDEO_LIVE &&
             param->iUsageType != SCREEN_CONTENT_NEW) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(),Invalid usage type = %d", param->iUsageType);
    return kEncReturnUnsupportedPara;
  }

  if (param->iSpatialLayerNum < 1 ||
      param->iSpatialLayerNum > kMaxSpatialLayerNum) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), monitor invalid "
             "pCodingParam->iSpatialLayerNum: %d!",
             param->iSpatialLayerNum);
    return kEncReturnUnsupportedPara;
  }
  // Also bounds the loops over layerWeights below.
  if (param->iTemporalLayerNum < 1 ||
      param->iTemporalLayerNum > kMaxTemporalLayerNum) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), monitor invalid "
             "pCodingParam->iTemporalLayerNum: %d!",
             param->iTemporalLayerNum);
    return kEncReturnUnsupportedPara;
  }

  bool weights_valid = true;
  float weight_sum = 0.0f;
  for (int t = 0; t < param->iTemporalLayerNum; ++t) {
    const float w = param->layerWeights[t];
    // Written as a negated comparison so that a NaN weight is rejected along with zero and
    // negative ones.
    if (!(w > 0.0f) || w > 1.0f) {
      Qv264Log(log, kQv264LogWarning,
               "ParamValidationExt(), monitor invalid "
               "pCodingParam->layerWeights for layer %d: %.2f, will use "
               "default value",
               t, static_cast<double>(w));
      weights_valid = false;
      break;
    }
    weight_sum += w;
  }
  // Allows a deviation of about 0.1 for rounding: 0.5 + 0.3 + 0.15 = 0.95 is kept, while 0.5 +
  // 0.25 = 0.75 is not.
  if (weights_valid && fabsf(weight_sum - 1.0f) > 0.1f) {
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), monitor invalid total "
             "pCodingParam->layerWeights is not 1.0: %.2f, will use default "
             "value",
             static_cast<double>(weight_sum));
    weights_valid = false;
  }
  // One bad weight discards the whole set. Zero is itself a value the check above refuses, so a
  // zeroed set cannot be confused with weights the caller supplied and had accepted.
  if (!weights_valid) {
    for (int t = 0; t < param->iTemporalLayerNum; ++t)
      param->layerWeights[t] = 0.0f;
  }

  // Excluding 0 also protects the modulo by uiGopSize in the intra period check.
  if (param->uiGopSize < 1 || param->uiGopSize > kMaxGopSize) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), monitor invalid pCodingParam->uiGopSize: "
             "%d!",
             param->uiGopSize);
    return kEncReturnUnsupportedPara;
  }

  // The unsigned cast turns negative values into large ones, so a single comparison catches both
  // ends of the range.
  if (static_cast<uint32_t>(param->iRoiMethod) > 2) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(%d), the value of iRoiMethod ranges from %d "
             "to %d, will be clipped",
             param->iRoiMethod, 0, 2);
    param->iRoiMethod = std::min(std::max(param->iRoiMethod, 0), 2);
  }

  // A period of 0 skips both tests. Any other must be a whole number of GOPs: with a GOP of 4, a
  // period of 32 passes and 30 is refused because it leaves a remainder of 2.
  if (param->uiIntraPeriod != 0) {
    if (param->uiIntraPeriod < param->uiGopSize) {
      Qv264Log(log, kQv264LogError,
               "ParamValidationExt(), uiIntraPeriod(%d) should be not less "
               "than that of uiGopSize(%d) or -1 specified!",
               param->uiIntraPeriod, param->uiGopSize);
      return kEncReturnUnsupportedPara;
    }
    if (param->uiIntraPeriod % param->uiGopSize != 0) {
      Qv264Log(log, kQv264LogError,
               "ParamValidationExt(), uiIntraPeriod(%d) should be multiple of "
               "uiGopSize(%d) or -1 specified!",
               param->uiIntraPeriod, param->uiGopSize);
      return kEncReturnUnsupportedPara;
    }
  }

  param->bMultiThreadFlag = param->iMultipleThreadIdc != 1;

  if (param->iSpatialLayerNum > 1 && !param->bSimulcastAVC &&
      IsListingStrategy(param->eSpsPpsIdStrategy)) {
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with "
             "multiple svc SpatialLayers (%d) not supported! "
             "eSpsPpsIdStrategy adjusted to CONSTANT_ID",
             param->eSpsPpsIdStrategy, param->iSpatialLayerNum);
    param->eSpsPpsIdStrategy = CONSTANT_ID;
  }
  if (param->bSimulcastAVC) {
    if (IsListingStrategy(param->eSpsPpsIdStrategy)) {
      Qv264Log(log, kQv264LogInfo,
               "ParamValidationExt(), eSpsPpsIdStrategy(%d) under "
               "bSimulcastAVC(%d) not supported yet, adjusted to INCREASING_ID",
               param->eSpsPpsIdStrategy, param->bSimulcastAVC);
      param->eSpsPpsIdStrategy = INCREASING_ID;
    }
    if (param->bPrefixNalAddingCtrl) {
      Qv264Log(log, kQv264LogInfo,
               "ParamValidationExt(), bSimulcastAVC(%d) is not compatible "
               "with bPrefixNalAddingCtrl(%d) true, adjusted "
               "bPrefixNalAddingCtrl to false",
               param->bSimulcastAVC, param->bPrefixNalAddingCtrl);
      param->bPrefixNalAddingCtrl = false;
    }
  }

  // Must come before the branch below, which picks the reference settings according to this flag.
  if (param->bEnableRefCtrl && param->iTemporalLayerNum >= 2) {
    Qv264Log(log, kQv264LogInfo,
             "ParamValidationExt(), bEnableRefCtrl(%d) is not compatible with "
             "iTemporalLayerNum(%d), adjusted to false",
             param->bEnableRefCtrl, param->iTemporalLayerNum);
    param->bEnableRefCtrl = false;
  }
  if (!param->bEnableRefCtrl) {
    if (param->bEnableLongTermReference) {
      Qv264Log(log, kQv264LogWarning,
               "ParamValidationExt(), bEnableLongTermReference(%d) should be "
               "false when bEnableRefCtrl is off, it has been set to false "
               "automaticlly",
               param->bEnableLongTermReference);
      param->bEnableLongTermReference = false;
    }
    if (param->iNumRefFrame != -1) {
      Qv264Log(log, kQv264LogInfo,
               "ParamValidationExt(), iNumRefFrame(%d) is not compatible with "
               "bEnableRefCtrl is false, adjusted to AUTO",
               param->iNumRefFrame);
      // The automatic value is a placeholder: QvsCheckNumRefSetting later replaces it with half
      // the GOP size, or with 1 if that is larger.
      param->iNumRefFrame = -1;
    }
  } else {
    if (!param->bEnableLongTermReference) {
      Qv264Log(log, kQv264LogWarning,
               "ParamValidationExt(), bEnableLongTermReference(%d) should be "
               "true when bEnableRefCtrl is on, it has been set to true "
               "automaticlly",
               param->bEnableLongTermReference);
      // Reference control and long-term references go together here: this branch forces the latter
      // on, and the other branch forces it off.
      param->bEnableLongTermReference = true;
    }
    if (param->iNumRefFrame < 2 || param->iNumRefFrame > kMaxRefPicCount) {
      Qv264Log(log, kQv264LogInfo,
               "ParamValidationExt(), iNumRefFrame(%d) is not compatible with "
               "bEnableRefCtrl is true, adjusted to 16",
               param->iNumRefFrame);
      param->iNumRefFrame = kMaxRefPicCount;
    }
  }

  if (static_cast<uint32_t>(param->iSpeedI8x8) > 3) {
    // Clipped before the message, so the log shows the value that will be used.
    param->iSpeedI8x8 = std::min(std::max(param->iSpeedI8x8, 0), 3);
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), the iSpeedI8x8 not in range of (0, 3), "
             "will clip to %d",
             param->iSpeedI8x8);
  }
  if (static_cast<uint32_t>(param->iLookahead) > 100) {
    param->iLookahead = std::min(std::max(param->iLookahead, 0), 100);
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), the iLookahead not in range of (0, 100), "
             "will clip to %d",
             param->iLookahead);
  }

  // Placed after the lookahead clip and the reference control changes because it depends on both:
  // a lookahead of -5 has become 0 by now and switches mbtree off.
  if (param->bEnableMbtree &&
      (param->iLookahead == 0 || param->bEnableRefCtrl ||
       param->iTemporalLayerNum >= 2)) {
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), bEnableMbtree(%d) can not ture when "
             "iLookahead <= 0 or bEnableRefCtrl=true or iTemporalLayerNum > "
             "1, it has been set to false automaticlly",
             param->bEnableMbtree);
    param->bEnableMbtree = false;
  }

  // A count above 1 can pass the earlier range check and is still refused here, so the remaining
  // steps work on layer 0 directly.
  if (param->iSpatialLayerNum != 1) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), Invalid iSpatialLayerNum(), only "
             "iSpatialLayerNum=1 is supported!");
    return kEncReturnUnsupportedPara;
  }

  SSpatialLayerConfig* layer = &param->sSpatialLayers[0];
  const TagDLayerParam& d = param->sDependencyLayers[0];
  // Clearing the lowest bit makes the size even, the same rule that SUsedPicRect follows: a source
  // of 1921x1081 must match a used rectangle of 1920x1080. The source size is compared because the
  // layer size may already be rounded up to macroblocks.
  const int32_t actual_width = d.iSrcLayerWidth & ~1;
  const int32_t actual_height = d.iSrcLayerHeight & ~1;
  if (param->SUsedPicRect.iWidth != actual_width ||
      param->SUsedPicRect.iHeight != actual_height) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), input/output resolution mismatch, input: "
             "%dx%d, output: %dx%d",
             param->SUsedPicRect.iWidth, param->SUsedPicRect.iHeight,
             actual_width, actual_height);
    return kEncReturnUnsupportedPara;
  }

  // Applies only when both layer dimensions are unset; if just one is 0, the next check refuses
  // the layer. The picture size is copied without rounding, so it must still pass the
  // multiple-of-16 test below.
  if (param->iPicWidth > 0 && param->iPicHeight > 0 &&
      layer->iVideoWidth == 0 && layer->iVideoHeight == 0) {
    layer->iVideoWidth = param->iPicWidth;
    layer->iVideoHeight = param->iPicHeight;
    Qv264Log(log, kQv264LogDebug,
             "ParamValidationExt(), layer resolution is not set, set to "
             "general resolution %d x %d",
             param->iPicWidth, param->iPicHeight);
  }
  // Both dimensions are tested for being positive first, and the product is taken in 64 bits so
  // that large values cannot wrap to a small area.
  if (layer->iVideoWidth <= 0 || layer->iVideoHeight <= 0 ||
      static_cast<int64_t>(layer->iVideoWidth) * layer->iVideoHeight >
          kMaxPictureSamples) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), width > 0, height > 0, width * height <= "
             "%d, invalid %d x %d in dependency layer settings!",
             kMaxPictureSamples, layer->iVideoWidth, layer->iVideoHeight);
    return kEncReturnUnsupportedPara;
  }
  // Rounding is not done here; SetActualPicResolution has to run first. A height of 1080 is 67 x
  // 16 + 8 and would be refused, while its rounded form, 1088, passes.
  if ((layer->iVideoWidth & 15) != 0 || (layer->iVideoHeight & 15) != 0) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), in layer #%d iWidth x iHeight(%d x %d) "
             "both should be multiple of 16, can not support with arbitrary "
             "size currently!",
             0, layer->iVideoWidth, layer->iVideoHeight);
    return kEncReturnUnsupportedPara;
  }
  if (static_cast<uint32_t>(layer->sSliceArgument.uiSliceMode) >
      SM_SIZELIMITED_SLICE) {
    Qv264Log(log, kQv264LogError,
             "ParamValidationExt(), invalid uiSliceMode (%d) settings!",
             layer->sSliceArgument.uiSliceMode);
    return kEncReturnUnsupportedPara;
  }
  // Only size-limited slices are checked against uiMaxNalSize, so for the other modes the limit is
  // not enforced here and a warning is all that follows.
  if (layer->sSliceArgument.uiSliceMode != SM_SIZELIMITED_SLICE &&
      param->uiMaxNalSize != 0) {
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), current layer %d uiSliceMode (%d) settings "
             "may not fulfill MaxNalSize = %d",
             0, layer->sSliceArgument.uiSliceMode, param->uiMaxNalSize);
  }
  // Passes each current value back through its setter, which keeps it if supported and otherwise
  // stores the fallback.
  CheckProfileSetting(log, param, 0, layer->uiProfileIdc);
  CheckLevelSetting(log, param, 0, layer->uiLevelIdc);

  // Needs the final layer size, so it follows the size checks above.
  const int32_t slices = ValidateLayerSlices(log, param, layer);
  if (slices != kEncReturnSuccess)
    return slices;

  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& config = param->sSpatialLayers[i];
    // An unspecified profile follows the entropy coder: high with CABAC, baseline with CAVLC.
    // Filling it in before the next test keeps the two consistent.
    if (config.uiProfileIdc == PRO_UNKNOWN) {
      if (i == 0 || param->bSimulcastAVC)
        config.uiProfileIdc =
            param->iEntropyCodingModeFlag ? PRO_HIGH : PRO_BASELINE;
      else
        config.uiProfileIdc = PRO_SCALABLE_BASELINE;
    }
    // An explicit baseline profile wins over the entropy setting: CABAC is switched off and the
    // profile stays.
    if ((config.uiProfileIdc == PRO_BASELINE ||
         config.uiProfileIdc == PRO_SCALABLE_BASELINE) &&
        param->iEntropyCodingModeFlag) {
      Qv264Log(log, kQv264LogWarning,
               "layerId(%d) Profile is baseline, Change CABAC to CAVLC", i);
      param->iEntropyCodingModeFlag = 0;
    }
  }

  // Comes last because it reads the entropy mode, reference settings and GOP size in their
  // corrected form.
  return ParamValidation(log, param);
}

}  // namespace Qv264Enc
