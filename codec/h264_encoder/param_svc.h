// TagQvsSvcCodingParam: the encoder's internal coding parameters, the
// public extended parameters followed by what the encoder derives from
// them (per-layer temporal structure, the used picture rectangle, the GOP
// size). Built from the public records by the translation below, checked
// by param_validation.h, then copied into the encoder context. Plain data
// on the encoder's calling thread.
#ifndef CODEC_H264_ENCODER_PARAM_SVC_H_
#define CODEC_H264_ENCODER_PARAM_SVC_H_

#include <stdint.h>

#include "codec/h264_encoder/codec_app_def.h"

namespace Qv264Enc {

constexpr int kMaxGopSize = 8;
// Coding indexes of one GOP of the largest size, both ends included, and
// one to spare.
constexpr int kMaxTemporalIndexes = 17;
constexpr int kMaxDumpFileName = 256;
// The largest picture area a layer may have (4096 x 2304).
constexpr int kMaxPictureSamples = 9437184;
constexpr uint8_t kNotCodedTemporalId = 0xFF;

// Per spatial layer.
struct TagDLayerParam {
  // The caller's layer size before rounding to macroblocks.
  int32_t iSrcLayerWidth;
  int32_t iSrcLayerHeight;
  // log2 of maximum frame rate / output frame rate.
  int32_t iTemporalRes;
  // Temporal stages left for this layer.
  int32_t iLayerStages;
  // Temporal id of each coding index inside the GOP, 0xFF where the index
  // is not coded.
  uint8_t uiCodingIdxToTid[kMaxTemporalIndexes];
  int8_t iTopTemporalId;
  float fInputFrameRate;
  float fOutputFrameRate;
  uint16_t uiIdrPicId;
  int32_t iCodingIndex;
  int32_t iFrameIndex;
  bool bEncCurFrmAsIdrFlag;
  // The next frame is an I picture that is not an IDR.
  bool bForceIntraFrame;
  int32_t iFrameNum;
  int32_t iPOC;
  char sRecFileName[kMaxDumpFileName];
};

struct SRect {
  int32_t iLeft;
  int32_t iTop;
  int32_t iWidth;
  int32_t iHeight;
};

struct TagQvsSvcCodingParam : TagEncParamExt {
  TagDLayerParam sDependencyLayers[kMaxSpatialLayerNum];
  // The used picture: the picture size with the lowest bit cleared.
  SRect SUsedPicRect;
  // 2^(temporal layers - 1).
  uint32_t uiGopSize;
  // log2 of uiGopSize.
  uint8_t uiGopStages;
  // -1: automatic.
  int32_t iMaxNumRefFrame;
  // The work path of the encoder options (not owned).
  const char* pCurPath;
  // iMultipleThreadIdc != 1, set by validation.
  bool bMultiThreadFlag;
  int32_t iBitsVaryPercentage;

  // The public defaults and the derived members' starting values.
  void FillDefault();
  // The public defaults.
  static void FillDefault(TagEncParamExt& param);

  // Return 0.
  int ParamBaseTranscode(const TagEncParamBase& base);
  int ParamTranscode(const TagEncParamExt& ext);
  // Keeps each layer's size as its source size and rounds the layer size
  // up to whole macroblocks.
  void SetActualPicResolution();
  // The temporal structure of every layer from the GOP size and the frame
  // rates: 0, or 16 when a rate ratio is not a power of two.
  int DetermineTemporalSettings();
};

// n with upper / base = 2^n, or -1 when the ratio is no power of two.
int32_t GetLogFactor(double base, double upper);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PARAM_SVC_H_
