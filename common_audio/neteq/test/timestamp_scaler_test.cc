#include "common_audio/neteq/timestamp_scaler.h"

#include <stdint.h>

#include <gtest/gtest.h>

#include <vector>

namespace mav_webrtc {
namespace timestamp_scaler_test {
namespace {

Packet MakePacket(uint16_t seq, uint32_t ts) {
  Packet p;
  p.packet_sequence_number = seq;
  p.timestamp = ts;
  return p;
}

TEST(TimestampScalerTest, SequenceStepsPerTwentyMilliseconds) {
  TimestampScaler scaler;
  scaler.SetNumeratorAndDenominator(48000, 48000);
  EXPECT_EQ(12345u, scaler.ToInternal(12345u));
  EXPECT_EQ(777u, scaler.ToExternal(777u));

  Packet first = MakePacket(100, 1000);
  scaler.ToInternal(&first);
  EXPECT_EQ(100, first.sequence_number);
  EXPECT_EQ(1000u, first.timestamp);

  // 40 ms packets: one sequence step each but two internal steps.
  Packet second = MakePacket(101, 1000 + 1920);
  scaler.ToInternal(&second);
  EXPECT_EQ(102, second.sequence_number);
  EXPECT_EQ(1000u + 1920, second.timestamp);
  Packet third = MakePacket(102, 1000 + 3840);
  scaler.ToInternal(&third);
  EXPECT_EQ(104, third.sequence_number);

  // A repeat of the reference gets the internal references.
  Packet again = MakePacket(102, 1000 + 3840);
  scaler.ToInternal(&again);
  EXPECT_EQ(104, again.sequence_number);

  // Across the 32-bit and 16-bit wraps.
  TimestampScaler wrap;
  wrap.SetNumeratorAndDenominator(48000, 48000);
  Packet a = MakePacket(65535, 0xFFFFFC40u);  // 960 before the wrap
  wrap.ToInternal(&a);
  Packet b = MakePacket(0, 0x000003C0u);  // 1920 later
  wrap.ToInternal(&b);
  EXPECT_EQ(1, b.sequence_number);

  std::list<Packet> list;
  list.push_back(MakePacket(5, 0));
  wrap.Reset();
  wrap.ToInternal(&list);
  EXPECT_EQ(5, list.front().sequence_number);
  wrap.ToInternal(static_cast<Packet*>(nullptr));
}

// A packet that comes twice (a copy rebuilt from FEC, then the original; a
// resend) keeps its place: at a factor of 1 the internal timestamp is the
// packet's own, whichever packet came before it.
TEST(TimestampScalerTest, RepeatedPacketKeepsItsTimestamp) {
  struct Arrival {
    uint16_t seq;
    uint32_t ts;
  };
  const struct {
    const char* name;
    std::vector<Arrival> arrivals;
  } kCases[] = {
      {"in order, then the last again",
       {{1, 960}, {2, 1920}, {3, 2880}, {3, 2880}}},
      {"copy ahead of its original",
       {{1, 960}, {2, 1920}, {4, 3840}, {3, 2880}, {5, 4800}, {5, 4800}}},
      {"resend of an older packet",
       {{10, 9600}, {11, 10560}, {12, 11520}, {11, 10560}, {11, 10560}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TimestampScaler scaler;
    scaler.Reset();
    scaler.SetNumeratorAndDenominator(48000, 48000);
    for (const Arrival& a : c.arrivals) {
      Packet p = MakePacket(a.seq, a.ts);
      scaler.ToInternal(&p);
      EXPECT_EQ(a.ts, p.timestamp) << a.seq;
      EXPECT_EQ(a.ts, scaler.ToExternal(p.timestamp)) << a.seq;
    }
  }
}

}  // namespace
}  // namespace timestamp_scaler_test
}  // namespace mav_webrtc
