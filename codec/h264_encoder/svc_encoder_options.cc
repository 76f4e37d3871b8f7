// The encoder object's options and statistics: SetOption / GetOption by
// option code, and the per-layer statistics kept after each frame.
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "codec/h264_encoder/frame_driver.h"
#include "codec/h264_encoder/param_validation.h"
#include "codec/h264_encoder/rc_disable.h"
#include "codec/h264_encoder/ref_list.h"
#include "codec/h264_encoder/svc_encoder.h"

namespace Qv264Enc {

using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;
using Qv264Common::Qv264TraceCallback;

namespace {

constexpr int kHighestOption = ENCODER_OPTION_ONLY_REF_RECEIVED_FRM;

bool IsListingStrategy(int32_t strategy) {
  return strategy == SPS_LISTING ||
         strategy == SPS_LISTING_AND_PPS_INCREASING ||
         strategy == SPS_PPS_LISTING;
}

// Long-term references come in nines; an automatic reference count covers
// them and half the GOP (as at initialisation).
void ApplyReferenceDefaults(TagQvsSvcCodingParam* param) {
  const uint32_t gop = param->uiGopSize;
  param->iLTRRefNum = param->bEnableLongTermReference ? 9 : 0;
  if (param->iNumRefFrame == -1) {
    param->iNumRefFrame = std::max(
        1, param->iLTRRefNum + (gop >= 4 ? static_cast<int>(gop / 2) : 1));
  }
}

}  // namespace

int CQv264SVCEncoder::SetOption(ENCODER_OPTION option, void* value) {
  if (!value)
    return cmInitParaError;
  if (option < 0 || option > kHighestOption)
    return cmInitParaError;
  switch (option) {
    case ENCODER_OPTION_SET_TRACE_LEVEL:
      if (trace_)
        trace_->SetTraceLevel(*static_cast<int*>(value));
      return cmResultSuccess;
    case ENCODER_OPTION_SET_TRACE_CALLBACK:
      if (trace_)
        trace_->SetTraceCallback(*static_cast<Qv264TraceCallback*>(value));
      return cmResultSuccess;
    case ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT:
      if (trace_)
        trace_->SetTraceCallbackContext(*static_cast<void**>(value));
      return cmResultSuccess;
    default:
      break;
  }
  if (!m_bInitialFlag || !m_pEncContext)
    return cmInitExpected;
  TagQvsSvcCodingParam* param = m_pEncContext->pSvcParam;
  Qv264Common::TagLogContext* log = log_context();
  switch (option) {
    case ENCODER_OPTION_DATAFORMAT: {
      const int csp = *static_cast<int*>(value);
      if (csp == 0)
        return cmInitParaError;
      m_iCspInternal = csp;
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_DATAFORMAT, "
               "m_iCspInternal = 0x%x",
               m_iCspInternal);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_IDR_INTERVAL: {
      int period = std::max(0, *static_cast<int*>(value));
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_IDR_INTERVAL "
               "iValue = %d",
               period);
      if (static_cast<uint32_t>(period) != param->uiIntraPeriod) {
        param->uiIntraPeriod = period;
        Qv264Log(log, kQv264LogInfo,
                 "CQv264SVCEncoder::SetOption():ENCODER_OPTION_IDR_INTERVAL "
                 "uiIntraPeriod updated to %d",
                 period);
      }
      return cmResultSuccess;
    }
    case ENCODER_OPTION_SVC_ENCODE_PARAM_BASE:
    case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT: {
      const bool ext = option == ENCODER_OPTION_SVC_ENCODE_PARAM_EXT;
      const char* name = ext ? "ENCODER_OPTION_SVC_ENCODE_PARAM_EXT"
                             : "ENCODER_OPTION_SVC_ENCODE_PARAM_BASE";
      TagQvsSvcCodingParam coding;
      coding.FillDefault();
      int transcoded;
      if (ext) {
        auto* e = static_cast<TagEncParamExt*>(value);
        TraceParamInfo(e);
        if (e->iSpatialLayerNum < 1 ||
            e->iSpatialLayerNum > kMaxSpatialLayerNum) {
          Qv264Log(log, kQv264LogError,
                   "CQv264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_"
                   "PARAM_EXT, iSpatialLayerNum(%d) failed!",
                   e->iSpatialLayerNum);
          return cmInitParaError;
        }
        transcoded = coding.ParamTranscode(*e);
      } else {
        transcoded =
            coding.ParamBaseTranscode(*static_cast<TagEncParamBase*>(value));
      }
      if (transcoded != kEncReturnSuccess) {
        Qv264Log(log, kQv264LogError,
                 "CQv264SVCEncoder::SetOption():%s, ParamTranscode failed!",
                 name);
        return cmInitParaError;
      }
      if (!ext) {
        max_pic_width_ = coding.iPicWidth;
        max_pic_height_ = coding.iPicHeight;
        if (coding.DetermineTemporalSettings() != kEncReturnSuccess) {
          Qv264Log(log, kQv264LogError,
                   "CQv264SVCEncoder::SetOption():%s, "
                   "DetermineTemporalSettings failed!",
                   name);
          return cmInitParaError;
        }
        Qv264Log(log, kQv264LogInfo,
                 "CQv264SVCEncoder::SetOption():%s iUsageType = %d, "
                 "iPicWidth= %d, iPicHeight= %d, iTargetBitrate= %d, "
                 "iRCMode= %d, fMaxFrameRate= %.6ff",
                 name, coding.iUsageType, coding.iPicWidth, coding.iPicHeight,
                 coding.iTargetBitrate, coding.iRCMode,
                 static_cast<double>(coding.fMaxFrameRate));
      }
      ApplyReferenceDefaults(&coding);
      const int32_t result = QvsEncoderParamAdjust(&m_pEncContext, &coding);
      if (!m_pEncContext) {
        // A failed reset released the old context: nothing is left to code
        // with.
        m_bInitialFlag = false;
        return cmInitParaError;
      }
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():%s, "
               "LogStatisticsBeforeNewEncoding",
               name);
      LogStatistics(m_pEncContext->uiLastTimestamp, 0);
      return result == kEncReturnSuccess ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_FRAME_RATE: {
      const float rate = *static_cast<float*>(value);
      if (!(rate > 0))
        return cmInitParaError;
      param->fMaxFrameRate = std::clamp(rate, 1.0f, 60.0f);
      QvsEncoderApplyFrameRate(param);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      const bool max = option == ENCODER_OPTION_MAX_BITRATE;
      const char* name =
          max ? "ENCODER_OPTION_MAX_BITRATE" : "ENCODER_OPTION_BITRATE";
      const auto* rate = static_cast<const SLayerBitrate*>(value);
      if (rate->iBitrate <= 0) {
        Qv264Log(log, kQv264LogError,
                 "CQv264SVCEncoder::SetOption():%s,iBitrate = %d", name,
                 rate->iBitrate);
        return cmInitParaError;
      }
      if (rate->iLayer < 0 || rate->iLayer > kMaxSpatialLayerNum) {
        Qv264Log(log, kQv264LogError,
                 "CQv264SVCEncoder::SetOption():%s,iLayer = %d", name,
                 rate->iLayer);
        return cmInitParaError;
      }
      if (rate->iLayer < kMaxSpatialLayerNum) {
        SSpatialLayerConfig& layer = param->sSpatialLayers[rate->iLayer];
        (max ? layer.iMaxSpatialBitrate : layer.iSpatialBitrate) =
            rate->iBitrate;
      } else {
        (max ? param->iMaxBitrate : param->iTargetBitrate) = rate->iBitrate;
      }
      const int32_t applied = QvsEncoderApplyBitRate(log, param, rate->iLayer);
      int32_t shown = max ? param->iMaxBitrate : param->iTargetBitrate;
      if (rate->iLayer < kMaxSpatialLayerNum) {
        const SSpatialLayerConfig& layer = param->sSpatialLayers[rate->iLayer];
        shown = max ? layer.iMaxSpatialBitrate : layer.iSpatialBitrate;
      }
      Qv264Log(
          log, applied == kEncReturnSuccess ? kQv264LogInfo : kQv264LogError,
          "CQv264SVCEncoder::SetOption():ENCODER_OPTION_BITRATE "
          "layerId= %d,%s = %d",
          rate->iLayer, max ? "iMaxSpatialBitrate" : "iSpatialBitrate", shown);
      return applied == kEncReturnSuccess ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_INTER_SPATIAL_PRED:
      Qv264Log(log, kQv264LogInfo,
               "ENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported "
               "at present.");
      return cmResultSuccess;
    case ENCODER_OPTION_RC_MODE:
      param->iRCMode = static_cast<RC_MODES>(*static_cast<int*>(value));
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_RC_MODE "
               "iRCMode= %d (Note: not suggest changing RC-mode in middle of "
               "encoding)",
               param->iRCMode);
      QvsRcInitFuncPointers(m_pEncContext->pFuncList, param->iRCMode);
      return cmResultSuccess;
    case ENCODER_PADDING_PADDING:
      param->iPaddingFlag = *static_cast<int*>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_PROFILE:
    case ENCODER_OPTION_LEVEL: {
      const bool profile = option == ENCODER_OPTION_PROFILE;
      const int32_t layer = profile ? static_cast<SLayerProfile*>(value)->iLayer
                                    : static_cast<SLayerLevel*>(value)->iLayer;
      if (layer < 0 || layer >= kMaxSpatialLayerNum) {
        Qv264Log(log, kQv264LogError,
                 "CQv264SVCEncoder::SetOption():ENCODER_OPTION_PROFILE,"
                 "iLayer = %d(rang0-3)",
                 layer);
        return cmInitParaError;
      }
      SSpatialLayerConfig& config = param->sSpatialLayers[layer];
      if (profile) {
        const EProfileIdc want =
            static_cast<SLayerProfile*>(value)->uiProfileIdc;
        CheckProfileSetting(log, param, layer, want);
        Qv264Log(log, kQv264LogInfo,
                 "CQv264SVCEncoder::SetOption():ENCODER_OPTION_PROFILE,"
                 "layerId = %d,expected profile = %d,actual profile = %d",
                 layer, want, config.uiProfileIdc);
      } else {
        const ELevelIdc want = static_cast<SLayerLevel*>(value)->uiLevelIdc;
        CheckLevelSetting(log, param, layer, want);
        Qv264Log(log, kQv264LogInfo,
                 "CQv264SVCEncoder::SetOption():ENCODER_OPTION_LEVEL,"
                 "layerId = %d,expected level = %d,actual level = %d",
                 layer, want, config.uiLevelIdc);
      }
      return cmResultSuccess;
    }
    case ENCODER_OPTION_NUMBER_REF: {
      const int want = *static_cast<int*>(value);
      CheckReferenceNumSetting(log, param, want);
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_NUMBER_REF,"
               "expected refNum = %d,actual refnum = %d",
               want, param->iNumRefFrame);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_DELIVERY_STATUS: {
      const auto* flag = static_cast<const SDeliveryFlag*>(value);
      m_pEncContext->bDeliveryFlag = flag->bDeliveryFlag;
      Qv264Log(log, kQv264LogDebug,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_DELIVERY_STATUS,"
               "bDeliveryFlag = %d",
               flag->bDeliveryFlag);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_RESERVED_14:
    case ENCODER_OPTION_RESERVED_15:
      return cmResultSuccess;
    case ENCODER_LTR_MARKING_PERIOD:
      param->iLtrMarkPeriod = *static_cast<int*>(value);
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_LTR_MARKING_PERIOD "
               "iLtrMarkPeriod= %d ",
               param->iLtrMarkPeriod);
      return cmResultSuccess;
    case ENCODER_OPTION_LTR: {
      auto* config = static_cast<SLTRConfig*>(value);
      const SLTRConfig want = *config;
      const int32_t result = QvsEncoderApplyLTR(log, &m_pEncContext, config);
      if (!m_pEncContext) {
        m_bInitialFlag = false;
        return cmInitParaError;
      }
      param = m_pEncContext->pSvcParam;
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_LTR,expected "
               "bEnableLongTermReference = %d,expeced iLTRRefNum = %d,actual "
               "bEnableLongTermReference = %d,actual iLTRRefNum = %d",
               want.bEnableLongTermReference, want.iLTRRefNum,
               param->bEnableLongTermReference, param->iLTRRefNum);
      return result == kEncReturnSuccess ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_SSEI:
      param->bEnableScalableSei = *static_cast<bool*>(value);
      Qv264Log(log, kQv264LogInfo,
               " CQv264SVCEncoder::SetOption enable SSEI = %d -- this is not "
               "supported yet",
               param->bEnableScalableSei);
      return cmResultSuccess;
    case ENCODER_OPTION_PREFIX_NAL_CTRL:
      param->bPrefixNalAddingCtrl = *static_cast<bool*>(value);
      Qv264Log(log, kQv264LogInfo,
               " CQv264SVCEncoder::SetOption bPrefixNalAddingCtrl = %d ",
               param->bPrefixNalAddingCtrl);
      return cmResultSuccess;
    case ENCODER_OPTION_PARAMSET_ID_STRATEGY: {
      const int32_t want = *static_cast<int32_t*>(value);
      const int32_t now = param->eSpsPpsIdStrategy;
      if (want != CONSTANT_ID && want != INCREASING_ID &&
          !IsListingStrategy(want)) {
        Qv264Log(log, kQv264LogError,
                 " CQv264SVCEncoder::SetOption eSpsPpsIdStrategy(%d) not in "
                 "valid range, unchanged! existing=%d",
                 want, now);
        return cmResultSuccess;
      }
      if ((IsListingStrategy(now) || IsListingStrategy(want)) && want != now) {
        Qv264Log(log, kQv264LogError,
                 " CQv264SVCEncoder::SetOption eSpsPpsIdStrategy changing in "
                 "the middle of call is NOT allowed for "
                 "eSpsPpsIdStrategy>INCREASING_ID: existing setting is %d and "
                 "the new one is %d",
                 now, want);
        return cmInitParaError;
      }
      TagQvsSvcCodingParam coding;
      memcpy(static_cast<void*>(&coding), param, sizeof(coding));
      coding.eSpsPpsIdStrategy = static_cast<EParameterSetStrategy>(want);
      Qv264Log(log, kQv264LogInfo,
               " CQv264SVCEncoder::SetOption eSpsPpsIdStrategy = %d ", want);
      const int32_t result = QvsEncoderParamAdjust(&m_pEncContext, &coding);
      if (!m_pEncContext) {
        m_bInitialFlag = false;
        return cmInitParaError;
      }
      return result == kEncReturnSuccess ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_WORK_PATH:
      // Kept for callers that read it back; the encoder writes no files
      // there.
      param->pCurPath = static_cast<const char*>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_DUMP_LAYER_FILE: {
      const auto* dump = static_cast<const SLayerDumpFile*>(value);
      if (param->bEnableDumpRec && dump->iLayer >= 0 &&
          dump->iLayer < kMaxSpatialLayerNum && dump->pFileName) {
        char* name = param->sDependencyLayers[dump->iLayer].sRecFileName;
        snprintf(name, kMaxDumpFileName, "%s", dump->pFileName);
      }
      return cmResultSuccess;
    }
    case ENCODER_OPTION_GET_STATISTICS:
      Qv264Log(log, kQv264LogWarning,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_GET_STATISTICS: "
               "this option is get-only!");
      return cmResultSuccess;
    case ENCODER_OPTION_STATISTICS_LOG_INTERVAL:
      m_pEncContext->iStatisticsLogInterval = *static_cast<int*>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_IS_LOSSLESS_LINK:
      param->bIsLosslessLink = *static_cast<bool*>(value);
      return cmResultSuccess;
    case ENCODER_OPTION_BITS_VARY_PERCENTAGE: {
      param->iBitsVaryPercentage =
          std::clamp(*static_cast<int*>(value), 0, 100);
      const int32_t result =
          QvsEncoderApplyBitVaryRang(log, param, param->iBitsVaryPercentage);
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_BITS_VARY_"
               "PERCENTAGE,iBitsVaryPercentage = %d",
               param->iBitsVaryPercentage);
      return result == kEncReturnSuccess ? cmResultSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_FRAME_RECEIVED: {
      const uint32_t index = *static_cast<uint32_t*>(value);
      TagRefEnv env = RefEnvOf(m_pEncContext, 0);
      if (env.pList)
        SetRefFlag(&env, index, true);
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_FRAME_RECEIVED "
               "FramePOC= %d ",
               index);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_ONLY_REF_RECEIVED_FRM:
      param->bOnlyRefReceivedFrm = *static_cast<bool*>(value);
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::SetOption():ENCODER_OPTION_ONLY_REF_"
               "RECEIVED_FRM bOnlyRefReceivedFrm= %d ",
               param->bOnlyRefReceivedFrm);
      return cmResultSuccess;
    default:
      return cmInitParaError;
  }
}

int CQv264SVCEncoder::GetOption(ENCODER_OPTION option, void* value) {
  if (!value)
    return cmInitParaError;
  if (option < 0 || option > kHighestOption)
    return cmInitParaError;
  if (!m_bInitialFlag || !m_pEncContext)
    return cmInitExpected;
  TagQvsSvcCodingParam* param = m_pEncContext->pSvcParam;
  Qv264Common::TagLogContext* log = log_context();
  switch (option) {
    case ENCODER_OPTION_DATAFORMAT:
      *static_cast<int*>(value) = m_iCspInternal;
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::GetOption():ENCODER_OPTION_DATAFORMAT, "
               "m_iCspInternal= 0x%x",
               m_iCspInternal);
      return cmResultSuccess;
    case ENCODER_OPTION_IDR_INTERVAL:
      *static_cast<int*>(value) = param->uiIntraPeriod;
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::GetOption():ENCODER_OPTION_IDR_INTERVAL, "
               "uiIntraPeriod= %d",
               param->uiIntraPeriod);
      return cmResultSuccess;
    case ENCODER_OPTION_SVC_ENCODE_PARAM_BASE: {
      auto* base = static_cast<TagEncParamBase*>(value);
      base->iUsageType = param->iUsageType;
      base->iPicWidth = param->iPicWidth;
      base->iPicHeight = param->iPicHeight;
      base->iTargetBitrate = param->iTargetBitrate;
      base->iRCMode = param->iRCMode;
      base->fMaxFrameRate = param->fMaxFrameRate;
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::GetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_"
               "BASE");
      return cmResultSuccess;
    }
    case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT:
      memcpy(value, static_cast<TagEncParamExt*>(param),
             sizeof(TagEncParamExt));
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::GetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_"
               "EXT");
      return cmResultSuccess;
    case ENCODER_OPTION_FRAME_RATE:
      *static_cast<float*>(value) = param->fMaxFrameRate;
      Qv264Log(log, kQv264LogInfo,
               "CQv264SVCEncoder::GetOption():ENCODER_OPTION_FRAME_RATE, "
               "fMaxFrameRate = %.6ff",
               static_cast<double>(param->fMaxFrameRate));
      return cmResultSuccess;
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      const bool max = option == ENCODER_OPTION_MAX_BITRATE;
      auto* rate = static_cast<SLayerBitrate*>(value);
      if (rate->iLayer < 0 || rate->iLayer > kMaxSpatialLayerNum)
        return cmInitParaError;
      if (rate->iLayer == kMaxSpatialLayerNum) {
        rate->iBitrate = max ? param->iMaxBitrate : param->iTargetBitrate;
      } else {
        const SSpatialLayerConfig& layer = param->sSpatialLayers[rate->iLayer];
        rate->iBitrate = max ? layer.iMaxSpatialBitrate : layer.iSpatialBitrate;
      }
      Qv264Log(log, kQv264LogInfo,
               max ? "CQv264SVCEncoder::GetOption():ENCODER_OPTION_MAX_"
                     "BITRATE,, layerId =%d,iBitrate = %d"
                   : "CQv264SVCEncoder::GetOption():ENCODER_OPTION_BITRATE, "
                     "layerId =%d,iBitrate = %d",
               rate->iLayer, rate->iBitrate);
      return cmResultSuccess;
    }
    case ENCODER_OPTION_INTER_SPATIAL_PRED:
      Qv264Log(log, kQv264LogInfo,
               "ENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported "
               "at present.");
      return cmResultSuccess;
    case ENCODER_OPTION_GET_STATISTICS: {
      auto* out = static_cast<SEncoderStatistics*>(value);
      // The caller's copies of the fields that are not reported stay.
      const uint32_t qp = out->uiLastFrameQP;
      const uint64_t reserved = out->uiReserved;
      const uint64_t total = out->iTotalEncodedBytes;
      const uint64_t bytes = out->iLastStatisticsBytes;
      const uint64_t frames = out->iLastStatisticsFrameCount;
      const int highest = std::max(0, param->iSpatialLayerNum - 1);
      *out = m_pEncContext->sEncoderStatistics[highest];
      out->uiLastFrameQP = qp;
      out->uiReserved = reserved;
      out->iTotalEncodedBytes = total;
      out->iLastStatisticsBytes = bytes;
      out->iLastStatisticsFrameCount = frames;
      return cmResultSuccess;
    }
    case ENCODER_OPTION_STATISTICS_LOG_INTERVAL:
      *static_cast<int*>(value) = m_pEncContext->iStatisticsLogInterval;
      return cmResultSuccess;
    default:
      return cmInitParaError;
  }
}

void CQv264SVCEncoder::UpdateStatistics(const SFrameBSInfo* info,
                                        float elapsed_ms) {
  TagQvsEncCtx* ctx = m_pEncContext;
  if (!ctx || !info)
    return;
  TagQvsSvcCodingParam* param = ctx->pSvcParam;
  const int64_t ts = info->uiTimeStamp;
  ctx->uiLastTimestamp = ts;
  const int64_t since_log = ts - ctx->iLastStatisticsLogTs;
  if (ctx->uiStartTimestamp == 0 &&
      ctx->sEncoderStatistics[0].uiInputFrameCount == 0) {
    ctx->uiStartTimestamp = ts;
  }
  bool log_now = false;
  for (int i = 0; i < param->iSpatialLayerNum; ++i) {
    SEncoderStatistics& s = ctx->sEncoderStatistics[i];
    int64_t bytes = 0;
    EVideoFrameType type = videoFrameTypeInvalid;
    for (int l = 0; l < info->iLayerNum; ++l) {
      const SLayerBSInfo& layer = info->sLayerInfo[l];
      if (layer.uiLayerType != 1 || layer.uiSpatialId != i)
        continue;
      for (int n = 0; n < layer.iNalCount; ++n)
        bytes += layer.pNalLengthInByte[n];
      type = layer.eFrameType;
    }
    const SSpatialLayerConfig& config = param->sSpatialLayers[i];
    const uint32_t w = config.iVideoWidth, h = config.iVideoHeight;
    if ((s.uiWidth || s.uiHeight) && (s.uiWidth != w || s.uiHeight != h))
      ++s.uiResolutionChangeTimes;
    s.uiWidth = w;
    s.uiHeight = h;
    ++s.uiInputFrameCount;
    s.fSpeedInMs += (elapsed_ms - s.fSpeedInMs) / s.uiInputFrameCount;
    const int64_t run = ts - ctx->uiStartTimestamp;
    if (run > 800) {
      s.fAverageFrameRate =
          static_cast<float>(s.uiInputFrameCount * 1000.0 / run);
    }
    s.uiLastFrameQP = static_cast<uint32_t>(ctx->iFrameQp);
    if (type == videoFrameTypeIDR || type == videoFrameTypeI)
      ++s.uiIDRSentNum;
    s.iTotalEncodedBytes += bytes;

    const uint64_t frames = s.uiInputFrameCount - s.iLastStatisticsFrameCount;
    if (frames > 2 * param->fMaxFrameRate &&
        since_log >= ctx->iStatisticsLogInterval && since_log > 0) {
      const double seconds = since_log / 1000.0;
      s.fLatestFrameRate = static_cast<float>(frames / seconds);
      s.uiLatestBitRate =
          static_cast<uint32_t>(8.0 * (s.iTotalEncodedBytes) / seconds);
      const double set = param->fMaxFrameRate;
      if (fabs(s.fLatestFrameRate - set) > 30) {
        Qv264Log(log_context(), kQv264LogWarning,
                 "Actual input fLatestFrameRate = %f is quite different from "
                 "framerate in setting %f, please check setting or timestamp "
                 "unit (ms), cur_Ts = %lld start_Ts = %lld",
                 static_cast<double>(s.fLatestFrameRate), set,
                 static_cast<long long>(ts),
                 static_cast<long long>(ctx->iLastStatisticsLogTs));
      }
      if ((param->iRCMode == RC_MODE_QUALITY ||
           param->iRCMode == RC_MODE_BITRATE) &&
          s.fLatestFrameRate > 0 && fabs(s.fLatestFrameRate - set) > 5) {
        Qv264Log(log_context(), kQv264LogWarning,
                 "Actual input framerate %f is different from framerate in "
                 "setting %f, suggest to use other rate control modes",
                 static_cast<double>(s.fLatestFrameRate), set);
      }
      s.iLastStatisticsBytes += s.iTotalEncodedBytes;
      s.iLastStatisticsFrameCount = s.uiInputFrameCount;
      log_now = true;
    }
  }
  if (log_now) {
    ctx->iLastStatisticsLogTs = ts;
    LogStatistics(ts, param->iSpatialLayerNum - 1);
    for (int i = 0; i < param->iSpatialLayerNum; ++i)
      ctx->sEncoderStatistics[i].iTotalEncodedBytes = 0;
  }
}

void CQv264SVCEncoder::LogStatistics(int64_t timestamp, int32_t highest_layer) {
  if (!m_pEncContext)
    return;
  for (int i = 0; i <= highest_layer && i < kMaxSpatialLayerNum; ++i) {
    const SEncoderStatistics& s = m_pEncContext->sEncoderStatistics[i];
    Qv264Log(log_context(), kQv264LogInfo,
             "EncoderStatistics: SpatialId = %d,%dx%d, SpeedInMs: %f, "
             "fAverageFrameRate=%f, LastFrameRate=%f, LatestBitRate=%d, "
             "LastFrameQP=%d, uiInputFrameCount=%d, "
             "uiResolutionChangeTimes=%d, uIDRReqNum=%d, uIDRSentNum=%d, "
             "uLTRSentNum=NA, iTotalEncodedBytes=%lu at Ts = %lld",
             i, s.uiWidth, s.uiHeight, static_cast<double>(s.fSpeedInMs),
             static_cast<double>(s.fAverageFrameRate),
             static_cast<double>(s.fLatestFrameRate), s.uiLatestBitRate,
             s.uiLastFrameQP, s.uiInputFrameCount, s.uiResolutionChangeTimes,
             s.uiIDRReqNum, s.uiIDRSentNum,
             static_cast<unsigned long>(s.iTotalEncodedBytes),
             static_cast<long long>(timestamp));
  }
}

}  // namespace Qv264Enc
