/*
 * Checks the reading of a datagram in stages: telling its kind from the framing bytes, locating
 * its fields and payload, and walking the TLVs of its extension block. Packets come from
 * MakeOldMedia here and from the shared test helpers, and tables of cases bend their lengths to
 * find the exact limits. The tests also pin down what a refused parse leaves in the caller's
 * structure and that parsed values do not depend on the input staying alive.
 */
#include "vexa/udt/udt_packet_reader.h"

#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vexa/udt/test/udt_test_util.h"

namespace vexa {
namespace {

using test::Bytes;
using test::MakeSignal;
using test::MakeUdtV3;
using test::PutBE;
using test::Tlv;

// An older media datagram of `size` bytes: L = `ext_length`, a little-endian
// timestamp, the total-length field given separately.
Bytes MakeOldMedia(size_t size, uint16_t total_length, uint16_t ext_length) {
  // `size` must be at least 43: the fixed writes below reach byte 41 and would otherwise run past
  // the buffer or overwrite the end byte.
  Bytes out(size, 0);
  out[0] = 0x02;
  out[size - 1] = 0x03;
  out[1] = static_cast<uint8_t>(total_length >> 8);
  out[2] = static_cast<uint8_t>(total_length);
  // Copied to byte 3: the mixed sequence at 3, the command 0x01F4 (500) at 7, the tinyid at 9 and
  // the room id at 17. Bytes 21 to 35 stay zero.
  const Bytes header = {0x0A, 0x0B, 0x0C, 0x0D, 0x01, 0xF4,
                        1,    2,    3,    4,    5,    6,    7, 8,
                        0xE1, 0xE2, 0xE3, 0xE4};
  std::copy(header.begin(), header.end(), out.begin() + 3);
  out[36] = 0x51;
  out[37] = 0x52;
  out[38] = 0x53;
  out[39] = 0x54;
  out[40] = static_cast<uint8_t>(ext_length >> 8);
  out[41] = static_cast<uint8_t>(ext_length);
  // The smallest valid packet is 42 bytes up to the extension, 6 control bytes, 1 payload byte and
  // the end byte, 50 plus L. Shorter packets are meant to be refused, so their control fields stay
  // zero.
  if (size >= 50u + ext_length) {
    uint8_t* control = out.data() + 42 + ext_length;
    control[0] = 0x04;  // little-endian 0x01020304
    control[1] = 0x03;
    control[2] = 0x02;
    control[3] = 0x01;
    control[4] = 2;
    control[5] = 7;
  }
  return out;
}

// Both ends must agree: a lone 0x7B is no signal, and the right two bytes in the wrong order are
// no v3 packet.
TEST(PeekPacketTypeTest, KindFromFirstAndLastByte) {
  struct Case {
    Bytes bytes;
    PacketType kind;
  } const kCases[] = {
      {{}, kPacketTypeUnknown},
      {{0x7B}, kPacketTypeUnknown},
      {{0x7B, 0x7D}, kPacketTypeSignal},
      {{0x02, 0x00, 0x03}, kPacketTypeOldMedia},
      {{0x07, 0x08}, kPacketTypeUdtV3},
      // Mixed framing bytes belong to no kind.
      {{0x7B, 0x00, 0x08}, kPacketTypeUnknown},
      {{0x07, 0x7D}, kPacketTypeUnknown},
      {{0x02, 0x08}, kPacketTypeUnknown},
      {{0x08, 0x07}, kPacketTypeUnknown},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(PeekPacketType(c.bytes.data(), c.bytes.size()), c.kind);
  }
}

TEST(ParsePacketTest, AcceptsOnlyConsistentLengths) {
  // The smallest v3 packet: 31 bytes through the extension length, 6 control bytes and the end
  // byte, with no payload.
  Bytes v3_38 = MakeUdtV3({}, {});
  Bytes v3_37 = v3_38;
  // Removes a control byte rather than the last byte, so the 0x08 framing survives and the kind is
  // still recognised. With the length field corrected too, only the minimum size can cause the
  // refusal.
  v3_37.erase(v3_37.begin() + 36);  // 37 bytes, total length fixed below
  v3_37[2] = 37;
  Bytes wrong_total = MakeUdtV3({}, {1, 2, 3});
  wrong_total[2] += 1;
  // L = 4 but only 3 bytes between the header and the end.
  Bytes ext_past_end = MakeUdtV3({}, {1, 2, 3});
  // Byte 30 is the low byte of L. The packet has 41 bytes, and 38 + 4 = 42 no longer fits.
  ext_past_end[30] = 4;
  // L = 3 uses those bytes up: an empty payload.
  Bytes ext_fills = MakeUdtV3({}, {1, 2, 3});
  ext_fills[30] = 3;
  // Lengths that add up to the size modulo 2^32 only.
  Bytes signal_wraps = MakeSignal({}, {0x55}, 0xFFFFFFFF, 2);
  // Framing and both zero lengths are consistent here, yet a signal needs at least one byte of
  // head or body, hence 11 bytes.
  Bytes signal_short = {0x7B, 0, 0, 0, 0, 0, 0, 0, 0, 0x7D};

  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    PacketType kind;
  } const kCases[] = {
      {"v3 38 bytes, L 0", v3_38, true, kPacketTypeUdtV3},
      {"v3 37 bytes", v3_37, false, kPacketTypeUdtV3},
      {"v3 total length off by one", wrong_total, false, kPacketTypeUdtV3},
      {"v3 extension past end", ext_past_end, false, kPacketTypeUdtV3},
      {"v3 extension fills packet", ext_fills, true, kPacketTypeUdtV3},
      {"signal empty head and body", MakeSignal({}, {}), false,
       kPacketTypeSignal},
      {"signal 11 bytes", MakeSignal({}, {0x55}), true, kPacketTypeSignal},
      {"signal head only", MakeSignal({1, 2, 3}, {}), true, kPacketTypeSignal},
      {"signal lengths wrap", signal_wraps, false, kPacketTypeSignal},
      {"signal 10 bytes", signal_short, false, kPacketTypeSignal},
      {"signal body length too big", MakeSignal({1}, {2}, 1, 2), false,
       kPacketTypeSignal},
      {"old 50 bytes", MakeOldMedia(50, 50, 0), true, kPacketTypeOldMedia},
      {"old 49 bytes", MakeOldMedia(49, 49, 0), false, kPacketTypeOldMedia},
      {"old total length off", MakeOldMedia(60, 61, 0), false,
       kPacketTypeOldMedia},
      {"old extension past end", MakeOldMedia(60, 60, 11), false,
       kPacketTypeOldMedia},
      {"old extension fills", MakeOldMedia(60, 60, 10), true,
       kPacketTypeOldMedia},
      {"mixed framing", {0x7B, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0x08}, false,
       kPacketTypeUnknown},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    PacketInfo info;
    EXPECT_EQ(ParsePacket(c.bytes.data(), c.bytes.size(), &info), c.ok);
    // The kind is reported for refused packets as well, so a caller can tell a damaged v3 packet
    // from an unknown one.
    EXPECT_EQ(info.kind, c.kind);
    if (c.ok) {
      EXPECT_LE(info.payload_offset + info.payload_length, c.bytes.size());
    }
  }
}

TEST(ParsePacketTest, ReadsUdtV3Header) {
  test::UdtV3Fields f;
  f.stream_type = 7;
  f.frame_type = 0;
  // Type and length take 2 bytes each, so a 2-byte value makes a 6-byte block, which pushes the
  // payload from 37 to 43.
  const Bytes ext = Tlv(10001, {0x12, 0x34});
  const Bytes packet = MakeUdtV3(ext, {0xAA, 0xBB, 0xCC}, f);
  PacketInfo info;
  ASSERT_TRUE(ParsePacket(packet.data(), packet.size(), &info));
  EXPECT_EQ(info.kind, kPacketTypeUdtV3);
  EXPECT_EQ(info.mixed_seq, f.mixed_seq);
  EXPECT_EQ(info.command, f.command);
  EXPECT_EQ(info.tinyid, f.tinyid);
  EXPECT_EQ(info.room_id, f.room_id);
  EXPECT_EQ(info.seq, f.seq);
  EXPECT_EQ(info.timestamp, f.timestamp);
  EXPECT_EQ(info.stream_type, 7u);
  EXPECT_EQ(info.frame_type, 0u);
  EXPECT_EQ(info.ext_offset, 31u);
  EXPECT_EQ(info.ext_length, 6u);
  EXPECT_EQ(info.payload_offset, 6u + 37);
  EXPECT_EQ(info.payload_length, 3u);
  EXPECT_EQ(packet[info.payload_offset], 0xAA);
  // The head fields describe signal frames only and read 0 for media.
  EXPECT_EQ(info.head_offset, 0u);
  EXPECT_EQ(info.head_length, 0u);
}

TEST(ParsePacketTest, ReadsSignalFrame) {
  const Bytes packet = MakeSignal({1, 2, 3, 4, 5}, {9, 8});
  PacketInfo info;
  ASSERT_TRUE(ParsePacket(packet.data(), packet.size(), &info));
  EXPECT_EQ(info.kind, kPacketTypeSignal);
  // One framing byte and two 4-byte lengths come before the head, so it starts at 9; its 5 bytes
  // put the body at 14.
  EXPECT_EQ(info.head_offset, 9u);
  EXPECT_EQ(info.head_length, 5u);
  EXPECT_EQ(info.payload_offset, 14u);
  EXPECT_EQ(info.payload_length, 2u);
  EXPECT_EQ(info.ext_length, 0u);
}

TEST(ParsePacketTest, ReadsOldMediaWithLittleEndianTimestamp) {
  const Bytes packet = MakeOldMedia(64, 64, 4);
  PacketInfo info;
  // A leftover from an earlier parse: success has to overwrite it, since old media reports no
  // extension even when L is 4, as here.
  info.ext_offset = 99;
  ASSERT_TRUE(ParsePacket(packet.data(), packet.size(), &info));
  EXPECT_EQ(info.kind, kPacketTypeOldMedia);
  EXPECT_EQ(info.mixed_seq, 0x0A0B0C0Du);
  EXPECT_EQ(info.command, 500u);
  EXPECT_EQ(info.tinyid, 0x0102030405060708u);
  EXPECT_EQ(info.room_id, 0xE1E2E3E4u);
  EXPECT_EQ(info.seq, 0x51525354u);
  EXPECT_EQ(info.timestamp, 0x01020304u);
  EXPECT_EQ(info.stream_type, 2u);
  EXPECT_EQ(info.frame_type, 7u);
  EXPECT_EQ(info.payload_offset, 4u + 48);
  // The payload starts at 52 and runs for 11 bytes, and the end byte at 63 closes the 64-byte
  // packet.
  EXPECT_EQ(info.payload_length, 64u - 4 - 49);
  EXPECT_EQ(info.ext_offset, 0u);
  EXPECT_EQ(info.ext_length, 0u);
}

TEST(ParsePacketTest, FailureKeepsEverythingButTheKind) {
  PacketInfo before;
  before.kind = kPacketTypeSignal;
  before.payload_offset = 1;
  before.payload_length = 2;
  before.tinyid = 3;
  before.mixed_seq = 4;
  before.head_length = 5;
  // Framed as v3, but the length field says 5 for 6 bytes, and the packet is below the minimum
  // anyway.
  const Bytes bad = {0x07, 0, 5, 0, 0, 0x08};
  PacketInfo info = before;
  EXPECT_FALSE(ParsePacket(bad.data(), bad.size(), &info));
  // Only the kind changes. A caller reusing a structure must therefore check the return value,
  // because the other fields may still describe an earlier packet.
  EXPECT_EQ(info.kind, kPacketTypeUdtV3);
  EXPECT_EQ(info.payload_offset, 1u);
  EXPECT_EQ(info.payload_length, 2u);
  EXPECT_EQ(info.tinyid, 3u);
  EXPECT_EQ(info.mixed_seq, 4u);
  EXPECT_EQ(info.head_length, 5u);
}

std::string AsString(const std::optional<mavel::CopyOnWriteBuffer>& b) {
  // A marker text keeps a missing TLV apart from one present with an empty value, which gives "".
  if (!b)
    return "<absent>";
  // An empty buffer may have no data pointer, and std::string must not be built from null.
  return std::string(b->cdata<char>() ? b->cdata<char>() : "", b->size());
}

TEST(ParseExtraPacketInfoTest, KeepsKnownTlvs) {
  struct Expect {
    std::optional<uint16_t> send_time_10001;
    std::optional<uint16_t> send_time_10003;
    std::optional<uint8_t> svc;
    std::optional<uint8_t> server_mix;
    std::string tlv1000 = "<absent>";
    std::string tlv1008 = "<absent>";
    std::string tlv10004 = "<absent>";
    std::string tlv10020 = "<absent>";
  };
  auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
      test::Append(&out, p);
    return out;
  };
  // Two kinds of short value are treated differently. A TLV that is complete but too small for its
  // type, such as 10003 with one byte, is skipped and the walk goes on to the next. A TLV whose
  // length runs past the block, such as 0x2711 promising 5 bytes with 2 left, ends the walk,
  // because the start of the next one is unknown. Values read before that point are kept.
  struct Case {
    const char* name;
    Bytes block;
    Expect expect;
  } const kCases[] = {
      {"empty", {}, {}},
      {"audio mix",
       cat({Tlv(10003, {0x01, 0x02}), Tlv(1000, {'a', 'b', 'c'}),
            Tlv(10004, {'x'}), Tlv(1008, {'y', 'z'})}),
       {.send_time_10003 = 0x0102,
        .tlv1000 = "abc",
        .tlv1008 = "yz",
        .tlv10004 = "x"}},
      {"video with svc and markers",
       cat({Tlv(10006, {}), Tlv(10001, {0xFF, 0xFE}), Tlv(10005, {9}),
            Tlv(10002, {})}),
       {.send_time_10001 = 0xFFFE, .svc = 9}},
      {"server mixed",
       cat({Tlv(10021, {1}), Tlv(10020, {'v', 'o', 'l'})}),
       {.server_mix = 1, .tlv10020 = "vol"}},
      {"unknown type skipped",
       cat({Tlv(4242, {1, 2, 3}), Tlv(10005, {3})}),
       {.svc = 3}},
      {"later value wins",
       cat({Tlv(1000, {'o', 'l', 'd'}), Tlv(1000, {'n'}),
            Tlv(10001, {0, 1}), Tlv(10001, {0, 2})}),
       {.send_time_10001 = 2, .tlv1000 = "n"}},
      {"empty buffer value", Tlv(1008, {}), {.tlv1008 = ""}},
      {"truncated tlv stops the walk",
       cat({Tlv(10005, {4}), Bytes{0x27, 0x11, 0x00, 0x05, 1, 2}}),
       {.svc = 4}},
      {"fewer than four bytes left", cat({Tlv(10021, {1}), Bytes{0x27, 0x11}}),
       {.server_mix = 1}},
      {"value too short for its type",
       cat({Tlv(10003, {7}), Tlv(10005, {}), Tlv(10001, {0, 5})}),
       {.send_time_10001 = 5}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh structure for each case, so that absent really means not found in this block.
    PacketExtInfo ext;
    ParseExtraPacketInfo(c.block.data(), c.block.size(), &ext);
    EXPECT_EQ(ext.send_time_10001, c.expect.send_time_10001);
    EXPECT_EQ(ext.send_time_10003, c.expect.send_time_10003);
    EXPECT_EQ(ext.svc, c.expect.svc);
    EXPECT_EQ(ext.server_mix, c.expect.server_mix);
    EXPECT_EQ(AsString(ext.tlv1000), c.expect.tlv1000);
    EXPECT_EQ(AsString(ext.tlv1008), c.expect.tlv1008);
    EXPECT_EQ(AsString(ext.tlv10004), c.expect.tlv10004);
    EXPECT_EQ(AsString(ext.tlv10020), c.expect.tlv10020);
  }
}

TEST(ParseExtraPacketInfoTest, BuffersOwnTheirBytes) {
  Bytes block = Tlv(1000, {'a', 'b'});
  PacketExtInfo ext;
  ParseExtraPacketInfo(block.data(), block.size(), &ext);
  // Byte 4 is the first value byte, right after the type and length. Changing it would show
  // through if the parsed buffer only pointed into the block.
  block[4] = 'z';
  EXPECT_EQ(AsString(ext.tlv1000), "ab");
}

}  // namespace
}  // namespace vexa
