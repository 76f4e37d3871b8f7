/*
 * Runs CQvsPreProcess on small synthetic pictures and checks what comes out: pixels, flags,
 * analysis figures and memory use. An input goes in through BuildSpatialPicList, comes out of
 * TakeNextPicture as a pool picture, perhaps after a lookahead delay, and is handed back with
 * ReleasePicture or kept in a reference slot. The objects under test are built on the fixture's
 * shared allocator, parameters and log, so a test sets the parameters before it builds one. The
 * threaded and deferred paths are checked by running the same input through a plain one-thread
 * object and asking for equal results.
 */
#include "codec/h264_encoder/preprocess.h"

#include <string.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// A caller's picture with its planes in vectors.
struct Input {
  // The record holds raw pointers into the vectors. A copied Input therefore still points at the
  // planes of the one it was copied from, and replacing a vector means setting its pointer again.
  // Halves round down, so a 17x17 picture has 8x8 chroma planes.
  Input(int w, int h, int format) {
    // Fields not set below stay zero, so an input carries no ROI map or timestamp unless a test
    // adds one.
    memset(&pic, 0, sizeof(pic));
    pic.iColorFormat = format;
    pic.iPicWidth = w;
    pic.iPicHeight = h;
    y.resize(w * h);
    // The step of 7 makes neighbouring samples differ (1, 8, 15, ...), so a copy shifted by a
    // column shows up.
    for (size_t i = 0; i < y.size(); ++i)
      y[i] = static_cast<uint8_t>(i * 7 + 1);
    pic.pData[0] = y.data();
    pic.iStride[0] = w;
    if (format == videoFormatNV12) {
      uv.resize(w * (h / 2));
      // Even bytes count 0, 1, 2, ... and odd bytes start at 200: bytes 6 and 7 are 3 and 203. In
      // a 32x16 picture the two ranges do not meet (0 to 127 against 200 to 249), so swapped
      // chroma planes cannot pass.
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

// Owns everything the object under test is given by pointer. Members are destroyed in reverse
// order, so pre_, declared last, goes first, while its allocator, parameters and log still exist.
class PreprocessTest : public testing::Test {
 protected:
  PreprocessTest() : memory_(16) {
    // The defaults come first, as the lines after it override some of them: one 16x16 layer, no
    // lookahead and no intra period.
    param_.FillDefault();
    SetCoded(16, 16);
    param_.iLookahead = 0;
    param_.uiIntraPeriod = 0;
  }
  void SetCoded(int w, int h) {
    param_.sSpatialLayers[0].iVideoWidth = w;
    param_.sSpatialLayers[0].iVideoHeight = h;
  }
  // A second call builds the new object before the assignment destroys the old one, so for a
  // moment both live on memory_. The returned pointer is good until the next call or until pre_ is
  // reset.
  CQvsPreProcess* Make() {
    pre_ = std::make_unique<CQvsPreProcess>(&memory_, &param_, log_.log());
    return pre_.get();
  }
  // Takes one input and returns the picture it became.
  TagPicture* Take(const Input& in) {
    // EXPECT and not ASSERT, because a gtest ASSERT cannot be used in a function that returns a
    // value. Callers check the returned pointer themselves, as it is null while a lookahead holds
    // the picture back.
    EXPECT_EQ(pre_->BuildSpatialPicList(&in.pic, 0), 1);
    return pre_->TakeNextPicture(false);
  }

  Qv264Common::CMemoryAlign memory_;
  TagQvsSvcCodingParam param_;
  LogCapture log_;
  std::unique_ptr<CQvsPreProcess> pre_;
};

// A 17x17 input into a 16x16 coded size loses its last row and column, which leaves one
// macroblock. The ROI map must have that many entries: 4 would be the count for an uncropped 17x17
// (2x2 macroblocks) and is turned down.
TEST_F(PreprocessTest, OddSizeCopiedEvenAndRoiNeedsItsMacroblockCount) {
  Make();
  Input in(17, 17, videoFormatI420);
  // Four entries, so that the count of 4 is still a true length for this array.
  float roi[4] = {-3, 1, 1, 1};
  in.pic.pRoiMap = roi;
  in.pic.iRoiMethod = 1;
  struct Case {
    int32_t count;
    uint8_t valid;
  };
  // A wrong-size map disables ROI for that picture only.
  const Case kCases[] = {{1, 1}, {4, 0}, {1, 1}};
  // The same input is used three times. The last round shows that a refused map leaves no mark on
  // the next picture.
  for (const auto& c : kCases) {
    in.pic.iRoiCount = c.count;
    TagPicture* pic = Take(in);
    ASSERT_TRUE(pic);
    EXPECT_EQ(pic->bRoiValid, c.valid) << c.count;
    EXPECT_EQ(pic->iRoiCount, c.count);
    EXPECT_EQ(pic->pQuantOffsets[0], c.valid ? -3.f : 0.f);
    // Caller rows start 17 bytes apart and 16 of them are compared, so the cropped column is left
    // out and a copy that took the rows as 16 apart would fail from row 1 on.
    for (int r = 0; r < 16; ++r) {
      ASSERT_EQ(memcmp(pic->pData[0] + r * pic->iLineSize[0],
                       in.y.data() + r * 17, 16),
                0);
    }
    // The last sample of the 8x8 chroma plane, whose caller stride is 17 / 2 = 8.
    EXPECT_EQ(pic->pData[1][7 * pic->iLineSize[1] + 7], in.u[7 * 8 + 7]);
    pre_->ReleasePicture(pic);
  }
  // The preprocessing writes the size it used back into the shared parameters: 17 becomes 16.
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
  // Only the vectors of this copy are of use for comparing; its plane pointers still lead to nv12.
  const Input before = nv12;
  // A byte copy of the record, to show that pointers and strides are not rewritten in the caller's
  // struct when the chroma is split.
  const Source_Picture_s record = nv12.pic;
  TagPicture* pic = Take(nv12);
  ASSERT_TRUE(pic);
  EXPECT_EQ(nv12.uv, before.uv);
  EXPECT_EQ(nv12.y, before.y);
  EXPECT_EQ(memcmp(&record, &nv12.pic, sizeof(record)), 0);
  Input i420(32, 16, videoFormatI420);
  for (int r = 0; r < 8; ++r) {
    for (int x = 0; x < 16; ++x) {
      // For row 1, x 3 the U sample is byte 38 of the interleaved plane (19) and the V sample is
      // byte 39 (219).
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
  // The pointer is put back so that the stride is the only thing wrong in the next call. An
  // interleaved row needs 32 bytes here, 16 pairs, and 16 is half of that.
  nv12.pic.pData[1] = nv12.uv.data();
  nv12.pic.iStride[1] = 16;  // shorter than a row
  EXPECT_EQ(pre_->BuildSpatialPicList(&nv12.pic, 0), -1);
}

// The input sits in the top left corner. Luma from column 32 or row 16 on is 0, and chroma from
// column 16 or row 8 on is 128, the neutral value.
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

// Two kinds of bad input are told apart. A size or format that cannot be used makes
// BuildSpatialPicList return -1 and queues nothing, while a luma stride below the width is still
// accepted with 1, only without its luma being copied.
TEST_F(PreprocessTest, BadInputsRefused) {
  Make();
  Input small(16, 14, videoFormatI420);
  EXPECT_EQ(pre_->BuildSpatialPicList(&small.pic, 0), -1);
  EXPECT_TRUE(
      log_.Has(Qv264Common::kQv264LogError,
               "Don't support width(16) or height(14) which is less than 16 "));
  Input rgb(16, 16, videoFormatI420);
  // Size, planes and strides are good, so the format alone causes the refusal.
  rgb.pic.iColorFormat = 27;
  EXPECT_EQ(pre_->BuildSpatialPicList(&rgb.pic, 0), -1);
  EXPECT_EQ(pre_->queued(), 0);

  // A luma stride below the width: the picture keeps its content.
  Input good(16, 16, videoFormatI420);
  TagPicture* pic = Take(good);
  ASSERT_TRUE(pic);
  // The first luma sample of a fresh Input is 1, and the bad input is filled with 99, so a copy
  // made in spite of the stride would change this value.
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

// Each case feeds four inputs to a new object and collects the IDR flags in output order, first
// from the normal takes and then from the final drain.
TEST_F(PreprocessTest, LookaheadHoldsPicturesAndIntraPeriodMarksThem) {
  struct Case {
    int32_t lookahead;
    uint32_t period;
    int32_t frames_since_idr;
    std::vector<uint8_t> idr;  // per input
  };
  // frames_since_idr is passed unchanged with each input. With a period of 4 and no lookahead, a
  // count of 3 marks each picture and a count of 1 marks none, not even the first. With lookahead
  // 2 and period 3 the count stays 0, yet pictures 0 and 3 are marked.
  const Case kCases[] = {
      {0, 0, 5, {1, 0, 0, 0}},
      {0, 4, 3, {1, 1, 1, 1}},
      {0, 4, 1, {0, 0, 0, 0}},
      {2, 3, 0, {1, 0, 0, 1}},
  };
  for (const auto& c : kCases) {
    // Set before Make(), so that the object is built with the values of this case.
    param_.iLookahead = c.lookahead;
    param_.uiIntraPeriod = c.period;
    Make();
    Input in(16, 16, videoFormatI420);
    std::vector<uint8_t> idr;
    for (int i = 0; i < 4; ++i) {
      in.pic.uiTimeStamp = 100 * i;
      ASSERT_EQ(pre_->BuildSpatialPicList(&in.pic, c.frames_since_idr), 1);
      TagPicture* pic = pre_->TakeNextPicture(false);
      // With a lookahead of 2 the first two takes give nothing and the third gives picture 0, so
      // input i brings out picture i - 2. For i = 3 the timestamp is 100.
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
    // Passing true gives out the pictures still held, without waiting for more input, until null
    // ends the loop. For a lookahead of 2 these are pictures 2 and 3, which complete the four
    // flags.
    while (TagPicture* pic = pre_->TakeNextPicture(true)) {
      idr.push_back(pic->bIdrPeriodFlag);
      pre_->ReleasePicture(pic);
    }
    EXPECT_EQ(idr, c.idr) << c.lookahead << " " << c.period;
    EXPECT_EQ(pre_->input_count(), 4);
  }
  // The object has to be gone before the usage is read, since its pool lives in memory_. Zero then
  // means that the objects of all cases gave everything back.
  pre_.reset();
  EXPECT_EQ(memory_.QvsGetMemoryUsage(), 0u);
}

// Plays an encoder that keeps each coded picture in the slot of its temporal id. KeepCodedPicture
// takes the place of ReleasePicture here: a picture returns to the pool when a later one with the
// same id replaces it.
TEST_F(PreprocessTest, SlotReferencesKeepTheirPicturesOutOfThePool) {
  param_.iLookahead = 1;
  Make();
  // Done before the first input, so that each picture taken below has its pLowresData.
  pre_->EnableLowres(TagLowresSearch{});
  Input in(16, 16, videoFormatI420);
  // Temporal ids of a GOP of four, twice: 0 2 1 2 0 2 1 2.
  const int32_t kTids[] = {0, 2, 1, 2, 0, 2, 1, 2};
  std::vector<TagPicture*> coded;
  for (int32_t tid : kTids) {
    ASSERT_EQ(pre_->BuildSpatialPicList(&in.pic, 0), 1);
    TagPicture* pic = pre_->TakeNextPicture(false);
    // The lookahead of 1 keeps the very first picture back, so one more input is needed to start.
    // From then on each input brings out one picture.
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
    // The slot now holds the only reference. A higher count would keep the picture from returning
    // to the pool when its slot is overwritten.
    EXPECT_EQ(pic->iRefCount, 1);
  }
  // The last picture of each id: positions 4, 6 and 7.
  EXPECT_EQ(pre_->LookaheadGetRefPicture(0), coded[4]);
  EXPECT_EQ(pre_->LookaheadGetRefPicture(1), coded[6]);
  EXPECT_EQ(pre_->LookaheadGetRefPicture(2), coded[7]);
  // No picture was kept with id 3. The answer is the picture of id 2, which is also the last one
  // coded.
  EXPECT_EQ(pre_->LookaheadGetRefPicture(3), coded[7]);
  // The slots still hold pictures at this point, so the zero below also covers the release of held
  // references on destruction.
  pre_.reset();
  EXPECT_EQ(memory_.QvsGetMemoryUsage(), 0u);
}

// The same inputs through a one-thread and a banded preprocessing give
// the same pictures: every band's rows, strides, cropping and padding.
TEST_F(PreprocessTest, BandedCopyEqualsTheOneThreadCopy) {
  struct Case {
    int in_w, in_h;        // the caller's picture
    int stride_extra;      // added to each of its strides
    int coded_w, coded_h;  // the pool picture
    int format;
    int threads;
  };
  // The thread counts are chosen against the picture heights: some divide the rows evenly, some do
  // not, and some exceed the macroblock rows, so that uneven and empty bands occur.
  const Case kCases[] = {
      {64, 48, 0, 64, 48, videoFormatI420, 2},
      {64, 48, 0, 64, 48, videoFormatI420, 3},
      {64, 48, 0, 64, 48, videoFormatI420, 8},
      {17, 17, 5, 16, 16, videoFormatI420, 4},   // odd, cropped
      {90, 70, 3, 48, 32, videoFormatI420, 4},   // cropped both ways
      {34, 18, 7, 48, 32, videoFormatI420, 4},   // padded, 18 rows
      {34, 16, 0, 48, 48, videoFormatI420, 8},   // more bands than rows
      {48, 34, 10, 48, 34, videoFormatNV12, 3},  // split chroma
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.in_w << "x" << c.in_h << " into "
                                    << c.coded_w << "x" << c.coded_h << " on "
                                    << c.threads);
    SetCoded(c.coded_w, c.coded_h);
    // A caller's picture with rows longer than its width.
    const int w = c.in_w, h = c.in_h;
    // Made wider only to get longer rows. For width 17 and 5 extra it is 27 wide, which gives a
    // luma stride of 27 and a chroma stride of 13, the 8 chroma samples plus 5.
    Input dense(w + c.stride_extra * 2, h, c.format);
    Input in(w, h, c.format);
    in.y = dense.y;
    in.u = dense.u;
    in.v = dense.v;
    in.uv = dense.uv;
    // The assignments above may have moved the vectors' storage, so the pointers set by the
    // constructor no longer count. The strides come from the wide picture, while width and height
    // stay those of the case.
    in.pic.pData[0] = in.y.data();
    in.pic.iStride[0] = dense.pic.iStride[0];
    in.pic.pData[1] = c.format == videoFormatNV12 ? in.uv.data() : in.u.data();
    in.pic.iStride[1] = dense.pic.iStride[1];
    in.pic.pData[2] = c.format == videoFormatNV12 ? nullptr : in.v.data();
    in.pic.iStride[2] = dense.pic.iStride[2];

    CQvsPreProcess one(&memory_, &param_, log_.log());
    CQvsPreProcess banded(&memory_, &param_, log_.log());
    banded.SetAnalysisThreads(c.threads);
    // The count must be taken as given; if it were lowered, a case could pass without running the
    // bands it is there for.
    ASSERT_EQ(banded.analysis_threads(), c.threads);
    ASSERT_EQ(one.BuildSpatialPicList(&in.pic, 0), 1);
    ASSERT_EQ(banded.BuildSpatialPicList(&in.pic, 0), 1);
    TagPicture* a = one.TakeNextPicture(false);
    TagPicture* b = banded.TakeNextPicture(false);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->iWidthInPixel, b->iWidthInPixel);
    for (int p = 0; p < 3; ++p) {
      const int pw = p ? a->iWidthInPixel / 2 : a->iWidthInPixel;
      const int ph = p ? a->iHeightInPixel / 2 : a->iHeightInPixel;
      for (int r = 0; r < ph; ++r) {
        // Only the pixels of a row are compared. Bytes between the width and the stride may
        // differ.
        ASSERT_EQ(memcmp(a->pData[p] + r * a->iLineSize[p],
                         b->pData[p] + r * b->iLineSize[p], pw),
                  0)
            << "plane " << p << " row " << r;
      }
    }
    // The copy is the caller's picture, not two equal wrong ones.
    EXPECT_EQ(b->pData[0][0], in.y[0]);
    // Row 1, column 1 depends on both strides being right. With a caller stride of 27 it is
    // in.y[28], which is 197.
    EXPECT_EQ(b->pData[0][b->iLineSize[0] + 1], in.y[in.pic.iStride[0] + 1]);
    one.ReleasePicture(a);
    banded.ReleasePicture(b);
  }
}

// The visual analysis in row bands gives every figure of the one walk:
// partial macroblock rows and columns, one row, more bands than rows, I
// pictures with variance and P pictures with background detection, and
// the coded sizes of pictures of 360x200 and 200x120.
TEST_F(PreprocessTest, BandedAnalysisEqualsTheOneThreadAnalysis) {
  struct Case {
    int w, h;
    int slice_type;
    int threads;
  };
  const Case kCases[] = {
      {16, 16, I_SLICE, 2},   {16, 16, P_SLICE, 8},   {40, 24, P_SLICE, 2},
      {40, 24, I_SLICE, 3},   {48, 80, P_SLICE, 4},   {48, 80, I_SLICE, 3},
      {34, 50, P_SLICE, 8},   {80, 112, P_SLICE, 3},  {80, 112, I_SLICE, 4},
      {368, 208, P_SLICE, 4}, {208, 128, I_SLICE, 4},
  };
  // These two switches are set before the objects are built, so that the analysis has its further
  // figures to fill as well.
  param_.iRCMode = RC_MODE_BITRATE;
  param_.bEnableBackgroundDetection = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type "
                                    << c.slice_type << " on " << c.threads);
    SetCoded(c.w, c.h);
    Input first(c.w, c.h, videoFormatI420), second(c.w, c.h, videoFormatI420);
    // A pattern unlike that of the first picture, so that the two differ and the frame SAD is
    // above zero.
    for (size_t i = 0; i < second.y.size(); ++i)
      second.y[i] = static_cast<uint8_t>((i * i * 13 + 5 * (i / c.w)) >> 3);
    // Storage for the results of one analysis. Each array starts at -1, so a figure written by one
    // walk and missed by the other makes the comparison fail. vaa points into this object's
    // vectors, and a copy would still point at the first one's arrays.
    struct Figures {
      // Arrays sized 4 * mbs have one entry for each 8x8 block of a macroblock, the others one for
      // each macroblock.
      explicit Figures(int mbs)
          : sad(4 * mbs, -1),
            ssd(mbs, -1),
            sum(mbs, -1),
            sq(mbs, -1),
            sd(4 * mbs, -1),
            mad(mbs, -1),
            bg(mbs, -1) {
        vaa.iMbCount = mbs;
        vaa.pSad8x8 = sad.data();
        vaa.pSsd16x16 = ssd.data();
        vaa.pSum16x16 = sum.data();
        vaa.pSumOfSquare16x16 = sq.data();
        vaa.pSumOfDiff8x8 = sd.data();
        vaa.pMad8x8 = mad.data();
        vaa.pBackgroundMbFlag = bg.data();
      }
      std::vector<int32_t> sad, ssd, sum, sq, sd, mad;
      std::vector<int8_t> bg;
      TagVaaCalcInfo vaa = {};
    };
    CQvsPreProcess one(&memory_, &param_, log_.log());
    CQvsPreProcess banded(&memory_, &param_, log_.log());
    banded.SetAnalysisThreads(c.threads);
    CQvsPreProcess* both[2] = {&one, &banded};
    std::vector<std::unique_ptr<Figures>> figures;
    for (CQvsPreProcess* pre : both) {
      ASSERT_EQ(pre->BuildSpatialPicList(&first.pic, 0), 1);
      ASSERT_EQ(pre->BuildSpatialPicList(&second.pic, 0), 1);
      // Pictures come out in input order, so the first is the reference and the second the current
      // one. Both are held until the analysis has read them.
      TagPicture* ref = pre->TakeNextPicture(false);
      TagPicture* cur = pre->TakeNextPicture(false);
      ASSERT_TRUE(ref && cur);
      figures.push_back(std::make_unique<Figures>(cur->iMbCount));
      pre->AnalyzeSpatialPic(cur, ref, false, c.slice_type,
                             &figures.back()->vaa);
      pre->ReleasePicture(ref);
      pre->ReleasePicture(cur);
    }
    const Figures& a = *figures[0];
    const Figures& b = *figures[1];
    // Valid figures and a positive SAD are asked of the one-thread run too, since two analyses
    // that did nothing would also be equal.
    EXPECT_TRUE(a.vaa.bValid);
    EXPECT_EQ(b.vaa.bValid, a.vaa.bValid);
    EXPECT_GT(a.vaa.iVaaFrameSad, 0);
    EXPECT_EQ(b.vaa.iVaaFrameSad, a.vaa.iVaaFrameSad);
    EXPECT_EQ(b.sad, a.sad);
    EXPECT_EQ(b.ssd, a.ssd);
    EXPECT_EQ(b.sum, a.sum);
    EXPECT_EQ(b.sq, a.sq);
    EXPECT_EQ(b.sd, a.sd);
    EXPECT_EQ(b.mad, a.mad);
    EXPECT_EQ(b.bg, a.bg);
  }
}

// A copy left waiting for the analysis is made, whatever comes first: the
// banded analysis (copy and analysis of a band in one go), the analysis
// of one thread or the skipped one, the next input, or the picture being
// dropped. Pixels and figures are those of the plain copy and analysis,
// and nothing reads the caller's planes after it (they are scribbled on
// once it is made). So with bands that follow a slice layout (uneven,
// empty, past the rows) or a layout of another height.
TEST_F(PreprocessTest, WaitingInputCopyIsMadeBeforeThePictureIsRead) {
  // What happens to the picture while its copy may still be waiting.
  enum Then { kAnalysis, kSkip, kNextInput, kDrop };
  struct Case {
    int w, h;
    int coded_w, coded_h;
    int slice_type;
    int threads;
    Then then;
    bool waits;  // the copy is left waiting at all
    // First macroblock rows of the bands and the height they are for.
    std::vector<int32_t> layout = {};
    int32_t layout_mb_rows = 0;
  };
  // A band runs from its first macroblock row to that of the next band. {0, 1, 9, 9} over 13 rows
  // gives bands of 1, 8, 0 and 4 rows, and {0, 0, 3, 9} over 4 rows starts with an empty band and
  // ends with one past the picture. The last case has a layout for 40 rows on a picture of 13.
  // Padded and one-thread cases expect no waiting copy.
  const Case kCases[] = {
      {64, 48, 64, 48, P_SLICE, 4, kAnalysis, true},
      {64, 48, 64, 48, I_SLICE, 3, kAnalysis, true},
      {48, 40, 48, 40, P_SLICE, 2, kAnalysis, true},    // partial MB row
      {34, 50, 34, 50, P_SLICE, 4, kAnalysis, true},    // partial both
      {16, 16, 16, 16, P_SLICE, 8, kAnalysis, true},    // bands > rows
      {368, 208, 368, 208, P_SLICE, 4, kAnalysis, true},
      {64, 48, 64, 48, P_SLICE, 4, kSkip, true},
      {64, 48, 64, 48, P_SLICE, 4, kNextInput, true},
      {64, 48, 64, 48, P_SLICE, 4, kDrop, true},
      {34, 18, 48, 32, P_SLICE, 4, kAnalysis, false},   // padded
      {64, 48, 64, 48, P_SLICE, 1, kAnalysis, false},   // one thread
      {368, 208, 368, 208, P_SLICE, 4, kAnalysis, true, {0, 1, 9, 9}, 13},
      {368, 208, 368, 208, I_SLICE, 4, kAnalysis, true, {0, 5, 6, 12}, 13},
      {34, 50, 34, 50, P_SLICE, 4, kAnalysis, true, {0, 0, 3, 9}, 4},
      {64, 48, 64, 48, P_SLICE, 3, kNextInput, true, {0, 2, 2}, 3},
      {34, 18, 48, 32, P_SLICE, 4, kAnalysis, false, {0, 1, 1, 2}, 2},
      {368, 208, 368, 208, P_SLICE, 4, kAnalysis, true, {0, 1, 2, 3}, 40},
  };
  param_.iRCMode = RC_MODE_BITRATE;
  param_.bEnableBackgroundDetection = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " type "
                                    << c.slice_type << " on " << c.threads
                                    << " then " << c.then);
    SetCoded(c.coded_w, c.coded_h);
    // Partial macroblocks count as whole ones: 34x50 gives 3 * 4 = 12.
    const int mbs = ((c.coded_w + 15) / 16) * ((c.coded_h + 15) / 16);
    struct Figures {
      explicit Figures(int n)
          : sad(4 * n, -1), sum(n, -1), sq(n, -1), sd(4 * n, -1),
            mad(n, -1), bg(n, -1), ssd(n, -1) {
        vaa.iMbCount = n;
        vaa.pSad8x8 = sad.data();
        vaa.pSsd16x16 = ssd.data();
        vaa.pSum16x16 = sum.data();
        vaa.pSumOfSquare16x16 = sq.data();
        vaa.pSumOfDiff8x8 = sd.data();
        vaa.pMad8x8 = mad.data();
        vaa.pBackgroundMbFlag = bg.data();
      }
      std::vector<int32_t> sad, sum, sq, sd, mad;
      std::vector<int8_t> bg;
      std::vector<int32_t> ssd;
      TagVaaCalcInfo vaa = {};
    };
    struct Run {
      std::vector<std::vector<uint8_t>> planes;
      std::unique_ptr<Figures> figures;
    };
    // One pass over the case, either plain (one thread, copy made at once) or with the bands and
    // the deferred copy. A failed ASSERT leaves only this lambda, so the code after the two runs
    // has to check that the planes are there.
    auto run = [&](bool plain, Run* out) {
      Input first(c.w, c.h, videoFormatI420), second(c.w, c.h, videoFormatI420);
      for (size_t i = 0; i < second.y.size(); ++i)
        second.y[i] = static_cast<uint8_t>((i * i * 13 + 5 * (i / c.w)) >> 3);
      for (size_t i = 0; i < second.u.size(); ++i)
        second.u[i] = static_cast<uint8_t>(i * 3 + 9);
      CQvsPreProcess pre(&memory_, &param_, log_.log());
      pre.SetAnalysisThreads(plain ? 1 : c.threads);
      if (!plain && !c.layout.empty()) {
        pre.SetBandLayout(c.layout.data(),
                          static_cast<int32_t>(c.layout.size()),
                          c.layout_mb_rows);
      }
      pre.DeferInputCopy(!plain);
      ASSERT_EQ(pre.BuildSpatialPicList(&first.pic, 0), 1);
      TagPicture* ref = pre.TakeNextPicture(false);
      ASSERT_TRUE(ref);
      // Completes the reference, so that from here on a waiting copy can only belong to the second
      // input.
      pre.FinishInputCopy();
      ASSERT_EQ(pre.BuildSpatialPicList(&second.pic, 0), 1);
      // Asked before the picture is taken or read, as later steps may make the copy.
      EXPECT_EQ(pre.input_copy_waiting(), !plain && c.waits);
      TagPicture* cur = pre.TakeNextPicture(false);
      ASSERT_TRUE(cur);
      out->figures = std::make_unique<Figures>(mbs);
      Input third(c.w, c.h, videoFormatI420);
      // The picture dropped keeps a reference here, to be read after.
      if (c.then == kDrop)
        ++cur->iRefCount;
      switch (c.then) {
        case kAnalysis:
          pre.AnalyzeSpatialPic(cur, ref, false, c.slice_type,
                                &out->figures->vaa);
          break;
        case kSkip:
          pre.SkipSpatialAnalysis(&out->figures->vaa);
          break;
        case kNextInput:
          ASSERT_EQ(pre.BuildSpatialPicList(&third.pic, 0), 1);
          // The third input can leave a copy waiting itself. It is finished here so that the check
          // below holds for this case too.
          pre.FinishInputCopy();
          break;
        case kDrop:
          pre.ReleasePicture(cur);
          break;
      }
      EXPECT_FALSE(pre.input_copy_waiting());
      // Nothing reads the caller's planes any more.
      std::fill(second.y.begin(), second.y.end(), 0xEE);
      std::fill(second.u.begin(), second.u.end(), 0xEE);
      std::fill(second.v.begin(), second.v.end(), 0xEE);
      pre.FinishInputCopy();
      for (int p = 0; p < 3; ++p) {
        const int pw = p ? cur->iWidthInPixel / 2 : cur->iWidthInPixel;
        const int ph = p ? cur->iHeightInPixel / 2 : cur->iHeightInPixel;
        std::vector<uint8_t> plane;
        for (int r = 0; r < ph; ++r) {
          // Rows are joined without their stride, so the planes of the two runs can be compared as
          // plain vectors.
          const uint8_t* row = cur->pData[p] + r * cur->iLineSize[p];
          plane.insert(plane.end(), row, row + pw);
        }
        out->planes.push_back(plane);
      }
      pre.ReleasePicture(ref);
      pre.ReleasePicture(cur);
    };
    Run plain, tried;
    run(true, &plain);
    run(false, &tried);
    // Catches a run that stopped early, before planes[0][0] is read below.
    ASSERT_EQ(tried.planes.size(), 3u);
    EXPECT_EQ(tried.planes, plain.planes);
    // The copy is the caller's picture, not two equal wrong ones.
    EXPECT_NE(tried.planes[0][0], 0xEE);
    const Figures& a = *plain.figures;
    const Figures& b = *tried.figures;
    EXPECT_EQ(b.vaa.bValid, a.vaa.bValid);
    EXPECT_EQ(b.vaa.iVaaFrameSad, a.vaa.iVaaFrameSad);
    EXPECT_EQ(b.sad, a.sad);
    EXPECT_EQ(b.sum, a.sum);
    EXPECT_EQ(b.sq, a.sq);
    EXPECT_EQ(b.sd, a.sd);
    EXPECT_EQ(b.mad, a.mad);
    EXPECT_EQ(b.bg, a.bg);
    // The other endings do not run the analysis, so no positive SAD can be asked of them.
    if (c.then == kAnalysis) {
      EXPECT_GT(a.vaa.iVaaFrameSad, 0);
    }
  }
}

// With three stages the expected slots fit a group of eight: position 3 goes back to 2 (slot 2), 5
// and 6 to 4 (slot 1), and 7 to 6 (slot 2). With two stages the pattern is not repeated after
// position 3: position 3 gives slot 1, but position 7 gives 0.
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
    // On a failure the message prints both numbers without a gap, so 27 means two stages, position
    // 7.
    for (int32_t i = 0; i < 8; ++i)
      EXPECT_EQ(LookaheadRefSlot(c.stages, i), c.slots[i]) << c.stages << i;
  }
}

}  // namespace
}  // namespace Qv264Enc
