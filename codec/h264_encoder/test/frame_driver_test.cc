#include "codec/h264_encoder/frame_driver.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "codec/h264_encoder/preprocess.h"
#include "codec/h264_encoder/ref_list.h"
#include "codec/h264_encoder/slice_header.h"
#include "codec/h264_encoder/svc_encoder.h"
#include "codec/h264_encoder/test/bit_reader.h"
#include "codec/h264_encoder/test/ffmpeg_decode.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "codec/h264_encoder/vp/vp_interface.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace frame_driver_test {
namespace {

using Qv264Common::kQv264LogWarning;

// Bytes the filling slice coder writes after the header.
int32_t g_fill_bytes = 0;

// Writes `g_fill_bytes` bytes of noise, stopping where the writer's
// buffer ends, as a coder of real macroblocks must.
int32_t CodeNoiseSliceData(TagQvsEncCtx* ctx,
                           TagBitStringAux* bs,
                           const TagSliceHeaderExt* slice,
                           const TagPicture* src,
                           const TagPicture* ref,
                           TagPicture* rec) {
  uint32_t x = 12345;
  for (int32_t i = 0; i < g_fill_bytes; ++i) {
    if (bs->pEndBuf - bs->pStartBuf - BsGetBytePos(bs) <= 8)
      return ENC_RESULT_MEM_OVERFLOW;
    x = x * 1103515245u + 12345u;
    BsWriteBits(bs, 8, (x >> 16) & 0xff);
  }
  return 0;
}

// A video processor that records what it is asked and answers as told:
// statistics give a frame SAD of 1234, background detection marks every
// macroblock.
class RecordingVp : public Qv264VP::IQvsVP {
 public:
  struct Call {
    int32_t method;
    int32_t var, bgd;  // of the statistics set-up before it
  };
  Qv264VP::EResult Init(int32_t, void*) override {
    return Qv264VP::RET_SUCCESS;
  }
  Qv264VP::EResult Uninit(int32_t) override { return Qv264VP::RET_SUCCESS; }
  Qv264VP::EResult Flush(int32_t) override { return Qv264VP::RET_SUCCESS; }
  Qv264VP::EResult Process(int32_t method,
                           Qv264VP::SPixMap* src,
                           Qv264VP::SPixMap* dst,
                           Qv264VP::SProcessParam) override {
    calls.push_back({method, calc_.iCalcVar, calc_.iCalcBgd});
    if (method == Qv264VP::METHOD_VAA_STATISTICS) {
      if (statistics_result != Qv264VP::RET_SUCCESS)
        return statistics_result;
      calc_.pCalcResult->iFrameSad = 1234;
      calc_.pCalcResult->pSad8x8[0][0] = 5;
    } else if (method == Qv264VP::METHOD_BACKGROUND_DETECTION) {
      memset(bgd_.pBackgroundMbFlag, 1, mbs);
    }
    return Qv264VP::RET_SUCCESS;
  }
  Qv264VP::EResult Get(int32_t, void*) override { return Qv264VP::RET_SUCCESS; }
  Qv264VP::EResult Set(int32_t method, void* in) override {
    if (method == Qv264VP::METHOD_VAA_STATISTICS)
      calc_ = *static_cast<Qv264VP::SVAACalcParam*>(in);
    if (method == Qv264VP::METHOD_BACKGROUND_DETECTION)
      bgd_ = *static_cast<Qv264VP::SBGDInterface*>(in);
    return Qv264VP::RET_SUCCESS;
  }
  Qv264VP::EResult SpecialFeature(int32_t, void*, void*) override {
    return Qv264VP::RET_SUCCESS;
  }

  Qv264VP::EResult statistics_result = Qv264VP::RET_SUCCESS;
  size_t mbs = 0;
  std::vector<Call> calls;

 private:
  Qv264VP::SVAACalcParam calc_ = {};
  Qv264VP::SBGDInterface bgd_ = {};
};

class FrameDriverTest : public testing::Test {
 protected:
  FrameDriverTest() {
    Qv264CreateSVCEncoder(&encoder_);
    int level = Qv264Common::kQv264LogDetail;
    Qv264Common::Qv264TraceCallback callback = &FrameDriverTest::OnLine;
    void* context = this;
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_LEVEL, &level);
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK, &callback);
    encoder_->SetOption(ENCODER_OPTION_SET_TRACE_CALLBACK_CONTEXT, &context);
    encoder_->GetDefaultParams(&param_);
    param_.iPicWidth = 64;
    param_.iPicHeight = 48;
    param_.fMaxFrameRate = 30;
    param_.iTargetBitrate = 500000;
    param_.iRCMode = RC_MODE_OFF;
    param_.iEntropyCodingModeFlag = 0;
    param_.uiIntraPeriod = 0;
    param_.iLookahead = 0;
    param_.bEnableSceneChangeDetect = false;
    param_.iMultipleThreadIdc = 1;
    param_.iNumRefFrame = 1;
  }
  ~FrameDriverTest() override { Qv264DestroySVCEncoder(encoder_); }

  static void OnLine(void* context, int level, const char* text) {
    auto* self = static_cast<FrameDriverTest*>(context);
    std::lock_guard<std::mutex> hold(self->lines_mutex_);
    self->lines_.push_back({level, text});
  }
  std::string Dump() const {
    std::string all;
    for (const auto& l : lines_) {
      all += l.text + "\n";
    }
    return all;
  }
  bool Logged(int level, const std::string& message) const {
    for (const auto& l : lines_) {
      if (l.level == level && MessageOf(l.text) == message)
        return true;
    }
    return false;
  }

  void Init() {
    ASSERT_EQ(encoder_->InitializeExt(&param_), 0) << Dump();
    planes_.assign(param_.iPicWidth * param_.iPicHeight * 3 / 2, 77);
  }
  TagQvsEncCtx* ctx() {
    return const_cast<TagQvsEncCtx*>(encoder_->encoder_context());
  }
  int Encode(int64_t ts, bool with_picture = true) {
    Source_Picture_s pic = {};
    pic.iColorFormat = colorFormatI420;
    pic.iPicWidth = param_.iPicWidth;
    pic.iPicHeight = param_.iPicHeight;
    pic.iStride[0] = pic.iPicWidth;
    pic.iStride[1] = pic.iStride[2] = pic.iPicWidth / 2;
    pic.pData[0] = planes_.data();
    pic.pData[1] = pic.pData[0] + pic.iPicWidth * pic.iPicHeight;
    pic.pData[2] = pic.pData[1] + pic.iPicWidth * pic.iPicHeight / 4;
    pic.uiTimeStamp = ts;
    pic.iRpsFrameIndex = rps_index_;
    memset(&info_, 0, sizeof(info_));
    return encoder_->EncodeFrame(with_picture ? &pic : nullptr, &info_);
  }
  // Every NAL unit of the last frame: its header byte and its bytes.
  std::vector<std::vector<uint8_t>> Nals() const {
    std::vector<std::vector<uint8_t>> nals;
    for (int i = 0; i < info_.iLayerNum; ++i) {
      const SLayerBSInfo& l = info_.sLayerInfo[i];
      const uint8_t* p = l.pBsBuf;
      for (int n = 0; n < l.iNalCount; ++n) {
        nals.emplace_back(p, p + l.pNalLengthInByte[n]);
        p += l.pNalLengthInByte[n];
      }
    }
    return nals;
  }
  std::vector<int> NalTypes() const {
    std::vector<int> types;
    for (const auto& n : Nals())
      types.push_back(n[4] & 0x1f);
    return types;
  }
  // The slice NAL of the last frame without emulation prevention.
  std::vector<uint8_t> SliceRbsp() const {
    for (const auto& n : Nals()) {
      const int type = n[4] & 0x1f;
      if (type != 1 && type != 5)
        continue;
      std::vector<uint8_t> rbsp;
      for (size_t i = 5; i < n.size(); ++i) {
        if (i >= 7 && n[i] == 3 && n[i - 1] == 0 && n[i - 2] == 0)
          continue;
        rbsp.push_back(n[i]);
      }
      return rbsp;
    }
    return {};
  }
  int SliceRefIdc() const {
    for (const auto& n : Nals()) {
      const int type = n[4] & 0x1f;
      if (type == 1 || type == 5)
        return n[4] >> 5;
    }
    return -1;
  }
  uint32_t SliceFrameNum() const {
    const std::vector<uint8_t> rbsp = SliceRbsp();
    TestBitReader r(rbsp);
    r.Ue();
    r.Ue();
    r.Ue();
    return r.U(15);
  }

  // `layers` spatial layers, every one of the picture's size.
  void SetLayers(int layers, bool simulcast) {
    param_.iSpatialLayerNum = layers;
    param_.bSimulcastAVC = simulcast;
    for (int d = 0; d < layers; ++d) {
      SSpatialLayerConfig& l = param_.sSpatialLayers[d];
      l = param_.sSpatialLayers[0];
      l.iVideoWidth = param_.iPicWidth;
      l.iVideoHeight = param_.iPicHeight;
      l.fFrameRate = param_.fMaxFrameRate;
      l.iSpatialBitrate = param_.iTargetBitrate / layers;
    }
  }
  // Per layer record of the last frame: (kind, spatial id, NAL count).
  std::vector<std::vector<int>> Records() const {
    std::vector<std::vector<int>> records;
    for (int i = 0; i < info_.iLayerNum; ++i) {
      const SLayerBSInfo& l = info_.sLayerInfo[i];
      records.push_back({l.uiLayerType, l.uiSpatialId, l.iNalCount});
    }
    return records;
  }

  CQv264SVCEncoder* encoder_ = nullptr;
  TagEncParamExt param_;
  SFrameBSInfo info_;
  std::vector<uint8_t> planes_;
  // Slice tasks log from their threads; the test reads the lines once
  // the frame call has returned.
  std::mutex lines_mutex_;
  std::vector<CapturedLine> lines_;
  int rps_index_ = 0;
};

TEST_F(FrameDriverTest, LookaheadDelaysOutputByItsDepth) {
  for (int depth : {10, 0}) {
    param_.iLookahead = depth;
    Init();
    for (int n = 0; n < depth + 3; ++n) {
      const int result = Encode(1000 * n / 30);
      if (n < depth) {
        EXPECT_EQ(result, 1) << n;
        EXPECT_EQ(info_.iLayerNum, 0);
        continue;
      }
      ASSERT_EQ(result, 0) << n;
      EXPECT_GT(info_.iLayerNum, 0);
      EXPECT_EQ(info_.uiTimeStamp, 1000 * (n - depth) / 30);
      EXPECT_EQ(info_.eFrameType,
                n == depth ? videoFrameTypeIDR : videoFrameTypeP);
    }
    // Null pictures release what the lookahead holds, then nothing.
    for (int n = 0; n < depth; ++n)
      ASSERT_EQ(Encode(0, false), 0) << n;
    EXPECT_EQ(Encode(0, false), 1);
  }
}

TEST_F(FrameDriverTest, IdrCarriesParameterSetsAndPFollow) {
  Init();
  ASSERT_EQ(Encode(0), 0);
  EXPECT_EQ(NalTypes(), (std::vector<int>{7, 8, 5}));
  EXPECT_EQ(info_.sLayerInfo[0].uiLayerType, 0);
  EXPECT_EQ(info_.sLayerInfo[1].uiLayerType, 1);
  EXPECT_EQ(info_.sLayerInfo[1].iSubSeqId, 0);
  ASSERT_EQ(Encode(33), 0);
  EXPECT_EQ(NalTypes(), (std::vector<int>{1}));
  EXPECT_EQ(info_.eFrameType, videoFrameTypeP);
  EXPECT_EQ(SliceRefIdc(), 3);  // temporal id 0
  EXPECT_EQ(info_.sLayerInfo[0].iSubSeqId, 3);
  // The stand-alone parameter sets: one record, SPS and PPS only, or with
  // the banner SEI.
  ASSERT_EQ(encoder_->EncodeParameterSets(&info_), 0);
  EXPECT_EQ(info_.iLayerNum, 1);
  EXPECT_EQ(NalTypes(), (std::vector<int>{7, 8}));
  ctx()->pSvcParam->bWriteUserDataSei = true;
  ASSERT_EQ(encoder_->EncodeParameterSets(&info_), 0);
  EXPECT_EQ(NalTypes(), (std::vector<int>{7, 8, 6}));
}

TEST_F(FrameDriverTest, TemporalLayersGiveNalPriorities) {
  param_.iTemporalLayerNum = 3;
  Init();
  std::vector<int> priorities;
  for (int n = 0; n < 8; ++n) {
    ASSERT_EQ(Encode(n * 33), 0) << n;
    priorities.push_back(SliceRefIdc());
  }
  EXPECT_EQ(priorities, (std::vector<int>{3, 0, 1, 0, 3, 0, 1, 0}));
  // Only reference pictures advance frame_num: 0 1 1 2 2 3 3 4 - the
  // frame after a non-reference picture keeps its number.
  EXPECT_EQ(SliceFrameNum(), 4u);
}

TEST_F(FrameDriverTest, ForcedIntraIsAnIPictureOfPriorityThree) {
  Init();
  ASSERT_EQ(Encode(0), 0);
  ASSERT_EQ(Encode(33), 0);
  EXPECT_EQ(encoder_->ForceIntraFrame(false, 0, -1), 0);
  ASSERT_EQ(Encode(66), 0);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeI);
  EXPECT_EQ(NalTypes(), (std::vector<int>{1}));
  EXPECT_EQ(SliceRefIdc(), 3);
  EXPECT_EQ(info_.sLayerInfo[0].iSubSeqId, 1);
  // The request lasts one frame; an IDR request restarts the numbering.
  ASSERT_EQ(Encode(99), 0);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeP);
  EXPECT_EQ(encoder_->ForceIntraFrame(true, 0, -1), 0);
  ASSERT_EQ(Encode(132), 0);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeIDR);
  EXPECT_EQ(NalTypes(), (std::vector<int>{7, 8, 5}));
}

TEST_F(FrameDriverTest, SimulcastLayerCarriesItsOwnParameterSetRecords) {
  struct Case {
    bool simulcast;
    bool prefix;
    std::vector<std::vector<int>> idr_records;  // kind, spatial id, NALs
    std::vector<int> idr_types, p_types;
  };
  const Case kCases[] = {
      // One record of parameter sets; a prefix NAL when asked for.
      {false, true, {{0, 0, 2}, {1, 0, 2}}, {7, 8, 14, 5}, {14, 1}},
      // Simulcast: the layer's SPS and PPS in records of their own, and
      // never a prefix NAL.
      {true, true, {{0, 0, 1}, {0, 0, 1}, {1, 0, 1}}, {7, 8, 5}, {1}},
  };
  for (const auto& c : kCases) {
    SetLayers(1, c.simulcast);
    param_.bPrefixNalAddingCtrl = c.prefix;
    Init();
    TagDLayerParam* dl = &ctx()->pSvcParam->sDependencyLayers[0];
    const uint32_t idr_id = dl->uiIdrPicId;
    ASSERT_EQ(Encode(0), 0);
    EXPECT_EQ(Records(), c.idr_records) << c.simulcast;
    EXPECT_EQ(NalTypes(), c.idr_types) << c.simulcast;
    EXPECT_EQ(dl->uiIdrPicId, idr_id + 1) << c.simulcast;
    ASSERT_EQ(Encode(33), 0);
    EXPECT_EQ(NalTypes(), c.p_types) << c.simulcast;
    EXPECT_EQ(dl->iCodingIndex, 2) << c.simulcast;
    // An IDR asked for the layer restarts it with new parameter sets.
    EXPECT_EQ(encoder_->ForceIntraFrame(true, 0, 0), 0);
    ASSERT_EQ(Encode(66), 0);
    EXPECT_EQ(NalTypes(), c.idr_types) << c.simulcast;
    EXPECT_EQ(dl->uiIdrPicId, idr_id + 2) << c.simulcast;
    EXPECT_EQ(dl->iCodingIndex, 1) << c.simulcast;
  }
}

TEST_F(FrameDriverTest, FramePocIsThatOfTheLastReconstruction) {
  Init();
  std::vector<int> pocs;
  for (int n = 0; n < 3; ++n) {
    ASSERT_EQ(Encode(33 * n), 0);
    pocs.push_back(encoder_->GetFramePOC());
  }
  EXPECT_EQ(encoder_->ForceIntraFrame(true, 0, -1), 0);
  ASSERT_EQ(Encode(99), 0);
  pocs.push_back(encoder_->GetFramePOC());
  EXPECT_EQ(pocs, (std::vector<int>{0, 2, 4, 0}));
}

TEST_F(FrameDriverTest, IdrRequestWithANewAckStartForgetsAcknowledgements) {
  Init();
  struct Case {
    bool idr;
    int ack_start_id;
    bool flags_kept;
    int start_after;
  };
  const Case kCases[] = {
      {true, 0, true, 0},   // the same start: acknowledgements stand
      {true, 7, false, 7},  // a new start
      {false, 9, true, 7},  // an I picture asks for no new start
  };
  for (const auto& c : kCases) {
    ctx()->bRefAckStarted = true;
    ctx()->bLtrAcked = true;
    EXPECT_EQ(encoder_->ForceIntraFrame(c.idr, c.ack_start_id, -1), 0);
    EXPECT_EQ(ctx()->bRefAckStarted, c.flags_kept) << c.ack_start_id;
    EXPECT_EQ(ctx()->bLtrAcked, c.flags_kept) << c.ack_start_id;
    EXPECT_EQ(ctx()->pSvcParam->iRefAckStartId, c.start_after);
  }
}

TEST_F(FrameDriverTest, EmptyReferenceListForcesAnIdr) {
  // Feedback mode, the IDR never acknowledged: a P picture has nothing the
  // receiver holds to predict from.
  param_.bEnableRefCtrl = true;
  param_.bEnableLongTermReference = true;
  Init();
  ASSERT_EQ(Encode(0), 0);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeIDR);
  Source_Picture_s pic = {};
  pic.iColorFormat = colorFormatI420;
  pic.iPicWidth = param_.iPicWidth;
  pic.iPicHeight = param_.iPicHeight;
  pic.iStride[0] = pic.iPicWidth;
  pic.iStride[1] = pic.iStride[2] = pic.iPicWidth / 2;
  pic.pData[0] = planes_.data();
  pic.pData[1] = pic.pData[0] + pic.iPicWidth * pic.iPicHeight;
  pic.pData[2] = pic.pData[1] + pic.iPicWidth * pic.iPicHeight / 4;
  pic.uiTimeStamp = 33;
  memset(&info_, 0, sizeof(info_));
  EXPECT_EQ(QvsEncoderEncodeExt(ctx(), &info_, &pic), 8);
  EXPECT_TRUE(Logged(kQv264LogWarning,
                     "QvsEncoderEncodeExt(), QvsBuildRefList failed for P "
                     "frames, pCtx->iNumRef0= 0. ForceCodingIDR!"))
      << Dump();
  ASSERT_EQ(Encode(66), 0);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeIDR);
  // Through the encoder object the missing acknowledgement turns into an
  // IDR before the list is built.
  ASSERT_EQ(Encode(99), 0);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeIDR);
  uint32_t id = 0;
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RECEIVED, &id), 0);
  EXPECT_TRUE(ctx()->bRefAckStarted);
  // The acknowledged IDR is kept long-term and predicted from.
  ASSERT_EQ(Encode(132), 0);
  EXPECT_TRUE(ctx()->bLtrAcked);
  EXPECT_EQ(info_.eFrameType, videoFrameTypeP);
}

TEST_F(FrameDriverTest, FrameReportNamesThePictureAndItsReferences) {
  param_.iTemporalLayerNum = 3;
  Init();
  // Temporal ids 0 2 1 2 0: each picture's references by POC / 2 and by
  // the caller's index (100 + n); the second level-2 picture may predict
  // from both lower-level pictures, the one before it first.
  struct Expected {
    int tid, frame_index, ref_count, ref_index, second_ref_index;
  } const kExpected[] = {
      {0, 0, 0, 0, 0}, {2, 1, 1, 0, 0}, {1, 2, 1, 0, 0},
      {2, 3, 2, 2, 0}, {0, 4, 1, 0, 0},
  };
  for (int n = 0; n < 5; ++n) {
    rps_index_ = 100 + n;
    ASSERT_EQ(Encode(33 * n), 0);
    const Expected& e = kExpected[n];
    EXPECT_EQ(info_.iTemporalLayerNum, 3);
    EXPECT_EQ(info_.iCurrentTemporalId, e.tid) << n;
    EXPECT_EQ(info_.iFrameIndex, e.frame_index) << n;
    EXPECT_EQ(info_.iRpsFrameIndex, 100 + n) << n;
    EXPECT_EQ(info_.iRefCount, e.ref_count) << n;
    EXPECT_EQ(info_.iRefFrameIndex[0], e.ref_index) << n;
    EXPECT_EQ(info_.iRefRpsFrameIndex[0], e.ref_count ? 100 + e.ref_index : 0)
        << n;
    EXPECT_EQ(info_.iRefFrameIndex[1], e.second_ref_index) << n;
    EXPECT_EQ(info_.iRefRpsFrameIndex[1],
              e.ref_count > 1 ? 100 + e.second_ref_index : 0)
        << n;
  }
}

TEST_F(FrameDriverTest, LongTermPicturesAreRecordedForTheirLevel) {
  // Feedback mode, every picture acknowledged, a long-term marking every
  // second level-0 picture.
  param_.bEnableRefCtrl = true;
  param_.bEnableLongTermReference = true;
  param_.iLtrMarkPeriod = 2;
  Init();
  const TagLTRState* ltr = RefEnvOf(ctx(), 0).pLtr;
  struct Expected {
    bool long_term;
    int index_of_level0, mark_frame_num;
  } const kExpected[] = {
      {true, 0, 0},  // the IDR, long-term index 0
      {false, 0, 0}, {true, 1, 2}, {false, 1, 2}, {true, 2, 4},
  };
  for (int n = 0; n < 5; ++n) {
    rps_index_ = n;
    ASSERT_EQ(Encode(33 * n), 0);
    uint32_t id = static_cast<uint32_t>(n);
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_FRAME_RECEIVED, &id), 0);
    const Expected& e = kExpected[n];
    EXPECT_EQ(ctx()->bLastMarkedLongTerm[0], e.long_term) << n;
    EXPECT_EQ(ltr->iLtrIndexOfLevel[0], e.index_of_level0) << n;
    EXPECT_EQ(ltr->iLastMarkFrameNum, e.mark_frame_num) << n;
  }
}

TEST_F(FrameDriverTest, QpExtremesStartAfreshForEachPicture) {
  Init();
  for (auto& s : ctx()->sEncoderStatistics)
    s.iMaxMbQp = s.iMinMbQp = s.iMaxMbQpOffset = s.iMinMbQpOffset = 7;
  ASSERT_EQ(Encode(0), 0);
  const SEncoderStatistics& s = ctx()->sEncoderStatistics[0];
  EXPECT_EQ(s.iMaxMbQp, INT_MIN);
  EXPECT_EQ(s.iMinMbQp, INT_MAX);
  EXPECT_EQ(s.iMaxMbQpOffset, INT_MIN);
  EXPECT_EQ(s.iMinMbQpOffset, INT_MAX);
  EXPECT_EQ(ctx()->sEncoderStatistics[1].iMaxMbQp, 7);  // no such layer
}

TEST_F(FrameDriverTest, VisualAnalysisRunsBeforeEachPictureIsCoded) {
  constexpr int kMbs = (64 / 16) * (48 / 16);
  using Calls = std::vector<std::vector<int>>;  // method, variance, background
  struct Case {
    const char* what;
    bool library;  // the encoder's own processor, else the recording one
    RC_MODES rc;
    bool background;
    Qv264VP::EResult statistics;
    Calls idr_calls, p_calls;
    bool valid;
    int p_background_flag;
  };
  const Case kCases[] = {
      // A still picture: nothing moved, all background.
      {"the library's analysis of a still picture",
       true,
       RC_MODE_OFF,
       true,
       Qv264VP::RET_SUCCESS,
       {},
       {},
       true,
       1},
      // Without a rate control that models it, an I picture's SAD has no
      // reader: no walk.
      {"SAD only",
       false,
       RC_MODE_OFF,
       false,
       Qv264VP::RET_SUCCESS,
       {},
       {{5, 0, 0}},
       true,
       0},
      {"buffer-based rate control reads no I picture's SAD",
       false,
       RC_MODE_BUFFER_BASED,
       false,
       Qv264VP::RET_SUCCESS,
       {},
       {{5, 0, 0}},
       true,
       0},
      {"SAD for I pictures under a modelling rate control",
       false,
       RC_MODE_QUALITY,
       false,
       Qv264VP::RET_SUCCESS,
       {{5, 0, 0}},
       {{5, 0, 0}},
       true,
       0},
      {"variance for I pictures under rate control",
       false,
       RC_MODE_BITRATE,
       false,
       Qv264VP::RET_SUCCESS,
       {{5, 1, 0}},
       {{5, 0, 0}},
       true,
       0},
      {"background for P pictures",
       false,
       RC_MODE_OFF,
       true,
       Qv264VP::RET_SUCCESS,
       {},
       {{5, 0, 1}, {6, 0, 1}},
       true,
       1},
      {"failed statistics",
       false,
       RC_MODE_OFF,
       true,
       Qv264VP::RET_NOTSUPPORTED,
       {},
       {{5, 0, 1}},
       false,
       0},
  };
  for (const auto& c : kCases) {
    param_.iRCMode = c.rc;
    param_.bEnableBackgroundDetection = c.background;
    Init();
    RecordingVp vp;
    vp.statistics_result = c.statistics;
    vp.mbs = kMbs;
    if (!c.library)
      ctx()->pVpp->SetVpForTesting(&vp);
    const auto calls = [&vp] {
      Calls out;
      for (const auto& k : vp.calls)
        out.push_back({k.method, k.var, k.bgd});
      vp.calls.clear();
      return out;
    };
    // Figures left from before must not pass for this picture's.
    std::fill(ctx()->sad8x8, ctx()->sad8x8 + 4 * kMbs, 9);
    memset(ctx()->pVaaBackgroundMbFlag, 9, kMbs);
    ASSERT_EQ(Encode(0), 0) << c.what;
    EXPECT_EQ(info_.eFrameType, videoFrameTypeIDR) << c.what;
    EXPECT_EQ(calls(), c.idr_calls) << c.what;
    // An I picture has no background; without detection nothing is said.
    EXPECT_EQ(ctx()->pVaaBackgroundMbFlag[0], c.background ? 0 : 9) << c.what;
    // The first P picture is analysed against the I picture: no background
    // is detected against that.
    ASSERT_EQ(Encode(33), 0) << c.what;
    Calls first_p = c.p_calls;
    std::erase_if(first_p, [](const std::vector<int>& k) {
      return k[0] == Qv264VP::METHOD_BACKGROUND_DETECTION;
    });
    EXPECT_EQ(calls(), first_p) << c.what;
    if (c.background) {
      EXPECT_EQ(ctx()->pVaaBackgroundMbFlag[kMbs - 1], 0) << c.what;
    }
    std::fill(ctx()->sad8x8, ctx()->sad8x8 + 4 * kMbs, 9);
    ASSERT_EQ(Encode(66), 0) << c.what;
    EXPECT_EQ(info_.eFrameType, videoFrameTypeP) << c.what;
    EXPECT_EQ(calls(), c.p_calls) << c.what;
    EXPECT_EQ(ctx()->bVaaStatisticsValid, c.valid) << c.what;
    const bool recorded = c.valid && !c.library;
    EXPECT_EQ(ctx()->iVaaFrameSad, recorded ? 1234 : 0) << c.what;
    EXPECT_EQ(ctx()->sad8x8[0], recorded ? 5 : 0) << c.what;
    EXPECT_EQ(ctx()->sad8x8[4 * kMbs - 1], recorded ? 9 : 0) << c.what;
    if (c.background) {
      EXPECT_EQ(ctx()->pVaaBackgroundMbFlag[kMbs - 1], c.p_background_flag)
          << c.what;
    }
    encoder_->Uninitialize();
  }
}

TEST_F(FrameDriverTest, PicturesAreAnalysedAgainstThePictureOfTheirSlot) {
  // Pattern 0 is flat, 1 a ramp; the full-resolution SAD is zero exactly
  // when a picture is compared with one of its own pattern.
  const auto fill = [this](int pattern) {
    for (size_t i = 0; i < planes_.size(); ++i)
      planes_[i] = static_cast<uint8_t>(pattern ? (i * 7) % 251 : 77);
  };
  const struct Case {
    int temporal_layers;
    std::vector<int> patterns;
    std::vector<bool> still;  // of the P pictures, in order
  } kCases[] = {
      {1, {0, 1, 1, 0, 1}, {false, true, false, false}},
      // Positions 1 and 2 go back to position 0, position 3 to 2, the next
      // GOP's head to position 0.
      {3, {0, 1, 0, 1, 1}, {false, true, false, false}},
      {3, {0, 0, 1, 1, 0}, {true, false, true, true}},
  };
  for (const Case& c : kCases) {
    param_.iTemporalLayerNum = c.temporal_layers;
    Init();
    std::vector<bool> still;
    for (size_t n = 0; n < c.patterns.size(); ++n) {
      fill(c.patterns[n]);
      ASSERT_EQ(Encode(33 * static_cast<int>(n)), 0) << n;
      if (n == 0)
        continue;
      EXPECT_TRUE(ctx()->bVaaStatisticsValid) << n;
      still.push_back(ctx()->iVaaFrameSad == 0);
    }
    EXPECT_EQ(still, c.still) << c.temporal_layers << " temporal layers";
    encoder_->Uninitialize();
  }

  // Rate control sees the complexity of pictures that change.
  param_.iTemporalLayerNum = 1;
  param_.iRCMode = RC_MODE_BITRATE;
  Init();
  for (int n = 0; n < 6; ++n) {
    fill(n % 2);
    ASSERT_EQ(Encode(33 * n), 0) << n;
  }
  std::vector<int> ratios;
  for (const auto& l : lines_) {
    const size_t at = l.text.find("iCmplxRatio = ");
    if (at != std::string::npos)
      ratios.push_back(atoi(l.text.c_str() + at + 14));
  }
  ASSERT_FALSE(ratios.empty()) << Dump();
  for (int ratio : ratios)
    EXPECT_GT(ratio, 80);
}

// The coder reads each macroblock's analysis by its coded index (rows of
// the coded width in macroblocks). At sizes that end in a partial
// macroblock the analysis must lay its figures out on the same grid, so
// a macroblock that changed reads its own SADs and a still one reads none
// and is background, on every row and in the partial column and row.
TEST_F(FrameDriverTest, AnalysisIsReadAtTheCodedMacroblockOfEverySize) {
  const struct Case {
    int w, h;
    int threads;
  } kCases[] = {
      {352, 192, 1}, {360, 192, 1}, {352, 200, 1}, {360, 200, 1},
      {200, 120, 1}, {360, 200, 4}, {200, 120, 4}, {352, 192, 4},
  };
  param_.bEnableBackgroundDetection = true;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << "x" << c.h << " on " << c.threads << " threads");
    param_.iPicWidth = c.w;
    param_.iPicHeight = c.h;
    param_.iMultipleThreadIdc = static_cast<uint16_t>(c.threads);
    // Threads are used by a picture of as many slices; the analysis
    // then runs in row bands.
    SSliceArgument& slices = param_.sSpatialLayers[0].sSliceArgument;
    slices.uiSliceMode = c.threads > 1 ? SM_FIXEDSLCNUM_SLICE : SM_SINGLE_SLICE;
    slices.uiSliceNum = static_cast<uint32_t>(c.threads);
    Init();
    const int mb_w = (c.w + 15) / 16, mb_h = (c.h + 15) / 16;
    ASSERT_EQ(ctx()->ppDqLayerList[0]->iMbWidth, mb_w);
    uint32_t seed = 99;
    for (auto& p : planes_) {
      seed = seed * 1103515245u + 12345u;
      p = static_cast<uint8_t>(seed >> 24);
    }
    // An I picture, then a still P picture: the third is analysed against
    // a P picture, the only reference background is detected against.
    for (int n = 0; n < 2; ++n)
      ASSERT_EQ(Encode(33 * n), 0) << n;
    const std::vector<uint8_t> before = planes_;
    // Away from the first row and in the partial corner.
    const struct {
      int x, y;
    } kMoved[] = {{2, 3}, {mb_w - 1, mb_h - 1}, {mb_w - 2, 1}};
    auto moved = [&](int x, int y) {
      for (const auto& m : kMoved) {
        if (m.x == x && m.y == y)
          return true;
      }
      return false;
    };
    for (const auto& m : kMoved) {
      for (int y = m.y * 16; y < std::min(c.h, m.y * 16 + 16); ++y) {
        for (int x = m.x * 16; x < std::min(c.w, m.x * 16 + 16); ++x)
          planes_[y * c.w + x] ^= 0xa5;
      }
    }
    ASSERT_EQ(Encode(66), 0);
    ASSERT_EQ(info_.eFrameType, videoFrameTypeP);
    ASSERT_TRUE(ctx()->bVaaStatisticsValid);
    ASSERT_EQ(ctx()->pVpp->analysis_threads(), c.threads);
    int32_t frame_sad = 0;
    for (int y = 0; y < mb_h; ++y) {
      for (int x = 0; x < mb_w; ++x) {
        // The index the inter decision and the slice coder use.
        const int mb = y * ctx()->ppDqLayerList[0]->iMbWidth + x;
        for (int b = 0; b < 4; ++b) {
          // Outside the picture both pictures are padded alike.
          int32_t sad = 0;
          const int x0 = x * 16 + (b & 1) * 8, y0 = y * 16 + (b >> 1) * 8;
          for (int py = y0; py < std::min(c.h, y0 + 8); ++py) {
            for (int px = x0; px < std::min(c.w, x0 + 8); ++px) {
              sad += abs(planes_[py * c.w + px] - before[py * c.w + px]);
            }
          }
          frame_sad += sad;
          EXPECT_EQ(ctx()->sad8x8[4 * mb + b], sad)
              << "macroblock " << x << "," << y << " block " << b;
        }
        EXPECT_EQ(ctx()->pVaaBackgroundMbFlag[mb], moved(x, y) ? 0 : 1)
            << "macroblock " << x << "," << y;
      }
    }
    EXPECT_GT(frame_sad, 0);
    EXPECT_EQ(ctx()->iVaaFrameSad, frame_sad);
    encoder_->Uninitialize();
  }
}

TEST_F(FrameDriverTest, SceneChangeTakenOnlyFromThe16thPicture) {
  param_.bEnableSceneChangeDetect = true;
  Init();
  TagDLayerParam* dl = &ctx()->pSvcParam->sDependencyLayers[0];
  dl->bEncCurFrmAsIdrFlag = false;
  struct Case {
    int32_t frame_index;
    int32_t spatial_count;
    bool scene;
    bool idr_period;
    EVideoFrameType want;
  };
  const Case kCases[] = {
      {15, 1, true, false, videoFrameTypeP},
      {16, 1, true, false, videoFrameTypeIDR},
      {16, 0, true, false, videoFrameTypeP},  // a layer missing
      {3, 1, false, true, videoFrameTypeIDR},
      {40, 1, false, false, videoFrameTypeP},
  };
  for (const auto& c : kCases) {
    dl->iFrameIndex = c.frame_index;
    ctx()->bSceneChangeFlag = c.scene;
    ctx()->bIdrPeriodFlag = c.idr_period;
    EXPECT_EQ(DecideFrameType(ctx(), c.spatial_count, 0), c.want)
        << c.frame_index;
  }
  // Without detection the scene flag counts for nothing.
  ctx()->pSvcParam->bEnableSceneChangeDetect = false;
  dl->iFrameIndex = 20;
  ctx()->bSceneChangeFlag = true;
  ctx()->bIdrPeriodFlag = false;
  EXPECT_EQ(DecideFrameType(ctx(), 1, 0), videoFrameTypeP);
}

TEST_F(FrameDriverTest, FrameNumRunsThroughEveryValueBeforeWrapping) {
  Init();
  ASSERT_EQ(Encode(0), 0);
  ASSERT_EQ(Encode(33), 0);
  EXPECT_EQ(SliceFrameNum(), 1u);
  // Far into a long period without an IDR.
  ctx()->pSvcParam->sDependencyLayers[0].iFrameNum = 32765;
  std::vector<uint32_t> numbers;
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(Encode(66 + 33 * n), 0);
    numbers.push_back(SliceFrameNum());
  }
  EXPECT_EQ(numbers, (std::vector<uint32_t>{32766, 32767, 0, 1}));
}

int32_t g_slice_failure = 0;
// Fails the slice with `g_slice_failure`.
int32_t FailingSliceData(TagQvsEncCtx*,
                         TagBitStringAux*,
                         const TagSliceHeaderExt*,
                         const TagPicture*,
                         const TagPicture*,
                         TagPicture*) {
  return g_slice_failure;
}

TEST_F(FrameDriverTest, APictureThatFailsIsAFailureAndUsesNoNumber) {
  // The driver's codes for a picture it could not code: too many layers,
  // no reference or reconstruction target, a failed slice set-up.
  for (const int32_t failure : {ENC_RESULT_UNSUPPORTED, ENC_RESULT_UNEXPECTED,
                                ENC_RESULT_INVALID_INPUT}) {
    SCOPED_TRACE(failure);
    encoder_->Uninitialize();
    Init();
    ASSERT_EQ(Encode(0), 0);
    ASSERT_EQ(Encode(33), 0);
    ASSERT_EQ(SliceFrameNum(), 1u);
    const TagDLayerParam& dl = ctx()->pSvcParam->sDependencyLayers[0];
    const int32_t poc = dl.iPOC;
    const auto normal = ctx()->pfCodeSliceData;
    ctx()->pfCodeSliceData = FailingSliceData;
    g_slice_failure = failure;
    lines_.clear();
    EXPECT_EQ(Encode(66), 3);
    EXPECT_EQ(info_.iLayerNum, 0);
    EXPECT_EQ(info_.eFrameType, videoFrameTypeInvalid);
    EXPECT_TRUE(Logged(Qv264Common::kQv264LogError,
                       "unexpected return(" + std::to_string(failure) +
                           ") from EncodeFrameInternal()!"))
        << Dump();
    // Still initialised; the next picture takes the numbers the failed one
    // would have had.
    ctx()->pfCodeSliceData = normal;
    ASSERT_EQ(Encode(99), 0);
    EXPECT_EQ(SliceFrameNum(), 2u);
    EXPECT_EQ(ctx()->pSvcParam->sDependencyLayers[0].iPOC, poc + 2);
  }
}

TEST_F(FrameDriverTest, WorstCasePicturesNeverWritePastTheBuffers) {
  // Black and white one-pixel checkerboards in 4x4 blocks, each block's
  // phase by chance in every picture (no motion follows them), at QP 0
  // with one slice per macroblock row: as costly as coded pictures get.
  // Each
  // picture is coded or refused as a memory overflow (and the encoder
  // initialised again); AddressSanitizer sees every byte written.
  constexpr int kWidth = 96, kHeight = 64, kFrames = 4;
  struct Case {
    int cabac;
    int threads;
  } const kCases[] = {{0, 1}, {1, 1}, {0, 4}, {1, 4}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "cabac " << c.cabac << " threads " << c.threads);
    encoder_->Uninitialize();
    param_.iPicWidth = kWidth;
    param_.iPicHeight = kHeight;
    param_.sSpatialLayers[0].iDLayerQp = 0;
    param_.iEntropyCodingModeFlag = c.cabac;
    if (c.cabac) {
      param_.bTransform8x8 = true;
      param_.sSpatialLayers[0].uiProfileIdc = PRO_HIGH;
    }
    param_.iMultipleThreadIdc = static_cast<uint16_t>(c.threads);
    SSliceArgument& slices = param_.sSpatialLayers[0].sSliceArgument;
    slices.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    slices.uiSliceNum = kHeight / 16;
    Init();
    int coded = 0;
    uint32_t seed = 7;
    std::vector<uint8_t> blocks((kWidth / 4) * (kHeight / 4));
    for (int n = 0; n < kFrames; ++n) {
      for (uint8_t& b : blocks) {
        seed = seed * 1103515245u + 12345u;
        b = (seed >> 16) & 1 ? 255 : 0;
      }
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
          planes_[y * kWidth + x] =
              blocks[(y / 4) * (kWidth / 4) + x / 4] ^ ((x + y) & 1 ? 255 : 0);
        }
      }
      // Both chroma planes in the opposite phase.
      uint8_t* chroma = planes_.data() + kWidth * kHeight;
      for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
          chroma[(y / 2) * (kWidth / 2) + x] = static_cast<uint8_t>(
              255 - (blocks[(y / 8) * (kWidth / 4) + x / 4] ^
                     ((x + y / 2) & 1 ? 255 : 0)));
        }
      }
      const int result = Encode(33 * n);
      ASSERT_TRUE(result == 0 || result == 4) << n << ": " << result;
      if (result == 0) {
        ++coded;
        EXPECT_GT(info_.iFrameSizeInBytes, kWidth * kHeight / 4) << n;
      } else {
        EXPECT_FALSE(encoder_->encoder_context());
        Init();
      }
    }
    EXPECT_GT(coded, 0);
  }
}

TEST_F(FrameDriverTest, AcceleratedKernelsGiveThePortableKernelsStream) {
  // Every kernel is exact, so the processor's features change the speed,
  // never a byte: in the CAVLC and CABAC High paths (the 8x8 transform and
  // its SA8D), with motion of quarter samples in luma and chroma (the
  // interpolation kernels) and in all-intra coding.
  struct Case {
    const char* name;
    bool cabac;
    bool all_intra;
    EComplexityMode complexity;
  };
  const Case kCases[] = {
      {"CAVLC P", false, false, HIGH_COMPLEXITY},
      {"CAVLC P low", false, false, LOW_COMPLEXITY},
      {"CABAC High P", true, false, HIGH_COMPLEXITY},
      {"CAVLC intra", false, true, LOW_COMPLEXITY},
      {"CABAC High intra", true, true, HIGH_COMPLEXITY},
  };
  constexpr int kW = 96, kH = 64;
  const auto default_profile = param_.sSpatialLayers[0].uiProfileIdc;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto encode = [&](uint32_t disabled) {
      Qv264DisableCpuFeaturesForTesting(disabled);
      encoder_->Uninitialize();
      param_.iPicWidth = kW;
      param_.iPicHeight = kH;
      param_.iComplexityMode = c.complexity;
      param_.iEntropyCodingModeFlag = c.cabac;
      param_.bTransform8x8 = c.cabac;
      param_.sSpatialLayers[0].uiProfileIdc =
          c.cabac ? PRO_HIGH : default_profile;
      param_.uiIntraPeriod = c.all_intra ? 1 : 0;
      Init();
      std::vector<uint8_t> stream;
      uint32_t seed = 3;
      for (int n = 0; n < 6; ++n) {
        // Waves moving by fractions of a sample, with noise: motion search
        // down to quarter samples, chroma included, and intra all work.
        const double t = 1.25 * n;
        for (int y = 0; y < kH; ++y) {
          for (int x = 0; x < kW; ++x) {
            seed = seed * 1103515245u + 12345u;
            planes_[y * kW + x] = static_cast<uint8_t>(
                128 + 90 * sin((x + t) / 4.0) * cos((y + 0.5 * t) / 6.0) +
                ((seed >> 16) & 7));
          }
        }
        uint8_t* chroma = planes_.data() + kW * kH;
        for (int p = 0; p < 2; ++p) {
          for (int y = 0; y < kH / 2; ++y) {
            for (int x = 0; x < kW / 2; ++x) {
              chroma[(p * kH / 2 + y) * kW / 2 + x] = static_cast<uint8_t>(
                  128 + 100 * sin((x + 0.5 * t) / (2.0 + p)) *
                            sin((y + 0.25 * t) / 3.0));
            }
          }
        }
        EXPECT_EQ(Encode(33 * n), 0);
        for (const auto& nal : Nals())
          stream.insert(stream.end(), nal.begin(), nal.end());
      }
      Qv264DisableCpuFeaturesForTesting(0);
      return stream;
    };
    const std::vector<uint8_t> portable = encode(~0u);
    EXPECT_FALSE(portable.empty());
    EXPECT_EQ(encode(kQvsCpuAvx2), portable) << "SSE2";
    EXPECT_EQ(encode(0), portable) << "every feature";
  }
}

TEST_F(FrameDriverTest, MinCrWarningKeepsTheFrame) {
  struct Case {
    ELevelIdc level;
    bool warned;
  };
  const Case kCases[] = {{LEVEL_3_1, true}, {LEVEL_3_0, false}};
  for (const auto& c : kCases) {
    param_.iPicWidth = 1280;
    param_.iPicHeight = 720;
    param_.sSpatialLayers[0].uiLevelIdc = c.level;
    Init();
    ctx()->pSvcParam->sSpatialLayers[0].uiLevelIdc = c.level;
    ctx()->pfCodeSliceData = CodeNoiseSliceData;
    g_fill_bytes = 400000;  // above 345600, below 691200
    lines_.clear();
    ASSERT_EQ(Encode(0), 0);
    EXPECT_GT(info_.iFrameSizeInBytes, 400000);
    EXPECT_EQ(Logged(kQv264LogWarning,
                     "QvsEncoderEncodeExt()MinCr Checking,codec bitstream "
                     "size is larger than Level limitation"),
              c.warned)
        << c.level;
  }
}

TEST_F(FrameDriverTest, PaddingFormsItsOwnLayer) {
  param_.iPaddingFlag = 1;
  Init();
  ctx()->iPadBytes[0] = 10;
  ASSERT_EQ(Encode(0), 0);
  EXPECT_EQ(NalTypes(), (std::vector<int>{7, 8, 5, 12}));
  const SLayerBSInfo& pad = info_.sLayerInfo[info_.iLayerNum - 1];
  EXPECT_EQ(pad.uiLayerType, 0);
  EXPECT_EQ(pad.iNalCount, 1);
  const std::vector<uint8_t> want = {0,    0,    0,    1,    0x0c, 0xff,
                                     0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
                                     0xff, 0xff, 0xff, 0x80};
  EXPECT_EQ(Nals().back(), want);
  EXPECT_EQ(ctx()->iPadBytes[0], 0);
  int32_t frame_size = 0;
  for (const auto& n : Nals())
    frame_size += static_cast<int32_t>(n.size());
  EXPECT_EQ(info_.iFrameSizeInBytes, frame_size);
}

TEST_F(FrameDriverTest, FullOutputBufferFailsWithoutWritingPastIt) {
  param_.iPicWidth = 1920;
  param_.iPicHeight = 1088;
  param_.iMinQp = 0;
  param_.sSpatialLayers[0].iDLayerQp = 0;
  Init();
  ctx()->pfCodeSliceData = CodeNoiseSliceData;
  // Noise larger than the whole output buffer.
  g_fill_bytes = 1920 * 1088 * 2;
  EXPECT_EQ(Encode(0), 4);
  EXPECT_FALSE(encoder_->encoder_context());  // uninitialised
  // A payload that nearly fills the staging buffer still packs, with room
  // for emulation prevention.
  Init();
  ctx()->pfCodeSliceData = CodeNoiseSliceData;
  g_fill_bytes = ctx()->pOut->uiSize - 64;
  EXPECT_EQ(Encode(0), 0);
  EXPECT_GT(info_.iFrameSizeInBytes, g_fill_bytes);
}

TEST_F(FrameDriverTest, DumpIsWhatFfmpegDecodes) {
  char dir[] = "/tmp/frame_driver_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string rec = std::string(dir) + "/rec.yuv";
  const std::string stream = std::string(dir) + "/out.264";
  // 40x36 is coded as 48x48 and cropped back.
  param_.iPicWidth = 40;
  param_.iPicHeight = 36;
  param_.bEnableDumpRec = true;
  param_.iLoopFilterDisableIdc = 0;
  Init();
  SLayerDumpFile dump = {0, rec.c_str()};
  ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_DUMP_LAYER_FILE, &dump), 0);
  FILE* out = fopen(stream.c_str(), "wb");
  ASSERT_TRUE(out);
  const int kFrames = 5;
  for (int n = 0; n < kFrames; ++n) {
    ASSERT_EQ(Encode(33 * n), 0);
    for (const auto& nal : Nals())
      fwrite(nal.data(), 1, nal.size(), out);
  }
  fclose(out);
  FILE* f = fopen(rec.c_str(), "rb");
  ASSERT_TRUE(f);
  std::vector<uint8_t> dumped(kFrames * 40 * 36 * 3 / 2 + 1);
  dumped.resize(fread(dumped.data(), 1, dumped.size(), f));
  fclose(f);
  EXPECT_EQ(dumped.size(), static_cast<size_t>(kFrames * 40 * 36 * 3 / 2));

  if (access("/usr/bin/ffmpeg", X_OK) == 0) {
    EXPECT_TRUE(testing_decode::DecodesToDump(stream, dumped));
  }
  unlink(rec.c_str());
  unlink(stream.c_str());
  rmdir(dir);
  if (access("/usr/bin/ffmpeg", X_OK) != 0)
    GTEST_SKIP() << "ffmpeg not installed: dump checked for size only";
}

TEST_F(FrameDriverTest, IncompressiblePicturesAreCodedAndDecodable) {
  // Full-range noise costs about a byte per pixel at the base layer's QP;
  // emulation prevention may add half of that again while packing.
  constexpr int kSize = 64;
  constexpr int kFrames = 6;
  const struct Case {
    int temporal_layers;
    int lookahead;
    int cabac;
  } kCases[] = {{1, 0, 0}, {3, 0, 0}, {3, 2, 0}, {2, 0, 1}};
  char dir[] = "/tmp/frame_driver_XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string rec = std::string(dir) + "/rec.yuv";
  const std::string stream = std::string(dir) + "/out.264";
  const bool have_ffmpeg = access("/usr/bin/ffmpeg", X_OK) == 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << c.temporal_layers << " layers, lookahead " << c.lookahead
                 << ", cabac " << c.cabac);
    encoder_->Uninitialize();
    param_.iPicWidth = param_.iPicHeight = kSize;
    param_.iTemporalLayerNum = c.temporal_layers;
    param_.iLookahead = c.lookahead;
    param_.iEntropyCodingModeFlag = c.cabac;
    param_.bEnableDumpRec = true;
    param_.iLoopFilterDisableIdc = 0;
    Init();
    SLayerDumpFile dump = {0, rec.c_str()};
    ASSERT_EQ(encoder_->SetOption(ENCODER_OPTION_DUMP_LAYER_FILE, &dump), 0);
    FILE* out = fopen(stream.c_str(), "wb");
    ASSERT_TRUE(out);
    uint32_t x = 99;
    int coded = 0;
    for (int n = 0; n < kFrames + c.lookahead; ++n) {
      for (uint8_t& b : planes_) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
      }
      const int result = Encode(33 * n, n < kFrames);
      ASSERT_EQ(result, n < c.lookahead ? 1 : 0) << n << "\n" << Dump();
      if (result != 0)
        continue;
      ++coded;
      EXPECT_GT(info_.iFrameSizeInBytes, kSize * kSize / 2) << n;
      for (const auto& nal : Nals())
        fwrite(nal.data(), 1, nal.size(), out);
    }
    fclose(out);
    EXPECT_EQ(coded, kFrames);
    FILE* f = fopen(rec.c_str(), "rb");
    ASSERT_TRUE(f);
    std::vector<uint8_t> dumped(kFrames * kSize * kSize * 3 / 2 + 1);
    dumped.resize(fread(dumped.data(), 1, dumped.size(), f));
    fclose(f);
    EXPECT_EQ(dumped.size(),
              static_cast<size_t>(kFrames * kSize * kSize * 3 / 2));
    if (have_ffmpeg) {
      EXPECT_TRUE(testing_decode::DecodesToDump(stream, dumped));
    }
    unlink(rec.c_str());
    unlink(stream.c_str());
  }
  rmdir(dir);
  if (!have_ffmpeg)
    GTEST_SKIP() << "ffmpeg not installed: the dump was checked for size only";
}

}  // namespace
}  // namespace frame_driver_test
}  // namespace Qv264Enc
