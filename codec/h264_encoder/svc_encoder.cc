#include "codec/h264_encoder/svc_encoder.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <new>

#include "codec/h264_encoder/frame_driver.h"
#include "codec/h264_encoder/param_validation.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;
using Qv264Common::Qv264TraceCallback;

namespace {

// Long-term references come in nines; an automatic reference count covers
// them and half the GOP.
void ApplyReferenceDefaults(TagQvsSvcCodingParam* param) {
  const uint32_t gop = param->uiGopSize;
  param->iLTRRefNum = param->bEnableLongTermReference ? 9 : 0;
  if (param->iNumRefFrame == -1) {
    param->iNumRefFrame = std::max(
        1, param->iLTRRefNum + (gop >= 4 ? static_cast<int>(gop / 2) : 1));
  }
}

}  // namespace

CQv264SVCEncoder::CQv264SVCEncoder() {
  InitEncoder();
}

CQv264SVCEncoder::~CQv264SVCEncoder() {
  Qv264Log(log_context(), kQv264LogInfo,
           "CQv264SVCEncoder::~CQv264SVCEncoder()");
  Uninitialize();
  delete trace_;
  trace_ = nullptr;
}

void CQv264SVCEncoder::InitEncoder() {
  trace_ = new (std::nothrow) Qv264Common::qv264CodecTrace();
  if (trace_)
    trace_->SetCodecInstance(this);
}

Qv264Common::TagLogContext* CQv264SVCEncoder::log_context() {
  return trace_ ? trace_->log_context() : nullptr;
}

int CQv264SVCEncoder::Initialize(const TagEncParamBase* param) {
  if (!trace_)
    return cmMallocMemeError;
  Qv264Log(log_context(), kQv264LogInfo,
           "CQv264SVCEncoder::InitEncoder(), Qv264 codec version = "
           "%d.%d.%d.%d.",
           g_stCodecVersion.uMajor, g_stCodecVersion.uMinor,
           g_stCodecVersion.uRevision, g_stCodecVersion.uReserved);
  if (!param) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), invalid argv= 0x%p",
             static_cast<const void*>(param));
    return cmInitParaError;
  }
  TagQvsSvcCodingParam coding;
  coding.FillDefault();
  if (coding.ParamBaseTranscode(*param) != kEncReturnSuccess) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), parameter_translation failed.");
    TraceParamInfo(&coding);
    Uninitialize();
    return cmInitParaError;
  }
  return InitializeInternal(&coding);
}

int CQv264SVCEncoder::InitializeExt(const TagEncParamExt* param) {
  if (!trace_)
    return cmMallocMemeError;
  Qv264Log(log_context(), kQv264LogInfo,
           "CQv264SVCEncoder::InitEncoder(), Qv264 codec version = "
           "%d.%d.%d.%d.",
           g_stCodecVersion.uMajor, g_stCodecVersion.uMinor,
           g_stCodecVersion.uRevision, g_stCodecVersion.uReserved);
  if (!param) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::InitializeExt(), invalid argv= 0x%p",
             static_cast<const void*>(param));
    return cmInitParaError;
  }
  TagQvsSvcCodingParam coding;
  coding.FillDefault();
  if (coding.ParamTranscode(*param) != kEncReturnSuccess) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::InitializeExt(), parameter_translation "
             "failed.");
    TraceParamInfo(&coding);
    Uninitialize();
    return cmInitParaError;
  }
  if (param->uiIntraPeriod != UINT32_MAX &&
      coding.uiIntraPeriod != param->uiIntraPeriod) {
    Qv264Log(log_context(), kQv264LogWarning,
             "InitializeExt(), uiIntraPeriod changed from %d to %d due to gop "
             "size.",
             param->uiIntraPeriod, coding.uiIntraPeriod);
  }
  return InitializeInternal(&coding);
}

int CQv264SVCEncoder::InitializeInternal(TagQvsSvcCodingParam* param) {
  if (!param) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), invalid argv= 0x%p.",
             static_cast<void*>(param));
    return cmInitParaError;
  }
  if (m_bInitialFlag) {
    Qv264Log(log_context(), kQv264LogWarning,
             "CQv264SVCEncoder::Initialize(), reinitialize, m_bInitialFlag= "
             "%d.",
             m_bInitialFlag);
    Uninitialize();
  }

  if (param->iSpatialLayerNum < 1 ||
      param->iSpatialLayerNum > kMaxSpatialLayerNum) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), invalid iSpatialLayerNum= %d, "
             "valid at range of [1, %d].",
             param->iSpatialLayerNum, kMaxSpatialLayerNum);
    Uninitialize();
    return cmInitParaError;
  }
  if (param->iTemporalLayerNum <= 0)
    param->iTemporalLayerNum = 1;
  if (param->iTemporalLayerNum > kMaxTemporalLayerNum) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), invalid iTemporalLayerNum= %d, "
             "valid at range of [1, %d].",
             param->iTemporalLayerNum, kMaxTemporalLayerNum);
    Uninitialize();
    return cmInitParaError;
  }

  const uint32_t gop = param->uiGopSize;
  if (gop < 1 || gop > kMaxGopSize) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), invalid uiGopSize= %d, valid at "
             "range of [1, %d].",
             gop, kMaxGopSize);
    Uninitialize();
    return cmInitParaError;
  }
  if ((gop & (gop - 1)) != 0) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), invalid uiGopSize= %d, valid at "
             "range of [1, %d] and yield to power of 2.",
             gop, kMaxGopSize);
    Uninitialize();
    return cmInitParaError;
  }

  if (param->uiIntraPeriod != 0) {
    if (param->uiIntraPeriod < gop) {
      Qv264Log(log_context(), kQv264LogError,
               "CQv264SVCEncoder::Initialize(), invalid uiIntraPeriod= %d, "
               "valid in case it equals to 0 for unlimited intra period or "
               "exceeds specified uiGopSize= %d.",
               param->uiIntraPeriod, gop);
      Uninitialize();
      return cmInitParaError;
    }
    if (param->uiIntraPeriod % gop != 0) {
      Qv264Log(log_context(), kQv264LogError,
               "CQv264SVCEncoder::Initialize(), invalid uiIntraPeriod= %d, "
               "valid in case it equals to 0 for unlimited intra period or "
               "exceeds specified uiGopSize= %d also multiple of it.",
               param->uiIntraPeriod, gop);
      Uninitialize();
      return cmInitParaError;
    }
  }

  ApplyReferenceDefaults(param);
  if (param->iLtrMarkPeriod == 0)
    param->iLtrMarkPeriod = 30;
  int stages = 0;
  while ((1u << (stages + 1)) <= gop)
    ++stages;
  param->iTemporalLayerNum = stages + 1;
  param->iLoopFilterAlphaC0Offset =
      std::min(std::max(param->iLoopFilterAlphaC0Offset, -6), 6);
  param->iLoopFilterBetaOffset =
      std::min(std::max(param->iLoopFilterBetaOffset, -6), 6);

  max_pic_width_ = param->iPicWidth;
  max_pic_height_ = param->iPicHeight;
  TraceParamInfo(param);
  if (QvsInitEncoderExt(&m_pEncContext, param, log_context(), nullptr,
                        g_stCodecVersion) != kEncReturnSuccess) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::Initialize(), QvsInitEncoderExt failed.");
    Qv264Log(log_context(), kQv264LogDebug,
             "Problematic Input Base Param: iUsageType=%d, Resolution=%dx%d, "
             "FR=%f, TLayerNum=%d, DLayerNum=%d",
             param->iUsageType, param->iPicWidth, param->iPicHeight,
             static_cast<double>(param->fMaxFrameRate),
             param->iTemporalLayerNum, param->iSpatialLayerNum);
    Uninitialize();
    return cmInitParaError;
  }
  m_bInitialFlag = true;
  return cmResultSuccess;
}

int CQv264SVCEncoder::ParamDefaultByComplexity(TagEncParamExt* param) {
  if (param && param->iComplexityMode == LOW_COMPLEXITY) {
    param->bTransform8x8 = false;
    param->iEntropyCodingModeFlag = 0;
    param->iLoopFilterDisableIdc = 1;
    param->iLookahead = 0;
    param->bEnableMbtree = false;
    param->bEnableSceneChangeDetect = false;
    param->bEnableBackgroundDetection = false;
    param->bEnableAdaptiveQuant = false;
    param->bEnableFinePartition = false;
    param->bEnableSubPelRefine = true;
  }
  return cmResultSuccess;
}

int CQv264SVCEncoder::GetDefaultParams(TagEncParamExt* param) {
  if (param)
    TagQvsSvcCodingParam::FillDefault(*param);
  return cmResultSuccess;
}

int CQv264SVCEncoder::Uninitialize() {
  if (m_bInitialFlag) {
    Qv264Log(log_context(), kQv264LogInfo,
             "CQv264SVCEncoder::Uninitialize(), Qv264 codec version = "
             "%d.%d.%d.%d.",
             g_stCodecVersion.uMajor, g_stCodecVersion.uMinor,
             g_stCodecVersion.uRevision, g_stCodecVersion.uReserved);
    QvsUninitEncoderExt(&m_pEncContext);
    m_bInitialFlag = false;
  }
  return cmResultSuccess;
}

int CQv264SVCEncoder::EncodeFrame(const Source_Picture_s* picture,
                                  SFrameBSInfo* info) {
  if (!info || !m_bInitialFlag) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::EncodeFrame(), cmInitParaError.");
    return cmInitParaError;
  }
  if (picture && picture->iColorFormat != colorFormatI420 &&
      picture->iColorFormat != colorFormatNV12) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::EncodeFrame(), wrong iColorFormat %d",
             picture->iColorFormat);
    return cmInitParaError;
  }
  // The lists after the last reference picture, with the feedback that
  // arrived since: in the feedback mode a picture predicts only from what
  // the receiver has, so without that it is coded intra.
  if (m_pEncContext && m_pEncContext->bRefMovePending[0]) {
    TagQvsEncCtx* ctx = m_pEncContext;
    const bool kept = QvsMoveRefLists(ctx);
    if (!kept || (!ctx->bLtrAcked && ctx->pSvcParam->bEnableRefCtrl)) {
      ForceIntraFrame(!ctx->bRefAckStarted, ctx->pSvcParam->iRefAckStartId, -1);
    }
  }
  const int result = EncodeFrameInternal(picture, info);
  if (m_pEncContext) {
    TagQvsSvcCodingParam* param = m_pEncContext->pSvcParam;
    for (int i = 0; i < param->iSpatialLayerNum; ++i)
      param->sDependencyLayers[i].bForceIntraFrame = false;
  }
  if (result >= cmInitParaError) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::EncodeFrame(), kiEncoderReturn %d", result);
  }
  return result;
}

int CQv264SVCEncoder::EncodeFrameInternal(const Source_Picture_s* picture,
                                          SFrameBSInfo* info) {
  if (picture && (picture->iPicWidth < 16 || picture->iPicHeight < 16)) {
    Qv264Log(log_context(), kQv264LogError,
             "Don't support width(%d) or height(%d) which is less than 16!",
             picture->iPicWidth, picture->iPicHeight);
    return cmUnsupportedData;
  }
  if (!m_pEncContext || !info) {
    Qv264Log(log_context(), kQv264LogError,
             "CQv264SVCEncoder::EncodeFrame(), cmInitParaError.");
    return cmInitParaError;
  }
  const auto started = std::chrono::steady_clock::now();
  const int32_t result = QvsEncoderEncodeExt(m_pEncContext, info, picture);
  FillFrameReport(info);
  if (result == ENC_RESULT_OK) {
    UpdateStatistics(info, std::chrono::duration<float, std::milli>(
                               std::chrono::steady_clock::now() - started)
                               .count());
  }
  if (picture && picture->pfRoiRelease)
    picture->pfRoiRelease(picture->pRoiMap);
  switch (result) {
    case ENC_RESULT_MEMORY:
    case ENC_RESULT_MEM_OVERFLOW:
    case ENC_RESULT_VLC_OVERFLOW:
      Qv264Log(log_context(), kQv264LogDebug,
               "CQv264SVCEncoder::EncodeFrame() not succeed, err=%d", result);
      Uninitialize();
      return cmMallocMemeError;
    case ENC_RESULT_LOOKAHEAD_PENDING:
      Qv264Log(log_context(), kQv264LogDebug,
               "CQv264SVCEncoder::EncodeFrame() Lookahead skip 1 frame, "
               "err=%d",
               result);
      return cmLookaheadSkip;
    case ENC_RESULT_OK:
      return cmResultSuccess;
    default:
      // A picture the driver could not code (too many layers, no reference
      // or reconstruction target, a failed slice set-up) has no output: a
      // failure, never a success with nothing in it.
      Qv264Log(log_context(), kQv264LogError,
               "unexpected return(%d) from EncodeFrameInternal()!", result);
      return cmUnknownReason;
  }
}

void CQv264SVCEncoder::FillFrameReport(SFrameBSInfo* info) const {
  const TagQvsEncCtx* ctx = m_pEncContext;
  const TagQvsSvcCodingParam* param = ctx->pSvcParam;
  info->iTemporalLayerNum = param->iTemporalLayerNum;
  info->iCurrentTemporalId = static_cast<int32_t>(ctx->uiTemporalId);
  info->iFrameIndex = param->sDependencyLayers[0].iPOC / 2;
  memset(info->iRefFrameIndex, 0, sizeof(info->iRefFrameIndex));
  memset(info->iRefRpsFrameIndex, 0, sizeof(info->iRefRpsFrameIndex));
  // Reference list 0 of the picture, the one motion is searched in first.
  const int32_t ref_poc = ctx->iRefPocOfLastPic[0];
  info->iRefCount =
      ref_poc >= 0 ? std::clamp(ctx->iRefCountOfLastPic[0], 0, kMaxRefPicCount)
                   : 0;
  info->iRpsFrameIndex = ctx->iRpsIndexOfLastPic[0];
  for (int32_t i = 0; i < info->iRefCount; ++i) {
    info->iRefFrameIndex[i] = ctx->iRefPocsOfLastPic[0][i] / 2;
    info->iRefRpsFrameIndex[i] = ctx->iRefRpsIndicesOfLastPic[0][i];
  }
}

int CQv264SVCEncoder::GetFramePOC() {
  // No picture has been reconstructed without a context.
  if (!m_pEncContext || !m_pEncContext->pDecPic)
    return -1;
  return m_pEncContext->pDecPic->iPicOrderCnt;
}

int CQv264SVCEncoder::EncodeParameterSets(SFrameBSInfo* info) {
  if (!m_pEncContext || !info)
    return cmInitParaError;
  return QvsEncoderEncodeParameterSets(m_pEncContext, info) == ENC_RESULT_OK
             ? cmResultSuccess
             : cmUnknownReason;
}

int CQv264SVCEncoder::ForceIntraFrame(bool idr, int ack_start_id, int layer) {
  if (!m_pEncContext || !m_bInitialFlag)
    return cmLookaheadSkip;
  TagQvsSvcCodingParam* param = m_pEncContext->pSvcParam;
  if (idr) {
    ForceCodingIDR(m_pEncContext, layer);
    // A new acknowledgement start: acknowledgements of the pictures before
    // it no longer count.
    if (ack_start_id != param->iRefAckStartId) {
      m_pEncContext->bRefAckStarted = false;
      m_pEncContext->bLtrAcked = false;
      param->iRefAckStartId = ack_start_id;
    }
  } else {
    for (int i = 0; i < param->iSpatialLayerNum; ++i)
      param->sDependencyLayers[i].bForceIntraFrame = true;
  }
  return cmResultSuccess;
}

void CQv264SVCEncoder::TraceParamInfo(TagEncParamExt* param) {
  if (!param)
    return;
  Qv264Log(
      log_context(), kQv264LogInfo,
      "iUsageType = %d,iPicWidth= %d;iPicHeight= %d;iTargetBitrate= "
      "%d;iMaxBitrate= %d;iRCMode= %d;iPaddingFlag= %d;iTemporalLayerNum= "
      "%d;iSpatialLayerNum= %d;fFrameRate= %.6ff;uiIntraPeriod= "
      "%d;eSpsPpsIdStrategy = %d;bPrefixNalAddingCtrl = %d;bSimulcastAVC=%d;"
      "bEnableDenoise= %d;bEnableBackgroundDetection= "
      "%d;bEnableSceneChangeDetect = %d;bEnableAdaptiveQuant= "
      "%d;bEnableLongTermReference= %d;iLtrMarkPeriod= %d, "
      "bIsLosslessLink=%d;iComplexityMode = %d;iNumRefFrame = "
      "%d;iEntropyCodingModeFlag = %d;uiMaxNalSize = %d;iLTRRefNum = "
      "%d;iMultipleThreadIdc = %d;iLoopFilterDisableIdc = %d "
      "(offset(alpha/beta): %d,%d;iComplexityMode = %d,iMaxQp = %d;iMinQp = "
      "%d)",
      param->iUsageType, param->iPicWidth, param->iPicHeight,
      param->iTargetBitrate, param->iMaxBitrate, param->iRCMode,
      param->iPaddingFlag, param->iTemporalLayerNum, param->iSpatialLayerNum,
      static_cast<double>(param->fMaxFrameRate), param->uiIntraPeriod,
      param->eSpsPpsIdStrategy, param->bPrefixNalAddingCtrl,
      param->bSimulcastAVC, param->bEnableDenoise,
      param->bEnableBackgroundDetection, param->bEnableSceneChangeDetect,
      param->bEnableAdaptiveQuant, param->bEnableLongTermReference,
      param->iLtrMarkPeriod, param->bIsLosslessLink, param->iComplexityMode,
      param->iNumRefFrame, param->iEntropyCodingModeFlag, param->uiMaxNalSize,
      param->iLTRRefNum, param->iMultipleThreadIdc,
      param->iLoopFilterDisableIdc, param->iLoopFilterAlphaC0Offset,
      param->iLoopFilterBetaOffset, param->iComplexityMode, param->iMaxQp,
      param->iMinQp);
  const int layers = std::min(param->iSpatialLayerNum, kMaxSpatialLayerNum);
  for (int i = 0; i < layers; ++i) {
    const SSpatialLayerConfig& layer = param->sSpatialLayers[i];
    Qv264Log(log_context(), kQv264LogInfo,
             "sSpatialLayers[%d]: .iVideoWidth= %d; .iVideoHeight= %d; "
             ".fFrameRate= %.6ff; .iSpatialBitrate= %d; .iMaxSpatialBitrate= "
             "%d; .sSliceArgument.uiSliceMode= %d; .sSliceArgument.iSliceNum= "
             "%d; .sSliceArgument.uiSliceSizeConstraint= %d;uiProfileIdc = "
             "%d;uiLevelIdc = %d;iDLayerQp = %d",
             i, layer.iVideoWidth, layer.iVideoHeight,
             static_cast<double>(layer.fFrameRate), layer.iSpatialBitrate,
             layer.iMaxSpatialBitrate, layer.sSliceArgument.uiSliceMode,
             layer.sSliceArgument.uiSliceNum,
             layer.sSliceArgument.uiSliceSizeConstraint, layer.uiProfileIdc,
             layer.uiLevelIdc, layer.iDLayerQp);
  }
}

}  // namespace Qv264Enc

int Qv264CreateSVCEncoder(Qv264Enc::CQv264SVCEncoder** encoder) {
  if (!encoder)
    return 1;
  *encoder = new (std::nothrow) Qv264Enc::CQv264SVCEncoder();
  return *encoder ? 0 : 1;
}

void Qv264DestroySVCEncoder(Qv264Enc::CQv264SVCEncoder* encoder) {
  delete encoder;
}
