#include "codec/h264_encoder/vp/complexity_analysis.h"

#include <string.h>

#include <algorithm>

namespace Qv264VP {

CComplexityAnalysis::CComplexityAnalysis(uint32_t cpu_flags)
    : IStrategy(METHOD_COMPLEXITY_ANALYSIS, cpu_flags) {}

EResult CComplexityAnalysis::Set(int32_t /*method*/, void* in) {
  if (!in)
    return RET_INVALIDPARAM;
  param_ = *static_cast<const SComplexityAnalysisParam*>(in);
  return RET_SUCCESS;
}

EResult CComplexityAnalysis::Get(int32_t /*method*/, void* out) {
  if (!out)
    return RET_INVALIDPARAM;
  *static_cast<int64_t*>(out) = param_.iFrameComplexity;
  return RET_SUCCESS;
}

bool CComplexityAnalysis::IsBackground(int32_t mb) const {
  // A macroblock is background only where its reference was coded
  // without an inter partition either.
  return param_.iCalcBgd && param_.pBackgroundMbFlag &&
         param_.pBackgroundMbFlag[mb] && param_.uiRefMbType &&
         (param_.uiRefMbType[mb] & 7) == 0;
}

namespace {

int32_t MbSad(const SVAACalcResult& res, int32_t mb) {
  return res.pSad8x8[mb][0] + res.pSad8x8[mb][1] + res.pSad8x8[mb][2] +
         res.pSad8x8[mb][3];
}

}  // namespace

EResult CComplexityAnalysis::GomSad(int32_t mbs) {
  const SVAACalcResult& res = *param_.pCalcResult;
  const int32_t per_gom = param_.iMbNumInGom;
  if (per_gom <= 0 || !param_.pGomComplexity || !res.pSad8x8)
    return RET_INVALIDPARAM;
  int64_t frame = 0;
  for (int32_t first = 0, gom = 0; first < mbs; first += per_gom, ++gom) {
    const int32_t end = std::min(mbs, first + per_gom);
    int32_t sad = 0;
    for (int32_t mb = first; mb < end; ++mb) {
      if (IsBackground(mb))
        continue;
      sad += MbSad(res, mb);
      if (param_.pGomForegroundBlockNum)
        ++param_.pGomForegroundBlockNum[gom];
    }
    param_.pGomComplexity[gom] = sad;
    frame += sad;
  }
  param_.iFrameComplexity = frame;
  return RET_SUCCESS;
}

EResult CComplexityAnalysis::GomVar(int32_t mbs) {
  const SVAACalcResult& res = *param_.pCalcResult;
  const int32_t per_gom = param_.iMbNumInGom;
  if (per_gom <= 0 || !param_.pGomComplexity || !res.pSum16x16 ||
      !res.pSumOfSquare16x16) {
    return RET_INVALIDPARAM;
  }
  int64_t frame = 0;
  for (int32_t first = 0, gom = 0; first < mbs; first += per_gom, ++gom) {
    const int32_t end = std::min(mbs, first + per_gom);
    int64_t sum = 0, sqsum = 0;
    for (int32_t mb = first; mb < end; ++mb) {
      sum += res.pSum16x16[mb];
      sqsum += res.pSumOfSquare16x16[mb];
    }
    const int64_t var = sqsum - sum * sum / (256 * (end - first));
    param_.pGomComplexity[gom] = static_cast<int32_t>(var);
    frame += var;
  }
  param_.iFrameComplexity = frame;
  return RET_SUCCESS;
}

EResult CComplexityAnalysis::Process(int32_t /*method*/,
                                     SPixMap* source,
                                     SPixMap* /*destination*/,
                                     SProcessParam /*param*/) {
  if (!source || !param_.pCalcResult)
    return RET_INVALIDPARAM;
  const SVAACalcResult& res = *param_.pCalcResult;
  const int32_t mbs =
      (source->sRect.iRectWidth >> 4) * (source->sRect.iRectHeight >> 4);
  const int32_t per_gom = param_.iMbNumInGom;
  const int32_t goms = per_gom > 0 ? (mbs + per_gom - 1) / per_gom : 0;
  if (param_.pGomForegroundBlockNum && goms)
    memset(param_.pGomForegroundBlockNum, 0, goms * sizeof(int32_t));
  switch (param_.iComplexityAnalysisMode) {
    case 0:
      if (!param_.iCalcBgd) {
        param_.iFrameComplexity = res.iFrameSad;
        return RET_SUCCESS;
      }
      if (!res.pSad8x8)
        return RET_INVALIDPARAM;
      param_.iFrameComplexity = 0;
      for (int32_t mb = 0; mb < mbs; ++mb) {
        if (IsBackground(mb))
          continue;
        param_.iFrameComplexity += MbSad(res, mb);
        if (param_.pGomForegroundBlockNum && per_gom > 0)
          ++param_.pGomForegroundBlockNum[mb / per_gom];
      }
      return RET_SUCCESS;
    case 1:
      param_.iFrameComplexity = res.iFrameSad;
      return RET_SUCCESS;
    case -1:
      return GomSad(mbs);
    case -2:
      return GomVar(mbs);
    default:
      return RET_INVALIDPARAM;
  }
}

}  // namespace Qv264VP
