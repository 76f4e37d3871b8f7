/*
 * Runs parameter validation on table rows and checks its return code, its log lines and how it
 * rewrites the parameters. A row starts from an accepted 720p setup, changes the public record,
 * has it translated, may then change the coding record directly, and is validated with a capturing
 * log. The second step of changes exists because translation itself limits and derives values, so
 * some bad input reaches the validator only that way. Further tests call single helpers directly.
 * The processor count is fixed around the tests because automatic slice counts depend on it.
 */
#include "codec/h264_encoder/param_validation.h"

#include <functional>
#include <string>
#include <vector>

#include "codec/h264_encoder/common/cpu_info.h"
#include "codec/h264_encoder/level_limits.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace param_validation_test {
namespace {

using Qv264Common::kQv264LogDebug;
using Qv264Common::kQv264LogError;
using Qv264Common::kQv264LogInfo;
using Qv264Common::kQv264LogWarning;

// A 1280x720 camera stream at 30 frames/s and 1 Mbit/s under bit-rate
// control, which validation accepts as it is.
TagEncParamExt BaseExt() {
  TagEncParamExt e;
  // The static form fills the public record, while the call without arguments in Run fills a
  // coding record.
  TagQvsSvcCodingParam::FillDefault(e);
  e.iPicWidth = 1280;
  e.iPicHeight = 720;
  e.iTargetBitrate = 1000000;
  e.iRCMode = RC_MODE_BITRATE;
  e.fMaxFrameRate = 30;
  e.iMinQp = 10;
  e.iMaxQp = 40;
  return e;
}

// One row of the tables. The two change functions run at different points: ext before translation,
// so its values are limited and spread into derived fields, and coding after it, so its values
// reach the validator untouched.
struct Case {
  const char* name;
  // Changes to the public parameters before translation.
  std::function<void(TagEncParamExt&)> ext;
  // Changes to the coding parameters after translation.
  std::function<void(TagQvsSvcCodingParam&)> coding;
  // 0 covers accepted input, including input that was corrected on the way. Refusals in the tables
  // give 2 or 16.
  int result;
  // The line expected, or none when level is 0.
  int level;
  // Not looked at when level is 0. Such a row says nothing about the log and does not prove that
  // it stayed empty.
  std::string message;
  std::function<void(const TagQvsSvcCodingParam&)> check;
};

// Placeholders for unused steps. Run calls the three functions without testing them, and calling
// an empty std::function throws.
void NoExt(TagEncParamExt&) {}
void NoCoding(TagQvsSvcCodingParam&) {}
void NoCheck(const TagQvsSvcCodingParam&) {}

class ParamValidationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed count makes the row that asks for an automatic number of slices expect 6 on any
    // machine.
    Qv264Common::Qv264SetLogicalProcessCountForTesting(6);
  }
  void TearDown() override {
    // Puts the count back to 0 so that the 6 does not carry over to other tests in the same
    // program.
    Qv264Common::Qv264SetLogicalProcessCountForTesting(0);
  }

  // Builds new records for the row, so rows cannot influence one another and their order does not
  // matter.
  void Run(const Case& c) {
    SCOPED_TRACE(c.name);
    TagEncParamExt ext = BaseExt();
    c.ext(ext);
    TagQvsSvcCodingParam p;
    p.FillDefault();
    p.ParamTranscode(ext);
    // Has to follow the translation, which would otherwise overwrite these changes or limit them.
    c.coding(p);
    LogCapture capture;
    // The captured lines are added to the failure text, so a wrong code can be traced to the check
    // that produced it.
    EXPECT_EQ(ParamValidationExt(capture.log(), &p), c.result)
        << capture.Dump();
    if (c.level != 0) {
      EXPECT_TRUE(capture.Has(c.level, c.message)) << c.message << "\n"
                                                   << capture.Dump();
    }
    // Also runs for refused rows; these pass NoCheck because the record may be left half
    // corrected.
    c.check(p);
  }
};

TEST_F(ParamValidationTest, CorrectionsAndRefusalsOfTheWholeCheck) {
  // Zero temporal layers and a group of 16 pictures are set in the second step. Translation limits
  // temporal layers to 1 through 4 and derives the group size from them, 8 at most, so the public
  // record could not bring these values here.
  const Case kCases[] = {
      {"usage 1 becomes 2",
       [](TagEncParamExt& e) { e.iUsageType = SCREEN_CONTENT_REAL_TIME; },
       NoCoding, 0, kQv264LogWarning,
       "ParamValidationExt(), SCREEN_CONTENT_REAL_TIME is not supported now! "
       "Auto reset to SCREEN_CONTENT_NEW!",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iUsageType, SCREEN_CONTENT_NEW);
       }},
      {"usage 3 refused",
       [](TagEncParamExt& e) { e.iUsageType = static_cast<EUsageType>(3); },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(),Invalid usage type = 3", NoCheck},
      {"five spatial layers refused", NoExt,
       [](TagQvsSvcCodingParam& p) { p.iSpatialLayerNum = 5; }, 2,
       kQv264LogError,
       "ParamValidationExt(), monitor invalid pCodingParam->iSpatialLayerNum: "
       "5!",
       NoCheck},
      {"zero temporal layers refused", NoExt,
       [](TagQvsSvcCodingParam& p) { p.iTemporalLayerNum = 0; }, 2,
       kQv264LogError,
       "ParamValidationExt(), monitor invalid "
       "pCodingParam->iTemporalLayerNum: 0!",
       NoCheck},
      {"weight above 1 clears the weights",
       [](TagEncParamExt& e) {
         // Two temporal layers bring the first two weights into play. Weight 1 is out of range by
         // itself, and the valid 0.5 of layer 0 is cleared along with it.
         e.iTemporalLayerNum = 2;
         e.layerWeights[0] = 0.5f;
         e.layerWeights[1] = 1.5f;
       },
       NoCoding, 0, kQv264LogWarning,
       "ParamValidationExt(), monitor invalid pCodingParam->layerWeights for "
       "layer 1: 1.50, will use default value",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.layerWeights[0], 0.0f);
         EXPECT_EQ(p.layerWeights[1], 0.0f);
       }},
      {"weights not summing to 1 cleared",
       [](TagEncParamExt& e) {
         e.iTemporalLayerNum = 3;
         e.layerWeights[0] = 0.5f;
         e.layerWeights[1] = 0.2f;
         // 0.5 + 0.2 + 0.1 is 0.8. No single weight is wrong here; the total alone clears them.
         e.layerWeights[2] = 0.1f;
       },
       NoCoding, 0, kQv264LogWarning,
       "ParamValidationExt(), monitor invalid total "
       "pCodingParam->layerWeights is not 1.0: 0.80, will use default value",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.layerWeights[0], 0.0f);
       }},
      {"weights summing to 1 kept",
       [](TagEncParamExt& e) {
         e.iTemporalLayerNum = 3;
         e.layerWeights[0] = 0.5f;
         e.layerWeights[1] = 0.2f;
         // Completes the sum to 1.0, so the same set of layers now keeps its weights.
         e.layerWeights[2] = 0.3f;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.layerWeights[1], 0.2f);
       }},
      {"GOP size 16 refused", NoExt,
       [](TagQvsSvcCodingParam& p) { p.uiGopSize = 16; }, 2, kQv264LogError,
       "ParamValidationExt(), monitor invalid pCodingParam->uiGopSize: 16!",
       NoCheck},
      {"ROI method clipped", NoExt,
       [](TagQvsSvcCodingParam& p) { p.iRoiMethod = 7; }, 0, kQv264LogError,
       "ParamValidationExt(7), the value of iRoiMethod ranges from 0 to 2, "
       "will be clipped",
       [](const TagQvsSvcCodingParam& p) { EXPECT_EQ(p.iRoiMethod, 2); }},
      {"intra period below the GOP refused",
       [](TagEncParamExt& e) { e.iTemporalLayerNum = 3; },
       [](TagQvsSvcCodingParam& p) { p.uiIntraPeriod = 2; }, 2, kQv264LogError,
       "ParamValidationExt(), uiIntraPeriod(2) should be not less than that "
       "of uiGopSize(4) or -1 specified!",
       NoCheck},
      {"intra period not a multiple refused",
       [](TagEncParamExt& e) { e.iTemporalLayerNum = 3; },
       [](TagQvsSvcCodingParam& p) { p.uiIntraPeriod = 6; }, 2, kQv264LogError,
       "ParamValidationExt(), uiIntraPeriod(6) should be multiple of "
       "uiGopSize(4) or -1 specified!",
       NoCheck},
      {"thread count sets the multi-threading flag",
       [](TagEncParamExt& e) { e.iMultipleThreadIdc = 0; }, NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) { EXPECT_TRUE(p.bMultiThreadFlag); }},
      {"simulcast clears prefix NAL units",
       [](TagEncParamExt& e) {
         e.bSimulcastAVC = true;
         e.bPrefixNalAddingCtrl = true;
         // Simulcast changes this as well: the listing strategy goes back to increasing
         // identifiers, although the logged line names just the prefix setting.
         e.eSpsPpsIdStrategy = SPS_LISTING;
       },
       NoCoding, 0, kQv264LogInfo,
       "ParamValidationExt(), bSimulcastAVC(1) is not compatible with "
       "bPrefixNalAddingCtrl(1) true, adjusted bPrefixNalAddingCtrl to false",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_FALSE(p.bPrefixNalAddingCtrl);
         EXPECT_EQ(p.eSpsPpsIdStrategy, INCREASING_ID);
       }},
      {"reference control off with temporal layers",
       [](TagEncParamExt& e) {
         e.bEnableRefCtrl = true;
         // One temporal layer too many for reference control. The call still succeeds and gives up
         // reference control, not the layers.
         e.iTemporalLayerNum = 2;
       },
       NoCoding, 0, kQv264LogInfo,
       "ParamValidationExt(), bEnableRefCtrl(1) is not compatible with "
       "iTemporalLayerNum(2), adjusted to false",
       [](const TagQvsSvcCodingParam& p) { EXPECT_FALSE(p.bEnableRefCtrl); }},
      {"long-term references need reference control",
       [](TagEncParamExt& e) { e.bEnableLongTermReference = true; }, NoCoding,
       0, kQv264LogWarning,
       "ParamValidationExt(), bEnableLongTermReference(1) should be false "
       "when bEnableRefCtrl is off, it has been set to false automaticlly",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_FALSE(p.bEnableLongTermReference);
         // With long-term references off, their count must be 0 too, or later sums of references
         // would include them.
         EXPECT_EQ(p.iLTRRefNum, 0);
       }},
      {"reference count automatic without reference control",
       [](TagEncParamExt& e) { e.iNumRefFrame = 3; }, NoCoding, 0,
       kQv264LogInfo,
       "ParamValidationExt(), iNumRefFrame(3) is not compatible with "
       "bEnableRefCtrl is false, adjusted to AUTO",
       NoCheck},
      {"reference control switches long-term references on",
       [](TagEncParamExt& e) { e.bEnableRefCtrl = true; }, NoCoding, 0,
       kQv264LogWarning,
       "ParamValidationExt(), bEnableLongTermReference(0) should be true "
       "when bEnableRefCtrl is on, it has been set to true automaticlly",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_TRUE(p.bEnableLongTermReference);
         // Both values are filled in by validation: nothing was asked for except reference
         // control, yet long-term references are switched on with 9 of them, and the automatic
         // count of -1 turns into 16.
         EXPECT_EQ(p.iLTRRefNum, 9);
         EXPECT_EQ(p.iNumRefFrame, 16);
       }},
      {"reference control takes 16 references",
       [](TagEncParamExt& e) { e.bEnableRefCtrl = true; }, NoCoding, 0,
       kQv264LogInfo,
       "ParamValidationExt(), iNumRefFrame(-1) is not compatible with "
       "bEnableRefCtrl is true, adjusted to 16",
       NoCheck},
      {"long-term count forced to 9",
       [](TagEncParamExt& e) {
         e.bEnableRefCtrl = true;
         e.bEnableLongTermReference = true;
         // Two is a plausible request but the count is fixed at 9, so it is replaced rather than
         // refused.
         e.iLTRRefNum = 2;
         e.iNumRefFrame = 4;
       },
       NoCoding, 0, kQv264LogWarning,
       "iLTRRefNum(2) does not equal to currently supported num: 9, will be "
       "reset to 9",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iLTRRefNum, 9);
         // The 4 requested references plus the 9 long-term ones. The maximum is raised to the same
         // 13.
         EXPECT_EQ(p.iNumRefFrame, 13);
         EXPECT_EQ(p.iMaxNumRefFrame, 13);
       }},
      {"intra 8x8 speed clipped", NoExt,
       [](TagQvsSvcCodingParam& p) { p.iSpeedI8x8 = 7; }, 0, kQv264LogWarning,
       "ParamValidationExt(), the iSpeedI8x8 not in range of (0, 3), will "
       "clip to 3",
       NoCheck},
      {"lookahead clipped", NoExt,
       [](TagQvsSvcCodingParam& p) { p.iLookahead = -4; }, 0, kQv264LogWarning,
       "ParamValidationExt(), the iLookahead not in range of (0, 100), will "
       "clip to 0",
       NoCheck},
      {"mbtree cleared without lookahead",
       [](TagEncParamExt& e) { e.bEnableMbtree = true; }, NoCoding, 0,
       kQv264LogWarning,
       "ParamValidationExt(), bEnableMbtree(1) can not ture when iLookahead "
       "<= 0 or bEnableRefCtrl=true or iTemporalLayerNum > 1, it has been set "
       "to false automaticlly",
       [](const TagQvsSvcCodingParam& p) { EXPECT_FALSE(p.bEnableMbtree); }},
      {"mbtree kept with lookahead",
       [](TagEncParamExt& e) {
         e.bEnableMbtree = true;
         // A lookahead above 0 is one of three conditions; the others, no reference control and a
         // single temporal layer, hold by default.
         e.iLookahead = 10;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) { EXPECT_TRUE(p.bEnableMbtree); }},
      {"mbtree cleared with temporal layers",
       [](TagEncParamExt& e) {
         e.bEnableMbtree = true;
         // Satisfies the lookahead condition, so the clearing can come only from the second
         // temporal layer.
         e.iLookahead = 10;
         e.iTemporalLayerNum = 2;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) { EXPECT_FALSE(p.bEnableMbtree); }},
      {"two spatial layers refused",
       [](TagEncParamExt& e) { e.iSpatialLayerNum = 2; }, NoCoding, 2,
       kQv264LogError,
       "ParamValidationExt(), Invalid iSpatialLayerNum(), only "
       "iSpatialLayerNum=1 is supported!",
       NoCheck},
      {"layer smaller than the picture refused",
       [](TagEncParamExt& e) { e.sSpatialLayers[0].iVideoWidth = 640; },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), input/output resolution mismatch, input: "
       "1280x720, output: 640x720",
       NoCheck},
      {"4096x2304 accepted",
       [](TagEncParamExt& e) {
         // 4096 * 2304 is exactly the limit of 9437184, which shows that the limit itself is
         // allowed.
         e.iPicWidth = 4096;
         e.iPicHeight = 2304;
       },
       NoCoding, 0, 0, "", NoCheck},
      {"4112x2304 refused",
       [](TagEncParamExt& e) {
         // One macroblock wider than the row above: 4112 * 2304 = 9474048. 4112 is still a
         // multiple of 16, so the area is what fails, not the alignment.
         e.iPicWidth = 4112;
         e.iPicHeight = 2304;
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), width > 0, height > 0, width * height <= "
       "9437184, invalid 4112 x 2304 in dependency layer settings!",
       NoCheck},
      {"no picture refused",
       [](TagEncParamExt& e) {
         // Zero would pass an area limit and a multiple-of-16 test, so sizes must be checked for
         // being positive on their own.
         e.iPicWidth = 0;
         e.iPicHeight = 0;
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), width > 0, height > 0, width * height <= "
       "9437184, invalid 0 x 0 in dependency layer settings!",
       NoCheck},
      {"layer size not whole macroblocks refused", NoExt,
       [](TagQvsSvcCodingParam& p) { p.sSpatialLayers[0].iVideoWidth = 1288; },
       2, kQv264LogError,
       "ParamValidationExt(), in layer #0 iWidth x iHeight(1288 x 720) both "
       "should be multiple of 16, can not support with arbitrary size "
       "currently!",
       NoCheck},
      {"slice mode 4 refused",
       [](TagEncParamExt& e) {
         // One past the slice modes in use; the cast is needed to get a value outside the
         // enumeration's names.
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode =
             static_cast<SliceModeEnum>(4);
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), invalid uiSliceMode (4) settings!", NoCheck},
      {"maximum NAL size without size-limited slices",
       [](TagEncParamExt& e) { e.uiMaxNalSize = 1200; }, NoCoding, 0,
       kQv264LogWarning,
       "ParamValidationExt(), current layer 0 uiSliceMode (0) settings may "
       "not fulfill MaxNalSize = 1200",
       NoCheck},
      {"unsupported profile of layer 0 becomes unspecified, then baseline",
       [](TagEncParamExt& e) {
         // A scalable profile belongs to later layers. For layer 0 it is first set to unspecified,
         // and the step that picks a default from the entropy mode then gives baseline, since
         // CAVLC is in use.
         e.sSpatialLayers[0].uiProfileIdc = PRO_SCALABLE_BASELINE;
       },
       NoCoding, 0, kQv264LogWarning,
       "layerId(0) doesn't support profile(83), change to UNSPECIFIC profile",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_BASELINE);
       }},
      {"unknown level becomes unspecified",
       [](TagEncParamExt& e) {
         // H.264 has no level 3.3. Unlike a bad slice mode, this is corrected and the call still
         // returns 0.
         e.sSpatialLayers[0].uiLevelIdc = static_cast<ELevelIdc>(33);
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiLevelIdc, LEVEL_UNKNOWN);
       }},
      {"single slice mode", NoExt, NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         const SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceNum, 1u);
         // The default of 1500 bytes is cleared, as a size limit has no meaning for a single
         // slice.
         EXPECT_EQ(a.uiSliceSizeConstraint, 0u);
       }},
      {"one macroblock is one slice",
       [](TagEncParamExt& e) {
         // The picture is a single macroblock, so the 4 slices asked for below cannot exist.
         e.iPicWidth = 16;
         e.iPicHeight = 16;
         e.iRCMode = RC_MODE_OFF;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         e.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         const SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceMode, SM_SINGLE_SLICE);
         // Mode and count have to change together, or a single slice picture would still claim 4
         // slices.
         EXPECT_EQ(a.uiSliceNum, 1u);
       }},
      {"40 fixed slices at 1920x1088 with RC off gives 35",
       [](TagEncParamExt& e) {
         e.iPicWidth = 1920;
         e.iPicHeight = 1088;
         // With rate control off the slices need not match row groups, so the limit of 35 is what
         // this row tests.
         e.iRCMode = RC_MODE_OFF;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         e.sSpatialLayers[0].sSliceArgument.uiSliceNum = 40;
       },
       NoCoding, 0, kQv264LogWarning,
       "SliceArgumentValidationFixedSliceMode(), uiSliceNum exceed "
       "MAX_SLICES_NUM! So setting slice num eqaul to MAX_SLICES_NUM(35)!",
       [](const TagQvsSvcCodingParam& p) {
         const SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceMode, SM_FIXEDSLCNUM_SLICE);
         EXPECT_EQ(a.uiSliceNum, 35u);
         EXPECT_EQ(a.uiSliceMbNum[0], 233u);
         // 120 x 68 macroblocks are 8160, and 8160 / 35 is 233 with a remainder. The first 34
         // slices take 233 each and the last takes the remaining 238.
         EXPECT_EQ(a.uiSliceMbNum[34], 8160u - 34 * 233);
       }},
      {"fixed slice count 0 takes the processor count",
       [](TagEncParamExt& e) {
         e.iRCMode = RC_MODE_OFF;
         // The slice count is left at its default of 0, which asks for an automatic choice.
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceNum, 6u);
       }},
      {"fixed slices under RC fitted to whole row groups",
       [](TagEncParamExt& e) {
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         // 3600 macroblocks in 16 slices would be 225 each, less than one group of 320, so this
         // count cannot stand under rate control.
         e.sSpatialLayers[0].sSliceArgument.uiSliceNum = 16;
       },
       NoCoding, 0, kQv264LogWarning,
       "SliceArgumentValidationFixedSliceMode(), unsupported setting with "
       "Resolution and uiSliceNum combination under RC on! So uiSliceNum is "
       "changed to 10!",
       [](const TagQvsSvcCodingParam& p) {
         const SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceNum, 10u);
         // Adds up the slices to show that they cover the picture exactly.
         uint32_t sum = 0;
         // Four rows of 80 macroblocks per group; the last slice takes
         // what is left.
         for (uint32_t i = 0; i < a.uiSliceNum; ++i) {
           // The last slice is left out because 3600 is not a multiple of 320: eleven groups make
           // 3520 and 80 macroblocks remain.
           if (i + 1 < a.uiSliceNum) {
             EXPECT_EQ(a.uiSliceMbNum[i] % 320, 0u) << i;
           }
           // Holds for the last slice too, so the remainder must not become a slice of its own
           // that is smaller than a group.
           EXPECT_GE(a.uiSliceMbNum[i], 320u) << i;
           sum += a.uiSliceMbNum[i];
         }
         EXPECT_EQ(sum, 3600u);
       }},
      {"one fixed slice turns to single slice",
       [](TagEncParamExt& e) {
         // Rate control stays on here, yet the single slice is settled before any fitting to row
         // groups.
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         e.sSpatialLayers[0].sSliceArgument.uiSliceNum = 1;
       },
       NoCoding, 0, kQv264LogInfo,
       "SliceArgumentValidationFixedSliceMode(), uiSliceNum(1) you set for "
       "SM_FIXEDSLCNUM_SLICE, now turn to SM_SINGLE_SLICE type!",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceMode,
                   SM_SINGLE_SLICE);
       }},
      {"fixed slices of a small picture turn to single slice",
       [](TagEncParamExt& e) {
         // 8 x 6 macroblocks, 48 in all, so four slices would hold just 12 each. The picture is
         // too small to split and the mode falls back.
         e.iPicWidth = 128;
         e.iPicHeight = 96;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
         e.sSpatialLayers[0].sSliceArgument.uiSliceNum = 4;
       },
       NoCoding, 0, kQv264LogInfo,
       "SliceArgumentValidationFixedSliceMode(), uiSliceNum(4) you set for "
       "SM_FIXEDSLCNUM_SLICE, now turn to SM_SINGLE_SLICE type as CountMbNum "
       "less than MIN_NUM_MB_PER_SLICE!",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceNum, 1u);
       }},
      {"row slices of 45 rows refused",
       [](TagEncParamExt& e) {
         // The list of slice sizes is left empty, which asks for one slice per macroblock row. 720
         // / 16 gives 45 rows, more than the limit of 35. Fixed slices are cut down to the limit,
         // but here that would alter the requested layout, so the call is refused.
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), invalid uiSliceNum (45) settings more than "
       "MAX(35)!",
       NoCheck},
      {"row slices, one per row, logged under RC",
       [](TagEncParamExt& e) {
         // 640x368 is 23 rows of 40 macroblocks, few enough for one slice per row. The call
         // returns 0 although the line is logged at error level.
         e.iPicWidth = 640;
         e.iPicHeight = 368;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
       },
       NoCoding, 0, kQv264LogError,
       "ParamValidationExt(), WARNING: GOM based RC do not support "
       "SM_RASTER_SLICE!",
       [](const TagQvsSvcCodingParam& p) {
         const SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceNum, 23u);
         // The last row is full, so it holds 40 macroblocks like the others.
         EXPECT_EQ(a.uiSliceMbNum[22], 40u);
         EXPECT_EQ(a.uiSliceSizeConstraint, 0u);
       }},
      {"raster list of one slice turns to single slice",
       [](TagEncParamExt& e) {
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
         // The first entry already covers the whole 80 x 45 picture, which leaves nothing for a
         // second slice.
         e.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[0] = 3600;
       },
       NoCoding, 0, kQv264LogWarning,
       "ParamValidationExt(), pSlice setting for SM_RASTER_SLICE now turn to "
       "SM_SINGLE_SLICE!",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceMode,
                   SM_SINGLE_SLICE);
       }},
      {"raster list completed with the remainder",
       [](TagEncParamExt& e) {
         e.iRCMode = RC_MODE_OFF;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[0] = 1000;
         // Together the two entries reach 2000 of 3600 macroblocks; the list ends before the
         // picture does.
         e.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[1] = 1000;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         const SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
         EXPECT_EQ(a.uiSliceNum, 3u);
         // The 3600 - 2000 macroblocks left over become a third slice that the caller did not
         // list.
         EXPECT_EQ(a.uiSliceMbNum[2], 1600u);
       }},
      {"raster list of 35 short entries refused",
       [](TagEncParamExt& e) {
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_RASTER_SLICE;
         // Fills the whole list: 35 * 10 covers 350 of 3600 macroblocks, and no free entry is left
         // to take the remainder. That is why this is refused while the shorter list above is
         // completed.
         for (uint32_t& n : e.sSpatialLayers[0].sSliceArgument.uiSliceMbNum)
           n = 10;
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), invalid uiSliceMbNum (10) settings!", NoCheck},
      {"size-limited slices of 400 bytes refused",
       [](TagEncParamExt& e) {
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
         // Exactly the size reserved for one macroblock. The limit has to be larger, so equality
         // is refused.
         e.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 400;
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), invalid iSliceSize (400) settings!should be "
       "larger than  MAX_MACROBLOCK_SIZE_IN_BYTE(400)",
       NoCheck},
      {"maximum NAL size of 419 refused",
       [](TagEncParamExt& e) {
         // One below the 420 in the message, which is 400 for a macroblock plus 20 for the NAL
         // header.
         e.uiMaxNalSize = 419;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       },
       NoCoding, 2, kQv264LogError,
       "ParamValidationExt(), invalid uiMaxNalSize (419) settings! should be "
       "larger than (NAL_HEADER_ADD_0X30BYTES + "
       "MAX_MACROBLOCK_SIZE_IN_BYTE)(420)",
       NoCheck},
      {"slice size taken from the maximum NAL size",
       [](TagEncParamExt& e) {
         // Smaller than the default slice limit of 1500, so the NAL size decides.
         e.uiMaxNalSize = 1000;
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       },
       NoCoding, 0, kQv264LogWarning,
       "ParamValidationExt(), slice mode = SM_SIZELIMITED_SLICE, "
       "uiSliceSizeConstraint = 1500 ,uiMaxNalsize = 1000, will take "
       "uiMaxNalsize!",
       [](const TagQvsSvcCodingParam& p) {
         // 40 below the NAL size, not 20. The 20 bytes for the header come off once when the limit
         // is taken from the NAL size and once more in the step that the next row shows on its
         // own.
         EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint,
                   960u);
       }},
      {"size-limited slices leave room for the NAL header",
       [](TagEncParamExt& e) {
         e.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         // 1500 - 20: without a maximum NAL size the header room is taken off a single time.
         EXPECT_EQ(p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint,
                   1480u);
       }},
      {"baseline profile turns CABAC off",
       [](TagEncParamExt& e) {
         e.iEntropyCodingModeFlag = 1;
         // An explicit baseline profile outranks the entropy mode, because baseline has no CABAC.
         // The next row gives no profile, and there the profile adapts to CABAC instead.
         e.sSpatialLayers[0].uiProfileIdc = PRO_BASELINE;
       },
       NoCoding, 0, kQv264LogWarning,
       "layerId(0) Profile is baseline, Change CABAC to CAVLC",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iEntropyCodingModeFlag, 0);
       }},
      {"CABAC default profile is high",
       [](TagEncParamExt& e) { e.iEntropyCodingModeFlag = 1; }, NoCoding, 0, 0,
       "",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiProfileIdc, PRO_HIGH);
         EXPECT_EQ(p.iEntropyCodingModeFlag, 1);
       }},
  };
  // A failed expectation does not end the loop, so the remaining rows are still tried.
  for (const Case& c : kCases)
    Run(c);
}

TEST_F(ParamValidationTest, CorrectionsAndRefusalsOfTheFinalCheck) {
  // These rows go through the same extended call, but their results come from the final check it
  // ends with. Of the loop filter offsets, 7 is just outside the H.264 range of -6 to 6, while
  // 0x10002 passes because its low 16 bits are 2.
  const Case kCases[] = {
      {"CAVLC clears the 8x8 transform",
       [](TagEncParamExt& e) { e.bTransform8x8 = true; }, NoCoding, 0,
       kQv264LogWarning,
       "ParamValidation(), cavlc doesn't support transform8x8, change "
       "bTransform8x8 as false",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_FALSE(p.bTransform8x8);
         // On by default, and off by the end of this row as well, though the logged line speaks of
         // the transform alone.
         EXPECT_FALSE(p.bEnableAdaptiveQuant);
       }},
      {"CABAC keeps the 8x8 transform",
       [](TagEncParamExt& e) {
         e.bTransform8x8 = true;
         // Without CABAC this row would be the same as the one before and lose the transform.
         e.iEntropyCodingModeFlag = 1;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) { EXPECT_TRUE(p.bTransform8x8); }},
      {"loop filter idc 3 refused",
       [](TagEncParamExt& e) { e.iLoopFilterDisableIdc = 3; }, NoCoding, 2,
       kQv264LogError,
       "ParamValidation, Invalid iLoopFilterDisableIdc(3) or "
       "iLoopFilterAlphaC0Offset(0) or iLoopFilterBetaOffset(0)!",
       NoCheck},
      {"loop filter offset 7 refused",
       [](TagEncParamExt& e) { e.iLoopFilterBetaOffset = 7; }, NoCoding, 2,
       kQv264LogError,
       "ParamValidation, Invalid iLoopFilterDisableIdc(0) or "
       "iLoopFilterAlphaC0Offset(0) or iLoopFilterBetaOffset(7)!",
       NoCheck},
      {"offset compared on its low 16 bits",
       [](TagEncParamExt& e) { e.iLoopFilterAlphaC0Offset = 0x10002; },
       NoCoding, 0, 0, "", NoCheck},
      {"30 to 20 frames/s corrected to 30",
       [](TagEncParamExt& e) { e.sSpatialLayers[0].fFrameRate = 20; }, NoCoding,
       0, kQv264LogWarning,
       "AUTO CORRECT: Invalid settings in input frame rate(30.000000) and "
       "output frame rate(20.000000) of layer #0 config file: iResult of "
       "output frame rate divided by input frame rate should be power of "
       "2(i.e,in/pOut=2^n). \n Auto correcting Output Framerate to Input "
       "Framerate 30.000000!\n",
       [](const TagQvsSvcCodingParam& p) {
         // 30 / 20 is 1.5, not a power of two. The rate is kept in two records, and both must be
         // corrected or later steps would work with different rates.
         EXPECT_EQ(p.sDependencyLayers[0].fOutputFrameRate, 30.0f);
         EXPECT_EQ(p.sSpatialLayers[0].fFrameRate, 30.0f);
       }},
      {"30 to 15 frames/s kept",
       [](TagEncParamExt& e) { e.sSpatialLayers[0].fFrameRate = 15; }, NoCoding,
       0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         // 30 / 15 is 2, so the layer can be had by dropping the top half of the pictures and
         // needs no correction.
         EXPECT_EQ(p.sDependencyLayers[0].fOutputFrameRate, 15.0f);
       }},
      {"output above input refused", NoExt,
       [](TagQvsSvcCodingParam& p) {
         // Set after translation, which would have limited the layer to the input rate of 30.
         p.sDependencyLayers[0].fOutputFrameRate = 60;
       },
       16, kQv264LogError,
       "Invalid settings in input frame rate(30.000000) or output frame "
       "rate(60.000000) of layer #0 config file..",
       NoCheck},
      {"zero target bit rate refused",
       [](TagEncParamExt& e) { e.iTargetBitrate = 0; }, NoCoding, 16,
       kQv264LogError,
       "Invalid bitrate settings in total configure, bitrate= 0", NoCheck},
      {"layer rate above the target refused",
       [](TagEncParamExt& e) { e.sSpatialLayers[0].iSpatialBitrate = 2000000; },
       NoCoding, 16, kQv264LogError,
       "Invalid settings in bitrate. the sum of each layer bitrate(2000000) "
       "is larger than total bitrate setting(1000000)",
       NoCheck},
      {"layer rate below its frame rate refused", NoExt,
       [](TagQvsSvcCodingParam& p) {
         // 20 bits a second at 30 frames a second is less than one bit per frame.
         p.sSpatialLayers[0].iSpatialBitrate = 20;
       },
       16, kQv264LogError,
       "Invalid bitrate settings in layer 0, bitrate= 20 at "
       "FrameRate(30.000000)",
       NoCheck},
      {"unset maximum taken from level 5.2", NoExt, NoCoding, 0, kQv264LogInfo,
       "Current MaxSpatialBitrate is invalid (UNSPECIFIED_BIT_RATE or larger "
       "than LEVEL5_2) but level setting is valid, set iMaxSpatialBitrate to "
       "288000000 from level (0)",
       [](const TagQvsSvcCodingParam& p) {
         // Nothing was specified, so the bound is the highest one in the level table: 240000 units
         // of 1200 bits a second.
         EXPECT_EQ(p.sSpatialLayers[0].iMaxSpatialBitrate, 288000000);
       }},
      {"maximum above the level raises it",
       [](TagEncParamExt& e) {
         e.iTargetBitrate = 20000000;
         e.iMaxBitrate = 20000000;
         // Level 3 allows 12 Mbit/s for this profile, 3.1 allows 16.8 and 3.2 allows 24. The first
         // that holds 20 Mbit/s is 3.2.
         e.sSpatialLayers[0].uiLevelIdc = LEVEL_3_0;
       },
       NoCoding, 0, kQv264LogInfo,
       "LevelIdc is changed from (30) to (32) according to the "
       "iMaxSpatialBitrate(20000000)",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.sSpatialLayers[0].uiLevelIdc, LEVEL_3_2);
       }},
      {"maximum equal to the layer rate",
       [](TagEncParamExt& e) { e.iMaxBitrate = 1000000; }, NoCoding, 0,
       kQv264LogInfo,
       "Setting MaxSpatialBitrate (1000000) the same at SpatialBitrate "
       "(1000000) will make the actual bit rate lower than SpatialBitrate",
       NoCheck},
      {"maximum below the layer rate refused", NoExt,
       [](TagQvsSvcCodingParam& p) {
         // Written directly into the layer after translation, which would have raised a maximum
         // below the target up to the target.
         p.sSpatialLayers[0].iMaxSpatialBitrate = 500000;
       },
       16, kQv264LogError,
       "MaxSpatialBitrate (500000) should be larger than SpatialBitrate "
       "(1000000), considering it as error setting",
       NoCheck},
      {"QP (0,40) becomes [12,42]",
       [](TagEncParamExt& e) {
         e.iMinQp = 0;
         e.iMaxQp = 40;
       },
       NoCoding, 0, kQv264LogInfo, "Change QP Range from(0,40) to (12,42)",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iMinQp, 12);
         // With a minimum of 0 both ends are replaced, so the 40 rises to 42 as well.
         EXPECT_EQ(p.iMaxQp, 42);
       }},
      {"QP (45,40) becomes [45,45]",
       [](TagEncParamExt& e) {
         // A range that is upside down. The minimum is kept and the maximum is lifted to it, which
         // leaves a single usable QP.
         e.iMinQp = 45;
         e.iMaxQp = 40;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         EXPECT_EQ(p.iMinQp, 45);
         EXPECT_EQ(p.iMaxQp, 45);
       }},
      {"QP (5,60) becomes [12,51]",
       [](TagEncParamExt& e) {
         e.iMinQp = 5;
         e.iMaxQp = 60;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         // 5 goes up to the lower limit of 12 and 60 down to 51, the highest QP of 8-bit H.264.
         EXPECT_EQ(p.iMinQp, 12);
         EXPECT_EQ(p.iMaxQp, 51);
       }},
      {"RC off skips bit rates and QP",
       [](TagEncParamExt& e) {
         e.iRCMode = RC_MODE_OFF;
         // With rate control on, a target of 0 is refused with 16. Here neither it nor the minimum
         // QP of 0 is examined or changed.
         e.iTargetBitrate = 0;
         e.iMinQp = 0;
       },
       NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) { EXPECT_EQ(p.iMinQp, 0); }},
      {"RC mode 4 refused",
       [](TagEncParamExt& e) { e.iRCMode = static_cast<RC_MODES>(4); },
       NoCoding, 2, kQv264LogError, "ParamValidation(),Invalid iRCMode = 4",
       NoCheck},
      {"references from the GOP",
       [](TagEncParamExt& e) { e.iTemporalLayerNum = 3; }, NoCoding, 0, 0, "",
       [](const TagQvsSvcCodingParam& p) {
         // Three temporal layers give a group of 4 pictures, which needs 2 references; the maximum
         // follows the same number.
         EXPECT_EQ(p.iNumRefFrame, 2);
         EXPECT_EQ(p.iMaxNumRefFrame, 2);
       }},
      {"one reference below need reset", [](TagEncParamExt& e) {}, NoCoding, 0,
       kQv264LogWarning,
       "iNumRefFrame(0) setting does not support the temporal and LTR "
       "setting, will be reset to 1",
       [](const TagQvsSvcCodingParam& p) { EXPECT_EQ(p.iNumRefFrame, 1); }},
  };
  for (const Case& c : kCases)
    Run(c);
}

// A null record gives the invalid-input code 16 from both entry points, not the 2 used for
// unsupported settings.
TEST_F(ParamValidationTest, NullParametersAreInvalidInput) {
  LogCapture capture;
  EXPECT_EQ(ParamValidationExt(capture.log(), nullptr), 16);
  EXPECT_EQ(ParamValidation(capture.log(), nullptr), 16);
}

TEST_F(ParamValidationTest, ReferenceNumberSetting) {
  const struct {
    int number;
    // The result -1 means automatic choice. The numbers sit on both edges of the accepted range: 0
    // and 1 below, 25 and 26 above.
    int result;
  } kCases[] = {{0, -1}, {1, 1}, {25, 25}, {26, -1}, {-3, -1}};
  for (const auto& c : kCases) {
    LogCapture capture;
    TagQvsSvcCodingParam p;
    p.FillDefault();
    CheckReferenceNumSetting(capture.log(), &p, c.number);
    EXPECT_EQ(p.iNumRefFrame, c.result) << c.number;
    // Compares two truth values, so the warning must appear when the count is reset and must be
    // absent when it is kept.
    EXPECT_EQ(capture.Has(kQv264LogWarning,
                          "doesn't support the number of reference frame(" +
                              std::to_string(c.number) +
                              ") change to auto select mode"),
              c.result == -1);
  }
}

TEST_F(ParamValidationTest, ProfileOfLaterLayers) {
  const struct {
    // Decides which family of profiles layer 1 may use. Without simulcast it must be scalable, and
    // high falls back to scalable baseline. With simulcast it must be plain AVC, and scalable high
    // falls back to unspecified.
    bool simulcast;
    EProfileIdc profile;
    EProfileIdc result;
  } kCases[] = {{false, PRO_SCALABLE_HIGH, PRO_SCALABLE_HIGH},
                {false, PRO_HIGH, PRO_SCALABLE_BASELINE},
                {true, PRO_HIGH, PRO_HIGH},
                {true, PRO_SCALABLE_HIGH, PRO_UNKNOWN}};
  for (const auto& c : kCases) {
    LogCapture capture;
    TagQvsSvcCodingParam p;
    p.FillDefault();
    p.bSimulcastAVC = c.simulcast;
    CheckProfileSetting(capture.log(), &p, 1, c.profile);
    EXPECT_EQ(p.sSpatialLayers[1].uiProfileIdc, c.result);
  }
  // A separate log for the one call whose warning text is checked.
  LogCapture capture;
  TagQvsSvcCodingParam p;
  p.FillDefault();
  CheckProfileSetting(capture.log(), &p, 1, PRO_MAIN);
  EXPECT_TRUE(capture.Has(kQv264LogWarning,
                          "layerId(1) doesn't support profile(77), change to "
                          "scalable baseline profile"));
  // Out-of-range layers touch nothing.
  CheckProfileSetting(capture.log(), &p, 4, PRO_MAIN);
  // No expectation follows these two calls. They cover an index past the last layer and a negative
  // one, and both have to return before the layer array is indexed.
  CheckLevelSetting(capture.log(), &p, -1, LEVEL_3_0);
}

TEST_F(ParamValidationTest, ReferenceNeedCappedForAnyCount) {
  const struct {
    bool ref_ctrl;
    bool long_term;
    int32_t number;
    uint32_t intra_period;
    // The count is capped at 16 even from INT32_MAX, where adding the 9 long-term references first
    // would overflow. A count of 3 gives 3 + 9 = 12. With an intra period of 1 no picture refers
    // to another, so 1 is enough. Without reference control the given 7 is not used.
    int32_t need;
  } kCases[] = {
      {true, true, INT32_MAX, 0, 16}, {true, false, INT32_MAX, 0, 16},
      {true, true, 3, 0, 12},         {true, true, 3, 1, 1},
      {false, false, 7, 0, 1},
  };
  for (const auto& c : kCases) {
    LogCapture capture;
    TagQvsSvcCodingParam p;
    p.FillDefault();
    p.bEnableRefCtrl = c.ref_ctrl;
    p.bEnableLongTermReference = c.long_term;
    p.iNumRefFrame = c.number;
    p.uiIntraPeriod = c.intra_period;
    // Called directly, since the full validation would change some of these combinations before
    // reaching it.
    QvsCheckNumRefSetting(capture.log(), &p);
    EXPECT_EQ(p.iNumRefFrame, c.need) << c.number;
  }
}

TEST_F(ParamValidationTest, AdjustLevelStopsBelowLevel52) {
  SSpatialLayerConfig layer{};
  layer.uiLevelIdc = LEVEL_5_1;
  // Exactly the bound of level 5.1, which still fits, so the level is kept and 0 is returned.
  layer.iMaxSpatialBitrate = 288000000;
  // The second argument is the position in the level table where the search starts: 15 for level
  // 5.1, 0 for level 1.
  EXPECT_EQ(QvsAdjustLevel(&layer, 15), 0);
  EXPECT_EQ(layer.uiLevelIdc, LEVEL_5_1);
  // One bit a second more than level 5.1 allows. The search gives up with 1 and leaves the level
  // as it was, without moving on to 5.2.
  layer.iMaxSpatialBitrate = 288000001;
  EXPECT_EQ(QvsAdjustLevel(&layer, 15), 1);
  EXPECT_EQ(layer.uiLevelIdc, LEVEL_5_1);
  layer.uiLevelIdc = LEVEL_1_0;
  // Above the 76800 of level 1 and within the 153600 of level 1b, so the search moves up by one
  // entry.
  layer.iMaxSpatialBitrate = 100000;
  EXPECT_EQ(QvsAdjustLevel(&layer, 0), 0);
  EXPECT_EQ(layer.uiLevelIdc, LEVEL_1_B);
  // A position past the end of the table is an error, not a level to fall back from; a null layer
  // gives the same code.
  EXPECT_EQ(QvsAdjustLevel(&layer, 17), 1);
  EXPECT_EQ(QvsAdjustLevel(nullptr, 0), 1);
}

}  // namespace
}  // namespace param_validation_test
}  // namespace Qv264Enc
