/*
 * Decides which SPS and PPS slot a set of coding parameters uses and which identifiers are
 * written, through a factory and a chain of strategies that override each other's steps.
 * GenerateNewSps picks or fills an SPS slot, InitPps does the same for a PPS built on it, and
 * Update or UpdatePpsList moves identifiers on at write time. The strategies share the offsets,
 * in-use counts and PPS table held in CQvsParametersetIdConstant, the root of the concrete
 * classes. OutputCurrentStructure and the LoadPrevious calls carry that state between contexts
 * with whole-array copies, so both sides need arrays of the full fixed sizes.
 */
#include "codec/h264_encoder/paraset_strategy.h"

#include <string.h>

#include <algorithm>
#include <new>

namespace Qv264Enc {

using Qv264Common::kQv264LogWarning;
using Qv264Common::Qv264Log;

namespace {

// Lies far outside the 32 valid indices, so a caller can tell it from a slot; it has to be checked
// before indexing an array.
constexpr uint32_t kNoSps = UINT32_MAX;

// No identifier is among the compared fields. That lets a candidate built with identifier 0 match
// an entry stored under any index; adding the identifier here would stop the listing strategies
// from finding entries beyond slot 0.
bool SameSps(const TagQvsSPS& a, const TagQvsSPS& b) {
  return a.iMbWidth == b.iMbWidth && a.iMbHeight == b.iMbHeight &&
         a.uiLog2MaxFrameNum == b.uiLog2MaxFrameNum &&
         a.iLog2MaxPocLsb == b.iLog2MaxPocLsb &&
         a.iNumRefFrames == b.iNumRefFrames &&
         a.bFrameCroppingFlag == b.bFrameCroppingFlag &&
         a.iFrameCropLeft == b.iFrameCropLeft &&
         a.iFrameCropRight == b.iFrameCropRight &&
         a.iFrameCropTop == b.iFrameCropTop &&
         a.iFrameCropBottom == b.iFrameCropBottom &&
         a.uiProfileIdc == b.uiProfileIdc &&
         a.bConstraintSet0 == b.bConstraintSet0 &&
         a.bConstraintSet1 == b.bConstraintSet1 &&
         a.bConstraintSet2 == b.bConstraintSet2 &&
         a.bConstraintSet3 == b.bConstraintSet3 && a.iLevelIdc == b.iLevelIdc;
}

// The embedded SPS has to match as well, so a change of picture size or level alone is enough to
// need a new subset entry.
bool SameSubsetSps(const TagSubsetSps& a, const TagSubsetSps& b) {
  return SameSps(a.pSps, b.pSps) &&
         a.bExtendedSpatialScalability == b.bExtendedSpatialScalability &&
         a.bSeqTcoeffLevelPredFlag == b.bSeqTcoeffLevelPredFlag &&
         a.bAdaptiveTcoeffLevelPredFlag == b.bAdaptiveTcoeffLevelPredFlag &&
         a.bSliceHeaderRestrictionFlag == b.bSliceHeaderRestrictionFlag;
}

}  // namespace

std::unique_ptr<IQvsParametersetStrategy>
IQvsParametersetStrategy::CreateParametersetStrategy(int32_t strategy,
                                                     bool simulcast,
                                                     int32_t spatial_layers) {
  IQvsParametersetStrategy* s = nullptr;
  switch (strategy) {
    case INCREASING_ID:
      s = new (std::nothrow)
          CQvsParametersetIdIncreasing(simulcast, spatial_layers);
      break;
    case SPS_LISTING:
      s = new (std::nothrow)
          CQvsParametersetSpsListing(simulcast, spatial_layers);
      break;
    case SPS_LISTING_AND_PPS_INCREASING:
      s = new (std::nothrow)
          CQvsParametersetSpsListingPpsIncreasing(simulcast, spatial_layers);
      break;
    case SPS_PPS_LISTING:
      s = new (std::nothrow)
          CQvsParametersetSpsPpsListing(simulcast, spatial_layers);
      break;
    // CONSTANT_ID arrives here together with every value that has no case of its own, so an
    // unknown setting still yields a working strategy instead of null.
    default:
      s = new (std::nothrow)
          CQvsParametersetIdConstant(simulcast, spatial_layers);
      break;
  }
  return std::unique_ptr<IQvsParametersetStrategy>(s);
}

namespace {

// Builds the object by placement new in a block owned by `memory`. Such an object must never meet
// `delete`: it goes back through DestroyParametersetStrategy with the same allocator. A failed
// allocation gives null and no constructor runs.
template <typename T>
IQvsParametersetStrategy* PlaceStrategy(Qv264Common::CMemoryAlign* memory,
                                        bool simulcast,
                                        int32_t spatial_layers) {
  void* block = memory->QvsMallocz(sizeof(T), "pParametersetStrategy");
  return block ? new (block) T(simulcast, spatial_layers) : nullptr;
}

}  // namespace

// The cases have to stay in step with the overload that returns a unique_ptr, or one setting would
// select different strategies depending on where the object is placed.
IQvsParametersetStrategy* IQvsParametersetStrategy::CreateParametersetStrategy(
    Qv264Common::CMemoryAlign* memory,
    int32_t strategy,
    bool simulcast,
    int32_t spatial_layers) {
  switch (strategy) {
    case INCREASING_ID:
      return PlaceStrategy<CQvsParametersetIdIncreasing>(memory, simulcast,
                                                         spatial_layers);
    case SPS_LISTING:
      return PlaceStrategy<CQvsParametersetSpsListing>(memory, simulcast,
                                                       spatial_layers);
    case SPS_LISTING_AND_PPS_INCREASING:
      return PlaceStrategy<CQvsParametersetSpsListingPpsIncreasing>(
          memory, simulcast, spatial_layers);
    case SPS_PPS_LISTING:
      return PlaceStrategy<CQvsParametersetSpsPpsListing>(memory, simulcast,
                                                          spatial_layers);
    default:
      return PlaceStrategy<CQvsParametersetIdConstant>(memory, simulcast,
                                                       spatial_layers);
  }
}

void IQvsParametersetStrategy::DestroyParametersetStrategy(
    Qv264Common::CMemoryAlign* memory,
    IQvsParametersetStrategy* strategy) {
  if (!strategy)
    return;
  // Placement new leaves destruction to the caller. The destructor is virtual, so this call
  // through the interface reaches the concrete class, and it has to run before the block is
  // released.
  strategy->~IQvsParametersetStrategy();
  memory->QvsFree(strategy, "pParametersetStrategy");
}

// The basic counts describe one independent stream; the getters multiply them by the layer count
// under simulcast. Listing subclasses overwrite them in their own constructors, which run after
// this one, so no total may be computed here.
CQvsParametersetIdConstant::CQvsParametersetIdConstant(bool simulcast,
                                                       int32_t spatial_layers)
    : simulcast_(simulcast),
      spatial_layers_(spatial_layers),
      basic_needed_sps_(1),
      basic_needed_pps_(spatial_layers + 1) {
  ClearState();
}

// Zero in a needed_ count means "not computed yet", so clearing makes the getters work the totals
// out again. The basic counts, the layer setup and the listing flag are left alone because those
// totals depend on them.
void CQvsParametersetIdConstant::ClearState() {
  memset(offsets_, 0, sizeof(offsets_));
  memset(pps_uses_subset_sps_, 0, sizeof(pps_uses_subset_sps_));
  memset(pps_id_list_, 0, sizeof(pps_id_list_));
  needed_sps_ = needed_subset_sps_ = needed_pps_ = 0;
  in_use_sps_ = in_use_subset_sps_ = in_use_pps_ = 0;
}

int32_t CQvsParametersetIdConstant::GetPpsIdOffset(int32_t pps_id) {
  return 0;
}

int32_t CQvsParametersetIdConstant::GetSpsIdOffset(int32_t pps_id,
                                                   int32_t sps_id) {
  return 0;
}

// Hands out the member array itself, kMaxIdDeltas entries long. The pointer lives as long as the
// strategy, and its contents change with later Update or LoadPreviousStructure calls.
const int32_t* CQvsParametersetIdConstant::GetSpsIdOffsetList(
    EParaSetType type) {
  return offsets_[type].iParaSetIdDelta;
}

// Computed on first use and then cached. Three layers with constant identifiers need 1 SPS, or 3
// under simulcast, where each layer is a stream of its own; a listing strategy needs 32, or 96
// under simulcast.
uint32_t CQvsParametersetIdConstant::GetNeededSpsNum() {
  if (needed_sps_ == 0) {
    needed_sps_ = static_cast<uint32_t>(basic_needed_sps_ *
                                        (simulcast_ ? spatial_layers_ : 1));
  }
  return needed_sps_;
}

// Simulcast layers use no subset SPS. Otherwise each layer above the base needs one, so 3 layers
// give 2, while a listing strategy asks for all 32 whatever the layer count. With a single layer
// the result is 0 and is simply worked out again on each call.
uint32_t CQvsParametersetIdConstant::GetNeededSubsetSpsNum() {
  if (needed_subset_sps_ == 0 && !simulcast_) {
    needed_subset_sps_ =
        listing_ ? kMaxSpsIds
                 : static_cast<uint32_t>(std::max(0, spatial_layers_ - 1));
  }
  return simulcast_ ? 0 : needed_subset_sps_;
}

// With constant identifiers the basic count is layers + 1, so 3 layers need 4 PPSs, or 3 * 4 = 12
// under simulcast.
uint32_t CQvsParametersetIdConstant::GetNeededPpsNum() {
  if (needed_pps_ == 0) {
    needed_pps_ = static_cast<uint32_t>(basic_needed_pps_ *
                                        (simulcast_ ? spatial_layers_ : 1));
  }
  return needed_pps_;
}

// Three layers with constant identifiers and no simulcast give 1 + 2 + 4 = 7. One layer with SPS
// and PPS listing gives 32 + 32 + 57 = 121.
uint32_t CQvsParametersetIdConstant::GetAllNeededParasetNum() {
  return GetNeededSpsNum() + GetNeededSubsetSpsNum() + GetNeededPpsNum();
}

// Ignores which set is being written and resets everything, in-use counts included. That suits
// constant identifiers, which keep nothing between writes; a strategy with state worth keeping has
// to override this.
void CQvsParametersetIdConstant::Update(uint32_t id, EParaSetType type) {
  ClearState();
}

bool CQvsParametersetIdConstant::CheckParamCompatibility(
    TagQvsSvcCodingParam* param,
    Qv264Common::TagLogContext* log) {
  return true;
}

// Writes only the structure chosen by `use_subset`; the other pointer is not touched and may be
// null. `layer` indexes both the spatial and the dependency layer arrays, so it must be valid for
// the two of them.
void CQvsParametersetIdConstant::FillSps(TagQvsSvcCodingParam* param,
                                         bool use_subset,
                                         int32_t layer,
                                         int32_t layer_count,
                                         uint32_t sps_id,
                                         TagQvsSPS* sps,
                                         TagSubsetSps* subset,
                                         bool svc_base_layer) {
  SSpatialLayerConfig* config = &param->sSpatialLayers[layer];
  const TagDLayerParam* dlayer = &param->sDependencyLayers[layer];
  if (use_subset) {
    QvsInitSubsetSps(subset, config, dlayer, param->iNumRefFrame, sps_id,
                     param->bEnableCropping, layer_count);
  } else {
    QvsInitSps(sps, config, dlayer, param->iNumRefFrame, sps_id,
               param->bEnableCropping, layer_count, svc_base_layer);
  }
}

// The caller's `sps_num` serves as both array index and SPS identifier, with no search for an
// equal entry. It has to lie within the allocated count, and only one of `*sps` and `*subset` is
// set, so the caller must read the one that `use_subset` selects.
uint32_t CQvsParametersetIdConstant::GenerateNewSps(TagQvsSvcCodingParam* param,
                                                    TagParasetArrays* sets,
                                                    bool use_subset,
                                                    int32_t layer,
                                                    int32_t layer_count,
                                                    uint32_t sps_num,
                                                    TagQvsSPS** sps,
                                                    TagSubsetSps** subset,
                                                    bool svc_base_layer) {
  if (use_subset) {
    *subset = &sets->pSubsetArray[sps_num];
  } else {
    *sps = &sets->pSpsArray[sps_num];
  }
  FillSps(param, use_subset, layer, layer_count, sps_num,
          use_subset ? nullptr : *sps, use_subset ? *subset : nullptr,
          svc_base_layer);
  return sps_num;
}

uint32_t CQvsParametersetIdConstant::InitPps(TagParasetArrays* sets,
                                             uint32_t sps_id,
                                             TagQvsSPS* sps,
                                             TagSubsetSps* subset,
                                             uint32_t pps_id,
                                             bool deblocking_control_present,
                                             bool use_subset,
                                             bool cabac) {
  // A subset SPS wraps an ordinary SPS, and the PPS is built from that inner one, so both kinds go
  // through the same initialiser.
  QvsInitPps(&sets->pPPSArray[pps_id], use_subset ? &subset->pSps : sps, pps_id,
             true, cabac);
  // Recorded for GetSpsIdOffset of the increasing strategy, which learns from this flag which of
  // the two SPS counters a PPS belongs to.
  SetUseSubsetFlag(pps_id, use_subset);
  return pps_id;
}

void CQvsParametersetIdConstant::SetUseSubsetFlag(uint32_t pps_id, bool flag) {
  if (pps_id < static_cast<uint32_t>(kMaxPpsIds))
    pps_uses_subset_sps_[pps_id] = flag;
}

// The IDR slot plays no part here: a PPS index is its identifier in every IDR period.
int32_t CQvsParametersetIdConstant::GetCurrentPpsId(int32_t pps_index,
                                                    int32_t idr_slot) {
  return pps_index;
}

int32_t CQvsParametersetIdConstant::GetSpsIdx(int32_t i) {
  return 0;
}

// Saves the deltas and the next identifier of all three types, so numbering continues in the next
// context instead of starting at 0. The used marks are cleared in the copy only; the strategy's
// own marks stay. `offsets` needs room for PARA_SET_TYPE_NUM entries.
void CQvsParametersetIdNonConstant::OutputCurrentStructure(
    TagParaSetOffsetVariable* offsets,
    int32_t* pps_id_list,
    TagParasetArrays* sets,
    TagExistingParasetList* existing) {
  for (int t = 0; t < PARA_SET_TYPE_NUM; ++t) {
    offsets[t] = offsets_[t];
    memset(offsets[t].bUsedParaSetIdInBs, 0,
           sizeof(offsets[t].bUsedParaSetIdInBs));
  }
}

// Replaces all three offset records at once, so it has to run before the first Update of the new
// context, or the identifiers handed out by then would be lost.
void CQvsParametersetIdNonConstant::LoadPreviousStructure(
    const TagParaSetOffsetVariable* offsets,
    const int32_t* pps_id_list) {
  memcpy(offsets_, offsets, sizeof(offsets_));
}

// The delta is the one stored by the latest Update for this PPS, so Update has to come before the
// offset is read for writing. An index outside the four tracked ones gets 0 and is written
// unchanged.
int32_t CQvsParametersetIdIncreasing::GetPpsIdOffset(int32_t pps_id) {
  if (pps_id < 0 || pps_id >= kMaxIdDeltas)
    return 0;
  return offsets_[PARA_SET_TYPE_PPS].iParaSetIdDelta[pps_id];
}

// SPS and subset SPS are numbered by separate counters, so the same `sps_id` can have two
// different deltas. The PPS decides which applies, which means InitPps or SetUseSubsetFlag must
// have run for `pps_id` first; an out-of-range PPS counts as using a plain SPS.
int32_t CQvsParametersetIdIncreasing::GetSpsIdOffset(int32_t pps_id,
                                                     int32_t sps_id) {
  if (sps_id < 0 || sps_id >= kMaxIdDeltas)
    return 0;
  const bool subset =
      pps_id >= 0 && pps_id < kMaxPpsIds && pps_uses_subset_sps_[pps_id];
  return offsets_[subset ? PARA_SET_TYPE_SUBSETSPS : PARA_SET_TYPE_AVCSPS]
      .iParaSetIdDelta[sps_id];
}

namespace {

// Gives `id` the next free number and stores it as a difference. With PPS 1 and a next number of
// 5, the delta is 4, 1 + 4 = 5 is written and the next number becomes 6. After 56 a PPS wraps to
// 0, as an SPS does after 31, so a delta can be negative: identifier 1 with next number 0 gives
// -1.
void IncreaseId(TagParaSetOffsetVariable* offsets,
                uint32_t id,
                EParaSetType type) {
  // An identifier without a delta entry must not use up a number either, so it leaves before the
  // counter moves.
  if (id >= static_cast<uint32_t>(kMaxIdDeltas))
    return;
  TagParaSetOffsetVariable& v = offsets[type];
  const uint32_t limit = type == PARA_SET_TYPE_PPS ? kMaxPpsIds : kMaxSpsIds;
  v.iParaSetIdDelta[id] = static_cast<int32_t>(v.uiNextParaSetIdToUseInBs) -
                          static_cast<int32_t>(id);
  v.bUsedParaSetIdInBs[v.uiNextParaSetIdToUseInBs] = true;
  v.uiNextParaSetIdToUseInBs = (v.uiNextParaSetIdToUseInBs + 1) % limit;
}

}  // namespace

void CQvsParametersetIdIncreasing::Update(uint32_t id, EParaSetType type) {
  IncreaseId(offsets_, id, type);
}

// These assignments replace the base class's counts. They take effect because the getters compute
// their totals only when first asked, after construction.
CQvsParametersetSpsListing::CQvsParametersetSpsListing(bool simulcast,
                                                       int32_t spatial_layers)
    : CQvsParametersetIdNonConstant(simulcast, spatial_layers) {
  basic_needed_sps_ = kMaxSpsIds;
  basic_needed_pps_ = 1;
  listing_ = true;
}

// Listing is refused for several dependent spatial layers but kept for simulcast. On false the
// caller's parameters already name the constant strategy, so a strategy object created from the
// old value no longer fits them.
bool CQvsParametersetSpsListing::CheckParamCompatibility(
    TagQvsSvcCodingParam* param,
    Qv264Common::TagLogContext* log) {
  if (param->iSpatialLayerNum > 1 && !param->bSimulcastAVC) {
    // Logged before the field is overwritten, so that the message shows the setting that was asked
    // for.
    Qv264Log(log, kQv264LogWarning,
             "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with "
             "multiple svc SpatialLayers (%d) not supported! "
             "eSpsPpsIdStrategy adjusted to CONSTANT_ID",
             param->eSpsPpsIdStrategy, param->iSpatialLayerNum);
    param->eSpsPpsIdStrategy = CONSTANT_ID;
    return false;
  }
  return true;
}

// Only the candidate selected by `use_subset` is read. The search stops at `in_use`, so slots
// beyond it may hold stale or zeroed data without ever matching, and the lowest equal index wins.
int32_t CQvsParametersetSpsListing::FindExistingSps(
    const TagQvsSPS& candidate,
    const TagSubsetSps* subset_candidate,
    bool use_subset,
    uint32_t in_use,
    const TagQvsSPS* sps_array,
    const TagSubsetSps* subset_array) {
  const uint32_t n = std::min<uint32_t>(in_use, kMaxSpsIds);
  for (uint32_t i = 0; i < n; ++i) {
    const bool same = use_subset
                          ? SameSubsetSps(*subset_candidate, subset_array[i])
                          : SameSps(candidate, sps_array[i]);
    if (same)
      return static_cast<int32_t>(i);
  }
  return -1;
}

uint32_t CQvsParametersetSpsListing::GenerateNewSps(TagQvsSvcCodingParam* param,
                                                    TagParasetArrays* sets,
                                                    bool use_subset,
                                                    int32_t layer,
                                                    int32_t layer_count,
                                                    uint32_t sps_num,
                                                    TagQvsSPS** sps,
                                                    TagSubsetSps** subset,
                                                    bool svc_base_layer) {
  TagQvsSPS candidate;
  TagSubsetSps subset_candidate;
  // A trial copy with identifier 0, used only for the comparison. The real entry is filled again
  // further down, once its index, and so its identifier, is known.
  FillSps(param, use_subset, layer, layer_count, 0, &candidate,
          &subset_candidate, svc_base_layer);
  // A reference to the member, so that the increment below and the count set by SpsReset act on
  // the same variable.
  uint32_t& in_use = use_subset ? in_use_subset_sps_ : in_use_sps_;
  const int32_t found =
      FindExistingSps(candidate, &subset_candidate, use_subset, in_use,
                      sets->pSpsArray, sets->pSubsetArray);
  uint32_t index;
  if (found >= 0) {
    index = static_cast<uint32_t>(found);
  } else {
    // Asked only when a new entry is needed; settings that match a listed SPS are served even when
    // nothing more can be added.
    if (!CheckPpsGenerating())
      return kNoSps;
    // With 32 entries in use, `index` becomes 32 and the count 33. SpsReset then either empties
    // the list and sets the count to 1, with slot 0 taken by this SPS, or refuses, and the count
    // has to go back to 32.
    index = in_use++;
    if (index >= static_cast<uint32_t>(kMaxSpsIds)) {
      if (SpsReset(sets, use_subset) < 0) {
        --in_use;
        return kNoSps;
      }
      index = 0;
    }
  }
  if (use_subset) {
    *subset = &sets->pSubsetArray[index];
  } else {
    *sps = &sets->pSpsArray[index];
  }
  // A reused entry is left as it is, since it already carries its own identifier and equal
  // settings.
  if (found < 0) {
    FillSps(param, use_subset, layer, layer_count, index,
            use_subset ? nullptr : *sps, use_subset ? *subset : nullptr,
            svc_base_layer);
  }
  return index;
}

// A hook for subclasses whose PPS list can fill up; with SPS listing alone nothing stands in the
// way of a new SPS.
bool CQvsParametersetSpsListing::CheckPpsGenerating() {
  return true;
}

// Clears just the list of the kind that overflowed. The count restarts at 1, not 0, because
// GenerateNewSps puts the pending SPS into slot 0 right afterwards. Pointers handed out earlier
// then refer to cleared or refilled entries.
int32_t CQvsParametersetSpsListing::SpsReset(TagParasetArrays* sets,
                                             bool subset) {
  if (subset) {
    memset(sets->pSubsetArray, 0, kMaxSpsIds * sizeof(TagSubsetSps));
    in_use_subset_sps_ = 1;
  } else {
    memset(sets->pSpsArray, 0, kMaxSpsIds * sizeof(TagQvsSPS));
    in_use_sps_ = 1;
  }
  return 0;
}

// The strategy's own counts are the authority and overwrite the context's. Call it after the sets
// for all layers are generated, so that entries kept from earlier settings are counted too.
void CQvsParametersetSpsListing::UpdateParaSetNum(TagParasetArrays* sets) {
  *sets->pSpsNum = static_cast<int32_t>(in_use_sps_);
  *sets->pSubsetSpsNum = static_cast<int32_t>(in_use_subset_sps_);
}

int32_t CQvsParametersetSpsListing::GetSpsIdx(int32_t i) {
  return i;
}

void CQvsParametersetSpsListing::LoadPrevious(TagExistingParasetList* existing,
                                              TagQvsSPS* sps,
                                              TagSubsetSps* subset,
                                              TagQvsPPS* pps) {
  if (existing)
    LoadPreviousSps(existing, sps, subset);
}

// Copies the whole saved array, not just the entries in use, so `sps` must have room for
// kMaxSpsIds entries, and `subset` as well when it is given. The counts have to be restored
// together with the data, since FindExistingSps looks no further than them.
void CQvsParametersetSpsListing::LoadPreviousSps(
    TagExistingParasetList* existing,
    TagQvsSPS* sps,
    TagSubsetSps* subset) {
  in_use_sps_ = existing->uiInUseSpsNum;
  memcpy(sps, existing->sSps, sizeof(existing->sSps));
  // Under simulcast no subset SPS is needed, and the count must then be 0 so that no search
  // touches an absent array.
  if (GetNeededSubsetSpsNum() != 0 && subset) {
    in_use_subset_sps_ = existing->uiInUseSubsetSpsNum;
    memcpy(subset, existing->sSubsetSps, sizeof(existing->sSubsetSps));
  } else {
    in_use_subset_sps_ = 0;
  }
}

// The base call comes first, so the offsets are saved even when there is no list to fill.
void CQvsParametersetSpsListing::OutputCurrentStructure(
    TagParaSetOffsetVariable* offsets,
    int32_t* pps_id_list,
    TagParasetArrays* sets,
    TagExistingParasetList* existing) {
  CQvsParametersetIdNonConstant::OutputCurrentStructure(offsets, pps_id_list,
                                                        sets, existing);
  if (!existing || !sets)
    return;
  existing->uiInUseSpsNum = in_use_sps_;
  memcpy(existing->sSps, sets->pSpsArray, sizeof(existing->sSps));
  if (sets->pSubsetArray) {
    existing->uiInUseSubsetSpsNum = in_use_subset_sps_;
    memcpy(existing->sSubsetSps, sets->pSubsetArray,
           sizeof(existing->sSubsetSps));
  } else {
    existing->uiInUseSubsetSpsNum = 0;
  }
}

// Only the PPS offset is overridden here. GetSpsIdOffset is inherited and stays 0, so an SPS keeps
// its place in the list while the PPS number moves on.
int32_t CQvsParametersetSpsListingPpsIncreasing::GetPpsIdOffset(
    int32_t pps_id) {
  if (pps_id < 0 || pps_id >= kMaxIdDeltas)
    return 0;
  return offsets_[PARA_SET_TYPE_PPS].iParaSetIdDelta[pps_id];
}

// Brings back the counting that plain SPS listing switches off with its empty override.
void CQvsParametersetSpsListingPpsIncreasing::Update(uint32_t id,
                                                     EParaSetType type) {
  IncreaseId(offsets_, id, type);
}

CQvsParametersetSpsPpsListing::CQvsParametersetSpsPpsListing(
    bool simulcast,
    int32_t spatial_layers)
    : CQvsParametersetSpsListing(simulcast, spatial_layers) {
  basic_needed_pps_ = kMaxPpsIds;
}

// The candidate gets identifier 0 and the comparison leaves out iPpsId, so content alone decides.
// After UpdatePpsList has made copies, the search still returns the original, since that has the
// lowest index.
int32_t CQvsParametersetSpsPpsListing::FindExistingPps(
    const TagQvsSPS* sps,
    const TagSubsetSps* subset,
    bool use_subset,
    bool cabac,
    uint32_t in_use,
    const TagQvsPPS* pps_array) {
  TagQvsPPS candidate;
  QvsInitPps(&candidate, use_subset ? &subset->pSps : sps, 0, true, cabac);
  const uint32_t n = std::min<uint32_t>(in_use, kMaxPpsIds);
  for (uint32_t i = 0; i < n; ++i) {
    const TagQvsPPS& p = pps_array[i];
    if (p.iSpsId == candidate.iSpsId &&
        p.bEntropyCodingModeFlag == candidate.bEntropyCodingModeFlag &&
        p.iPicInitQp == candidate.iPicInitQp &&
        p.iPicInitQs == candidate.iPicInitQs &&
        p.uiChromaQpIndexOffset == candidate.uiChromaQpIndexOffset &&
        p.bDeblockingFilterControlPresentFlag ==
            candidate.bDeblockingFilterControlPresentFlag) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The requested `pps_id` is not used: the list decides the slot, and the returned index may differ
// from it. Callers must carry on with the return value.
uint32_t CQvsParametersetSpsPpsListing::InitPps(TagParasetArrays* sets,
                                                uint32_t sps_id,
                                                TagQvsSPS* sps,
                                                TagSubsetSps* subset,
                                                uint32_t pps_id,
                                                bool deblocking_control_present,
                                                bool use_subset,
                                                bool cabac) {
  const int32_t found = FindExistingPps(sps, subset, use_subset, cabac,
                                        in_use_pps_, sets->pPPSArray);
  uint32_t index;
  if (found >= 0) {
    index = static_cast<uint32_t>(found);
  } else {
    index = std::min<uint32_t>(in_use_pps_, kMaxPpsIds - 1);
    if (in_use_pps_ < static_cast<uint32_t>(kMaxPpsIds))
      ++in_use_pps_;
    QvsInitPps(&sets->pPPSArray[index], use_subset ? &subset->pSps : sps, index,
               true, cabac);
  }
  // Set for reused entries too, because the flags are not part of the saved list and start out
  // cleared in a new strategy object.
  SetUseSubsetFlag(index, use_subset);
  return index;
}

// Spreads n distinct PPSs over all 57 identifiers and gives each IDR slot its own group. With n =
// 3, slot 0 uses 0, 1, 2, slot 1 uses 3, 4, 5, and slot 19 is back at 0. It reads the context's
// count, so UpdateParaSetNum has to run first.
void CQvsParametersetSpsPpsListing::UpdatePpsList(TagParasetArrays* sets) {
  const int32_t n = *sets->pPpsNum;
  // Once expanded the count is 57, so later listing writes leave here and the table stays
  // unchanged. The lower bound also keeps the modulo by n below from dividing by zero.
  if (n <= 0 || n >= kMaxPpsIds)
    return;
  for (int32_t k = 0; k < kIdrSlots; ++k) {
    for (int32_t i = 0; i < std::min(n, kMaxPpsIndices); ++i)
      pps_id_list_[i][k] = (i + k * n) % kMaxPpsIds;
  }
  // Fills entries n to 56 from the first n in turn: with n = 3, entry 7 is a copy of entry 1. The
  // copy brings the source's identifier along, so iPpsId has to be set afterwards.
  for (int32_t j = 0; j <= kMaxPpsIds - 1 - n; ++j) {
    sets->pPPSArray[n + j] = sets->pPPSArray[(n + j) % n];
    sets->pPPSArray[n + j].iPpsId = static_cast<uint32_t>(n + j);
  }
  *sets->pPpsNum = kMaxPpsIds;
  // A full count makes CheckPpsGenerating false, so from now on only settings that match a listed
  // SPS are accepted.
  in_use_pps_ = kMaxPpsIds;
}

void CQvsParametersetSpsPpsListing::UpdateParaSetNum(TagParasetArrays* sets) {
  CQvsParametersetSpsListing::UpdateParaSetNum(sets);
  *sets->pPpsNum = static_cast<int32_t>(in_use_pps_);
}

// The table is all zero until UpdatePpsList or LoadPreviousStructure fills it, so one of them must
// come before the first lookup. Arguments outside the table give the plain index back.
int32_t CQvsParametersetSpsPpsListing::GetCurrentPpsId(int32_t pps_index,
                                                       int32_t idr_slot) {
  if (pps_index < 0 || pps_index >= kMaxPpsIndices || idr_slot < 0 ||
      idr_slot >= kIdrSlots)
    return pps_index;
  return pps_id_list_[pps_index][idr_slot];
}

void CQvsParametersetSpsPpsListing::LoadPrevious(
    TagExistingParasetList* existing,
    TagQvsSPS* sps,
    TagSubsetSps* subset,
    TagQvsPPS* pps) {
  if (!existing)
    return;
  LoadPreviousSps(existing, sps, subset);
  LoadPreviousPps(existing, pps);
}

// Copies all kMaxPpsIds entries, so `pps` must be allocated at that full size, which is what this
// strategy's basic PPS count asks for.
void CQvsParametersetSpsPpsListing::LoadPreviousPps(
    TagExistingParasetList* existing,
    TagQvsPPS* pps) {
  in_use_pps_ = existing->uiInUsePpsNum;
  memcpy(pps, existing->sPps, sizeof(existing->sPps));
}

void CQvsParametersetSpsPpsListing::OutputCurrentStructure(
    TagParaSetOffsetVariable* offsets,
    int32_t* pps_id_list,
    TagParasetArrays* sets,
    TagExistingParasetList* existing) {
  CQvsParametersetSpsListing::OutputCurrentStructure(offsets, pps_id_list, sets,
                                                     existing);
  // Saved independently of `existing`; the destination needs room for the whole table of 4 * 57
  // entries.
  if (pps_id_list)
    memcpy(pps_id_list, pps_id_list_, sizeof(pps_id_list_));
  if (!existing || !sets)
    return;
  existing->uiInUsePpsNum = in_use_pps_;
  memcpy(existing->sPps, sets->pPPSArray, sizeof(existing->sPps));
}

// Restores offsets and the identifier table but not the in-use counts; those come back with the
// sets themselves through LoadPrevious.
void CQvsParametersetSpsPpsListing::LoadPreviousStructure(
    const TagParaSetOffsetVariable* offsets,
    const int32_t* pps_id_list) {
  CQvsParametersetSpsListing::LoadPreviousStructure(offsets, pps_id_list);
  if (pps_id_list)
    memcpy(pps_id_list_, pps_id_list, sizeof(pps_id_list_));
}

// A new SPS needs a PPS that refers to it, so with no free PPS entry there is no point in adding
// the SPS.
bool CQvsParametersetSpsPpsListing::CheckPpsGenerating() {
  return in_use_pps_ < static_cast<uint32_t>(kMaxPpsIds);
}

// Refuses because the listed PPSs refer to SPSs by identifier; clearing the SPS list would leave
// them pointing at erased entries. GenerateNewSps then reports UINT32_MAX to its caller.
int32_t CQvsParametersetSpsPpsListing::SpsReset(TagParasetArrays* sets,
                                                bool subset) {
  return -1;
}

}  // namespace Qv264Enc
