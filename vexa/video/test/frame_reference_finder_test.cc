#include "vexa/video/frame_reference_finder.h"

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/simple_test_tick_clock.h"
#include "gtest/gtest.h"

namespace vexa {
namespace frame_reference_finder_test {
namespace {

using mavel::video::VideoFrame;

struct Out {
  int gop;
  int index;
  int64_t id;
  int64_t pts;
};

struct Ack {
  int gop;
  int index;
  unsigned count;
  unsigned short bitmap;
};

constexpr int64_t kIdBase = 65280;
constexpr int64_t kPtsBase = int64_t{1} << 32;

class FrameReferenceFinderTest : public testing::Test,
                                 public FrameReferenceFinder::Client,
                                 public KeyFrameRequestSender {
 protected:
  FrameReferenceFinderTest()
      : finder_(std::make_unique<FrameReferenceFinder>(
            this,
            this,
            internal::InnerChannelId(7, 2, "u"),
            nullptr,
            &clock_)) {}

  void OnCompleteFrame(std::unique_ptr<VideoFrame> frame) override {
    out_.push_back({static_cast<int>(frame->gop_index),
                    static_cast<int>(frame->frame_index),
                    static_cast<int64_t>(frame->unwrapped_frame_id),
                    static_cast<int64_t>(frame->unwrapped_pts)});
  }
  void SendRpsAck(int gop,
                  int index,
                  unsigned count,
                  unsigned short bitmap) override {
    acks_.push_back({gop, index, count, bitmap});
  }
  void ResetChannel() override { ++resets_; }
  void OnToManyUnexpectedFrame() override { ++too_many_; }
  void RequestKeyFrame(KeyFrameRequestReason reason) override {
    key_requests_.push_back(reason);
  }

  void Frame(int gop, int index, int ref, int type, int64_t pts,
             int profile = 1) {
    auto f = std::make_unique<VideoFrame>();
    f->gop_index = static_cast<uint64_t>(gop);
    f->frame_index = static_cast<uint64_t>(index);
    f->reference_frame_index = static_cast<uint64_t>(ref);
    f->frame_type = type;
    f->pts = pts;
    f->profile = profile;
    finder_->ManageFrame(std::move(f));
  }

  std::vector<int> OutIndexes() const {
    std::vector<int> v;
    for (const auto& o : out_)
      v.push_back(o.index);
    return v;
  }

  mav_base::SimpleTestTickClock clock_;
  std::unique_ptr<FrameReferenceFinder> finder_;
  std::vector<Out> out_;
  std::vector<Ack> acks_;
  std::vector<int> key_requests_;
  int resets_ = 0;
  int too_many_ = 0;
};

TEST_F(FrameReferenceFinderTest, PFramesWaitForTheIdrThenFollowInOrder) {
  Frame(1, 1, 0, 1, 1033);
  EXPECT_TRUE(out_.empty());
  EXPECT_EQ(std::vector<int>{0}, key_requests_);
  Frame(1, 3, 2, 1, 1099);
  Frame(1, 2, 1, 1, 1066);
  EXPECT_EQ(3u, finder_->stashed_frames());
  Frame(1, 0, 0, 0, 1000);
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), OutIndexes());
  EXPECT_EQ(0u, finder_->stashed_frames());
  EXPECT_EQ(kIdBase, out_[0].id);
  EXPECT_EQ(kPtsBase + 1000, out_[0].pts);
  EXPECT_EQ(kIdBase + 3, out_[3].id);
  // Once the IDR is through, no more reason-0 requests; a P frame whose
  // predecessor was passed on goes at once.
  key_requests_.clear();
  Frame(1, 4, 3, 1, 1133);
  EXPECT_EQ(5u, out_.size());
  EXPECT_TRUE(key_requests_.empty());
  // No RPS profile: no acknowledgements and distance 0 in the stats.
  EXPECT_TRUE(acks_.empty());
  EXPECT_EQ(0, finder_->GetStats());
}

TEST_F(FrameReferenceFinderTest, TwentyFirstStashedFrameAsksForAKeyFrame) {
  Frame(1, 0, 0, 0, 1000);
  key_requests_.clear();
  // Every frame refers to a lost one (index 1 never comes).
  for (int i = 2; i <= 25; ++i) {
    Frame(1, i, i - 1, 1, 1000 + i * 33);
    const size_t expected = i - 1 >= 21 ? static_cast<size_t>(i - 1 - 20) : 0;
    EXPECT_EQ(expected, key_requests_.size()) << "frame " << i;
  }
  for (int r : key_requests_)
    EXPECT_EQ(1, r);
  // The stash is bounded.
  for (int i = 26; i <= 120; ++i)
    Frame(1, i, i - 1, 1, 1000 + i * 33);
  EXPECT_EQ(FrameReferenceFinder::kMaxStashedFrames, finder_->stashed_frames());
}

TEST_F(FrameReferenceFinderTest, StashedPtsFarAheadAsksForAKeyFrame) {
  Frame(1, 0, 0, 0, 1000);
  Frame(1, 2, 1, 1, 1066);  // stashed
  key_requests_.clear();
  // 3000 ms past the output but within 500 ms of the stash: nothing.
  Frame(1, 3, 2, 1, 1400);
  EXPECT_TRUE(key_requests_.empty());
  Frame(1, 4, 3, 1, 4100);
  EXPECT_EQ(std::vector<int>{1}, key_requests_);
}

TEST_F(FrameReferenceFinderTest, FloodOfOldFramesResetsOnTheFortyFirst) {
  Frame(1, 0, 0, 0, 1000);
  Frame(1, 1, 0, 1, 1033);
  EXPECT_EQ(0, finder_->ClearTo(out_[1].id, out_[1].pts));
  resets_ = 0;
  // Same id as the rendering one, then older ones.
  for (int i = 0; i < 40; ++i)
    Frame(1, i % 2, 0, i % 2 ? 1 : 0, 1000 + (i % 2) * 33);
  EXPECT_EQ(0, resets_);
  EXPECT_EQ(0, too_many_);
  EXPECT_EQ(2u, out_.size());
  Frame(1, 1, 0, 1, 1033);
  EXPECT_EQ(1, resets_);
  EXPECT_EQ(1, too_many_);
  // A fresh start: the next IDR goes through with ids above all earlier.
  Frame(1, 0, 0, 0, 1000);
  ASSERT_EQ(3u, out_.size());
  EXPECT_GT(out_[2].id, out_[1].id);
  EXPECT_GT(out_[2].pts, out_[1].pts);
}

TEST_F(FrameReferenceFinderTest, FortyOldFramesThenANewOneClearTheCount) {
  Frame(1, 0, 0, 0, 1000);
  finder_->ClearTo(out_[0].id, out_[0].pts);
  for (int i = 0; i < 40; ++i)
    Frame(1, 0, 0, 0, 1000);
  Frame(1, 1, 0, 1, 1033);
  for (int i = 0; i < 40; ++i)
    Frame(1, 0, 0, 0, 1000);
  EXPECT_EQ(0, too_many_);
  EXPECT_EQ(2u, out_.size());
}

TEST_F(FrameReferenceFinderTest, SenderRestartResetsAndStartsOver) {
  Frame(1, 0, 0, 0, 50000);
  Frame(1, 1, 0, 1, 50033);
  resets_ = 0;
  key_requests_.clear();
  // A higher id with a lower pts: the sender restarted its clock.
  Frame(1, 2, 1, 1, 100);
  EXPECT_EQ(1, resets_);
  EXPECT_EQ(2u, out_.size());
  // Handled as the first frame after reset: stashed, key frame asked.
  EXPECT_EQ(std::vector<int>{0}, key_requests_);
  EXPECT_EQ(1u, finder_->stashed_frames());
  EXPECT_EQ(1u, finder_->order_entries());
  // The restarted stream's IDR; ids and pts keep rising past the old ones.
  Frame(2, 0, 0, 0, 200);
  ASSERT_EQ(3u, out_.size());
  EXPECT_GT(out_[2].id, out_[1].id);
  EXPECT_GT(out_[2].pts, out_[1].pts);
  // A lower id with a higher pts is the same kind of restart.
  Frame(2, 5, 5, 0, 400);
  resets_ = 0;
  Frame(2, 3, 3, 0, 900);
  EXPECT_EQ(1, resets_);
  // B frames are not checked against (or entered in) the order map.
  Frame(2, 4, 3, 1, 933);
  resets_ = 0;
  const size_t entries = finder_->order_entries();
  Frame(2, 6, 6, 6, 500);
  EXPECT_EQ(0, resets_);
  EXPECT_EQ(entries, finder_->order_entries());
}

TEST_F(FrameReferenceFinderTest, KeyFramesNeedDistanceZero) {
  struct Case {
    int type;
    int index;
    int ref;
    bool passed;
  } const kCases[] = {
      {8, 5, 5, true},   // I frame, distance 0
      {8, 7, 5, false},  // I frame, distance 2: invalid
      {0, 9, 8, false},  // IDR with a distance
      {0, 11, 11, true},
      {1, 12, 12, true},  // a P frame with distance 0 is decodable
  };
  Frame(1, 0, 0, 0, 1000);
  for (const auto& c : kCases) {
    const size_t before = out_.size();
    Frame(1, c.index, c.ref, c.type, 1000 + c.index * 33);
    EXPECT_EQ(c.passed ? before + 1 : before, out_.size()) << c.index;
    EXPECT_EQ(0u, finder_->stashed_frames()) << c.index;
  }
}

TEST_F(FrameReferenceFinderTest, GopIndexZeroIsDropped) {
  Frame(0, 0, 0, 0, 1000);
  Frame(256, 0, 0, 0, 1000);
  EXPECT_TRUE(out_.empty());
  EXPECT_EQ(0u, finder_->order_entries());
  EXPECT_TRUE(key_requests_.empty());
}

TEST_F(FrameReferenceFinderTest, RpsAckBitmapAndDistance) {
  constexpr int kRps = 11;
  Frame(1, 0, 0, 0, 1000, kRps);  // id X-3
  Frame(1, 2, 0, 1, 1066, kRps);  // id X-1, distance 2
  EXPECT_EQ(2, finder_->GetStats());
  Frame(1, 3, 2, 1, 1099, kRps);  // id X
  ASSERT_EQ(3u, acks_.size());
  EXPECT_EQ(0x8000, acks_[0].bitmap);
  EXPECT_EQ(0xA000, acks_[1].bitmap);
  EXPECT_EQ(1, acks_[2].gop);
  EXPECT_EQ(3, acks_[2].index);
  EXPECT_EQ(1u, acks_[2].count);
  EXPECT_EQ(0xD000, acks_[2].bitmap);  // 1101 0000 0000 0000
  EXPECT_EQ(1, finder_->GetStats());
  // Leaving RPS mode resets the finder.
  resets_ = 0;
  Frame(1, 4, 3, 1, 1133, 1);
  EXPECT_EQ(1, resets_);
  EXPECT_EQ(3u, out_.size());
}

TEST_F(FrameReferenceFinderTest, RestartInRpsModeKeepsTheNewStream) {
  constexpr int kRps = 12;
  Frame(1, 0, 0, 0, 50000, kRps);
  resets_ = 0;
  Frame(2, 0, 0, 0, 100, kRps);  // restart: higher id, lower pts
  Frame(2, 1, 0, 1, 133, kRps);
  EXPECT_EQ(1, resets_);
  ASSERT_EQ(3u, out_.size());
  EXPECT_EQ(0xC000, acks_.back().bitmap);
}

TEST_F(FrameReferenceFinderTest, ClearToDropsStashedAndOldOrder) {
  Frame(1, 0, 0, 0, 1000);
  Frame(1, 2, 1, 1, 1066);
  Frame(1, 4, 3, 1, 1132);
  Frame(1, 6, 5, 1, 1198);
  ASSERT_EQ(3u, finder_->stashed_frames());
  EXPECT_EQ(2, finder_->ClearTo(kIdBase + 4, kPtsBase + 1132));
  EXPECT_EQ(1u, finder_->stashed_frames());
  EXPECT_EQ(1u, finder_->order_entries());
  // The cleared position itself is now too old.
  Frame(1, 4, 3, 1, 1132);
  EXPECT_EQ(1u, finder_->stashed_frames());
  EXPECT_EQ(1u, finder_->order_entries());
}

TEST_F(FrameReferenceFinderTest, DecodedIdsStayBounded) {
  // GOPs 254, 255, then 1 again.
  Frame(254, 0, 0, 0, 0);
  for (int i = 1; i < 600; ++i) {
    int gop = 254 + i / 256;
    if (gop > 255)
      gop -= 255;
    const int index = i % 256;
    Frame(gop, index, index == 0 ? 0 : index - 1, index == 0 ? 0 : 1,
          i * 33);
  }
  EXPECT_EQ(600u, out_.size());
  EXPECT_EQ(FrameReferenceFinder::kMaxDecodedIds, finder_->decoded_ids());
  // Frame ids rise through the GOP wrap.
  for (size_t i = 1; i < out_.size(); ++i)
    ASSERT_EQ(out_[i - 1].id + 1, out_[i].id) << i;
}

TEST_F(FrameReferenceFinderTest, StatsFromAnotherThread) {
  std::thread reader([this] {
    for (int i = 0; i < 2000; ++i)
      EXPECT_GE(finder_->GetStats(), 0);
  });
  for (int i = 0; i < 200; ++i)
    Frame(1, i, i == 0 ? 0 : i - 1, i == 0 ? 0 : 1, i * 33, 11);
  reader.join();
  EXPECT_EQ(200u, out_.size());
}

}  // namespace
}  // namespace frame_reference_finder_test
}  // namespace vexa
