/*
 * Checks how a PacketGroup collects the raw and parity packets of one slice, rebuilds lost raw
 * packets and joins the payloads into a frame. MakeSlice builds n raw packets, the first with a
 * frame header, and their parity; Group creates the receiving side with the same n, m, length and
 * matrix, which must match for a rebuild to work. Tests feed chosen packets through AddPacket,
 * then look at completed(), GetFrame() and GetSeqRecoveredByFec(). Groups in a test share the
 * fixture's decoder fec_, which outlives them because they are locals of the test body.
 */
#include "vexa/video/packet_group.h"

#include <stdint.h>

#include <memory>
#include <vector>

#include "gtest/gtest.h"
#include "vexa/fec/rs_fec.h"

namespace vexa {
namespace packet_group_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Packet 0's region: the frame header (padding, first sequence) then bytes.
Bytes HeadPacket(size_t length, uint32_t padding, uint32_t first_seq) {
  // The header takes 16 bytes: four fixed ones, then a TLV list whose length, 12, is in b[3]. The
  // list holds two entries of 2 + 4 bytes, and both values are big-endian. The length passed in
  // must therefore be at least 16.
  Bytes b(length, 0);
  b[0] = 4;   // reference index
  b[1] = 2;   // 180 degrees
  b[2] = 14;  // H.265
  b[3] = 12;
  b[4] = 3;
  b[5] = 4;
  for (int i = 0; i < 4; ++i)
    b[6 + i] = static_cast<uint8_t>(padding >> (24 - 8 * i));
  b[10] = 0x10;
  b[11] = 4;
  for (int i = 0; i < 4; ++i)
    b[12 + i] = static_cast<uint8_t>(first_seq >> (24 - 8 * i));
  // Each payload byte equals its own offset, so a frame cut at the right place starts with the
  // value 16.
  for (size_t i = 16; i < length; ++i)
    b[i] = static_cast<uint8_t>(i);
  return b;
}

Bytes DataPacket(size_t length, int k) {
  Bytes b(length);
  // 13 is odd, so any two k below 256 give different packets, and a packet rebuilt into the wrong
  // slot shows up as wrong bytes.
  for (size_t i = 0; i < length; ++i)
    b[i] = static_cast<uint8_t>(k * 13 + i);
  return b;
}

mavel::CopyOnWriteBuffer Buf(const Bytes& b) {
  return mavel::CopyOnWriteBuffer(b.data(), b.size());
}

// A slice of n packets of `length` bytes, with m parity packets of the
// chosen matrix (XOR for m = 1).
struct Slice {
  std::vector<Bytes> raw;
  std::vector<Bytes> fec;
};

Slice MakeSlice(int n, int m, size_t length, bool cauchy, uint32_t seq) {
  Slice s;
  // The parity below covers the whole packet, header included. That is why a lost packet 0 can be
  // rebuilt together with its frame header.
  s.raw.push_back(HeadPacket(length, 0, seq));
  for (int k = 1; k < n; ++k)
    s.raw.push_back(DataPacket(length, k));
  if (m == 1) {
    Bytes x(length, 0);
    for (const auto& r : s.raw)
      for (size_t i = 0; i < length; ++i)
        x[i] ^= r[i];
    s.fec.push_back(x);
  } else if (m > 1) {
    RsFec enc(true);
    // EXPECT is used because gtest's ASSERT returns without a value, which a function returning
    // Slice can't do.
    EXPECT_TRUE(enc.UpdateParams(static_cast<uint8_t>(n),
                                 static_cast<uint8_t>(m), cauchy));
    // The parity buffers get their full size before their pointers are taken, since Encode
    // receives bare pointers and a single length.
    s.fec.assign(static_cast<size_t>(m), Bytes(length));
    std::vector<const uint8_t*> d;
    std::vector<uint8_t*> p;
    for (auto& r : s.raw)
      d.push_back(r.data());
    for (auto& f : s.fec)
      p.push_back(f.data());
    EXPECT_TRUE(enc.Encode(d, p, static_cast<uint32_t>(length)));
  }
  return s;
}

class PacketGroupTest : public ::testing::Test {
 protected:
  std::unique_ptr<PacketGroup> Group(int n,
                                     int m,
                                     size_t length,
                                     bool cauchy = true,
                                     PacketType kind = kPacketTypeUdtV3) {
    return std::make_unique<PacketGroup>(
        0, 1, 5, 6, 9000u, mav_base::TimeTicks(), cauchy, n, m,
        static_cast<int>(length), mavel::video::kVideoFrameTypeP, kind, &fec_,
        nullptr, nullptr);
  }
  RsFec fec_{false};
};

TEST_F(PacketGroupTest, SinglePacketLessPadding) {
  Bytes p = HeadPacket(40, 5, 70);
  auto group = Group(1, 0, 40);
  group->AddPacket(udt::kUdtPacketTypeRaw, 0, 70, Buf(p));
  auto frame = group->GetFrame();
  ASSERT_TRUE(frame.has_value());
  // 40 bytes less 16 of header and 5 of padding leave 19; the padding is cut from the end, so the
  // first byte is still the one at offset 16.
  EXPECT_EQ(frame->data.size(), 40u - 16 - 5);
  EXPECT_EQ(frame->data.cdata()[0], 16);
  EXPECT_EQ(frame->codec, 1);
  EXPECT_EQ(frame->profile, 0);
  EXPECT_EQ(frame->rotation, 180);
  EXPECT_EQ(frame->reference_frame_index, 4u);
  EXPECT_EQ(frame->first_packet_seq, 70u);
  EXPECT_TRUE(group->GetSeqRecoveredByFec().empty());
}

TEST_F(PacketGroupTest, RecoveryCases) {
  struct Case {
    const char* name;
    int n, m;
    bool cauchy;
    std::vector<int> lost_raw, lost_fec;
    bool complete;
  } const kCases[] = {
      {"xor rebuilds packet 0", 3, 1, true, {0}, {}, true},
      {"xor rebuilds the last", 3, 1, true, {2}, {}, true},
      {"xor, two lost", 3, 1, true, {0, 1}, {}, false},
      {"rs rebuilds three", 10, 4, true, {0, 4, 9}, {1}, true},
      {"rs, one too many", 10, 4, true, {0, 4, 9}, {1, 2}, false},
      {"n = 201 no recovery", 201, 1, true, {5}, {}, false},
      {"m = 129 no recovery", 130, 129, true, {5}, {}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t length = 64;
    // The two oversized cases get no real parity, just zero-filled packets of the right length.
    // The group must take them without attempting a rebuild, as that would yield wrong bytes and a
    // completed group.
    Slice s = MakeSlice(c.n, c.m <= 128 && c.n <= 200 ? c.m : 0, length,
                        c.cauchy, 1000);
    if (s.fec.empty())
      s.fec.assign(static_cast<size_t>(c.m), Bytes(length));
    auto group = Group(c.n, c.m, length, c.cauchy);
    auto lost = [](const std::vector<int>& l, int i) {
      return std::find(l.begin(), l.end(), i) != l.end();
    };
    // Parity goes in first, so the count reaches n with the last raw packet that arrives. At that
    // point the raw packets still missing are exactly the lost ones, which makes the comparison
    // with lost_raw exact.
    for (int j = 0; j < c.m; ++j) {
      if (!lost(c.lost_fec, j))
        group->AddPacket(udt::kUdtPacketTypeFec, j, 5000u + j, Buf(s.fec[j]));
    }
    for (int k = 0; k < c.n; ++k) {
      if (!lost(c.lost_raw, k))
        group->AddPacket(udt::kUdtPacketTypeRaw, k, 1000u + k, Buf(s.raw[k]));
    }
    EXPECT_EQ(group->completed(), c.complete);
    auto frame = group->GetFrame();
    EXPECT_EQ(frame.has_value(), c.complete);
    if (!frame)
      continue;
    std::vector<uint32_t> expected;
    for (int k : c.lost_raw)
      expected.push_back(1000u + k);
    EXPECT_EQ(group->GetSeqRecoveredByFec(), expected);
    Bytes joined;
    // Packet 0 gives its bytes after the header and the others give all of theirs. The padding is
    // 0, so nothing is cut at the end: 10 packets of 64 bytes give 624.
    for (int k = 0; k < c.n; ++k)
      joined.insert(joined.end(), s.raw[k].begin() + (k ? 0 : 16),
                    s.raw[k].end());
    ASSERT_EQ(frame->data.size(), joined.size());
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), frame->data.cdata()));
  }
}

// The power matrix has patterns it cannot invert; such a group must stay
// incomplete rather than produce a frame with zeros for the lost packets.
TEST_F(PacketGroupTest, FailedDecodeLeavesTheGroupIncomplete) {
  const int n = 10, m = 4;
  const size_t length = 32;
  RsFec probe(false);
  ASSERT_TRUE(probe.UpdateParams(n, m, false));
  // Find a singular pattern: four of the 14 packets lost, at least one raw.
  std::vector<int> pattern;
  Slice s = MakeSlice(n, m, length, false, 1000);
  int singular = 0;
  // The low 10 bits of the mask stand for raw packets and the next 4 for parity. There are 1001
  // ways to lose 4 of 14, and the one that loses parity alone is skipped because no raw packet
  // needs rebuilding.
  for (int mask = 0; mask < (1 << (n + m)); ++mask) {
    if (__builtin_popcount(static_cast<unsigned>(mask)) != 4 ||
        (mask & ((1 << n) - 1)) == 0) {
      continue;
    }
    // Decode gets writable pointers, so each pattern works on its own copy. The lost slots still
    // hold their original bytes, which does no harm since just the return value counts here.
    std::vector<Bytes> data = s.raw;
    std::vector<uint8_t*> dp;
    std::vector<uint32_t> di, pi;
    std::vector<const uint8_t*> pp;
    for (int k = 0; k < n; ++k) {
      dp.push_back(data[k].data());
      if (!(mask & (1 << k)))
        di.push_back(static_cast<uint32_t>(k));
    }
    for (int j = 0; j < m; ++j) {
      pp.push_back(s.fec[j].data());
      if (!(mask & (1 << (n + j))))
        pi.push_back(static_cast<uint32_t>(j));
    }
    if (!probe.Decode(dp, di, pp, pi, length)) {
      ++singular;
      if (pattern.empty()) {
        for (int i = 0; i < n + m; ++i)
          if (mask & (1 << i))
            pattern.push_back(i);
      }
    }
  }
  if (pattern.empty())
    GTEST_SKIP() << "the power matrix inverts every 4-of-14 pattern here";
  auto group = Group(n, m, length, false);
  auto is_lost = [&](int i) {
    return std::find(pattern.begin(), pattern.end(), i) != pattern.end();
  };
  // Ten of the 14 packets go in, enough for the group to try a decode, and the pattern chosen
  // above makes that decode fail.
  for (int j = 0; j < m; ++j) {
    if (!is_lost(n + j))
      group->AddPacket(udt::kUdtPacketTypeFec, j, 5000u + j, Buf(s.fec[j]));
  }
  for (int k = 0; k < n; ++k) {
    if (!is_lost(k))
      group->AddPacket(udt::kUdtPacketTypeRaw, k, 1000u + k, Buf(s.raw[k]));
  }
  EXPECT_FALSE(group->completed());
  EXPECT_FALSE(group->GetFrame().has_value());
  // The lost raw packets arriving late still complete it, with their bytes.
  for (int k : pattern) {
    // Indexes from n up are lost parity packets, and those stay lost.
    if (k < n)
      group->AddPacket(udt::kUdtPacketTypeRaw, k, 1000u + k, Buf(s.raw[k]));
  }
  auto frame = group->GetFrame();
  ASSERT_TRUE(frame.has_value());
  // A late packet may unlock a pattern that decodes; what it rebuilds is
  // among the lost ones and byte-exact.
  for (uint32_t seq : group->GetSeqRecoveredByFec())
    EXPECT_TRUE(is_lost(static_cast<int>(seq - 1000))) << seq;
  // Packet 0 contributes 32 - 16 = 16 bytes, so packet k starts at 16 + (k - 1) * 32, for example
  // at 48 for k = 2.
  for (int k = 1; k < n; ++k) {
    EXPECT_TRUE(
        std::equal(s.raw[k].begin(), s.raw[k].end(),
                   frame->data.cdata() + (length - 16) + (k - 1) * length))
        << k;
  }
  EXPECT_GT(singular, 0);
}

TEST_F(PacketGroupTest, IgnoresDuplicatesWrongSizesAndLatePackets) {
  Slice s = MakeSlice(3, 0, 48, true, 10);
  auto group = Group(3, 0, 48);
  group->AddPacket(udt::kUdtPacketTypeRaw, 1, 11, Buf(s.raw[1]));
  // Of these six calls the first alone may count. If the repeat, the 47-byte packet, the index 3
  // or -1, or the parity packet with m = 0 counted too, the group would complete before packet 0
  // arrives.
  group->AddPacket(udt::kUdtPacketTypeRaw, 1, 11, Buf(s.raw[1]));
  group->AddPacket(udt::kUdtPacketTypeRaw, 2, 12, Buf(Bytes(47)));
  group->AddPacket(udt::kUdtPacketTypeRaw, 3, 13, Buf(s.raw[2]));
  group->AddPacket(udt::kUdtPacketTypeRaw, -1, 13, Buf(s.raw[2]));
  group->AddPacket(udt::kUdtPacketTypeFec, 0, 13, Buf(s.raw[2]));
  EXPECT_FALSE(group->completed());
  group->AddPacket(udt::kUdtPacketTypeRaw, 2, 12, Buf(s.raw[2]));
  EXPECT_FALSE(group->completed());
  group->AddPacket(udt::kUdtPacketTypeRaw, 0, 10, Buf(s.raw[0]));
  EXPECT_TRUE(group->completed());
  // A packet for a complete group must change nothing. If it were taken, the first sequence would
  // become 99 and the header would be 0xff bytes.
  group->AddPacket(udt::kUdtPacketTypeRaw, 0, 99, Buf(Bytes(48, 0xff)));
  auto frame = group->GetFrame();
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->first_packet_seq, 10u);
  EXPECT_EQ(frame->data.size(), 3u * 48 - 16);
}

TEST_F(PacketGroupTest, OlderFormatDerivesTheFirstSequence) {
  // Packet 0 lost and rebuilt by XOR; the header's sequence is 0 here, so
  // the older format's derived value is the one left.
  Slice s = MakeSlice(3, 1, 40, true, 0);
  auto group = Group(3, 1, 40, true, kPacketTypeOldMedia);
  // The first sequence is the packet's sequence minus its index: 502 - 2 = 500, and the next
  // packet agrees with 501 - 1. The rebuilt packet 0 is then reported under that number.
  group->AddPacket(udt::kUdtPacketTypeRaw, 2, 502, Buf(s.raw[2]));
  group->AddPacket(udt::kUdtPacketTypeRaw, 1, 501, Buf(s.raw[1]));
  EXPECT_EQ(group->first_packet_seq(), 500u);
  group->AddPacket(udt::kUdtPacketTypeFec, 0, 9, Buf(s.fec[0]));
  ASSERT_TRUE(group->completed());
  EXPECT_EQ(group->GetSeqRecoveredByFec(), std::vector<uint32_t>{500});
}

TEST_F(PacketGroupTest, InvalidHeadersGiveNothing) {
  struct Case {
    const char* name;
    Bytes packet;
  } const kCases[] = {
      // TLV list longer than the packet.
      {"tlv past the packet", Bytes{0, 0, 3, 60, 3, 4, 0, 0, 0, 0}},
      // Padding beyond the packet.
      {"padding too large", HeadPacket(32, 1000, 5)},
      // Everything is header and padding.
      {"no payload", HeadPacket(32, 16, 5)},
      {"short padding tlv", Bytes{0, 0, 3, 4, 3, 2, 0, 0, 9, 9}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto group = Group(1, 0, c.packet.size());
    group->AddPacket(udt::kUdtPacketTypeRaw, 0, 5, Buf(c.packet));
    // Completion depends on the packet count alone; the header is parsed for the frame, so a bad
    // one shows up in GetFrame.
    ASSERT_TRUE(group->completed());
    EXPECT_FALSE(group->GetFrame().has_value());
  }
}

}  // namespace
}  // namespace packet_group_test
}  // namespace vexa
