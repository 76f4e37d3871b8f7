#include "codec/h264_encoder/size_limited_threading.h"

#include <vector>

#include "codec/h264_encoder/common/qv264_log.h"
#include "codec/h264_encoder/test/log_capture.h"
#include "gtest/gtest.h"

namespace Qv264Enc {
namespace {

constexpr char kReorderFailed[] =
    "CQvsH264SVCEncoder::SliceLayerInfoUpdate: ReOrderSliceInLayer failed";

// A layer whose partitions were coded by two threads: the slices of each
// thread in its own slots, marked by their first macroblock.
class ReOrderSliceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.sLogCtx = *log_.log();
    layer_.sSliceBuffer = layer_slots_;
    layer_.iMaxSliceNum = 6;
    layer_.pFirstMbIdxOfSlice = first_;
    layer_.pCountMbNumInSlice = count_;
    layer_.iPartitionNum = 2;
    for (TagSlice& slot : layer_slots_)
      slot.iSliceIdx = -1;
    for (int t = 0; t < 2; ++t) {
      layer_.sSliceThreadInfo[t].pSliceInThread = thread_slots_[t];
      layer_.sSliceThreadInfo[t].iMaxSliceNumInThread = 4;
      for (TagSlice& slot : thread_slots_[t])
        slot.iSliceIdx = -1;
    }
  }

  // Thread `t` coded slices `indices`, starting at the macroblocks given.
  void Coded(int t,
             const std::vector<int>& indices,
             const std::vector<int>& first_mbs) {
    for (size_t k = 0; k < indices.size(); ++k) {
      TagSlice& slot = thread_slots_[t][k];
      slot.iSliceIdx = indices[k];
      slot.iFirstMbInSlice = first_mbs[k];
      slot.iCountMbNumInSlice = 10;
      slot.iSliceBsLen = 100 + first_mbs[k];
    }
    layer_.sSliceThreadInfo[t].iCodedSliceNumInThread =
        static_cast<int32_t>(indices.size());
    layer_.iCodedSliceNumOfPartition[t] = static_cast<int32_t>(indices.size());
    layer_.sSliceEncCtx.iSliceNumInFrame +=
        static_cast<int32_t>(indices.size());
  }

  LogCapture log_;
  TagQvsEncCtx ctx_ = {};
  TagDqLayer layer_ = {};
  TagSlice layer_slots_[6] = {};
  TagSlice thread_slots_[2][4] = {};
  int32_t first_[6] = {};
  int32_t count_[6] = {};
};

TEST_F(ReOrderSliceTest, PutsTheSlicesOfEachThreadInCodingOrder) {
  Coded(0, {0, 2, 4}, {0, 12, 25});
  Coded(1, {1, 3}, {40, 52});
  ASSERT_EQ(ReOrderSliceInLayer(&ctx_, &layer_, SM_SIZELIMITED_SLICE, 2), 0);
  const int kFirstMbs[] = {0, 12, 25, 40, 52};
  for (int pos = 0; pos < 5; ++pos) {
    const TagSlice& slice = layer_.sSliceBuffer[pos];
    EXPECT_EQ(slice.iSliceIdx, pos);
    EXPECT_EQ(slice.iFirstMbInSlice, kFirstMbs[pos]) << pos;
    EXPECT_EQ(slice.iSliceBsLen, 100 + kFirstMbs[pos]) << pos;
    EXPECT_EQ(first_[pos], kFirstMbs[pos]) << pos;
    EXPECT_EQ(count_[pos], 10) << pos;
  }
  // The threads' slots are free for the next picture.
  for (const auto& thread : thread_slots_) {
    for (const TagSlice& slot : thread)
      EXPECT_EQ(slot.iSliceIdx, -1);
  }
  EXPECT_FALSE(log_.HasPart(kReorderFailed));
}

TEST_F(ReOrderSliceTest, SlicesThatDoNotAddUpFailAndMoveNothing) {
  struct Case {
    const char* what;
    std::vector<int> thread1;
    int extra_in_layer;
  } const kCases[] = {
      {"a slice more in the layer than coded", {1, 3}, 1},
      {"two slices for one position", {1, 1}, 0},
  };
  for (const auto& c : kCases) {
    SetUp();
    log_.Clear();
    layer_.sSliceEncCtx.iSliceNumInFrame = c.extra_in_layer;
    Coded(0, {0, 2, 4}, {0, 12, 25});
    Coded(1, c.thread1, {40, 52});
    EXPECT_EQ(ReOrderSliceInLayer(&ctx_, &layer_, SM_SIZELIMITED_SLICE, 2), 4)
        << c.what;
    EXPECT_TRUE(log_.Has(Qv264Common::kQv264LogError, kReorderFailed))
        << c.what;
    for (const TagSlice& slot : layer_slots_)
      EXPECT_EQ(slot.iSliceIdx, -1) << c.what;
    EXPECT_EQ(thread_slots_[0][1].iSliceIdx, 2) << c.what;
  }
}

}  // namespace
}  // namespace Qv264Enc
