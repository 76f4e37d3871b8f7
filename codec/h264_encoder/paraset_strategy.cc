#include "codec/h264_encoder/paraset_strategy.h"

#include <string.h>

#include <new>

namespace Qv264Enc {

CQvsParametersetIdConstant::CQvsParametersetIdConstant(bool simulcast,
                                                       int32_t spatial_layers)
    : simulcast_(simulcast), spatial_layers_(spatial_layers) {
  ClearState();
}

std::unique_ptr<CQvsParametersetIdConstant>
CQvsParametersetIdConstant::CreateParametersetStrategy(int32_t strategy,
                                                       bool simulcast,
                                                       int32_t spatial_layers) {
  if (strategy == 1) {
    return std::unique_ptr<CQvsParametersetIdConstant>(new (
        std::nothrow) CQvsParametersetIdIncreasing(simulcast, spatial_layers));
  }
  return std::unique_ptr<CQvsParametersetIdConstant>(
      new (std::nothrow) CQvsParametersetIdConstant(simulcast, spatial_layers));
}

void CQvsParametersetIdConstant::ClearState() {
  memset(offsets_, 0, sizeof(offsets_));
  memset(pps_uses_subset_sps_, 0, sizeof(pps_uses_subset_sps_));
}

int32_t CQvsParametersetIdConstant::GetPpsIdOffset(int32_t pps_id) {
  return 0;
}

int32_t CQvsParametersetIdConstant::GetSpsIdOffset(int32_t pps_id,
                                                   int32_t sps_id) {
  return 0;
}

const int32_t* CQvsParametersetIdConstant::GetSpsIdOffsetList(
    EParaSetType type) {
  return offsets_[type].iParaSetIdDelta;
}

void CQvsParametersetIdConstant::Update(uint32_t id, EParaSetType type) {
  ClearState();
}

void CQvsParametersetIdConstant::SetUseSubsetFlag(uint32_t pps_id, bool flag) {
  if (pps_id < static_cast<uint32_t>(kMaxPpsIds))
    pps_uses_subset_sps_[pps_id] = flag;
}

void CQvsParametersetIdNonConstant::OutputCurrentStructure(
    TagParaSetOffsetVariable* out) const {
  for (int t = 0; t < PARA_SET_TYPE_NUM; ++t) {
    out[t] = offsets_[t];
    memset(out[t].bUsedParaSetIdInBs, 0, sizeof(out[t].bUsedParaSetIdInBs));
  }
}

void CQvsParametersetIdNonConstant::LoadPreviousStructure(
    const TagParaSetOffsetVariable* in) {
  memcpy(offsets_, in, sizeof(offsets_));
}

int32_t CQvsParametersetIdIncreasing::GetPpsIdOffset(int32_t pps_id) {
  if (pps_id < 0 || pps_id >= kMaxIdDeltas)
    return 0;
  return offsets_[PARA_SET_TYPE_PPS].iParaSetIdDelta[pps_id];
}

int32_t CQvsParametersetIdIncreasing::GetSpsIdOffset(int32_t pps_id,
                                                     int32_t sps_id) {
  if (sps_id < 0 || sps_id >= kMaxIdDeltas)
    return 0;
  const bool subset =
      pps_id >= 0 && pps_id < kMaxPpsIds && pps_uses_subset_sps_[pps_id];
  return offsets_[subset ? PARA_SET_TYPE_SUBSETSPS : PARA_SET_TYPE_AVCSPS]
      .iParaSetIdDelta[sps_id];
}

void CQvsParametersetIdIncreasing::Update(uint32_t id, EParaSetType type) {
  if (id >= static_cast<uint32_t>(kMaxIdDeltas))
    return;
  TagParaSetOffsetVariable& v = offsets_[type];
  const uint32_t limit = type == PARA_SET_TYPE_PPS ? kMaxPpsIds : kMaxSpsIds;
  v.iParaSetIdDelta[id] = static_cast<int32_t>(v.uiNextParaSetIdToUseInBs) -
                          static_cast<int32_t>(id);
  v.bUsedParaSetIdInBs[v.uiNextParaSetIdToUseInBs] = true;
  v.uiNextParaSetIdToUseInBs = (v.uiNextParaSetIdToUseInBs + 1) % limit;
}

}  // namespace Qv264Enc
