// The parameter-set identifier strategies: which identifiers the SPS and
// PPS carry in the bitstream as IDR periods follow each other, how many
// parameter sets the context allocates, whether a parameter set built for
// new settings matches one already sent, and what survives a
// reinitialisation. Owned by the encoder context; used on the encoder's
// calling thread.
#ifndef CODEC_H264_ENCODER_PARASET_STRATEGY_H_
#define CODEC_H264_ENCODER_PARASET_STRATEGY_H_

#include <stdint.h>

#include <memory>

#include "codec/h264_encoder/common/memory_align.h"
#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/param_sets.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

struct TagQvsEncCtx;

inline constexpr int32_t kMaxSpsIds = 32;
inline constexpr int32_t kMaxPpsIds = 57;
inline constexpr int32_t kMaxIdDeltas = 4;
inline constexpr int32_t kMaxPpsIndices = 4;
inline constexpr int32_t kIdrSlots = 57;

enum EParaSetType : int32_t {
  PARA_SET_TYPE_AVCSPS = 0,
  PARA_SET_TYPE_SUBSETSPS = 1,
  PARA_SET_TYPE_PPS = 2,
  PARA_SET_TYPE_NUM = 3,
};

struct TagParaSetOffsetVariable {
  int32_t iParaSetIdDelta[kMaxIdDeltas];  // written = identifier + delta
  bool bUsedParaSetIdInBs[kMaxPpsIds];
  uint32_t uiNextParaSetIdToUseInBs;
};

// PPS identifier per PPS index and IDR slot.
using TagPpsIdList = int32_t[kMaxPpsIndices][kIdrSlots];

// The listed parameter sets, kept by the encoder object from one context to
// the next.
struct TagExistingParasetList {
  TagQvsSPS sSps[kMaxSpsIds];
  TagSubsetSps sSubsetSps[kMaxSpsIds];
  TagQvsPPS sPps[kMaxPpsIds];
  uint32_t uiInUseSpsNum;
  uint32_t uiInUseSubsetSpsNum;
  uint32_t uiInUsePpsNum;
};

// The parameter sets a strategy fills and counts, as the context holds
// them.
struct TagParasetArrays {
  TagQvsSPS* pSpsArray;
  TagSubsetSps* pSubsetArray;
  TagQvsPPS* pPPSArray;
  int32_t* pSpsNum;
  int32_t* pSubsetSpsNum;
  int32_t* pPpsNum;
};

class IQvsParametersetStrategy {
 public:
  virtual ~IQvsParametersetStrategy() = default;

  // 0 constant, 1 increasing, 2 SPS listing, 3 SPS listing with increasing
  // PPS identifiers, 6 SPS and PPS listing; any other value is constant.
  // Null when allocation fails.
  static std::unique_ptr<IQvsParametersetStrategy> CreateParametersetStrategy(
      int32_t strategy,
      bool simulcast,
      int32_t spatial_layers);

  // As above, the object placed in `memory`; released with
  // DestroyParametersetStrategy.
  static IQvsParametersetStrategy* CreateParametersetStrategy(
      Qv264Common::CMemoryAlign* memory,
      int32_t strategy,
      bool simulcast,
      int32_t spatial_layers);
  static void DestroyParametersetStrategy(Qv264Common::CMemoryAlign* memory,
                                          IQvsParametersetStrategy* strategy);

  virtual int32_t GetPpsIdOffset(int32_t pps_id) = 0;
  virtual int32_t GetSpsIdOffset(int32_t pps_id, int32_t sps_id) = 0;
  virtual const int32_t* GetSpsIdOffsetList(EParaSetType type) = 0;
  virtual uint32_t GetAllNeededParasetNum() = 0;
  virtual uint32_t GetNeededSpsNum() = 0;
  virtual uint32_t GetNeededSubsetSpsNum() = 0;
  virtual uint32_t GetNeededPpsNum() = 0;
  // Restores listed parameter sets into a new context's arrays; null
  // `existing` leaves them alone.
  virtual void LoadPrevious(TagExistingParasetList* existing,
                            TagQvsSPS* sps,
                            TagSubsetSps* subset,
                            TagQvsPPS* pps) = 0;
  // Runs just before each SPS, subset SPS or PPS is written (non-listing
  // writes).
  virtual void Update(uint32_t id, EParaSetType type) = 0;
  // Runs once per listing write, before the PPSs.
  virtual void UpdatePpsList(TagParasetArrays* sets) = 0;
  // False after correcting `param` to the constant strategy.
  virtual bool CheckParamCompatibility(TagQvsSvcCodingParam* param,
                                       Qv264Common::TagLogContext* log) = 0;
  // The SPS (or subset SPS) index layer `layer` uses, filled from `param`;
  // UINT32_MAX when no more can be made.
  virtual uint32_t GenerateNewSps(TagQvsSvcCodingParam* param,
                                  TagParasetArrays* sets,
                                  bool use_subset,
                                  int32_t layer,
                                  int32_t layer_count,
                                  uint32_t sps_num,
                                  TagQvsSPS** sps,
                                  TagSubsetSps** subset,
                                  bool svc_base_layer) = 0;
  // The PPS index used.
  virtual uint32_t InitPps(TagParasetArrays* sets,
                           uint32_t sps_id,
                           TagQvsSPS* sps,
                           TagSubsetSps* subset,
                           uint32_t pps_id,
                           bool deblocking_control_present,
                           bool use_subset,
                           bool cabac) = 0;
  virtual void SetUseSubsetFlag(uint32_t pps_id, bool flag) = 0;
  virtual void UpdateParaSetNum(TagParasetArrays* sets) = 0;
  virtual int32_t GetCurrentPpsId(int32_t pps_index, int32_t idr_slot) = 0;
  // Saves the state before the context goes. `pps_id_list` and `existing`
  // may be null.
  virtual void OutputCurrentStructure(TagParaSetOffsetVariable* offsets,
                                      int32_t* pps_id_list,
                                      TagParasetArrays* sets,
                                      TagExistingParasetList* existing) = 0;
  virtual void LoadPreviousStructure(const TagParaSetOffsetVariable* offsets,
                                     const int32_t* pps_id_list) = 0;
  virtual int32_t GetSpsIdx(int32_t i) = 0;
  virtual void LoadPreviousSps(TagExistingParasetList* existing,
                               TagQvsSPS* sps,
                               TagSubsetSps* subset) = 0;
  virtual void LoadPreviousPps(TagExistingParasetList* existing,
                               TagQvsPPS* pps) = 0;
};

// Constant identifiers: every delta is 0.
class CQvsParametersetIdConstant : public IQvsParametersetStrategy {
 public:
  CQvsParametersetIdConstant(bool simulcast, int32_t spatial_layers);

  int32_t GetPpsIdOffset(int32_t pps_id) override;
  int32_t GetSpsIdOffset(int32_t pps_id, int32_t sps_id) override;
  const int32_t* GetSpsIdOffsetList(EParaSetType type) override;
  uint32_t GetAllNeededParasetNum() override;
  uint32_t GetNeededSpsNum() override;
  uint32_t GetNeededSubsetSpsNum() override;
  uint32_t GetNeededPpsNum() override;
  void LoadPrevious(TagExistingParasetList* existing,
                    TagQvsSPS* sps,
                    TagSubsetSps* subset,
                    TagQvsPPS* pps) override {}
  void Update(uint32_t id, EParaSetType type) override;
  void UpdatePpsList(TagParasetArrays* sets) override {}
  bool CheckParamCompatibility(TagQvsSvcCodingParam* param,
                               Qv264Common::TagLogContext* log) override;
  uint32_t GenerateNewSps(TagQvsSvcCodingParam* param,
                          TagParasetArrays* sets,
                          bool use_subset,
                          int32_t layer,
                          int32_t layer_count,
                          uint32_t sps_num,
                          TagQvsSPS** sps,
                          TagSubsetSps** subset,
                          bool svc_base_layer) override;
  uint32_t InitPps(TagParasetArrays* sets,
                   uint32_t sps_id,
                   TagQvsSPS* sps,
                   TagSubsetSps* subset,
                   uint32_t pps_id,
                   bool deblocking_control_present,
                   bool use_subset,
                   bool cabac) override;
  void SetUseSubsetFlag(uint32_t pps_id, bool flag) override;
  void UpdateParaSetNum(TagParasetArrays* sets) override {}
  int32_t GetCurrentPpsId(int32_t pps_index, int32_t idr_slot) override;
  void OutputCurrentStructure(TagParaSetOffsetVariable* offsets,
                              int32_t* pps_id_list,
                              TagParasetArrays* sets,
                              TagExistingParasetList* existing) override {}
  void LoadPreviousStructure(const TagParaSetOffsetVariable* offsets,
                             const int32_t* pps_id_list) override {}
  int32_t GetSpsIdx(int32_t i) override;
  void LoadPreviousSps(TagExistingParasetList* existing,
                       TagQvsSPS* sps,
                       TagSubsetSps* subset) override {}
  void LoadPreviousPps(TagExistingParasetList* existing,
                       TagQvsPPS* pps) override {}

 protected:
  void ClearState();
  // The SPS or subset SPS of `layer` as the coding parameters give it.
  static void FillSps(TagQvsSvcCodingParam* param,
                      bool use_subset,
                      int32_t layer,
                      int32_t layer_count,
                      uint32_t sps_id,
                      TagQvsSPS* sps,
                      TagSubsetSps* subset,
                      bool svc_base_layer);

  TagParaSetOffsetVariable offsets_[PARA_SET_TYPE_NUM];
  bool pps_uses_subset_sps_[kMaxPpsIds];
  TagPpsIdList pps_id_list_;
  uint32_t needed_sps_ = 0;
  uint32_t needed_subset_sps_ = 0;
  uint32_t needed_pps_ = 0;
  uint32_t in_use_sps_ = 0;
  uint32_t in_use_subset_sps_ = 0;
  uint32_t in_use_pps_ = 0;
  bool simulcast_;
  int32_t spatial_layers_;
  int32_t basic_needed_sps_ = 1;
  int32_t basic_needed_pps_ = 1;
  // The listing strategies allocate a subset SPS for every identifier.
  bool listing_ = false;
};

// Keeps the identifier state across a reinitialisation.
class CQvsParametersetIdNonConstant : public CQvsParametersetIdConstant {
 public:
  using CQvsParametersetIdConstant::CQvsParametersetIdConstant;

  void OutputCurrentStructure(TagParaSetOffsetVariable* offsets,
                              int32_t* pps_id_list,
                              TagParasetArrays* sets,
                              TagExistingParasetList* existing) override;
  void LoadPreviousStructure(const TagParaSetOffsetVariable* offsets,
                             const int32_t* pps_id_list) override;
};

// Each parameter-set write takes the next identifier: SPSs wrap at 32,
// PPSs at 57.
class CQvsParametersetIdIncreasing : public CQvsParametersetIdNonConstant {
 public:
  using CQvsParametersetIdNonConstant::CQvsParametersetIdNonConstant;

  int32_t GetPpsIdOffset(int32_t pps_id) override;
  int32_t GetSpsIdOffset(int32_t pps_id, int32_t sps_id) override;
  void Update(uint32_t id, EParaSetType type) override;
};

// One SPS per distinct set of coding settings, reused when the settings
// come back; a 33rd distinct SPS starts the list again.
class CQvsParametersetSpsListing : public CQvsParametersetIdNonConstant {
 public:
  CQvsParametersetSpsListing(bool simulcast, int32_t spatial_layers);

  bool CheckParamCompatibility(TagQvsSvcCodingParam* param,
                               Qv264Common::TagLogContext* log) override;
  // The identifiers stay as listed: an explicit parameter-set write keeps
  // the list (and its in-use counts) instead of clearing them.
  void Update(uint32_t id, EParaSetType type) override {}
  uint32_t GenerateNewSps(TagQvsSvcCodingParam* param,
                          TagParasetArrays* sets,
                          bool use_subset,
                          int32_t layer,
                          int32_t layer_count,
                          uint32_t sps_num,
                          TagQvsSPS** sps,
                          TagSubsetSps** subset,
                          bool svc_base_layer) override;
  void UpdateParaSetNum(TagParasetArrays* sets) override;
  int32_t GetSpsIdx(int32_t i) override;
  void LoadPrevious(TagExistingParasetList* existing,
                    TagQvsSPS* sps,
                    TagSubsetSps* subset,
                    TagQvsPPS* pps) override;
  void LoadPreviousSps(TagExistingParasetList* existing,
                       TagQvsSPS* sps,
                       TagSubsetSps* subset) override;
  void OutputCurrentStructure(TagParaSetOffsetVariable* offsets,
                              int32_t* pps_id_list,
                              TagParasetArrays* sets,
                              TagExistingParasetList* existing) override;

  virtual bool CheckPpsGenerating();
  // 0 after clearing the list, -1 when the strategy keeps it.
  virtual int32_t SpsReset(TagParasetArrays* sets, bool subset);

  // The index of an in-use SPS (or subset SPS) equal to the candidate in
  // every field the bitstream's decoding depends on, or -1.
  static int32_t FindExistingSps(const TagQvsSPS& candidate,
                                 const TagSubsetSps* subset_candidate,
                                 bool use_subset,
                                 uint32_t in_use,
                                 const TagQvsSPS* sps_array,
                                 const TagSubsetSps* subset_array);
};

// SPS listing with the PPS identifiers of the increasing strategy.
class CQvsParametersetSpsListingPpsIncreasing
    : public CQvsParametersetSpsListing {
 public:
  using CQvsParametersetSpsListing::CQvsParametersetSpsListing;

  int32_t GetPpsIdOffset(int32_t pps_id) override;
  void Update(uint32_t id, EParaSetType type) override;
};

// SPS listing plus 57 PPSs of identical content, one identifier per IDR
// slot, so successive IDR periods never reuse a PPS identifier too soon.
class CQvsParametersetSpsPpsListing : public CQvsParametersetSpsListing {
 public:
  CQvsParametersetSpsPpsListing(bool simulcast, int32_t spatial_layers);

  uint32_t InitPps(TagParasetArrays* sets,
                   uint32_t sps_id,
                   TagQvsSPS* sps,
                   TagSubsetSps* subset,
                   uint32_t pps_id,
                   bool deblocking_control_present,
                   bool use_subset,
                   bool cabac) override;
  void UpdatePpsList(TagParasetArrays* sets) override;
  void UpdateParaSetNum(TagParasetArrays* sets) override;
  int32_t GetCurrentPpsId(int32_t pps_index, int32_t idr_slot) override;
  void LoadPrevious(TagExistingParasetList* existing,
                    TagQvsSPS* sps,
                    TagSubsetSps* subset,
                    TagQvsPPS* pps) override;
  void LoadPreviousPps(TagExistingParasetList* existing,
                       TagQvsPPS* pps) override;
  void OutputCurrentStructure(TagParaSetOffsetVariable* offsets,
                              int32_t* pps_id_list,
                              TagParasetArrays* sets,
                              TagExistingParasetList* existing) override;
  void LoadPreviousStructure(const TagParaSetOffsetVariable* offsets,
                             const int32_t* pps_id_list) override;
  bool CheckPpsGenerating() override;
  int32_t SpsReset(TagParasetArrays* sets, bool subset) override;

  static int32_t FindExistingPps(const TagQvsSPS* sps,
                                 const TagSubsetSps* subset,
                                 bool use_subset,
                                 bool cabac,
                                 uint32_t in_use,
                                 const TagQvsPPS* pps_array);
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PARASET_STRATEGY_H_
