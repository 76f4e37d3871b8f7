/*
 * Tests what the remote channel base does with a packet before a derived channel sees it. A probe
 * subclass records the commands it is handed and counts the notices for new data and for unknown
 * packets. Packets go in through the fixture on a virtual clock, and the tests compare what the
 * probe got with the receive statistics and the log. The network time is faked through
 * process-wide function hooks, which the teardown resets.
 */
#include "vexa/channel/remote_channel_base.h"

#include <stdint.h>

#include <string>
#include <vector>

#include "base/memory/scoped_refptr.h"
#include "gtest/gtest.h"
#include "testing/console_log_capture.h"
#include "testing/mock_time_task_runner.h"
#include "testing/udt_media_packet.h"
#include "vexa/channel/test/remote_packet_util.h"
#include "vexa/internal/ntp_reliability.h"

namespace vexa {
namespace {

// A channel that records what the base hands on.
class ProbeRemoteChannel : public RemoteChannelBase {
 public:
  ProbeRemoteChannel(const internal::InnerChannelId& id,
                     const mav_base::TickClock* clock)
      : RemoteChannelBase(nullptr, id, nullptr, clock) {}

  void DeliverAudioPacket(mavel::CopyOnWriteBuffer payload,
                          mav_base::TimeTicks,
                          const PacketInfo& info,
                          const PacketExtInfo&) override {
    delivered.push_back(info.command);
    payload_sizes.push_back(payload.size());
  }
  void DeliverVideoPacket(mavel::CopyOnWriteBuffer payload,
                          mav_base::TimeTicks arrival,
                          const PacketInfo& info,
                          const PacketExtInfo& ext) override {
    DeliverAudioPacket(payload, arrival, info, ext);
  }
  void NotifyDataAvailable() override { ++data_available; }
  void NotifyUnknownPacketReceived() override { ++unknown; }

  // Reads the base's raw sequence counts, which keep resent packets apart from those that arrived
  // the first time.
  PacketReceiveStatistics RawStats() { return raw_seq_stats_.GetStats(); }

  std::vector<uint16_t> delivered;
  std::vector<size_t> payload_sizes;
  int data_available = 0;
  int unknown = 0;

 private:
  // Private, so that the channel is destroyed through its reference count and cannot be deleted
  // directly or put on the stack.
  ~ProbeRemoteChannel() override = default;
};

class RecordingSink : public MediaSinkInterface {
 public:
  void OnMediaPacket(const uint8_t* data, size_t length) override {
    packets.emplace_back(reinterpret_cast<const char*>(data), length);
  }
  std::vector<std::string> packets;
};

// The hooks take plain function pointers, which cannot capture anything, so the faked time, in
// microseconds, lives in a global.
int64_t g_ntp_us = 0;
int64_t FakeNtpUs() {
  return g_ntp_us;
}
bool Reliable() {
  return true;
}
bool Unreliable() {
  return false;
}

class RemoteChannelBaseTest : public testing::Test {
 protected:
  void SetUp() override {
    channel_ = mav_base::MakeRefCounted<ProbeRemoteChannel>(
        internal::InnerChannelId(1001, kStreamTypeAudio), runner_->clock());
  }
  void TearDown() override {
    // The hooks outlive the fixture; without this the fakes would still be answering in later
    // tests.
    internal::SetNtpReliabilityFunction(nullptr);
    internal::SetNtpTimestampFunction(nullptr);
  }

  void Deliver(const mav_testing::UdtMediaPacket& packet) {
    DeliverToChannel(channel_.get(), packet, runner_->NowTicks());
  }

  // `count` normal packets 20 ms apart, mixed and raw sequence from `first`.
  void DeliverRun(uint32_t first, int count) {
    // The clock moves after each packet, the last one too, so a run ends 20 ms past its final
    // arrival. A run of 60 spans 1200 ms and fills the statistics, while a single packet leaves
    // counts and bitrate at zero.
    for (int i = 0; i < count; ++i) {
      mav_testing::UdtMediaPacket p;
      p.mixed_seq = p.seq = first + static_cast<uint32_t>(i);
      Deliver(p);
      runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(20));
    }
  }

  scoped_refptr<mav_base::MockTimeTaskRunner> runner_ =
      mav_base::MakeRefCounted<mav_base::MockTimeTaskRunner>();
  scoped_refptr<ProbeRemoteChannel> channel_;
};

TEST_F(RemoteChannelBaseTest, MediaSinkTakesThePacketAndNothingIsCounted) {
  RecordingSink sink;
  channel_->SetMediaSinkInterface(&sink);
  mav_testing::UdtMediaPacket p;
  mav_testing::CaptureConsoleLog();
  Deliver(p);
  const std::string log = mav_testing::GetCapturedConsoleLog();

  ASSERT_EQ(1u, sink.packets.size());
  EXPECT_EQ(p.Bytes(), sink.packets[0]);
  EXPECT_EQ(0, channel_->data_available);
  EXPECT_TRUE(channel_->delivered.empty());
  EXPECT_TRUE(channel_->first_packet_time().is_null());
  EXPECT_TRUE(channel_->last_packet_time().is_null());
  EXPECT_EQ(std::string::npos, log.find("Recv first UDT packet"));
  EXPECT_EQ(0u, channel_->RawStats().expected);
}

TEST_F(RemoteChannelBaseTest, InvalidCommandsAnnounceDataDumpOnceAndStop) {
  mav_testing::UdtMediaPacket p;
  p.command = 999;
  mav_testing::CaptureConsoleLog();
  Deliver(p);
  const std::string first = mav_testing::GetCapturedConsoleLog();
  p.seq = p.mixed_seq = 2;
  runner_->FastForwardBy(mav_base::TimeDelta::FromMilliseconds(20));
  // A second capture splits the log by packet, so the dump and the first-packet line can be shown
  // to be absent this time.
  mav_testing::CaptureConsoleLog();
  Deliver(p);
  const std::string second = mav_testing::GetCapturedConsoleLog();

  // The first packet counts as data even though it is invalid.
  EXPECT_NE(std::string::npos, first.find("Recv first UDT packet, tinyid:1001"))
      << first;
  EXPECT_NE(std::string::npos, first.find("Invalid UDT Packet, cmd:999"));
  EXPECT_NE(std::string::npos,
            first.find("First Invalid UDT Packet Data: [07"));
  EXPECT_EQ(std::string::npos, second.find("First Invalid UDT Packet Data"));
  EXPECT_EQ(std::string::npos, second.find("Recv first UDT packet"));
  EXPECT_EQ(1, channel_->data_available);
  // Two invalid packets give one notice, and neither reaches the sequence counts or the delivery
  // methods.
  EXPECT_EQ(1, channel_->unknown);
  EXPECT_TRUE(channel_->delivered.empty());
  EXPECT_EQ(0u, channel_->RawStats().expected);
  EXPECT_FALSE(channel_->first_packet_time().is_null());
}

TEST_F(RemoteChannelBaseTest, ResentPacketIsArqRecoveredAndMixedReceived) {
  // Raw 1..5 with 4 resent (1014); mixed 1..5 all present.
  for (uint32_t s = 1; s <= 5; ++s) {
    mav_testing::UdtMediaPacket p;
    p.seq = p.mixed_seq = s;
    p.command = s == 4 ? 1014 : 1010;
    Deliver(p);
  }
  const PacketReceiveStatistics raw = channel_->RawStats();
  // Raw counting splits the five: 1, 2, 3 and 5 are received and 4 is ARQ recovered, so 4 + 1
  // makes up the 5 expected.
  EXPECT_EQ(5u, raw.expected);
  EXPECT_EQ(1u, raw.arq_recovered);
  EXPECT_EQ(4u, raw.received);
  EXPECT_EQ((std::vector<uint16_t>{1010, 1010, 1010, 1014, 1010}),
            channel_->delivered);

  // Continues at 6 so that the mixed sequence has no gap. The resent packet counts as received
  // there, so expected and received must agree.
  DeliverRun(6, 60);
  const RemoteChannelStats stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(stats.audio_expected_packets, stats.audio_received_packets);
  EXPECT_GT(stats.audio_received_packets, 0u);
}

TEST_F(RemoteChannelBaseTest, DropFlagCountsButHandsNothingOn) {
  channel_->SetDropPacket(true);
  DeliverRun(1, 60);
  EXPECT_TRUE(channel_->delivered.empty());
  EXPECT_EQ(1, channel_->data_available);
  // The last packet came 20 ms before the end of the run, so dropped packets still move the
  // arrival time.
  EXPECT_EQ(runner_->NowTicks() - mav_base::TimeDelta::FromMilliseconds(20),
            channel_->last_packet_time());
  const RemoteChannelStats stats = channel_->GetStatsInternal(false);
  EXPECT_GT(stats.audio_bitrate, 0u);
  EXPECT_GT(stats.audio_received_packets, 0u);

  channel_->SetDropPacket(false);
  DeliverRun(61, 1);
  // One and not 61: packets dropped earlier are not kept for later delivery.
  EXPECT_EQ(1u, channel_->delivered.size());
}

TEST_F(RemoteChannelBaseTest, StatsCarryOnlyTheIdsBeforeARate) {
  channel_->UpdateId(internal::InnerChannelId(1001, kStreamTypeAudio, "alice"));
  // One packet is too little for a rate, so the identity fields are filled while the counts stay
  // zero and the sink value is unset.
  DeliverRun(1, 1);
  const RemoteChannelStats stats = channel_->GetStatsInternal(false);
  EXPECT_EQ(1001u, stats.tinyid);
  EXPECT_EQ("alice", stats.user_id);
  EXPECT_EQ(static_cast<int32_t>(kStreamTypeAudio), stats.stream_type);
  EXPECT_EQ(0u, stats.audio_bitrate);
  EXPECT_EQ(0u, stats.audio_expected_packets);
  EXPECT_FALSE(stats.audio_sink.values[0].has_value());
  // The log prefix follows the id.
  EXPECT_NE(std::string::npos, channel_->ToString().find("[uid:alice]"));
}

TEST_F(RemoteChannelBaseTest, NetworkDelaySamples) {
  struct Case {
    const char* name;
    bool reliable;
    uint16_t ntp_low;  // low 16 bits of the network time at arrival
    uint16_t send_time;
    uint32_t expected_delay;  // 0: no sample
  };
  // The delay is arrival minus send time in 16-bit milliseconds. In the last case 10 - 65530 is
  // -65520, and adding 65536 gives 16. A delay up to and including 3000 is kept.
  const Case kCases[] = {
      {"exactly 3000 ms is kept", true, 4000, 1000, 3000},
      {"3001 ms is dropped", true, 4001, 1000, 0},
      {"send time 0 gives no sample", true, 500, 0, 0},
      {"unreliable network time gives no sample", false, 500, 100, 0},
      {"wrap: arrival 10, sent 65530", true, 10, 65530, 16},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Makes a new channel, so that a sample from the case before cannot show up where none is
    // expected.
    SetUp();
    internal::SetNtpReliabilityFunction(c.reliable ? &Reliable : &Unreliable);
    // The channel must use the low 16 bits alone: in the first case the time is 327680 + 4000 ms,
    // written in microseconds, and the upper part has to drop out of the result.
    g_ntp_us = (int64_t{5} * 65536 + c.ntp_low) * 1000;
    internal::SetNtpTimestampFunction(&FakeNtpUs);
    // Without a full run the statistics would hold just the ids and no delay.
    DeliverRun(1, 60);
    channel_->CalculateNetworkP2PDelay(runner_->clock()->NowMs(), c.send_time);
    EXPECT_EQ(c.expected_delay,
              channel_->GetStatsInternal(false).audio_network_delay);
  }
}

}  // namespace
}  // namespace vexa
