#include "codec/h264_encoder/ref_list.h"

#include <vector>

#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

// One layer's lists over a pool of bare pictures, driven picture by
// picture the way the frame driver does: mark, build, code, update, move.
class RefListTest : public ::testing::Test {
 protected:
  void Init(int32_t num_ref, bool ltr, bool ref_ctrl, bool only_received) {
    param_ = TagEncParamExt{};
    param_.iNumRefFrame = num_ref;
    param_.bEnableLongTermReference = ltr;
    param_.iLTRRefNum = ltr ? 9 : 0;
    param_.iLtrMarkPeriod = 1;
    param_.bEnableRefCtrl = ref_ctrl;
    param_.bOnlyRefReceivedFrm = only_received;
    pool_.assign(num_ref + 1, TagPicture{});
    moved_pending_ = false;
    slots_.clear();
    for (TagPicture& pic : pool_)
      slots_.push_back(&pic);
    list_ = TagRefList{};
    list_.pRef = slots_.data();
    list_.iNewestFrameId = -1;
    list_.iCount = static_cast<int32_t>(slots_.size());
    env_ = TagRefEnv{};
    env_.pList = &list_;
    env_.pLtr = &ltr_;
    env_.pParam = &param_;
    env_.pRefAckStarted = &started_;
    env_.pLtrAcked = &ltr_acked_;
    env_.pLog = &log_;
    env_.iLog2MaxFrameNum = 15;
    ResetLtrState(&ltr_);
    QvsResetRefList(&env_);
  }

  // Codes picture `id` (an IDR when `idr`): the references it may use,
  // then the list update. Returns false when it had nothing to predict
  // from.
  bool Code(uint32_t id, bool idr, uint8_t tid = 0) {
    if (moved_pending_)
      MoveRefList(&env_);
    moved_pending_ = false;
    if (idr)
      frame_num_ = 0, poc_ = 0;
    env_.iFrameNum = frame_num_;
    marking_ = TagRefPicMarking{};
    QvsMarkPic(&env_, tid, poc_, &marking_);
    count_ = 0;
    const bool ok =
        QvsBuildRefList(&env_, idr ? I_SLICE : P_SLICE, tid, refs_, &count_);
    if (!ok)
      return false;
    TagPicture* rec = list_.pReconTarget;
    EXPECT_NE(rec, nullptr);
    for (int32_t i = 0; i < count_; ++i)
      EXPECT_NE(refs_[i], rec) << "reconstruction over a reference";
    rec->bIdrPicture = idr;
    QvsUpdateRefList(&env_, rec, tid, 0, poc_, id);
    moved_pending_ = true;
    ++frame_num_;
    poc_ += 2;
    return true;
  }

  std::vector<int32_t> MmcoOps() const {
    std::vector<int32_t> ops;
    for (int32_t i = 0; i < marking_.uiMmcoCount; ++i)
      ops.push_back(marking_.sMmcoRef[i].iMmcoType);
    return ops;
  }

  TagEncParamExt param_{};
  std::vector<TagPicture> pool_;
  std::vector<TagPicture*> slots_;
  TagRefList list_{};
  TagLTRState ltr_{};
  bool started_ = false;
  bool ltr_acked_ = false;
  Qv264Common::TagLogContext log_;
  TagRefEnv env_{};
  TagPicture* refs_[kRefListSlots] = {};
  int32_t count_ = 0;
  TagRefPicMarking marking_{};
  int32_t frame_num_ = 0;
  int32_t poc_ = 0;
  bool moved_pending_ = false;
};

TEST_F(RefListTest, WithoutFeedbackEachPicturePredictsFromTheLastOne) {
  Init(1, false, false, true);
  ASSERT_TRUE(Code(0, true));
  EXPECT_EQ(count_, 0);
  for (uint32_t id = 1; id < 6; ++id) {
    const TagPicture* last = list_.apRecentRefs[0];
    ASSERT_TRUE(Code(id, false));
    ASSERT_EQ(count_, 1);
    EXPECT_EQ(refs_[0], last);
    EXPECT_EQ(refs_[0]->uiFrameId, id - 1);
    EXPECT_EQ(list_.uiShortRefs, 1);
    // The picture just coded and the one it predicted from.
    EXPECT_EQ(list_.uiRecentRefs, 2);
    EXPECT_TRUE(MmcoOps().empty());
  }
}

TEST_F(RefListTest, FeedbackWithoutAcknowledgementsAfterTheFirstPicture) {
  // Only the IDR (kept long-term) is acknowledged, 1..4 are not.
  struct Case {
    bool only_received;
    uint32_t expected_ref;
    bool long_term;
  } cases[] = {
      {false, 4, false},  // the newest picture all the same
      {true, 0, true},    // the acknowledged long-term picture
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.only_received);
    Init(4, true, true, c.only_received);
    param_.iLtrMarkPeriod = 30;
    started_ = ltr_acked_ = false;
    ASSERT_TRUE(Code(0, true));
    SetRefFlag(&env_, 0, true);
    for (uint32_t id = 1; id < 5; ++id)
      ASSERT_TRUE(Code(id, false));
    ASSERT_TRUE(Code(5, false));
    EXPECT_EQ(refs_[0]->uiFrameId, c.expected_ref);
    EXPECT_EQ(refs_[0]->bLongTermRef, c.long_term);
  }
}

TEST_F(RefListTest, NothingAcknowledgedLeavesAPPictureNoReference) {
  Init(4, false, true, true);
  ASSERT_TRUE(Code(0, true));
  EXPECT_FALSE(Code(1, false));
  SetRefFlag(&env_, 0, true);
  // The acknowledgement came after the list was built: still nothing.
  EXPECT_FALSE(Code(1, false));
}

TEST_F(RefListTest, AcknowledgedPictureBecomesTheReference) {
  Init(4, false, true, true);
  ASSERT_TRUE(Code(0, true));
  EXPECT_TRUE(SetRefFlag(&env_, 0, true));
  EXPECT_TRUE(started_);
  ASSERT_TRUE(Code(1, false));
  EXPECT_EQ(refs_[0]->uiFrameId, 0u);
  // Picture 2 acknowledged twice and after picture 3 would be; 1 is lost.
  ASSERT_TRUE(Code(2, false));
  EXPECT_TRUE(SetRefFlag(&env_, 2, true));
  EXPECT_TRUE(SetRefFlag(&env_, 2, true));
  EXPECT_TRUE(SetRefFlag(&env_, 1, false));
  ASSERT_TRUE(Code(3, false));
  EXPECT_EQ(refs_[0]->uiFrameId, 2u);
}

TEST_F(RefListTest, UnknownOrStaleFeedbackChangesNoList) {
  Init(4, true, true, true);
  ASSERT_TRUE(Code(0, true));
  EXPECT_TRUE(SetRefFlag(&env_, 0, true));
  ASSERT_TRUE(Code(1, false));
  const TagRefList before = list_;
  std::vector<int32_t> states;
  for (const TagPicture& pic : pool_)
    states.push_back(pic.uiAckState);
  started_ = false;
  EXPECT_FALSE(SetRefFlag(&env_, 77, true));
  EXPECT_FALSE(SetRefFlag(&env_, 0xFFFFFFFFu, false));
  EXPECT_FALSE(started_);
  EXPECT_EQ(memcmp(&before, &list_, sizeof(list_)), 0);
  for (size_t i = 0; i < pool_.size(); ++i)
    EXPECT_EQ(pool_[i].uiAckState, states[i]);
}

TEST_F(RefListTest, LongTermMarkingWritesItsOperations) {
  // Nine long-term pictures and one short-term, as the parameters derive.
  Init(10, true, true, true);
  ASSERT_TRUE(Code(0, true));
  SetRefFlag(&env_, 0, true);
  // Marking every picture: each writes 4 (max index 8) then 6.
  for (uint32_t id = 1; id < 14; ++id) {
    ASSERT_TRUE(Code(id, false)) << id;
    SetRefFlag(&env_, id, true);
    EXPECT_EQ(MmcoOps(), (std::vector<int32_t>{4, 6}));
    EXPECT_EQ(marking_.sMmcoRef[0].iMaxLongTermFrameIdx, 8);
    EXPECT_EQ(marking_.sMmcoRef[1].iLongTermFrameIdx, ltr_.iNextLtrIndex);
  }
}

TEST_F(RefListTest, FullBufferDropsTheOldestShortTermPictureByNumber) {
  Init(10, true, true, true);
  // The decoder holds eight long-term pictures (indices 0, 2..8) and two
  // short-term ones (frame_num 20 newest, 19); this picture, frame_num
  // 21, is marked under index 1.
  struct Case {
    int32_t frame_num, newest, oldest;
    uint16_t long_indices;
    std::vector<int32_t> ops;
    int32_t diff;
  } cases[] = {
      {21, 20, 19, 0x1FD, {4, 1, 6}, 2},
      {2, 32767, 32766, 0x1FD, {4, 1, 6}, 4},  // across the wrap
      {21, 20, 19, 0x1FF, {4, 6}, 0},          // index 1 reused: it fits
      {21, 20, 19, 0x0FD, {4, 6}, 0},          // room for one more
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.long_indices);
    list_.aiDecShortFrameNum[0] = c.newest;
    list_.aiDecShortFrameNum[1] = c.oldest;
    list_.uiDecShorts = 2;
    list_.uiDecLongIdx = c.long_indices;
    ltr_.iNextLtrIndex = 0;
    ltr_.bLtrMarkPending = 1;
    env_.iFrameNum = c.frame_num;
    QvsMarkMMCORefInfo(&env_, 0, &marking_);
    EXPECT_EQ(MmcoOps(), c.ops);
    if (c.diff) {
      EXPECT_EQ(marking_.sMmcoRef[1].iDiffOfPicNum, c.diff);
      // The decoder drops the oldest: so do the lists' books.
      marking_.bAdaptiveRefPicMarkingModeFlag = true;
      QvsNoteDecoderMarking(&env_, false, &marking_);
      EXPECT_EQ(list_.uiDecShorts, 1);
      EXPECT_EQ(list_.aiDecShortFrameNum[0], c.newest);
    }
  }
}

TEST_F(RefListTest, NinthLongTermReferenceReusesTheOldestIndex) {
  Init(16, true, true, true);
  TagPicture lts[kMaxLtrIndices] = {};
  // Newest first: indices 9, 8, ..., 1, frame ids 90, 80, ..., 10.
  for (int32_t i = 0; i < kMaxLtrIndices; ++i) {
    lts[i].bRefMarked = true;
    lts[i].bLongTermRef = true;
    lts[i].iLtrIndex = kMaxLtrIndices - i;
    lts[i].uiFrameId = static_cast<uint32_t>(10 * (kMaxLtrIndices - i));
    list_.apLongRefs[i] = &lts[i];
  }
  list_.uiLongRefs = kMaxLtrIndices;
  ltr_.bLtrMarkPending = 1;
  QvsMarkMMCORefInfo(&env_, 0, &marking_);
  EXPECT_EQ(ltr_.iNextLtrIndex, 1);
  EXPECT_EQ(marking_.sMmcoRef[marking_.uiMmcoCount - 1].iLongTermFrameIdx, 1);
  // The oldest slot holds the newest acknowledged picture: keep it.
  ltr_acked_ = true;
  list_.iMaxAckedFrameId = 10;
  QvsMarkMMCORefInfo(&env_, 0, &marking_);
  EXPECT_EQ(ltr_.iNextLtrIndex, 2);
}

TEST(RefSyntaxTest, NegativePictureNumberDifferenceWraps) {
  Qv264Common::TagLogContext log;
  EXPECT_EQ(AbsDiffPicNumMinus1(9, 7, 15, &log), 1u);
  EXPECT_EQ(AbsDiffPicNumMinus1(2, 32766, 15, &log), 3u);
  EXPECT_EQ(AbsDiffPicNumMinus1(0, 0, 4, &log), 15u);
}

}  // namespace
}  // namespace Qv264Enc
