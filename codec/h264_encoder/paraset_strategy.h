// The parameter-set identifier strategies: which identifiers the SPS and
// PPS carry in the bitstream as IDR periods follow each other. Owned by
// the encoder context; used on the encoder's calling thread.
#ifndef CODEC_H264_ENCODER_PARASET_STRATEGY_H_
#define CODEC_H264_ENCODER_PARASET_STRATEGY_H_

#include <stdint.h>

#include <memory>

namespace Qv264Enc {

inline constexpr int32_t kMaxSpsIds = 32;
inline constexpr int32_t kMaxPpsIds = 57;
inline constexpr int32_t kMaxIdDeltas = 4;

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

// Constant identifiers: every delta is 0.
class CQvsParametersetIdConstant {
 public:
  virtual ~CQvsParametersetIdConstant() = default;

  // Strategy value 1 gives the increasing strategy, any other the
  // constant one (listing strategies are not offered yet). Null when
  // allocation fails.
  static std::unique_ptr<CQvsParametersetIdConstant> CreateParametersetStrategy(
      int32_t strategy,
      bool simulcast,
      int32_t spatial_layers);

  virtual int32_t GetPpsIdOffset(int32_t pps_id);
  virtual int32_t GetSpsIdOffset(int32_t pps_id, int32_t sps_id);
  virtual const int32_t* GetSpsIdOffsetList(EParaSetType type);
  // Runs just before each SPS, subset SPS or PPS is written.
  virtual void Update(uint32_t id, EParaSetType type);
  void SetUseSubsetFlag(uint32_t pps_id, bool flag);

  // State saved across a reinitialisation.
  virtual void OutputCurrentStructure(TagParaSetOffsetVariable* out) const {}
  virtual void LoadPreviousStructure(const TagParaSetOffsetVariable* in) {}

 protected:
  CQvsParametersetIdConstant(bool simulcast, int32_t spatial_layers);
  void ClearState();

  TagParaSetOffsetVariable offsets_[PARA_SET_TYPE_NUM];
  bool pps_uses_subset_sps_[kMaxPpsIds];
  bool simulcast_;
  int32_t spatial_layers_;
};

// Keeps the identifier state across a reinitialisation.
class CQvsParametersetIdNonConstant : public CQvsParametersetIdConstant {
 public:
  void OutputCurrentStructure(TagParaSetOffsetVariable* out) const override;
  void LoadPreviousStructure(const TagParaSetOffsetVariable* in) override;

 protected:
  using CQvsParametersetIdConstant::CQvsParametersetIdConstant;
};

// Each parameter-set write takes the next identifier: SPSs wrap at 32,
// PPSs at 57.
class CQvsParametersetIdIncreasing : public CQvsParametersetIdNonConstant {
 public:
  int32_t GetPpsIdOffset(int32_t pps_id) override;
  int32_t GetSpsIdOffset(int32_t pps_id, int32_t sps_id) override;
  void Update(uint32_t id, EParaSetType type) override;

 private:
  friend class CQvsParametersetIdConstant;
  using CQvsParametersetIdNonConstant::CQvsParametersetIdNonConstant;
};

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PARASET_STRATEGY_H_
