/*
 * Feeds audio frames into a LocalAudioChannel and checks the packets it hands to a recording
 * manager, whose Take() returns what has gathered since the previous call. The first fixture runs
 * the channel on a mock-time runner in the test's own thread, so posted work happens when a test
 * runs the runner. The later tests give the channel a real thread and feed it from outside, some
 * of them holding that thread at a gate so that frames pile up in the intake ring. Set-up follows
 * one order throughout: identity and crypto state, then the transport protocol, then Start.
 */
#include "vexa/channel/local_audio_channel.h"

#include <math.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/functional/bind.h"
#include "base/synchronization/lock.h"
#include "base/synchronization/waitable_event.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/pts.h"
#include "testing/allocation_counter.h"
#include "testing/mock_time_task_runner.h"
#include "testing/room_sim/media_relay.h"
#include "testing/scoped_log_recorder.h"
#include "vexa/channel/local_channel_manager.h"
#include "vexa/channel/test/recording_local_channel_manager.h"
#include "vexa/udt/udt_packet.h"
#include "vexa/udt/udt_packet_reader.h"

namespace vexa {
namespace local_audio_channel_test {
namespace {

using mav_base::TimeDelta;

constexpr uint64_t kTinyid = 0x1234567890;
constexpr uint32_t kRoom = 4321;

// Keeps what the channels hand over instead of sending it.
class RecordingManager : public RecordingLocalChannelManager {
 public:
  RecordingManager() : RecordingLocalChannelManager(nullptr) {}
};

// An outside source that records the bitrates it is given.
class FakeSource : public AudioSourceInterface {
 public:
  mavel::audio::AudioEncodeParams GetEncodeParams() const override {
    return params;
  }
  void SetEncodeBitrate(int bps) override {
    // GetEncodeParams returns the same struct, so the channel reads back the bitrate it set last,
    // and a test can check params after the runner has run.
    params.bitrate_bps = bps;
    bitrates.push_back(bps);
  }
  void SetFrameLength(int ms) override { params.frame_length_ms = ms; }
  AudioSourceStats GetStats() const override { return AudioSourceStats(); }

  mavel::audio::AudioEncodeParams params;
  std::vector<int> bitrates;
};

// Opens the history for the checks that FEC packets stay out of it.
class TestChannel : public LocalAudioChannel {
 public:
  using LocalAudioChannel::LocalAudioChannel;

  std::optional<UdtPacketHistory::StoredPacket> Stored(uint32_t sequence) {
    // The history is guarded by its own lock, because retransmission requests may read it from a
    // thread other than the channel's. The result can be empty, or hold a null packet, so callers
    // test both.
    mav_base::AutoLock lock(history_lock_);
    return history_.GetPackets(sequence);
  }

 private:
  // Private because the object is reference counted: it dies when the last scoped_refptr lets go,
  // not through a direct delete.
  ~TestChannel() override = default;
};

PacketInfo Parse(const udt::UdtPacket& packet) {
  PacketInfo info;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
  // After a failed parse the caller goes on with whatever info holds, and the test is already
  // marked failed.
  EXPECT_TRUE(ParsePacket(packet.buffer, &info));
  return info;
}

// Byte i of the payload is (i + timestamp) modulo 256, so frames with nearby timestamps differ: 20
// gives 20 to 79, 40 gives 40 to 99. CarriedBy rebuilds this pattern to recognise a frame, so the
// two must change together.
std::unique_ptr<mavel::audio::AudioPacket> Encoded(uint32_t timestamp,
                                                   size_t size = 60) {
  auto packet = std::make_unique<mavel::audio::AudioPacket>();
  packet->metadata.codec_format = mavel::audio::kAudioCodecFormatOpus;
  packet->payload = mavel::CopyOnWriteBuffer(size);
  for (size_t i = 0; i < size; ++i)
    packet->payload.data()[i] = static_cast<uint8_t>(i + timestamp);
  packet->timestamp = timestamp;
  return packet;
}

// 20 ms of a 1 kHz tone at -6 dBFS, 48 kHz mono.
std::unique_ptr<mavel::audio::AudioPacket> Pcm(uint32_t timestamp) {
  auto packet = std::make_unique<mavel::audio::AudioPacket>();
  packet->metadata.codec_format = mavel::audio::kAudioCodecFormatPCM;
  // 20 ms at 48 kHz is 960 samples, at 2 bytes each 1920 bytes.
  packet->payload = mavel::CopyOnWriteBuffer(960 * 2);
  for (int i = 0; i < 960; ++i) {
    // timestamp * 48 turns milliseconds into a sample index, so the tone runs on from frame to
    // frame without a jump: the frame at 20 ms starts at sample 960. 16383 is half of the 16-bit
    // peak, which gives the -6 dB.
    const int16_t s = static_cast<int16_t>(
        16383 * sin(2 * M_PI * 1000 * (timestamp * 48 + i) / 48000.0));
    // Copying the bytes avoids writing an int16_t through a pointer that is typed for bytes.
    memcpy(packet->payload.data() + 2 * i, &s, 2);
  }
  packet->timestamp = timestamp;
  return packet;
}

// Copies the matching packets and keeps their order, so index 1 of the result is the second packet
// of that kind sent.
std::vector<udt::UdtPacket> OfKind(const std::vector<udt::UdtPacket>& all,
                                   udt::UdtPacket::Kind kind) {
  std::vector<udt::UdtPacket> out;
  for (const udt::UdtPacket& p : all) {
    if (p.kind == kind)
      out.push_back(p);
  }
  return out;
}

// Members are destroyed in reverse order of declaration, so the runner, the manager and the crypto
// state outlive channel_. Keep channel_ last when adding members.
class LocalAudioChannelTest : public testing::Test {
 protected:
  void TearDown() override {
    // A test may have stopped the channel itself, in which case state() reads 2 and Stop is not
    // called again.
    if (channel_ && channel_->state() != 2)
      channel_->Stop();
    channel_ = nullptr;
    runner_->ClearPendingTasks();
  }

  // Builds a channel and, unless start is false, starts it. A test may call this repeatedly: the
  // assignment drops the fixture's reference to the previous channel, so tests that loop stop the
  // old one first. crypto_ is handed over here, so a test that wants encryption fills it
  // beforehand.
  void Make(AudioSourceInterface* source = nullptr, bool start = true) {
    channel_ = mav_base::MakeRefCounted<TestChannel>(
        &manager_, nullptr, source, runner_, nullptr, runner_->clock());
    internal::SelfSettings self;
    self.tinyid = kTinyid;
    self.room_id = kRoom;
    self.location_id = 9;
    channel_->UpdateUdtInfo(&self, &crypto_);
    channel_->OnConnectionServerChanged(kTransportProtocolUdp);
    if (start)
      channel_->Start();
    // The set-up calls may leave tasks on the runner; running them now means a test begins with an
    // idle channel.
    runner_->RunUntilIdle();
  }

  // r goes into fec_ratio and k into fec_depth. The ARQ budget is set generously, at 1000000, so
  // that the resend counts in these tests depend on the round-trip time and r, not on a rate
  // limit.
  AudioQoSControl Qos(uint32_t bitrate, uint32_t r, uint32_t k) {
    AudioQoSControl control;
    control.encode_bitrate = bitrate;
    control.encoder_value = 20;
    control.fec_ratio = r;
    control.fec_depth = k;
    control.arq_bitrate = 1000000;
    return control;
  }

  // Hands over one frame and runs what that posted, so on UDP the resulting packets are in
  // manager_ on return. This does not move the mock clock; tests that depend on a timer call
  // FastForwardBy.
  void Frame(std::unique_ptr<mavel::audio::AudioPacket> packet) {
    channel_->SendFrame(std::move(packet));
    runner_->RunUntilIdle();
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  // Makes runner_ the current sequence for the test's thread, so code that asks for the current
  // task runner gets the mock one. It is built from runner_ and must be declared after it.
  mav_base::SequencedTaskRunnerHandle handle_{runner_};
  RecordingManager manager_;
  internal::CryptoState crypto_;
  scoped_refptr<TestChannel> channel_;
};

TEST_F(LocalAudioChannelTest, TakesFramesOnlyWhileStarted) {
  Make(nullptr, /*start=*/false);
  Frame(Encoded(20));
  EXPECT_TRUE(manager_.Take().empty()) << "before Start";

  channel_->Start();
  Frame(Encoded(40));
  // One packet and not two: the frame refused before Start was dropped, not kept for later. The
  // check after Resume shows the same for the paused frame.
  EXPECT_EQ(1u, manager_.Take().size());

  channel_->Pause();
  Frame(Encoded(60));
  EXPECT_TRUE(manager_.Take().empty()) << "after Pause";

  channel_->Resume();
  Frame(Encoded(80));
  EXPECT_EQ(1u, manager_.Take().size());
}

TEST_F(LocalAudioChannelTest, MediaPacketsCarryHeaderAndMonotonicTimestamps) {
  Make();
  Frame(Encoded(100));
  Frame(Encoded(100));  // the same timestamp again
  Frame(Encoded(90));   // an older one
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  ASSERT_EQ(3u, sent.size());
  // A timestamp that is not newer than the last one sent is replaced by the last plus one: the
  // second 100 becomes 101, and 90 becomes 102.
  const uint32_t want_ts[] = {100, 101, 102};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const PacketInfo info = Parse(sent[i]);
    EXPECT_EQ(UdtPacketizer::kCommandMedia, info.command);
    EXPECT_EQ(kTinyid, info.tinyid);
    EXPECT_EQ(kRoom, info.room_id);
    EXPECT_EQ(i + 1, info.seq);
    // Three frames do not fill a FEC group of four, so no FEC packet uses up a mixed number and
    // both counters agree here.
    EXPECT_EQ(i + 1, info.mixed_seq);
    EXPECT_EQ(want_ts[i], info.timestamp);
    EXPECT_EQ(want_ts[i], sent[i].timestamp);
    EXPECT_EQ(udt::UdtPacket::kMedia, sent[i].kind);
    EXPECT_EQ(static_cast<int>(kStreamTypeAudio), sent[i].stream_type);
  }
}

TEST_F(LocalAudioChannelTest, FecFourToOneHasOwnSequenceAndStaysOutOfHistory) {
  Make();
  for (uint32_t i = 0; i < 8; ++i)
    Frame(Encoded(20 * (i + 1)));
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  // Eight media packets plus one FEC packet per group of four: 8 + 2 = 10. No QoS message was
  // given, so this is the ratio the channel starts with on UDP.
  ASSERT_EQ(10u, sent.size());
  const std::vector<udt::UdtPacket> fec = OfKind(sent, udt::UdtPacket::kFec);
  ASSERT_EQ(2u, fec.size());
  // Each FEC packet follows the fourth packet of its group.
  EXPECT_EQ(udt::UdtPacket::kFec, sent[4].kind);
  EXPECT_EQ(udt::UdtPacket::kFec, sent[9].kind);
  for (size_t i = 0; i < fec.size(); ++i) {
    const PacketInfo info = Parse(fec[i]);
    EXPECT_EQ(UdtPacketizer::kCommandFec, info.command);
    EXPECT_EQ(i + 1, info.seq) << "the FEC counter, not the raw one";
    EXPECT_EQ(i + 1, fec[i].sequence);
  }
  // Mixed numbers run over every packet.
  for (size_t i = 0; i < sent.size(); ++i)
    EXPECT_EQ(i + 1, Parse(sent[i]).mixed_seq);
  // FEC sequence numbers 1 and 2 did not replace media packets 1 and 2.
  for (uint32_t seq = 1; seq <= 8; ++seq) {
    auto stored = channel_->Stored(seq);
    // The history is looked up by sequence number alone, so a FEC packet stored under its own
    // number would hide the media packet of the same number. Both the optional and its pointer are
    // checked before use.
    ASSERT_TRUE(stored && stored->packet) << seq;
    EXPECT_FALSE(stored->packet->is_fec()) << seq;
  }
}

TEST_F(LocalAudioChannelTest, EndOfStreamPacketsOnMutedFramesWhenModeIsOne) {
  Make();
  Frame(Encoded(20));
  // Throws away the packet of the unmuted frame, so that the loop below counts muted frames alone.
  manager_.Take();
  AudioMuteSettings settings;
  settings.mode = 1;
  channel_->MuteAudio(true, settings);
  runner_->RunUntilIdle();
  std::vector<int> frames_with_packet;
  uint32_t last_ts = 20;
  for (int n = 1; n <= 12; ++n) {
    Frame(Encoded(20 + 20 * n));
    for (const udt::UdtPacket& p : manager_.Take()) {
      // Muted media packets still count towards FEC groups, so a FEC packet can turn up here; it
      // is not an end-of-stream packet.
      if (p.kind != udt::UdtPacket::kMedia)
        continue;
      frames_with_packet.push_back(n);
      const PacketInfo info = Parse(p);
      EXPECT_EQ(UdtPacketizer::kCommandMedia, info.command);
      // Compared with the previous packet across the whole run, starting from the unmuted frame at
      // 20, so the switch to muting must not step back in time either.
      EXPECT_GT(p.timestamp, last_ts);
      last_ts = p.timestamp;
    }
  }
  // The first four muted frames each give a packet, then the gaps widen to 2 and 4 frames: 4 + 2 =
  // 6, 6 + 4 = 10. Frames 11 and 12 stay silent.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 6, 10}), frames_with_packet);
  EXPECT_TRUE(channel_->IsMutedWithoutData());
  EXPECT_EQ(1, channel_->GetAudioMuteMode());
}

TEST_F(LocalAudioChannelTest, AutoMutedPcmReplacesTheInput) {
  Make();
  for (uint32_t t = 20; t <= 200; t += 20)
    Frame(Pcm(t));
  // Raw frames pass through the channel's own encoder, so the clock moves one more frame length
  // before the packets are collected.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  std::vector<udt::UdtPacket> tone =
      OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  // Ten frames went in. The loose bound leaves room for what the encoder holds back, yet gives
  // enough packets to measure the size of the tone.
  ASSERT_GE(tone.size(), 5u) << "the own encoder produced the tone";
  size_t tone_bytes = 0;
  for (const udt::UdtPacket& p : tone)
    tone_bytes = std::max(tone_bytes, p.buffer.size());

  AudioMuteSettings settings;
  settings.auto_produce_muted_pcm = true;
  channel_->MuteAudio(true, settings);
  runner_->RunUntilIdle();
  // The producer supplies silent audio, so the channel is muted but does have data, unlike the
  // mode 1 case above.
  EXPECT_FALSE(channel_->IsMutedWithoutData());
  // One second of the tone: every input frame is dropped, the producer's
  // silence goes out instead at one packet per 20 ms.
  for (int i = 0; i < 50; ++i) {
    channel_->SendFrame(Pcm(220 + 20 * i));
    // The producer runs on a timer, so the clock has to advance with the input. 50 steps of 20 ms
    // are one second, about 50 packets; the bounds of 48 and 52 allow for a tick at either end.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  }
  const std::vector<udt::UdtPacket> muted =
      OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  EXPECT_GE(muted.size(), 48u);
  EXPECT_LE(muted.size(), 52u);
  for (const udt::UdtPacket& p : muted)
    EXPECT_LT(p.buffer.size(), tone_bytes) << "silence, not the tone";

  channel_->MuteAudio(false, settings);
  runner_->RunUntilIdle();
  // No frame is fed after the unmute, so a packet in these 100 ms, five producer periods, could
  // come from the producer alone.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  EXPECT_TRUE(manager_.Take().empty()) << "the producer stopped";
}

TEST_F(LocalAudioChannelTest, AnswersArqRequests) {
  Make();
  channel_->OnRttUpdated(150);
  // A round-trip time of 150 and a ratio of 200 are the last values at which a repeated request
  // still earns a second copy. The next test steps just past each of them.
  channel_->OnAudioQosChanged(Qos(40000, 200, 4));
  runner_->RunUntilIdle();
  for (uint32_t i = 1; i <= 6; ++i)
    Frame(Encoded(20 * i));
  manager_.Take();

  // Four resends of packet 3: the second and the fourth go twice.
  const size_t want_copies[] = {1, 2, 1, 2};
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n + 1);
    // The return value lists the sequence numbers that could not be answered. The resent packets
    // are there without running the runner, so the request is served on the calling thread.
    const std::vector<uint32_t> missing = channel_->OnArqRequest({3});
    EXPECT_TRUE(missing.empty());
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    ASSERT_EQ(want_copies[n], sent.size());
    for (const udt::UdtPacket& p : sent) {
      EXPECT_EQ(udt::UdtPacket::kResent, p.kind);
      EXPECT_EQ(3u, p.sequence);
      const PacketInfo info = Parse(p);
      // A resent packet keeps its original sequence number, but its command changes from media to
      // retransmit.
      EXPECT_EQ(UdtPacketizer::kCommandRetransmit, info.command);
      EXPECT_EQ(3u, info.seq);
    }
  }

  // A restart empties the history: a number older than what it holds
  // since comes back.
  channel_->OnConnectionServerChanged(kTransportProtocolUdp);
  runner_->RunUntilIdle();
  Frame(Encoded(200));
  // The new frame's packet is discarded, so the final check sees nothing but what the request
  // itself might send.
  manager_.Take();
  EXPECT_EQ((std::vector<uint32_t>{3}), channel_->OnArqRequest({3}));
  EXPECT_TRUE(manager_.Take().empty());
}

TEST_F(LocalAudioChannelTest, NoExtraArqCopyAboveRttOrBelowRate) {
  struct Case {
    int rtt;
    uint32_t r;
  } const kCases[] = {{151, 200}, {150, 199}, {100, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "rtt " << c.rtt << " R " << c.r);
    Make();
    channel_->OnRttUpdated(c.rtt);
    channel_->OnAudioQosChanged(Qos(40000, c.r, 4));
    runner_->RunUntilIdle();
    for (uint32_t i = 1; i <= 4; ++i)
      Frame(Encoded(20 * i));
    // Reads the number from the second media packet instead of assuming it. Four frames were sent,
    // so index 1 exists.
    const uint32_t second =
        OfKind(manager_.Take(), udt::UdtPacket::kMedia)[1].sequence;
    // Four requests, because the doubled copies would show on the second and the fourth.
    for (int n = 0; n < 4; ++n) {
      channel_->OnArqRequest({second});
      EXPECT_EQ(1u, manager_.Take().size()) << n + 1;
    }
    // The next round's Make replaces channel_, so this one is stopped before its reference goes.
    channel_->Stop();
  }
}

TEST_F(LocalAudioChannelTest, QosBitrateWhileMutedFecCountAndRestart) {
  FakeSource source;
  Make(&source);
  // Muted (mode 0): the source drops to 4096 bps and QoS keeps it there.
  AudioMuteSettings settings;
  channel_->MuteAudio(true, settings);
  runner_->RunUntilIdle();
  EXPECT_EQ(4096, source.params.bitrate_bps);
  channel_->OnAudioQosChanged(Qos(32000, 100, 4));
  runner_->RunUntilIdle();
  EXPECT_EQ(4096, source.params.bitrate_bps);
  // Unmuted without requested parameters: 40960, then QoS's target; a
  // target at or below 4096 falls back to 40960.
  channel_->MuteAudio(false, settings);
  runner_->RunUntilIdle();
  // The 32000 that arrived during the mute is not applied on unmute: the source returns to 40960
  // and takes a target when the next QoS message comes.
  EXPECT_EQ(40960, source.params.bitrate_bps);
  channel_->OnAudioQosChanged(Qos(32000, 100, 4));
  runner_->RunUntilIdle();
  EXPECT_EQ(32000, source.params.bitrate_bps);
  channel_->OnAudioQosChanged(Qos(4096, 100, 4));
  runner_->RunUntilIdle();
  EXPECT_EQ(40960, source.params.bitrate_bps);

  // The rows fit r * k / 100, at least 1 and at most 4: 50 * 4 / 100 is 2, 10 * 4 / 100 is 0.4 and
  // gives 1, and 300 * 6 / 100 is 18 and gives 4. A ratio of 0 turns FEC off and the count reads
  // 1.
  struct Case {
    uint32_t r;
    uint32_t k;
    bool fec;
    int count;
  } const kCases[] = {
      {0, 4, false, 1},  {10, 4, true, 1},  {50, 4, true, 2},
      {100, 4, true, 4}, {300, 6, true, 4}, {100, 2, true, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "R " << c.r << " k " << c.k);
    channel_->OnAudioQosChanged(Qos(32000, c.r, c.k));
    runner_->RunUntilIdle();
    EXPECT_EQ(c.fec, channel_->fec_enabled());
    EXPECT_EQ(c.count, channel_->fec_count());
    // The rate is reported as requested, not as capped: 300 stays 300 although the count stops at
    // 4.
    EXPECT_EQ(c.r, channel_->redundancy_rate());
  }

  // FEC off, then a protocol change restarts: 4:1 on UDP, off on TCP with
  // the send queue's timer.
  channel_->OnAudioQosChanged(Qos(32000, 0, 4));
  channel_->OnConnectionServerChanged(kTransportProtocolUdp);
  runner_->RunUntilIdle();
  EXPECT_TRUE(channel_->fec_enabled());
  EXPECT_FALSE(channel_->tcp_queue().timer_running());
  channel_->OnConnectionServerChanged(kTransportProtocolTcp);
  runner_->RunUntilIdle();
  EXPECT_FALSE(channel_->fec_enabled());
  EXPECT_TRUE(channel_->tcp_queue().timer_running());
  // On TCP the packets leave through the queue, without FEC.
  manager_.Take();
  for (uint32_t i = 1; i <= 8; ++i)
    Frame(Encoded(20 * i));
  // On TCP, packets wait for the queue's timer, which running the idle tasks does not reach; 40 ms
  // of mock time lets it fire.
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(40));
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  // The same eight frames would give ten packets on UDP.
  EXPECT_EQ(8u, sent.size());
  EXPECT_TRUE(OfKind(sent, udt::UdtPacket::kFec).empty());
}

TEST_F(LocalAudioChannelTest, StatisticsPositionsAndResendCountReset) {
  Make();
  channel_->OnRttUpdated(300);
  // With a round trip of 300 and a ratio of 25, a request earns a single copy, so the two numbers
  // requested below count as exactly two resends.
  channel_->OnAudioQosChanged(Qos(40000, 25, 4));
  runner_->RunUntilIdle();
  // The first value minus the second is 10, which is 10 % of the first. The smoothed loss gives
  // the new figure a weight of 0.8 and the old one 0.2: 8 from a start of zero, then 1.6 + 8 =
  // 9.6, cut to 9.
  const AudioStats server{{100, 90, 3, 4, 5}};
  channel_->OnGotServerStats(server);
  EXPECT_EQ(8, channel_->server_loss()) << "trunc(0.8 x 10 %)";
  channel_->OnGotServerStats(server);
  EXPECT_EQ(9, channel_->server_loss()) << "trunc(0.2 x 8 + 8)";
  for (uint32_t i = 1; i <= 60; ++i) {
    channel_->SendFrame(Encoded(20 * i));
    // 60 frames cover 1.2 seconds of mock time, so the bitrates below are measured over a
    // realistic stretch and not at a single instant.
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
    if (i == 20)
      channel_->OnArqRequest({15, 16});
  }

  auto stats = channel_->GetStatsInternal();
  ASSERT_TRUE(stats);
  EXPECT_EQ(static_cast<int32_t>(kStreamTypeAudio), stats->stream_type);
  const LocalAudioNetStats& n = stats->audio_net;
  // The total also contains the FEC and the resent packets, so it exceeds the media rate.
  EXPECT_GT(n.all_sent_bitrate, n.media_bitrate);              // N1
  EXPECT_EQ(25u, n.redundancy_rate);                           // N2
  EXPECT_EQ(3u, n.server_value_3);                             // N3
  EXPECT_EQ(4u, n.server_value_4);                             // N4
  EXPECT_EQ(2u, n.resend_count);                               // N5
  // This is the server's first value, not a local count: 60 frames were sent here.
  EXPECT_EQ(100u, n.sent_packets);                             // N6
  EXPECT_EQ(10u, n.server_value_1_minus_2);                    // N7
  EXPECT_EQ(5u, n.lost_packets);                               // N8
  EXPECT_EQ(20u, n.frame_duration);                            // N9
  EXPECT_GT(n.fec_bitrate, 0u);                                // N10
  EXPECT_GT(n.arq_bitrate, 0u);                                // N11
  EXPECT_GT(n.media_bitrate, n.fec_bitrate);                   // N12
  // The frames arrived already encoded, so there was no encoding step to time.
  // CaptureToEncodeCostAveragesSinceLastRead covers raw frames.
  EXPECT_FALSE(n.capture_to_encode_cost.has_value());          // N13
  EXPECT_FALSE(n.pacing_duration.has_value()) << "no pacing";  // N14
  EXPECT_EQ(48000u, stats->audio_source.sample_rate.value_or(0));
  EXPECT_TRUE(stats->audio_source.bitrate.has_value());

  // The resend count is cleared after every second read.
  EXPECT_EQ(2u, channel_->GetStatsInternal()->audio_net.resend_count);
  // The read at the top of the test was the first and the one just above the second, after which
  // the count was cleared; this is the third.
  EXPECT_EQ(0u, channel_->GetStatsInternal()->audio_net.resend_count);
  channel_->OnArqRequest({57});
  // The fourth read, so it still shows the new resend and then clears it. The fifth, below, finds
  // 0.
  EXPECT_EQ(1u, channel_->GetStatsInternal()->audio_net.resend_count);
  EXPECT_EQ(0u, channel_->GetStatsInternal()->audio_net.resend_count);
}

// Every packet kind opens with the room key in the simulator's own GCM
// code; a resent packet only because it was sealed after the command
// rewrite (the command is part of the nonce).
TEST_F(LocalAudioChannelTest, EveryPacketOpensWithTheKey) {
  // Has to be filled before Make, which hands the crypto state to the channel.
  crypto_.enabled = true;
  crypto_.key = "0123456789abcdef";
  crypto_.tag_length = 12;
  Make();
  channel_->OnAudioQosChanged(Qos(40000, 25, 4));
  runner_->RunUntilIdle();
  for (uint32_t i = 1; i <= 4; ++i)
    Frame(Encoded(20 * i));
  std::vector<udt::UdtPacket> sent = manager_.Take();
  EXPECT_EQ(OfKind(sent, udt::UdtPacket::kFec).size(), 1u);
  channel_->OnArqRequest({2});
  const std::vector<udt::UdtPacket> resent = manager_.Take();
  ASSERT_EQ(1u, resent.size());
  // Appended last, so the resent packet sits at index 5, after four media packets and the FEC
  // packet at index 4.
  sent.push_back(resent[0]);
  // Plain numbers instead of the packetizer's constants, so a wrong constant would not pass
  // unnoticed.
  const int want_command[] = {1009, 1009, 1009, 1009, 1011, 1013};
  ASSERT_EQ(6u, sent.size());
  std::string media_2;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bytes(reinterpret_cast<const char*>(sent[i].buffer.cdata()),
                      sent[i].buffer.size());
    room_sim::UdtHeader h;
    ASSERT_TRUE(room_sim::ParseUdt(bytes, &h));
    // Command and tinyid are read while the packet is still sealed, because the header stays in
    // the clear.
    EXPECT_EQ(want_command[i], h.cmd);
    EXPECT_EQ(kTinyid, h.tinyid);
    ASSERT_TRUE(room_sim::OpenUdt(&bytes, crypto_.key, 12));
    // OpenUdt changes the bytes in place, so the header is parsed again before its payload offset
    // and length are used.
    ASSERT_TRUE(room_sim::ParseUdt(bytes, &h));
    const std::string payload = bytes.substr(h.payload_offset, h.payload_len);
    if (i == 1)
      media_2 = payload;
    if (i == 5) {
      // The two were sealed separately under different commands, so it is the opened payloads that
      // can be compared, not the packets.
      EXPECT_EQ(media_2, payload) << "the resent packet is packet 2";
    }
  }
}

// The send-time TLV (low 16 bits of the network time in ms).
uint16_t SendTime(const udt::UdtPacket& packet) {
  const PacketInfo info = Parse(packet);
  PacketExtInfo ext;
  ParseExtraPacketInfo(packet.buffer.cdata() + info.ext_offset, info.ext_length,
                       &ext);
  EXPECT_TRUE(ext.send_time_10001 || ext.send_time_10003);
  // When both TLVs are present, 10003 wins. The fallback to 0 keeps the function going after the
  // EXPECT above has failed.
  return ext.send_time_10003 ? *ext.send_time_10003
                             : ext.send_time_10001.value_or(0);
}

TEST_F(LocalAudioChannelTest, ChorusShiftsTheNetworkTimestamp) {
  // With chorus off the shift is 0. With it on, the shift is minus the packet's age, plus the 50
  // ms delay for type 1: an age of 100 gives -100 + 50 = -50.
  struct Case {
    bool chorus;
    uint32_t audio_type;
    int packet_age_ms;
    int shift_ms;
  } const kCases[] = {
      {false, 1, 0, 0},     {true, 0, 0, 0},     {true, 1, 0, 50},
      {true, 0, 100, -100}, {true, 1, 100, -50},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << "chorus " << c.chorus << " type " << c.audio_type << " age "
                 << c.packet_age_ms);
    Make();
    // Chorus off: the packet's age plays no part.
    Frame(Encoded(mavel::PTS::NowMs() - 1000));
    // The baseline, taken with chorus off. Its frame is a second old, so the later frame, at most
    // 100 ms old, stays newer and its timestamp is not pushed forward by the monotonic rule.
    const uint16_t before = SendTime(manager_.Take().at(0));
    ChorusParam chorus;
    chorus.enabled = c.chorus;
    chorus.value = c.audio_type;
    channel_->SetChorusParam(chorus);
    channel_->SetChorusBgmDelay(50);
    Frame(Encoded(mavel::PTS::NowMs() - c.packet_age_ms));
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    ASSERT_FALSE(sent.empty());
    // Just 16 bits of the time are sent, so they can wrap between the two packets. Narrowing the
    // difference to int16_t undoes that: from 65530 to 44 is -65486, which becomes 50.
    const int16_t shift = static_cast<int16_t>(SendTime(sent.back()) - before);
    // Wall time runs on between the two packets; a few ms at most.
    EXPECT_GE(shift, c.shift_ms - 1);
    EXPECT_LE(shift, c.shift_ms + 20);
    channel_->Stop();
  }
}

// N13: the mean capture-to-encode time of the raw frames since the last
// read, absent when there were none.
TEST_F(LocalAudioChannelTest, CaptureToEncodeCostAveragesSinceLastRead) {
  Make();
  for (uint32_t i = 1; i <= 4; ++i) {
    // Raw PCM is needed, because frames that arrive encoded are not timed.
    auto frame = Pcm(20 * i);
    // Makes the four frames look 10, 20, 30 and 40 ms old. The age is taken from the wall clock,
    // which the mock runner does not control, hence the 10 ms of slack above the mean of 25.
    frame->timestamp_for_local_delay = mavel::PTS::NowMs() - 10 * i;
    Frame(std::move(frame));
  }
  const OptU32 cost =
      channel_->GetStatsInternal()->audio_net.capture_to_encode_cost;
  ASSERT_TRUE(cost.has_value());
  // (10 + 20 + 30 + 40) / 4, and the wall clock runs on a little.
  EXPECT_GE(*cost, 25u);
  EXPECT_LE(*cost, 35u);
  // The first read used up the samples and no frame came since, so the value is absent rather than
  // 0.
  EXPECT_FALSE(channel_->GetStatsInternal()
                   ->audio_net.capture_to_encode_cost.has_value());
}

// The options are rewritten on other threads while they are read: each read
// is a whole copy of one write.
TEST_F(LocalAudioChannelTest, AbilityOptionsReadAsCopies) {
  Make();
  AudioAbilityOptions first;
  // Both fields start equal, so a read that comes before the writer's first write passes too.
  first.audio_settings.encode_bitrate = 0;
  first.audio_settings.sample_rate = 0;
  channel_->SetAbilityOptions(first);
  std::thread writer([this] {
    for (uint32_t i = 0; i < 2000; ++i) {
      AudioAbilityOptions options;
      // Writes the same number to both fields; a read that mixed two writes would show two
      // different ones.
      options.audio_settings.encode_bitrate = i;
      options.audio_settings.sample_rate = i;
      channel_->SetAbilityOptions(options);
    }
  });
  for (int i = 0; i < 2000; ++i) {
    const AudioAbilityOptions read = channel_->GetAbilityOptions();
    ASSERT_EQ(read.audio_settings.encode_bitrate,
              read.audio_settings.sample_rate);
  }
  writer.join();
  // After the join no write is outstanding, so the last value of i, 1999, must be there.
  EXPECT_EQ(1999u, channel_->GetAbilityOptions().audio_settings.sample_rate);
}

// The channel on its own thread while the manager's thread answers
// retransmission requests and reads statistics, and another thread asks the
// pacing figures: the shared state is locked or atomic.
TEST(LocalAudioChannelThreadTest, ArqAndStatisticsBesideTheChannelThread) {
  RecordingManager manager;
  mav_base::Thread thread("Vexa_LocalAudioChannel");
  ASSERT_TRUE(thread.Start());
  auto channel = mav_base::MakeRefCounted<LocalAudioChannel>(
      &manager, nullptr, nullptr, thread.task_runner(), nullptr);
  internal::SelfSettings self;
  self.tinyid = kTinyid;
  internal::CryptoState crypto;
  crypto.enabled = true;
  crypto.key = "0123456789abcdef";
  crypto.tag_length = 16;
  channel->UpdateUdtInfo(&self, &crypto);
  channel->OnConnectionServerChanged(kTransportProtocolUdp);
  channel->Start();
  AudioQoSControl control;
  control.encode_bitrate = 40000;
  control.fec_ratio = 200;
  control.fec_depth = 4;
  control.arq_bitrate = 1000000;
  channel->OnAudioQosChanged(control);
  // Together with the ratio of 200, this round-trip time allows second copies, so that path runs
  // beside the channel's thread as well.
  channel->OnRttUpdated(100);

  std::atomic<bool> done{false};
  // The results are ignored. These calls are here to read the shared state while the other two
  // threads change it.
  std::thread pacing([&] {
    while (!done.load()) {
      channel->IsAudioPacingSend();
      channel->GetAudioCacheBytes();
      channel->IsMutedWithoutData();
      channel->GetAbilityOptions();
    }
  });
  AudioMuteSettings settings;
  settings.mode = 1;
  for (uint32_t i = 1; i <= 200; ++i) {
    channel->SendFrame(Encoded(20 * i));
    if (i % 10 == 0)
      channel->OnArqRequest({i - 5, i - 4});
    if (i % 25 == 0)
      channel->GetStatsInternal();
    if (i == 100)
      channel->MuteAudio(true, settings);
    if (i == 150)
      channel->MuteAudio(false, settings);
  }
  // Stops the channel while the other thread is still asking, so the queries overlap the shutdown
  // too; that thread is ended afterwards.
  channel->Stop();
  done.store(true);
  pacing.join();
  EXPECT_GT(OfKind(manager.Take(), udt::UdtPacket::kResent).size(), 0u);
  thread.Stop();
}


// --- frames handed over from other threads ---

// Whether the media packet carries the frame Encoded(timestamp) made, or
// silence in its place.
enum class Carried { kFrame, kSilence, kOther };
// Searches the whole packet, so the header's length does not matter, but the packet must be
// unencrypted. kSize has to match the default size in Encoded. The frame pattern is never all
// zeros, so the two searches cannot both match by mistake.
Carried CarriedBy(const udt::UdtPacket& packet, uint32_t timestamp) {
  constexpr size_t kSize = 60;
  std::string frame(kSize, '\0');
  for (size_t i = 0; i < kSize; ++i)
    frame[i] = static_cast<char>(i + timestamp);
  const std::string bytes(
      reinterpret_cast<const char*>(packet.buffer.cdata()),
      packet.buffer.size());
  if (bytes.find(frame) != std::string::npos)
    return Carried::kFrame;
  if (bytes.find(std::string(kSize, '\0')) != std::string::npos)
    return Carried::kSilence;
  return Carried::kOther;
}

// Marks its destruction, so that a test sees the channel let go of.
class WatchedChannel : public LocalAudioChannel {
 public:
  WatchedChannel(LocalChannelManager* manager,
                 scoped_refptr<mav_base::SequencedTaskRunner> runner,
                 std::atomic<bool>* destroyed)
      : LocalAudioChannel(manager, nullptr, nullptr, std::move(runner),
                          nullptr),
        destroyed_(destroyed) {}

 private:
  // Atomic because the last reference may be dropped on the channel's thread or a capture thread.
  // The flag belongs to the test and must outlive the channel.
  ~WatchedChannel() override { destroyed_->store(true); }
  std::atomic<bool>* const destroyed_;
};

// A started channel on a thread of its own, fed from the test's thread.
class LocalAudioChannelIntakeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(thread_.Start());
    channel_ = mav_base::MakeRefCounted<WatchedChannel>(
        &manager_, thread_.task_runner(), &destroyed_);
    internal::SelfSettings self;
    self.tinyid = kTinyid;
    channel_->UpdateUdtInfo(&self, &crypto_);
    channel_->OnConnectionServerChanged(kTransportProtocolUdp);
    // Media packets only: FEC off.
    AudioQoSControl control;
    control.encode_bitrate = 40000;
    control.encoder_value = 20;
    control.arq_bitrate = 1000000;
    channel_->OnAudioQosChanged(control);
    channel_->Start();
    // Waits until the set-up has run on the channel's thread, so that a test's first frame meets a
    // started channel.
    Flush();
  }
  void TearDown() override {
    if (channel_)
      channel_->Stop();
    channel_ = nullptr;
    // Tasks still posted may hold a reference to the channel. The thread is stopped first so that
    // these are gone when destroyed_ is read.
    thread_.Stop();
    EXPECT_TRUE(destroyed_.load()) << "the channel was let go of";
  }

  // Until the channel's thread has run everything posted so far.
  void Flush() {
    mav_base::WaitableEvent done;
    thread_.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(&mav_base::WaitableEvent::Signal,
                                      mav_base::Unretained(&done)));
    done.Wait();
  }

  // Holds the channel's thread until the returned gate is signalled.
  std::shared_ptr<mav_base::WaitableEvent> Block() {
    // Shared, because the task goes on waiting on the gate after this function has returned. The
    // entered event can live on the stack, since the function waits for its signal.
    auto gate = std::make_shared<mav_base::WaitableEvent>();
    mav_base::WaitableEvent entered;
    thread_.task_runner()->PostTask(
        FROM_HERE, mav_base::BindOnce(
                       [](std::shared_ptr<mav_base::WaitableEvent> gate,
                          mav_base::WaitableEvent* entered) {
                         entered->Signal();
                         gate->Wait();
                       },
                       gate, &entered));
    // Once this returns, the thread is inside the waiting task, so frames sent from here on stay
    // in the ring. The caller must signal the gate, or the thread can never be stopped.
    entered.Wait();
    return gate;
  }

  // Also empties the manager, dropping packets of other kinds; tests call it at the start to begin
  // from nothing.
  std::vector<udt::UdtPacket> Media() {
    return OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  }

  RecordingManager manager_;
  internal::CryptoState crypto_;
  mav_base::Thread thread_{"Vexa_LocalAudioChannel"};
  std::atomic<bool> destroyed_{false};
  scoped_refptr<LocalAudioChannel> channel_;
};

// A frame handed over from another thread costs that thread no heap block
// once warm, whether it has to post the drain (the channel's thread idle)
// or finds one pending (a burst).
TEST_F(LocalAudioChannelIntakeTest, SendFrameAllocatesNothingOnTheCaller) {
  uint32_t timestamp = 0;
  std::vector<std::unique_ptr<mavel::audio::AudioPacket>> frames;
  auto make = [&](int n) {
    for (int i = 0; i < n; ++i)
      frames.push_back(Encoded(timestamp += 20));
  };
  // Warm-up: lets buffers and queues that grow on first use reach their size before counting
  // starts.
  make(20);
  for (auto& f : frames)
    channel_->SendFrame(std::move(f));
  frames.clear();
  Flush();

  // The frames are built ahead, because making them allocates and would spoil the count.
  make(50);
  int one_by_one = 0;
  for (auto& f : frames) {
    {
      mav_testing::ScopedAllocationCounter counter;
      channel_->SendFrame(std::move(f));
      one_by_one += counter.total();
    }
    // Lets the channel's thread go idle, so that the next SendFrame has to post a new drain. It
    // lies outside the counter's scope, as Flush posts a task of its own.
    Flush();
  }
  frames.clear();
  EXPECT_EQ(0, one_by_one) << "posting the drain";

  // Exactly as many frames as the ring holds: the fullest burst without a drop.
  make(static_cast<int>(LocalAudioChannel::kIntakeSlots));
  int burst = 0;
  {
    auto gate = Block();
    mav_testing::ScopedAllocationCounter counter;
    for (auto& f : frames)
      channel_->SendFrame(std::move(f));
    // Read before the gate opens, so the count covers the hand-over alone.
    burst = counter.total();
    gate->Signal();
  }
  frames.clear();
  EXPECT_EQ(0, burst) << "frames folded into a pending drain";
  Flush();
  // 20 warm-up frames, 50 single ones and the full ring: no frame was lost on the way.
  EXPECT_EQ(70 + LocalAudioChannel::kIntakeSlots, Media().size());
}

// The frames go out in the order handed over, and a caller's settings take
// effect between its frames where it made them, also when the frames wait.
TEST_F(LocalAudioChannelIntakeTest, FramesKeepOrderAmongTheCallersSettings) {
  Media();
  AudioMuteSettings settings;
  {
    auto gate = Block();
    for (uint32_t i = 1; i <= 30; ++i) {
      if (i == 11)
        channel_->MuteAudio(true, settings);
      if (i == 21)
        channel_->MuteAudio(false, settings);
      channel_->SendFrame(Encoded(20 * i));
    }
    gate->Signal();
  }
  Flush();
  const std::vector<udt::UdtPacket> sent = Media();
  // Muted frames still give packets with the default mode, so none of the 30 is missing.
  ASSERT_EQ(30u, sent.size());
  for (uint32_t i = 1; i <= 30; ++i) {
    SCOPED_TRACE(i);
    const udt::UdtPacket& p = sent[i - 1];
    EXPECT_EQ(20 * i, p.timestamp);
    const bool muted = i >= 11 && i <= 20;
    // Frames 11 to 20 were handed over between the two mute calls. If the settings overtook the
    // waiting frames, silence would show up in the wrong places.
    EXPECT_EQ(muted ? Carried::kSilence : Carried::kFrame,
              CarriedBy(p, 20 * i));
  }
}

// A channel thread that falls behind keeps the newest frames: the oldest
// go, counted, with one warning per episode of drops.
TEST_F(LocalAudioChannelIntakeTest, FullRingDropsTheOldestCounted) {
  Media();
  mav_testing::ScopedLogRecorder log;
  const char kWarning[] = "ring full, oldest dropped";
  // Both totals run on over the rounds, since one channel serves all three: drops go 0, 0 + 10, 10
  // + 1. The drain between rounds ends an episode, so the third round warns again.
  struct Case {
    uint32_t frames;
    uint64_t dropped_total;
    int warnings_total;
  } const kCases[] = {
      {LocalAudioChannel::kIntakeSlots, 0, 0},
      {LocalAudioChannel::kIntakeSlots + 10, 10, 1},
      {LocalAudioChannel::kIntakeSlots + 1, 11, 2},
  };
  uint32_t timestamp = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.frames);
    const uint32_t first = timestamp + 20;
    {
      auto gate = Block();
      for (uint32_t i = 0; i < c.frames; ++i)
        channel_->SendFrame(Encoded(timestamp += 20));
      gate->Signal();
    }
    Flush();
    EXPECT_EQ(c.dropped_total, channel_->intake_dropped_frames());
    EXPECT_EQ(c.warnings_total, log.Count(kWarning));
    const std::vector<udt::UdtPacket> sent = Media();
    ASSERT_EQ(LocalAudioChannel::kIntakeSlots, sent.size());
    // The oldest frames go first: with ten too many, the first ten are missing and the packets
    // start 200 ms after this round's first timestamp.
    const uint32_t kept_from =
        first + 20 * (c.frames - LocalAudioChannel::kIntakeSlots);
    for (size_t i = 0; i < sent.size(); ++i) {
      ASSERT_EQ(kept_from + 20 * i, sent[i].timestamp) << i;
      EXPECT_EQ(Carried::kFrame, CarriedBy(sent[i], sent[i].timestamp));
    }
  }
}

// A capture thread keeps handing over frames while another thread stops
// the channel, lets go of it or stops the channel's thread: every frame is
// let go of, the drain never runs on a destroyed channel, and the channel
// is destroyed once the last holder lets go.
TEST(LocalAudioChannelIntakeTeardownTest, CaptureThreadBesideStopAndRelease) {
  // The three ways the channel can go away under a running capture thread: stopped and released,
  // released without a stop while its thread is held up, or left with a thread that no longer
  // runs.
  enum class Ends { kStopThenRelease, kReleaseWhileFramesWait, kThreadStops };
  const Ends kCases[] = {Ends::kStopThenRelease, Ends::kReleaseWhileFramesWait,
                         Ends::kThreadStops};
  for (Ends end : kCases) {
    SCOPED_TRACE(static_cast<int>(end));
    RecordingManager manager;
    mav_base::Thread thread("Vexa_LocalAudioChannel");
    ASSERT_TRUE(thread.Start());
    std::atomic<bool> destroyed{false};
    scoped_refptr<LocalAudioChannel> channel =
        mav_base::MakeRefCounted<WatchedChannel>(
            &manager, thread.task_runner(), &destroyed);
    internal::SelfSettings self;
    internal::CryptoState crypto;
    channel->UpdateUdtInfo(&self, &crypto);
    channel->OnConnectionServerChanged(kTransportProtocolUdp);
    channel->Start();

    mav_base::WaitableEvent started;
    std::atomic<bool> go_on{true};
    // The capture thread holds a reference of its own, so the channel outlives the test's release.
    // It sends at least 300 frames and signals at the 101st, so frames keep coming while the
    // channel is being ended.
    std::thread capture([held = channel, &started, &go_on]() mutable {
      uint32_t timestamp = 0;
      for (int i = 0; i < 2000 && (go_on.load() || i < 300); ++i) {
        held->SendFrame(Encoded(timestamp += 20));
        if (i == 100)
          started.Signal();
      }
      // Lets go on the capture thread, which may therefore be the one that drops the last
      // reference.
      held = nullptr;
    });
    started.Wait();
    auto gate = std::make_shared<mav_base::WaitableEvent>();
    switch (end) {
      case Ends::kStopThenRelease:
        channel->Stop();
        channel = nullptr;
        break;
      case Ends::kReleaseWhileFramesWait:
        // Holds the channel's thread so that frames stay in the ring while the test gives up its
        // reference.
        thread.task_runner()->PostTask(
            FROM_HERE,
            mav_base::BindOnce(
                [](std::shared_ptr<mav_base::WaitableEvent> gate) {
                  gate->Wait();
                },
                gate));
        channel = nullptr;
        break;
      case Ends::kThreadStops:
        channel = nullptr;
        thread.Stop();
        break;
    }
    go_on.store(false);
    // Opened before the thread is stopped below, which otherwise would wait for the held task
    // without end. In the other two cases nobody waits on it.
    gate->Signal();
    capture.join();
    thread.Stop();
    // The test, the capture thread and the channel's thread have all finished with the channel by
    // now, so a reference still held would be a leak.
    EXPECT_TRUE(destroyed.load());
    manager.Take();
  }
}

}  // namespace
}  // namespace local_audio_channel_test
}  // namespace vexa
