/*
 * Drives RemoteVideoChannel from packet to receiver on a mock clock, and tests its nested helper
 * classes directly. Frames pass through the real VideoPacketizer into a sink, get the relayed
 * command number, are parsed and go to DeliverPacket; results are read from recording fakes. The
 * first packet initializes a channel, so many tests send a type 18 packet before they exercise
 * anything else, and Close undoes this and lets go of the receiver. Frames leave the channel as
 * time passes, so tests advance the clock before looking at the receiver. The last test uses a
 * real worker thread.
 */
#include "vexa/channel/remote_video_channel.h"

#include <stdint.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "base/threading/thread.h"
#include "base/threading/thread_task_runner_handle.h"
#include "gtest/gtest.h"
#include "net/base/ip_address.h"
#include "testing/console_log_capture.h"
#include "testing/mock_time_task_runner.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/remote_channel_manager.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/video/test/video_packet_test_util.h"
#include "vexa/video/video_packetizer.h"
#include "video/common/sei_codec.h"

namespace vexa {
namespace remote_video_channel_test {
namespace {

using mav_base::TimeDelta;
using mavel::video::VideoFrame;

constexpr uint64_t kTinyid = 1001;

// Keeps the key frame and ARQ requests, which the tests count and compare, and ignores the other
// signalling calls.
class FakeSignal : public SignalManagerInterface {
 public:
  void Subscribe(const std::set<UserInfo>&) override {}
  void RequestKeyFrame(uint64_t tinyid, uint32_t stream_type) override {
    key_frames.emplace_back(tinyid, stream_type);
  }
  void SendRpsAck(const internal::RpsAck&) override {}
  void SendArq(const internal::ArqRequestData& request) override {
    arqs.push_back(request);
  }
  void OnVideoDecodeAbilityChanged(const VideoDecodeAbility&) override {}

  std::vector<std::pair<uint64_t, uint32_t>> key_frames;
  std::vector<internal::ArqRequestData> arqs;
};

class RecordingClient : public RemoteChannelManager::Client {
 public:
  void OnChannelAdded(scoped_refptr<RemoteChannel>) override {}
  void OnChannelRemoved(scoped_refptr<RemoteChannel>, RemoveReason) override {}
  void OnRecvFirstRemoteAudioFrame(uint64_t) override {}
  void OnPlayFirstRemoteAudioFrame(const std::string&) override {}
  void OnKeyPathPointAdded(const KeyPathPoint& point) override {
    points.push_back(point);
  }
  void OnVideoReferenceStrategy(uint64_t, StreamType, uint32_t s) override {
    strategies.push_back(s);
  }
  void OnChannelAvailable(const std::string&, StreamType, bool) override {}
  void OnVideoChannelSwitched(scoped_refptr<RemoteChannel>) override {}
  void OnStreamOutputStatusChanged(const StreamOutputStatus&) override {}
  void OnJitterBufferStatusChanged(const StreamOutputStatus&) override {}

  size_t Count(uint32_t event, int64_t code) const {
    size_t n = 0;
    for (const KeyPathPoint& p : points)
      n += p.event == event && p.code == code;
    return n;
  }

  std::vector<KeyPathPoint> points;
  std::vector<uint32_t> strategies;
};

class RecordingReceiver : public VideoReceiver {
 public:
  void OnReceiveVideoFrame_WT(std::unique_ptr<VideoFrame> frame) override {
    types.push_back(frame->frame_type);
  }
  // Returns whatever the test has put into stats, which lets a test act as a sink with or without
  // a size of its own.
  VideoSinkStats OnGetVideoSinkStats_WT() override { return stats; }

  std::vector<int32_t> types;
  VideoSinkStats stats;
};

// Stores the frame type with the user and stream, so that a test can show which kinds of frames
// are announced before decoding and which are not.
class RecordingListener : public EncodedDataInterface {
 public:
  void WillDecodeAudio(const std::string&,
                       mavel::audio::AudioPacket*) override {}
  void WillDecodeVideo(const std::string& user_id,
                       uint32_t stream_type,
                       VideoFrame* frame) override {
    users.push_back(user_id);
    types.push_back(stream_type);
    frame_types.push_back(frame->frame_type);
  }
  std::vector<std::string> users;
  std::vector<uint32_t> types;
  std::vector<int32_t> frame_types;
};

// FrameRecvStat is built on a Loggable; this minimal one lets it be tested without a channel.
struct Named : Loggable {
  std::string ToString() const override { return "[test]"; }
};

// What the server relays of a sent packet: media (1009) arrives as 1010.
mavel::CopyOnWriteBuffer AsReceived(mavel::CopyOnWriteBuffer packet) {
  uint8_t* p = packet.data();
  // Bytes 7 and 8 hold the command in big-endian order: 0x03F1 is 1009 and 0x03F2 is 1010. The
  // size check keeps p[8] inside the buffer, and packets with another command pass unchanged.
  if (packet.size() > 8 && p[7] == 0x03 && p[8] == 0xF1) {
    p[7] = 0x03;
    p[8] = 0xF2;
  }
  return packet;
}

// The search resumes one character after each hit, so overlapping hits count too. An empty log
// gives 0.
size_t Occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// An Annex B slice of the given NAL header byte and size.
std::string Slice(uint8_t nal, size_t size) {
  // The length is passed explicitly, because the start code begins with zero bytes and a plain C
  // string would end there. The filler below runs from 0x20 to 0x51 and has no zeros, so it cannot
  // form another start code by accident.
  std::string s("\x00\x00\x00\x01", 4);
  s.push_back(static_cast<char>(nal));
  for (size_t i = 0; i < size; ++i)
    s.push_back(static_cast<char>(0x20 + i % 50));
  return s;
}

// Builds one encoded SEI unit as a string, so that tests can join units and slices in the order
// they need. The size is passed along because the unit may contain zero bytes.
std::string Sei(uint8_t payload_type, const std::string& message, int codec) {
  const mavel::CopyOnWriteBuffer unit = mavel::video::SeiCodec::Encode(
      mavel::CopyOnWriteBuffer(message), payload_type, codec, true);
  return std::string(unit.cdata<char>(), unit.size());
}

class RemoteVideoChannelTest : public testing::Test {
 protected:
  RemoteVideoChannelTest() {
    manager_ = std::make_unique<RemoteChannelManager>(
        &client_, &signal_, nullptr, runner_->clock());
    channel_ = MakeChannel();
  }
  // The channel holds a plain pointer to the manager, so it is closed and released first. Tasks
  // still queued on the mock runner are dropped last and do not run against destroyed objects.
  ~RemoteVideoChannelTest() override {
    channel_->Close();
    channel_ = nullptr;
    manager_.reset();
    runner_->ClearPendingTasks();
  }

  scoped_refptr<RemoteVideoChannel> MakeChannel() {
    return mav_base::MakeRefCounted<RemoteVideoChannel>(
        manager_.get(),
        internal::InnerChannelId(kTinyid, kStreamTypeBigVideo, "u1"), nullptr,
        runner_->clock());
  }

  void DeliverBuffer(RemoteVideoChannel* channel,
                     const mavel::CopyOnWriteBuffer& sent) {
    const mavel::CopyOnWriteBuffer buffer = AsReceived(sent);
    PacketInfo info;
    // On a packet that cannot be parsed this records a failure and leaves the helper; the calling
    // test goes on without the packet.
    ASSERT_TRUE(ParsePacket(buffer, &info));
    PacketExtInfo ext;
    ParseExtraPacketInfo(buffer.cdata() + info.ext_offset, info.ext_length,
                         &ext);
    channel->DeliverPacket(buffer, runner_->NowTicks(), info, ext);
  }

  // A packet of the given UDT frame type that the depacketizer never sees
  // whole (type 18 is not assembled at all).
  void DeliverRaw(RemoteVideoChannel* channel, uint8_t frame_type) {
    mav_testing::UdtMediaPacket p;
    p.tinyid = kTinyid;
    p.stream_type = kStreamTypeBigVideo;
    p.frame_type = frame_type;
    // The counter belongs to the fixture and goes on across channels and cases, so successive
    // calls leave no gap in the numbers. A test that wants a gap sets raw_seq_ itself.
    p.seq = p.mixed_seq = raw_seq_++;
    DeliverBuffer(channel, p.Buffer());
  }

  // One frame through the tree's packetizer and into the channel.
  void DeliverFrame(RemoteVideoChannel* channel,
                    int type,
                    uint64_t gop,
                    uint64_t index,
                    int64_t pts,
                    std::string bytes = std::string()) {
    auto frame = std::make_unique<VideoFrame>();
    if (bytes.empty())
      bytes = Slice(type == 0 ? 0x65 : 0x41, 300);
    frame->data = mavel::CopyOnWriteBuffer(bytes);
    frame->frame_type = type;
    frame->gop_index = gop;
    frame->frame_index = index;
    // Each frame refers to the one before it. The first refers to 0, since subtracting from an
    // unsigned 0 would give a huge index.
    frame->reference_frame_index = index ? index - 1 : 0;
    frame->pts = pts;
    // The sink collects packets across calls; without clearing it, the packets of earlier frames
    // would be delivered again.
    sink_.packets.clear();
    packetizer_.PacketizeFrame(std::move(frame));
    for (const auto& packet : sink_.packets)
      DeliverBuffer(channel, packet);
  }

  // A key frame and `count - 1` deltas of one group, 40 ms apart.
  void DeliverGroup(RemoteVideoChannel* channel, uint64_t gop, int count) {
    // The media time and the mock clock move together by 40 ms, so frames arrive at the pace of
    // their pts. pts_ is kept between calls, so a later group continues the timeline.
    for (int i = 0; i < count; ++i) {
      DeliverFrame(channel, i == 0 ? 0 : 1, gop, static_cast<uint64_t>(i),
                   pts_);
      pts_ += 40;
      Advance(40);
    }
  }

  void Advance(int ms) {
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(ms));
  }

  // The order of the members matters: the runner comes before everything that uses its clock, and
  // the sink before the packetizer that keeps a pointer to it.
  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::ThreadTaskRunnerHandle handle_{runner_};
  FakeSignal signal_;
  RecordingClient client_;
  std::unique_ptr<RemoteChannelManager> manager_;
  scoped_refptr<RemoteVideoChannel> channel_;
  test::PacketSink sink_;
  VideoPacketizer packetizer_{kStreamTypeBigVideo, &sink_};
  uint32_t raw_seq_ = 1;
  int64_t pts_ = 1000;
};

// The limit is exclusive: a second request exactly 1000 ms after the first is refused, one after
// 1001 ms is sent. A new channel per case starts without an earlier request, although the clock
// runs on.
TEST_F(RemoteVideoChannelTest, AsksForKeyFramesAtMostOncePerSecond) {
  struct Case {
    const char* name;
    bool initialize_first;
    std::vector<int> request_at_ms;
    size_t expected;
  };
  const Case kCases[] = {
      {"two 500 ms apart", true, {0, 500}, 1},
      {"exactly 1000 ms apart", true, {0, 1000}, 1},
      {"1001 ms apart", true, {0, 1001}, 2},
      {"three over 2.5 s", true, {0, 1200, 2400}, 3},
      // The gate counts the attempt before the first packet.
      {"before initialization", false, {0, 600, 1100}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    signal_.key_frames.clear();
    if (c.initialize_first)
      DeliverRaw(channel.get(), 18);
    int now = 0;
    for (int at : c.request_at_ms) {
      // The table holds times from the start of the case, while Advance takes a step, so the
      // difference is used: 0, 1200, 2400 becomes steps of 0, 1200 and 1200.
      Advance(at - now);
      now = at;
      // Here the attempt at 0 meets a channel that has not seen a packet. The packet that
      // initializes it is delivered just before the attempt at 600.
      if (!c.initialize_first && at > 0 && !channel->initialized())
        DeliverRaw(channel.get(), 18);
      channel->RequestKeyFrame(kKeyFrameRequestReasonStuck);
    }
    EXPECT_EQ(c.expected, signal_.key_frames.size());
    for (const auto& request : signal_.key_frames) {
      EXPECT_EQ(kTinyid, request.first);
      EXPECT_EQ(static_cast<uint32_t>(kStreamTypeBigVideo), request.second);
    }
    channel->Close();
  }
}

TEST_F(RemoteVideoChannelTest,
       NoKeyFrameReasonRaisesAPointInsteadOfAnArqReset) {
  struct Case {
    const char* name;
    bool arq;
    KeyFrameRequestReason reason;
    size_t points;
  };
  // The point with code 30014 needs both conditions, an ARQ receiver and reason 0. Each of the
  // other rows takes one of them away and expects no point.
  const Case kCases[] = {
      {"reason 0 with a receiver", true, kKeyFrameRequestReasonNoKeyFrame, 1},
      {"reason 1 resets instead", true, kKeyFrameRequestReasonStuck, 0},
      {"no ARQ receiver", false, kKeyFrameRequestReasonNoKeyFrame, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    client_.points.clear();
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    // Set before the packet that initializes the channel, so that the receiver exists, or not,
    // when the request comes.
    channel->EnableArq(c.arq);
    DeliverRaw(channel.get(), 18);
    channel->RequestKeyFrame(c.reason);
    EXPECT_EQ(c.points, client_.Count(39001, 30014));
    channel->Close();
  }
}

// The request is made at 0 and the steps add up: in the third case packets come at 5001, 5011 and
// 11011, and just the first one past the limit raises the point. In the last case the key-frame
// packet at 4000 settles the request, so the delta at 6000, later than 5 s, raises nothing.
TEST_F(RemoteVideoChannelTest, UnansweredKeyFrameRequestRaisesOnePointAfter5s) {
  struct Step {
    int advance_ms;
    uint8_t frame_type;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    size_t points;
  };
  const Case kCases[] = {
      {"a delta 5001 ms later", {{5001, 1}}, 1},
      {"exactly 5000 ms is not yet", {{5000, 1}}, 0},
      {"once per request", {{5001, 1}, {10, 1}, {6000, 1}}, 1},
      {"a key-frame packet in time answers it", {{4000, 0}, {2000, 1}}, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    client_.points.clear();
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    DeliverRaw(channel.get(), 18);
    channel->RequestKeyFrame(kKeyFrameRequestReasonStuck);
    for (const Step& step : c.steps) {
      Advance(step.advance_ms);
      DeliverRaw(channel.get(), step.frame_type);
    }
    EXPECT_EQ(c.points, client_.Count(39001, 30007));
    channel->Close();
  }
}

TEST_F(RemoteVideoChannelTest, MissingPacketsAreAskedForUntilAnswered) {
  struct Case {
    const char* name;
    bool arq;
    uint32_t answer_state;
    std::vector<uint32_t> asked;
    bool pending_after_answer;
  };
  const Case kCases[] = {
      {"asked, then given up on state 0", true, 0, {2, 3}, false},
      {"another state keeps it listed", true, 1, {2, 3}, true},
      {"ARQ off asks nothing", false, 0, {}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    signal_.arqs.clear();
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    channel->EnableArq(c.arq);
    // Numbers 1 and 4 arrive, which leaves 2 and 3 missing. raw_seq_ is set by hand to open this
    // gap.
    for (uint32_t seq : {1u, 4u}) {
      raw_seq_ = seq;
      DeliverRaw(channel.get(), 1);
    }
    EXPECT_EQ(c.arq, channel->NeedProcessArq());
    Advance(20);
    channel->ProcessArq();
    // Runs the tasks already queued without moving the clock, so that requests posted by
    // ProcessArq have reached the fake before it is read.
    runner_->RunUntilIdle();
    std::vector<uint32_t> asked;
    for (const internal::ArqRequestData& request : signal_.arqs) {
      EXPECT_EQ(kTinyid, request.tinyid);
      EXPECT_EQ(static_cast<uint32_t>(kStreamTypeBigVideo),
                request.stream_type);
      // The missing numbers may be spread over several requests; joining them makes the check
      // independent of how they are grouped.
      asked.insert(asked.end(), request.seqs.begin(), request.seqs.end());
    }
    EXPECT_EQ(c.asked, asked);

    internal::ArqResponseData answer;
    answer.tinyid = kTinyid;
    answer.stream_type = kStreamTypeBigVideo;
    // State 0 takes both numbers off the list, so nothing is left to process. State 1 leaves them
    // listed, and NeedProcessArq stays true.
    answer.states = {{2, c.answer_state}, {3, c.answer_state}};
    channel->HandleArqResponse(answer);
    EXPECT_EQ(c.pending_after_answer, channel->NeedProcessArq());
    channel->Close();
  }
}

TEST_F(RemoteVideoChannelTest, ReferenceInfoPacketsReportStrategyOneOnly) {
  struct Case {
    const char* name;
    std::vector<uint8_t> frame_types;
    std::vector<uint32_t> strategies;
    size_t first_packet_points;
  };
  // The first reference packet decides and later ones add nothing: 18 first gives strategy 1 even
  // when 7 follows, 7 first gives 2 even when 18 follows. The point 32001 appears once when a type
  // other than 18 arrives, so two packets of type 18 give none.
  const Case kCases[] = {
      {"18 then 7", {18, 7, 18, 7}, {1}, 1},
      {"7 first", {7, 7, 18}, {2}, 1},
      {"18 only is never assembled", {18, 18}, {1}, 0},
      {"plain deltas report none", {1, 1}, {}, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    client_.points.clear();
    client_.strategies.clear();
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    for (uint8_t type : c.frame_types)
      DeliverRaw(channel.get(), type);
    EXPECT_EQ(c.strategies, client_.strategies);
    EXPECT_EQ(c.first_packet_points, client_.Count(32001, 0));
    channel->Close();
  }
}

// SplitSeiUnits returns the accepted messages in stream order and then the whole original frame,
// with the SEI bytes still in it. Payload types outside the accepted set go to the unsupported
// list. The hand-built units cover lengths at and just below the minimum, and a length field that
// claims more than there is.
TEST(RemoteVideoChannelSeiTest,
     SplitsAcceptedUnitsAndNeverReadsPastThePayload) {
  const std::string slice = Slice(0x65, 40);
  const std::string sei5 = Sei(5, "five", mavel::video::kVideoCodecH264);
  const std::string sei243 = Sei(243, "hello", mavel::video::kVideoCodecH264);
  const std::string hevc243 = Sei(243, "hevc", mavel::video::kVideoCodecH265);
  struct Case {
    const char* name;
    std::string payload;
    int codec;
    std::vector<std::string> messages;
    std::vector<uint8_t> unsupported;
  };
  // In the short units 06 is the H.264 header of SEI and 4e 01 the HEVC one, followed by the type
  // f3, which is 243, a size and the text. The lengths in the names include the 01 of the start
  // code: 01 06 f3 01 is the 4 that is too short, and one more byte, 41, gives the message A.
  const Case kCases[] = {
      {"payload type 5 stays in the frame", sei5 + slice, 0, {}, {5}},
      {"payload type 243 comes out first", sei243 + slice, 0, {"hello"}, {}},
      {"two units", sei243 + Sei(243, "x", 0) + slice, 0, {"hello", "x"}, {}},
      {"a unit at the end runs to the end", slice + sei243, 0, {"hello"}, {}},
      {"mixed accepted and not", sei5 + sei243 + slice, 0, {"hello"}, {5}},
      {"hevc unit", hevc243 + Slice(0x26, 20), 1, {"hevc"}, {}},
      {"h264 unit read as hevc is no SEI", sei243, 1, {}, {}},
      {"start code at the end", slice + std::string("\0\0\0\1", 4), 0, {}, {}},
      {"three-byte start code at the end", std::string("\0\0\1", 3), 0, {}, {}},
      {"h264 unit of 4 bytes after 01 is too short",
       std::string("\0\0\1\x06\xf3\x01", 6),
       0,
       {},
       {}},
      {"h264 unit of 5 after the start",
       std::string("\0\0\1\x06\xf3\x01\x41", 7),
       0,
       {"A"},
       {}},
      {"hevc unit of 5 bytes after 01 is too short",
       std::string("\0\0\1\x4e\x01\xf3\x01", 7),
       1,
       {},
       {}},
      {"hevc unit of 6 after the start",
       std::string("\0\0\1\x4e\x01\xf3\x01\x41", 8),
       1,
       {"A"},
       {}},
      {"size field past the end",
       std::string("\0\0\1\x06\xf3\xff\xff", 7),
       0,
       {},
       {}},
      {"next start code too close runs to the end",
       std::string("\0\0\1\x06\xf3\x02\x41\0\0\1", 10),
       0,
       {"A"},
       {}},
      {"empty", std::string(), 0, {}, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    VideoFrame frame;
    // An exact-size heap copy, so that any read past it shows under ASan.
    frame.data = mavel::CopyOnWriteBuffer(c.payload.data(), c.payload.size());
    frame.codec = c.codec;
    frame.frame_type = mavel::video::kVideoFrameTypeIDR;
    frame.pts = 77;
    std::vector<uint8_t> unsupported;
    auto frames = RemoteVideoChannel::SplitSeiUnits(frame, {243}, &unsupported);
    // One more than the messages, for the original frame at the end. As an ASSERT it also guards
    // the indexing and the back() call below.
    ASSERT_EQ(c.messages.size() + 1, frames.size());
    for (size_t i = 0; i < c.messages.size(); ++i) {
      EXPECT_EQ(mavel::video::kVideoFrameTypeSEI, frames[i]->frame_type);
      EXPECT_EQ(243u, frames[i]->sei_payload_type);
      // The messages take over the pts of the frame they came in.
      EXPECT_EQ(77, frames[i]->pts);
      EXPECT_EQ(c.messages[i], std::string(frames[i]->data.cdata<char>(),
                                           frames[i]->data.size()));
    }
    const VideoFrame& last = *frames.back();
    EXPECT_EQ(mavel::video::kVideoFrameTypeIDR, last.frame_type);
    EXPECT_EQ(c.payload,
              std::string(last.data.cdata<char>(), last.data.size()));
    EXPECT_EQ(c.unsupported, unsupported);
  }
}

TEST_F(RemoteVideoChannelTest, SeiPayloadTypesAndTheThrottledLogLine) {
  struct Case {
    const char* name;
    // A negative value selects the setter for the whole set. 0 goes to the single setter, which
    // leaves the default of 243 in place.
    int single;
    std::set<uint8_t> all;
    std::set<uint8_t> expected;
  };
  const Case kCases[] = {
      {"0 is ignored", 0, {}, {243}},
      {"one type replaces the set", 5, {}, {5}},
      {"the whole set", -1, {1, 2}, {1, 2}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    if (c.single >= 0)
      channel->SetSeiPayloadType(c.single);
    else
      channel->SetAllSeiPayloadType(c.all);
    EXPECT_EQ(c.expected, channel->sei_payload_types_for_testing());
  }

  DeliverRaw(channel_.get(), 18);
  const std::string payload =
      Sei(5, "five", mavel::video::kVideoCodecH264) + Slice(0x65, 20);
  mav_testing::CaptureConsoleLog();
  // Three frames with the same refused type arrive without the clock moving, and they must produce
  // one log line between them.
  for (int i = 0; i < 3; ++i) {
    auto frame = std::make_unique<VideoFrame>();
    frame->data = mavel::CopyOnWriteBuffer(payload);
    channel_->OnCompleteFrame(std::move(frame));
  }
  const std::string log = mav_testing::GetCapturedConsoleLog();
  EXPECT_EQ(1u,
            Occurrences(
                log, "Receive frame contain not supported sei payload type: 5"))
      << log;
}

TEST_F(RemoteVideoChannelTest, FramesReachOnlyAnAttachedReceiver) {
  RecordingReceiver receiver;
  // Without a receiver the frames go nowhere and the sink statistics read 0, even after the 2 s
  // that would let them out.
  DeliverGroup(channel_.get(), 1, 5);
  Advance(2000);
  EXPECT_TRUE(receiver.types.empty());
  EXPECT_EQ(0u,
            channel_->GetStatsInternal(false).video_sink.values[0].value_or(0));

  // The channel is given a weak pointer, so the test has to keep this shared one for as long as
  // calls are expected.
  auto listener = std::make_shared<RecordingListener>();
  channel_->SetEncodedDataProcessingListener(
      std::weak_ptr<EncodedDataInterface>(listener));
  channel_->SetVideoReceiver(&receiver);
  const std::string sei = Sei(243, "m", mavel::video::kVideoCodecH264);
  for (int i = 0; i < 3; ++i) {
    // Every frame carries an SEI message in front of its slice, so the receiver can see both kinds
    // while the listener must not see the SEI ones.
    DeliverFrame(channel_.get(), i == 0 ? 0 : 1, 2, static_cast<uint64_t>(i),
                 pts_, sei + Slice(i == 0 ? 0x65 : 0x41, 100));
    pts_ += 40;
    Advance(40);
  }
  Advance(2000);
  ASSERT_FALSE(receiver.types.empty());
  EXPECT_EQ(mavel::video::kVideoFrameTypeIDR, receiver.types.front());
  // The SEI messages reach the receiver; the listener sees the frames only.
  EXPECT_NE(receiver.types.end(),
            std::find(receiver.types.begin(), receiver.types.end(),
                      mavel::video::kVideoFrameTypeSEI));
  ASSERT_FALSE(listener->frame_types.empty());
  EXPECT_EQ(
      listener->frame_types.end(),
      std::find(listener->frame_types.begin(), listener->frame_types.end(),
                mavel::video::kVideoFrameTypeSEI));
  EXPECT_EQ("u1", listener->users.front());
  EXPECT_EQ(static_cast<uint32_t>(kStreamTypeBigVideo),
            listener->types.front());

  // The receiver's size is used when it has one; the key frames' SPS
  // otherwise (none here, so 0).
  receiver.stats.values[0] = 25u;
  receiver.stats.values[1] = 640u;
  receiver.stats.values[2] = 360u;
  // A 0 at index 11 has to come out as no value, unlike the figures above, which are passed on as
  // they are.
  receiver.stats.values[11] = 0u;
  RemoteChannelStats stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(25u, stats.video_sink.values[0].value_or(0));
  EXPECT_EQ(640u, stats.video_sink.values[1].value_or(0));
  EXPECT_EQ(360u, stats.video_sink.values[2].value_or(0));
  EXPECT_FALSE(stats.video_sink.values[11]);
  // With one half of the size missing, the other half is not used either: index 1 falls back from
  // 640 to the SPS size, which is 0 here. The default of 99 tells a reported 0 from a value that
  // is not there.
  receiver.stats.values[2].reset();
  stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(0u, stats.video_sink.values[1].value_or(99));

  // With network_only the sink part stays at its defaults.
  stats = channel_->GetStatsInternal(true);
  EXPECT_FALSE(stats.video_sink.values[0]);
  EXPECT_FALSE(stats.video_sink.values[1]);
}

// A receiver without a size of its own: the size comes from the SPS of the
// very first key frame, not only from those after a statistics read.
TEST_F(RemoteVideoChannelTest, SizeFromTheFirstKeyFrame) {
  RecordingReceiver receiver;
  channel_->SetVideoReceiver(&receiver);
  // Baseline SPS of 320 x 240.
  const std::string sps("\x00\x00\x00\x01\x67\x42\xc0\x0d\xf4\x0a\x0f\xc8", 12);
  // The SPS travels inside the key frame, in front of its slice. The receiver's own stats stay
  // unset, so 320 and 240 can come from nowhere but this frame.
  DeliverFrame(channel_.get(), 0, 1, 0, pts_, sps + Slice(0x65, 300));
  Advance(2000);
  ASSERT_FALSE(receiver.types.empty());
  const RemoteChannelStats stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(320u, stats.video_sink.values[1].value_or(0));
  EXPECT_EQ(240u, stats.video_sink.values[2].value_or(0));
}

// The remote audio clock and the video sink, both running with the test's
// clock; the sink renders `gap` ms ahead of the audio.
class ClockAudio : public AudioSyncTimeSourceInterface {
 public:
  explicit ClockAudio(const mav_base::TickClock* clock) : clock_(clock) {}
  uint32_t GetPlayingTimestamp() override {
    // The added 1 keeps the timestamp from being 0 when the mock clock stands at 0.
    return static_cast<uint32_t>(clock_->NowMs() + 1);
  }
  uint32_t GetReceivedTimestamp() override { return GetPlayingTimestamp(); }
  uint32_t GetEstimatedDelay() override { return 0; }
  void AdjustJitterBufferCache(int) override {}
  bool IsAudioMixedByServer() override { return false; }

 private:
  const mav_base::TickClock* const clock_;
};

class ClockVideo : public VideoSyncTimeSourceInterface {
 public:
  explicit ClockVideo(const mav_base::TickClock* clock) : clock_(clock) {}
  uint32_t GetRenderingTimestamp() override {
    // Uses the same clock and the same added 1 as the audio source, so the two differ by exactly
    // gap. If a negative gap takes the sum below zero, the cast wraps it modulo 2^32.
    return static_cast<uint32_t>(clock_->NowMs() + 1 + gap);
  }
  int GetWritableState() override {
    return mavel::video::kWritableStateWritable;
  }
  int64_t gap = 0;

 private:
  const mav_base::TickClock* const clock_;
};

TEST_F(RemoteVideoChannelTest, RenderGapWatchdogRaisesAfter12s) {
  struct Case {
    const char* name;
    int64_t gap;
    bool reported;
    size_t points;
  };
  // The limit is exclusive and applies in both directions: 5000 raises nothing, 6000 and -6000 do.
  // A gap of 20000 is not reported at all, so the statistics hold no value for it.
  const Case kCases[] = {
      {"6000 ms for over 12 s", 6000, true, 1},
      {"-6000 ms too", -6000, true, 1},
      {"5000 ms is in sync", 5000, true, 0},
      {"20000 ms is no value and clears", 20000, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    client_.points.clear();
    // Declared before the channel that gets pointers to them, so they are destroyed after it.
    ClockAudio audio(runner_->clock());
    ClockVideo video(runner_->clock());
    video.gap = c.gap;
    RecordingReceiver receiver;
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    channel->SetAudioSyncTimeSource(&audio);
    channel->SetVideoSyncTimeSource(&video);
    channel->SetVideoReceiver(&receiver);
    DeliverGroup(channel.get(), 1, 5);
    Advance(500);
    RemoteChannelStats stats = channel->GetStatsInternal(false);
    ASSERT_EQ(c.reported, bool(stats.video_net.render_timestamp_gap));
    if (c.reported) {
      EXPECT_EQ(c.gap, *stats.video_net.render_timestamp_gap);
    }
    // A group takes 200 ms, so statistics are read at 700, 6900 and 13200 ms after the start of
    // the case. The second read is 6.2 s after the first, too early; the third is 12.5 s after it
    // and past the 12 s limit.
    Advance(6000);
    DeliverGroup(channel.get(), 2, 5);
    channel->GetStatsInternal(false);
    Advance(6100);
    DeliverGroup(channel.get(), 3, 5);
    channel->GetStatsInternal(false);
    EXPECT_EQ(c.points, client_.Count(39001, 30010));
    channel->Close();
  }
}

TEST_F(RemoteVideoChannelTest,
       CloseDropsTheComponentsAndTheNextPacketMakesNew) {
  RecordingReceiver receiver;
  channel_->SetVideoReceiver(&receiver);
  DeliverRaw(channel_.get(), 18);
  ASSERT_TRUE(channel_->initialized());
  ASSERT_NE(nullptr, channel_->jitter_buffer_for_testing());
  DeliverGroup(channel_.get(), 1, 3);
  Advance(1000);
  // Remembered so that the end of the test can show that nothing more arrived after Close.
  const size_t before = receiver.types.size();
  EXPECT_GT(before, 0u);

  channel_->Close();
  EXPECT_FALSE(channel_->initialized());
  EXPECT_EQ(nullptr, channel_->jitter_buffer_for_testing());
  EXPECT_EQ(nullptr, channel_->depacketizer_for_testing());
  EXPECT_FALSE(channel_->NeedProcessArq());

  // Fresh components: the new depacketizer holds no groups of the old one,
  // and Close let go of the receiver.
  DeliverRaw(channel_.get(), 18);
  EXPECT_TRUE(channel_->initialized());
  ASSERT_NE(nullptr, channel_->depacketizer_for_testing());
  EXPECT_EQ(0u, channel_->depacketizer_for_testing()->open_groups());
  // The new components take in this group, but the receiver was not set again after Close, so its
  // count must stay as it was.
  DeliverGroup(channel_.get(), 2, 3);
  Advance(1000);
  EXPECT_EQ(before, receiver.types.size());
}

// A group is settled when a frame of a later group is output. Expected frames come from what was
// received, decodable ones from what was output: five received and three output in group 3, then
// one output in group 4, give 5 and 3. Group 4 itself is still open and does not count.
TEST(RemoteVideoFrameRecvStatTest, DecodableTotalsPerGroup) {
  struct Receive {
    int16_t gop;
    int16_t index;
  };
  struct Case {
    const char* name;
    std::vector<Receive> received;
    std::vector<uint64_t> outputs;
    uint32_t expected;
    uint32_t decodable;
    bool logged;
  };
  auto group = [](int16_t gop, int16_t frames) {
    std::vector<Receive> r;
    for (int16_t i = 0; i < frames; ++i)
      r.push_back({gop, i});
    return r;
  };
  auto join = [](std::vector<Receive> a, const std::vector<Receive>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // The log line comes below 60 %: 3 of 5 is silent, 2 of 5 logs. Skipped groups are counted with
  // the size of the settled one: from 3 to 6 the groups 4 and 5 add 10. Group numbers run from 1
  // to 255, so 250 to 2 skips 251 to 255 and 1, six groups or 30 frames.
  const Case kCases[] = {
      {"5/3 is 60 %, no log",
       join(group(3, 5), group(4, 1)),
       {3, 3, 3, 4},
       5,
       3,
       false},
      {"5/2 logs", join(group(3, 5), group(4, 1)), {3, 3, 4}, 5, 2, true},
      {"3 to 6 skips two groups of 5",
       join(group(3, 5), group(6, 1)),
       {3, 3, 3, 3, 3, 6},
       5 + 10,
       5,
       true},
      {"250 to 2 wraps over 6 groups",
       join(group(250, 5), group(2, 1)),
       {250, 250, 250, 250, 250, 2},
       5 + 30,
       5,
       true},
      {"-1 indexes are ignored",
       join(group(3, 2), {{-1, 9}, {3, -1}}),
       {3, 3, 4},
       2,
       2,
       false},
      {"nothing finished yet", group(3, 5), {3, 3}, 0, 0, false},
  };
  Named named;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoteVideoChannel::FrameRecvStat stat(&named);
    uint32_t ts = 4294960000u;  // the unwrapper sees the 32-bit wrap
    for (const Receive& r : c.received) {
      stat.OnFrameReceiving(r.gop, r.index, ts);
      ts += 40;
    }
    for (uint64_t gop : c.outputs)
      stat.OnFrameOutputted(gop);
    mav_testing::CaptureConsoleLog();
    const std::pair<uint32_t, uint32_t> totals = stat.GetDecodableStat();
    const std::string log = mav_testing::GetCapturedConsoleLog();
    EXPECT_EQ(c.expected, totals.first);
    EXPECT_EQ(c.decodable, totals.second);
    EXPECT_EQ(c.logged ? 1u : 0u, Occurrences(log, "Low decodable ratio: "))
        << log;
    // Read once: both start again at 0.
    EXPECT_EQ(std::make_pair(0u, 0u), stat.GetDecodableStat());
  }
}

TEST(RemoteVideoFrameRecvStatTest, OutputDropsOlderGroupsAndResetClears) {
  Named named;
  RemoteVideoChannel::FrameRecvStat stat(&named);
  // Four groups are open. Output of group 3 drops 1 and 2 and keeps 3 and 4, which makes 2.
  for (int16_t gop = 1; gop <= 4; ++gop)
    stat.OnFrameReceiving(gop, 0, static_cast<uint32_t>(gop * 1000));
  stat.OnFrameOutputted(1);
  stat.OnFrameOutputted(3);
  EXPECT_EQ(2u, stat.groups_for_testing());
  stat.Reset();
  EXPECT_EQ(0u, stat.groups_for_testing());
  EXPECT_EQ(std::make_pair(0u, 0u), stat.GetDecodableStat());
}

// The statistics record and the probe both read decodable figures: the
// whole-stream totals count every group once, however the periodic reads
// and resets fall between the groups.
TEST(RemoteVideoFrameRecvStatTest, StreamTotalsSurvivePeriodicReadsAndResets) {
  Named named;
  RemoteVideoChannel::FrameRecvStat stat(&named);
  uint32_t ts = 1000;
  auto receive_group = [&](int16_t gop, int16_t frames) {
    for (int16_t i = 0; i < frames; ++i, ts += 66)
      stat.OnFrameReceiving(gop, i, ts);
  };
  receive_group(1, 5);
  receive_group(2, 5);
  for (int i = 0; i < 5; ++i)
    stat.OnFrameOutputted(1);
  stat.OnFrameOutputted(2);  // group 1 finished: 5/5
  EXPECT_EQ(std::make_pair(5u, 5u), stat.GetDecodableStat());
  for (int i = 0; i < 2; ++i)
    stat.OnFrameOutputted(2);
  receive_group(3, 5);
  stat.OnFrameOutputted(3);  // group 2 finished: 3 of 5
  // A periodic reader takes the interval figures; the totals keep them.
  EXPECT_EQ(std::make_pair(5u, 3u), stat.GetDecodableStat());
  // Group 3 is still open here, so its five frames and one output are dropped and enter neither
  // the interval figures nor the totals.
  stat.Reset();
  receive_group(4, 4);
  for (int i = 0; i < 4; ++i)
    stat.OnFrameOutputted(4);
  receive_group(5, 1);
  stat.OnFrameOutputted(5);  // group 4 finished: 4/4
  // Groups 1, 2 and 4 make up the totals: 5 + 5 + 4 = 14 expected and 5 + 3 + 4 = 12 decodable.
  // Reading the totals does not clear them, and neither does the interval read that follows.
  EXPECT_EQ(std::make_pair(uint64_t{14}, uint64_t{12}),
            stat.GetDecodableTotals());
  EXPECT_EQ(std::make_pair(4u, 4u), stat.GetDecodableStat());
  EXPECT_EQ(std::make_pair(uint64_t{14}, uint64_t{12}),
            stat.GetDecodableTotals());
}

// The interval is measured per capture cycle, and the average joins the previous cycle with the
// current one. With 40 before and 20 now it is 35, which equals (3 x 40 + 20) / 4. With no
// measurable previous cycle the current interval is taken alone.
TEST_F(RemoteVideoChannelTest, AverageFrameIntervalFromCaptureCycles) {
  struct Frame {
    int type;
    uint64_t gop;
    uint64_t index;
    int64_t pts;
  };
  struct Case {
    const char* name;
    std::vector<Frame> warm_up;
    // Fed after 3 s.
    std::vector<Frame> late;
    int average_before;
    int average_after;
  };
  std::vector<Frame> type7;
  // Fifteen frames 40 ms apart end at pts 560. The 16th, at 580, opens a new cycle, and the late
  // frame at 600 gives that cycle its interval of 20.
  for (int i = 0; i < 15; ++i)
    type7.push_back({7, 1, static_cast<uint64_t>(i), 40 * i});
  std::vector<Frame> type7_16 = type7;
  type7_16.push_back({7, 1, 15, 580});
  const Case kCases[] = {
      {"the 16th frame of type 7 starts a cycle",
       type7_16,
       {{7, 1, 16, 600}},
       0,
       35},
      {"groups: previous 40, current 20",
       {{0, 1, 0, 0},
        {1, 1, 1, 40},
        {1, 1, 2, 80},
        {1, 1, 3, 120},
        {0, 2, 0, 200}},
       {{1, 2, 1, 220}},
       0,
       35},
      {"current alone", {{0, 1, 0, 0}}, {{1, 1, 1, 40}}, 0, 40},
      {"a lone frame in each cycle keeps 0",
       {{0, 1, 0, 0}},
       {{0, 2, 0, 40}},
       0,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    scoped_refptr<RemoteVideoChannel> channel = MakeChannel();
    for (const Frame& f : c.warm_up) {
      VideoFrame frame;
      frame.frame_type = f.type;
      frame.gop_index = f.gop;
      frame.frame_index = f.index;
      frame.pts = f.pts;
      channel->CalculateCaptureTimeInterval(frame);
      Advance(40);
    }
    // The frames fed so far do not change the average yet; the frame that comes after the 3 s
    // pause does.
    EXPECT_EQ(c.average_before, channel->GetAverageFrameInterval());
    Advance(3000);
    for (const Frame& f : c.late) {
      VideoFrame frame;
      frame.frame_type = f.type;
      frame.gop_index = f.gop;
      frame.frame_index = f.index;
      frame.pts = f.pts;
      channel->CalculateCaptureTimeInterval(frame);
    }
    EXPECT_EQ(c.average_after, channel->GetAverageFrameInterval());
  }
}

// The pts span is divided by the index span, or in type-7 mode by the frame count less one: a span
// of 160 over indexes 0 to 4 gives 40, over three frames 80. A divisor of 0 becomes 1, so equal
// indexes with pts 10 and 70 give 60.
TEST(RemoteVideoCaptureCycleTest, PtsInterval) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, int64_t>> frames;  // index, pts
    bool type7;
    uint64_t expected;
  };
  const Case kCases[] = {
      {"by index span", {{0, 0}, {2, 80}, {4, 160}}, false, 40},
      {"by count in type-7 mode", {{0, 0}, {2, 80}, {4, 160}}, true, 80},
      {"one frame divides by 1", {{3, 500}}, false, 0},
      {"empty", {}, false, 0},
      {"same index divides by 1", {{1, 10}, {1, 70}}, false, 60},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    RemoteVideoChannel::CaptureFrameCycleTimeInfo cycle;
    for (const auto& f : c.frames) {
      VideoFrame frame;
      frame.frame_index = f.first;
      frame.pts = f.second;
      cycle.HandleFrame(frame);
    }
    EXPECT_EQ(c.expected, cycle.GetPtsInterval(c.type7));
  }
}

TEST_F(RemoteVideoChannelTest,
       StatisticsTakeTheDecodableTotalsUnlessNetworkOnly) {
  RemoteVideoChannel::FrameRecvStat& stat = channel_->frame_recv_stat();
  for (int16_t i = 0; i < 5; ++i)
    stat.OnFrameReceiving(3, i, 1000u + i);
  stat.OnFrameReceiving(4, 0, 2000u);
  // The output of group 4 settles group 3, with 5 frames expected and 3 decodable.
  for (uint64_t gop : {3, 3, 3, 4})
    stat.OnFrameOutputted(gop);

  // A network-only read reports 0 and leaves the figures in place, so the full read after it still
  // finds 5 and 3. That one consumes them, and the next read is back at 0.
  RemoteChannelStats stats = channel_->GetStatsInternal(true);
  EXPECT_EQ(0u, stats.video_net.expected_frames);
  stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(5u, stats.video_net.expected_frames);
  EXPECT_EQ(3u, stats.video_net.decodable_frames);
  EXPECT_EQ(runner_->clock()->NowMs(), stats.video_net.creation_time_ms);
  stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(0u, stats.video_net.expected_frames);
  EXPECT_EQ(stats.video_net.expected_frames,
            channel_->GetStats().video_net.expected_frames);
}

TEST_F(RemoteVideoChannelTest,
       TheManagerMakesAVideoChannelForEveryTypeButAudio) {
  const mav_net::IPEndPoint server(mav_net::IPAddress(127, 0, 0, 9), 8000);
  // The manager is given the server's address and started before packets come in; the packets
  // below are handed over as coming from that same address.
  manager_->SetConnectionInfo(server, 77, 7);
  manager_->Start();
  struct Case {
    uint8_t stream_type;
    bool video;
  };
  const Case kCases[] = {{kStreamTypeAudio, false},
                         {kStreamTypeBigVideo, true},
                         {kStreamTypeSmallVideo, true},
                         {kStreamTypeSubVideo, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.stream_type));
    mav_testing::UdtMediaPacket p;
    // A separate tinyid per stream type lets the loop below find the channel that this packet
    // made.
    p.tinyid = 5000 + c.stream_type;
    p.stream_type = c.stream_type;
    p.frame_type = 18;
    manager_->ReceivePacket(p.Buffer(), server, runner_->NowTicks());
    RemoteChannelBase* made = nullptr;
    for (const auto& channel : manager_->ChannelsForTesting()) {
      if (channel->GetId().tinyid == p.tinyid)
        made = channel.get();
    }
    ASSERT_NE(nullptr, made);
    // The cast succeeds just for objects that really are video channels, so it tells the two kinds
    // apart without asking the channel for its type.
    EXPECT_EQ(c.video, dynamic_cast<RemoteVideoChannel*>(made) != nullptr);
  }
  manager_->Stop();
}

// The worker thread makes, uses and closes the components while the
// manager's thread delivers packets, reads statistics and closes: run under
// TSan to see that the two meet only under the statistics lock.
TEST(RemoteVideoChannelThreadTest, StatisticsWhileTheWorkerCreatesAndCloses) {
  mav_base::Thread worker("Vexa_WorkerThre");
  worker.Start();
  scoped_refptr<RemoteVideoChannel> channel =
      mav_base::MakeRefCounted<RemoteVideoChannel>(
          nullptr, internal::InnerChannelId(kTinyid, kStreamTypeBigVideo, "u"),
          nullptr);
  // Set before the first packet, so that the components are made on the worker thread from the
  // start.
  channel->SetWorkerTaskRunner(worker.task_runner());
  RecordingReceiver receiver;
  channel->SetVideoReceiver(&receiver);

  test::PacketSink sink;
  VideoPacketizer packetizer(kStreamTypeBigVideo, &sink);
  int64_t pts = 0;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 6; ++i) {
      auto frame = std::make_unique<VideoFrame>();
      frame->data = mavel::CopyOnWriteBuffer(Sei(243, "m", 0) +
                                             Slice(i == 0 ? 0x65 : 0x41, 2500));
      frame->frame_type = i == 0 ? 0 : 1;
      // Keeps the group number in the range 1 to 255; with 20 rounds it runs from 1 to 20.
      frame->gop_index = static_cast<uint64_t>(round % 255 + 1);
      frame->frame_index = static_cast<uint64_t>(i);
      frame->reference_frame_index = i ? static_cast<uint64_t>(i - 1) : 0;
      frame->pts = pts += 33;
      sink.packets.clear();
      packetizer.PacketizeFrame(std::move(frame));
      for (const auto& sent : sink.packets) {
        const mavel::CopyOnWriteBuffer packet = AsReceived(sent);
        PacketInfo info;
        ASSERT_TRUE(ParsePacket(packet, &info));
        PacketExtInfo ext;
        channel->DeliverPacket(packet, mav_base::TimeTicks::Now(), info, ext);
      }
      // Alternates between network-only and full reads, so both paths meet the worker while it is
      // busy with the packets just delivered.
      channel->GetStatsInternal(i % 2 == 0);
      channel->OnRttUpdated(30 + i);
      channel->NeedProcessArq();
    }
    channel->RequestVideoKeyFrame();
    channel->ProcessArq();
    // Closes after rounds 3, 7, 11, 15 and 19, which makes the next packet create the components
    // anew. The receiver has to be set again each time, because Close lets go of it.
    if (round % 4 == 3) {
      channel->Close();
      channel->SetVideoReceiver(&receiver);
    }
  }
  channel->Close();
  EXPECT_FALSE(channel->initialized());
  // The worker stops before the last local reference is dropped. Releasing the channel by hand
  // matters too: the receiver was declared after it and would otherwise be destroyed first.
  worker.Stop();
  channel = nullptr;
}

}  // namespace
}  // namespace remote_video_channel_test
}  // namespace vexa
