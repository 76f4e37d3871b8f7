#include "vexa/arq/udt_packet_history.h"

#include <stdint.h>

#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "testing/simple_test_tick_clock.h"

namespace vexa {
namespace udt_packet_history_test {
namespace {

using mav_base::TimeDelta;
using udt::kPacketPriorityHigh;
using udt::kPacketPriorityLow;
using udt::kPacketPriorityMedium;
using Seqs = std::vector<uint32_t>;

// Start byte, header, control header and end byte of a packet without TLVs.
constexpr size_t kBareSize = udt::kUdtV3MinSize;

std::unique_ptr<UdtPacketizer> MakePacket(uint32_t seq, size_t size) {
  const size_t payload = size > kBareSize ? size - kBareSize : 0;
  std::vector<uint8_t> bytes(payload, 0x42);
  auto p = std::make_unique<UdtPacketizer>(payload, 0, 0, true);
  p->Start()
      .SetUdtHeader(7, 1, 1, UdtPacketizer::kCommandMedia, seq, seq)
      .SetControlHeader(seq * 960, 1, 1)
      .SetPayload(bytes.data(), bytes.size())
      .End();
  return p;
}

class UdtPacketHistoryTest : public testing::Test {
 protected:
  void Put(UdtPacketHistory& h,
           uint32_t seq,
           size_t size = 500,
           udt::PacketPriority priority = kPacketPriorityLow) {
    h.PutPacket(MakePacket(seq, size), priority, clock_.NowTicks());
  }
  void Advance(int64_t ms) { clock_.Advance(TimeDelta::FromMilliseconds(ms)); }

  std::vector<uint32_t> Granted(const UdtPacketHistory::Result& r) {
    std::vector<uint32_t> seqs;
    for (const auto& p : r.packets)
      seqs.push_back(p.sequence_number);
    return seqs;
  }

  mav_base::SimpleTestTickClock clock_;
};

TEST_F(UdtPacketHistoryTest, PacketSizeHelperIsExact) {
  EXPECT_EQ(MakePacket(1, 1000)->buffer().size(), 1000u);
  EXPECT_EQ(MakePacket(1, 60)->buffer().size(), 60u);
}

// The channel marks and encrypts what it is granted; the stored packet
// stays as it was sent.
TEST_F(UdtPacketHistoryTest, GrantedCopiesLeaveTheStoredPacket) {
  UdtPacketHistory h(false, &clock_);
  Put(h, 1, 200);
  auto bytes_of = [&h] {
    std::optional<UdtPacketHistory::StoredPacket> stored = h.GetPackets(1u);
    EXPECT_TRUE(stored && stored->packet);
    const mavel::CopyOnWriteBuffer& b = stored->packet->buffer();
    return std::vector<uint8_t>(b.cdata(), b.cdata() + b.size());
  };
  const std::vector<uint8_t> sent = bytes_of();
  auto r = h.GetPackets(Seqs{1});
  ASSERT_EQ(r.packets.size(), 1u);
  UdtPacketizer& copy = *r.packets[0].packet;
  UdtPacketizer::MarkArqFlag(&copy);
  copy.mutable_buffer()->data()[40] ^= 0xff;
  EXPECT_EQ(bytes_of(), sent);
  EXPECT_NE(copy.buffer().cdata()[40], sent[40]);
}

TEST_F(UdtPacketHistoryTest, KeepingWindowFollowsRttAndCacheDuration) {
  struct Case {
    uint32_t rtt, cache, window;
  };
  const Case kCases[] = {
      {0, 2000, 2000},    {300, 2000, 2000},  {300, 3000, 3000},
      {400, 2000, 2000},  {700, 2000, 4000},  {2000, 2000, 4000},
      {400, 1000, 2000},  {300, 5000, 4000},  {700, 3000, 4000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.rtt << " " << c.cache);
    UdtPacketHistory h(false, &clock_);
    h.SetRtt(c.rtt);
    h.SetCacheDuration(c.cache);
    EXPECT_EQ(h.KeepingWindowMs(), c.window);
  }
  // The window culls at the next store: a packet exactly window old stays,
  // one a millisecond older goes.
  UdtPacketHistory h(false, &clock_);
  h.SetRtt(700);
  Put(h, 1);
  Advance(4000);
  Put(h, 2);
  EXPECT_EQ(h.first_sequence_number(), 1u);
  Advance(1);
  Put(h, 3);
  EXPECT_EQ(h.first_sequence_number(), 2u);
  EXPECT_EQ(h.slot_count(), 2u);
}

TEST_F(UdtPacketHistoryTest, GapsGetPlaceholders) {
  UdtPacketHistory h(false, &clock_);
  Put(h, 10);
  Put(h, 11);
  Put(h, 14);
  EXPECT_EQ(h.slot_count(), 5u);
  EXPECT_FALSE(h.GetPackets(12u).has_value());
  EXPECT_TRUE(h.GetPackets(14u).has_value());
  auto r = h.GetPackets(std::vector<uint32_t>{12, 13});
  EXPECT_TRUE(r.packets.empty());
  EXPECT_TRUE(r.not_found.empty());
  // Older than every slot or newer than the newest: not found.
  r = h.GetPackets(std::vector<uint32_t>{9, 15, 0x80000000u});
  EXPECT_TRUE(r.packets.empty());
  EXPECT_EQ(r.not_found, (std::vector<uint32_t>{9, 15, 0x80000000u}));
  // Without slots, nothing is held.
  UdtPacketHistory empty(false, &clock_);
  EXPECT_EQ(empty.GetPackets(std::vector<uint32_t>{1}).not_found,
            std::vector<uint32_t>{1});
  // An older packet fills in front; the placeholders (send time null) go
  // at the next store once they lead.
  Put(h, 7);
  EXPECT_EQ(h.first_sequence_number(), 7u);
  EXPECT_EQ(h.slot_count(), 8u);
  EXPECT_EQ(h.GetPackets(7u)->sequence_number, 7u);
  // Numbers across the 2^32 wrap index the same way.
  UdtPacketHistory w(false, &clock_);
  Put(w, 0xFFFFFFFE);
  Put(w, 1);
  EXPECT_EQ(w.slot_count(), 4u);
  EXPECT_TRUE(w.GetPackets(1u).has_value());
  EXPECT_FALSE(w.GetPackets(0u).has_value());
}

TEST_F(UdtPacketHistoryTest, FarNumbersNeverExceedTheSlotLimit) {
  UdtPacketHistory h(false, &clock_);
  Put(h, 100);
  // Within the limit past the newest: placeholders up to it.
  Put(h, 100 + 9599);
  EXPECT_EQ(h.slot_count(), 9600u);
  EXPECT_EQ(h.first_sequence_number(), 100u);
  // One more moves the window.
  Put(h, 100 + 9600);
  EXPECT_EQ(h.slot_count(), 9600u);
  EXPECT_EQ(h.first_sequence_number(), 101u);
  // Far past the newest: starts over from it.
  Put(h, 1000000);
  EXPECT_EQ(h.slot_count(), 1u);
  EXPECT_EQ(h.first_sequence_number(), 1000000u);
  // Too far below the newest: discarded.
  Put(h, 1000000 - 9600);
  EXPECT_EQ(h.slot_count(), 1u);
  Put(h, 1000000 - 9599);
  EXPECT_EQ(h.slot_count(), 9600u);
  EXPECT_EQ(h.first_sequence_number(), 1000000u - 9599);
}

TEST_F(UdtPacketHistoryTest, StorageOff) {
  UdtPacketHistory h(false, &clock_);
  Put(h, 1);
  h.SetArqRate(500000);
  h.SetStorageEnabled(false);
  EXPECT_EQ(h.slot_count(), 0u);
  EXPECT_EQ(h.arq_rate(), UdtPacketHistory::kDefaultArqRate);
  Put(h, 2);
  EXPECT_EQ(h.slot_count(), 0u);
  auto r = h.GetPackets(std::vector<uint32_t>{1, 2});
  EXPECT_TRUE(r.packets.empty());
  EXPECT_EQ(r.not_found, (std::vector<uint32_t>{1, 2}));
  EXPECT_FALSE(h.GetPackets(2u).has_value());
  EXPECT_TRUE(h.GetPacketsForPadding({2}, 10000, 1000).empty());
  h.SetStorageEnabled(true);
  Put(h, 3);
  EXPECT_EQ(Granted(h.GetPackets(std::vector<uint32_t>{3})),
            std::vector<uint32_t>{3});
}

// The meters see a rate only once 50 ms of samples are covered (a single
// sample: a whole second). The tests below therefore grant a burst at one
// instant, then look 999 ms later, when each 972-byte packet (1,000 bytes
// with the IP and UDP headers) counts 8,000 bits per second and a request
// adds its 7,776 bits: used = 8,000 x burst + 7,776 against a rate of
// 100,000.
constexpr size_t kPacket = 972;

TEST_F(UdtPacketHistoryTest, VideoRuleGrantsUnderTheRate) {
  UdtPacketHistory h(false, &clock_);
  Put(h, 1, 1000);
  // 8,000 / 102,400 <= 0.5 on an idle meter.
  auto r = h.GetPackets(Seqs{1});
  ASSERT_EQ(Granted(r), Seqs{1});
  EXPECT_TRUE(r.packets[0].packet.has_value());
  EXPECT_EQ(r.packets[0].video_resend_state, 1u);
  // While no request ever found the rate used up, every request under the
  // rate goes (the 10-s test passes) though x is above 0.5.
  for (int i = 0; i < 4; ++i) {
    Advance(200);
    EXPECT_EQ(Granted(h.GetPackets(Seqs{1})), Seqs{1}) << i;
  }
  EXPECT_GT(h.GetStats(), 51200u);
}

TEST_F(UdtPacketHistoryTest, VideoRuleTenSecondMemory) {
  UdtPacketHistory h(false, &clock_);
  h.SetArqRate(100000);
  for (uint32_t s = 1; s <= 13; ++s)
    Put(h, s, kPacket, kPacketPriorityMedium);
  Put(h, 30, kPacket, kPacketPriorityLow);
  // Twelve grants at one instant; 999 ms later the thirteenth finds the
  // rate used up (103,776 bits per second): refused, not priority 0.
  EXPECT_EQ(h.GetPackets(Seqs{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12})
                .packets.size(),
            12u);
  Advance(999);
  EXPECT_TRUE(h.GetPackets(Seqs{13}).packets.empty());
  EXPECT_EQ(h.GetStats(), 96000u);

  // A fresh meter: packet 30 and five more resent at one instant.
  Advance(1001);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{30})), Seqs{30});
  EXPECT_EQ(h.GetPackets(Seqs{1, 2, 3, 4, 5}).packets.size(), 5u);
  Advance(999);
  // x = 55,776 / 100,000 > 0.5 within 10 s of the rate running out: the
  // low-priority packet resent once is refused, its state back to 0...
  EXPECT_TRUE(h.GetPackets(Seqs{30}).packets.empty());
  EXPECT_EQ(h.GetPackets(30u)->video_resend_state, 0u);
  // ...and the next request is granted again while the rate lasts.
  EXPECT_EQ(Granted(h.GetPackets(Seqs{30})), Seqs{30});
  EXPECT_EQ(h.GetPackets(30u)->video_resend_state, 1u);

  // Over 10 s after the rate ran out, the same load is granted outright.
  Advance(10001);
  EXPECT_EQ(h.GetPackets(Seqs{1, 2, 3, 4, 5, 30}).packets.size(), 6u);
  Advance(999);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{30})), Seqs{30});
}

TEST_F(UdtPacketHistoryTest, VideoRuleTwentySecondMemory) {
  UdtPacketHistory h(false, &clock_);
  h.SetArqRate(100000);
  for (uint32_t s = 1; s <= 12; ++s)
    Put(h, s, kPacket, kPacketPriorityMedium);
  Put(h, 13, kPacket, kPacketPriorityHigh);
  Put(h, 14, kPacket, kPacketPriorityHigh);
  Put(h, 20, kPacket, kPacketPriorityLow);
  Put(h, 21, kPacket, kPacketPriorityMedium);
  h.GetPackets(Seqs{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
  Advance(999);
  // Rate used up: priority 0 may only use the extra rate, none at first.
  EXPECT_TRUE(h.GetPackets(Seqs{13}).packets.empty());
  h.SetHighPriorityPacketExtraArqRate(20000);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{14})), Seqs{14});
  EXPECT_EQ(h.GetPackets(14u)->video_resend_state, 0u);  // unchanged

  // Within 20 s of that, the threshold is 0.3 and a refused packet that
  // was resent goes to state 2, then 0.
  Advance(1001);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{20})), Seqs{20});
  EXPECT_EQ(h.GetPackets(Seqs{1, 2, 3}).packets.size(), 3u);
  Advance(999);
  // x = 39,776 / 100,000 > 0.3.
  EXPECT_TRUE(h.GetPackets(Seqs{20}).packets.empty());
  EXPECT_EQ(h.GetPackets(20u)->video_resend_state, 2u);
  EXPECT_TRUE(h.GetPackets(Seqs{20}).packets.empty());
  EXPECT_EQ(h.GetPackets(20u)->video_resend_state, 0u);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{20})), Seqs{20});
  // Priority 1 resent once still goes while x <= 0.75.
  EXPECT_EQ(Granted(h.GetPackets(Seqs{21})), Seqs{21});
  EXPECT_EQ(Granted(h.GetPackets(Seqs{21})), Seqs{21});

  // 20 s on, both memories are over.
  Advance(20001);
  EXPECT_EQ(h.GetPackets(Seqs{1, 2, 3, 4, 5, 20}).packets.size(), 6u);
  Advance(999);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{20})), Seqs{20});
}

TEST_F(UdtPacketHistoryTest, AudioRuleUsesTheRateLimiter) {
  UdtPacketHistory h(true, &clock_);
  h.SetArqRate(64000);
  for (uint32_t s = 1; s <= 10; ++s)
    Put(h, s, kPacket);
  // The limiter measures no rate yet: all six go.
  auto r = h.GetPackets(Seqs{1, 2, 3, 4, 5, 6});
  EXPECT_EQ(r.packets.size(), 6u);
  EXPECT_EQ(r.packets[0].audio_resend_count, 1u);
  EXPECT_FALSE(r.packets[0].audio_redundancy);
  // 999 ms later 6 x 8,000 bits per second are measured; 7 and 8 still fit
  // under 64,000, 9 and 10 do not and leave no trace.
  Advance(999);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{7, 8, 9, 10})), (Seqs{7, 8}));
  EXPECT_EQ(h.GetPackets(9u)->audio_resend_count, 0u);
  // The window frees up.
  Advance(1001);
  r = h.GetPackets(Seqs{1});
  ASSERT_EQ(r.packets.size(), 1u);
  EXPECT_EQ(r.packets[0].audio_resend_count, 2u);
}

TEST_F(UdtPacketHistoryTest, SecondPassUnderHeavyLoss) {
  struct Case {
    bool audio;
    int loss;
    size_t copies_of_high;
  };
  const Case kCases[] = {
      {false, 40, 1}, {false, 41, 2}, {true, 40, 1}, {true, 41, 2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << (c.audio ? "audio " : "video ")
                                    << c.loss);
    UdtPacketHistory h(c.audio, &clock_);
    h.SetArqRate(1000000);
    h.UpdateLoss(c.loss);
    Put(h, 1, 200, kPacketPriorityHigh);
    Put(h, 2, 200, kPacketPriorityMedium);
    auto r = h.GetPackets(Seqs{1, 2});
    size_t high = 0, medium = 0;
    for (const auto& p : r.packets)
      (p.sequence_number == 1 ? high : medium)++;
    EXPECT_EQ(high, c.copies_of_high);
    EXPECT_EQ(medium, c.copies_of_high);
    if (c.audio) {
      EXPECT_EQ(h.GetPackets(1u)->audio_redundancy, c.loss >= 41);
      EXPECT_EQ(h.GetPackets(1u)->audio_resend_count, 1u);
    }
  }
  // The second pass stops once the resend rate reaches 30 % of the rate:
  // 8,000 measured, the first pass brings 24,000, one copy 32,000.
  UdtPacketHistory h(false, &clock_);
  h.SetArqRate(100000);
  for (uint32_t s = 1; s <= 3; ++s)
    Put(h, s, kPacket, kPacketPriorityHigh);
  Put(h, 10, kPacket, kPacketPriorityLow);
  h.GetPackets(Seqs{10});
  Advance(999);
  h.UpdateLoss(50);
  EXPECT_EQ(Granted(h.GetPackets(Seqs{1, 2})), (Seqs{1, 2, 1}));
  // Above 30 % already: no second pass.
  EXPECT_EQ(Granted(h.GetPackets(Seqs{3})), Seqs{3});
}

// What the meter counts as resent is what the channel is handed to send,
// whatever the priority, in both passes.
TEST_F(UdtPacketHistoryTest, EveryGrantedPacketLeaves) {
  struct Case {
    bool audio;
    int loss;
    size_t copies;
  };
  const Case kCases[] = {
      {false, 0, 1}, {false, 50, 2}, {true, 0, 1}, {true, 50, 2}};
  constexpr size_t kSize = 200;
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message()
                 << (c.audio ? "audio " : "video ") << c.loss);
    UdtPacketHistory h(c.audio, &clock_);
    h.SetArqRate(100000);
    h.UpdateLoss(c.loss);
    Put(h, 1, kSize, kPacketPriorityHigh);
    Put(h, 2, kSize, kPacketPriorityMedium);
    Put(h, 3, kSize, kPacketPriorityLow);
    auto r = h.GetPackets(Seqs{1, 2, 3});
    EXPECT_EQ(r.packets.size(), 3 * c.copies);
    uint64_t bits = 0;
    for (const auto& p : r.packets)
      bits += (p.packet->buffer().size() + 28) * 8;
    // 999 ms on, a burst's rate in bits per second is its size in bits.
    Advance(999);
    EXPECT_EQ(h.GetStats(), bits);
  }
}

TEST_F(UdtPacketHistoryTest, PaddingChoice) {
  UdtPacketHistory h(false, &clock_);
  Put(h, 1, 100, kPacketPriorityLow);
  Put(h, 2, 100, kPacketPriorityHigh);
  Advance(500);
  Put(h, 3, 100, kPacketPriorityMedium);
  Put(h, 4, 100, kPacketPriorityHigh);
  Put(h, 6, 100, kPacketPriorityLow);
  auto seqs = [](const std::vector<UdtPacketHistory::StoredPacket>& v) {
    std::vector<uint32_t> out;
    for (const auto& p : v)
      out.push_back(p.sequence_number);
    return out;
  };
  struct Case {
    std::vector<uint32_t> listed;
    uint32_t budget, max_age;
    std::vector<uint32_t> want;
  };
  const Case kCases[] = {
      // Smaller than the first packet: nothing.
      {{3}, 99, 1000, {}},
      // Listed first, then priority 0, 1, 2 from the newest.
      {{3}, 10000, 1000, {3, 4, 2, 3, 6, 1}},
      // The budget stops the walk at the first packet that passes it.
      {{3}, 300, 1000, {3, 4, 2}},
      // Too old for the maximum age; placeholders and unknown numbers skip.
      {{1, 5, 99}, 10000, 400, {4, 3, 6}},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(seqs(h.GetPacketsForPadding(c.listed, c.budget, c.max_age)),
              c.want);
  }
}

}  // namespace
}  // namespace udt_packet_history_test
}  // namespace vexa
