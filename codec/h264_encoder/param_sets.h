// The sequence and picture parameter sets the encoder writes: their filling
// from a layer's configuration (level, cropping, VUI) and their syntax.
// Plain records; filled and written on the encoder's calling thread.
#ifndef CODEC_H264_ENCODER_PARAM_SETS_H_
#define CODEC_H264_ENCODER_PARAM_SETS_H_

#include <stdint.h>

#include "codec/h264_encoder/bit_writer.h"
#include "codec/h264_encoder/codec_app_def.h"
#include "codec/h264_encoder/param_svc.h"

namespace Qv264Enc {

struct TagQvsSPS {
  uint32_t uiSpsId;
  int16_t iMbWidth;
  int16_t iMbHeight;
  uint32_t uiLog2MaxFrameNum;
  int32_t iLog2MaxPocLsb;
  // In chroma units of 4:2:0: luma pixels / 2.
  int16_t iFrameCropLeft;
  int16_t iFrameCropRight;
  int16_t iFrameCropTop;
  int16_t iFrameCropBottom;
  int16_t iNumRefFrames;
  uint8_t uiProfileIdc;
  uint8_t iLevelIdc;
  bool bGapsInFrameNumValueAllowedFlag;
  bool bFrameCroppingFlag;
  bool bVuiParamPresentFlag;
  bool bVideoSignalTypePresent;
  uint8_t uiVideoFormat;
  bool bFullRange;
  bool bColorDescriptionPresent;
  uint8_t uiColorPrimaries;
  uint8_t uiTransferCharacteristics;
  uint8_t uiColorMatrix;
  bool bConstraintSet0;
  bool bConstraintSet1;
  bool bConstraintSet2;
  bool bConstraintSet3;
  bool bAspectRatioPresent;
  uint32_t eAspectRatio;
  uint16_t sAspectRatioExtWidth;
  uint16_t sAspectRatioExtHeight;
  bool bTimingInfoPresent;
  uint32_t uiNumUnitsInTick;
  uint32_t uiTimeScale;
  bool bFixedFrameRate;
};

// An SPS with the SVC extension fields of a subset SPS.
struct TagSubsetSps {
  TagQvsSPS pSps;
  uint8_t bExtendedSpatialScalability;  // 2 bits used
  bool bSeqTcoeffLevelPredFlag;
  bool bAdaptiveTcoeffLevelPredFlag;
  bool bSliceHeaderRestrictionFlag;
};

struct TagQvsPPS {
  uint32_t iSpsId;
  uint32_t iPpsId;
  int8_t iPicInitQp;
  int8_t iPicInitQs;
  uint8_t uiChromaQpIndexOffset;
  bool bEntropyCodingModeFlag;  // CABAC
  bool bDeblockingFilterControlPresentFlag;
  bool bTransform8x8ModeFlag;
};

inline constexpr uint32_t kLog2MaxFrameNum = 15;
inline constexpr int32_t kLog2MaxPocLsb = 16;

// Fills `sps` from the layer; raises the configured level in `layer` to the
// one the layer needs. `dlayer` gives the actual input size and the output
// frame rate. 0.
int32_t QvsInitSps(TagQvsSPS* sps,
                   SSpatialLayerConfig* layer,
                   const TagDLayerParam* dlayer,
                   int32_t num_ref_frames,
                   uint32_t sps_id,
                   bool enable_cropping,
                   int32_t num_spatial_layers,
                   bool is_svc_base_layer);
// The SPS part as QvsInitSps (never an SVC base layer), with the configured
// profile as it stands and the slice header restriction set. 0.
int32_t QvsInitSubsetSps(TagSubsetSps* subset,
                         SSpatialLayerConfig* layer,
                         const TagDLayerParam* dlayer,
                         int32_t num_ref_frames,
                         uint32_t sps_id,
                         bool enable_cropping,
                         int32_t num_spatial_layers);
// 0, or 1 when `pps` or `sps` is missing.
int32_t QvsInitPps(TagQvsPPS* pps,
                   const TagQvsSPS* sps,
                   uint32_t pps_id,
                   bool deblocking_control_present,
                   bool cabac);

// seq_parameter_set_id is the SPS identifier + `sps_id_delta[id]` (null:
// no delta).
int32_t QvsWriteSpsSyntax(const TagQvsSPS* sps,
                          TagBitStringAux* bs,
                          const int32_t* sps_id_delta,
                          bool with_vui);
// SPS with VUI and trailing bits.
int32_t QvsWriteSpsNal(const TagQvsSPS* sps,
                       TagBitStringAux* bs,
                       const int32_t* sps_id_delta);
// SPS syntax without VUI, the SVC extension for profiles 83 and 86, then
// additional_extension2_flag and trailing bits.
int32_t QvsWriteSubsetSpsSyntax(const TagSubsetSps* subset,
                                TagBitStringAux* bs,
                                const int32_t* sps_id_delta);
int32_t QvsWriteVUI(const TagQvsSPS* sps, TagBitStringAux* bs);
// Identifiers written are the PPS's own plus the deltas of the identifier
// strategy; trailing bits included.
int32_t QvsWritePpsSyntax(const TagQvsPPS* pps,
                          TagBitStringAux* bs,
                          int32_t pps_id_delta,
                          int32_t sps_id_delta);

}  // namespace Qv264Enc

#endif  // CODEC_H264_ENCODER_PARAM_SETS_H_
