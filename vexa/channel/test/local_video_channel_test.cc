#include "vexa/channel/local_video_channel.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;
using mavel::video::VideoFrame;

constexpr uint64_t kTinyid = 0x1234567890;
constexpr uint32_t kRoom = 4321;
constexpr int kIdr = mavel::video::kVideoFrameTypeIDR;
constexpr int kP = mavel::video::kVideoFrameTypeP;
constexpr int kI = mavel::video::kVideoFrameTypeI;
constexpr int kUnlimitedP = mavel::video::kVideoFrameTypeRpsP;

// Writes an H.264 baseline SPS of the given size in macroblocks.
std::vector<uint8_t> Sps(uint32_t width_mbs, uint32_t height_mbs) {
  std::vector<uint8_t> out = {0, 0, 0, 1, 0x67};
  int used = 0;
  auto bit = [&](uint32_t b) {
    if (used == 0)
      out.push_back(0);
    if (b)
      out.back() |= static_cast<uint8_t>(0x80 >> used);
    used = (used + 1) % 8;
  };
  auto bits = [&](uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i)
      bit((v >> i) & 1);
  };
  auto ue = [&](uint64_t v) {
    const uint64_t x = v + 1;
    int n = 0;
    while ((x >> n) > 1)
      ++n;
    bits(0, n);
    bits(x, n + 1);
  };
  bits(66, 8);  // baseline
  bits(0, 8);
  bits(31, 8);
  ue(0);  // sps id
  ue(0);  // log2 max frame num - 4
  ue(0);  // poc type
  ue(2);
  ue(4);  // reference frames
  bit(0);
  ue(width_mbs - 1);
  ue(height_mbs - 1);
  bit(1);  // frame mbs only
  bit(1);
  bit(0);  // no cropping
  bit(0);
  bit(1);  // stop bit
  return out;
}

// Numbered frames; an IDR frame carries a 320x240 SPS first.
std::unique_ptr<VideoFrame> MakeFrame(int type,
                                      int64_t pts,
                                      size_t size = 300,
                                      int profile = 1) {
  auto frame = std::make_unique<VideoFrame>();
  std::vector<uint8_t> bytes;
  if (type == kIdr)
    bytes = Sps(20, 15);
  const uint8_t nal = type == kIdr ? 0x65 : 0x41;
  for (uint8_t b : {0, 0, 0, 1})
    bytes.push_back(b);
  bytes.push_back(nal);
  while (bytes.size() < size)
    bytes.push_back(static_cast<uint8_t>(0x80 | (bytes.size() & 0x7F)));
  frame->data = mavel::CopyOnWriteBuffer(bytes.data(), bytes.size());
  frame->frame_type = type;
  frame->pts = pts;
  frame->profile = profile;
  return frame;
}

// A video source that counts what the channel asks of it.
class FakeSource : public VideoSourceInterface {
 public:
  void RequestKeyFrame(StreamType) override { ++key_requests; }
  void SetQosEncodeParams(StreamType, const QosEncodeParams&) override {}
  mav_base::Optional<EncodeParams> GetEncodeParams(StreamType) override {
    mav_base::AutoLock lock(lock_);
    return params;
  }
  VideoSourceStats GetStats(StreamType) override {
    mav_base::AutoLock lock(lock_);
    return stats;
  }
  void DispatchRpsAck(StreamType, const RpsAck& ack) override {
    acks.push_back(ack);
  }
  void RestartCaptureEncoder(StreamType, const EncodeParams&) override {}
  void SetCaptureEncoderStrategy(StreamType, int) override {}

  std::atomic<int> key_requests{0};
  mav_base::Optional<EncodeParams> params;
  VideoSourceStats stats;
  std::vector<RpsAck> acks;

 private:
  mav_base::Lock lock_;
};

class RecordingClient : public LocalChannelManager::Client {
 public:
  void OnLocalChannelAdded(scoped_refptr<LocalChannel>) override {}
  void OnLocalChannelRemoved(scoped_refptr<LocalChannel>) override {}
  void OnSendFirstLocalFrame(StreamType) override { ++first_frames; }
  void OnKeyPathPointAdded(const KeyPathPoint& point) override {
    mav_base::AutoLock lock(lock_);
    points.push_back(point);
  }
  size_t point_count() {
    mav_base::AutoLock lock(lock_);
    return points.size();
  }

  std::atomic<int> first_frames{0};
  std::vector<KeyPathPoint> points;

 private:
  mav_base::Lock lock_;
};

// Keeps what the channel hands over instead of sending it.
class RecordingManager : public LocalChannelManager {
 public:
  RecordingManager(Client* client,
                   scoped_refptr<mav_base::MockTimeTaskRunner> runner)
      : LocalChannelManager(client,
                            mav_base::WeakPtr<SignalManager>(),
                            nullptr,
                            runner,
                            nullptr,
                            runner->clock()) {}

  void SendPacket(std::unique_ptr<udt::UdtPacket> packet) override {
    mav_base::AutoLock lock(lock_);
    packets_.push_back(*packet);
  }
  std::optional<uint64_t> GetTransportSendCacheSize() override { return 0; }

  std::vector<udt::UdtPacket> Take() {
    mav_base::AutoLock lock(lock_);
    std::vector<udt::UdtPacket> out;
    out.swap(packets_);
    return out;
  }

 private:
  mav_base::Lock lock_;
  std::vector<udt::UdtPacket> packets_;
};

std::vector<udt::UdtPacket> OfKind(const std::vector<udt::UdtPacket>& all,
                                   udt::UdtPacket::Kind kind) {
  std::vector<udt::UdtPacket> out;
  for (const udt::UdtPacket& p : all) {
    if (p.kind == kind)
      out.push_back(p);
  }
  return out;
}

// The frame timestamps of the media packets, one per frame, in order.
std::vector<uint32_t> FrameTimestamps(const std::vector<udt::UdtPacket>& all) {
  std::vector<uint32_t> out;
  for (const udt::UdtPacket& p : OfKind(all, udt::UdtPacket::kMedia)) {
    if (out.empty() || out.back() != p.timestamp)
      out.push_back(p.timestamp);
  }
  return out;
}

bool Contains(const udt::UdtPacket& packet, const std::vector<uint8_t>& what) {
  const uint8_t* begin = packet.buffer.cdata();
  const uint8_t* end = begin + packet.buffer.size();
  return std::search(begin, end, what.begin(), what.end()) != end;
}

class LocalVideoChannelTest : public testing::Test {
 protected:
  void TearDown() override {
    if (channel_ && channel_->state() == 1)
      channel_->Stop();
    channel_ = nullptr;
    runner_->ClearPendingTasks();
  }

  void Make(StreamType type = kStreamTypeBigVideo, bool start = true) {
    channel_ = mav_base::MakeRefCounted<LocalVideoChannel>(
        &manager_, nullptr, source_, type, runner_, nullptr, runner_->clock());
    internal::SelfSettings self;
    self.tinyid = kTinyid;
    self.room_id = kRoom;
    self.location_id = 9;
    channel_->UpdateUdtInfo(&self, &crypto_);
    channel_->OnConnectionServerChanged(kTransportProtocolUdp);
    if (start)
      channel_->Start();
    runner_->RunUntilIdle();
  }

  void Send(std::unique_ptr<VideoFrame> frame) {
    channel_->SendFrame(std::move(frame));
    runner_->RunUntilIdle();
  }

  void StartPacing(int bitrate = 2000000, int max_delay = 600) {
    PacedSender::PacingConfig config;
    config.target_bitrate = bitrate;
    config.max_queue_delay_ms = max_delay;
    channel_->SetPacerConfig(config);
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  mav_base::SequencedTaskRunnerHandle handle_{runner_};
  RecordingClient client_;
  RecordingManager manager_{&client_, runner_};
  std::shared_ptr<FakeSource> source_ = std::make_shared<FakeSource>();
  internal::CryptoState crypto_;
  scoped_refptr<LocalVideoChannel> channel_;
};

TEST_F(LocalVideoChannelTest, WaitsForIdrAndAsksForOnePerDroppedFrame) {
  struct Case {
    std::vector<int> types;
    int key_requests;
    size_t frames_sent;
  } const kCases[] = {
      {{kP, kP, kP, kIdr, kP}, 3, 2},
      {{kIdr, kP, kP}, 0, 3},
      // An intra frame is no IDR frame: the picture chain needs one.
      {{kI, kUnlimitedP, kIdr}, 2, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "first type " << c.types[0]);
    source_->key_requests = 0;
    Make();
    int64_t pts = 1000;
    for (int type : c.types)
      Send(MakeFrame(type, pts += 40));
    EXPECT_EQ(c.key_requests, source_->key_requests.load());
    EXPECT_EQ(c.frames_sent, FrameTimestamps(manager_.Take()).size());
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, TimestampsRiseStrictly) {
  struct Case {
    std::vector<int64_t> in;
    std::vector<uint32_t> out;
  } const kCases[] = {
      {{100, 100, 90, 200}, {100, 101, 102, 200}},
      {{0, 0, 1}, {1, 2, 3}},
      {{5000, 4000, 4001, 4002, 5004}, {5000, 5001, 5002, 5003, 5004}},
  };
  for (const Case& c : kCases) {
    Make();
    int type = kIdr;
    for (int64_t pts : c.in) {
      Send(MakeFrame(type, pts));
      type = kP;
    }
    EXPECT_EQ(c.out, FrameTimestamps(manager_.Take()));
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, RpsKeysKeepRisingPastGroup255) {
  Make();
  int64_t last_key = 0;
  for (int i = 0; i < 300; ++i) {
    auto frame = MakeFrame(kIdr, 1000 + i * 33, 100, /*profile=*/11);
    frame->frame_index = 1000 + i;
    frame->reference_frame_index = 1000 + i;
    Send(std::move(frame));
    ASSERT_FALSE(channel_->rps_frames().empty());
    const int64_t key = channel_->rps_frames().rbegin()->first;
    ASSERT_GT(key, last_key) << "frame " << i;
    last_key = key;
    ASSERT_LT(channel_->rps_frames().size(), LocalVideoChannel::kMaxRpsFrames);
  }
  // Frame 299 is the 300th key frame: group 45 after the wrap (255 -> 1).
  internal::RpsAck ack;
  ack.stream_type = kStreamTypeBigVideo;
  ack.values[0] = 45;
  ack.values[1] = 0;
  ack.value_16 = 0x00A5;
  channel_->OnRpsAck(ack);
  runner_->RunUntilIdle();
  ASSERT_EQ(1u, source_->acks.size());
  EXPECT_EQ(1299u, source_->acks[0].encoder_frame_index);
  EXPECT_EQ(0x00A5, source_->acks[0].reference_bitmap);

  // Group 200 belongs to a frame long erased from the map. The first miss
  // passes the gate, which clears the count; the next one counts.
  ack.values[0] = 200;
  channel_->OnRpsAck(ack);
  EXPECT_EQ(0u, channel_->ack_miss_count());
  channel_->OnRpsAck(ack);
  EXPECT_EQ(1u, channel_->ack_miss_count());
  EXPECT_EQ(1u, source_->acks.size());
}

TEST_F(LocalVideoChannelTest, ReferenceIndexFollowsTheEncoderDistance) {
  Make();
  Send(MakeFrame(kIdr, 100));
  manager_.Take();
  // The encoder's frame 7 refers to its frame 5: two frames back.
  auto frame = MakeFrame(kP, 140, 100, /*profile=*/12);
  frame->frame_index = 7;
  frame->reference_frame_index = 5;
  Send(std::move(frame));
  EXPECT_EQ(1u, channel_->rps_frames().size());
  const mav_base::Optional<LocalChannelStats> stats =
      channel_->GetStatsInternal();
  ASSERT_TRUE(stats);
  EXPECT_EQ(2u, stats->video_source.reference_distance.value_or(0));
}

TEST_F(LocalVideoChannelTest, SeiRidesOnThreeFramesFromItsTimestamp) {
  Make();
  const uint8_t text[] = {'h', 'i', 0, 0, 1};
  channel_->SendSeiMessage(mavel::CopyOnWriteBuffer(text, sizeof(text)),
                           SeiSendOptions{100, 3, 5});
  channel_->SendSeiMessage(mavel::CopyOnWriteBuffer(text, sizeof(text)),
                           SeiSendOptions{100, 0, 5});
  EXPECT_EQ(1u, channel_->sei_queue_size()) << "a repeat count 0 is ignored";
  // Start code, NAL type 6, payload type 5, size 6 (with one emulation
  // prevention byte inside), payload, trailing bits.
  const std::vector<uint8_t> unit = {0,   0,   0, 1, 6, 5, 5,
                                     'h', 'i', 0, 0, 3, 1, 0x80};
  struct Step {
    int64_t pts;
    bool carries;
  } const kSteps[] = {
      {50, false}, {100, true}, {120, true}, {140, true}, {160, false}};
  int type = kIdr;
  for (const Step& step : kSteps) {
    SCOPED_TRACE(step.pts);
    Send(MakeFrame(type, step.pts));
    type = kP;
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(step.carries, Contains(sent[0], unit));
  }
  EXPECT_EQ(0u, channel_->sei_queue_size());
}

TEST_F(LocalVideoChannelTest, SeiUnitFollowsTheFrameCodec) {
  struct Case {
    int codec;
    std::vector<uint8_t> unit;
  } const kCases[] = {
      {mavel::video::kVideoCodecH264, {0, 0, 0, 1, 6, 243, 2, 'o', 'k', 0x80}},
      {mavel::video::kVideoCodecH265,
       {0, 0, 0, 1, 0x4E, 0x01, 243, 2, 'o', 'k', 0x80}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.codec);
    Make();
    const uint8_t text[] = {'o', 'k'};
    channel_->SendSeiMessage(mavel::CopyOnWriteBuffer(text, sizeof(text)),
                             SeiSendOptions{0, 1, 243});
    auto frame = MakeFrame(kIdr, 100);
    frame->codec = c.codec;
    Send(std::move(frame));
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    ASSERT_FALSE(sent.empty());
    EXPECT_TRUE(Contains(sent[0], c.unit));
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, RedundancyCopiesFollowTheFecRatio) {
  struct Case {
    uint32_t ratio;
    int copies_even;
    int copies_odd;
  } const kCases[] = {{120, 0, 0}, {150, 1, 0}, {200, 1, 1}, {300, 2, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ratio);
    Make();
    channel_->SetFecRatio(30, c.ratio);
    Send(MakeFrame(kIdr, 100, 8000));
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    const auto media = OfKind(sent, udt::UdtPacket::kMedia);
    ASSERT_GE(media.size(), 4u);
    EXPECT_FALSE(OfKind(sent, udt::UdtPacket::kFec).empty());
    std::map<uint32_t, int> copies;
    for (const udt::UdtPacket& p : OfKind(sent, udt::UdtPacket::kResent))
      ++copies[p.sequence];
    int expected_total = 0;
    for (const udt::UdtPacket& p : media) {
      const int want = p.sequence % 2 == 0 ? c.copies_even : c.copies_odd;
      EXPECT_EQ(want, copies[p.sequence]) << "seq " << p.sequence;
      expected_total += want;
    }
    EXPECT_EQ(static_cast<size_t>(expected_total),
              OfKind(sent, udt::UdtPacket::kResent).size())
        << "FEC packets get no copies";
    channel_->Stop();
  }
}

// A server control's FEC share reaches the packetizer: none at 0, about
// that share of the media packets otherwise.
TEST_F(LocalVideoChannelTest, ServerControlSetsTheFecShare) {
  struct Case {
    uint32_t ratio;
    size_t min_fec;
    size_t max_fec;
  } const kCases[] = {{0, 0, 0}, {20, 1, 4}, {100, 8, 14}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.ratio);
    Make();
    VideoQoSControl control;
    control.stream_type = kStreamTypeBigVideo;
    control.encode_bitrate = 600000;
    control.frame_rate = 15;
    control.fec_ratio = c.ratio;
    channel_->OnVideoQosChanged(control);
    Send(MakeFrame(kIdr, 100, 10000));
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    const size_t media = OfKind(sent, udt::UdtPacket::kMedia).size();
    const size_t fec = OfKind(sent, udt::UdtPacket::kFec).size();
    EXPECT_GE(media, 8u);
    EXPECT_GE(fec, c.min_fec) << media << " media";
    EXPECT_LE(fec, c.max_fec) << media << " media";
    EXPECT_EQ(c.ratio, channel_->packetizer().other_fec_ratio());
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, DropsQueuedFramesByTheRules) {
  struct Frame {
    int type;
    int64_t pts;
  };
  struct Case {
    const char* name;
    StreamType stream;
    std::vector<Frame> frames;
    int64_t target;
    int max_delay;
    std::vector<int64_t> left;
    bool restart;
  };
  auto deltas = [](int n) {
    std::vector<Frame> out;
    for (int i = 1; i <= n; ++i)
      out.push_back({kP, i * 100});
    return out;
  };
  auto oldest_idr = [](int n) {
    std::vector<Frame> out = {{kIdr, 100}};
    for (int i = 2; i <= n; ++i)
      out.push_back({kP, i * 100});
    return out;
  };
  auto all = [](const std::vector<Frame>& f) {
    std::vector<int64_t> out;
    for (const Frame& x : f)
      out.push_back(x.pts);
    return out;
  };
  const Case kCases[] = {
      {"two frames under the max delay",
       kStreamTypeBigVideo,
       {{kP, 100}, {kP, 200}},
       0,
       600,
       {100, 200},
       false},
      {"no IDR: the newest go",
       kStreamTypeBigVideo,
       deltas(10),
       4500,
       300,
       {100, 200, 300, 400},
       true},
      {"sub stream keeps its frames", kStreamTypeSubVideo, deltas(10), 4500,
       300, all(deltas(10)), false},
      {"sub stream withholds from 11 frames", kStreamTypeSubVideo, deltas(11),
       4500, 300, all(deltas(11)), true},
      {"older deltas before an IDR",
       kStreamTypeBigVideo,
       {{kP, 100}, {kP, 200}, {kIdr, 300}, {kP, 400}, {kP, 500}},
       3500,
       300,
       {300, 400, 500},
       false},
      {"older IDR frames after the deltas",
       kStreamTypeBigVideo,
       {{kIdr, 100}, {kP, 200}, {kIdr, 300}, {kP, 400}, {kIdr, 500}, {kP, 600}},
       1500,
       300,
       {500, 600},
       false},
      {"oldest IDR, 10 frames", kStreamTypeBigVideo, oldest_idr(10), 1000, 300,
       all(oldest_idr(10)), false},
      {"oldest IDR, 16 frames", kStreamTypeBigVideo, oldest_idr(16), 1000, 300,
       all(oldest_idr(16)), true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Make(c.stream);
    Send(MakeFrame(kIdr, 10, 1000));
    StartPacing();
    ASSERT_TRUE(channel_->pacing_enabled());
    for (const Frame& f : c.frames)
      Send(MakeFrame(f.type, f.pts, 1000));
    ASSERT_EQ(c.frames.size(), channel_->queued_frame_count());
    channel_->DropFrameIfNeeded(c.target, c.max_delay);
    EXPECT_EQ(c.left, channel_->queued_timestamps());
    EXPECT_EQ(c.restart, channel_->restart_pending());
    const std::vector<int64_t> left = channel_->queued_timestamps();
    const uint32_t span =
        left.size() < 2 ? 0 : static_cast<uint32_t>(left.back() - left.front());
    EXPECT_EQ(span, channel_->queue_span_ms());
    channel_->Stop();
    manager_.Take();
  }
}

TEST_F(LocalVideoChannelTest, AfterADropTakesKeyOrRpsFramesOnly) {
  struct Case {
    int type;
    int profile;
    bool queued;
    int key_requests;
  } const kCases[] = {
      {kP, 1, false, 0},
      {kUnlimitedP, 1, false, 1},  // 2.5 s after the last key frame
      {kP, 11, true, 0},           // an RPS frame restarts the chain
      {kI, 1, true, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.type << "/" << c.profile);
    Make();
    // Nothing left the queue for more than a second.
    runner_->FastForwardBy(TimeDelta::FromSeconds(2));
    Send(MakeFrame(kIdr, 10, 1000));
    StartPacing();
    for (int i = 1; i <= 5; ++i)
      Send(MakeFrame(kP, 10 + i * 100, 1000));
    channel_->DropFrameIfNeeded(1000, 100);
    ASSERT_TRUE(channel_->restart_pending());
    const size_t before = channel_->queued_frame_count();
    source_->key_requests = 0;
    Send(MakeFrame(c.type, 4000, 1000, c.profile));
    EXPECT_EQ(before + (c.queued ? 1 : 0), channel_->queued_frame_count());
    EXPECT_EQ(!c.queued, channel_->restart_pending());
    EXPECT_EQ(c.key_requests, source_->key_requests.load());
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, RestartsCleanAfterStop) {
  Make();
  Send(MakeFrame(kIdr, 100));
  Send(MakeFrame(kP, 140));
  EXPECT_EQ(2u, FrameTimestamps(manager_.Take()).size());
  EXPECT_EQ(1, client_.first_frames.load());

  VideoMuteSettings mute;
  mute.picture = MakeFrame(kIdr, 0)->data;
  channel_->MuteVideo(true, mute);
  EXPECT_TRUE(channel_->muted_producer_running());
  channel_->Stop();
  EXPECT_FALSE(channel_->muted_producer_running())
      << "a stop ends the placeholder frames";
  EXPECT_FALSE(channel_->IsMuted());

  // Frames before the start wait in the stash; a delta frame after the
  // restart still waits for an IDR frame.
  source_->key_requests = 0;
  Send(MakeFrame(kP, 200));
  EXPECT_EQ(1u, channel_->stashed_frame_count());
  channel_->Start();
  runner_->RunUntilIdle();
  EXPECT_EQ(0u, channel_->stashed_frame_count());
  EXPECT_EQ(1, source_->key_requests.load());
  EXPECT_TRUE(manager_.Take().empty());
  Send(MakeFrame(kIdr, 240));
  EXPECT_EQ(1u, FrameTimestamps(manager_.Take()).size());
  EXPECT_EQ(2, client_.first_frames.load());
}

TEST_F(LocalVideoChannelTest, StashKeepsAtMostOneAndAHalfSeconds) {
  Make(kStreamTypeBigVideo, /*start=*/false);
  struct Step {
    int type;
    int64_t pts;
    size_t stashed;
    int key_requests;
  } const kSteps[] = {
      {kP, 100, 1, 0},  {kP, 1600, 2, 0},   {kP, 1601, 0, 1},
      {kP, 1700, 1, 1}, {kIdr, 1800, 1, 1}, {kP, 1840, 2, 1},
  };
  for (const Step& s : kSteps) {
    SCOPED_TRACE(s.pts);
    Send(MakeFrame(s.type, s.pts));
    EXPECT_EQ(s.stashed, channel_->stashed_frame_count());
    EXPECT_EQ(s.key_requests, source_->key_requests.load());
  }
  channel_->Start();
  runner_->RunUntilIdle();
  EXPECT_EQ((std::vector<uint32_t>{1800, 1840}),
            FrameTimestamps(manager_.Take()));
}

TEST_F(LocalVideoChannelTest, AnswersArqFromTheHistory) {
  // The stream's numbers start past 50: 3 to 5 are older than the history.
  manager_.AdvanceSequence(kStreamTypeBigVideo);
  Make();
  Send(MakeFrame(kIdr, 100, 3000));
  EXPECT_EQ((std::vector<uint32_t>{3, 4, 5}),
            channel_->OnArqRequest({3, 4, 5}));
  EXPECT_TRUE(OfKind(manager_.Take(), udt::UdtPacket::kResent).empty());

  Send(MakeFrame(kP, 140, 3000));
  const auto media = OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  ASSERT_GE(media.size(), 2u);
  const std::vector<uint32_t> missing =
      channel_->OnArqRequest({media[0].sequence, media[1].sequence});
  EXPECT_TRUE(missing.empty());
  const auto resent = OfKind(manager_.Take(), udt::UdtPacket::kResent);
  ASSERT_EQ(2u, resent.size());
  for (size_t i = 0; i < 2; ++i) {
    PacketInfo info;
    ASSERT_TRUE(ParsePacket(resent[i].buffer, &info));
    EXPECT_EQ(media[i].sequence, info.seq);
    EXPECT_EQ(1013, info.command) << "marked as a resend";
  }
  const mav_base::Optional<LocalChannelStats> stats =
      channel_->GetStatsInternal();
  ASSERT_TRUE(stats);
  EXPECT_EQ(2u, stats->video_net.resend_count);
  EXPECT_EQ(2u, channel_->GetStatsInternal()->video_net.resend_count);
  EXPECT_EQ(0u, channel_->GetStatsInternal()->video_net.resend_count)
      << "cleared after every second read";
}

TEST_F(LocalVideoChannelTest, TcpKeepsNoHistory) {
  Make();
  channel_->OnConnectionServerChanged(kTransportProtocolTcp);
  Send(MakeFrame(kIdr, 100, 3000));
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  const auto media = OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  ASSERT_FALSE(media.empty());
  EXPECT_EQ(std::vector<uint32_t>{media[0].sequence},
            channel_->OnArqRequest({media[0].sequence}));
  EXPECT_EQ(0u, channel_->redundancy_rate());
}

TEST_F(LocalVideoChannelTest, PacerRunsWithItsTimerAndPullsWholeFrames) {
  struct Case {
    TransportProtocol protocol;
    bool paced_at_start;
    bool stops_on_zero;
  } const kCases[] = {
      {kTransportProtocolUdp, false, true},
      {kTransportProtocolTcp, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.protocol);
    Make();
    channel_->OnConnectionServerChanged(c.protocol);
    EXPECT_EQ(c.paced_at_start, channel_->pacing_enabled());
    EXPECT_EQ(c.paced_at_start, channel_->pacer_timer_running());
    StartPacing();
    EXPECT_TRUE(channel_->pacing_enabled());
    EXPECT_TRUE(channel_->pacer_timer_running());
    Send(MakeFrame(kIdr, 100, 2000));
    if (c.protocol == kTransportProtocolUdp) {
      EXPECT_EQ(1u, channel_->queued_frame_count());
      EXPECT_TRUE(manager_.Take().empty());
    }
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(200));
    EXPECT_EQ(0u, channel_->queued_frame_count());
    EXPECT_EQ(1u, FrameTimestamps(manager_.Take()).size());
    StartPacing(0);
    EXPECT_EQ(!c.stops_on_zero, channel_->pacing_enabled());
    EXPECT_EQ(!c.stops_on_zero, channel_->pacer_timer_running());
    channel_->Stop();
    EXPECT_FALSE(channel_->pacer_timer_running());
  }
}

TEST_F(LocalVideoChannelTest, ChorusStopsTheUdpPacer) {
  Make();
  StartPacing();
  ASSERT_TRUE(channel_->pacing_enabled());
  ChorusParam chorus;
  chorus.enabled = true;
  channel_->SetChorusParam(chorus);
  EXPECT_FALSE(channel_->pacing_enabled());
  StartPacing();
  EXPECT_FALSE(channel_->pacing_enabled()) << "no pacer while in chorus";
}

TEST_F(LocalVideoChannelTest, FillsStatisticsFromServerAndSps) {
  Make();
  EXPECT_EQ(600, channel_->GetVideoMaxPacingDelayMs());
  EXPECT_FALSE(channel_->IsVideoBitrateAdjustByClient());
  RemoteVideoStats server;
  const uint32_t values[7] = {1000, 970, 7, 8, 12, 14, 2};
  std::copy(values, values + 7, server.values);
  channel_->OnGotServerStats(server);
  channel_->SetFecRatio(20, 20);
  channel_->SetFecRatio(30, 30);
  // The source gives no size: the next IDR frame's SPS is read.
  ASSERT_TRUE(channel_->GetStatsInternal());
  for (int i = 0; i < 12; ++i) {
    Send(MakeFrame(i == 0 ? kIdr : kP, 100 + i * 100, 3000));
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  }
  mav_base::Optional<LocalChannelStats> s = channel_->GetStatsInternal();
  ASSERT_TRUE(s);
  const LocalVideoNetStats& net = s->video_net;
  EXPECT_EQ(1000u, net.expected_packets);
  EXPECT_EQ(30u, net.lost_packets);
  EXPECT_EQ(12u, net.final_lost_packets);
  EXPECT_EQ(14u, net.server_frame_rate);
  EXPECT_EQ(7u, net.server_value_7);
  EXPECT_EQ(8u, net.server_value_8);
  EXPECT_EQ(30u, net.fec_ratio);
  EXPECT_EQ(20u, net.previous_fec_ratio);
  EXPECT_GT(net.total_bitrate, net.media_bitrate);
  EXPECT_GT(net.fec_bitrate, 0u);
  EXPECT_FALSE(net.pacing_span) << "not pacing";
  EXPECT_FALSE(s->video_qos);
  EXPECT_EQ(320u, s->video_source.width.value_or(0));
  EXPECT_EQ(240u, s->video_source.height.value_or(0));
  EXPECT_GT(s->video_source.bitrate.value_or(0), 0u);
  EXPECT_GT(s->video_source.frame_rate.value_or(0), 0u);

  // What the source gives wins.
  {
    VideoSourceStats given;
    given.width = 640;
    given.height = 360;
    given.bitrate = 12345;
    source_->stats = given;
  }
  s = channel_->GetStatsInternal();
  EXPECT_EQ(640u, s->video_source.width.value_or(0));
  EXPECT_EQ(12345u, s->video_source.bitrate.value_or(0));

  source_.reset();
  EXPECT_FALSE(channel_->GetStatsInternal()) << "source gone";
}

TEST_F(LocalVideoChannelTest, ReportsPtsOutOfSyncOncePerRun) {
  struct Case {
    int32_t video_ahead_ms;
    size_t points;
    bool stored_diff;
  } const kCases[] = {
      {6000, 2, true},
      {-6000, 2, true},
      {3000, 0, true},
      {1000, 0, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.video_ahead_ms);
    client_.points.clear();
    Make();
    Send(MakeFrame(kIdr, 100000));
    int stored = 0;
    // Every 500 ms for 11.5 s: a frame, an audio pts that moves, a read.
    for (int i = 0; i < 24; ++i) {
      const uint32_t audio = 100000 + i * 500;
      manager_.SetLastAudioFramePts(audio);
      Send(MakeFrame(kP, audio + c.video_ahead_ms));
      const mav_base::Optional<LocalChannelStats> s =
          channel_->GetStatsInternal();
      ASSERT_TRUE(s);
      if (s->video_net.av_timestamp_diff) {
        ++stored;
        EXPECT_EQ(c.video_ahead_ms, *s->video_net.av_timestamp_diff);
      }
      runner_->FastForwardBy(TimeDelta::FromMilliseconds(500));
    }
    EXPECT_EQ(c.points, client_.point_count());
    for (const KeyPathPoint& p : client_.points) {
      EXPECT_EQ(39001u, p.event);
      EXPECT_EQ(30009, p.code);
    }
    EXPECT_EQ(c.stored_diff ? 1 : 0, stored) << "at most once per 60 s";
    channel_->Stop();
    manager_.Take();
  }
}

// The statistics thread and the manager's thread read and write what the
// channel's thread changes meanwhile (run under TSan).
TEST_F(LocalVideoChannelTest, CrossThreadReadsAreSafe) {
  Make();
  Send(MakeFrame(kIdr, 100, 3000));
  std::atomic<bool> done{false};
  std::thread stats_thread([&] {
    while (!done.load()) {
      const mav_base::Optional<LocalChannelStats> s =
          channel_->GetStatsInternal();
      ASSERT_TRUE(s);
      channel_->GetChannelStatistics(kStreamTypeBigVideo);
      channel_->GetAbilityOptions();
      channel_->GetVideoEnabled();
      channel_->IsMutedWithoutData();
      channel_->GetVideoMaxPacingDelayMs();
    }
  });
  std::thread manager_thread([&] {
    RemoteVideoStats server;
    for (uint32_t i = 1; !done.load(); ++i) {
      for (uint32_t& v : server.values)
        v = i;
      channel_->OnGotServerStats(server);
      channel_->OnArqRequest({i % 40 + 1, i % 40 + 2});
      channel_->OnKeyFrameRequest();
      channel_->UpdateLoss(static_cast<int>(i % 10));
    }
  });
  for (int i = 1; i <= 200; ++i) {
    channel_->SetFecRatio(20, i % 2 ? 150 : 200);
    if (i % 50 == 0)
      StartPacing(i % 100 ? 2000000 : 0);
    manager_.SetLastAudioFramePts(static_cast<uint32_t>(100 + i * 33));
    Send(MakeFrame(i % 30 ? kP : kIdr, 100 + i * 33, 2500));
    channel_->EnableVideo(i % 2 == 0);
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(33));
  }
  done.store(true);
  stats_thread.join();
  manager_thread.join();
  runner_->RunUntilIdle();
  EXPECT_FALSE(manager_.Take().empty());
}

}  // namespace
}  // namespace vexa
