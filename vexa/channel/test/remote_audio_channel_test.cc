/*
 * Tests the remote audio channel from packet arrival to statistics. The fixture builds a channel
 * on a virtual clock and feeds it crafted packets, and the tests look at what reached the jitter
 * buffer. A counting fake takes that buffer's place once UseFake has installed it; until then the
 * channel runs on the buffer it made itself. MakeChannel replaces both channel and fake, so
 * UseFake has to be called again after it. The last test leaves the fixture out and drives one
 * channel from three threads on its own clock.
 */
#include "vexa/channel/remote_audio_channel.h"

#include <stdint.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "testing/mock_time_task_runner.h"
#include "testing/scoped_log_recorder.h"
#include "testing/simple_test_tick_clock.h"
#include "testing/udt_media_packet.h"
#include "vexa/audio/jitter/record_audio_jitter_buffer.h"
#include "vexa/audio/jitter/rtc_audio_jitter_buffer.h"
#include "vexa/channel/test/fake_audio_jitter_buffer.h"
#include "vexa/channel/test/remote_packet_util.h"

namespace vexa {
namespace {

using mav_base::TimeDelta;

// Keeps the extra data reported for received packets. Each call adds one entry to both vectors, so
// text and sender are matched by index.
class RecordingExtraDataListener : public AudioPacketExtraDataInterface {
 public:
  void OnSendAudioPacketExtraData(const std::string&,
                                  mavel::CopyOnWriteBuffer&) override {}
  void OnReceiveAudioPacketExtraData(
      const internal::InnerChannelId& id,
      const mavel::CopyOnWriteBuffer& data) override {
    received.emplace_back(data.cdata<char>(), data.size());
    tinyids.push_back(id.tinyid);
  }
  std::vector<std::string> received;
  std::vector<uint64_t> tinyids;
};

class RemoteAudioChannelTest : public testing::Test {
 protected:
  RemoteAudioChannelTest() { MakeChannel(); }

  void MakeChannel() {
    // The channel gets the runner's clock, so arrival times and gaps move only when a test
    // advances the runner.
    channel_ = mav_base::MakeRefCounted<RemoteAudioChannel>(
        nullptr, internal::InnerChannelId(1001, kStreamTypeAudio), nullptr,
        selector_, runner_->clock());
    fake_ = std::make_shared<FakeAudioJitterBuffer>();
  }
  // The fixture keeps its own reference, so a test can still set answers and read counts after the
  // channel has taken the fake. Call it before delivering, or the packets go to the real buffer.
  void UseFake() { channel_->SetJitterBufferForTesting(fake_); }

  void Deliver(const mav_testing::UdtMediaPacket& packet) {
    DeliverToChannel(channel_.get(), packet, runner_->NowTicks());
  }
  void Advance(int ms) {
    runner_->FastForwardBy(TimeDelta::FromMilliseconds(ms));
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  scoped_refptr<AudioChannelSelector> selector_ =
      mav_base::MakeRefCounted<AudioChannelSelector>(nullptr, runner_->clock());
  scoped_refptr<RemoteAudioChannel> channel_;
  std::shared_ptr<FakeAudioJitterBuffer> fake_;
};

TEST_F(RemoteAudioChannelTest, RenderModeOneThenZeroKeepsTheRecordBuffer) {
  // A new channel starts with the real-time buffer, without a call to SetAudioRenderMode.
  ASSERT_TRUE(dynamic_cast<RtcAudioJitterBuffer*>(
      channel_->jitter_buffer_for_testing().get()));
  channel_->SetAudioRenderMode(RemoteChannel::kAudioRenderModeRecord);
  const std::shared_ptr<AudioJitterBuffer> record =
      channel_->jitter_buffer_for_testing();
  ASSERT_TRUE(dynamic_cast<RecordAudioJitterBuffer*>(record.get()));

  // Mode 1: NetEQ parameters and the stutter threshold are not for it.
  UseFake();
  // The fake replaces the record buffer while the mode stays 1, so the zero counts below show that
  // the mode decides, not the kind of buffer in place.
  channel_->SetNetEQParams(NetEQParams());
  channel_->SetAudioPlayConfig(mavel::ServerAudioPlayConfig());
  EXPECT_EQ(0, fake_->neteq_params);
  EXPECT_EQ(0, fake_->stutter_threshold);

  // Back to 0 stores the mode only; the buffer in place now takes them.
  channel_->SetAudioRenderMode(RemoteChannel::kAudioRenderModeRealTime);
  EXPECT_EQ(RemoteChannel::kAudioRenderModeRealTime, channel_->render_mode());
  EXPECT_EQ(fake_, channel_->jitter_buffer_for_testing());
  channel_->SetNetEQParams(NetEQParams());
  channel_->SetAudioPlayConfig(mavel::ServerAudioPlayConfig());
  EXPECT_EQ(1, fake_->neteq_params);
  EXPECT_EQ(1, fake_->stutter_threshold);

  // The current mode again, and an unknown mode, keep the buffer.
  channel_->SetAudioRenderMode(RemoteChannel::kAudioRenderModeRealTime);
  // The value 2 is not turned away: render_mode() returns it as given, while the buffer stays as
  // it was.
  channel_->SetAudioRenderMode(static_cast<RemoteChannel::AudioRenderMode>(2));
  EXPECT_EQ(2u, static_cast<uint32_t>(channel_->render_mode()));
  EXPECT_EQ(fake_, channel_->jitter_buffer_for_testing());
}

TEST_F(RemoteAudioChannelTest, VolumeData) {
  // One entry is nine bytes: the tinyid in eight, highest byte first, then the volume. For tinyid
  // 5 that is seven zero bytes, a 5 and the volume byte.
  auto entry = [](uint64_t tinyid, uint8_t volume) {
    std::string e;
    for (int shift = 56; shift >= 0; shift -= 8)
      e.push_back(static_cast<char>((tinyid >> shift) & 0xFF));
    e.push_back(static_cast<char>(volume));
    return e;
  };
  struct Case {
    const char* name;
    std::string tlv;
    std::map<uint64_t, uint32_t> expected;
  };
  // Volume is scaled from 0..255 to 0..100: 128 * 100 / 255 is 50.2 and gives 50. The length must
  // be a multiple of nine. At 17 bytes the first entry is complete, yet nothing is returned, not
  // even the entry for 5.
  const Case kCases[] = {
      {"empty", "", {}},
      {"one entry, 255 is 100", entry(5, 255), {{5, 100}}},
      {"128 is 50", entry(5, 128), {{5, 50}}},
      {"18 bytes, two entries",
       entry(5, 0) + entry(6, 255),
       {{5, 0}, {6, 100}}},
      {"17 bytes give nothing",
       (entry(5, 10) + entry(6, 20)).substr(0, 17),
       {}},
      {"a later entry replaces", entry(5, 255) + entry(5, 128), {{5, 50}}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, RemoteAudioChannel::ParseVolumeData(
                              reinterpret_cast<const uint8_t*>(c.tlv.data()),
                              c.tlv.size()));
  }
}

TEST_F(RemoteAudioChannelTest, PacketsReachTheBufferWithExtraDataOfNormalOnly) {
  UseFake();
  // The channel gets a weak pointer, so this local has to live until the last packet is delivered;
  // otherwise no call would be recorded.
  auto listener = std::make_shared<RecordingExtraDataListener>();
  channel_->SetAudioPacketExtraDataListener(
      std::weak_ptr<AudioPacketExtraDataInterface>(listener));
  struct Case {
    uint16_t command;
    mavel::audio::AudioPacketType type;
  };
  const Case kCases[] = {
      {1010, mavel::audio::kAudioPacketTypeNormal},
      {1014, mavel::audio::kAudioPacketTypeRetransmit},
      {1012, mavel::audio::kAudioPacketTypeFec},
      {420, mavel::audio::kAudioPacketTypeNormal},
  };
  // Starting above 65535 makes the cut to 16 bits show: the first packet is 70001, which becomes
  // 70001 - 65536 = 4465 in the metadata.
  uint32_t seq = 70000;
  for (const Case& c : kCases) {
    mav_testing::UdtMediaPacket p;
    p.command = c.command;
    p.seq = p.mixed_seq = ++seq;
    // The two TLVs take separate paths: 10004 goes to the listener, for normal packets alone,
    // while 1000 travels in the extra_data of each of the four audio packets.
    p.Tlv(10004, "extra" + std::to_string(c.command));
    p.Tlv(1000, "side1");
    Deliver(p);
  }
  const std::vector<mavel::audio::AudioPacket> packets = fake_->Packets();
  ASSERT_EQ(4u, packets.size());
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(kCases[i].type, packets[i].type);
    // The low 16 bits of the raw sequence number.
    EXPECT_EQ(static_cast<uint16_t>(70001 + i),
              packets[i].metadata.sequence_number);
    EXPECT_EQ(std::string("side1"),
              std::string(packets[i].extra_data.cdata<char>(),
                          packets[i].extra_data.size()));
    EXPECT_EQ(40u, packets[i].payload.size());
    EXPECT_EQ(runner_->NowTicks(), packets[i].receive_time);
  }
  EXPECT_EQ((std::vector<std::string>{"extra1010", "extra420"}),
            listener->received);
  EXPECT_EQ((std::vector<uint64_t>{1001, 1001}), listener->tinyids);
}

TEST_F(RemoteAudioChannelTest, ChorusReceiveJitterRule) {
  struct Case {
    const char* name;
    bool chorus;
    int third_cache;
    uint32_t expected_jitter;  // largest gap seen, ms
  };
  // Normal at 0 and 100 ms, resent at 50, FEC at 75.
  const Case kCases[] = {
      {"chorus off: normal packets only", false, 200, 100},
      {"chorus on, 200: every packet", true, 200, 50},
      {"chorus on, 201: normal packets only", true, 201, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new channel for each case, since the largest gap seen could otherwise carry over from the
    // case before.
    MakeChannel();
    UseFake();
    CacheParams params;
    params.chorus = c.chorus;
    params.third_cache = c.third_cache;
    // The limit on third_cache includes 200; at 201 the chorus flag no longer changes which
    // packets count.
    channel_->SetCacheParams(params);
    // Each step is a wait in ms and a command, giving arrivals at 0, 50, 75 and 100. Normal
    // packets alone leave one gap, 100 - 0 = 100; all four leave gaps of 50, 25 and 25, so the
    // largest is 50.
    const std::pair<int, uint16_t> kSteps[] = {
        {0, 1010}, {50, 1014}, {25, 1012}, {25, 1010}};
    uint32_t seq = 0;
    for (const auto& step : kSteps) {
      Advance(step.first);
      mav_testing::UdtMediaPacket p;
      p.command = step.second;
      p.seq = p.mixed_seq = ++seq;
      Deliver(p);
    }
    EXPECT_EQ(c.expected_jitter,
              channel_->GetStatsInternal(false).audio_jitter);
  }
}

TEST_F(RemoteAudioChannelTest, NullFrameDoesNotReachTheBuffer) {
  UseFake();
  // A result the fake would return if it were asked, so the -1 below has to come from the channel
  // itself.
  fake_->frame_result = 960;
  EXPECT_EQ(-1, channel_->GetAudioFrame(nullptr));
  EXPECT_EQ(0, fake_->get_frame);
  mavel::audio::AudioPacket frame;
  EXPECT_EQ(960, channel_->GetAudioFrame(&frame));
  EXPECT_EQ(1, fake_->get_frame);
}

TEST_F(RemoteAudioChannelTest, LossRatio) {
  struct Case {
    uint32_t expected;
    uint32_t received;
    uint32_t loss;
  };
  // Zero expected must give 0 and not divide by zero, and receiving more than expected, as with 10
  // and 12, must not wrap. The result is a whole percentage: 1 lost of 3 is 33.3 and gives 33.
  const Case kCases[] = {
      {0, 0, 0}, {0, 5, 0}, {10, 12, 0}, {10, 10, 0}, {10, 9, 10}, {3, 2, 33},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(c.loss, RemoteAudioChannel::LossRatio(c.expected, c.received))
        << c.expected << " " << c.received;
  }
}

TEST_F(RemoteAudioChannelTest, StatisticsRecordFromBufferAndReceiveCounts) {
  UseFake();
  AudioJitterBufferStats& j = fake_->stats;
  j.expected = 10;
  j.raw_received = 8;
  j.fec_recovered = 1;
  j.arq_recovered = 3;  // duplicates: more than expected
  j.unrecovered_loss = 5;
  j.bitrate_bps = 32000;
  j.fec_ratio = 7;
  j.current_delay_ms = 88;
  j.expand_count = 44;
  j.continuous_loss = 9;
  // Sixty steps of 20 ms span 1200 ms, long enough for the receive counts to be filled in. The
  // clock also moves for number 30, which is not delivered, so the loss is a gap in an evenly
  // timed stream.
  for (uint32_t s = 1; s <= 60; ++s) {
    mav_testing::UdtMediaPacket p;
    p.seq = p.mixed_seq = s;
    if (s != 30)
      Deliver(p);
    Advance(20);
  }
  const RemoteChannelStats stats = channel_->GetStatsInternal(false);
  const OptU32* s = stats.audio_sink.values;
  EXPECT_EQ(32000u, s[0].value_or(0));
  EXPECT_EQ(7u, s[1].value_or(0));
  // Where zero is the expected value the fallback is 99, so a field that was not set fails the
  // check instead of passing as zero.
  EXPECT_EQ(0u, s[2].value_or(99));  // no FEC recovery
  EXPECT_GT(s[4].value_or(0), 0u);   // expected
  EXPECT_EQ(1u, s[5].value_or(0));   // 30 lost
  // Received and recovered add up to 8 + 1 + 3 = 12 against 10 expected; the field holds 0 rather
  // than -2 or a wrapped unsigned value.
  EXPECT_EQ(0u, s[6].value_or(99));  // not negative
  EXPECT_EQ(5u, s[7].value_or(0));
  EXPECT_EQ(9u, s[8].value_or(0));
  EXPECT_EQ(88u, s[9].value_or(0));
  EXPECT_EQ(44u, s[21].value_or(0));
  // Collecting also feeds back: the ratio from the channel's own receive counts is passed to the
  // jitter buffer.
  EXPECT_EQ(RemoteAudioChannel::LossRatio(stats.audio_expected_packets,
                                          stats.audio_received_packets),
            fake_->loss.load());
  // What GetStats hands out is that record, as a copy.
  RemoteChannelStats copy = channel_->GetStats();
  EXPECT_EQ(stats.audio_expected_packets, copy.audio_expected_packets);
  EXPECT_EQ(88u, copy.audio_sink.values[9].value_or(0));
}

// Each full collection logs the buffer's own figures once, for a listener
// of the log; a network-only collection takes none and logs nothing.
TEST_F(RemoteAudioChannelTest, FullStatisticsLogTheBufferFigures) {
  UseFake();
  AudioJitterBufferStats& j = fake_->stats;
  j.current_delay_ms = 62;
  j.expand_count = 3;
  j.accelerate_count = 2;
  j.preemptive_expand_count = 1;
  j.expected = 250;
  j.raw_received = 240;
  j.fec_recovered = 6;
  j.arq_recovered = 4;
  mav_testing::ScopedLogRecorder log;
  channel_->GetStatsInternal(true);
  EXPECT_EQ(0, log.Count("jitter buffer stats"));
  channel_->GetStatsInternal(false);
  const std::vector<std::string> lines = log.Find("jitter buffer stats");
  ASSERT_EQ(1u, lines.size()) << log.Text();
  EXPECT_EQ(
      "jitter buffer stats delay_ms=62 expand=3 accelerate=2 preemptive=1 "
      "expected=250 received=240 fec_recovered=6 arq_recovered=4",
      lines[0]);
}

// A playout thread pulls frames, the network thread delivers packets and
// reads statistics, and a third thread switches the render mode, all at
// once: every call works on the buffer it took. The network thread moves
// the clock, 20 ms a packet. Afterwards the last mode's buffer is the one
// in use, and the receive counts saw every packet and lost none.
TEST(RemoteAudioChannelThreadTest, PlayoutNetworkAndModeSwitchAtOnce) {
  mav_base::SimpleTestTickClock clock;
  auto selector = mav_base::MakeRefCounted<AudioChannelSelector>(nullptr);
  auto channel = mav_base::MakeRefCounted<RemoteAudioChannel>(
      nullptr, internal::InnerChannelId(1001, kStreamTypeAudio), nullptr,
      selector, &clock);
  std::atomic<bool> stop{false};
  std::thread playout([&] {
    mavel::audio::AudioPacket frame;
    while (!stop.load()) {
      channel->GetAudioFrame(&frame);
      channel->GetPlayingTimestamp();
      channel->GetEstimatedDelay();
      channel->GetStats();
    }
  });
  std::thread modes([&] {
    // Odd rounds pick the record mode, and the last round is 199, so the channel ends in that mode
    // however the threads interleave.
    for (int i = 0; i < 200; ++i) {
      channel->SetAudioRenderMode(
          i % 2 ? RemoteChannel::kAudioRenderModeRecord
                : RemoteChannel::kAudioRenderModeRealTime);
      channel->AdjustJitterBufferCache(i);
    }
  });
  // The test thread takes the part of the network thread. Full collections come after each 50
  // packets, which is once per second of virtual time.
  for (uint32_t s = 1; s <= 400; ++s) {
    mav_testing::UdtMediaPacket p;
    p.seq = p.mixed_seq = s;
    p.timestamp = s * 960;
    DeliverToChannel(channel.get(), p, clock.NowTicks());
    clock.Advance(TimeDelta::FromMilliseconds(20));
    if (s % 50 == 0)
      channel->GetStatsInternal(false);
  }
  // Mode switching ends first, so playout keeps pulling frames through the switches. Both joins
  // must come before the checks, which count references to the buffer and read the final mode.
  modes.join();
  stop.store(true);
  playout.join();
  EXPECT_EQ(channel->render_mode(), RemoteChannel::kAudioRenderModeRecord);
  EXPECT_NE(dynamic_cast<RecordAudioJitterBuffer*>(
                channel->jitter_buffer_for_testing().get()),
            nullptr);
  // Once the calls have returned, only the channel holds its buffer.
  EXPECT_EQ(channel->jitter_buffer_for_testing().use_count(), 2);
  const RemoteChannelStats stats = channel->GetStatsInternal(false);
  EXPECT_GT(stats.audio_expected_packets, 0u);
  EXPECT_EQ(stats.audio_received_packets, stats.audio_expected_packets);
}

}  // namespace
}  // namespace vexa
