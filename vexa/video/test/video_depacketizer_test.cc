/*
 * Sends frames through a real VideoPacketizer and feeds the resulting packets, with some dropped,
 * reordered or repeated, into a VideoDepacketizer. Packetize produces the packets of one frame,
 * Feed splits a packet into its info and payload and hands both to AssembleFrame, and FeedAll
 * collects the frames that come out. The frame content is a function of size and pts, so
 * ExpectSameBytes can generate the expected bytes again instead of keeping the input. Further
 * tests hand-build payloads to reach malformed layouts and the form without records. Time comes
 * from clock_, which stands still until a test advances it.
 */
#include "vexa/video/video_depacketizer.h"

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "testing/simple_test_tick_clock.h"
#include "vexa/video/test/video_packet_test_util.h"
#include "vexa/video/video_packetizer.h"

namespace vexa {
namespace video_depacketizer_test {
namespace {

class RecordingClient : public VideoDepacketizer::Client {
 public:
  void OnSeqRecoveredByFec(const std::vector<unsigned int>& seqs) override {
    // Empty lists are left out, so recovered holds entries just for reports that name at least one
    // rebuilt packet.
    if (!seqs.empty())
      recovered.push_back(seqs);
  }
  void OnPacketParsedErrorNotify() override { ++parse_errors; }

  std::vector<std::vector<unsigned int>> recovered;
  int parse_errors = 0;
};

std::unique_ptr<mavel::video::VideoFrame> MakeFrame(size_t size,
                                                    int type,
                                                    uint64_t index,
                                                    int64_t pts) {
  auto frame = std::make_unique<mavel::video::VideoFrame>();
  std::vector<uint8_t> bytes(size);
  // i * 31 alone repeats every 256 bytes; mixing in i >> 8 makes the blocks differ, so swapped
  // pieces of a frame are noticed. The pts makes frames of different times differ as well.
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 31 + pts) ^ (i >> 8));
  frame->data = mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
  frame->frame_type = type;
  frame->frame_index = index;
  frame->gop_index = 9;
  frame->reference_frame_index = index ? index - 1 : 0;
  frame->pts = pts;
  frame->rotation = 270;
  frame->profile = 3;
  return frame;
}

class VideoDepacketizerTest : public ::testing::Test {
 protected:
  std::vector<mavel::CopyOnWriteBuffer> Packetize(size_t size,
                                                  unsigned ratio,
                                                  int type = 0,
                                                  uint64_t index = 0,
                                                  int64_t pts = 4000,
                                                  int codec = 0) {
    // The sink is emptied and a new packetizer made on each call, so the result holds the packets
    // of this frame alone.
    sink_.packets.clear();
    VideoPacketizer packetizer(kStreamTypeBigVideo, &sink_);
    packetizer.SetFecRatio(ratio, ratio);
    auto frame = MakeFrame(size, type, index, pts);
    frame->codec = codec;
    packetizer.PacketizeFrame(std::move(frame));
    return sink_.packets;
  }

  mav_base::Optional<mavel::video::VideoFrame> Feed(
      const mavel::CopyOnWriteBuffer& packet) {
    PacketInfo info;
    mavel::CopyOnWriteBuffer payload;
    EXPECT_TRUE(test::SplitPacket(packet, &info, &payload));
    // The gop and index outputs are ignored here; the test with a hand-built payload checks them.
    short gop = -1, index = -1;
    return depacketizer_.AssembleFrame(payload, clock_.NowTicks(), info, &gop,
                                       &index);
  }

  // Feeds the packets in order; the frames that came out.
  std::vector<mavel::video::VideoFrame> FeedAll(
      const std::vector<mavel::CopyOnWriteBuffer>& packets) {
    std::vector<mavel::video::VideoFrame> frames;
    for (const auto& p : packets) {
      auto frame = Feed(p);
      if (frame)
        frames.push_back(*frame);
    }
    return frames;
  }

  static void ExpectSameBytes(const mavel::video::VideoFrame& frame,
                              size_t size,
                              int64_t pts) {
    // Type and index may be 0 whatever the frame had, because they don't enter the bytes.
    auto expected = MakeFrame(size, 0, 0, pts);
    ASSERT_EQ(frame.data.size(), size);
    EXPECT_TRUE(std::equal(frame.data.cdata(), frame.data.cdata() + size,
                           expected->data.cdata()));
  }

  test::PacketSink sink_;
  // The depacketizer keeps pointers to the client and the clock, so both are declared before it
  // and destroyed after it.
  RecordingClient client_;
  mav_base::SimpleTestTickClock clock_;
  VideoDepacketizer depacketizer_{&client_, internal::InnerChannelId(1, 2),
                                  nullptr, &clock_};
};

TEST_F(VideoDepacketizerTest, RebuildsFramesWithinTheFecBudget) {
  struct Case {
    const char* name;
    size_t size;
    unsigned ratio;
    std::vector<int> lost;  // packet positions in send order
    bool reverse;
    bool frame;
  } const kCases[] = {
      {"no fec, all packets", 5000, 0, {}, false, true},
      {"empty frame: header only, no frame", 0, 0, {}, false, false},
      {"xor rebuilds packet 0", 1000, 50, {0}, false, true},
      {"xor, two lost", 1000, 50, {0, 1}, false, false},
      {"rs rebuilds raw", 20000, 30, {0, 3, 7, 9, 11}, true, true},
      {"rs, too many lost", 20000, 30, {0, 1, 2, 3, 4, 5, 6, 7}, false, false},
      {"key frame 100 KB at 30%",
       100000,
       30,
       {0,  5,  10, 20, 30, 40, 50, 60, 70, 80, 81, 82, 83, 84,
        85, 86, 87, 1,  2,  3,  4,  6,  7,  8,  9,  11, 12},
       true,
       true},
      {"two slices", 128001, 20, {0, 70}, false, true},
  };
  int64_t pts = 1000;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // All cases use one depacketizer with the same gop and frame index, so the new pts is what
    // separates them. With a fixed pts, packets would land in a group left incomplete, or be
    // ignored as belonging to a frame already output.
    pts += 40;
    auto packets = Packetize(c.size, c.ratio, 0, 0, pts);
    std::set<uint32_t> lost_raw;
    std::vector<mavel::CopyOnWriteBuffer> kept;
    for (size_t i = 0; i < packets.size(); ++i) {
      if (std::find(c.lost.begin(), c.lost.end(), static_cast<int>(i)) !=
          c.lost.end()) {
        PacketInfo info;
        mavel::CopyOnWriteBuffer payload;
        ASSERT_TRUE(test::SplitPacket(packets[i], &info, &payload));
        // Lost parity packets are not noted, since the client is told about rebuilt media packets.
        if (info.command == UdtPacketizer::kCommandMedia)
          lost_raw.insert(info.seq);
        continue;
      }
      kept.push_back(packets[i]);
    }
    if (c.reverse)
      std::reverse(kept.begin(), kept.end());
    client_.recovered.clear();
    const auto frames = FeedAll(kept);
    if (!c.frame) {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    ASSERT_EQ(frames.size(), 1u);
    ExpectSameBytes(frames[0], c.size, pts);
    EXPECT_EQ(frames[0].pts, pts);
    EXPECT_EQ(frames[0].rotation, 270);
    EXPECT_EQ(frames[0].profile, 3);
    EXPECT_EQ(frames[0].codec, 0);
    EXPECT_EQ(frames[0].gop_index, 9u);
    // The reports are merged into one set, because a frame may produce more than one list and
    // their order doesn't matter.
    std::set<uint32_t> recovered;
    for (const auto& list : client_.recovered)
      recovered.insert(list.begin(), list.end());
    // In reverse order the parity arrives first and may rebuild packets
    // still on their way; those count as rebuilt too.
    if (c.reverse) {
      EXPECT_TRUE(std::includes(recovered.begin(), recovered.end(),
                                lost_raw.begin(), lost_raw.end()));
    } else {
      EXPECT_EQ(recovered, lost_raw);
    }
  }
}

TEST_F(VideoDepacketizerTest, LatePacketsOfAnOutputFrameAreIgnored) {
  auto packets = Packetize(1000, 50);
  // 1000 bytes at 50 % make two raw packets and one parity packet, in that order. The two raw
  // packets suffice, so the frame comes out at the second.
  ASSERT_EQ(packets.size(), 3u);
  ASSERT_TRUE(Feed(packets[0]) == mav_base::nullopt);
  ASSERT_TRUE(Feed(packets[1]).has_value());
  EXPECT_FALSE(Feed(packets[2]).has_value());  // the FEC packet, late
  // Neither the late parity packet nor the repeat may open a new group for the finished frame;
  // such a group would stay incomplete until cleanup, as the next check would show.
  EXPECT_FALSE(Feed(packets[1]).has_value());
  EXPECT_EQ(depacketizer_.open_groups(), 0u);
  EXPECT_EQ(depacketizer_.GetStats().fec_percent, 50);
}

TEST_F(VideoDepacketizerTest, SliceOneFirstWaitsForSliceZero) {
  auto packets = Packetize(128001, 0);
  std::vector<mavel::CopyOnWriteBuffer> zero, one;
  for (const auto& p : packets) {
    PacketInfo info;
    mavel::CopyOnWriteBuffer payload;
    ASSERT_TRUE(test::SplitPacket(p, &info, &payload));
    (payload.cdata()[9] == 1 ? one : zero).push_back(p);
  }
  ASSERT_FALSE(zero.empty());
  ASSERT_FALSE(one.empty());
  // Slice 1 is complete after this but must be held. The frame needs both slices, and the frame
  // header sits at the start of slice 0.
  EXPECT_TRUE(FeedAll(one).empty());
  const auto frames = FeedAll(zero);
  ASSERT_EQ(frames.size(), 1u);
  ExpectSameBytes(frames[0], 128001, 4000);
  EXPECT_EQ(depacketizer_.open_groups(), 0u);
}

TEST_F(VideoDepacketizerTest, IncompleteGroupsGoWithinTenSeconds) {
  auto packets = Packetize(5000, 0);
  // One packet of several, without parity, leaves a group that can't complete.
  Feed(packets[0]);
  EXPECT_EQ(depacketizer_.open_groups(), 1u);
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(4999));
  depacketizer_.CleanupObsoleteCache();
  EXPECT_EQ(depacketizer_.open_groups(), 1u);
  // The total is now 4999 + 5001 = 10000 ms since the packet came. The test fixes the two ends,
  // kept at 4999 and gone at 10000, and not the moment between them.
  clock_.Advance(mav_base::TimeDelta::FromMilliseconds(5001));
  depacketizer_.CleanupObsoleteCache();
  EXPECT_EQ(depacketizer_.open_groups(), 0u);
}

TEST_F(VideoDepacketizerTest, SameIndexesOtherTimestampIsAnotherFrame) {
  auto a = Packetize(3000, 0, 1, 5, 7000);
  auto b = Packetize(3000, 0, 1, 5, 7040);
  // At least two packets per frame are needed, or the first would complete its frame and leave no
  // open group to count.
  ASSERT_GE(a.size(), 2u);
  Feed(a[0]);
  Feed(b[0]);
  EXPECT_EQ(depacketizer_.open_groups(), 2u);
}

TEST_F(VideoDepacketizerTest, RedundancyAndFrameRate) {
  // n = 10, m = 3: a 10-packet frame at 30 %.
  auto packets = Packetize(11000, 30);
  PacketInfo info;
  mavel::CopyOnWriteBuffer payload;
  ASSERT_TRUE(test::SplitPacket(packets[0], &info, &payload));
  ASSERT_EQ(payload.cdata()[1], 10);
  ASSERT_EQ(payload.cdata()[2], 3);
  EXPECT_EQ(FeedAll(packets).size(), 1u);
  // 3 parity packets for 10 raw ones are 30 %. This is read before the loop, whose frames carry no
  // parity.
  EXPECT_EQ(depacketizer_.GetStats().fec_percent, 30);
  for (int i = 1; i < 20; ++i) {
    // The loop adds 19 frames, 50 ms apart, to the one above: 20 frames in 950 ms, or 20 per
    // second. The tolerance of 1 allows for a frame at the edge of the measured window.
    clock_.Advance(mav_base::TimeDelta::FromMilliseconds(50));
    FeedAll(Packetize(500, 0, 1, static_cast<uint64_t>(i), 4000 + 50 * i));
  }
  EXPECT_NEAR(depacketizer_.GetStats().frame_rate, 20u, 1u);
}

// Payloads cut or laid out wrongly give nothing and keep no state.
TEST_F(VideoDepacketizerTest, MalformedPayloadsGiveNothing) {
  using Bytes = std::vector<uint8_t>;
  // A payload starts with six bytes: packet index, raw count, parity count, 10 plus the number of
  // records, frame and gop. The records follow, each with its total length and its type first, so
  // a length below 2 can't be valid. A slice record, type 1, then holds the slice count and the
  // slice index.
  const Bytes kCases[] = {
      {0, 1, 0, 11, 0},                       // 5 bytes
      {0, 0, 0, 11, 0, 0, 1, 2},              // raw count 0
      {0, 1, 0, 11, 0, 0},                    // records announced, none
      {0, 1, 0, 11, 0, 0, 4, 4, 1},           // record past the payload
      {0, 1, 0, 11, 0, 0, 1, 4, 9},           // record shorter than 2
      {0, 1, 0, 11, 0, 0, 3, 1, 2, 7},        // slice record too short
      {0, 1, 0, 11, 0, 0, 4, 1, 2, 2, 9, 9},  // slice index = count
      {0, 1, 0, 11, 0, 0, 4, 4, 1, 0},        // nothing after the records
      {0, 1, 0, 12, 0, 0, 4, 4, 1, 0, 4},     // second record cut
  };
  PacketInfo info;
  info.kind = kPacketTypeUdtV3;
  for (const auto& c : kCases) {
    short gop = -1, index = -1;
    EXPECT_FALSE(
        depacketizer_
            .AssembleFrame(mavel::CopyOnWriteBuffer(c.data(), c.size()),
                           clock_.NowTicks(), info, &gop, &index)
            .has_value());
  }
  // A malformed payload must be refused before a group is created, or bad input would pile up
  // groups until the next cleanup.
  EXPECT_EQ(depacketizer_.open_groups(), 0u);
}

// Byte 3 of 10 announces no records: one slice, power matrix.
TEST_F(VideoDepacketizerTest, NoRecordsMeansOneSlice) {
  // Packet 0 alone: index 0, n 1, m 0, flag 10, frame 2, gop 3, then the
  // frame header (padding 0, first sequence 77) and three bytes.
  const std::vector<uint8_t> bytes = {0,  1, 0, 10, 2,    3,    1,   0,    3,
                                      12, 3, 4, 0,  0,    0,    0,   0x10, 4,
                                      0,  0, 0, 77, 0xaa, 0xbb, 0xcc};
  // Frame type and pts come from this packet info, while the reference index and first sequence
  // come from the frame header. 25 bytes less 6 and 16 leave the three payload bytes.
  PacketInfo info;
  info.kind = kPacketTypeUdtV3;
  info.seq = 77;
  info.timestamp = 1234;
  info.frame_type = 1;
  short gop = -1, index = -1;
  auto frame = depacketizer_.AssembleFrame(
      mavel::CopyOnWriteBuffer(bytes.data(), bytes.size()), clock_.NowTicks(),
      info, &gop, &index);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(gop, 3);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(frame->frame_type, 1);
  EXPECT_EQ(frame->pts, 1234);
  EXPECT_EQ(frame->reference_frame_index, 1u);
  EXPECT_EQ(frame->first_packet_seq, 77u);
  ASSERT_EQ(frame->data.size(), 3u);
  EXPECT_EQ(frame->data.cdata()[0], 0xaa);
}

}  // namespace
}  // namespace video_depacketizer_test
}  // namespace vexa

namespace vexa {
namespace video_depacketizer_test {
namespace {

// The statistics path reads under the lock while the worker assembles.
TEST_F(VideoDepacketizerTest, StatsReadFromAnotherThread) {
  // The packets are prepared before the reader starts, so the depacketizer is what the two threads
  // share.
  std::vector<std::vector<mavel::CopyOnWriteBuffer>> frames;
  for (int i = 0; i < 30; ++i)
    frames.push_back(
        Packetize(3000, 30, 1, static_cast<uint64_t>(i % 200), 100 + 40 * i));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load())
      depacketizer_.GetStats();
  });
  size_t out = 0;
  // No ASSERT may stand between the thread's start and its join: an early return would destroy a
  // joinable std::thread, which ends the process.
  for (const auto& packets : frames)
    out += FeedAll(packets).size();
  done = true;
  reader.join();
  EXPECT_EQ(out, frames.size());
}

}  // namespace
}  // namespace video_depacketizer_test
}  // namespace vexa
