/*
 * Checks how public encoder settings turn into coding parameters: defaults, the changes made for a
 * complexity mode, limiting and derivation during translation, temporal identifiers, and
 * conversion of a record to and from text. The usual path takes a default public record, changes a
 * few fields, fills a coding record with defaults and translates the first into the second. That
 * default fill must come first, since translation leaves some fields as they were. Rules are
 * mostly kept as table rows, so a new one usually needs just another row.
 */
#include "codec/h264_encoder/param_svc.h"

#include <functional>
#include <string>
#include <vector>

#include "codec/h264_encoder/param_debug_string.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// The record starts uninitialised and is filled by a temporary encoder that has not been set up
// with any parameters. It is returned by value, so nothing depends on the encoder afterwards.
TagEncParamExt Defaults() {
  TagEncParamExt ext;
  CQv264SVCEncoder encoder;
  encoder.GetDefaultParams(&ext);
  return ext;
}

TEST(TagQvsSvcCodingParamTest, ExtendedDefaults) {
  const TagEncParamExt p = Defaults();
  EXPECT_EQ(p.iUsageType, CAMERA_VIDEO_LIVE);
  // There is no default picture size. A caller has to set one, because validation refuses 0 x 0.
  EXPECT_EQ(p.iPicWidth, 0);
  EXPECT_EQ(p.iRCMode, RC_MODE_QUALITY);
  EXPECT_EQ(p.iTemporalLayerNum, 1);
  EXPECT_EQ(p.iSpatialLayerNum, 1);
  EXPECT_EQ(p.iComplexityMode, LOW_COMPLEXITY);
  EXPECT_TRUE(p.bEnableFinePartition);
  EXPECT_TRUE(p.bEnableSubPelRefine);
  EXPECT_EQ(p.uiIntraPeriod, 0u);
  // -1 leaves the number of reference frames to be worked out later from the other settings.
  EXPECT_EQ(p.iNumRefFrame, -1);
  EXPECT_EQ(p.eSpsPpsIdStrategy, INCREASING_ID);
  EXPECT_FALSE(p.bPrefixNalAddingCtrl);
  EXPECT_EQ(p.iEntropyCodingModeFlag, 0);
  EXPECT_EQ(p.iMaxBitrate, 0);
  // Together with the minimum of 0 this spans the whole QP range of 8-bit H.264.
  EXPECT_EQ(p.iMaxQp, 51);
  EXPECT_EQ(p.iMinQp, 0);
  EXPECT_EQ(p.uiMaxNalSize, 0u);
  EXPECT_FALSE(p.bEnableLongTermReference);
  EXPECT_EQ(p.iLTRRefNum, 0);
  EXPECT_EQ(p.iLtrMarkPeriod, 5u);
  EXPECT_EQ(p.iMultipleThreadIdc, 1);
  EXPECT_TRUE(p.bSliceLoadBalancing);
  EXPECT_EQ(p.iLoopFilterDisableIdc, 0);
  EXPECT_TRUE(p.bEnableAdaptiveQuant);
  EXPECT_TRUE(p.bEnableCropping);
  EXPECT_TRUE(p.bEnableSceneChangeDetect);
  EXPECT_FALSE(p.bEnableBackgroundDetection);
  EXPECT_FALSE(p.bTransform8x8);
  EXPECT_TRUE(p.bOnlyRefReceivedFrm);
  EXPECT_EQ(p.iSpeedI8x8, 2);
  EXPECT_EQ(p.iInitialIdrQP, 42);
  EXPECT_EQ(p.iLookahead, 0);
  EXPECT_FALSE(p.bEnableMbtree);
  for (float w : p.layerWeights)
    EXPECT_EQ(w, 0.0f);
  for (const SSpatialLayerConfig& l : p.sSpatialLayers) {
    // The highest rate translation lets through, so an untouched layer simply follows the overall
    // maximum frame rate.
    EXPECT_EQ(l.fFrameRate, 60.0f);
    EXPECT_EQ(l.iDLayerQp, 26);
    EXPECT_EQ(l.uiProfileIdc, PRO_UNKNOWN);
    EXPECT_EQ(l.uiLevelIdc, LEVEL_UNKNOWN);
    EXPECT_EQ(l.sSliceArgument.uiSliceMode, SM_SINGLE_SLICE);
    EXPECT_EQ(l.sSliceArgument.uiSliceSizeConstraint, 1500u);
    // In the H.264 VUI tables 5 stands for an unspecified video format, and the 2s below for
    // unspecified primaries, transfer and matrix.
    EXPECT_EQ(l.uiVuiVideoFormat, 5);
    EXPECT_EQ(l.uiVuiColourPrimaries, 2);
    EXPECT_EQ(l.uiVuiTransfer, 2);
    EXPECT_EQ(l.uiVuiMatrixCoeffs, 2);
    EXPECT_FALSE(l.bVideoSignalInfoPresent);
  }
}

TEST(TagQvsSvcCodingParamTest, ComplexityDefaultsOnlyForLowComplexity) {
  for (EComplexityMode mode :
       {LOW_COMPLEXITY, MEDIUM_COMPLEXITY, HIGH_COMPLEXITY}) {
    // A fresh record per mode keeps the changes of one round out of the next.
    TagEncParamExt p = Defaults();
    p.iComplexityMode = mode;
    // These fields are set to the opposite of what low complexity demands; otherwise the checks
    // below would pass on defaults alone. Scene change detection, adaptive quantisation and fine
    // partitions are on by default and need no such step.
    p.bTransform8x8 = true;
    p.iEntropyCodingModeFlag = 1;
    p.iLookahead = 10;
    p.bEnableMbtree = true;
    p.bEnableBackgroundDetection = true;
    p.bEnableSubPelRefine = false;
    const TagEncParamExt before = p;
    CQv264SVCEncoder encoder;
    EXPECT_EQ(encoder.ParamDefaultByComplexity(&p), 0);
    if (mode != LOW_COMPLEXITY) {
      // Comparing the text lines covers the listed fields in one go and prints the differing ones,
      // and structure padding plays no part.
      EXPECT_EQ(ToDebugLines(p), ToDebugLines(before)) << mode;
      continue;
    }
    EXPECT_FALSE(p.bTransform8x8);
    EXPECT_EQ(p.iEntropyCodingModeFlag, 0);
    // In H.264 the value 1 switches the deblocking filter off, so this field goes up while the
    // other tools go to 0.
    EXPECT_EQ(p.iLoopFilterDisableIdc, 1);
    EXPECT_EQ(p.iLookahead, 0);
    EXPECT_FALSE(p.bEnableMbtree);
    EXPECT_FALSE(p.bEnableSceneChangeDetect);
    EXPECT_FALSE(p.bEnableBackgroundDetection);
    EXPECT_FALSE(p.bEnableAdaptiveQuant);
    EXPECT_FALSE(p.bEnableFinePartition);
    // The one tool that is switched on, which is why it was cleared beforehand.
    EXPECT_TRUE(p.bEnableSubPelRefine);
  }
}

TEST(TagQvsSvcCodingParamTest, CodingDefaultsAddDerivedStart) {
  TagQvsSvcCodingParam p;
  p.FillDefault();
  // One temporal layer means a group of a single picture; translation recomputes this from the
  // layer count.
  EXPECT_EQ(p.uiGopSize, 1u);
  EXPECT_EQ(p.iMaxNumRefFrame, -1);
  EXPECT_EQ(p.pCurPath, nullptr);
  EXPECT_FALSE(p.bMultiThreadFlag);
  EXPECT_EQ(p.iBitsVaryPercentage, 10);
  EXPECT_EQ(p.SUsedPicRect.iWidth, 0);
  EXPECT_EQ(p.sDependencyLayers[0].iLayerStages, 0);
  EXPECT_EQ(p.iMaxQp, 51);
}

TEST(TagQvsSvcCodingParamTest, ParamTranscodeTable) {
  struct Case {
    const char* name;
    // Changes the public record before translation; check then reads the coding record it
    // produced.
    std::function<void(TagEncParamExt&)> set;
    std::function<void(const TagQvsSvcCodingParam&)> check;
  };
  const Case kCases[] = {
      {"frame rate below 1", [](TagEncParamExt& e) { e.fMaxFrameRate = 0.5f; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.fMaxFrameRate, 1.0f);
         // The layer's default of 60 comes down to the overall rate after that has been raised
         // from 0.5 to 1.
         EXPECT_EQ(p.sSpatialLayers[0].fFrameRate, 1.0f);
       }},
      {"frame rate above 60", [](TagEncParamExt& e) { e.fMaxFrameRate = 90; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.fMaxFrameRate, 60.0f);
         EXPECT_EQ(p.sDependencyLayers[0].fInputFrameRate, 60.0f);
       }},
      {"layer rate limited to the maximum",
       [](TagEncParamExt& e) {
         // The layer rate is limited from both sides, to at least 1 and at most the overall 30, so
         // 0 ends at 1.
         e.fMaxFrameRate = 30;
         e.sSpatialLayers[0].fFrameRate = 0;
       },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].fFrameRate, 1.0f);
         EXPECT_EQ(p.sDependencyLayers[0].fOutputFrameRate, 1.0f);
       }},
      {"intra period rounded up to the GOP",
       [](TagEncParamExt& e) {
         // Three temporal layers give a group of 1 << 2 = 4 pictures. A period of 5 would end
         // inside a group, so it goes up to the next multiple, 8.
         e.iTemporalLayerNum = 3;
         e.uiIntraPeriod = 5;
       },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.uiGopSize, 4u);
         EXPECT_EQ(p.uiIntraPeriod, 8u);
       }},
      {"intra period -1 becomes 0",
       [](TagEncParamExt& e) { e.uiIntraPeriod = UINT32_MAX; },
       [](const TagQvsSvcCodingParam& p) { EXPECT_EQ(p.uiIntraPeriod, 0u); }},
      {"temporal layers give GOP size and stages",
       [](TagEncParamExt& e) { e.iTemporalLayerNum = 3; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.uiGopSize, 4u);
         // Stages are the base-2 logarithm of the group size: 4 pictures, 2 stages.
         EXPECT_EQ(p.uiGopStages, 2);
       }},
      {"temporal layers limited to 4",
       [](TagEncParamExt& e) { e.iTemporalLayerNum = 7; },
       [](const TagQvsSvcCodingParam& p) {
         // The limit applies before the group size is derived, hence 1 << 3 = 8 rather than 1 <<
         // 6.
         EXPECT_EQ(p.iTemporalLayerNum, 4);
         EXPECT_EQ(p.uiGopSize, 8u);
       }},
      {"temporal layers at least 1",
       [](TagEncParamExt& e) { e.iTemporalLayerNum = 0; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iTemporalLayerNum, 1);
         EXPECT_EQ(p.uiGopSize, 1u);
       }},
      {"profile 100 with CABAC",
       [](TagEncParamExt& e) { e.iEntropyCodingModeFlag = 1; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_HIGH);
       }},
      {"profile 66 with CAVLC", [](TagEncParamExt& e) {},
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
       }},
      {"profile 83 for a later layer",
       [](TagEncParamExt& e) { e.iSpatialLayerNum = 2; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, PRO_SCALABLE_BASELINE);
       }},
      {"later layer keeps AVC profile under simulcast",
       [](TagEncParamExt& e) {
         e.iSpatialLayerNum = 2;
         // Under simulcast the layers are independent AVC streams, so the second one gets the same
         // profile as the first instead of a scalable one.
         e.bSimulcastAVC = true;
       },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, PRO_BASELINE);
       }},
      {"given profile kept",
       [](TagEncParamExt& e) { e.sSpatialLayers[0].uiProfileIdc = PRO_MAIN; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_MAIN);
       }},
      {"integral frame rate fraction",
       [](TagEncParamExt& e) { e.fMaxFrameRate = 25; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiFrameRateNum, 25u);
         EXPECT_EQ(p.sSpatialLayers[0].uiFrameRateDen, 1u);
       }},
      {"fractional rate reduced by gcd",
       [](TagEncParamExt& e) {
         e.fMaxFrameRate = 30;
         e.sSpatialLayers[0].fFrameRate = 12.5f;
       },
       [](const TagQvsSvcCodingParam& p) {
         // 12.5 is 1250/100, and dividing by the common factor 50 leaves 25/2.
         EXPECT_EQ(p.sSpatialLayers[0].uiFrameRateNum, 25u);
         EXPECT_EQ(p.sSpatialLayers[0].uiFrameRateDen, 2u);
       }},
      {"29.97 as 2997/100", [](TagEncParamExt& e) { e.fMaxFrameRate = 29.97f; },
       [](const TagQvsSvcCodingParam& p) {
         // 2997 and 100 share no factor, so the fraction stays. A float cannot hold 29.97 exactly,
         // yet the numerator must still come out as 2997.
         EXPECT_EQ(p.sSpatialLayers[0].uiFrameRateNum, 2997u);
         EXPECT_EQ(p.sSpatialLayers[0].uiFrameRateDen, 100u);
       }},
      {"single layer takes picture size and bit rates",
       [](TagEncParamExt& e) {
         e.iTargetBitrate = 500000;
         // A maximum below the target is contradictory; translation lifts it to the target of
         // 500000. A maximum of 0 is a different case and stays 0, meaning unspecified.
         e.iMaxBitrate = 400000;
       },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iMaxBitrate, 500000);
         EXPECT_EQ(p.sSpatialLayers[0].iVideoWidth, 640);
         // The coded height is rounded up to whole macroblocks, 23 * 16 = 368, while the source
         // height keeps 360. The difference is what cropping later hides.
         EXPECT_EQ(p.sSpatialLayers[0].iVideoHeight, 368);
         EXPECT_EQ(p.sDependencyLayers[0].iSrcLayerHeight, 360);
         EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 500000);
         EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 500000);
         EXPECT_EQ(p.SUsedPicRect.iHeight, 360);
       }},
      {"layer size limited to the picture",
       [](TagEncParamExt& e) {
         // A size above the picture and a size of zero or less both fall back to the picture's
         // own, 640 and 360 here.
         e.sSpatialLayers[0].iVideoWidth = 2000;
         e.sSpatialLayers[0].iVideoHeight = -5;
       },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sDependencyLayers[0].iSrcLayerWidth, 640);
         EXPECT_EQ(p.sDependencyLayers[0].iSrcLayerHeight, 360);
       }},
      {"zero maximum bit rate stays unspecified",
       [](TagEncParamExt& e) { e.iTargetBitrate = 500000; },
       [](const TagQvsSvcCodingParam& p) { EXPECT_EQ(p.iMaxBitrate, 0); }},
      {"long-term count only with long-term references",
       [](TagEncParamExt& e) { e.iLTRRefNum = 4; },
       [](const TagQvsSvcCodingParam& p) { EXPECT_EQ(p.iLTRRefNum, 0); }},
      {"unknown strategy keeps the default",
       [](TagEncParamExt& e) {
         // No enumerator has to match this number; translation must ignore it and not copy it.
         e.eSpsPpsIdStrategy = static_cast<EParameterSetStrategy>(4);
       },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.eSpsPpsIdStrategy, INCREASING_ID);
       }},
      {"listing strategy copied",
       [](TagEncParamExt& e) { e.eSpsPpsIdStrategy = SPS_PPS_LISTING; },
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.eSpsPpsIdStrategy, SPS_PPS_LISTING);
       }},
      {"speed, lookahead and ROI method limited",
       [](TagEncParamExt& e) {
         e.iSpeedI8x8 = 9;
         e.iLookahead = 300;
         e.iRoiMethod = -2;
       },
       [](const TagQvsSvcCodingParam& p) {
         // Limits are 0 to 3 for the speed and 0 to 100 for the lookahead; a negative ROI method
         // goes up to 0.
         EXPECT_EQ(p.iSpeedI8x8, 3);
         EXPECT_EQ(p.iLookahead, 100);
         EXPECT_EQ(p.iRoiMethod, 0);
       }},
      {"reference count raises the maximum",
       [](TagEncParamExt& e) { e.iNumRefFrame = 4; },
       [](const TagQvsSvcCodingParam& p) {
         // The maximum starts at -1, so a given count of 4 has to pull it along, or the count
         // would exceed it.
         EXPECT_EQ(p.iMaxNumRefFrame, 4);
         EXPECT_EQ(p.iNumRefFrame, 4);
       }},
      {"received-only flag keeps its default",
       [](TagEncParamExt& e) { e.bOnlyRefReceivedFrm = false; },
       [](const TagQvsSvcCodingParam& p) {
         // The false in the public record is not taken over; the value from the default fill
         // stands.
         EXPECT_TRUE(p.bOnlyRefReceivedFrm);
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TagEncParamExt ext = Defaults();
    // Set before the row's own change, so that a row can override the size.
    ext.iPicWidth = 640;
    ext.iPicHeight = 360;
    c.set(ext);
    TagQvsSvcCodingParam p;
    // Rows that expect a default to survive, such as the unknown strategy, depend on this call.
    p.FillDefault();
    EXPECT_EQ(p.ParamTranscode(ext), 0);
    c.check(p);
  }
}

TEST(TagQvsSvcCodingParamTest, ParamBaseTranscode) {
  TagEncParamBase base = {SCREEN_CONTENT_NEW, 1280, 721, 800000,
                          RC_MODE_BITRATE,    75.0f};
  TagQvsSvcCodingParam p;
  p.FillDefault();
  EXPECT_EQ(p.ParamBaseTranscode(base), 0);
  EXPECT_EQ(p.fMaxFrameRate, 60.0f);
  EXPECT_EQ(p.iUsageType, SCREEN_CONTENT_NEW);
  EXPECT_EQ(p.iRCMode, RC_MODE_BITRATE);
  // The used height is made even, 721 to 720, as 4:2:0 chroma needs. The layer source height keeps
  // 721, and the coded height rounds up to 46 * 16 = 736.
  EXPECT_EQ(p.SUsedPicRect.iHeight, 720);
  EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_UNKNOWN);
  EXPECT_EQ(p.sSpatialLayers[0].iVideoHeight, 736);
  EXPECT_EQ(p.sDependencyLayers[0].iSrcLayerHeight, 721);
  EXPECT_EQ(p.sSpatialLayers[0].iSpatialBitrate, 800000);
  EXPECT_EQ(p.sSpatialLayers[0].fFrameRate, 60.0f);
  EXPECT_EQ(p.sDependencyLayers[0].fOutputFrameRate, 60.0f);

  // Starts over from defaults. The entropy flag is not part of the base record, so it must be set
  // on the coding record between the fill and the translation.
  p.FillDefault();
  p.iEntropyCodingModeFlag = 1;
  p.ParamBaseTranscode(base);
  // The base translation picks main for CABAC, whereas the extended one picks high.
  EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_MAIN);
}

TEST(GetLogFactorTest, PowersOfTwoOnly) {
  const struct {
    // The result is the base-2 logarithm of upper / base, so 7.5 to 30 gives 2. Ratios that are
    // not a power of two give -1, even one as near as 60.01 / 30.
    double base;
    double upper;
    int result;
  } kCases[] = {{30, 30, 0},  {15, 30, 1},  {7.5, 30, 2},   {1, 8, 3},
                {20, 30, -1}, {10, 25, -1}, {30, 60.01, -1}};
  for (const auto& c : kCases) {
    EXPECT_EQ(GetLogFactor(c.base, c.upper), c.result)
        << c.base << " " << c.upper;
  }
}

TEST(TagQvsSvcCodingParamTest, DetermineTemporalSettingsGivesTemporalIds) {
  const struct {
    int temporal_layers;
    float layer_rate;
    int result;
    // Temporal identifiers by position in the group, plus the first picture of the next group. For
    // 3 layers over 4 pictures, position 2 gets 1 and the odd positions get 2. The value 255 marks
    // pictures this layer does not code, as with 15 of 30 frames/s.
    std::vector<int> ids;
    int top;
  } kCases[] = {
      {1, 30, 0, {0, 0}, 0},
      {2, 30, 0, {0, 1, 0}, 1},
      {3, 30, 0, {0, 2, 1, 2, 0}, 2},
      {4, 30, 0, {0, 3, 2, 3, 1, 3, 2, 3, 0}, 3},
      {3, 15, 0, {0, 255, 1, 255, 0}, 1},
      {2, 7.5f, 16, {}, 0},
      {3, 20, 16, {}, 0},
  };
  for (const auto& c : kCases) {
    TagEncParamExt ext = Defaults();
    ext.iPicWidth = 320;
    ext.iPicHeight = 240;
    ext.fMaxFrameRate = 30;
    ext.iTemporalLayerNum = c.temporal_layers;
    ext.sSpatialLayers[0].fFrameRate = c.layer_rate;
    TagQvsSvcCodingParam p;
    p.FillDefault();
    p.ParamTranscode(ext);
    // 7.5 of 30 frames/s drops two halvings but 2 temporal layers offer one, and 30 / 20 is no
    // power of two; both give 16.
    EXPECT_EQ(p.DetermineTemporalSettings(), c.result) << c.temporal_layers;
    if (c.result != 0)
      continue;
    const TagDLayerParam& d = p.sDependencyLayers[0];
    for (size_t j = 0; j < c.ids.size(); ++j)
      EXPECT_EQ(d.uiCodingIdxToTid[j], c.ids[j]) << c.temporal_layers << j;
    EXPECT_EQ(d.iTopTemporalId, c.top);
    // Stages follow the temporal layer count, not the layer's rate: with 3 layers at 15 of 30 they
    // stay 2 while the top identifier falls to 1.
    EXPECT_EQ(p.uiGopStages, c.temporal_layers - 1);
  }
}

TEST(ParamDebugStringTest, LinesFollowTheRecordAndSetByName) {
  TagEncParamExt ext = Defaults();
  const std::vector<std::string> lines = ToDebugLines(ext);
  ASSERT_GE(lines.size(), 10u);
  // Positions are fixed by the field order of the record, so inserting a field there moves these
  // indices.
  EXPECT_EQ(lines[0], "iUsageType=0");
  EXPECT_EQ(lines[5], "fMaxFrameRate=0.000000");
  EXPECT_EQ(lines[8], "sSpatialLayers[0].iVideoWidth=0");
  EXPECT_EQ(lines.back(), "bEnableMbtree=0");
  EXPECT_TRUE(SetFieldFromString(&ext, "sSpatialLayers[1].fFrameRate", "12.5"));
  EXPECT_EQ(ext.sSpatialLayers[1].fFrameRate, 12.5f);
  EXPECT_TRUE(SetFieldFromString(&ext, "layerWeights", "0.5,0.5"));
  EXPECT_EQ(ext.layerWeights[1], 0.5f);
  // Wraps to the largest unsigned value, which translation then treats as 0.
  EXPECT_TRUE(SetFieldFromString(&ext, "uiIntraPeriod", "-1"));
  EXPECT_EQ(ext.uiIntraPeriod, UINT32_MAX);
  EXPECT_TRUE(SetFieldFromString(&ext, "bEnableRefCtrl", "1"));
  EXPECT_TRUE(ext.bEnableRefCtrl);
  // Refused are an unknown name, a number with trailing characters, and a list longer than the
  // array.
  EXPECT_FALSE(SetFieldFromString(&ext, "iNoSuchField", "1"));
  EXPECT_FALSE(SetFieldFromString(&ext, "iPicWidth", "12x"));
  EXPECT_FALSE(SetFieldFromString(&ext, "layerWeights", "1,1,1,1,1"));
}

}  // namespace
}  // namespace Qv264Enc
