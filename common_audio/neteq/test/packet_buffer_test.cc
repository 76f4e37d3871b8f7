/*
 * Fills PacketBuffer objects with small synthetic packets and checks what comes out: playout
 * order, refusals, discards, drops at the size limit, durations, loss figures and log lines.
 * MakePacket builds the input and Sequence reads the result back as a list of sequence numbers.
 * Packets last 20 ms by default and mostly sit 960 ticks apart, so the buffer's limits, given in
 * milliseconds, fall on round packet counts. The buffers take the fixture's timer by address, and
 * no test advances it; the log test moves a fake clock instead.
 */
#include "common_audio/neteq/packet_buffer.h"

#include <stdint.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "common_audio/neteq/test/fake_now.h"

namespace mav_webrtc {
namespace packet_buffer_test {
namespace {

// Both sequence-number fields get the same value, so a test may read either one. The inner audio
// timestamp is in milliseconds at 48 ticks each: ts 960 gives 20. Changing frame_ms does not move
// ts, so the caller keeps the two consistent.
Packet MakePacket(uint16_t seq,
                  uint32_t ts,
                  int16_t energy = 5000,
                  int frame_ms = 20,
                  size_t payload = 10) {
  Packet p;
  p.packet_sequence_number = seq;
  p.sequence_number = seq;
  p.timestamp = ts;
  p.frame_duration_ms = frame_ms;
  p.packet = std::make_unique<mavel::audio::AudioPacket>();
  p.packet->payload = mavel::CopyOnWriteBuffer(payload);
  p.packet->energy = energy;
  p.packet->timestamp = ts / 48;
  return p;
}

// Takes the packets out while listing them, so the buffer is empty on return. Checks on its
// contents must come before this call, and several tests rely on the empty buffer to start their
// next step.
std::vector<uint16_t> Sequence(PacketBuffer* buffer) {
  std::vector<uint16_t> out;
  while (!buffer->Empty())
    out.push_back(buffer->GetNextPacket().packet_sequence_number);
  return out;
}

class PacketBufferTest : public testing::Test {
 protected:
  TickTimer timer_;
};

TEST_F(PacketBufferTest, KeepsPlayoutOrderAcrossWrapsAndDuplicates) {
  // The limit of 100000 ms is far above the 100 ms inserted here, so no drop strategy interferes.
  PacketBuffer buffer(100000, &timer_, "[t]");
  // Timestamps across the 32-bit wrap, sequence numbers across 65535.
  const uint32_t base = 0xFFFFFFFFu - 960 * 2;
  // Arrival order, not playout order. The timestamps for k = 0 to 4 are base, base + 960,
  // 0xFFFFFFFF, 959 and 1919, and the sequence numbers are 65534, 65535, 0, 1 and 2, so the two
  // wraps fall at different packets.
  const uint16_t order[] = {3, 0, 2, 1, 4};
  for (uint16_t k : order) {
    EXPECT_EQ(0, buffer.InsertPacket(MakePacket(
                     static_cast<uint16_t>(65534 + k), base + 960u * k)));
  }
  // A packet with the same timestamp as the one it would follow: refused.
  Packet dup = MakePacket(999, base + 960u * 2);
  // The return value counts dropped packets and is 0 for a refused one too, so the refusal shows
  // in NumPackets staying at 5.
  EXPECT_EQ(0, buffer.InsertPacket(std::move(dup)));
  EXPECT_EQ(5u, buffer.NumPackets());
  // Empty payloads are refused.
  EXPECT_EQ(0, buffer.InsertPacket(MakePacket(7, base + 960u * 9, 1, 20, 0)));
  EXPECT_EQ(0, buffer.InsertPacket(Packet()));
  EXPECT_EQ(5u, buffer.NumPackets());

  uint32_t ts = 0;
  ASSERT_EQ(PacketBuffer::kOK, buffer.NextTimestamp(&ts));
  EXPECT_EQ(base, ts);
  EXPECT_EQ(PacketBuffer::kInvalidPointer, buffer.NextTimestamp(nullptr));
  ASSERT_EQ(PacketBuffer::kOK, buffer.NextHigherTimestamp(base + 1, &ts));
  EXPECT_EQ(base + 960u, ts);
  uint32_t ms = 0;
  ASSERT_EQ(PacketBuffer::kOK, buffer.NewestTimestampMs(&ms));
  // The sum wraps in 32 bits to 1919, and 1919 / 48 = 39, the same division MakePacket did for the
  // newest packet.
  EXPECT_EQ((base + 960u * 4) / 48, ms);
  EXPECT_EQ((std::vector<uint16_t>{65534, 65535, 0, 1, 2}), Sequence(&buffer));

  // Nothing to take from an empty buffer.
  EXPECT_EQ(nullptr, buffer.PeekNextPacket());
  EXPECT_FALSE(buffer.GetNextPacket().packet);
  EXPECT_EQ(PacketBuffer::kBufferEmpty, buffer.DiscardNextPacket());
  EXPECT_EQ(PacketBuffer::kBufferEmpty, buffer.NextTimestamp(&ts));

  // The same timestamp as the packet it would precede replaces that one:
  // 10 sorts before 11 at timestamp 960.
  buffer.InsertPacket(MakePacket(11, 960));
  buffer.InsertPacket(MakePacket(12, 1920));
  buffer.InsertPacket(MakePacket(10, 960));
  EXPECT_EQ((std::vector<uint16_t>{10, 12}), Sequence(&buffer));
}

TEST_F(PacketBufferTest, PeerValuesKeepTheBufferOrdered) {
  // Any numbers around both wraps, duplicates and reordering included.
  std::mt19937 gen(17);
  std::uniform_int_distribution<int> jitter(-40, 40);
  PacketBuffer buffer(1000000, &timer_, "[t]");
  for (int i = 0; i < 3000; ++i) {
    // Sequence number and timestamp come from the same step, so duplicates agree in both. Steps
    // run from -40 to 3039; the sequence number wraps at step 536 and the timestamp at step 1093.
    // The span of about 3080 * 960 ticks is far below half the 32-bit range, so before and after
    // stay unambiguous.
    const int step = i + jitter(gen);
    const uint16_t seq = static_cast<uint16_t>(65000 + step);
    const uint32_t ts = 0xFFF00000u + 960u * static_cast<uint32_t>(step);
    buffer.InsertPacket(MakePacket(seq, ts));
  }
  // Without this the loop below could pass on a nearly empty buffer.
  ASSERT_GT(buffer.NumPackets(), 1000u);
  Packet previous = buffer.GetNextPacket();
  while (!buffer.Empty()) {
    Packet next = buffer.GetNextPacket();
    EXPECT_TRUE(previous < next) << previous.timestamp << " " << next.timestamp;
    previous = std::move(next);
  }
}

TEST_F(PacketBufferTest, DiscardsOldPacketsAndPayloadTypes) {
  PacketBuffer buffer(100000, &timer_, "[t]");
  for (uint16_t i = 0; i < 5; ++i)
    buffer.InsertPacket(MakePacket(i, 960u * i));
  // The horizon reaches back from 2880 to 960, and both ends are exclusive: the packet at 960 sits
  // on the edge and stays, as does the one at 0 beyond it.
  buffer.DiscardOldPackets(960u * 3, 960u * 2);  // 960 * 2 only
  EXPECT_EQ((std::vector<uint16_t>{0, 1, 3, 4}), Sequence(&buffer));
  for (uint16_t i = 0; i < 5; ++i)
    buffer.InsertPacket(MakePacket(i, 960u * i));
  // No horizon here, so packets 0 to 2 go; the packet exactly at the limit is not older and stays.
  buffer.DiscardAllOldPackets(960u * 3);
  EXPECT_EQ((std::vector<uint16_t>{3, 4}), Sequence(&buffer));
  buffer.InsertPacket(MakePacket(1, 960));
  // MakePacket sets no payload type, so this step depends on 11 being what such a packet carries.
  buffer.DiscardPacketsWithPayloadType(11);
  EXPECT_TRUE(buffer.Empty());

  // A horizon of 0 means no lower bound. With 100, the timestamp 0xFFFFFFF0 is 21 ticks behind 5
  // across the wrap and counts as obsolete, while 1 is 999 ticks behind 1000 and does not.
  EXPECT_TRUE(PacketBuffer::IsObsoleteTimestamp(5, 10, 0));
  EXPECT_FALSE(PacketBuffer::IsObsoleteTimestamp(10, 10, 0));
  EXPECT_TRUE(PacketBuffer::IsObsoleteTimestamp(0xFFFFFFF0u, 5, 100));
  EXPECT_FALSE(PacketBuffer::IsObsoleteTimestamp(1, 1000, 100));
}

TEST_F(PacketBufferTest, DropStrategies) {
  // One row per run: strategy, limit in ms, packets inserted, quiet spacing, then the expected
  // drop total and remainder. Reaching the limit is enough to trigger a drop: five 20 ms packets
  // against 100 ms already lose one. The flush takes the newly inserted packet as well, and
  // strategy 7, which matches none, lets 240 ms build up over a 200 ms limit.
  struct Case {
    int strategy;
    size_t max_cache;
    int packets;
    int16_t low_energy_every;  // every n-th packet quiet, 0 for none
    int dropped_total;
    size_t left;
  } const kCases[] = {
      // 10 packets fill 200 ms: the two oldest go.
      {PacketBuffer::kDropOldest, 200, 10, 0, 2, 8},
      {PacketBuffer::kFlushAll, 200, 10, 0, 10, 0},
      // The limit is at least 150 ms: 7 packets fit, the 8th drops two.
      {PacketBuffer::kDropOldestAbove150Ms, 100, 7, 0, 0, 7},
      {PacketBuffer::kDropOldestAbove150Ms, 100, 8, 0, 2, 6},
      {PacketBuffer::kDropOldest, 100, 5, 0, 1, 4},
      // Every quiet packet goes, even below the target.
      {PacketBuffer::kDropLowEnergy, 200, 10, 2, 5, 5},
      {7, 200, 12, 0, 0, 12},
  };
  for (const auto& c : kCases) {
    PacketBuffer buffer(c.max_cache, &timer_, "[t]");
    buffer.SetBufferDropStrategy(c.strategy);
    int dropped = 0;
    for (int i = 0; i < c.packets; ++i) {
      // With a spacing of 2, packets 1, 3, 5, 7 and 9 are quiet. A spacing has to be 2 or more,
      // since i % 1 is never 1.
      const bool quiet = c.low_energy_every && i % c.low_energy_every == 1;
      dropped += buffer.InsertPacket(MakePacket(static_cast<uint16_t>(i),
                                                960u * i, quiet ? 500 : 5000));
    }
    EXPECT_EQ(c.dropped_total, dropped) << c.strategy << " " << c.packets;
    EXPECT_EQ(c.left, buffer.NumPackets()) << c.strategy << " " << c.packets;
  }
  // Of the oldest two, the first ones went.
  PacketBuffer buffer(200, &timer_, "[t]");
  for (int i = 0; i < 10; ++i)
    buffer.InsertPacket(MakePacket(static_cast<uint16_t>(i), 960u * i));
  EXPECT_EQ(2, buffer.PeekNextPacket()->packet_sequence_number);
}

TEST_F(PacketBufferTest, LowEnergyDropsTheQuietestOfEachGroup) {
  PacketBuffer buffer(100000, &timer_, "[t]");
  // All of these lie above the 1000 passed below, so the grouping alone decides. Three must go,
  // one from each of (0, 1), (2, 3) and (4, 5): packets 1, 2 and 4 with energies 2000, 4000 and
  // 1500. Packet 2 goes although packet 0 is quieter, because they are in different groups.
  const int16_t energies[] = {3000, 2000, 4000, 5000, 1500, 6000, 7000};
  for (int i = 0; i < 7; ++i)
    buffer.InsertPacket(
        MakePacket(static_cast<uint16_t>(i), 960u * i, energies[i]));
  // 7 packets, target 4: groups of 7 / 3 = 2; the last one stays.
  buffer.DropLowEnergyPackets(4, 1000);
  EXPECT_EQ((std::vector<uint16_t>{0, 3, 5, 6}), Sequence(&buffer));
}

TEST_F(PacketBufferTest, SamplesAndDuration) {
  PacketBuffer buffer(100000, &timer_, "[t]");
  for (int i = 0; i < 3; ++i)
    buffer.InsertPacket(MakePacket(static_cast<uint16_t>(i), 960u * i));
  buffer.SetSampleRate(48000, 16000, 960);
  // Three packets of 20 ms at the second rate, 16000: 3 * 320 = 960. That it equals the third
  // argument is a coincidence.
  EXPECT_EQ(960u, buffer.NumSamples());
  EXPECT_EQ(60u, buffer.DurationMs());
  Packet aac = MakePacket(3, 960u * 3);
  // This format is counted by the samples per frame given to SetSampleRate and not by its 20 ms
  // duration: 2646 + 1024 = 3670 samples, and 1024 / 44100 is 23.2 ms.
  aac.codec_format = 10;
  buffer.InsertPacket(std::move(aac));
  buffer.SetSampleRate(44100, 44100, 1024);
  EXPECT_EQ(3u * 44100 * 20 / 1000 + 1024, buffer.NumSamples());
  EXPECT_EQ(83u, buffer.DurationMs());  // 60 + 23.2
}

TEST_F(PacketBufferTest, UnrecoveredLossAndPresentPackets) {
  PacketBuffer buffer(100000, &timer_, "[t]");
  // The first number sets the starting point and is not counted. From 101 to 120 there are 20
  // expected numbers, of which 115 to 119 never arrive; the ratio is in thousandths.
  buffer.RecordRecoveredPacket(100);
  for (int i = 0; i < 14; ++i)
    buffer.RecordRecoveredPacket(static_cast<uint32_t>(101 + i));
  buffer.RecordRecoveredPacket(120);
  EXPECT_EQ(250, buffer.GetUnrecoveredPacketLossRatio());  // 5 of 20
  // Reading the ratio starts a new interval, so a second read with nothing recorded gives 0.
  EXPECT_EQ(0, buffer.GetUnrecoveredPacketLossRatio());
  buffer.ResetStatistics();
  EXPECT_EQ(0, buffer.GetUnrecoveredPacketLossRatio());

  EXPECT_TRUE(buffer.CheckNotLost(0, 10).empty());
  // The range of six starts at 65532 and crosses the wrap. 65532, 65534 and 1 are absent, and 2 is
  // present but one past the end.
  const uint16_t seqs[] = {65533, 65535, 0, 2};
  for (int i = 0; i < 4; ++i)
    buffer.InsertPacket(MakePacket(seqs[i], 960u * (i + 1)));
  const auto present = buffer.CheckNotLost(65532, 6);  // 65532 .. 1
  ASSERT_EQ(3u, present.size());
  EXPECT_EQ(65533, present[0]->packet_sequence_number);
  EXPECT_EQ(65535, present[1]->packet_sequence_number);
  EXPECT_EQ(0, present[2]->packet_sequence_number);
}

std::vector<std::string>* g_lines = nullptr;
// Keeps the drop messages and ignores other log output. The null check covers lines logged while
// no test is collecting.
void RecordLine(const std::string& line, int) {
  if (g_lines && line.find("Buffer is full") != std::string::npos)
    g_lines->push_back(line);
}

TEST_F(PacketBufferTest, LogsDropsAtMostOnceEveryTwoSeconds) {
  std::vector<std::string> lines;
  g_lines = &lines;
  const mav_logging::LogCallback callback =
      mav_base::BindRepeating(&RecordLine);
  mav_logging::LoggingSettings settings;
  // Lines are built and handed to the callback only.
  settings.logging_dest = mav_logging::LOG_TO_STDERR;
  settings.log_callback = &callback;
  ASSERT_TRUE(mav_logging::InitLogging(settings));
  {
    // Declared before the buffer, so the fake time outlives it.
    test::ScopedFakeNow now(5000);
    PacketBuffer buffer(100, &timer_, "[id:ch]");
    uint16_t seq = 0;
    auto insert = [&] {
      buffer.InsertPacket(MakePacket(seq, 960u * seq));
      ++seq;
    };
    for (int i = 0; i < 5; ++i)
      insert();  // the fifth drops one: the drop starts the interval
    // Five packets make 100 ms, which reaches the limit and leaves 80 ms. From here each further
    // insert drops one more packet.
    EXPECT_EQ(1u, buffer.pending_dropped_for_log());
    now.AdvanceMs(1999);
    insert();
    EXPECT_TRUE(lines.empty());
    // Exactly 2000 ms after the first drop is late enough. The line reports the three drops since
    // then and resets the pending count; the next drops come 0 and 1000 ms later and stay silent.
    now.AdvanceMs(1);
    insert();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[0].find("[id:ch] Buffer is full, drop 3 packets. "
                            "max_cache: 100 current cache: 80"))
        << lines[0];
    EXPECT_EQ(0u, buffer.pending_dropped_for_log());
    insert();
    now.AdvanceMs(1000);
    insert();
    EXPECT_EQ(1u, lines.size());
  }
  // The global points at a local vector and the settings at a local callback, so both are replaced
  // before those go out of scope.
  g_lines = nullptr;
  EXPECT_TRUE(mav_logging::InitLogging(mav_logging::LoggingSettings()));
}

}  // namespace
}  // namespace packet_buffer_test
}  // namespace mav_webrtc
