/*
 * Turns a caller's parameter record into the encoder's own, with defaults, clipped values and
 * derived GOP and layer data. FillDefault has to run first, because the transcode methods leave
 * some members at their previous value. ParamBaseTranscode or ParamTranscode then copies the input
 * and ends with SetActualPicResolution, which splits each layer's size into the real one and the
 * one rounded to macroblocks. DetermineTemporalSettings comes last, since it works from the frame
 * rates and GOP size set before it.
 */
#include "codec/h264_encoder/param_svc.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <numeric>

namespace Qv264Enc {

namespace {

constexpr float kMinFrameRate = 1.0f;
constexpr float kMaxFrameRate = 60.0f;

// The negated test is what catches a NaN, as it fails every comparison. With bounds 1 and 60, a
// rate of 0 becomes 1 and 120 becomes 60.
float ClipFrameRate(float rate, float low, float high) {
  // A rate that is not a number takes the lower bound.
  if (!(rate >= low))
    return low;
  return rate > high ? high : rate;
}

int ClipInt(int value, int low, int high) {
  return std::min(std::max(value, low), high);
}

// Temporal id of coding index `index` in a dyadic GOP of `stages` stages.
uint8_t DyadicTemporalId(uint32_t index, int stages) {
  // With two stages the GOP is 4 and indexes 0 to 4 get the ids 0, 2, 1, 2, 0: each trailing zero
  // bit of the index lowers the id by one.
  if (stages <= 0 || index == 0)
    return 0;
  const uint32_t gop = 1u << stages;
  // Multiples of the GOP size are handled here, so the loop below sees fewer trailing zeros than
  // `stages` and the result is at least 1.
  if (index % gop == 0)
    return 0;
  int trailing = 0;
  while ((index & 1u) == 0) {
    index >>= 1;
    ++trailing;
  }
  return static_cast<uint8_t>(stages - trailing);
}

bool IsValidStrategy(int strategy) {
  return strategy == CONSTANT_ID || strategy == INCREASING_ID ||
         strategy == SPS_LISTING ||
         strategy == SPS_LISTING_AND_PPS_INCREASING ||
         strategy == SPS_PPS_LISTING;
}

// The base layer and simulcast layers are streams of their own and get an AVC profile; other upper
// layers depend on the one below and get the scalable one.
EProfileIdc DefaultProfile(int layer, bool cabac, bool simulcast) {
  if (layer == 0 || simulcast)
    return cabac ? PRO_HIGH : PRO_BASELINE;
  return PRO_SCALABLE_BASELINE;
}

}  // namespace

void TagQvsSvcCodingParam::FillDefault(TagEncParamExt& param) {
  // Fields not named below, among them the sizes, bitrates and maximum frame rate, default to zero
  // through this fill.
  memset(&param, 0, sizeof(param));
  param.iUsageType = CAMERA_VIDEO_LIVE;
  param.iRCMode = RC_MODE_QUALITY;
  param.iTemporalLayerNum = 1;
  param.iSpatialLayerNum = 1;
  for (SSpatialLayerConfig& layer : param.sSpatialLayers) {
    // Serves as an upper limit in practice: ParamTranscode clips it to the maximum frame rate, so
    // an untouched layer runs at 30 when the maximum is 30.
    layer.fFrameRate = 60.0f;
    layer.uiProfileIdc = PRO_UNKNOWN;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.iDLayerQp = 26;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = 0;
    layer.sSliceArgument.uiSliceSizeConstraint = 1500;
    // Together with the three 2s below, these are the codes H.264 defines for unspecified video
    // format and colour.
    layer.uiVuiVideoFormat = 5;
    layer.uiVuiColourPrimaries = 2;
    layer.uiVuiTransfer = 2;
    layer.uiVuiMatrixCoeffs = 2;
  }
  param.iComplexityMode = LOW_COMPLEXITY;
  param.bEnableFinePartition = true;
  param.bEnableSubPelRefine = true;
  param.uiIntraPeriod = 0;
  // Lies outside the range ParamTranscode accepts for iMaxNumRefFrame, so the default leaves that
  // member alone.
  param.iNumRefFrame = -1;
  param.eSpsPpsIdStrategy = INCREASING_ID;
  param.iMaxQp = 51;
  param.iMinQp = 0;
  param.iLtrMarkPeriod = 5;
  param.iMultipleThreadIdc = 1;
  param.bSliceLoadBalancing = true;
  param.bEnableAdaptiveQuant = true;
  param.bEnableCropping = true;
  param.bEnableSceneChangeDetect = true;
  param.bOnlyRefReceivedFrm = true;
  param.iSpeedI8x8 = 2;
  param.iInitialIdrQP = 42;
}

void TagQvsSvcCodingParam::FillDefault() {
  // Clears base and derived members at once, so it must precede the defaults. It is valid only
  // while the class has no virtual functions and no members that manage resources.
  memset(static_cast<void*>(this), 0, sizeof(*this));
  FillDefault(*static_cast<TagEncParamExt*>(this));
  uiGopSize = 1;
  // Below any accepted count, so the std::max in ParamTranscode takes the first valid value.
  iMaxNumRefFrame = -1;
  pCurPath = nullptr;
  bMultiThreadFlag = false;
  for (TagDLayerParam& layer : sDependencyLayers)
    layer.iLayerStages = 0;
  SUsedPicRect = SRect{};
  iBitsVaryPercentage = 10;
}

// Only the few basic fields are taken; the remaining settings, the layer count included, stay as
// they were in this object. Each layer gets the full picture size, the maximum frame rate and the
// whole target bitrate.
int TagQvsSvcCodingParam::ParamBaseTranscode(const TagEncParamBase& base) {
  fMaxFrameRate =
      ClipFrameRate(base.fMaxFrameRate, kMinFrameRate, kMaxFrameRate);
  iUsageType = base.iUsageType;
  iPicWidth = base.iPicWidth;
  iPicHeight = base.iPicHeight;
  iTargetBitrate = base.iTargetBitrate;
  iRCMode = base.iRCMode;
  // Odd sizes are cut to even ones for 4:2:0 chroma: 1079 lines leave 1078 used.
  SUsedPicRect = SRect{0, 0, iPicWidth & ~1, iPicHeight & ~1};

  // The clipped count guards the array accesses and is not stored back.
  const int layers = ClipInt(iSpatialLayerNum, 1, kMaxSpatialLayerNum);
  for (int i = 0; i < layers; ++i) {
    SSpatialLayerConfig& layer = sSpatialLayers[i];
    TagDLayerParam& d = sDependencyLayers[i];
    layer.uiProfileIdc = iEntropyCodingModeFlag ? PRO_MAIN : PRO_UNKNOWN;
    if (i > 0 && !bSimulcastAVC)
      layer.uiProfileIdc = PRO_SCALABLE_BASELINE;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.fFrameRate = fMaxFrameRate;
    d.fInputFrameRate = fMaxFrameRate;
    d.fOutputFrameRate = fMaxFrameRate;
    layer.iVideoWidth = iPicWidth;
    layer.iVideoHeight = iPicHeight;
    d.iSrcLayerWidth = iPicWidth;
    d.iSrcLayerHeight = iPicHeight;
    layer.iSpatialBitrate = iTargetBitrate;
    layer.iMaxSpatialBitrate = 0;
    layer.iDLayerQp = 26;
    memset(d.sRecFileName, 0, sizeof(d.sRecFileName));
  }
  SetActualPicResolution();
  return 0;
}

// Out-of-range values are clipped or ignored rather than reported, and the result is always 0. The
// maximum frame rate, picture size and bitrates are set before the layer loop because the layers
// are clipped to them or inherit them.
int TagQvsSvcCodingParam::ParamTranscode(const TagEncParamExt& ext) {
  fMaxFrameRate =
      ClipFrameRate(ext.fMaxFrameRate, kMinFrameRate, kMaxFrameRate);
  iUsageType = ext.iUsageType;
  iPicWidth = ext.iPicWidth;
  iPicHeight = ext.iPicHeight;
  iComplexityMode = ext.iComplexityMode;
  bEnableFinePartition = ext.bEnableFinePartition;
  bEnableSubPelRefine = ext.bEnableSubPelRefine;
  iMultipleThreadIdc = ext.iMultipleThreadIdc;
  bSliceLoadBalancing = ext.bSliceLoadBalancing;
  iLoopFilterDisableIdc = ext.iLoopFilterDisableIdc;
  iLoopFilterAlphaC0Offset = ext.iLoopFilterAlphaC0Offset;
  iLoopFilterBetaOffset = ext.iLoopFilterBetaOffset;
  iEntropyCodingModeFlag = ext.iEntropyCodingModeFlag;
  bEnableCropping = ext.bEnableCropping;
  iRCMode = ext.iRCMode;
  bSimulcastAVC = ext.bSimulcastAVC;
  iPaddingFlag = ext.iPaddingFlag;
  iTargetBitrate = ext.iTargetBitrate;
  iMaxQp = ext.iMaxQp;
  iMinQp = ext.iMinQp;
  uiMaxNalSize = ext.uiMaxNalSize;
  bEnableDenoise = ext.bEnableDenoise;
  bEnableSceneChangeDetect = ext.bEnableSceneChangeDetect;
  bEnableBackgroundDetection = ext.bEnableBackgroundDetection;
  bEnableAdaptiveQuant = ext.bEnableAdaptiveQuant;
  bEnableDumpRec = ext.bEnableDumpRec;
  bEnableLongTermReference = ext.bEnableLongTermReference;
  iLtrMarkPeriod = ext.iLtrMarkPeriod;
  bIsLosslessLink = ext.bIsLosslessLink;
  bEnableScalableSei = ext.bEnableScalableSei;
  bPrefixNalAddingCtrl = ext.bPrefixNalAddingCtrl;
  bTransform8x8 = ext.bTransform8x8;
  bEnableRefCtrl = ext.bEnableRefCtrl;
  iInitialIdrQP = ext.iInitialIdrQP;
  bDisableTemporalQpStep = ext.bDisableTemporalQpStep;
  bWriteUserDataSei = ext.bWriteUserDataSei;
  iRefAckStartId = ext.iRefAckStartId;
  bEnableMbtree = ext.bEnableMbtree;

  // Zero is passed on as zero; any other maximum is raised to at least the target, so a target of
  // 2000000 with a maximum of 1000000 gives 2000000.
  iMaxBitrate =
      ext.iMaxBitrate == 0 ? 0 : std::max(ext.iMaxBitrate, ext.iTargetBitrate);

  iSpatialLayerNum = ClipInt(ext.iSpatialLayerNum, 1, kMaxSpatialLayerNum);
  iTemporalLayerNum = ClipInt(ext.iTemporalLayerNum, 1, kMaxTemporalLayerNum);
  // Each temporal layer above the first doubles the GOP: three layers give a GOP of 4 and 2
  // stages.
  uiGopSize = 1u << (iTemporalLayerNum - 1);
  uiGopStages = static_cast<uint8_t>(iTemporalLayerNum - 1);

  uiIntraPeriod = ext.uiIntraPeriod;
  if (uiIntraPeriod == UINT32_MAX)
    uiIntraPeriod = 0;
  // Rounds the period up to whole GOPs so that an intra picture falls on a GOP start: 30 with a
  // GOP of 4 becomes 32. Zero is a multiple already and stays zero.
  if (uiIntraPeriod % uiGopSize != 0)
    uiIntraPeriod = (uiIntraPeriod / uiGopSize + 1) * uiGopSize;

  // This maximum only grows over repeated calls: after 4, a later 2 leaves it at 4, while
  // iNumRefFrame follows the latest input.
  if (ext.iNumRefFrame >= 1 && ext.iNumRefFrame <= kMaxRefPicCount)
    iMaxNumRefFrame = std::max(iMaxNumRefFrame, ext.iNumRefFrame);
  iNumRefFrame = ext.iNumRefFrame;

  iLTRRefNum = bEnableLongTermReference ? ext.iLTRRefNum : 0;
  // An unknown strategy keeps the one already set, which is INCREASING_ID after FillDefault.
  if (IsValidStrategy(ext.eSpsPpsIdStrategy))
    eSpsPpsIdStrategy = ext.eSpsPpsIdStrategy;

  iSpeedI8x8 = ClipInt(ext.iSpeedI8x8, 0, 3);
  iLookahead = ClipInt(ext.iLookahead, 0, 100);
  iRoiMethod = ClipInt(ext.iRoiMethod, 0, 2);

  // Weights of temporal layers beyond the count keep their old values.
  for (int t = 0; t < iTemporalLayerNum; ++t)
    layerWeights[t] = ext.layerWeights[t];

  for (int i = 0; i < iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& in = ext.sSpatialLayers[i];
    SSpatialLayerConfig& layer = sSpatialLayers[i];
    TagDLayerParam& d = sDependencyLayers[i];
    const EProfileIdc profile =
        DefaultProfile(i, iEntropyCodingModeFlag != 0, bSimulcastAVC);
    layer.uiProfileIdc =
        in.uiProfileIdc == PRO_UNKNOWN ? profile : in.uiProfileIdc;
    layer.uiLevelIdc = in.uiLevelIdc;
    // The lower bound cannot exceed the upper one, as fMaxFrameRate has itself been clipped to at
    // least 1.
    layer.fFrameRate =
        ClipFrameRate(in.fFrameRate, kMinFrameRate, fMaxFrameRate);
    d.fInputFrameRate = fMaxFrameRate;
    d.fOutputFrameRate = layer.fFrameRate;
    memset(d.sRecFileName, 0, sizeof(d.sRecFileName));
    // The inner std::max keeps the range valid for a negative picture size; the layer size then
    // becomes 0.
    layer.iVideoWidth = ClipInt(in.iVideoWidth, 0, std::max(iPicWidth, 0));
    layer.iVideoHeight = ClipInt(in.iVideoHeight, 0, std::max(iPicHeight, 0));
    layer.iSpatialBitrate = in.iSpatialBitrate;
    layer.iMaxSpatialBitrate = in.iMaxSpatialBitrate;
    // With one layer, zero means the picture's own size or overall bitrate. With several there is
    // no obvious share, so zeros are left in place.
    if (iSpatialLayerNum == 1) {
      if (layer.iVideoWidth == 0)
        layer.iVideoWidth = iPicWidth;
      if (layer.iVideoHeight == 0)
        layer.iVideoHeight = iPicHeight;
      if (layer.iSpatialBitrate == 0)
        layer.iSpatialBitrate = iTargetBitrate;
      if (layer.iMaxSpatialBitrate == 0)
        layer.iMaxSpatialBitrate = iMaxBitrate;
    }
    layer.sSliceArgument = in.sSliceArgument;
    layer.iDLayerQp = in.iDLayerQp;
    layer.bVideoSignalInfoPresent = in.bVideoSignalInfoPresent;
    layer.uiVuiVideoFormat = in.uiVuiVideoFormat;
    layer.bVuiFullRange = in.bVuiFullRange;
    layer.bColourDescPresent = in.bColourDescPresent;
    layer.uiVuiColourPrimaries = in.uiVuiColourPrimaries;
    layer.uiVuiTransfer = in.uiVuiTransfer;
    layer.uiVuiMatrixCoeffs = in.uiVuiMatrixCoeffs;
    layer.bSarPresent = in.bSarPresent;
    layer.iSarIdc = in.iSarIdc;
    layer.uiSarWidth = in.uiSarWidth;
    layer.uiSarHeight = in.uiSarHeight;

    // Expresses the rate as a fraction for the SPS timing info. A whole rate such as 30 becomes
    // 30/1; 29.97 gives n = 29970, the common divisor with 1000 is 10, and the result is 2997/100.
    const float rate = layer.fFrameRate;
    if (fabsf(rate - ceilf(rate)) < 0.0001f) {
      layer.uiFrameRateDen = 1;
      layer.uiFrameRateNum = static_cast<uint32_t>(rate);
    } else {
      const int n = static_cast<int>(rate * 1000 + 0.5f);
      const int g = n == 0 ? 1 : std::gcd(1000, n);
      layer.uiFrameRateDen = static_cast<uint32_t>(1000 / g);
      layer.uiFrameRateNum = static_cast<uint32_t>(n / g);
    }
  }
  SUsedPicRect = SRect{0, 0, iPicWidth & ~1, iPicHeight & ~1};
  // Must stay after the loop, since it replaces the layer sizes stored there with rounded ones.
  SetActualPicResolution();
  return 0;
}

// Saves the real size before rounding up, so a 1080-line layer keeps 1080 as source and becomes
// 1088; QvsInitSps derives the cropping from the difference. A second call without fresh layer
// sizes would save 1088 as the real size and lose the cropping.
void TagQvsSvcCodingParam::SetActualPicResolution() {
  const int layers = ClipInt(iSpatialLayerNum, 1, kMaxSpatialLayerNum);
  for (int i = 0; i < layers; ++i) {
    SSpatialLayerConfig& layer = sSpatialLayers[i];
    sDependencyLayers[i].iSrcLayerWidth = layer.iVideoWidth;
    sDependencyLayers[i].iSrcLayerHeight = layer.iVideoHeight;
    // Sizes are at most the picture's (an int), so rounding cannot wrap
    // for the sizes validation lets through; larger ones are refused.
    if (layer.iVideoWidth > 0 && layer.iVideoWidth <= INT32_MAX - 15)
      layer.iVideoWidth = (layer.iVideoWidth + 15) & ~15;
    if (layer.iVideoHeight > 0 && layer.iVideoHeight <= INT32_MAX - 15)
      layer.iVideoHeight = (layer.iVideoHeight + 15) & ~15;
  }
}

// Gives the power of two between two positive rates, or -1 when there is none: 15 to 30 gives 1,
// while 20 to 30 gives about 0.585, too far from a whole number. The small tolerance absorbs
// rounding in the logarithms.
int32_t GetLogFactor(double base, double upper) {
  const double x = log10(upper / base) / log10(2.0);
  const double r = floor(x + 0.5);
  if (fabs(r - x) < 0.0001)
    return static_cast<int32_t>(r);
  return -1;
}

// Returns 16 when a layer's rate is not the maximum divided by a power of two that the GOP can
// provide. Layers handled before the failing one have then already been updated, but uiGopStages
// has not.
int TagQvsSvcCodingParam::DetermineTemporalSettings() {
  int stages = 0;
  // Finds the largest power of two within the GOP size; the bound of 31 keeps the shift inside 32
  // bits.
  while (stages < 31 && (1u << (stages + 1)) <= uiGopSize)
    ++stages;
  const int layers = ClipInt(iSpatialLayerNum, 1, kMaxSpatialLayerNum);
  for (int i = 0; i < layers; ++i) {
    TagDLayerParam& d = sDependencyLayers[i];
    const int32_t a = GetLogFactor(d.fOutputFrameRate, d.fInputFrameRate);
    const int32_t b = GetLogFactor(d.fInputFrameRate, fMaxFrameRate);
    if (a == -1 || b == -1)
      return 16;
    // Indexes the loop below skips keep this marker, which is how a layer with a lower frame rate
    // shows the pictures it does not code.
    memset(d.uiCodingIdxToTid, kNotCodedTemporalId, sizeof(d.uiCodingIdxToTid));
    const int res = a + b;
    // `res` counts the halvings from the maximum rate to the layer's output rate, and there cannot
    // be more of them than GOP stages.
    if (res < 0 || res > 30 || stages - res < 0)
      return 16;
    const uint32_t step = 1u << res;
    const uint32_t last =
        std::min<uint32_t>(uiGopSize, kMaxTemporalIndexes - 1);
    int8_t top = 0;
    // With a GOP of 4, a maximum of 30 and a layer at 15, res is 1 and the step 2: indexes 0, 2
    // and 4 get the ids 0, 1 and 0, so the top id is 1 and one stage remains for the layer.
    for (uint32_t j = 0; j <= last; j += step) {
      const uint8_t tid = DyadicTemporalId(j, stages);
      d.uiCodingIdxToTid[j] = tid;
      top = std::max<int8_t>(top, static_cast<int8_t>(tid));
    }
    d.iTopTemporalId = top;
    d.iTemporalRes = res;
    d.iLayerStages = stages - res;
  }
  uiGopStages = static_cast<uint8_t>(stages);
  return 0;
}

}  // namespace Qv264Enc
