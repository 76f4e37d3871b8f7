#include "vexa/channel/local_audio_channel.h"

#include <math.h>
#include <stdint.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/synchronization/lock.h"
#include "base/threading/sequenced_task_runner_handle.h"
#include "base/threading/thread.h"
#include "gtest/gtest.h"
#include "mavel_base/core/pts.h"
#include "testing/mock_time_task_runner.h"
#include "testing/room_sim/media_relay.h"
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
    mav_base::AutoLock lock(history_lock_);
    return history_.GetPackets(sequence);
  }

 private:
  ~TestChannel() override = default;
};

PacketInfo Parse(const udt::UdtPacket& packet) {
  PacketInfo info;
  EXPECT_TRUE(ParsePacket(packet.buffer, &info));
  return info;
}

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
  packet->payload = mavel::CopyOnWriteBuffer(960 * 2);
  for (int i = 0; i < 960; ++i) {
    const int16_t s = static_cast<int16_t>(
        16383 * sin(2 * M_PI * 1000 * (timestamp * 48 + i) / 48000.0));
    memcpy(packet->payload.data() + 2 * i, &s, 2);
  }
  packet->timestamp = timestamp;
  return packet;
}

std::vector<udt::UdtPacket> OfKind(const std::vector<udt::UdtPacket>& all,
                                   udt::UdtPacket::Kind kind) {
  std::vector<udt::UdtPacket> out;
  for (const udt::UdtPacket& p : all) {
    if (p.kind == kind)
      out.push_back(p);
  }
  return out;
}

class LocalAudioChannelTest : public testing::Test {
 protected:
  void TearDown() override {
    if (channel_ && channel_->state() != 2)
      channel_->Stop();
    channel_ = nullptr;
    runner_->ClearPendingTasks();
  }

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
    runner_->RunUntilIdle();
  }

  AudioQoSControl Qos(uint32_t bitrate, uint32_t r, uint32_t k) {
    AudioQoSControl control;
    control.encode_bitrate = bitrate;
    control.encoder_value = 20;
    control.fec_ratio = r;
    control.fec_depth = k;
    control.arq_bitrate = 1000000;
    return control;
  }

  void Frame(std::unique_ptr<mavel::audio::AudioPacket> packet) {
    channel_->SendFrame(std::move(packet));
    runner_->RunUntilIdle();
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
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
  const uint32_t want_ts[] = {100, 101, 102};
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    const PacketInfo info = Parse(sent[i]);
    EXPECT_EQ(UdtPacketizer::kCommandMedia, info.command);
    EXPECT_EQ(kTinyid, info.tinyid);
    EXPECT_EQ(kRoom, info.room_id);
    EXPECT_EQ(i + 1, info.seq);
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
    ASSERT_TRUE(stored && stored->packet) << seq;
    EXPECT_FALSE(stored->packet->is_fec()) << seq;
  }
}

TEST_F(LocalAudioChannelTest, EndOfStreamPacketsOnMutedFramesWhenModeIsOne) {
  Make();
  Frame(Encoded(20));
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
      if (p.kind != udt::UdtPacket::kMedia)
        continue;
      frames_with_packet.push_back(n);
      const PacketInfo info = Parse(p);
      EXPECT_EQ(UdtPacketizer::kCommandMedia, info.command);
      EXPECT_GT(p.timestamp, last_ts);
      last_ts = p.timestamp;
    }
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 6, 10}), frames_with_packet);
  EXPECT_TRUE(channel_->IsMutedWithoutData());
  EXPECT_EQ(1, channel_->GetAudioMuteMode());
}

TEST_F(LocalAudioChannelTest, AutoMutedPcmReplacesTheInput) {
  Make();
  for (uint32_t t = 20; t <= 200; t += 20)
    Frame(Pcm(t));
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
  std::vector<udt::UdtPacket> tone =
      OfKind(manager_.Take(), udt::UdtPacket::kMedia);
  ASSERT_GE(tone.size(), 5u) << "the own encoder produced the tone";
  size_t tone_bytes = 0;
  for (const udt::UdtPacket& p : tone)
    tone_bytes = std::max(tone_bytes, p.buffer.size());

  AudioMuteSettings settings;
  settings.auto_produce_muted_pcm = true;
  channel_->MuteAudio(true, settings);
  runner_->RunUntilIdle();
  EXPECT_FALSE(channel_->IsMutedWithoutData());
  // One second of the tone: every input frame is dropped, the producer's
  // silence goes out instead at one packet per 20 ms.
  for (int i = 0; i < 50; ++i) {
    channel_->SendFrame(Pcm(220 + 20 * i));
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
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(100));
  EXPECT_TRUE(manager_.Take().empty()) << "the producer stopped";
}

TEST_F(LocalAudioChannelTest, AnswersArqRequests) {
  Make();
  channel_->OnRttUpdated(150);
  channel_->OnAudioQosChanged(Qos(40000, 200, 4));
  runner_->RunUntilIdle();
  for (uint32_t i = 1; i <= 6; ++i)
    Frame(Encoded(20 * i));
  manager_.Take();

  // Four resends of packet 3: the second and the fourth go twice.
  const size_t want_copies[] = {1, 2, 1, 2};
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n + 1);
    const std::vector<uint32_t> missing = channel_->OnArqRequest({3});
    EXPECT_TRUE(missing.empty());
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    ASSERT_EQ(want_copies[n], sent.size());
    for (const udt::UdtPacket& p : sent) {
      EXPECT_EQ(udt::UdtPacket::kResent, p.kind);
      EXPECT_EQ(3u, p.sequence);
      const PacketInfo info = Parse(p);
      EXPECT_EQ(UdtPacketizer::kCommandRetransmit, info.command);
      EXPECT_EQ(3u, info.seq);
    }
  }

  // A restart empties the history: a number older than what it holds
  // since comes back.
  channel_->OnConnectionServerChanged(kTransportProtocolUdp);
  runner_->RunUntilIdle();
  Frame(Encoded(200));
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
    const uint32_t second =
        OfKind(manager_.Take(), udt::UdtPacket::kMedia)[1].sequence;
    for (int n = 0; n < 4; ++n) {
      channel_->OnArqRequest({second});
      EXPECT_EQ(1u, manager_.Take().size()) << n + 1;
    }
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
  EXPECT_EQ(40960, source.params.bitrate_bps);
  channel_->OnAudioQosChanged(Qos(32000, 100, 4));
  runner_->RunUntilIdle();
  EXPECT_EQ(32000, source.params.bitrate_bps);
  channel_->OnAudioQosChanged(Qos(4096, 100, 4));
  runner_->RunUntilIdle();
  EXPECT_EQ(40960, source.params.bitrate_bps);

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
  runner_->FastForwardBy(TimeDelta::FromMilliseconds(40));
  const std::vector<udt::UdtPacket> sent = manager_.Take();
  EXPECT_EQ(8u, sent.size());
  EXPECT_TRUE(OfKind(sent, udt::UdtPacket::kFec).empty());
}

TEST_F(LocalAudioChannelTest, StatisticsPositionsAndResendCountReset) {
  Make();
  channel_->OnRttUpdated(300);
  channel_->OnAudioQosChanged(Qos(40000, 25, 4));
  runner_->RunUntilIdle();
  const AudioStats server{{100, 90, 3, 4, 5}};
  channel_->OnGotServerStats(server);
  EXPECT_EQ(8, channel_->server_loss()) << "trunc(0.8 x 10 %)";
  channel_->OnGotServerStats(server);
  EXPECT_EQ(9, channel_->server_loss()) << "trunc(0.2 x 8 + 8)";
  for (uint32_t i = 1; i <= 60; ++i) {
    channel_->SendFrame(Encoded(20 * i));
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(20));
    if (i == 20)
      channel_->OnArqRequest({15, 16});
  }

  auto stats = channel_->GetStatsInternal();
  ASSERT_TRUE(stats);
  EXPECT_EQ(static_cast<int32_t>(kStreamTypeAudio), stats->stream_type);
  const LocalAudioNetStats& n = stats->audio_net;
  EXPECT_GT(n.all_sent_bitrate, n.media_bitrate);              // N1
  EXPECT_EQ(25u, n.redundancy_rate);                           // N2
  EXPECT_EQ(3u, n.server_value_3);                             // N3
  EXPECT_EQ(4u, n.server_value_4);                             // N4
  EXPECT_EQ(2u, n.resend_count);                               // N5
  EXPECT_EQ(100u, n.sent_packets);                             // N6
  EXPECT_EQ(10u, n.server_value_1_minus_2);                    // N7
  EXPECT_EQ(5u, n.lost_packets);                               // N8
  EXPECT_EQ(20u, n.frame_duration);                            // N9
  EXPECT_GT(n.fec_bitrate, 0u);                                // N10
  EXPECT_GT(n.arq_bitrate, 0u);                                // N11
  EXPECT_GT(n.media_bitrate, n.fec_bitrate);                   // N12
  EXPECT_FALSE(n.capture_to_encode_cost.has_value());          // N13
  EXPECT_FALSE(n.pacing_duration.has_value()) << "no pacing";  // N14
  EXPECT_EQ(48000u, stats->audio_source.sample_rate.value_or(0));
  EXPECT_TRUE(stats->audio_source.bitrate.has_value());

  // The resend count is cleared after every second read.
  EXPECT_EQ(2u, channel_->GetStatsInternal()->audio_net.resend_count);
  EXPECT_EQ(0u, channel_->GetStatsInternal()->audio_net.resend_count);
  channel_->OnArqRequest({57});
  EXPECT_EQ(1u, channel_->GetStatsInternal()->audio_net.resend_count);
  EXPECT_EQ(0u, channel_->GetStatsInternal()->audio_net.resend_count);
}

// Every packet kind opens with the room key in the simulator's own GCM
// code; a resent packet only because it was sealed after the command
// rewrite (the command is part of the nonce).
TEST_F(LocalAudioChannelTest, EveryPacketOpensWithTheKey) {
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
  sent.push_back(resent[0]);
  const int want_command[] = {1009, 1009, 1009, 1009, 1011, 1013};
  ASSERT_EQ(6u, sent.size());
  std::string media_2;
  for (size_t i = 0; i < sent.size(); ++i) {
    SCOPED_TRACE(i);
    std::string bytes(reinterpret_cast<const char*>(sent[i].buffer.cdata()),
                      sent[i].buffer.size());
    room_sim::UdtHeader h;
    ASSERT_TRUE(room_sim::ParseUdt(bytes, &h));
    EXPECT_EQ(want_command[i], h.cmd);
    EXPECT_EQ(kTinyid, h.tinyid);
    ASSERT_TRUE(room_sim::OpenUdt(&bytes, crypto_.key, 12));
    ASSERT_TRUE(room_sim::ParseUdt(bytes, &h));
    const std::string payload = bytes.substr(h.payload_offset, h.payload_len);
    if (i == 1)
      media_2 = payload;
    if (i == 5) {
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
  return ext.send_time_10003 ? *ext.send_time_10003
                             : ext.send_time_10001.value_or(0);
}

TEST_F(LocalAudioChannelTest, ChorusShiftsTheNetworkTimestamp) {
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
    const uint16_t before = SendTime(manager_.Take().at(0));
    ChorusParam chorus;
    chorus.enabled = c.chorus;
    chorus.value = c.audio_type;
    channel_->SetChorusParam(chorus);
    channel_->SetChorusBgmDelay(50);
    Frame(Encoded(mavel::PTS::NowMs() - c.packet_age_ms));
    const std::vector<udt::UdtPacket> sent = manager_.Take();
    ASSERT_FALSE(sent.empty());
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
    auto frame = Pcm(20 * i);
    frame->timestamp_for_local_delay = mavel::PTS::NowMs() - 10 * i;
    Frame(std::move(frame));
  }
  const OptU32 cost =
      channel_->GetStatsInternal()->audio_net.capture_to_encode_cost;
  ASSERT_TRUE(cost.has_value());
  // (10 + 20 + 30 + 40) / 4, and the wall clock runs on a little.
  EXPECT_GE(*cost, 25u);
  EXPECT_LE(*cost, 35u);
  EXPECT_FALSE(channel_->GetStatsInternal()
                   ->audio_net.capture_to_encode_cost.has_value());
}

// The options are rewritten on other threads while they are read: each read
// is a whole copy of one write.
TEST_F(LocalAudioChannelTest, AbilityOptionsReadAsCopies) {
  Make();
  AudioAbilityOptions first;
  first.audio_settings.encode_bitrate = 0;
  first.audio_settings.sample_rate = 0;
  channel_->SetAbilityOptions(first);
  std::thread writer([this] {
    for (uint32_t i = 0; i < 2000; ++i) {
      AudioAbilityOptions options;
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
  channel->OnRttUpdated(100);

  std::atomic<bool> done{false};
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
  channel->Stop();
  done.store(true);
  pacing.join();
  EXPECT_GT(OfKind(manager.Take(), udt::UdtPacket::kResent).size(), 0u);
  thread.Stop();
}

}  // namespace
}  // namespace local_audio_channel_test
}  // namespace vexa
