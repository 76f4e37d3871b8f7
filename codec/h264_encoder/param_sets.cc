/*
 * Fills SPS, subset SPS and PPS records from a layer's configuration and writes them out field by
 * field through the Bs functions. QvsInitSps comes first, since QvsInitSubsetSps builds on it and
 * QvsInitPps takes its SPS identifier from an already filled record. The write functions only read
 * the records, and their calls follow the H.264 syntax order, so a field moved or dropped makes a
 * decoder misread everything after it. QvsWriteSpsSyntax leaves the bitstream open, so that
 * QvsWriteSpsNal can close it and QvsWriteSubsetSpsSyntax can append the SVC extension before
 * closing.
 */
#include "codec/h264_encoder/param_sets.h"

#include <string.h>

#include "codec/h264_encoder/level_limits.h"

namespace Qv264Enc {
namespace {

constexpr uint32_t kProfileExtended = 88;

// The first row of Table A-1 the layer fits in; 51 when none does.
int32_t ComputeLevel(const TagQvsSPS* sps,
                     float output_frame_rate,
                     int32_t bitrate,
                     int32_t num_ref_frames) {
  // The picture size in macroblocks feeds the frame size, throughput and picture buffer limits. A
  // 1920x1088 layer has 120 x 68 = 8160 macroblocks; at 30 frames per second that is 244800 per
  // second, and four reference frames take 32640.
  const uint32_t fs = static_cast<uint32_t>(sps->iMbWidth) *
                      static_cast<uint32_t>(sps->iMbHeight);
  const uint64_t mbps =
      static_cast<uint64_t>(fs) * static_cast<uint64_t>(output_frame_rate);
  // Comparing squares avoids a square root: neither side may exceed sqrt(8 * uiMaxFS), which rules
  // out long thin pictures whose area alone would fit.
  const uint64_t w2 = static_cast<uint64_t>(sps->iMbWidth) * sps->iMbWidth;
  const uint64_t h2 = static_cast<uint64_t>(sps->iMbHeight) * sps->iMbHeight;
  // The first row that passes every test wins, so the result is the lowest sufficient level only
  // while the table runs from low to high.
  for (const TagLevelLimits& row : g_ksLevelLimits) {
    if (row.uiMaxMBPS < mbps || row.uiMaxFS < fs)
      continue;
    if (8ull * row.uiMaxFS < w2 || 8ull * row.uiMaxFS < h2)
      continue;
    if (row.uiMaxDPBMbs < static_cast<uint64_t>(num_ref_frames) * fs)
      continue;
    // A bitrate of 0 skips this limit. The product is formed in 64 bits so that a large table
    // entry times the unit cannot overflow.
    if (bitrate != 0 &&
        static_cast<int64_t>(row.uiMaxBR) * kLevelBitRateUnit < bitrate)
      continue;
    return row.uiLevelIdc;
  }
  return LEVEL_5_1;
}

}  // namespace

// `layer` is both input and output: its level may be raised here, and a later call with the same
// layer starts from the raised value. The layer size is expected to be already rounded up to 16,
// with the real size kept in `dlayer`, as SetActualPicResolution leaves them.
int32_t QvsInitSps(TagQvsSPS* sps,
                   SSpatialLayerConfig* layer,
                   const TagDLayerParam* dlayer,
                   int32_t num_ref_frames,
                   uint32_t sps_id,
                   bool enable_cropping,
                   int32_t num_spatial_layers,
                   bool is_svc_base_layer) {
  // Everything not assigned below relies on this zero fill, such as the left and top crop and the
  // timing fields.
  memset(sps, 0, sizeof(*sps));
  sps->uiSpsId = sps_id;
  sps->iMbWidth = static_cast<int16_t>((layer->iVideoWidth + 15) / 16);
  sps->iMbHeight = static_cast<int16_t>((layer->iVideoHeight + 15) / 16);
  sps->uiLog2MaxFrameNum = kLog2MaxFrameNum;
  sps->iLog2MaxPocLsb = kLog2MaxPocLsb;
  sps->iNumRefFrames = static_cast<int16_t>(num_ref_frames);

  // Cropping hides the rows and columns added by rounding up to whole macroblocks. A 1080-line
  // source in a 1088-line layer gives dh = 8 and a bottom crop of 4 chroma units. An odd source
  // size is first made even, since 4:2:0 cannot crop a single luma line: 1079 becomes 1078, dh is
  // 10 and the crop 5.
  if (enable_cropping && layer->iVideoWidth >= dlayer->iSrcLayerWidth &&
      layer->iVideoHeight >= dlayer->iSrcLayerHeight) {
    const int32_t dw = layer->iVideoWidth - (dlayer->iSrcLayerWidth & ~1);
    const int32_t dh = layer->iVideoHeight - (dlayer->iSrcLayerHeight & ~1);
    sps->iFrameCropRight = static_cast<int16_t>(dw / 2);
    sps->iFrameCropBottom = static_cast<int16_t>(dh / 2);
    sps->bFrameCroppingFlag = dw > 0 || dh > 0;
  }

  const int32_t profile = layer->uiProfileIdc;
  sps->uiProfileIdc =
      static_cast<uint8_t>(profile == 0 ? PRO_BASELINE : profile);
  sps->bConstraintSet0 = profile == PRO_BASELINE;
  sps->bConstraintSet1 = profile <= PRO_MAIN;
  sps->bConstraintSet2 = num_spatial_layers > 1 && is_svc_base_layer;

  // Must follow the macroblock size assignments above, because ComputeLevel reads the size from
  // `sps`.
  int32_t level = ComputeLevel(sps, dlayer->fOutputFrameRate,
                               layer->iSpatialBitrate, num_ref_frames);
  // In these profiles level 1b is signalled as level 1.1 with constraint_set3_flag set; other
  // profiles keep the level value as it is.
  if (level == LEVEL_1_B &&
      (sps->uiProfileIdc == PRO_BASELINE || sps->uiProfileIdc == PRO_MAIN ||
       sps->uiProfileIdc == kProfileExtended)) {
    level = LEVEL_1_1;
    sps->bConstraintSet3 = true;
  }
  // The configured level is a lower bound. If the layer needs 40, a configured 31 becomes 40 while
  // a configured 51 stays.
  if (layer->uiLevelIdc == 0 || layer->uiLevelIdc < level)
    layer->uiLevelIdc = static_cast<ELevelIdc>(level);
  sps->iLevelIdc = static_cast<uint8_t>(layer->uiLevelIdc);

  // Gaps are disallowed only for a single spatial layer with one reference frame; otherwise
  // frame_num may skip values.
  sps->bGapsInFrameNumValueAllowedFlag =
      !(num_spatial_layers == 1 && num_ref_frames == 1);
  sps->bVuiParamPresentFlag = true;

  // Values are copied even when their presence flag is off; QvsWriteVUI tests the flags and leaves
  // out what they disable.
  sps->bAspectRatioPresent = layer->bSarPresent;
  sps->eAspectRatio = static_cast<uint32_t>(layer->iSarIdc);
  sps->sAspectRatioExtWidth = layer->uiSarWidth;
  sps->sAspectRatioExtHeight = layer->uiSarHeight;
  sps->bVideoSignalTypePresent = layer->bVideoSignalInfoPresent;
  sps->uiVideoFormat = layer->uiVuiVideoFormat;
  sps->bFullRange = layer->bVuiFullRange;
  sps->bColorDescriptionPresent = layer->bColourDescPresent;
  sps->uiColorPrimaries = layer->uiVuiColourPrimaries;
  sps->uiTransferCharacteristics = layer->uiVuiTransfer;
  sps->uiColorMatrix = layer->uiVuiMatrixCoeffs;
  // Both parts of the rate must be set, otherwise no timing is signalled. A rate of 2997/100 gives
  // 100 units in a tick and a time scale of 5994.
  if (layer->uiFrameRateDen != 0 && layer->uiFrameRateNum != 0) {
    sps->bTimingInfoPresent = true;
    sps->uiNumUnitsInTick = layer->uiFrameRateDen;
    // Two ticks per frame: one per field.
    sps->uiTimeScale = 2 * layer->uiFrameRateNum;
    sps->bFixedFrameRate = true;
  }
  return 0;
}

int32_t QvsInitSubsetSps(TagSubsetSps* subset,
                         SSpatialLayerConfig* layer,
                         const TagDLayerParam* dlayer,
                         int32_t num_ref_frames,
                         uint32_t sps_id,
                         bool enable_cropping,
                         int32_t num_spatial_layers) {
  // Clears the extension fields too; the memset inside QvsInitSps reaches only pSps.
  memset(subset, 0, sizeof(*subset));
  QvsInitSps(&subset->pSps, layer, dlayer, num_ref_frames, sps_id,
             enable_cropping, num_spatial_layers, false);
  // Has to come after QvsInitSps, which replaces a zero profile by baseline.
  subset->pSps.uiProfileIdc = static_cast<uint8_t>(layer->uiProfileIdc);
  subset->bSliceHeaderRestrictionFlag = true;
  return 0;
}

// The SPS identifier is copied at this moment, so `sps` must be filled before and a later change
// to it does not reach the PPS. bTransform8x8ModeFlag is left false; a caller that wants the 8x8
// transform sets it afterwards.
int32_t QvsInitPps(TagQvsPPS* pps,
                   const TagQvsSPS* sps,
                   uint32_t pps_id,
                   bool deblocking_control_present,
                   bool cabac) {
  if (pps == nullptr || sps == nullptr)
    return 1;
  memset(pps, 0, sizeof(*pps));
  pps->iSpsId = sps->uiSpsId;
  pps->iPpsId = pps_id;
  pps->iPicInitQp = 26;
  pps->iPicInitQs = 26;
  pps->bEntropyCodingModeFlag = cabac;
  pps->bDeblockingFilterControlPresentFlag = deblocking_control_present;
  return 0;
}

// Writes no trailing bits, so the caller must finish the payload. Whether a VUI follows depends on
// `with_vui` alone, not on a field of the record.
int32_t QvsWriteSpsSyntax(const TagQvsSPS* sps,
                          TagBitStringAux* bs,
                          const int32_t* sps_id_delta,
                          bool with_vui) {
  const uint32_t profile = sps->uiProfileIdc;
  BsWriteBits(bs, 8, profile);
  BsWriteOneBit(bs, sps->bConstraintSet0);
  BsWriteOneBit(bs, sps->bConstraintSet1);
  BsWriteOneBit(bs, sps->bConstraintSet2);
  BsWriteOneBit(bs, sps->bConstraintSet3);
  if (profile == PRO_MAIN || profile == kProfileExtended ||
      profile == PRO_HIGH) {
    // These two flags are promises: set4 says the stream holds frame macroblocks only, matching
    // frame_mbs_only_flag below, and set5 says it has no B slices. Coding either would require
    // changing them.
    BsWriteOneBit(bs, 1);  // constraint_set4_flag
    BsWriteOneBit(bs, 1);  // constraint_set5_flag
    BsWriteBits(bs, 2, 0);
  } else {
    BsWriteBits(bs, 4, 0);
  }
  BsWriteBits(bs, 8, sps->iLevelIdc);
  // The table is indexed by the SPS's own identifier, so it needs an entry for it. Identifier 1
  // with a delta of 2 is written as 3.
  const int32_t delta = sps_id_delta ? sps_id_delta[sps->uiSpsId] : 0;
  BsWriteUE(bs,
            static_cast<uint32_t>(static_cast<int32_t>(sps->uiSpsId) + delta));
  // Only these profiles carry the chroma format and bit depth fields; for others, such as 66 or
  // 77, a decoder expects the frame_num field next. The subset profiles 83 and 86 pass through
  // here as well.
  switch (profile) {
    case 44:
    case 83:
    case 86:
    case 100:
    case 110:
    case 122:
    case 144:
    case 244:
      BsWriteUE(bs, 1);      // chroma_format_idc 4:2:0
      BsWriteUE(bs, 0);      // bit_depth_luma_minus8
      BsWriteUE(bs, 0);      // bit_depth_chroma_minus8
      BsWriteOneBit(bs, 0);  // qpprime_y_zero_transform_bypass_flag
      BsWriteOneBit(bs, 0);  // seq_scaling_matrix_present_flag
      break;
    default:
      break;
  }
  // The syntax stores the exponent minus 4, so the constants 15 and 16 are written as 11 and 12.
  BsWriteUE(bs, sps->uiLog2MaxFrameNum - 4);
  BsWriteUE(bs, 0);  // pic_order_cnt_type
  BsWriteUE(bs, static_cast<uint32_t>(sps->iLog2MaxPocLsb - 4));
  BsWriteUE(bs, static_cast<uint32_t>(sps->iNumRefFrames));
  BsWriteOneBit(bs, sps->bGapsInFrameNumValueAllowedFlag);
  // Sizes are stored minus one, so both must be at least 1; 120 x 68 macroblocks are written as
  // 119 and 67.
  BsWriteUE(bs, static_cast<uint32_t>(sps->iMbWidth - 1));
  BsWriteUE(bs, static_cast<uint32_t>(sps->iMbHeight - 1));
  BsWriteOneBit(bs, 1);  // frame_mbs_only_flag
  BsWriteOneBit(bs, 0);  // direct_8x8_inference_flag
  BsWriteOneBit(bs, sps->bFrameCroppingFlag);
  if (sps->bFrameCroppingFlag) {
    BsWriteUE(bs, static_cast<uint32_t>(sps->iFrameCropLeft));
    BsWriteUE(bs, static_cast<uint32_t>(sps->iFrameCropRight));
    BsWriteUE(bs, static_cast<uint32_t>(sps->iFrameCropTop));
    BsWriteUE(bs, static_cast<uint32_t>(sps->iFrameCropBottom));
  }
  BsWriteOneBit(bs, with_vui);
  if (with_vui)
    QvsWriteVUI(sps, bs);
  return 0;
}

int32_t QvsWriteSpsNal(const TagQvsSPS* sps,
                       TagBitStringAux* bs,
                       const int32_t* sps_id_delta) {
  QvsWriteSpsSyntax(sps, bs, sps_id_delta, true);
  BsRbspTrailingBits(bs);
  return 0;
}

int32_t QvsWriteSubsetSpsSyntax(const TagSubsetSps* subset,
                                TagBitStringAux* bs,
                                const int32_t* sps_id_delta) {
  const TagQvsSPS* sps = &subset->pSps;
  // The SPS part goes out without a VUI and still unterminated, so the extension bits can follow
  // directly.
  QvsWriteSpsSyntax(sps, bs, sps_id_delta, false);
  if (sps->uiProfileIdc == 83 || sps->uiProfileIdc == 86) {
    BsWriteOneBit(bs, 1);  // inter_layer_deblocking_filter_control_present
    // The syntax element has two bits; the reference layer phase and offset fields are present
    // only for the value 1.
    BsWriteBits(bs, 2, subset->bExtendedSpatialScalability & 3);
    BsWriteOneBit(bs, 0);   // chroma_phase_x_plus1_flag
    BsWriteBits(bs, 2, 1);  // chroma_phase_y_plus1
    if (subset->bExtendedSpatialScalability == 1) {
      BsWriteOneBit(bs, 0);   // seq_ref_layer_chroma_phase_x_plus1_flag
      BsWriteBits(bs, 2, 1);  // seq_ref_layer_chroma_phase_y_plus1
      for (int i = 0; i < 4; ++i)
        BsWriteSE(bs, 0);  // seq_scaled_ref_layer offsets
    }
    BsWriteOneBit(bs, subset->bSeqTcoeffLevelPredFlag);
    // The adaptive flag exists in the syntax only when level prediction is on, so it cannot be
    // written unconditionally.
    if (subset->bSeqTcoeffLevelPredFlag)
      BsWriteOneBit(bs, subset->bAdaptiveTcoeffLevelPredFlag);
    BsWriteOneBit(bs, subset->bSliceHeaderRestrictionFlag);
    BsWriteOneBit(bs, 0);  // svc_vui_parameters_present_flag
  }
  BsWriteOneBit(bs, 0);  // additional_extension2_flag
  BsRbspTrailingBits(bs);
  return 0;
}

int32_t QvsWriteVUI(const TagQvsSPS* sps, TagBitStringAux* bs) {
  BsWriteOneBit(bs, sps->bAspectRatioPresent);
  if (sps->bAspectRatioPresent) {
    BsWriteBits(bs, 8, sps->eAspectRatio & 0xff);
    // The explicit width and height follow only for this code; other codes name a ratio from the
    // standard's table.
    if (sps->eAspectRatio == 255) {  // Extended_SAR
      BsWriteBits(bs, 16, sps->sAspectRatioExtWidth);
      BsWriteBits(bs, 16, sps->sAspectRatioExtHeight);
    }
  }
  BsWriteOneBit(bs, 0);  // overscan_info_present_flag
  BsWriteOneBit(bs, sps->bVideoSignalTypePresent);
  if (sps->bVideoSignalTypePresent) {
    BsWriteBits(bs, 3, sps->uiVideoFormat & 7);
    BsWriteOneBit(bs, sps->bFullRange);
    BsWriteOneBit(bs, sps->bColorDescriptionPresent);
    if (sps->bColorDescriptionPresent) {
      BsWriteBits(bs, 8, sps->uiColorPrimaries);
      BsWriteBits(bs, 8, sps->uiTransferCharacteristics);
      BsWriteBits(bs, 8, sps->uiColorMatrix);
    }
  }
  BsWriteOneBit(bs, 0);  // chroma_loc_info_present_flag
  BsWriteOneBit(bs, sps->bTimingInfoPresent);
  // Both values are full 32-bit fields, hence BsWrite32.
  if (sps->bTimingInfoPresent) {
    BsWrite32(bs, sps->uiNumUnitsInTick);
    BsWrite32(bs, sps->uiTimeScale);
    BsWriteOneBit(bs, sps->bFixedFrameRate);
  }
  BsWriteOneBit(bs, 0);  // nal_hrd_parameters_present_flag
  BsWriteOneBit(bs, 0);  // vcl_hrd_parameters_present_flag
  BsWriteOneBit(bs, 0);  // pic_struct_present_flag
  BsWriteOneBit(bs, 1);  // bitstream_restriction_flag
  BsWriteOneBit(bs, 1);  // motion_vectors_over_pic_boundaries_flag
  BsWriteUE(bs, 0);      // max_bytes_per_pic_denom
  BsWriteUE(bs, 0);      // max_bits_per_mb_denom
  BsWriteUE(bs, 16);     // log2_max_mv_length_horizontal
  BsWriteUE(bs, 16);     // log2_max_mv_length_vertical
  // No reordering tells a decoder it may output each picture at once, which holds only while
  // coding order equals display order.
  BsWriteUE(bs, 0);      // max_num_reorder_frames
  // max_dec_frame_buffering: may not be lower than the number of reference frames written in the
  // SPS.
  BsWriteUE(bs, static_cast<uint32_t>(sps->iNumRefFrames));
  return 0;
}

// Both deltas have the same type and the PPS one comes first, so swapped arguments would compile
// and make the PPS refer to the wrong SPS.
int32_t QvsWritePpsSyntax(const TagQvsPPS* pps,
                          TagBitStringAux* bs,
                          int32_t pps_id_delta,
                          int32_t sps_id_delta) {
  BsWriteUE(bs, static_cast<uint32_t>(static_cast<int32_t>(pps->iPpsId) +
                                      pps_id_delta));
  BsWriteUE(bs, static_cast<uint32_t>(static_cast<int32_t>(pps->iSpsId) +
                                      sps_id_delta));
  BsWriteOneBit(bs, pps->bEntropyCodingModeFlag);
  BsWriteOneBit(bs, 0);   // bottom_field_pic_order_in_frame_present_flag
  BsWriteUE(bs, 0);       // num_slice_groups_minus1
  BsWriteUE(bs, 0);       // num_ref_idx_l0_default_active_minus1
  BsWriteUE(bs, 0);       // num_ref_idx_l1_default_active_minus1
  BsWriteOneBit(bs, 0);   // weighted_pred_flag
  BsWriteBits(bs, 2, 0);  // weighted_bipred_idc
  // Stored relative to 26, so the value set by QvsInitPps is written as 0.
  BsWriteSE(bs, pps->iPicInitQp - 26);
  BsWriteSE(bs, pps->iPicInitQs - 26);
  BsWriteSE(bs, pps->uiChromaQpIndexOffset);
  BsWriteOneBit(bs, pps->bDeblockingFilterControlPresentFlag);
  BsWriteOneBit(bs, 0);  // constrained_intra_pred_flag
  BsWriteOneBit(bs, 0);  // redundant_pic_cnt_present_flag
  // This tail is optional: without it a decoder finds the trailing bits here and takes the 8x8
  // transform as off.
  if (pps->bTransform8x8ModeFlag) {
    BsWriteOneBit(bs, 1);  // transform_8x8_mode_flag
    BsWriteOneBit(bs, 0);  // pic_scaling_matrix_present_flag
    BsWriteSE(bs, 0);      // second_chroma_qp_index_offset
  }
  BsRbspTrailingBits(bs);
  return 0;
}

}  // namespace Qv264Enc
