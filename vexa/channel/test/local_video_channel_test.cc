/*
 * Feeds hand-made H.264 frames into a LocalVideoChannel and checks the packets, key frame
 * requests, encoder settings and statistics that come out. The fixture joins a fake video source
 * at the input to a recording manager at the output, and a mock-time runner stands in for the
 * channel's thread, so work moves when a test runs that runner or advances its clock. The usual
 * order is Make, then Send, then a Take from the manager, which hands over what has gathered so
 * far. Tests with several cases stop the channel and make a new one per case, while source, client
 * and manager live on unless a case replaces or empties them. Two tests add real threads beside
 * the mock clock, and the manager tests at the ends of both halves build their own manager without
 * the fixture.
 */
#include "vexa/channel/local_video_channel.h"

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/memory/weak_ptr.h"
#include "base/synchronization/lock.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "gtest/gtest.h"
#include "sig_msg_test.pb.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/audio/jitter/audio_jitter_buffer.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/test/recording_local_channel_manager.h"
#include "vexa/crypto/packet_crypto.h"
#include "vexa/internal/vexa_server_config.h"
#include "vexa/signal/heartbeat_request.h"
#include "vexa/signal/test/sig_test_util.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_packet_reader.h"
#include "vexa/video/video_depacketizer.h"

namespace vexa {
namespace local_video_channel_test {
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
  // Start code plus header byte 0x67, which is NAL type 7 (SPS). For 20x15 macroblocks the bytes
  // after it are 42 00 1F EC A0 A0 FC 80, so the unit is 13 bytes long. This writer inserts no
  // emulation prevention bytes; that payload needs none because it has no two zero bytes in a row.
  // Check this again before using another size.
  std::vector<uint8_t> out = {0, 0, 0, 1, 0x67};
  int used = 0;
  // Packs bits from the high end of each byte. A zero byte is appended when the previous one is
  // full, so the unused low bits of the last byte are already the zero padding that follows the
  // stop bit.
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
  // Unsigned Exp-Golomb code: v + 1 in binary, preceded by one zero bit fewer than its length. For
  // v = 19, x = 20 = 10100, n = 4, giving 0000 10100. For v = 0, n is 0 and the result is the
  // single bit 1.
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
  // POC type 0 makes this field mandatory here: the log2 of the largest POC LSB count, minus 4.
  // Leaving it out would shift every later field, the picture size among them.
  ue(2);
  ue(4);  // reference frames
  bit(0);
  // The syntax stores both sizes minus one, in macroblocks of 16 pixels: 20 is written as 19 and
  // means 320 pixels, 15 is written as 14 and means 240. A size of 0 would wrap around in
  // uint32_t.
  ue(width_mbs - 1);
  ue(height_mbs - 1);
  // With this flag set the height counts whole frame macroblocks, and no field-coding flag
  // follows. If it were 0, one more bit would be due before the next flag and the height would
  // count double.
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
  // The size is a minimum: the filler loop adds nothing when the headers are already longer. An
  // IDR frame has 18 bytes before the filler (13 of SPS, 4 of start code, 1 of NAL header), so the
  // sizes the tests ask for are met exactly.
  auto frame = std::make_unique<VideoFrame>();
  std::vector<uint8_t> bytes;
  if (type == kIdr)
    bytes = Sps(20, 15);
  // 0x65 is NAL type 5, an IDR slice, and 0x41 is type 1. Intra and RPS frames get 0x41 like
  // ordinary delta frames, so the channel can tell them apart just by frame_type and profile.
  const uint8_t nal = type == kIdr ? 0x65 : 0x41;
  for (uint8_t b : {0, 0, 0, 1})
    bytes.push_back(b);
  bytes.push_back(nal);
  // The filler byte follows from its position and has the top bit set, so it can't form a start
  // code or a run of zeros. The pattern repeats every 128 bytes, which lets a test recognise
  // unsealed frame data inside a packet.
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
  // An atomic counter, because a request may come from a thread other than the one that reads the
  // count: the cross-thread test calls OnKeyFrameRequest from its second thread.
  void RequestKeyFrame(StreamType) override { ++key_requests; }
  void SetQosEncodeParams(StreamType, const QosEncodeParams& p) override {
    mav_base::AutoLock lock(lock_);
    qos_params.push_back(p);
  }
  mav_base::Optional<EncodeParams> GetEncodeParams(StreamType) override {
    mav_base::AutoLock lock(lock_);
    return params;
  }
  VideoSourceStats GetStats(StreamType) override {
    mav_base::AutoLock lock(lock_);
    return stats;
  }
  // This list is filled without the lock. A test that reads it must drive the channel from its own
  // thread, as the RPS test does, or join its other threads first.
  void DispatchRpsAck(StreamType, const RpsAck& ack) override {
    acks.push_back(ack);
  }
  void RestartCaptureEncoder(StreamType, const EncodeParams& p) override {
    mav_base::AutoLock lock(lock_);
    restarts.push_back(p);
  }
  void SetCaptureEncoderStrategy(StreamType, int strategy) override {
    mav_base::AutoLock lock(lock_);
    strategies.push_back(strategy);
  }

  // Swapping under the lock leaves the stored list empty, so two calls in a row separate what came
  // before a step from what the step caused. Tests use a first call with its result ignored to
  // discard setup noise.
  std::vector<QosEncodeParams> TakeQosParams() {
    mav_base::AutoLock lock(lock_);
    std::vector<QosEncodeParams> out;
    out.swap(qos_params);
    return out;
  }

  std::atomic<int> key_requests{0};
  // Tests assign params and stats directly, without taking the lock that the getters use. Do so
  // before starting a thread that reads statistics.
  mav_base::Optional<EncodeParams> params;
  VideoSourceStats stats;
  std::vector<RpsAck> acks;
  // Guarded by the lock.
  std::vector<QosEncodeParams> qos_params;
  std::vector<EncodeParams> restarts;
  std::vector<int> strategies;

 private:
  mav_base::Lock lock_;
};

// Counts first-frame notices and collects key path points. Both can be written while another
// thread is at work, hence the atomic and the lock; the tests loop over points directly where
// everything runs on one thread.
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
class RecordingManager : public RecordingLocalChannelManager {
 public:
  RecordingManager(Client* client,
                   scoped_refptr<mav_base::MockTimeTaskRunner> runner)
      : RecordingLocalChannelManager(client,
                                     mav_base::WeakPtr<SignalManager>(),
                                     nullptr,
                                     runner,
                                     nullptr,
                                     runner->clock()) {}
};

// Keeps the packets in the order in which the channel handed them over, which the tests rely on
// when they take element 0 as a frame's first packet.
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
  // Merges neighbouring packets with the same timestamp into one entry. Counting frames this way
  // works because the channel gives successive frames different timestamps; FEC, resent and
  // padding packets are left out, so they can't split or add a frame.
  std::vector<uint32_t> out;
  for (const udt::UdtPacket& p : OfKind(all, udt::UdtPacket::kMedia)) {
    if (out.empty() || out.back() != p.timestamp)
      out.push_back(p.timestamp);
  }
  return out;
}

// A plain byte search within one packet. It misses a pattern that is split over two packets or
// sealed by encryption, and it reports an empty pattern as found in any packet that has bytes.
bool Contains(const udt::UdtPacket& packet, const std::vector<uint8_t>& what) {
  const uint8_t* begin = packet.buffer.cdata();
  const uint8_t* end = begin + packet.buffer.size();
  return std::search(begin, end, what.begin(), what.end()) != end;
}

// Owns everything the channel under test touches. The channel gets plain pointers to manager_ and
// crypto_, so it is declared last and destroyed first.
class LocalVideoChannelTest : public testing::Test {
 protected:
  // The state check lets tests stop the channel themselves or leave it unstarted. The channel
  // reference goes before the leftover tasks are cleared, while the manager and source are still
  // alive.
  void TearDown() override {
    if (channel_ && channel_->state() == 1)
      channel_->Stop();
    channel_ = nullptr;
    runner_->ClearPendingTasks();
  }

  // Builds a new channel each time, and a loop over cases has to stop the previous one first.
  // Identity, crypto state and transport are set before Start, so anything a test wants in crypto_
  // must be filled in before this call. With start = false the frames sent next go to the stash.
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

  // Runs the posted work right after handing over the frame, so the caller can look at the queue
  // or at the manager's packets on the next line.
  void Send(std::unique_ptr<VideoFrame> frame) {
    channel_->SendFrame(std::move(frame));
    runner_->RunUntilIdle();
  }

  // The defaults are 2 Mbit/s and a 600 ms queue. A bitrate of 0 is how the tests ask for pacing
  // to end; only UDP obeys, as the pacer test shows.
  void StartPacing(int bitrate = 2000000, int max_delay = 600) {
    PacedSender::PacingConfig config;
    config.target_bitrate = bitrate;
    config.max_queue_delay_ms = max_delay;
    channel_->SetPacerConfig(config);
  }

  // The order of these members matters: runner_ is used to initialise handle_ and manager_, and
  // manager_ also takes the address of client_. Members are built from top to bottom and destroyed
  // in reverse.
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
    // The types are sent in order. In the first row three delta frames are dropped with one
    // request each, then the IDR frame and the delta after it pass, which makes two frames sent.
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
    // The pts moves on by 40 ms per frame, so each admitted frame keeps its own timestamp and is
    // counted once below.
    for (int type : c.types)
      Send(MakeFrame(type, pts += 40));
    EXPECT_EQ(c.key_requests, source_->key_requests.load());
    EXPECT_EQ(c.frames_sent, FrameTimestamps(manager_.Take()).size());
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, TimestampsRiseStrictly) {
  // The rule is the larger of the frame's pts and the last timestamp plus one. For 100, 100, 90,
  // 200 that gives 100, 101, 102, 200. The last timestamp starts at 0, so a first pts of 0 goes
  // out as 1. In the third row the stream counts up by ones from 5000 until the real pts catches
  // up at 5004.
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

// A frame's group number is one that wraps, while the map of RPS frames is ordered by key. The
// newest key therefore has to keep growing over the wrap, or the newest entry would no longer be
// the last one.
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
    // Three hundred frames are sent, so this bound holds because old entries are erased on the
    // way; it is checked after each frame, not just at the end.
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
  // The acknowledged group is mapped back to the encoder's own numbering: the frame with i = 299
  // was given index 1000 + 299. The 16-bit value of the answer is passed on unchanged as the
  // bitmap.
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
  // A stream has to open with an IDR frame; without this one the P frame below would be dropped.
  // Its packets are taken away since the test looks at the second frame alone.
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

// The options are the first timestamp, the number of frames to ride on and the payload type. With
// 100 and 3 the frame at 50 is too early, those at 100, 120 and 140 carry the message, and the one
// at 160 finds it spent.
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
    // Looks at the frame's first packet alone, so the unit has to sit near the front of the frame
    // and fit in that packet whole.
    EXPECT_EQ(step.carries, Contains(sent[0], unit));
  }
  EXPECT_EQ(0u, channel_->sei_queue_size());
}

// Messages sent while no frame comes wait; past the bound the oldest are
// dropped and counted, with one warning per episode.
TEST_F(LocalVideoChannelTest, SeiQueueIsBounded) {
  mav_testing::ScopedLogRecorder log;
  Make();
  const uint8_t text[] = {'o', 'k'};
  // The expected unit for one message: start code, NAL type 6, payload type, size 2, the text and
  // the trailing bits. A payload type fits one byte up to 254; the values checked here are 109 and
  // 110.
  auto unit = [](int type) {
    return std::vector<uint8_t>{0, 0,   0,   1,   6, static_cast<uint8_t>(type),
                                2, 'o', 'k', 0x80};
  };
  constexpr int kMax = static_cast<int>(LocalVideoChannel::kMaxSeiMessages);
  constexpr int kExtra = 10;
  constexpr int kFirstType = 100;
  for (int i = 0; i < kMax + kExtra; ++i) {
    channel_->SendSeiMessage(
        mavel::CopyOnWriteBuffer(text, sizeof(text)),
        SeiSendOptions{100, 1, static_cast<uint32_t>(kFirstType + i)});
  }
  runner_->RunUntilIdle();
  // The ten extra messages push out the ten oldest, payload types 100 to 109. So below, type 109
  // must be missing and type 110 must be the oldest one left. All ten drops belong to one episode
  // and give one warning.
  EXPECT_EQ(size_t{kMax}, channel_->sei_queue_size());
  EXPECT_EQ(uint64_t{kExtra}, channel_->sei_messages_dropped());
  EXPECT_EQ(1, log.Count("SEI queue full"));
  // The next frame carries the newest kMax.
  Send(MakeFrame(kIdr, 100));
  std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_FALSE(sent.empty());
  EXPECT_FALSE(Contains(sent[0], unit(kFirstType + kExtra - 1)));
  EXPECT_TRUE(Contains(sent[0], unit(kFirstType + kExtra)));
  // Spent messages leave at the next frame; a later overflow is a new
  // episode.
  Send(MakeFrame(kP, 133));
  manager_.Take();
  EXPECT_EQ(0u, channel_->sei_queue_size());
  // Sends kMax + 1 messages, one more than fits. The drop counter runs on over episodes, from 10
  // to 11, while the warning appears a second time because the queue had been emptied in between.
  for (int i = 0; i <= kMax; ++i) {
    channel_->SendSeiMessage(mavel::CopyOnWriteBuffer(text, sizeof(text)),
                             SeiSendOptions{200, 1, uint32_t{kFirstType}});
  }
  runner_->RunUntilIdle();
  EXPECT_EQ(uint64_t{kExtra + 1}, channel_->sei_messages_dropped());
  EXPECT_EQ(2, log.Count("SEI queue full"));
}

TEST_F(LocalVideoChannelTest, SeiUnitFollowsTheFrameCodec) {
  // H.264 has a one-byte NAL header, 6 for SEI. H.265 has two bytes, and 0x4E 0x01 is type 39, the
  // prefix SEI. Only the frame's codec field differs between the cases; its bytes are the same
  // H.264 data.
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
  // Copies are what goes beyond a ratio of 100. At 150 the packets with an even sequence number
  // get one copy, at 200 all get one, at 300 all get two, and 120 isn't enough for any. Four or
  // more media packets make sure that both parities occur.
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
      // Reading the map with an unknown sequence number creates a 0, so a packet without copies
      // compares as zero. The total below then catches copies that belong to no media packet.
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
TEST_F(LocalVideoChannelTest, DropsQueuedFramesByTheRules) {
  struct Frame {
    int type;
    int64_t pts;
  };
  struct Case {
    const char* name;
    StreamType stream;
    std::vector<Frame> frames;
    // The frames are 1000 bytes each, and the results fit a target in bytes: ten deltas with a
    // target of 4500 end as four, 4000 bytes. The target can be missed: in the row with three IDR
    // frames 2000 bytes stay against 1500, because the last IDR frame and the delta after it are
    // kept.
    int64_t target;
    int max_delay;
    std::vector<int64_t> left;
    // Whether the channel now refuses plain delta frames until the picture chain starts anew. This
    // can be set without a drop: eleven queued frames of the sub stream, or sixteen behind an
    // oldest IDR frame, all stay but newcomers are held back.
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
    // Sent before pacing starts, this IDR frame leaves at once. It opens the stream, so the delta
    // frames of the case are admitted, yet it is not among the queued frames counted below.
    Send(MakeFrame(kIdr, 10, 1000));
    // From here frames wait in the pacer's queue. The mock clock stands still until the end of the
    // case, so nothing drains while the drop rules are checked.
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
    // The span is the newest pts minus the oldest, and 0 with fewer than two frames. It has to be
    // brought up to date by a drop too: after 100 to 400 remain it is 300, not 900.
    EXPECT_EQ(span, channel_->queue_span_ms());
    channel_->Stop();
    manager_.Take();
  }
}

TEST_F(LocalVideoChannelTest, AfterADropTakesKeyOrRpsFramesOnly) {
  // The columns are the frame sent after the drop, whether it is queued, and the key frame
  // requests it causes. An intra frame is good enough here to end the wait, unlike at the start of
  // a stream, where just an IDR frame will do.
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
    // The count is read after the drop, so the check below depends only on what becomes of the one
    // new frame.
    const size_t before = channel_->queued_frame_count();
    source_->key_requests = 0;
    Send(MakeFrame(c.type, 4000, 1000, c.profile));
    EXPECT_EQ(before + (c.queued ? 1 : 0), channel_->queued_frame_count());
    // Accepting a frame and ending the wait go together: a frame that is queued clears the pending
    // restart, and a refused one leaves it set for the next.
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

  // The picture is a whole IDR frame, because the placeholders must be decodable on their own.
  // Having a picture is what starts the producer; muting without one just drops frames.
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
  // The stopped channel stashes this delta frame without asking for anything. At Start the stash
  // is played through the normal path, where the frame is dropped for want of an IDR frame and
  // costs the one request seen below.
  Send(MakeFrame(kP, 200));
  EXPECT_EQ(1u, channel_->stashed_frame_count());
  channel_->Start();
  runner_->RunUntilIdle();
  EXPECT_EQ(0u, channel_->stashed_frame_count());
  EXPECT_EQ(1, source_->key_requests.load());
  EXPECT_TRUE(manager_.Take().empty());
  Send(MakeFrame(kIdr, 240));
  EXPECT_EQ(1u, FrameTimestamps(manager_.Take()).size());
  // The first-frame notice is given once per start: 1 after the first run, 2 after the restart.
  EXPECT_EQ(2, client_.first_frames.load());
}

TEST_F(LocalVideoChannelTest, StashKeepsAtMostOneAndAHalfSeconds) {
  Make(kStreamTypeBigVideo, /*start=*/false);
  // The stash may span 1500 ms. From 100 to 1600 is exactly that and stays; 1601 makes it 1501, so
  // the whole stash goes, the new frame included, and one key frame is requested. The IDR frame at
  // 1800 replaces the delta at 1700, since nothing before it is needed, and the delta at 1840
  // joins it.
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
  // OnArqRequest returns the numbers it can't serve. All three lie before the first stored packet,
  // so all come back and nothing is resent.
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
    // The packets can be parsed directly because this test leaves crypto_ as it was built. A
    // resend keeps the sequence number, so the receiver can fill its gap, and differs from the
    // first sending by its command.
    PacketInfo info;
    ASSERT_TRUE(ParsePacket(resent[i].buffer, &info));
    EXPECT_EQ(media[i].sequence, info.seq);
    EXPECT_EQ(1013, info.command) << "marked as a resend";
  }
  const mav_base::Optional<LocalChannelStats> stats =
      channel_->GetStatsInternal();
  ASSERT_TRUE(stats);
  // The read above was the first, the next line holds the second and the one after it the third.
  // The counter is cleared after the second, so one more GetStatsInternal call anywhere in this
  // sequence would shift the expected values.
  EXPECT_EQ(2u, stats->video_net.resend_count);
  EXPECT_EQ(2u, channel_->GetStatsInternal()->video_net.resend_count);
  EXPECT_EQ(0u, channel_->GetStatsInternal()->video_net.resend_count)
      << "cleared after every second read";
}

TEST_F(LocalVideoChannelTest, TcpKeepsNoHistory) {
  Make();
  channel_->OnConnectionServerChanged(kTransportProtocolTcp);
  Send(MakeFrame(kIdr, 100, 3000));
  // TCP paces from the start, so the frame waits in the queue and time has to pass before its
  // packets reach the manager.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  const auto media = OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  ASSERT_FALSE(media.empty());
  // Even a packet sent a moment ago is reported as missing, since nothing was stored for it.
  EXPECT_EQ(std::vector<uint32_t>{media[0].sequence},
            channel_->OnArqRequest({media[0].sequence}));
  EXPECT_EQ(0u, channel_->redundancy_rate());
}

TEST_F(LocalVideoChannelTest, PacerRunsWithItsTimerAndPullsWholeFrames) {
  // UDP starts without a pacer, gets one with the first rate above 0 and loses it at 0. TCP has
  // one from the start and keeps it at 0. In both cases the timer must run exactly while pacing is
  // on, or queued frames would be stuck.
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
    // Ample time: 2000 bytes are 16000 bits, which take 8 ms at 2 Mbit/s.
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
  // By position: packets expected, packets received, two values passed on as they are, final
  // losses, frame rate, and a last one that isn't checked. The loss is a difference: 1000 - 970 =
  // 30.
  const uint32_t values[7] = {1000, 970, 7, 8, 12, 14, 2};
  std::copy(values, values + 7, server.values);
  channel_->OnGotServerStats(server);
  // Two calls, so that the ratio before the current one has a value of its own, 20 against 30.
  channel_->SetFecRatio(20, 20);
  channel_->SetFecRatio(30, 30);
  // The source gives no size: the next IDR frame's SPS is read.
  ASSERT_TRUE(channel_->GetStatsInternal());
  // Spreads twelve frames over 1.2 s so that bitrates and frame rates have something to measure.
  // The first frame is the IDR frame whose SPS supplies 320x240.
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

  // Dropping the fixture's pointer is enough to destroy the source, so the channel must not own
  // it. Without a source there are no statistics at all.
  source_.reset();
  EXPECT_FALSE(channel_->GetStatsInternal()) << "source gone";
}

TEST_F(LocalVideoChannelTest, ReportsPtsOutOfSyncOncePerRun) {
  // Either sign counts. A gap of 6 s is both stored and reported, 3 s is stored but not reported,
  // and 1 s is neither, so the storing limit lies between 1 and 3 s and the reporting limit
  // between 3 and 6 s.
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
      // The sum is done in unsigned arithmetic and still comes out right for a negative gap:
      // 100000 plus -6000 wraps to 94000. This holds as long as the true sum isn't negative.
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

TEST_F(LocalVideoChannelTest, PadsWithStoredPacketsWithinTheBudget) {
  Make();
  Send(MakeFrame(kIdr, 100, 6000));
  const auto media = OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  ASSERT_GE(media.size(), 4u);
  // The size of a real packet sets the budget, so that three packets' worth is allowed and at
  // least one has to fit, whatever the packet size is.
  const size_t one = media[0].buffer.size();
  struct Case {
    int64_t budget;
    bool probe;
    size_t at_least;
  } const kCases[] = {{0, false, 0},
                      {static_cast<int64_t>(3 * one), false, 1},
                      {static_cast<int64_t>(3 * one), true, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.budget);
    const int sent = channel_->SendPadding(c.budget, c.probe, true);
    const auto padding = OfKind(manager_.Take(), udt::UdtPacket::kPadding);
    EXPECT_GE(padding.size(), c.at_least);
    // The count may pass the budget by up to four bytes for each padding packet. With a budget of
    // 0 the call must still return a consistent figure, though no packet is required.
    EXPECT_LE(sent, c.budget + static_cast<int64_t>(padding.size()) * 4);
    size_t total = 0;
    for (const udt::UdtPacket& p : padding) {
      PacketInfo info;
      ASSERT_TRUE(ParsePacket(p.buffer, &info));
      // Padding repeats stored packets, so it carries the same command as a resend and the
      // receiver can parse it as one.
      EXPECT_EQ(1013, info.command);
      total += p.buffer.size();
    }
    // A probe mark adds four bytes after the count.
    EXPECT_EQ(static_cast<size_t>(sent) + (c.probe ? 4 * padding.size() : 0),
              total);
  }
}

TEST_F(LocalVideoChannelTest, AbilityOptionsComeFromTheEncoderWhenUnset) {
  VideoSourceInterface::EncodeParams params;
  params.width = 640;
  params.height = 360;
  params.framerate = 15;
  params.bitrate = 800000;
  params.min_video_bitrate = 200000;
  source_->params = params;
  // Stored options win over the encoder's own values: 500000 and width 320 against 800000 and 640.
  // Disabling the video overrides the bitrate in both cases with -1 as an unsigned number,
  // 4294967295, but leaves the width alone.
  struct Case {
    bool stored;
    bool enabled;
    uint32_t bitrate;
  } const kCases[] = {
      {false, true, 800000},
      {false, false, static_cast<uint32_t>(-1)},
      {true, true, 500000},
      {true, false, static_cast<uint32_t>(-1)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.stored << c.enabled);
    Make();
    channel_->EnableVideo(c.enabled);
    if (c.stored) {
      VideoAbilityOptions options;
      internal::VideoSettings settings;
      settings.encode_bitrate = 500000;
      settings.width = 320;
      options.video_settings = settings;
      channel_->SetAbilityOptions(options);
    }
    runner_->RunUntilIdle();
    const VideoAbilityOptions got = channel_->GetAbilityOptions();
    ASSERT_TRUE(got.video_settings);
    EXPECT_EQ(c.bitrate, got.video_settings->encode_bitrate);
    EXPECT_EQ(c.stored ? 320u : 640u, got.video_settings->width);
    EXPECT_EQ(c.enabled, channel_->GetVideoEnabled());
    channel_->Stop();
  }
}

TEST_F(LocalVideoChannelTest, MuteDropsFramesOrSendsTheStillPicture) {
  // Without a picture the channel is muted and silent. With one it goes on sending, so it doesn't
  // count as muted without data.
  struct Case {
    bool with_picture;
    bool muted_without_data;
    bool placeholders_sent;
  } const kCases[] = {{false, true, false}, {true, false, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.with_picture);
    Make();
    Send(MakeFrame(kIdr, 100));
    manager_.Take();
    mav_base::Optional<VideoMuteSettings> settings;
    if (c.with_picture) {
      VideoMuteSettings s;
      s.frame_rate = 10;
      s.picture = MakeFrame(kIdr, 0)->data;
      settings = s;
    }
    channel_->MuteVideo(true, settings);
    EXPECT_TRUE(channel_->IsMuted());
    EXPECT_EQ(c.muted_without_data, channel_->IsMutedWithoutData());
    Send(MakeFrame(kP, 140));
    // At 10 frames per second placeholders are due every 100 ms, so 350 ms are enough for some to
    // go out. The delta frame sent just before must not appear in either case.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(350));
    const std::vector<uint32_t> sent = FrameTimestamps(manager_.Take());
    EXPECT_EQ(c.placeholders_sent, !sent.empty());
    for (uint32_t ts : sent)
      EXPECT_GT(ts, 100u) << "placeholders go on from the last timestamp";

    // Unmuted, the stream waits for an IDR frame again.
    channel_->MuteVideo(false, mav_base::nullopt);
    EXPECT_FALSE(channel_->IsMuted());
    EXPECT_FALSE(channel_->muted_producer_running());
    Send(MakeFrame(kP, 1000));
    EXPECT_TRUE(manager_.Take().empty());
    Send(MakeFrame(kIdr, 1040));
    EXPECT_EQ(1u, FrameTimestamps(manager_.Take()).size());
    channel_->Stop();
  }
}

// Does nothing but add up the sequence numbers that FEC brought back, which the test needs in
// order to prove that the lost packet was restored and not delivered.
class NullDepacketizerClient : public VideoDepacketizer::Client {
 public:
  void OnSeqRecoveredByFec(const std::vector<unsigned int>& seqs) override {
    recovered += seqs.size();
  }
  void OnPacketParsedErrorNotify() override {}
  size_t recovered = 0;
};

// Sealed packets open with the room key and rebuild the frame, a lost
// packet restored from the FEC packets; resends are sealed afresh.
TEST_F(LocalVideoChannelTest, SealedPacketsRebuildTheFrame) {
  // Set before Make, which hands crypto_ to the channel along with the identity.
  crypto_.enabled = true;
  crypto_.tag_length = 16;
  crypto_.key = "0123456789abcdef";
  Make();
  channel_->SetFecRatio(30, 30);
  auto frame = MakeFrame(kIdr, 100, 6000);
  // Taken before the frame is moved away, as the reference for the rebuilt data.
  const mavel::CopyOnWriteBuffer original = frame->data;
  Send(std::move(frame));
  std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_GT(OfKind(sent, udt::UdtPacket::kFec).size(), 0u);
  const uint32_t lost = OfKind(sent, udt::UdtPacket::kMedia)[0].sequence;
  // Asks for the first media packet again. The resend is checked by itself at the end and is not
  // fed to the depacketizer, so the rebuilt frame depends on FEC alone.
  const std::vector<uint32_t> missing = channel_->OnArqRequest({lost});
  EXPECT_TRUE(missing.empty());
  const auto resent = OfKind(manager_.Take(), udt::UdtPacket::kResent);
  ASSERT_EQ(1u, resent.size());

  PacketCrypto crypto;
  crypto.SetKey(crypto_.key, 16);
  NullDepacketizerClient client;
  VideoDepacketizer depacketizer(&client, internal::InnerChannelId(1, 2),
                                 nullptr, runner_->clock());
  mav_base::Optional<VideoFrame> rebuilt;
  for (const udt::UdtPacket& p : sent) {
    if (p.kind == udt::UdtPacket::kMedia && p.sequence == lost)
      continue;
    // Decryption works in place, so it gets a buffer of its own and the list of sent packets stays
    // as it was. The FEC packets go through the same steps as the media packets.
    mavel::CopyOnWriteBuffer bytes = p.buffer;
    ASSERT_TRUE(crypto.Decrypt(&bytes));
    PacketInfo info;
    ASSERT_TRUE(ParsePacket(bytes, &info));
    short gop = -1, index = -1;
    auto out = depacketizer.AssembleFrame(
        bytes.Slice(info.payload_offset, info.payload_length),
        runner_->NowTicks(), info, &gop, &index);
    // The call gives a frame once enough packets are in, and nothing before that. The result is
    // kept while the loop goes on with the remaining packets.
    if (out)
      rebuilt = std::move(out);
  }
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(std::vector<uint8_t>(original.cdata(),
                                 original.cdata() + original.size()),
            std::vector<uint8_t>(rebuilt->data.cdata(),
                                 rebuilt->data.cdata() + rebuilt->data.size()));
  EXPECT_EQ(1u, client.recovered);

  mavel::CopyOnWriteBuffer again = resent[0].buffer;
  // These six bytes are a stretch of the frame filler, which repeats every 128 bytes. A plain
  // packet with 133 or more filler bytes in a row would contain them.
  EXPECT_FALSE(Contains(resent[0], {0x90, 0x91, 0x92, 0x93, 0x94, 0x95}))
      << "the resend is sealed";
  ASSERT_TRUE(crypto.Decrypt(&again));
}

// Rewrites every local video frame it is shown.
class RewritingListener : public EncodedDataInterface {
 public:
  void WillDecodeAudio(const std::string&,
                       mavel::audio::AudioPacket*) override {}
  void DidEncodeVideo(uint32_t stream_type, VideoFrame* frame) override {
    ++seen;
    last_type = stream_type;
    const uint8_t marker[] = {0, 0, 0, 1, 0x65, 'm', 'a', 'r', 'k'};
    // Replaces the data with 9 bytes. The change has to happen before packetizing, which shows
    // below as a single packet in place of the several a 2000-byte frame needs.
    frame->data = mavel::CopyOnWriteBuffer(marker, sizeof(marker));
  }
  int seen = 0;
  uint32_t last_type = 0;
};

TEST_F(LocalVideoChannelTest, EncodedDataListenerMayRewriteFrames) {
  Make(kStreamTypeSmallVideo);
  auto listener = std::make_shared<RewritingListener>();
  // The channel gets a weak pointer, so the test keeps ownership and may destroy the listener at
  // any time; later frames then pass unchanged.
  channel_->SetEncodedDataProcessingListener(
      std::weak_ptr<EncodedDataInterface>(listener));
  Send(MakeFrame(kIdr, 100, 2000));
  EXPECT_EQ(1, listener->seen);
  EXPECT_EQ(static_cast<uint32_t>(kStreamTypeSmallVideo), listener->last_type);
  const auto media = OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  ASSERT_EQ(1u, media.size()) << "the rewritten frame is short";
  EXPECT_TRUE(Contains(media[0], {'m', 'a', 'r', 'k'}));

  listener.reset();
  Send(MakeFrame(kP, 140, 2000));
  EXPECT_GT(OfKind(manager_.Take(), udt::UdtPacket::kMedia).size(), 1u)
      << "a gone listener changes nothing";
}

TEST(LocalVideoChannelManagerTest, MakesVideoChannelsUnlessAFactoryDoes) {
  LocalChannelManager manager(nullptr);
  auto source = std::make_shared<FakeSource>();
  scoped_refptr<LocalChannelBase> big =
      manager.CreateVideoChannel(source, kStreamTypeBigVideo);
  ASSERT_TRUE(big);
  EXPECT_TRUE(dynamic_cast<LocalVideoChannel*>(big.get()));
  EXPECT_FALSE(manager.CreateVideoChannel(source, kStreamTypeBigVideo))
      << "one channel per type";
  EXPECT_FALSE(manager.CreateVideoChannel(source, kStreamTypeAudio));

  int made = 0;
  // The factory answers with null, and the manager returns that answer without falling back to a
  // channel of its own. Otherwise the sub video call below would succeed.
  manager.SetChannelFactory(
      [&made](LocalChannelManager*, PacingSyncInterface*, StreamType,
              scoped_refptr<mav_base::SingleThreadTaskRunner>,
              scoped_refptr<mavel::OnlineLogger>)
          -> scoped_refptr<LocalChannelBase> {
        ++made;
        return nullptr;
      });
  EXPECT_FALSE(manager.CreateVideoChannel(source, kStreamTypeSubVideo));
  EXPECT_EQ(1, made) << "a factory set by a test comes first";
  // The test's reference goes first, then the manager is told to destroy its channel.
  big = nullptr;
  manager.DestroyChannel(kStreamTypeBigVideo);
}

// The statistics thread and the manager's thread read and write what the
// channel's thread changes meanwhile (run under TSan).
TEST_F(LocalVideoChannelTest, CrossThreadReadsAreSafe) {
  Make();
  Send(MakeFrame(kIdr, 100, 3000));
  std::atomic<bool> done{false};
  std::thread stats_thread([&] {
    // On a failed ASSERT the lambda returns and the thread ends, so join still works; the failure
    // is recorded all the same.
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
      // The numbers run from 1 to 41, so requests hit stored packets, unknown ones and numbers
      // being added by the sending loop at that moment.
      channel_->OnArqRequest({i % 40 + 1, i % 40 + 2});
      channel_->OnKeyFrameRequest();
      channel_->UpdateLoss(static_cast<int>(i % 10));
    }
  });
  for (int i = 1; i <= 200; ++i) {
    channel_->SetFecRatio(20, i % 2 ? 150 : 200);
    // At i = 50 and 150 pacing starts with 2 Mbit/s, at 100 and 200 it gets 0 and stops. Both ways
    // of sending are thus in use while the other threads read.
    if (i % 50 == 0)
      StartPacing(i % 100 ? 2000000 : 0);
    manager_.SetLastAudioFramePts(static_cast<uint32_t>(100 + i * 33));
    // The IDR frames come at i = 30, 60 and so on. The deltas before 30 are admitted thanks to the
    // IDR frame sent before the threads began.
    Send(MakeFrame(i % 30 ? kP : kIdr, 100 + i * 33, 2500));
    channel_->EnableVideo(i % 2 == 0);
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(33));
  }
  // Both threads must have ended before the test reads the results and the fixture tears the
  // channel down under them.
  done.store(true);
  stats_thread.join();
  manager_thread.join();
  runner_->RunUntilIdle();
  EXPECT_FALSE(manager_.Take().empty());
}

// --- QoS through the channel ---

// The stream's target as the media stream sets it.
VideoAbilityOptions TargetOptions(uint32_t bps, StreamType type) {
  VideoAbilityOptions options;
  internal::VideoSettings settings;
  settings.stream_type = type;
  settings.encode_bitrate = bps;
  // The target says 15 frames per second, while server controls built by MakeControl say 12.
  // Keeping the two apart lets a test see which of them reached the encoder.
  settings.frame_rate = 15;
  settings.width = 640;
  settings.height = 480;
  options.video_settings = settings;
  return options;
}

class LocalVideoChannelQosTest : public LocalVideoChannelTest {
 protected:
  // The call doesn't run the task runner itself. In these tests the next Control or Send does, and
  // the target is then in place before the control is handled.
  void SetTarget(uint32_t bps, StreamType type = kStreamTypeBigVideo) {
    channel_->SetAbilityOptions(TargetOptions(bps, type));
  }

  // Builds a control with a frame rate of 12 and an ARQ limit of 400000; a pacing rate of 0 asks
  // for no pacing.
  static VideoQoSControl MakeControl(StreamType type,
                                     uint32_t encode_bps,
                                     uint32_t fec,
                                     uint32_t pacing_bps,
                                     uint32_t max_delay_ms) {
    VideoQoSControl c;
    c.stream_type = type;
    c.encode_bitrate = encode_bps;
    c.frame_rate = 12;
    c.fec_ratio = fec;
    c.max_arq_bitrate = 400000;
    c.pacing_send_bitrate = pacing_bps;
    c.pacing_max_delay_ms = max_delay_ms;
    return c;
  }

  void Control(const VideoQoSControl& c) {
    channel_->OnVideoQosChanged(c);
    runner_->RunUntilIdle();
  }

  // Enters client-directed mode the way a live room does: the scene, then
  // one instruction that starts the UDP pacer and one that the client mode
  // takes its pacing rate from.
  void EnterClientMode(uint32_t encode_bps, uint32_t pacing_bps) {
    // Needs a channel on UDP with a target already set: a big stream without a target ignores the
    // control, so its pacer wouldn't start.
    channel_->SetQosAppScene(internal::kQosAppSceneLive);
    for (int i = 0; i < 2; ++i)
      Control(MakeControl(kStreamTypeBigVideo, encode_bps, 0, pacing_bps, 800));
  }
};

// One server instruction sets the source's encoder, the FEC of the packets
// that go out and the pacer; without a target only the custom data stream
// takes it.
TEST_F(LocalVideoChannelQosTest, ServerControlSetsEncoderFecAndPacer) {
  // A target is needed for the encoder, FEC, pacer and delay limit of the big stream; without it
  // all four keep their start values. Custom data takes FEC and pacing without a target, but its
  // source gets no encoder values and its delay limit stays at 600.
  struct Case {
    const char* name;
    StreamType type;
    bool target;
    uint32_t fec;
    uint32_t pacing_bps;
    bool encoder_set;
    bool paced;
    uint32_t fec_after;
    int max_delay_after;
  } const kCases[] = {
      {"big, paced", kStreamTypeBigVideo, true, 30, 10000000, true, true, 30,
       800},
      {"big, unpaced", kStreamTypeBigVideo, true, 0, 0, true, false, 0, 800},
      {"small, paced", kStreamTypeSmallVideo, true, 50, 10000000, true, true,
       50, 800},
      {"big without a target", kStreamTypeBigVideo, false, 30, 10000000, false,
       false, 0, 600},
      {"custom data", kStreamTypeCustomData, false, 50, 10000000, false, true,
       50, 600},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Make(c.type);
    if (c.target)
      SetTarget(1500000, c.type);
    // Discards whatever setting the target may have sent to the source, so that the list below
    // holds the control's effect alone.
    source_->TakeQosParams();
    Control(MakeControl(c.type, 800000, c.fec, c.pacing_bps, 800));

    const auto params = source_->TakeQosParams();
    ASSERT_EQ(c.encoder_set ? 1u : 0u, params.size());
    if (c.encoder_set) {
      EXPECT_EQ(800000, params[0].bitrate.value_or(0));
      EXPECT_EQ(12, params[0].frame_rate.value_or(0));
    }
    EXPECT_EQ(c.fec_after, channel_->redundancy_rate());
    EXPECT_EQ(c.paced, channel_->pacing_enabled());
    EXPECT_EQ(c.paced, channel_->pacer_timer_running());
    EXPECT_EQ(c.max_delay_after, channel_->GetVideoMaxPacingDelayMs());

    Send(MakeFrame(kIdr, 100, 20000));
    // At 10 Mbit/s the 20000 bytes take 16 ms, so the paced cases have sent everything by now,
    // like the unpaced one.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(200));
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    const size_t media = OfKind(sent, udt::UdtPacket::kMedia).size();
    ASSERT_GT(media, 10u);
    // The FEC share is rounded up: 30 percent of 21 media packets is 6.3 and gives (630 + 99) /
    // 100 = 7. A ratio of 0 gives 99 / 100 = 0, so no FEC packet is allowed.
    const size_t fec = (c.fec_after * media + 99) / 100;
    EXPECT_EQ(fec, OfKind(sent, udt::UdtPacket::kFec).size());

    const mav_base::Optional<LocalChannelStats> stats =
        channel_->GetStatsInternal();
    ASSERT_TRUE(stats);
    ASSERT_EQ(c.encoder_set, stats->video_qos.has_value());
    if (c.encoder_set) {
      EXPECT_EQ(800000u, stats->video_qos->value_1);
      EXPECT_EQ(c.fec, stats->video_qos->value_2);
      EXPECT_EQ(12u, stats->video_qos->value_3);
    }
    EXPECT_EQ(c.fec_after, stats->video_net.fec_ratio);
    channel_->Stop();
  }
}

// The pacing rate of the instruction reaches the pacer: a key frame leaves
// at once at 10 Mbit/s and trickles out at 200 kbit/s.
TEST_F(LocalVideoChannelQosTest, ControlPacingRateRulesTheSending) {
  struct Case {
    uint32_t pacing_bps;
    bool all_within_100ms;
  } const kCases[] = {{10000000, true}, {200000, false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pacing_bps);
    Make();
    SetTarget(1500000);
    // 800 kbit/s is below 95 % of the target: the pacer keeps to its rate.
    Control(MakeControl(kStreamTypeBigVideo, 800000, 0, c.pacing_bps, 800));
    ASSERT_TRUE(channel_->pacing_enabled());
    Send(MakeFrame(kIdr, 100, 20000));
    // The frame has 160000 bits. At 10 Mbit/s that is 16 ms, so nothing is left for later. At 200
    // kbit/s it is 0.8 s, of which about an eighth passes in the first 100 ms; the next 2 s are
    // enough for the rest.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
    const size_t early = OfKind(manager_.Take(), udt::UdtPacket::kMedia).size();
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(2000));
    const size_t late = OfKind(manager_.Take(), udt::UdtPacket::kMedia).size();
    if (c.all_within_100ms) {
      EXPECT_GT(early, 10u);
      EXPECT_EQ(0u, late);
    } else {
      EXPECT_LT(early, late);
      EXPECT_GT(late, 10u);
    }
    channel_->Stop();
  }
}

// In a live room over UDP with a running pacer the channel itself steps the
// encoder every 2 s of its pacer timer; otherwise the server's value stays.
TEST_F(LocalVideoChannelQosTest, ClientModeStepsTheEncoderOnThePacerTimer) {
  // Client mode needs the live scene, a server that doesn't forbid it, UDP and a running pacer.
  // Each row after the first takes away one of the first three.
  struct Case {
    const char* name;
    internal::QosAppScene scene;
    bool client_disabled;
    TransportProtocol protocol;
    bool client;
  } const kCases[] = {
      {"live over UDP", internal::kQosAppSceneLive, false,
       kTransportProtocolUdp, true},
      {"other scene", internal::kQosAppSceneUnknown, false,
       kTransportProtocolUdp, false},
      {"server disallows", internal::kQosAppSceneLive, true,
       kTransportProtocolUdp, false},
      {"TCP", internal::kQosAppSceneLive, false, kTransportProtocolTcp, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Make();
    channel_->OnConnectionServerChanged(c.protocol);
    SetTarget(1500000);
    channel_->SetQosAppScene(c.scene);
    if (c.client_disabled)
      channel_->DisableVideoBitrateAdjustByDashAlgorithm(true);
    runner_->RunUntilIdle();
    // Two controls: the first starts the UDP pacer, the second finds it running and supplies the
    // pacing rate for client mode. The delay limit then is 2000 instead of the control's 800.
    for (int i = 0; i < 2; ++i)
      Control(MakeControl(kStreamTypeBigVideo, 500000, 0, 1000000, 800));
    EXPECT_EQ(c.client, channel_->IsVideoBitrateAdjustByClient());
    EXPECT_EQ(c.client ? 2000 : 800, channel_->GetVideoMaxPacingDelayMs());
    source_->TakeQosParams();

    // The two advances lie on either side of the 2 s step, at 1.9 and 2.1 s, so both an early step
    // and a missing one are noticed.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(1900));
    EXPECT_TRUE(source_->TakeQosParams().empty()) << "not before 2 s";
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(200));
    const auto params = source_->TakeQosParams();
    if (!c.client) {
      EXPECT_TRUE(params.empty());
    } else {
      // 95 % of the pacing rate over 1.04 with an empty queue: 913461,
      // below twice the current 500000 and the 1500000 target.
      ASSERT_EQ(1u, params.size());
      // 1000000 * 0.95 / 1.04 is 913461.5, cut to a whole number. The frame rate is the 15 of the
      // target, not the 12 of the control.
      EXPECT_EQ(913461, params[0].bitrate.value_or(0));
      EXPECT_EQ(15, params[0].frame_rate.value_or(0));
      const auto stats = channel_->GetStatsInternal();
      ASSERT_TRUE(stats && stats->video_qos);
      EXPECT_EQ(913461u, stats->video_qos->value_1);
    }
    channel_->Stop();
  }
}

// Stop returns every QoS value to its start value; the next start leaves
// client mode and begins without a pacer.
TEST_F(LocalVideoChannelQosTest, StopResetsQosAndRestartLeavesClientMode) {
  Make();
  SetTarget(1500000);
  EnterClientMode(500000, 1000000);
  channel_->DisableVideoBitrateAdjustByDashAlgorithm(true);
  RemoteVideoStats server;
  const uint32_t values[7] = {1000, 900, 0, 0, 50, 14, 2};
  std::copy(values, values + 7, server.values);
  channel_->OnGotServerStats(server);
  Send(MakeFrame(kIdr, 100, 3000));
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  LocalVideoQos* qos = channel_->qos();
  // First makes sure that the values have left their start state. Without these checks the
  // comparisons after Stop would hold even if Stop reset nothing.
  ASSERT_TRUE(qos->last_control());
  ASSERT_TRUE(qos->GetQosStats());
  ASSERT_NE(0u, qos->server_loss_ratio());
  ASSERT_FALSE(channel_->GetFirstPacketTime().is_null());
  ASSERT_FALSE(qos->client_adjust_allowed());

  channel_->Stop();
  EXPECT_FALSE(qos->last_control());
  EXPECT_FALSE(qos->GetQosStats());
  EXPECT_EQ(0u, qos->app_scene());
  EXPECT_TRUE(qos->client_adjust_allowed());
  EXPECT_EQ(600, channel_->GetVideoMaxPacingDelayMs());
  EXPECT_EQ(0u, qos->qos_encode_bitrate());
  EXPECT_EQ(0u, qos->server_loss_ratio());
  EXPECT_EQ(0u, qos->server_final_loss_ratio());
  EXPECT_TRUE(channel_->GetFirstPacketTime().is_null());
  EXPECT_FALSE(channel_->pacer_timer_running());
  // A stopped channel still gives statistics, just without the QoS part.
  const auto stats = channel_->GetStatsInternal();
  ASSERT_TRUE(stats);
  EXPECT_FALSE(stats->video_qos);

  channel_->Start();
  runner_->RunUntilIdle();
  EXPECT_FALSE(channel_->IsVideoBitrateAdjustByClient());
  EXPECT_FALSE(channel_->pacing_enabled());
  source_->TakeQosParams();
  // Four seconds would hold two steps of client mode, so silence here shows that the mode really
  // ended.
  runner_->FastForwardBy(TimeDelta::FromSeconds(4));
  EXPECT_TRUE(source_->TakeQosParams().empty());
}

// The big stream's monitor counts the frames the channel admits and, with
// the encoder far below the server's target for the measured 16 s, restarts
// the encoder or switches it to software, as the server's word says.
TEST_F(LocalVideoChannelQosTest, BigStreamMonitorSeesTheSentFrames) {
  struct Case {
    uint32_t mode;
    size_t restarts;
    std::vector<int> strategies;
  } const kCases[] = {{2, 1, {}}, {3, 0, {1}}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    // Restarts and strategies pile up in the source, so each case gets a fresh one; Make then
    // passes it to the new channel.
    source_ = std::make_shared<FakeSource>();
    Make();
    // The top two bits of the word are the mode: 2 has the encoder restarted, 3 has its strategy
    // changed. The shift is done on an unsigned value, so the top bit can be used.
    channel_->SetBitrateAdjust((c.mode << 30) | (50 << 8) | 10);
    SetTarget(1000000);
    Control(MakeControl(kStreamTypeBigVideo, 1000000, 0, 0, 0));
    ASSERT_EQ(c.mode, channel_->qos()->monitor()->mode());
    source_->TakeQosParams();

    // 300-byte frames at 15 fps: some 36 kbit/s against 1 Mbit/s.
    int64_t pts = 100;
    // Continues from the last pts, so the second call extends the same stream. The IDR frame is
    // recognised by pts 100, the very first. Clock and pts both move 66 ms per frame, which keeps
    // the measured rate steady.
    auto send_until = [&](int64_t end) {
      for (; pts < end; pts += 66) {
        Send(MakeFrame(pts == 100 ? kIdr : kP, pts, 300));
        runner_->FastForwardBy(TimeDelta::FromMilliseconds(66));
      }
    };
    send_until(100 + 29000);
    EXPECT_TRUE(source_->restarts.empty()) << "still measuring";
    EXPECT_TRUE(source_->strategies.empty());
    send_until(100 + 33000);
    EXPECT_EQ(c.restarts, source_->restarts.size());
    EXPECT_EQ(c.strategies, source_->strategies);
    if (!source_->restarts.empty()) {
      EXPECT_EQ(1000000, source_->restarts[0].bitrate.value_or(0));
    }
    // Nothing was taken during the case, so this covers the whole run: 33000 / 66 = 500 frames of
    // 300 bytes.
    EXPECT_GT(manager_.Take().size(), 400u) << "the frames went out";
    channel_->Stop();
  }

  Make(kStreamTypeSmallVideo);
  EXPECT_FALSE(channel_->qos()->monitor()) << "the big stream's alone";
}

// In client mode the heartbeat answers (the manager's thread) read the
// paced frame rate and write the server values while the channel's thread
// steps the encoder and the statistics thread reads the QoS figures (run
// under TSan).
TEST_F(LocalVideoChannelQosTest, QosAcrossThreadsIsSafe) {
  Make();
  SetTarget(1500000);
  EnterClientMode(500000, 1000000);
  ASSERT_TRUE(channel_->IsVideoBitrateAdjustByClient());
  std::atomic<bool> done{false};
  std::thread stats_thread([&] {
    // Testing the flag at the end makes each thread do its work at least once, however fast the
    // main loop is.
    do {
      ASSERT_TRUE(channel_->GetStatsInternal());
      channel_->GetVideoMaxPacingDelayMs();
      channel_->IsVideoBitrateAdjustByClient();
    } while (!done.load());
  });
  std::thread manager_thread([&] {
    RemoteVideoStats server;
    uint32_t i = 0;
    do {
      server.values[0] = 1000;
      server.values[1] = 1000 - i % 50;
      server.values[4] = i % 3;
      server.values[5] = 15;
      channel_->OnGotServerStats(server);
      if (i % 100 == 0) {
        channel_->OnVideoQosChanged(
            MakeControl(kStreamTypeBigVideo, 500000, i % 40, 1000000, 800));
      }
      ++i;
    } while (!done.load());
  });
  // 150 frames of 66 ms are 9.9 s of mock time, so several of the 2 s encoder steps fall into the
  // time in which the other threads run.
  for (int i = 0; i < 150; ++i) {
    Send(MakeFrame(i % 30 ? kP : kIdr, 100 + i * 66, 2000));
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(66));
  }
  done.store(true);
  stats_thread.join();
  manager_thread.join();
  runner_->RunUntilIdle();
  EXPECT_TRUE(channel_->qos()->GetQosStats());
}

// The manager hands each video channel the heartbeat's record of its
// stream and the big channel the server's bitrate-adjust word.
TEST(LocalVideoChannelManagerTest, RoutesHeartbeatStatsAndBitrateAdjust) {
  LocalChannelManager manager(nullptr);
  auto source = std::make_shared<FakeSource>();
  scoped_refptr<LocalChannelBase> big =
      manager.CreateVideoChannel(source, kStreamTypeBigVideo);
  scoped_refptr<LocalChannelBase> small =
      manager.CreateVideoChannel(source, kStreamTypeSmallVideo);
  ASSERT_TRUE(big && small);

  sigmsg_test::Body body;
  auto* heartbeat = body.mutable_heartbeat();
  // Type 2 is the big stream and 3 the small one. Figures derived from the type show a mix-up of
  // the two records: the big stream expects 2000 and received 1800, so 200 are lost, the small one
  // 3000 and 2700, so 300.
  for (uint32_t type : {2u, 3u}) {
    auto* v = heartbeat->add_video();
    v->set_v1(type * 1000);
    v->set_v2(type * 900);
    v->set_v6(type);
    v->set_stream_type(type);
  }
  heartbeat->set_expected(7);
  heartbeat->set_received(1);
  heartbeat->mutable_bandwidth()->set_value(640000);
  heartbeat->mutable_server_ability()->set_value(3);
  HeartbeatResponse response;
  ASSERT_TRUE(response.Init(testing_util::Encode(body)));
  manager.OnRemoteStatsReceived(&response);
  // The QoS controller's record: the answer's figures, the RTT, and 15
  // while QoS gave the big stream's encoder no rate.
  manager.OnRttUpdated(120);
  RemoteQosStats qos = manager.MakeRemoteQosStats(&response);
  EXPECT_EQ(640000u, qos.bandwidth);
  EXPECT_EQ(3u, qos.server_ability);
  EXPECT_EQ(response.GetPacketRecvStats(), qos.packet_receive);
  EXPECT_EQ(120u, qos.rtt_ms);
  EXPECT_EQ(15u, qos.big_stream_encode_fps);
  // The list holds its own references to both channels, but just for the loop, so they don't
  // hinder the release at the end.
  for (const auto& [channel, type] :
       {std::make_pair(big, 2u), std::make_pair(small, 3u)}) {
    SCOPED_TRACE(type);
    const auto stats = channel->GetStatsInternal();
    ASSERT_TRUE(stats);
    EXPECT_EQ(type * 1000, stats->video_net.expected_packets);
    EXPECT_EQ(type * 100, stats->video_net.lost_packets);
    EXPECT_EQ(type, stats->video_net.server_frame_rate);
  }

  VexaServerConfig config;
  config.qos = ServerQosConfig();
  // The word is unsigned in meaning but stored in a signed field. The cast keeps the bits, so the
  // mode in the top two still reads as 2.
  config.qos->bitrate_adjust_strategy = static_cast<int32_t>(2u << 30);
  manager.OnServerConfig(config);
  // A server control gives the big stream's encoder 12 fps.
  big->SetAbilityOptions(TargetOptions(1500000, kStreamTypeBigVideo));
  VideoQoSControl control;
  control.stream_type = kStreamTypeBigVideo;
  control.encode_bitrate = 800000;
  control.frame_rate = 12;
  big->OnVideoQosChanged(control);
  auto* big_video = static_cast<LocalVideoChannel*>(big.get());
  // The channels' thread takes the control (a stop would reset it).
  for (int i = 0; i < 2000 && !big_video->qos()->qos_encode_frame_rate(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(12u, manager.MakeRemoteQosStats(&response).big_stream_encode_fps);
  // Stop waits for the channels' thread, which ran the posted word first.
  big->Stop();
  small->Stop();
  // Read after Stop, so the mode has to outlive it, unlike the control's values. big_video is a
  // plain pointer and must not be used once big is released below.
  EXPECT_EQ(2u, big_video->qos()->monitor()->mode());

  big = nullptr;
  small = nullptr;
  manager.DestroyChannel(kStreamTypeBigVideo);
  manager.DestroyChannel(kStreamTypeSmallVideo);
}

}  // namespace
}  // namespace local_video_channel_test
}  // namespace vexa
