#include "codec/h264_encoder/preprocess.h"

#include <string.h>

#include <memory>
#include <vector>

#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// A caller's picture with its planes in vectors.
struct Input {
  Input(int w, int h, int format) {
    memset(&pic, 0, sizeof(pic));
    pic.iColorFormat = format;
    pic.iPicWidth = w;
    pic.iPicHeight = h;
    y.resize(w * h);
    for (size_t i = 0; i < y.size(); ++i)
      y[i] = static_cast<uint8_t>(i * 7 + 1);
    pic.pData[0] = y.data();
    pic.iStride[0] = w;
    if (format == videoFormatNV12) {
      uv.resize(w * (h / 2));
      for (size_t i = 0; i < uv.size(); ++i)
        uv[i] = static_cast<uint8_t>(i & 1 ? 200 + (i / 2) % 50 : i / 2);
      pic.pData[1] = uv.data();
      pic.iStride[1] = w;
    } else {
      u.resize((w / 2) * (h / 2));
      v.resize((w / 2) * (h / 2));
      for (size_t i = 0; i < u.size(); ++i) {
        u[i] = static_cast<uint8_t>(i);
        v[i] = static_cast<uint8_t>(200 + i % 50);
      }
      pic.pData[1] = u.data();
      pic.pData[2] = v.data();
      pic.iStride[1] = pic.iStride[2] = w / 2;
    }
  }
  Source_Picture_s pic;
  std::vector<uint8_t> y, u, v, uv;
};

class PreprocessTest : public testing::Test {
 protected:
  PreprocessTest() : memory_(16) {
    param_.FillDefault();
    SetCoded(16, 16);
    param_.iLookahead = 0;
    param_.uiIntraPeriod = 0;
  }
  void SetCoded(int w, int h) {
    param_.sSpatialLayers[0].iVideoWidth = w;
    param_.sSpatialLayers[0].iVideoHeight = h;
  }
  CQvsPreProcess* Make() {
    pre_ = std::make_unique<CQvsPreProcess>(&memory_, &param_, log_.log());
    return pre_.get();
  }
  // Takes one input and returns the picture it became.
  TagPicture* Take(const Input& in) {
    EXPECT_EQ(pre_->BuildSpatialPicList(&in.pic, 0), 1);
    return pre_->TakeNextPicture(false);
  }

  Qv264Common::CMemoryAlign memory_;
  TagQvsSvcCodingParam param_;
  LogCapture log_;
  std::unique_ptr<CQvsPreProcess> pre_;
};

TEST_F(PreprocessTest, OddSizeCopiedEvenAndRoiNeedsItsMacroblockCount) {
  Make();
  Input in(17, 17, videoFormatI420);
  float roi[4] = {-3, 1, 1, 1};
  in.pic.pRoiMap = roi;
  in.pic.iRoiMethod = 1;
  struct Case {
    int32_t count;
    uint8_t valid;
  };
  // A wrong-size map disables ROI for that picture only.
  const Case kCases[] = {{1, 1}, {4, 0}, {1, 1}};
  for (const auto& c : kCases) {
    in.pic.iRoiCount = c.count;
    TagPicture* pic = Take(in);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->bRoiValid, c.valid) << c.count;
    EXPECT_EQ(pic->iRoiCount, c.count);
    EXPECT_EQ(pic->pQuantOffsets[0], c.valid ? -3.f : 0.f);
    for (int r = 0; r < 16; ++r) {
      ASSERT_EQ(memcmp(pic->pData[0] + r * pic->iLineSize[0],
                       in.y.data() + r * 17, 16),
                0);
    }
    EXPECT_EQ(pic->pData[1][7 * pic->iLineSize[1] + 7], in.u[7 * 8 + 7]);
    pre_->ReleasePicture(pic);
  }
  EXPECT_EQ(param_.SUsedPicRect.iWidth, 16);
  EXPECT_EQ(param_.SUsedPicRect.iHeight, 16);
}

TEST_F(PreprocessTest, Nv12IsSplitWithoutTouchingTheCallersPlanes) {
  SetCoded(32, 16);
  Make();
  Input nv12(32, 16, videoFormatNV12);
  // No third plane: the caller gives only luma and interleaved chroma.
  nv12.pic.pData[2] = nullptr;
  nv12.pic.iStride[2] = 0;
  const Input before = nv12;
  const Source_Picture_s record = nv12.pic;
  TagPicture* pic = Take(nv12);
  ASSERT_TRUE(pic);
  EXPECT_EQ(nv12.uv, before.uv);
  EXPECT_EQ(nv12.y, before.y);
  EXPECT_EQ(memcmp(&record, &nv12.pic, sizeof(record)), 0);
  Input i420(32, 16, videoFormatI420);
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 16; ++x) {
      EXPECT_EQ(pic->pData[1][r * pic->iLineSize[1] + x],
                nv12.uv[r * 32 + 2 * x]);
      EXPECT_EQ(pic->pData[2][r * pic->iLineSize[2] + x],
                nv12.uv[r * 32 + 2 * x + 1]);
    }
  }
  pre_->ReleasePicture(pic);
  // Chroma that is not there is refused, not read.
  nv12.pic.pData[1] = nullptr;
  EXPECT_EQ(pre_->BuildSpatialPicList(&nv12.pic, 0), -1);
  nv12.pic.pData[1] = nv12.uv.data();
  nv12.pic.iStride[1] = 16;  // shorter than a row
  EXPECT_EQ(pre_->BuildSpatialPicList(&nv12.pic, 0), -1);
}

TEST_F(PreprocessTest, SmallerInputIsPaddedBlackAndGrey) {
  SetCoded(48, 32);
  Make();
  Input in(32, 16, videoFormatI420);
  TagPicture* pic = Take(in);
  ASSERT_TRUE(pic);
  for (int r = 0; r < 32; ++r) {
    for (int x = 0; x < 48; ++x) {
      const uint8_t want = r < 16 && x < 32 ? in.y[r * 32 + x] : 0;
      ASSERT_EQ(pic->pData[0][r * pic->iLineSize[0] + x], want)
          << r << " " << x;
    }
  }
  for (int r = 0; r < 16; ++r) {
    for (int x = 0; x < 24; ++x) {
      const bool copied = r < 8 && x < 16;
      ASSERT_EQ(pic->pData[1][r * pic->iLineSize[1] + x],
                copied ? in.u[r * 16 + x] : 128);
      ASSERT_EQ(pic->pData[2][r * pic->iLineSize[2] + x],
                copied ? in.v[r * 16 + x] : 128);
    }
  }
  pre_->ReleasePicture(pic);
}

TEST_F(PreprocessTest, BadInputsRefused) {
  Make();
  Input small(16, 14, videoFormatI420);
  EXPECT_EQ(pre_->BuildSpatialPicList(&small.pic, 0), -1);
  EXPECT_TRUE(
      log_.Has(Qv264Common::kQv264LogError,
               "Don't support width(16) or height(14) which is less than 16 "));
  Input rgb(16, 16, videoFormatI420);
  rgb.pic.iColorFormat = 27;
  EXPECT_EQ(pre_->BuildSpatialPicList(&rgb.pic, 0), -1);
  EXPECT_EQ(pre_->queued(), 0);

  // A luma stride below the width: the picture keeps its content.
  Input good(16, 16, videoFormatI420);
  TagPicture* pic = Take(good);
  ASSERT_TRUE(pic);
  const uint8_t kept = pic->pData[0][0];
  pre_->ReleasePicture(pic);
  Input bad(16, 16, videoFormatI420);
  bad.y.assign(bad.y.size(), 99);
  bad.pic.iStride[0] = 8;
  pic = Take(bad);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->pData[0][0], kept);
  pre_->ReleasePicture(pic);
}

TEST_F(PreprocessTest, LookaheadHoldsPicturesAndIntraPeriodMarksThem) {
  struct Case {
    int32_t lookahead;
    uint32_t period;
    int32_t frames_since_idr;
    std::vector<uint8_t> idr;  // per input
  };
  const Case kCases[] = {
      {0, 0, 5, {1, 0, 0, 0}},
      {0, 4, 3, {1, 1, 1, 1}},
      {0, 4, 1, {0, 0, 0, 0}},
      {2, 3, 0, {1, 0, 0, 1}},
  };
  for (const auto& c : kCases) {
    param_.iLookahead = c.lookahead;
    param_.uiIntraPeriod = c.period;
    Make();
    Input in(16, 16, videoFormatI420);
    std::vector<uint8_t> idr;
    for (int i = 0; i < 4; ++i) {
      in.pic.uiTimeStamp = 100 * i;
      ASSERT_EQ(pre_->BuildSpatialPicList(&in.pic, c.frames_since_idr), 1);
      TagPicture* pic = pre_->TakeNextPicture(false);
      if (i < c.lookahead) {
        EXPECT_FALSE(pic);
        continue;
      }
      ASSERT_TRUE(pic);
      EXPECT_EQ(pic->iTimestampMs, 100 * (i - c.lookahead));
      idr.push_back(pic->bIdrPeriodFlag);
      EXPECT_EQ(pic->uiLookaheadFrameType, pic->bIdrPeriodFlag ? 1 : 3);
      pre_->ReleasePicture(pic);
    }
    while (TagPicture* pic = pre_->TakeNextPicture(true)) {
      idr.push_back(pic->bIdrPeriodFlag);
      pre_->ReleasePicture(pic);
    }
    EXPECT_EQ(idr, c.idr) << c.lookahead << " " << c.period;
    EXPECT_EQ(pre_->input_count(), 4);
  }
  pre_.reset();
  EXPECT_EQ(memory_.QvsGetMemoryUsage(), 0u);
}

TEST_F(PreprocessTest, SlotReferencesKeepTheirPicturesOutOfThePool) {
  param_.iLookahead = 1;
  Make();
  pre_->EnableLowres(TagLowresSearch{});
  Input in(16, 16, videoFormatI420);
  // Temporal ids of a GOP of four, twice: 0 2 1 2 0 2 1 2.
  const int32_t kTids[] = {0, 2, 1, 2, 0, 2, 1, 2};
  std::vector<TagPicture*> coded;
  for (int32_t tid : kTids) {
    ASSERT_EQ(pre_->BuildSpatialPicList(&in.pic, 0), 1);
    TagPicture* pic = pre_->TakeNextPicture(false);
    if (!pic) {
      ASSERT_EQ(pre_->BuildSpatialPicList(&in.pic, 0), 1);
      pic = pre_->TakeNextPicture(false);
    }
    ASSERT_TRUE(pic);
    ASSERT_TRUE(pic->pLowresData);
    // A picture a slot still holds is never handed out again.
    for (int32_t slot = 0; slot < 3; ++slot)
      EXPECT_NE(pic, pre_->LookaheadGetRefPicture(slot)) << slot;
    pre_->KeepCodedPicture(pic, tid);
    coded.push_back(pic);
    EXPECT_EQ(pre_->LookaheadGetRefPicture(tid), pic);
    EXPECT_EQ(pic->iRefCount, 1);
  }
  // The last picture of each id: positions 4, 6 and 7.
  EXPECT_EQ(pre_->LookaheadGetRefPicture(0), coded[4]);
  EXPECT_EQ(pre_->LookaheadGetRefPicture(1), coded[6]);
  EXPECT_EQ(pre_->LookaheadGetRefPicture(2), coded[7]);
  EXPECT_EQ(pre_->LookaheadGetRefPicture(3), coded[7]);
  pre_.reset();
  EXPECT_EQ(memory_.QvsGetMemoryUsage(), 0u);
}

TEST(LookaheadRefSlotTest, PicturesGoBackToThePictureTheyArePredictedFrom) {
  const struct Case {
    int32_t stages;
    int32_t slots[8];
  } kCases[] = {
      {0, {0, 0, 0, 0, 0, 0, 0, 0}},
      {1, {0, 0, 0, 0, 0, 0, 0, 0}},
      {2, {0, 0, 0, 1, 0, 0, 0, 0}},
      {3, {0, 0, 0, 2, 0, 1, 1, 2}},
  };
  for (const Case& c : kCases) {
    for (int32_t i = 0; i < 8; ++i)
      EXPECT_EQ(LookaheadRefSlot(c.stages, i), c.slots[i]) << c.stages << i;
  }
}

}  // namespace
}  // namespace Qv264Enc
