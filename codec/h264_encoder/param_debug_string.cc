#include "codec/h264_encoder/param_debug_string.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <type_traits>

namespace Qv264Enc {

namespace {

template <typename T>
struct ArrayRef {
  T* data;
  size_t size;
};

template <typename T, size_t N>
ArrayRef<T> Array(T (&a)[N]) {
  return ArrayRef<T>{a, N};
}

template <typename T>
std::string ValueText(const T& value) {
  char text[64];
  if constexpr (std::is_same_v<T, bool>) {
    return value ? "1" : "0";
  } else if constexpr (std::is_floating_point_v<T>) {
    snprintf(text, sizeof(text), "%.6f", static_cast<double>(value));
  } else if constexpr (std::is_enum_v<T>) {
    snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  } else if constexpr (std::is_signed_v<T>) {
    snprintf(text, sizeof(text), "%lld", static_cast<long long>(value));
  } else {
    snprintf(text, sizeof(text), "%llu",
             static_cast<unsigned long long>(value));
  }
  return text;
}

template <typename T>
bool ParseValue(const std::string& text, T* out) {
  if (text.empty())
    return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  errno = 0;
  if constexpr (std::is_same_v<T, bool>) {
    if (text == "1" || text == "true") {
      *out = true;
      return true;
    }
    if (text == "0" || text == "false") {
      *out = false;
      return true;
    }
    return false;
  } else if constexpr (std::is_floating_point_v<T>) {
    const float v = strtof(begin, &end);
    if (errno || *end)
      return false;
    *out = v;
    return true;
  } else {
    // Unsigned fields take -1 as all ones, as callers write them.
    const long long v = strtoll(begin, &end, 0);
    if (errno || *end)
      return false;
    if constexpr (std::is_enum_v<T>)
      *out = static_cast<T>(v);
    else
      *out = static_cast<T>(v);
    return true;
  }
}

// Calls f(name, field) for every field, in record order.
template <typename F>
void VisitBase(TagEncParamBase& p, F&& f) {
  f("iUsageType", p.iUsageType);
  f("iPicWidth", p.iPicWidth);
  f("iPicHeight", p.iPicHeight);
  f("iTargetBitrate", p.iTargetBitrate);
  f("iRCMode", p.iRCMode);
  f("fMaxFrameRate", p.fMaxFrameRate);
}

template <typename F>
void VisitLayer(const std::string& prefix, SSpatialLayerConfig& l, F&& f) {
  f(prefix + "iVideoWidth", l.iVideoWidth);
  f(prefix + "iVideoHeight", l.iVideoHeight);
  f(prefix + "fFrameRate", l.fFrameRate);
  f(prefix + "iSpatialBitrate", l.iSpatialBitrate);
  f(prefix + "iMaxSpatialBitrate", l.iMaxSpatialBitrate);
  f(prefix + "uiProfileIdc", l.uiProfileIdc);
  f(prefix + "uiLevelIdc", l.uiLevelIdc);
  f(prefix + "iDLayerQp", l.iDLayerQp);
  f(prefix + "sSliceArgument.uiSliceMode", l.sSliceArgument.uiSliceMode);
  f(prefix + "sSliceArgument.uiSliceNum", l.sSliceArgument.uiSliceNum);
  f(prefix + "sSliceArgument.uiSliceMbNum",
    Array(l.sSliceArgument.uiSliceMbNum));
  f(prefix + "sSliceArgument.uiSliceSizeConstraint",
    l.sSliceArgument.uiSliceSizeConstraint);
  f(prefix + "bVideoSignalInfoPresent", l.bVideoSignalInfoPresent);
  f(prefix + "uiVuiVideoFormat", l.uiVuiVideoFormat);
  f(prefix + "bVuiFullRange", l.bVuiFullRange);
  f(prefix + "bColourDescPresent", l.bColourDescPresent);
  f(prefix + "uiVuiColourPrimaries", l.uiVuiColourPrimaries);
  f(prefix + "uiVuiTransfer", l.uiVuiTransfer);
  f(prefix + "uiVuiMatrixCoeffs", l.uiVuiMatrixCoeffs);
  f(prefix + "bSarPresent", l.bSarPresent);
  f(prefix + "iSarIdc", l.iSarIdc);
  f(prefix + "uiSarWidth", l.uiSarWidth);
  f(prefix + "uiSarHeight", l.uiSarHeight);
  f(prefix + "uiFrameRateDen", l.uiFrameRateDen);
  f(prefix + "uiFrameRateNum", l.uiFrameRateNum);
}

template <typename F>
void VisitExt(TagEncParamExt& p, F&& f) {
  f("iUsageType", p.iUsageType);
  f("iPicWidth", p.iPicWidth);
  f("iPicHeight", p.iPicHeight);
  f("iTargetBitrate", p.iTargetBitrate);
  f("iRCMode", p.iRCMode);
  f("fMaxFrameRate", p.fMaxFrameRate);
  f("iTemporalLayerNum", p.iTemporalLayerNum);
  f("iSpatialLayerNum", p.iSpatialLayerNum);
  for (int i = 0; i < kMaxSpatialLayerNum; ++i) {
    VisitLayer("sSpatialLayers[" + std::to_string(i) + "].",
               p.sSpatialLayers[i], f);
  }
  f("layerWeights", Array(p.layerWeights));
  f("iComplexityMode", p.iComplexityMode);
  f("bEnableFinePartition", p.bEnableFinePartition);
  f("bEnableSubPelRefine", p.bEnableSubPelRefine);
  f("uiIntraPeriod", p.uiIntraPeriod);
  f("iNumRefFrame", p.iNumRefFrame);
  f("eSpsPpsIdStrategy", p.eSpsPpsIdStrategy);
  f("bPrefixNalAddingCtrl", p.bPrefixNalAddingCtrl);
  f("bEnableScalableSei", p.bEnableScalableSei);
  f("bSimulcastAVC", p.bSimulcastAVC);
  f("iPaddingFlag", p.iPaddingFlag);
  f("iEntropyCodingModeFlag", p.iEntropyCodingModeFlag);
  f("iMaxBitrate", p.iMaxBitrate);
  f("iMaxQp", p.iMaxQp);
  f("iMinQp", p.iMinQp);
  f("uiMaxNalSize", p.uiMaxNalSize);
  f("bEnableLongTermReference", p.bEnableLongTermReference);
  f("iLTRRefNum", p.iLTRRefNum);
  f("iLtrMarkPeriod", p.iLtrMarkPeriod);
  f("iMultipleThreadIdc", p.iMultipleThreadIdc);
  f("bSliceLoadBalancing", p.bSliceLoadBalancing);
  f("iLoopFilterDisableIdc", p.iLoopFilterDisableIdc);
  f("iLoopFilterAlphaC0Offset", p.iLoopFilterAlphaC0Offset);
  f("iLoopFilterBetaOffset", p.iLoopFilterBetaOffset);
  f("bEnableDenoise", p.bEnableDenoise);
  f("bEnableBackgroundDetection", p.bEnableBackgroundDetection);
  f("bEnableAdaptiveQuant", p.bEnableAdaptiveQuant);
  f("bEnableCropping", p.bEnableCropping);
  f("bEnableSceneChangeDetect", p.bEnableSceneChangeDetect);
  f("bEnableDumpRec", p.bEnableDumpRec);
  f("bIsLosslessLink", p.bIsLosslessLink);
  f("iRoiMethod", p.iRoiMethod);
  f("bTransform8x8", p.bTransform8x8);
  f("bEnableRefCtrl", p.bEnableRefCtrl);
  f("bOnlyRefReceivedFrm", p.bOnlyRefReceivedFrm);
  f("iSpeedI8x8", p.iSpeedI8x8);
  f("bWriteUserDataSei", p.bWriteUserDataSei);
  f("iRefAckStartId", p.iRefAckStartId);
  f("iInitialIdrQP", p.iInitialIdrQP);
  f("bDisableTemporalQpStep", p.bDisableTemporalQpStep);
  f("iLookahead", p.iLookahead);
  f("bEnableMbtree", p.bEnableMbtree);
}

template <typename F>
void VisitDerived(TagQvsSvcCodingParam& p, F&& f) {
  // Entries past the GOP are not coding indexes.
  const size_t indexes =
      std::min<size_t>(p.uiGopSize, kMaxTemporalIndexes - 1) + 1;
  for (int i = 0; i < kMaxSpatialLayerNum; ++i) {
    TagDLayerParam& d = p.sDependencyLayers[i];
    const std::string prefix = "sDependencyLayers[" + std::to_string(i) + "].";
    f(prefix + "iSrcLayerWidth", d.iSrcLayerWidth);
    f(prefix + "iSrcLayerHeight", d.iSrcLayerHeight);
    f(prefix + "iTemporalRes", d.iTemporalRes);
    f(prefix + "iLayerStages", d.iLayerStages);
    f(prefix + "uiCodingIdxToTid",
      ArrayRef<uint8_t>{d.uiCodingIdxToTid, indexes});
    f(prefix + "iTopTemporalId", d.iTopTemporalId);
    f(prefix + "fInputFrameRate", d.fInputFrameRate);
    f(prefix + "fOutputFrameRate", d.fOutputFrameRate);
    f(prefix + "uiIdrPicId", d.uiIdrPicId);
    f(prefix + "iCodingIndex", d.iCodingIndex);
    f(prefix + "iFrameIndex", d.iFrameIndex);
    f(prefix + "bEncCurFrmAsIdrFlag", d.bEncCurFrmAsIdrFlag);
    f(prefix + "bForceIntraFrame", d.bForceIntraFrame);
    f(prefix + "iFrameNum", d.iFrameNum);
    f(prefix + "iPOC", d.iPOC);
  }
  f("SUsedPicRect.iLeft", p.SUsedPicRect.iLeft);
  f("SUsedPicRect.iTop", p.SUsedPicRect.iTop);
  f("SUsedPicRect.iWidth", p.SUsedPicRect.iWidth);
  f("SUsedPicRect.iHeight", p.SUsedPicRect.iHeight);
  f("uiGopSize", p.uiGopSize);
  f("uiGopStages", p.uiGopStages);
  f("iMaxNumRefFrame", p.iMaxNumRefFrame);
  f("bMultiThreadFlag", p.bMultiThreadFlag);
  f("iBitsVaryPercentage", p.iBitsVaryPercentage);
}

struct Printer {
  std::vector<std::string>* lines;

  template <typename T>
  void operator()(const std::string& name, const T& value) {
    lines->push_back(name + "=" + ValueText(value));
  }
  template <typename T>
  void operator()(const std::string& name, const ArrayRef<T>& array) {
    std::string text;
    for (size_t i = 0; i < array.size; ++i) {
      if (i)
        text += ",";
      text += ValueText(array.data[i]);
    }
    lines->push_back(name + "=" + text);
  }
};

struct Setter {
  const std::string& name;
  const std::string& value;
  bool found = false;
  bool ok = false;

  template <typename T>
  void operator()(const std::string& field, T& target) {
    if (found || field != name)
      return;
    found = true;
    T parsed{};
    if (ParseValue(value, &parsed)) {
      target = parsed;
      ok = true;
    }
  }
  // A comma list sets the first entries; the rest keep their values.
  template <typename T>
  void operator()(const std::string& field, ArrayRef<T> array) {
    if (found || field != name)
      return;
    found = true;
    std::vector<T> parsed;
    size_t start = 0;
    while (start <= value.size()) {
      const size_t comma = value.find(',', start);
      const size_t end = comma == std::string::npos ? value.size() : comma;
      T v{};
      if (!ParseValue(value.substr(start, end - start), &v))
        return;
      parsed.push_back(v);
      if (comma == std::string::npos)
        break;
      start = comma + 1;
    }
    if (parsed.empty() || parsed.size() > array.size)
      return;
    std::copy(parsed.begin(), parsed.end(), array.data);
    ok = true;
  }
};

}  // namespace

std::vector<std::string> ToDebugLines(const TagEncParamBase& param) {
  TagEncParamBase copy = param;
  std::vector<std::string> lines;
  VisitBase(copy, Printer{&lines});
  return lines;
}

std::vector<std::string> ToDebugLines(const TagEncParamExt& param) {
  TagEncParamExt copy = param;
  std::vector<std::string> lines;
  VisitExt(copy, Printer{&lines});
  return lines;
}

std::vector<std::string> ToDebugLines(const TagQvsSvcCodingParam& param) {
  TagQvsSvcCodingParam copy = param;
  std::vector<std::string> lines;
  VisitExt(copy, Printer{&lines});
  VisitDerived(copy, Printer{&lines});
  return lines;
}

bool SetFieldFromString(TagEncParamBase* param,
                        const std::string& name,
                        const std::string& value) {
  if (!param)
    return false;
  Setter setter{name, value};
  VisitBase(*param, setter);
  return setter.ok;
}

bool SetFieldFromString(TagEncParamExt* param,
                        const std::string& name,
                        const std::string& value) {
  if (!param)
    return false;
  Setter setter{name, value};
  VisitExt(*param, setter);
  return setter.ok;
}

}  // namespace Qv264Enc
