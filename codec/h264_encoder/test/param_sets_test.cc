/*
 * Fills sequence, picture and subset parameter sets, writes them as bits and reads the bits back
 * field by field. A small bit reader does the decoding, so expectations must stand in exactly the
 * order of the written fields; one field too many or too few shifts everything after it. Layer
 * settings come from a helper that zeroes them first. The syntax checks end by comparing the
 * writer's byte position with the reader's, rounded up to whole bytes.
 */
#include "codec/h264_encoder/param_sets.h"

#include <stdint.h>
#include <string.h>

#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// Reads back what the writers stored, as H.264 9.1 defines the codes.
class BitReader {
 public:
  // Keeps a reference, so the buffer must outlive the reader.
  explicit BitReader(const std::vector<uint8_t>& data) : data_(data) {}
  // Takes bits from the top of a byte down. With n above 32 the early bits fall off the result,
  // but the position still advances by n.
  uint32_t U(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++pos_)
      v = v << 1 | ((data_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
    return v;
  }
  // The loop swallows the 1 that ends the zero prefix. For 00101 it counts two zeros, reads 01 and
  // returns 3 + 1 = 4.
  uint32_t Ue() {
    int zeros = 0;
    while (U(1) == 0)
      ++zeros;
    return (1u << zeros) - 1 + U(zeros);
  }
  // Odd codes are positive, even ones zero or negative: 1, 2, 3, 4 become 1, -1, 2, -2.
  int32_t Se() {
    const uint32_t k = Ue();
    return k & 1 ? static_cast<int32_t>((k + 1) / 2)
                 : -static_cast<int32_t>(k / 2);
  }
  size_t pos() const { return pos_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
};

struct Layer {
  SSpatialLayerConfig config;
  TagDLayerParam dlayer;
};

Layer MakeLayer(int w, int h, float fps, int profile, int bitrate) {
  Layer l;
  memset(&l, 0, sizeof(l));
  l.config.iVideoWidth = w;
  l.config.iVideoHeight = h;
  l.config.uiProfileIdc = static_cast<EProfileIdc>(profile);
  l.config.iSpatialBitrate = bitrate;
  l.dlayer.iSrcLayerWidth = w;
  l.dlayer.iSrcLayerHeight = h;
  l.dlayer.fOutputFrameRate = fps;
  return l;
}

TEST(ParamSetsTest, LevelWalk) {
  struct Case {
    int w, h;
    float fps;
    int profile, bitrate, configured_level;
    int level;
    bool set3;
  };
  // 1280x720 is 3600 macroblocks, 108000 a second at 30 frames, exactly the bound of level 3.1. At
  // 176x144, 100 kbit/s is too much for level 1, so level 1b is taken: 11 plus constraint_set3 for
  // profile 77, but 9 for profile 100. A size beyond the levels ends at 51.
  const Case kCases[] = {
      {1280, 720, 30, 66, 0, 0, 31, false},
      {176, 144, 15, 66, 0, 0, 10, false},
      {176, 144, 15, 77, 100000, 0, 11, true},
      {176, 144, 15, 100, 100000, 0, 9, false},
      {8192, 8192, 30, 66, 0, 0, 51, false},
      {176, 144, 15, 66, 0, 40, 40, false},  // higher configured level kept
      {1280, 720, 30, 66, 0, 20, 31, false},
  };
  for (const auto& c : kCases) {
    Layer l = MakeLayer(c.w, c.h, c.fps, c.profile, c.bitrate);
    l.config.uiLevelIdc = static_cast<ELevelIdc>(c.configured_level);
    TagQvsSPS sps;
    ASSERT_EQ(QvsInitSps(&sps, &l.config, &l.dlayer, 1, 0, true, 1, true), 0);
    EXPECT_EQ(sps.iLevelIdc, c.level) << c.w << "x" << c.h << " " << c.bitrate;
    // The result goes back into the layer settings too, so a configured 20 reads 31 afterwards.
    EXPECT_EQ(l.config.uiLevelIdc, c.level);
    EXPECT_EQ(sps.bConstraintSet3, c.set3) << c.w;
    EXPECT_FALSE(sps.bGapsInFrameNumValueAllowedFlag);
  }
}

TEST(ParamSetsTest, SpsSyntaxWithCroppingAndVui) {
  Layer l = MakeLayer(1920, 1088, 30, 100, 2000000);
  // The coded height stays 1088, so 8 lines are cropped, which 4:2:0 frame coding counts as 4
  // units of two lines.
  l.dlayer.iSrcLayerHeight = 1080;
  l.config.uiFrameRateDen = 1;
  l.config.uiFrameRateNum = 30;
  l.config.bVideoSignalInfoPresent = true;
  l.config.uiVuiVideoFormat = 5;
  l.config.bVuiFullRange = true;
  TagQvsSPS sps;
  QvsInitSps(&sps, &l.config, &l.dlayer, 2, 0, true, 1, true);
  EXPECT_TRUE(sps.bFrameCroppingFlag);
  EXPECT_EQ(sps.iFrameCropRight, 0);
  EXPECT_EQ(sps.iFrameCropBottom, 4);
  EXPECT_TRUE(sps.bGapsInFrameNumValueAllowedFlag);

  std::vector<uint8_t> buf(256, 0);
  TagBitStringAux bs;
  BsInit(&bs, buf.data(), 256);
  const int32_t delta[4] = {3, 0, 0, 0};
  QvsWriteSpsNal(&sps, &bs, delta);
  BitReader r(buf);
  EXPECT_EQ(r.U(8), 100u);
  EXPECT_EQ(r.U(4), 0u);    // constraint_set0..3
  EXPECT_EQ(r.U(4), 0xcu);  // set4, set5, reserved
  EXPECT_EQ(r.U(8), static_cast<uint32_t>(sps.iLevelIdc));
  EXPECT_EQ(r.Ue(), 3u);  // identifier + delta
  EXPECT_EQ(r.Ue(), 1u);  // chroma_format_idc
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.U(2), 0u);
  // Stored minus 4: frame numbers take 15 bits, and the picture order count below takes 16.
  EXPECT_EQ(r.Ue(), 11u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 12u);
  EXPECT_EQ(r.Ue(), 2u);
  EXPECT_EQ(r.U(1), 1u);
  // Sizes are in macroblocks minus 1: 1920 / 16 - 1 = 119 and 1088 / 16 - 1 = 67.
  EXPECT_EQ(r.Ue(), 119u);
  EXPECT_EQ(r.Ue(), 67u);
  EXPECT_EQ(r.U(2), 2u);  // frame_mbs_only, direct_8x8_inference
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 4u);
  EXPECT_EQ(r.U(1), 1u);  // VUI
  EXPECT_EQ(r.U(1), 0u);  // aspect ratio
  EXPECT_EQ(r.U(1), 0u);  // overscan
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.U(3), 5u);
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.U(1), 0u);  // colour description
  EXPECT_EQ(r.U(1), 0u);  // chroma loc
  EXPECT_EQ(r.U(1), 1u);  // timing
  EXPECT_EQ(r.U(32), 1u);
  // Twice the frame rate of 30, because an H.264 tick counts fields.
  EXPECT_EQ(r.U(32), 60u);
  EXPECT_EQ(r.U(1), 1u);
  EXPECT_EQ(r.U(3), 0u);  // hrd, hrd, pic_struct
  EXPECT_EQ(r.U(2), 3u);  // bitstream restriction, mv over boundaries
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 16u);
  EXPECT_EQ(r.Ue(), 16u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_EQ(r.Ue(), 2u);
  EXPECT_EQ(r.U(1), 1u);  // stop bit
  EXPECT_EQ(static_cast<size_t>(BsGetBytePos(&bs)), (r.pos() + 7) / 8);

  // Equal sizes: no cropping.
  Layer same = MakeLayer(1920, 1088, 30, 66, 0);
  // The structure still holds the cropping flag from above, so the initialiser has to clear it,
  // not just leave it alone.
  QvsInitSps(&sps, &same.config, &same.dlayer, 1, 0, true, 1, true);
  EXPECT_FALSE(sps.bFrameCroppingFlag);
}

TEST(ParamSetsTest, PpsEndsAfterRedundantFlagUnless8x8) {
  TagQvsSPS sps = {};
  sps.uiSpsId = 1;
  TagQvsPPS pps;
  // A null sequence set gives error 1 instead of being dereferenced.
  EXPECT_EQ(QvsInitPps(&pps, nullptr, 0, true, false), 1);
  ASSERT_EQ(QvsInitPps(&pps, &sps, 2, true, true), 0);
  for (bool t8x8 : {false, true}) {
    pps.bTransform8x8ModeFlag = t8x8;
    std::vector<uint8_t> buf(64, 0);
    TagBitStringAux bs;
    BsInit(&bs, buf.data(), 64);
    // The last two arguments are added to the identifiers: 2 + 5 = 7 for the picture set, 1 + 0 =
    // 1 for the sequence set.
    QvsWritePpsSyntax(&pps, &bs, 5, 0);
    BitReader r(buf);
    EXPECT_EQ(r.Ue(), 7u);
    EXPECT_EQ(r.Ue(), 1u);
    EXPECT_EQ(r.U(1), 1u);  // CABAC
    EXPECT_EQ(r.U(1), 0u);
    EXPECT_EQ(r.Ue(), 0u);
    EXPECT_EQ(r.Ue(), 0u);
    EXPECT_EQ(r.Ue(), 0u);
    EXPECT_EQ(r.U(3), 0u);
    EXPECT_EQ(r.Se(), 0);
    EXPECT_EQ(r.Se(), 0);
    EXPECT_EQ(r.Se(), 0);
    EXPECT_EQ(r.U(1), 1u);  // deblocking control
    EXPECT_EQ(r.U(2), 0u);
    // A decoder detects these three fields by data remaining before the stop bit, so they must be
    // absent when the transform is off.
    if (t8x8) {
      EXPECT_EQ(r.U(1), 1u);
      EXPECT_EQ(r.U(1), 0u);
      EXPECT_EQ(r.Se(), 0);
    }
    EXPECT_EQ(r.U(1), 1u) << t8x8;  // stop bit
    EXPECT_EQ(static_cast<size_t>(BsGetBytePos(&bs)), (r.pos() + 7) / 8);
  }
}

TEST(ParamSetsTest, SubsetSpsCarriesSvcExtensionOnlyForSvcProfiles) {
  struct Case {
    int profile;
    // Runs parallel to widths; both lists need the same length.
    std::vector<uint32_t> tail;  // one-bit-or-more fields after the SPS part
    std::vector<int> widths;
  };
  // SVC extension: inter-layer deblocking control 1, extended spatial
  // scalability 0, chroma phases 0 and 1, tcoeff prediction 0, slice header
  // restriction 1, no SVC VUI; then additional_extension2_flag and the stop
  // bit.
  const Case kCases[] = {
      {83, {1, 0, 0, 1, 0, 1, 0, 0, 1}, {1, 2, 1, 2, 1, 1, 1, 1, 1}},
      {86, {1, 0, 0, 1, 0, 1, 0, 0, 1}, {1, 2, 1, 2, 1, 1, 1, 1, 1}},
      {100, {0, 1}, {1, 1}},
  };
  for (const auto& c : kCases) {
    Layer l = MakeLayer(640, 480, 30, c.profile, 0);
    TagSubsetSps subset;
    ASSERT_EQ(QvsInitSubsetSps(&subset, &l.config, &l.dlayer, 1, 2, true, 2),
              0);
    EXPECT_EQ(subset.pSps.uiProfileIdc, c.profile);
    EXPECT_FALSE(subset.pSps.bConstraintSet2);  // never an SVC base layer
    EXPECT_TRUE(subset.bSliceHeaderRestrictionFlag);

    std::vector<uint8_t> plain(128, 0), buf(128, 0);
    TagBitStringAux bs;
    BsInit(&bs, plain.data(), 128);
    // Written alone to measure its length in bits, which must be fetched before the bit writer is
    // restarted on the other buffer.
    QvsWriteSpsSyntax(&subset.pSps, &bs, nullptr, false);
    const int32_t sps_bits = BsGetBitsPos(&bs);
    BsInit(&bs, buf.data(), 128);
    QvsWriteSubsetSpsSyntax(&subset, &bs, nullptr);
    BitReader r(buf);
    // Used as a skip: the value is dropped and just the position counts.
    r.U(sps_bits);  // the SPS part ends with vui_parameters_present_flag 0
    for (size_t i = 0; i < c.tail.size(); ++i)
      EXPECT_EQ(r.U(c.widths[i]), c.tail[i]) << c.profile << " " << i;
    EXPECT_EQ(static_cast<size_t>(BsGetBytePos(&bs)), (r.pos() + 7) / 8);
  }
}

}  // namespace
}  // namespace Qv264Enc
