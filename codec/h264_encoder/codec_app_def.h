// The public records of the H.264 encoder library: parameters, the input
// picture, the description of the coded output and the option payloads,
// with their enumerations. Plain structures; the caller fills them on its
// own thread and hands them to the encoder object (svc_encoder.h).
#ifndef CODEC_H264_ENCODER_CODEC_APP_DEF_H_
#define CODEC_H264_ENCODER_CODEC_APP_DEF_H_

#include <stdint.h>

namespace Qv264Enc {

constexpr int kMaxSpatialLayerNum = 4;
constexpr int kMaxTemporalLayerNum = 4;
constexpr int kMaxSlicesNum = 35;
constexpr int kMaxLayerNumOfFrame = 128;
constexpr int kMaxRefPicCount = 16;

enum EUsageType : int32_t {
  CAMERA_VIDEO_LIVE = 0,
  // Accepted and changed to SCREEN_CONTENT_NEW.
  SCREEN_CONTENT_REAL_TIME = 1,
  SCREEN_CONTENT_NEW = 2,
};

enum RC_MODES : int32_t {
  RC_MODE_OFF = -1,
  RC_MODE_QUALITY = 0,
  RC_MODE_BITRATE = 1,
  RC_MODE_BUFFER_BASED = 2,
  RC_MODE_TIMESTAMP = 3,
};

enum EVideoFrameType : int32_t {
  videoFrameTypeInvalid = 0,
  videoFrameTypeIDR = 1,
  videoFrameTypeI = 2,
  videoFrameTypeP = 3,
  videoFrameTypeIPMixed = 4,
};

enum EProfileIdc : int32_t {
  PRO_UNKNOWN = 0,
  PRO_BASELINE = 66,
  PRO_MAIN = 77,
  PRO_SCALABLE_BASELINE = 83,
  PRO_SCALABLE_HIGH = 86,
  PRO_HIGH = 100,
};

// level_idc of H.264 Table A-1 (9 stands for level 1b).
enum ELevelIdc : int32_t {
  LEVEL_UNKNOWN = 0,
  LEVEL_1_B = 9,
  LEVEL_1_0 = 10,
  LEVEL_1_1 = 11,
  LEVEL_1_2 = 12,
  LEVEL_1_3 = 13,
  LEVEL_2_0 = 20,
  LEVEL_2_1 = 21,
  LEVEL_2_2 = 22,
  LEVEL_3_0 = 30,
  LEVEL_3_1 = 31,
  LEVEL_3_2 = 32,
  LEVEL_4_0 = 40,
  LEVEL_4_1 = 41,
  LEVEL_4_2 = 42,
  LEVEL_5_0 = 50,
  LEVEL_5_1 = 51,
  LEVEL_5_2 = 52,
};

enum EParameterSetStrategy : int32_t {
  CONSTANT_ID = 0,
  INCREASING_ID = 1,
  SPS_LISTING = 2,
  SPS_LISTING_AND_PPS_INCREASING = 3,
  SPS_PPS_LISTING = 6,
};

enum SliceModeEnum : int32_t {
  SM_SINGLE_SLICE = 0,
  SM_FIXEDSLCNUM_SLICE = 1,
  SM_RASTER_SLICE = 2,
  SM_SIZELIMITED_SLICE = 3,
};

enum EComplexityMode : int32_t {
  LOW_COMPLEXITY = 0,
  MEDIUM_COMPLEXITY = 1,
  HIGH_COMPLEXITY = 2,
};

enum EVideoFormatType : int32_t {
  videoFormatI420 = 23,
  videoFormatNV12 = 26,
};
constexpr int colorFormatI420 = videoFormatI420;
constexpr int colorFormatNV12 = videoFormatNV12;

enum ENCODER_OPTION : int32_t {
  ENCODER_OPTION_DATAFORMAT = 0,
  ENCODER_OPTION_IDR_INTERVAL = 1,
  ENCODER_OPTION_SVC_ENCODE_PARAM_BASE = 2,
  ENCODER_OPTION_SVC_ENCODE_PARAM_EXT = 3,
  ENCODER_OPTION_FRAME_RATE = 4,
  ENCODER_OPTION_BITRATE = 5,
  ENCODER_OPTION_MAX_BITRATE = 6,
  ENCODER_OPTION_INTER_SPATIAL_PRED = 7,
  ENCODER_OPTION_RC_MODE = 8,
  ENCODER_PADDING_PADDING = 9,
  ENCODER_OPTION_PROFILE = 10,
  ENCODER_OPTION_LEVEL = 11,
  ENCODER_OPTION_NUMBER_REF = 12,
  ENCODER_OPTION_DELIVERY_STATUS = 13,
  ENCODER_OPTION_RESERVED_14 = 14,
  ENCODER_OPTION_RESERVED_15 = 15,
  ENCODER_LTR_MARKING_PERIOD = 16,
  ENCODER_OPTION_LTR = 17,
  ENCODER_OPTION_SSEI = 18,
  ENCODER_OPTION_PREFIX_NAL_CTRL = 19,
  ENCODER_OPTION_PARAMSET_ID_STRATEGY = 20,
  ENCODER_OPTION_WORK_PATH = 21,
  ENCODER_OPTION_DUMP_LAYER_FILE = 22,
  ENCODER_OPTION_SET_TRACE_LEVEL = 23,
  ENCODER_OPTION_SET_TRACE_CALLBACK = 24,
  ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT = 25,
  ENCODER_OPTION_GET_STATISTICS = 26,
  ENCODER_OPTION_STATISTICS_LOG_INTERVAL = 27,
  ENCODER_OPTION_IS_LOSSLESS_LINK = 28,
  ENCODER_OPTION_BITS_VARY_PERCENTAGE = 29,
  ENCODER_OPTION_FRAME_RECEIVED = 30,
  ENCODER_OPTION_ONLY_REF_RECEIVED_FRM = 31,
};

// Return codes of the encoder object's operations.
enum CM_RETURN : int32_t {
  cmResultSuccess = 0,
  // EncodeFrame: the lookahead held the frame back; ForceIntraFrame: not
  // initialised.
  cmLookaheadSkip = 1,
  cmInitParaError = 2,
  cmUnknownReason = 3,
  cmMallocMemeError = 4,
  cmInitExpected = 5,
  cmUnsupportedData = 6,
};

struct SSliceArgument {
  SliceModeEnum uiSliceMode;
  // 0 in fixed mode: one slice per processor.
  uint32_t uiSliceNum;
  uint32_t uiSliceMbNum[kMaxSlicesNum];
  // Bytes per slice in size-limited mode.
  uint32_t uiSliceSizeConstraint;
};

struct SSpatialLayerConfig {
  int32_t iVideoWidth;
  int32_t iVideoHeight;
  float fFrameRate;
  int32_t iSpatialBitrate;
  int32_t iMaxSpatialBitrate;
  EProfileIdc uiProfileIdc;
  ELevelIdc uiLevelIdc;
  int32_t iDLayerQp;
  SSliceArgument sSliceArgument;
  // Video usability information written into the SPS.
  bool bVideoSignalInfoPresent;
  uint8_t uiVuiVideoFormat;
  bool bVuiFullRange;
  bool bColourDescPresent;
  uint8_t uiVuiColourPrimaries;
  uint8_t uiVuiTransfer;
  uint8_t uiVuiMatrixCoeffs;
  bool bSarPresent;
  int32_t iSarIdc;
  uint16_t uiSarWidth;
  uint16_t uiSarHeight;
  // The layer frame rate as a fraction for the VUI timing, filled by the
  // translation of the extended parameters.
  uint32_t uiFrameRateDen;
  uint32_t uiFrameRateNum;
};

struct TagEncParamBase {
  EUsageType iUsageType;
  int32_t iPicWidth;
  int32_t iPicHeight;
  // Bits per second.
  int32_t iTargetBitrate;
  RC_MODES iRCMode;
  float fMaxFrameRate;
};

struct TagEncParamExt {
  EUsageType iUsageType;
  int32_t iPicWidth;
  int32_t iPicHeight;
  int32_t iTargetBitrate;
  RC_MODES iRCMode;
  float fMaxFrameRate;

  int32_t iTemporalLayerNum;
  int32_t iSpatialLayerNum;
  SSpatialLayerConfig sSpatialLayers[kMaxSpatialLayerNum];
  float layerWeights[kMaxTemporalLayerNum];
  EComplexityMode iComplexityMode;
  bool bEnableFinePartition;
  bool bEnableSubPelRefine;
  uint32_t uiIntraPeriod;
  int32_t iNumRefFrame;
  EParameterSetStrategy eSpsPpsIdStrategy;
  bool bPrefixNalAddingCtrl;
  bool bEnableScalableSei;
  bool bSimulcastAVC;
  int32_t iPaddingFlag;
  int32_t iEntropyCodingModeFlag;
  int32_t iMaxBitrate;
  int32_t iMaxQp;
  int32_t iMinQp;
  uint32_t uiMaxNalSize;
  bool bEnableLongTermReference;
  int32_t iLTRRefNum;
  uint32_t iLtrMarkPeriod;
  uint16_t iMultipleThreadIdc;
  bool bSliceLoadBalancing;
  int32_t iLoopFilterDisableIdc;
  int32_t iLoopFilterAlphaC0Offset;
  int32_t iLoopFilterBetaOffset;
  bool bEnableDenoise;
  bool bEnableBackgroundDetection;
  bool bEnableAdaptiveQuant;
  bool bEnableCropping;
  bool bEnableSceneChangeDetect;
  bool bEnableDumpRec;
  bool bIsLosslessLink;
  int32_t iRoiMethod;
  bool bTransform8x8;
  bool bEnableRefCtrl;
  bool bOnlyRefReceivedFrm;
  int32_t iSpeedI8x8;
  bool bWriteUserDataSei;
  int32_t iRefAckStartId;
  int32_t iInitialIdrQP;
  bool bDisableTemporalQpStep;
  int32_t iLookahead;
  bool bEnableMbtree;
};

// Called with the picture's ROI map once the picture has been coded.
using Qv264RoiRelease = void (*)(float* roi_map);

struct Source_Picture_s {
  // Entries of the ROI map (one per macroblock); 0 without ROI.
  int32_t iRoiCount;
  float* pRoiMap;
  Qv264RoiRelease pfRoiRelease;
  // The iRoiMethod the map follows; 0 without ROI.
  int32_t iRoiMethod;
  // colorFormatI420 or colorFormatNV12.
  int32_t iColorFormat;
  int32_t iStride[4];
  uint8_t* pData[4];
  int32_t iPicWidth;
  int32_t iPicHeight;
  // Milliseconds.
  int64_t uiTimeStamp;
  // The caller's frame index, reported back for reference feedback.
  int32_t iRpsFrameIndex;
};

struct SLayerBSInfo {
  uint8_t uiTemporalId;
  uint8_t uiSpatialId;
  uint8_t uiQualityId;
  EVideoFrameType eFrameType;
  // 0 parameter sets and SEI, 1 video coding layer.
  uint8_t uiLayerType;
  int32_t iSubSeqId;
  int32_t iNalCount;
  // Length of each NAL unit, start code included.
  int32_t* pNalLengthInByte;
  // The NAL units back to back, Annex B.
  uint8_t* pBsBuf;
};

struct SFrameBSInfo {
  int32_t iLayerNum;
  SLayerBSInfo sLayerInfo[kMaxLayerNumOfFrame];
  EVideoFrameType eFrameType;
  int32_t iFrameSizeInBytes;
  int64_t uiTimeStamp;
  // The frame report.
  int32_t iTemporalLayerNum;
  int32_t iCurrentTemporalId;
  // POC of the current picture of spatial layer 0, halved.
  int32_t iFrameIndex;
  int32_t iRefCount;
  int32_t iRefFrameIndex[kMaxRefPicCount];
  int32_t iRpsFrameIndex;
  int32_t iRefRpsFrameIndex[kMaxRefPicCount];
};

struct SLTRConfig {
  bool bEnableLongTermReference;
  int32_t iLTRRefNum;
};

// Layer 0..3, or 4 for all layers.
struct SLayerBitrate {
  int32_t iLayer;
  int32_t iBitrate;
};

struct SLayerProfile {
  int32_t iLayer;
  EProfileIdc uiProfileIdc;
};

struct SLayerLevel {
  int32_t iLayer;
  ELevelIdc uiLevelIdc;
};

struct SLayerDumpFile {
  int32_t iLayer;
  const char* pFileName;
};

struct SDeliveryFlag {
  bool bDeliveryFlag;
  int32_t iDropFrameType;
  int32_t iDropFrameSize;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_CODEC_APP_DEF_H_
